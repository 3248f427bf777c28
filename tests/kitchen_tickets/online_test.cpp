// Kitchen tickets of an accepted online order.

#include "functions/printing/online_order_kot_function.h"
#include "kitchen_support.h"

using namespace kitchentest;

namespace {

// Sends accepted online orders through OnlineOrderKotFunction::startKotPrint and checks the
// kds_data row, the ticket and the register reset that follow. accept() runs one order and leaves
// its callback count and reset result in the two fields; the tests then read the database, the
// printers and the preferences. The reset clears the order's keys, so a test that sends again has
// to put back the ones it needs.
class OnlineKot : public KitchenTest {
protected:
    // The waiter is Kim here while accept() passes System by default, so a row that says Kim took
    // its waiter from the preference.
    void SetUp() override
    {
        KitchenTest::SetUp();
        kbtest::wait(kbtest::prefs().setString("order_id", "801"));
        kbtest::wait(kbtest::prefs().setString("invoice_no", "WEB-801"));
        kbtest::wait(kbtest::prefs().setString("selected_waiter", "Kim"));
    }

    // Returns the failure text, or nothing when the send went well. It blocks twice: for the send,
    // then for the reset that runs on after it.
    std::optional<QString> accept(const OrderedJson& lines, const QString& notes,
                                  const QString& from = QStringLiteral("Catalogue Order"),
                                  const QString& waiter = QStringLiteral("System"))
    {
        // The callback outlives this call: the reset started at the end runs on and calls it.
        auto calls = std::make_shared<int>(0);
        const CommonFunctions::Refresh refresh = [calls](const std::function<void()>& change) {
            ++*calls;
            change();
        };
        // Read before the send starts; read later, it could already include this send's reset, and
        // the wait below would see nothing new.
        const int resetsBefore = CommonFunctions::refreshesFinished();
        const std::optional<QString> failure = kbtest::wait(OnlineOrderKotFunction::startKotPrint(
            nullptr, refresh, lines, waiter, OrderedJson::array(), QStringLiteral("12"), from,
            notes, QString(), QStringLiteral("online"), QStringLiteral("delivery")));
        // Copied before the wait for the reset, which calls the same callback and would raise the
        // count.
        refreshed = *calls;
        resetFinished = kbtest::waitUntil(
            [resetsBefore] { return CommonFunctions::refreshesFinished() > resetsBefore; });
        return failure;
    }

    int refreshed = 0; // calls of the callback before the send completed
    bool resetFinished = false;
};

} // namespace

TEST_F(OnlineKot, OnlyMatchingStationsGetARowAndATicket)
{
    OrderedJson juice = line(11, "Juice", 2);
    // Bread is mapped to no station and Kitchen matches neither line, so Bar alone gets a row and
    // a ticket.
    juice.insert("updated_qty", 2);
    EXPECT_FALSE(accept(OrderedJson::array({juice, line(12, "Bread", 1)}), "N/A"));
    const DbRows r = rows("SELECT kot_name, order_id, order_from, order_note, order_type, "
                          "delivery_type, waiter_name, table_id, products_data FROM kds_data");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.first().value("kot_name").toString(), "Bar");
    EXPECT_EQ(r.first().value("order_from").toString(), "Catalogue Order");
    // With the kitchen display on, N/A counts as no note: it is stored empty and stays off the
    // ticket.
    EXPECT_EQ(r.first().value("order_note").toString(), "");
    EXPECT_EQ(r.first().value("order_type").toString(), "online");
    EXPECT_EQ(r.first().value("delivery_type").toString(), "delivery");
    EXPECT_EQ(r.first().value("waiter_name").toString(), "Kim");
    EXPECT_TRUE(r.first().value("products_data").toString().startsWith(R"([{"updated_qty":2,)"));
    ASSERT_TRUE(printed(*bar, 1));
    const QString text = plainText(bar->connections().first());
    EXPECT_TRUE(text.startsWith("Catalogue Order\n"));
    EXPECT_TRUE(text.contains("Invoice No\tWEB-801"));
    EXPECT_TRUE(text.contains("Table\t12"));
    EXPECT_TRUE(text.contains("Order Type\tonline"));
    EXPECT_FALSE(text.contains("N/A"));
    // The condition is never true, so this is a plain 200 ms pause that gives a stray Kitchen
    // ticket time to show up.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(hot->connections().isEmpty()) << "Kitchen matched no line";
    EXPECT_TRUE(kbtest::logged("ExistIn -> category_kot"));
    EXPECT_TRUE(kbtest::loggedContaining("💾 KDS Insert - orderFrom: 'Catalogue Order'"));
}

TEST_F(OnlineKot, NotesWithoutTheKitchenDisplayAndOrdersWithoutAnId)
{
    // With the display off, the same N/A is printed as an ordinary note.
    kbtest::wait(kbtest::prefs().setBool("isKdsEnabled", false));
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 1)}), "N/A"));
    ASSERT_TRUE(printed(*bar, 1));
    EXPECT_TRUE(plainText(bar->connections().first()).contains("  **  N/A  **"));

    kbtest::wait(kbtest::prefs().setBool("isKdsEnabled", true));
    // Without an order id the ticket still prints but no row is written.
    kbtest::wait(kbtest::prefs().setString("order_id", ""));
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 1)}), "ring twice"));
    ASSERT_TRUE(printed(*bar, 2));
    EXPECT_TRUE(rows("SELECT 1 FROM kds_data").isEmpty());
}

TEST_F(OnlineKot, AReplacementKeepsWhereTheOrderCameFrom)
{
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 1)}), "extra ice", "Foodly"));
    // The list's later print of the same order, after the reset cleared the first one's keys.
    kbtest::wait(kbtest::prefs().setString("order_id", "801"));
    // Empty notes and an empty origin leave the stored ones in place, while the waiter and the
    // lines are replaced: quantity 1 becomes 3 in the same single row.
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 3)}), "", "", "Ana"));
    const DbRows r = rows("SELECT order_from, order_note, waiter_name, products_data FROM kds_data");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.first().value("order_from").toString(), "Foodly");
    EXPECT_EQ(r.first().value("order_note").toString(), "extra ice");
    EXPECT_EQ(r.first().value("waiter_name").toString(), "Ana");
    EXPECT_TRUE(r.first().value("products_data").toString().contains(R"("quantity":3)"));
}

TEST_F(OnlineKot, TheRegisterIsResetLastAndRetailDoesNotStopIt)
{
    // Retail stops a register send altogether, but not an online one.
    kbtest::wait(kbtest::prefs().setBool("isRetail", true));
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 1)}), ""));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(rows("SELECT 1 FROM kds_data").size(), 1);
    // The keys are cleared by the reset, so they can be checked only once it has finished.
    ASSERT_TRUE(resetFinished);
    EXPECT_TRUE(kbtest::prefs().getString("order_id").value_or(QString()).isEmpty());
    EXPECT_TRUE(kbtest::prefs().getString("invoice_no").value_or(QString()).isEmpty());

    // No station at all: the callback and the reset still come.
    exec("UPDATE kots SET is_deleted = 1");
    EXPECT_FALSE(accept(OrderedJson::array({line(11, "Juice", 1)}), ""));
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(resetFinished);
}
