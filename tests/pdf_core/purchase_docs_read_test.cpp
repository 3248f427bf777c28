// How the purchase and stock documents read the maps they are handed, and where an order's lines
// are delivered.
#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/inventory/adjustment_kind.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/purchase_order_pdf.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace purchase_order_pdf;

// Text that does not parse gives an empty document, and first() on its empty array is Undefined,
// so a mistyped literal tests as a missing value.
QJsonValue json(const char* literal)
{
    // A one-entry list, so bare values (numbers, text, null) can be written as JSON.
    return QJsonDocument::fromJson(QByteArray("[") + literal + "]").array().first();
}

TEST(PurchaseDocsRead, TextNumberAndDateRules)
{
    // One input with the result expected from each of the three readers. A number of 0 stands for
    // anything that does not read as a number, "true" included.
    struct Case {
        const char* value;
        QString text;
        double number;
        QString date; // "MMM d, yyyy  HH:mm", empty for none
    };
    const QList<Case> cases{
        {"\"  Acme  \"", "Acme", 0, ""},
        {"\"null\"", "", 0, ""},
        {"null", "", 0, ""},
        {"42", "42", 42, ""},
        {"2.5", "2.5", 2.5, ""},
        {"\" 12.75 \"", "12.75", 12.75, ""},
        {"\"1,5\"", "1,5", 0, ""}, // no thousands separators: not fifteen
        {"\"abc\"", "abc", 0, ""},
        {"true", "true", 0, ""},
        {"{\"a\": 1}", "", 0, ""},
        {"[1]", "", 0, ""},
        {"\"2025-03-05\"", "2025-03-05", 0, "Mar 5, 2025  00:00"},
        {"\"2025-03-05T14:07:00\"", "2025-03-05T14:07:00", 0, "Mar 5, 2025  14:07"},
        // The wall time as written: no conversion of the offset or of "Z".
        {"\"2025-03-05T23:30:00-05:00\"", "2025-03-05T23:30:00-05:00", 0, "Mar 5, 2025  23:30"},
        {"\"2025-12-31T22:15:09.123Z\"", "2025-12-31T22:15:09.123Z", 0, "Dec 31, 2025  22:15"},
        {"\"2025-03-05 14:07:00\"", "2025-03-05 14:07:00", 0, "Mar 5, 2025  14:07"},
        {"\"05/03/2025\"", "05/03/2025", 0, ""},
        {"\"2025-02-30\"", "2025-02-30", 0, ""},
    };
    for (const Case& c : cases) {
        const QJsonValue v = json(c.value);
        EXPECT_EQ(pdf_read::text(v), c.text) << c.value;
        EXPECT_DOUBLE_EQ(pdf_read::number(v), c.number) << c.value;
        // A date without a time formats as midnight, and one that does not exist, such as February
        // 30, gives an empty string although text() still returns it as written.
        EXPECT_EQ(pdf_read::dateText(pdf_read::date(v), QStringLiteral("MMM d, yyyy  HH:mm")),
                  c.date)
            << c.value;
    }
    EXPECT_EQ(pdf_read::text(QJsonValue(QJsonValue::Undefined)), QString());
    EXPECT_EQ(pdf_read::plain(json("\"  Shirt \"")), QStringLiteral("  Shirt "));
}

TEST(PurchaseDocsRead, DatesAreEnglishWhateverTheLocale)
{
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // check so that later tests in the process do not run in French.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString text =
        pdf_read::dateText(pdf_read::date(json("\"2025-07-14\"")), QStringLiteral("MMM d, yyyy"));
    QLocale::setDefault(before);
    EXPECT_EQ(text, QStringLiteral("Jul 14, 2025"));
}

TEST(PurchaseDocsRead, MapsAndListsOfTheWrongKindAreEmpty)
{
    EXPECT_TRUE(pdf_read::map(json("[1, 2]")).isEmpty());
    EXPECT_TRUE(pdf_read::maps(json("{\"a\": 1}")).isEmpty());
    // Entries that are not maps are dropped, so two of the five stay: the empty map counts as an
    // entry.
    const QList<QJsonObject> kept = pdf_read::maps(json("[1, \"x\", {\"qty\": 2}, null, {}]"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].value("qty").toInt(), 2);
}

