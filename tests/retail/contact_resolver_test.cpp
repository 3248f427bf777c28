// The contact of a transaction record and the name printed for it, from the local contacts.
#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_contact_resolver.h"

#include <gtest/gtest.h>

namespace {

// Runs one statement on the local database. The ASSERT marks the test as failed but leaves only
// this helper; the test that called it goes on.
void sql(const QString& statement)
{
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
}

class ContactResolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The contacts below belong to business 1, and the walk-in contact is looked up for the
        // current business, so the two must agree.
        kbtest::wait(kbtest::prefs().setInt("bid", 1));
        sql("DELETE FROM contacts");
        // Row 1 is the default contact. Rows 8 and 9 differ only in the company flag, row 10 has a
        // company but neither flag nor person, and row 11 holds a blank and the text null, which
        // both count as no name.
        sql("INSERT INTO contacts (id, business_id, name, supplier_business_name, is_company, "
            "is_default, mobile) VALUES "
            "(1, 1, 'Walk-In Customer', NULL, NULL, 1, NULL), "
            "(7, 1, 'Emma Wilson', NULL, 0, 0, ' 555-0101 '), "
            "(8, 1, 'Jane', 'Acme Ltd', 1, 0, NULL), "
            "(9, 1, 'Jane', 'Acme Ltd', 0, 0, NULL), "
            "(10, 1, '', 'Acme Ltd', NULL, 0, NULL), "
            "(11, 1, ' ', 'null', 0, 0, NULL)");
    }
};

struct TxCase {
    const char* what;
    QVariantMap tx;
    const char* contactName; // the resolved contact's name, or nullptr for none
    const char* printed;
};

TEST_F(ContactResolver, FindsTheRecordsContactAndTheNameToPrint)
{
    // A blank name makes the whole embedded contact unusable; its company "Ghost" must not be
    // printed in place of the contact found by id.
    const QVariantMap blankEmbedded{{"name", "  "}, {"supplier_business_name", "Ghost"}};
    const QVariantMap embedded{{"name", " Walk-up Sam "}, {"mobile", "null"}};
    // Ids come as numbers, as text and as text with blanks around it. The name printed is that of
    // the contact found, else the record's own contact_name, else "Walk-In Customer". Id 11 shows
    // the second step: its row has no usable name, so no contact is given and "Kim" is printed.
    const TxCase cases[] = {
        {"embedded contact with a blank name falls to the known id",
         QVariantMap({{"contact", blankEmbedded}, {"contact_id", "7"}}), "Emma Wilson",
         "Emma Wilson"},
        {"embedded contact with a name", QVariantMap({{"contact", embedded}, {"contact_id", 8}}),
         "Walk-up Sam", "Walk-up Sam"},
        {"the walk-in contact's id and no name",
         QVariantMap({{"contact_id", 1}, {"contact_name", ""}}), nullptr, "Walk-In Customer"},
        {"a company shows its company name", QVariantMap({{"contact_id", 8}}), "Jane", "Acme Ltd"},
        {"a person shows the person's name", QVariantMap({{"contact_id", " 9 "}}), "Jane", "Jane"},
        {"no flag and no person's name shows the company", QVariantMap({{"contact_id", 10}}), "",
         "Acme Ltd"},
        {"an id that is not a number prints the record's name",
         QVariantMap({{"contact_id", "abc"}, {"contact_name", " Bob "}}), nullptr, "Bob"},
        {"an unknown id and the name null",
         QVariantMap({{"contact_id", 404}, {"contact_name", "null"}}), nullptr, "Walk-In Customer"},
        {"a contact without any name", QVariantMap({{"contact_id", 11}, {"contact_name", "Kim"}}),
         nullptr, "Kim"},
        {"the id null", QVariantMap({{"contact_id", "null"}}), nullptr, "Walk-In Customer"},
        {"nothing at all", QVariantMap(), nullptr, "Walk-In Customer"},
    };
    for (const TxCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RetailContact> found = kbtest::wait(resolveTxContact(c.tx));
        // nullptr expects no contact, while an empty text expects one whose name is empty, as with
        // id 10. Id 1 exists in the table and still gives none, because it is the walk-in contact.
        ASSERT_EQ(found.has_value(), c.contactName != nullptr);
        if (found) {
            EXPECT_EQ(found->name, QString::fromUtf8(c.contactName));
        }
        // The printed name can differ from the contact's name: id 8 is found as Jane but prints
        // Acme Ltd, because its flag says company.
        EXPECT_EQ(kbtest::wait(resolveTxCustomerName(c.tx)), QString::fromUtf8(c.printed));
    }
    EXPECT_TRUE(kbtest::logged("[WALK_IN] this business's walk-in contact is 1"));
}

