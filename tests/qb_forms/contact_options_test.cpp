// The name field's rules without a display: the option list for a text, a row's label and
// second line, and the local read of the offered names run against the till's database.
#include "harness.h"
#include "Local_db/local_db.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using contact_search::isNewNameOption;
using contact_search::options;

// Checks the contact search rules as plain functions over JSON rows, then runs the generated SQL
// against the till's contacts table. Rows go through offeredRows before options filters and orders
// them, and the tests compare the result as a short list of ids in which "+" stands for the
// new-name entry. The database cases refill the table before each test, so the names returned
// depend only on the query's own filters and sorting. The remaining cases cover ids, labels and
// the body sent for a new name.
QJsonObject person(int id, const QString& name, const QJsonValue& business = QJsonValue::Null,
                   const QString& city = {})
{
    QJsonObject row{{"id", id}, {"name", name}, {"supplier_business_name", business}};
    if (!city.isEmpty()) {
        row.insert("city", city);
    }
    return row;
}

// 70 suppliers in name order: "Supplier 01" … "Supplier 70", with Ada Lovelace (id 5) among them.
QList<contact_search::OfferedRow> seventy()
{
    QList<QJsonObject> rows;
    for (int i = 1; i <= 70; ++i) {
        // The number is padded to two digits, so the names sort as text in the same order as their
        // ids.
        rows << (i == 5 ? person(i, "Ada Lovelace", "Analytical Engines", "London")
                        : person(i, QStringLiteral("Supplier %1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    return contact_search::offeredRows(rows);
}

// "+" for the new-name entry, else the row's id.
QStringList ids(const QList<QJsonObject>& list)
{
    QStringList out;
    for (const QJsonObject& o : list) {
        // The new-name entry is tested first because it stands for no contact, so its id is not
        // read.
        out << (isNewNameOption(o) ? QStringLiteral("+")
                                   : QString::number(o.value("id").toInteger()));
    }
    return out;
}

TEST(ContactOptionsTest, AnEmptyBoxListsTheNewNameThenSixtyNamesInOrder)
{
    // Spaces alone count as an empty box. The list is the new-name entry plus sixty rows, 61 in
    // all, so ids 61 to 70 are cut off.
    const QStringList got = ids(options("  ", std::nullopt, seventy()));
    ASSERT_EQ(got.size(), 61);
    EXPECT_EQ(got.first(), "+");
    EXPECT_EQ(got.at(1), "1");
    EXPECT_EQ(got.last(), "60");
}

TEST(ContactOptionsTest, TheChosenNameRetypedListsItFirstAndTheNewNameLast)
{
    const PickedContact ada{5, "Analytical Engines", {}};
    // The text differs from the chosen name only in case and outer spaces, so it is not taken as a
    // search. The chosen row is followed by 59 others (1 to 4, then 6 to 60) and the new-name
    // entry: 1 + 59 + 1 = 61.
    const QStringList got = ids(options("  ANALYTICAL engines ", ada, seventy()));
    ASSERT_EQ(got.size(), 61);
    EXPECT_EQ(got.first(), "5");
    EXPECT_EQ(got.at(1), "1");
    EXPECT_FALSE(got.mid(1).contains("5")); // not a second time
    EXPECT_EQ(got.at(59), "60");              // the chosen row counts toward the sixty
    EXPECT_EQ(got.last(), "+");
}

// One search: the name becomes the test's suffix, so it may hold only letters, digits and
// underscores, and the expected list uses the notation of ids().
struct QueryCase {
    const char* name;
    const char* text;
    QStringList expected;
};

class ContactQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ContactQueryTest, MatchesEveryWordInTheSearchableValues)
{
    // Each row covers one way to match or miss: a business name and city, a business name stored
    // as the text "null", a phone number with dashes, and a row with nothing but an id.
    const QList<contact_search::OfferedRow> rows = contact_search::offeredRows({
        person(1, "Ada Lovelace", "Analytical Engines", "London"),
        person(2, "Bo Chen", "null"),
        QJsonObject{{"id", 3}, {"name", "Cy Roy"}, {"mobile", "604-555-0101"}},
        QJsonObject{{"id", 4}}, // nothing to match
    });
    EXPECT_EQ(ids(options(GetParam().text, std::nullopt, rows)), GetParam().expected);
}

// Every typed word must be found, in any order and across different values: "london ada" joins a
// city with a name. Dashes are ignored, so 6045550101 finds 604-555-0101. The new-name entry
// closes each list, even when no row matches.
INSTANTIATE_TEST_SUITE_P(
    Queries, ContactQueryTest,
    ::testing::Values(QueryCase{"business", "engines", {"1", "+"}},
                      QueryCase{"twoWordsAnyOrder", "london ada", {"1", "+"}},
                      QueryCase{"punctuationIgnored", "6045550101", {"3", "+"}},
                      QueryCase{"nullTextIsNotAValue", "null", {"+"}},
                      QueryCase{"noMatchLeavesTheNewName", "zed", {"+"}},
                      QueryCase{"unrelatedChosenNameIsASearch", "bo", {"2", "+"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContactOptionsTest, LabelSecondLineAndIds)
{
    // The business name wins over the person's name, but the text "null" counts as no business
    // name, so the label falls back to "Ada".
    EXPECT_EQ(contactLabelOf(person(1, "Ada", "Analytical Engines")), "Analytical Engines");
    EXPECT_EQ(contactLabelOf(person(1, "Ada", "null")), "Ada");
    EXPECT_EQ(contactLabelOf(QJsonObject{{"id", 1}}), "");
    // The second line shows the person's name only when the label is already the business name;
    // otherwise it would repeat the label and stays empty.
    EXPECT_EQ(contact_search::secondaryOf(person(1, "Ada", "Analytical Engines")), "Ada");
    EXPECT_EQ(contact_search::secondaryOf(person(1, "Ada", "null")), "");
    // For an employee or other name the second line tells the type, even though this row also has
    // a business name and a person's name.
    QJsonObject worker = person(1, "Sam", "Okafor Ltd");
    worker.insert("type", "employee");
    EXPECT_EQ(contact_search::secondaryOf(worker), "Employee");
    worker.insert("type", "other");
    EXPECT_EQ(contact_search::secondaryOf(worker), "Other name");

    // An id may arrive as a number or as text with spaces around it. 4.5 is refused instead of
    // being cut to 4, since that would point at another contact.
    EXPECT_EQ(contactIdOf(QJsonValue(42)), 42);
    EXPECT_EQ(contactIdOf(QJsonValue(" 42 ")), 42);
    EXPECT_EQ(contactIdOf(QJsonValue("x")), std::nullopt);
    EXPECT_EQ(contactIdOf(QJsonValue(4.5)), std::nullopt);
    EXPECT_EQ(contactIdOf(QJsonValue()), std::nullopt);

    // The picker answers the person's name, never the business name.
    const auto picked = qb_name_dialogs::pickedFromRow(person(7, "Liam Roy", "Roy Resale Ltd"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, "Liam Roy");
    // Without an integer id there is nothing to refer to, so the row gives no pick although it has
    // a name.
    EXPECT_FALSE(qb_name_dialogs::pickedFromRow(QJsonObject{{"id", "x"}, {"name", "X"}}));
}

// The local reads against the till's own contacts table.
class ContactReadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalDB db;
        // Emptying the table first leaves just the rows below. A fatal failure in SetUp keeps the
        // test body from running on a half-filled table.
        ASSERT_FALSE(kbtest::wait(db.updateTable(QStringLiteral("DELETE FROM contacts"))).failed);
        // Columns are id, type, name, deleted_at and contact_status. An empty or "null" deletion
        // date means not deleted, and a missing or empty status means active; only Ben and Cal are
        // to be left out. The ids do not follow the names, so a missing sort would show.
        const QList<QVariantList> rows{
            {1, "customer", "Zoe Active", QVariant(), QVariant()},
            {2, "customer", "Amy Null Text", "null", ""},
            {3, "customer", "Ben Deleted", "2026-01-02 10:00:00", QVariant()},
            {4, "customer", "Cal Inactive", QVariant(), "inactive"},
            {5, "both", "Dee Both", "", "active"},
            {6, "supplier", "Eve Supplier", QVariant(), QVariant()},
            {7, "employee", "Fay Employee", QVariant(), QVariant()},
            {8, "other", "Gus Other", QVariant(), QVariant()},
        };
        for (const QVariantList& r : rows) {
            ASSERT_FALSE(kbtest::wait(db.updateTable(
                                          QStringLiteral("INSERT INTO contacts (id, type, name,"
                                                         " deleted_at, contact_status) VALUES (?, ?, ?, ?, ?)"),
                                          r))
                             .failed);
        }
    }

    // Runs the query and keeps the order of its rows, so comparing the lists checks sorting as
    // well as filtering.
    static QStringList namesFor(const QString& sql)
    {
        LocalDB db;
        const auto r = kbtest::wait(db.getDataTable(sql));
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        QStringList out;
        for (const QVariantMap& row : r.value) {
            out << row.value("name").toString();
        }
        return out;
    }
};

TEST_F(ContactReadsTest, OfferTheRightTypesNotDeletedNorInactiveByName)
{
    // The first flag picks customers over suppliers, and the second opens the list to every type.
    // Dee, of type "both", belongs in each list.
    EXPECT_EQ(namesFor(contact_search::loadSql(true, false)),
              (QStringList{"Amy Null Text", "Dee Both", "Zoe Active"}));
    EXPECT_EQ(namesFor(contact_search::loadSql(false, false)),
              (QStringList{"Dee Both", "Eve Supplier"}));
    EXPECT_EQ(namesFor(contact_search::loadSql(false, true)),
              (QStringList{"Amy Null Text", "Dee Both", "Eve Supplier", "Fay Employee", "Gus Other",
                           "Zoe Active"}));
    EXPECT_EQ(namesFor(qb_name_dialogs::customerPickerSql()),
              (QStringList{"Amy Null Text", "Dee Both", "Zoe Active"}));
    // The cap has to close the statement, after the sorting, so that it cuts the sorted list.
    EXPECT_TRUE(contact_search::loadSql(true, true).endsWith("LIMIT 20000"));
}

TEST(NewNameBodyTest, SendsOnlyWhatWasTyped)
{
    // Values are trimmed, and one that is blank after trimming leaves its key out altogether: the
    // phone " " yields no "mobile" entry, not an empty one.
    EXPECT_EQ(qb_name_dialogs::newNameBody("employee", "  Sam  ", " ", ""),
              (QJsonObject{{"type", "employee"}, {"first_name", "Sam"}}));
    EXPECT_EQ(qb_name_dialogs::newNameBody("other", "Pat", " 604 ", " p@x.test "),
              (QJsonObject{{"type", "other"}, {"first_name", "Pat"}, {"mobile", "604"},
                           {"email", "p@x.test"}}));
    // The pairs are joined in the order given, so this fixes both the order of the choices and the
    // stored value behind each label; "supplier" is shown as "Vendor".
    QStringList order;
    for (const auto& [value, label] : qb_name_dialogs::nameTypes()) {
        order << value + "=" + label;
    }
    EXPECT_EQ(order, (QStringList{"supplier=Vendor", "customer=Customer", "employee=Employee",
                                  "other=Other"}));
}

} // namespace