TEST(PurchaseDocsRead, OnlyTrueOneAndTheirTextsMakeAnOrder)
{
    for (const char* yes : {"true", "1", "\"1\"", "\"true\"", "\" true \""}) {
        EXPECT_TRUE(isPurchaseOrder(json(yes))) << yes;
    }
    // Being non-zero is not enough: 2 is refused, and so is the text "yes".
    for (const char* no : {"false", "0", "2", "\"yes\"", "\"0\"", "null", "\"\"", "{}"}) {
        EXPECT_FALSE(isPurchaseOrder(json(no))) << no;
    }
    EXPECT_FALSE(isPurchaseOrder(QJsonValue(QJsonValue::Undefined)));
}

TEST(PurchaseDocsRead, ItemNamesStatusWordsAndCostCells)
{
    auto line = [](const char* product, const char* variation) {
        return QJsonObject{{"product_name", product}, {"variation_name", variation}};
    };
    EXPECT_EQ(_itemName(line("Shirt", "Red")), QStringLiteral("Shirt - Red"));
    EXPECT_EQ(_itemName(line("Shirt", " Red "), QStringLiteral(" \u2014 ")),
              QStringLiteral("Shirt \u2014 Red"));
    // Case does not matter here, and blanks count as no variation. "my default" is hidden like
    // "Default Title", while "Dummy run" below is kept, so "dummy" does not hide a longer text
    // that starts with it.
    for (const char* hidden : {"Default Title", "DUMMY", "", "   ", "null", "my default"}) {
        EXPECT_EQ(_itemName(line("Shirt", hidden)), QStringLiteral("Shirt")) << hidden;
    }
    EXPECT_EQ(_itemName(line("Shirt", "Dummy run")), QStringLiteral("Shirt - Dummy run"));
    EXPECT_EQ(_itemName(QJsonObject{{"product_name", " Mug "}}), QStringLiteral(" Mug "));

    // Known words are matched without regard to case; an unknown one such as "draft" is printed as
    // it came.
    EXPECT_EQ(_statusLabel("PARTIAL"), QStringLiteral("Partially received"));
    EXPECT_EQ(_statusLabel("ordered"), QStringLiteral("Ordered"));
    EXPECT_EQ(_statusLabel("Completed"), QStringLiteral("Fully received"));
    EXPECT_EQ(_statusLabel("received"), QStringLiteral("Received"));
    EXPECT_EQ(_statusLabel("pending"), QStringLiteral("Pending"));
    EXPECT_EQ(_statusLabel("draft"), QStringLiteral("draft"));
    EXPECT_EQ(_statusLabel(""), QString());

    // The arguments are line discount, list cost, unit cost and quantity. The discount is shown
    // per unit: 4 over 4 units is $1.00.
    const CostCell discounted = _costCell(4, 10, 9, 4);
    EXPECT_EQ(discounted.unit, QStringLiteral("$9.00"));
    EXPECT_EQ(discounted.less, QStringLiteral("$10.00 less $1.00"));
    // No "less" text for a discount under half a cent, a list cost practically equal to the unit
    // cost, or a negative discount.
    EXPECT_EQ(_costCell(0.004, 10, 9, 4).less, QString());
    EXPECT_EQ(_costCell(4, 9.00005, 9, 4).less, QString());
    // With no quantity to divide by, the whole discount of 4 is shown.
    EXPECT_EQ(_costCell(4, 10, 9, 0).less, QStringLiteral("$10.00 less $4.00"));
    EXPECT_EQ(_costCell(-4, 10, 9, 4).less, QString());
}

TEST(PurchaseDocsRead, AdjustmentKinds)
{
    struct Case {
        QJsonValue direction, type, sub;
        AdjustmentKind kind;
    };
    // The "stock_found" sub-type wins over a decrease of type "normal", which without it is a
    // correction. Blanks around the type are ignored but capitals are not, so "Normal" ends up as
    // damage, the kind that also applies when nothing is given.
    const QList<Case> cases{
        {" increase ", QJsonValue(), QJsonValue(), AdjustmentKind::found},
        {"decrease", "normal", "stock_found", AdjustmentKind::found},
        {"decrease", " normal", QJsonValue(), AdjustmentKind::correction},
        {"decrease", "Normal", QJsonValue(), AdjustmentKind::damage},
        {"Increase", "abnormal", QJsonValue(), AdjustmentKind::damage},
        {QJsonValue(), QJsonValue(), QJsonValue(), AdjustmentKind::damage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdjustmentKind::of(c.direction, c.type, c.sub), c.kind)
            << c.direction.toString().toStdString() << "/" << c.type.toString().toStdString();
    }
    EXPECT_EQ(AdjustmentKind(AdjustmentKind::damage).capsLabel(), QStringLiteral("DAMAGE / LOSS"));
    EXPECT_EQ(AdjustmentKind(AdjustmentKind::correction).heading(),
              QStringLiteral("Stock corrected"));
}