// An unreadable contacts table: no contact, the record's own name printed, and both lookups say
// why.
TEST_F(ContactResolver, AnUnreadableTableFallsBackToTheRecordsName)
{
    sql("DROP TABLE contacts");
    EXPECT_EQ(kbtest::wait(resolveTxCustomerName(
                  QVariantMap({{"contact_id", 7}, {"contact_name", "Emma"}}))),
              "Emma");
    // Both lines end in a colon before the cause, so only their fixed part is looked for.
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL] contact lookup failed for tx contact_id=7: "));
    EXPECT_TRUE(kbtest::loggedContaining("[WALK_IN] could not read the default contact: "));
}

TEST(ContactDisplayName, TheCompanyForCompaniesAndUnknownsThePersonOtherwise)
{
    struct Case {
        const char* company;
        std::optional<bool> isCompany;
        const char* person;
        const char* shown;
    };
    // With the flag true or unknown the company comes first, with false the person. If the first
    // choice is blank the other is used, so a person with a blank name shows Acme Ltd and a
    // company without a name shows Jane. With both blank the result is empty.
    for (const Case& c :
         {Case{" Acme Ltd ", true, "Jane", "Acme Ltd"}, Case{"Acme Ltd", false, " Jane ", "Jane"},
          Case{"Acme Ltd", std::nullopt, "Jane", "Acme Ltd"},
          Case{"Acme Ltd", false, " ", "Acme Ltd"}, Case{"", true, "Jane", "Jane"},
          Case{"", std::nullopt, "", ""}}) {
        EXPECT_EQ(contactDisplayName(QString::fromUtf8(c.company), c.isCompany,
                                     QString::fromUtf8(c.person)),
                  QString::fromUtf8(c.shown))
            << c.company << " / " << c.person;
    }
}

TEST(RetailContactFromRow, CleansTextsAndReadsTheCompanyFlag)
{
    // Texts are trimmed, and a null value or the word null becomes empty. The numeric zip code is
    // turned into text, and the line break inside the shipping address is kept.
    const RetailContact c = RetailContact::fromRow({{"name", " Emma "},
                                                    {"supplier_business_name", QVariant()},
                                                    {"mobile", "null"},
                                                    {"address_line_1", "1 Main St"},
                                                    {"zip_code", 12345},
                                                    {"tax_number", " GST-1 "},
                                                    {"shipping_address", "Dock 4\nBay 2"}});
    EXPECT_EQ(c.name, "Emma");
    EXPECT_EQ(c.businessName, "");
    EXPECT_EQ(c.mobile, "");
    EXPECT_EQ(c.zipCode, "12345");
    EXPECT_EQ(c.taxNumber, "GST-1");
    EXPECT_EQ(c.shippingAddress, "Dock 4\nBay 2");
    // The row has no is_company column, which must stay unknown and not turn into false, since
    // contactDisplayName() treats the two differently.
    EXPECT_EQ(c.isCompany, std::nullopt);
    EXPECT_FALSE(c.isEmpty());
    EXPECT_TRUE(
        RetailContact::fromRow({{"name", "null"}, {"supplier_business_name", " "}}).isEmpty());

    struct Flag {
        QVariant value;
        std::optional<bool> isCompany;
    };
    // True, 1, 1.0 and the text "1" mean a company. Another value that is present, such as "yes",
    // means a person, and only a null one leaves the flag unknown.
    for (const Flag& f :
         {Flag{true, true}, Flag{1, true}, Flag{1.0, true}, Flag{"1", true}, Flag{false, false},
          Flag{0, false}, Flag{"yes", false}, Flag{QVariant(), std::nullopt}}) {
        EXPECT_EQ(RetailContact::fromRow({{"is_company", f.value}}).isCompany, f.isCompany)
            << f.value.toString().toStdString();
    }
}

TEST(WalkInContactLines, SaysWhatItFoundAndKeepsOnlyAnId)
{
    // This test runs without the fixture, so it sets the business and empties the table itself.
    kbtest::wait(kbtest::prefs().setInt("bid", 1));
    sql("DELETE FROM contacts");
    EXPECT_EQ(kbtest::wait(WalkInContact::load()), std::nullopt);
    EXPECT_TRUE(kbtest::logged("[WALK_IN] no default contact in the local database yet"));
    // A blank id counts as the walk-in contact even while none is known, whereas a real id cannot
    // match yet.
    EXPECT_TRUE(WalkInContact::matches("  "));
    EXPECT_FALSE(WalkInContact::matches("3"));
    // The contacts arrive later: the next load finds the walk-in contact.
    sql("INSERT INTO contacts (id, business_id, name, is_default) VALUES (3, 1, 'Walk-In', 1)");
    // The earlier miss must not be remembered as an answer; load() asks the database again and
    // finds row 3.
    EXPECT_EQ(kbtest::wait(WalkInContact::load()), 3);
    EXPECT_TRUE(kbtest::logged("[WALK_IN] this business's walk-in contact is 3"));
    EXPECT_TRUE(WalkInContact::matches(" 3 "));
    EXPECT_FALSE(WalkInContact::matches("4"));
    // Another business does not share it.
    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    // No load() runs after the switch to business 2, so this shows that the id found for business
    // 1 does not match under another business.
    EXPECT_FALSE(WalkInContact::matches("3"));
}

} // namespace