class PurchaseDocsDestinations : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
        LocalDB db;
        const QString sql = QStringLiteral(
            "INSERT INTO business_locations (id, business_id, name, landmark, city, state, "
            "zip_code, country) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // Location 3 has its blanks in three forms, the text "null", an empty string and a
        // database null, and a city with spaces around it. Location 5 belongs to business 9, while
        // the bid preference is 4.
        const QList<QVariantList> rows{
            {2, 4, "Main Warehouse", "Unit 4", "Halifax", "NS", "B3H 2Y9", "Canada"},
            {3, 4, "Dockside", "null", "", " Dartmouth ", QVariant(), "Canada"},
            {7, 4, "Back Room", "", "", "", "", ""},
            {5, 9, "Other business", "", "Moncton", "", "", ""},
        };
        for (const QVariantList& row : rows) {
            ASSERT_FALSE(kbtest::wait(db.updateTable(sql, row)).failed);
        }
    }
};

TEST_F(PurchaseDocsDestinations, OneLookupOfTheBusinesssOwnLocations)
{
    // Ids come as numbers and as text, with blanks, twice over, malformed or absent; just the ones
    // that are whole numbers can match a row.
    const QList<QJsonObject> lines{
        {{"location_id", "3"}},    {{"location_id", 2}},
        {{"location_id", " 3 "}},  {{"location_id", "x"}},
        {{"location_id", "2.5"}},  {{"location_id", 5}},
        {{"location_id", "null"}}, {},
    };
    const Destinations d = kbtest::wait(_loadDestinations(lines));
    QStringList ids = d.ids;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"2", "3"})); // 5 belongs to another business
    EXPECT_EQ(d.byId.value("2"),
              (Destination{"Unit 4, Halifax, NS, B3H 2Y9, Canada", "Main Warehouse"}));
    // A Destination is the address, then the name. The parts that are blank or "null" are dropped
    // and the city is trimmed, which leaves "Dartmouth, Canada".
    EXPECT_EQ(d.byId.value("3"), (Destination{"Dartmouth, Canada", "Dockside"}));

    const Destinations back = kbtest::wait(_loadDestinations({{{"location_id", 7}}}));
    EXPECT_EQ(back.byId.value("7"), (Destination{"", "Back Room"}));

    EXPECT_TRUE(kbtest::wait(_loadDestinations({{{"location_id", ""}}})).isEmpty());
    EXPECT_TRUE(kbtest::wait(_loadDestinations({})).isEmpty());
}

TEST_F(PurchaseDocsDestinations, AFailedLookupFindsNothing)
{
    LocalDB db;
    // Dropping the table makes the query itself fail, which has to look the same as finding
    // nothing.
    ASSERT_FALSE(
        kbtest::wait(db.updateTable(QStringLiteral("DROP TABLE business_locations"))).failed);
    EXPECT_TRUE(kbtest::wait(_loadDestinations({{{"location_id", 2}}})).isEmpty());
}

TEST_F(PurchaseDocsDestinations, ALineIsDeliveredToItsLocationOrItsOwnName)
{
    const Destinations d = kbtest::wait(_loadDestinations({{{"location_id", 2}}}));
    // A known id decides, and the name on the line is used just when the lookup lacks the id, as
    // with 9 below.
    EXPECT_EQ(_lineDest({{"location_id", " 2 "}, {"location_name", "Ignored"}}, d)->name,
              QStringLiteral("Main Warehouse"));
    EXPECT_EQ(_lineDest({{"location_id", 9}, {"location_name", "Location 9"}}, d),
              (Destination{"", "Location 9"}));
    // A name of "null" counts as none, so the line has no destination at all.
    EXPECT_FALSE(_lineDest({{"location_id", 9}, {"location_name", "null"}}, d).has_value());
    EXPECT_FALSE(_lineDest({}, d).has_value());
}

} // namespace
