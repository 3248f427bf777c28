// Routing a register order to its kitchen stations: which lines each station takes, its
// kitchen-display row, and what reaches its printer.

#include "functions/kot_function.h"
#include "functions/printing/kitchen_routing.h"
#include "kitchen_support.h"

using namespace kitchentest;

namespace {

// Sends orders through KOTFunction::startKotPrint and reads back the kds_data rows, the bytes at
// the two printers and the log. Kitchen prints on hot and Bar on bar. Rows stay between the sends
// of one test, so a loop that reads or counts them clears the table first.
class Routing : public KitchenTest {
protected:
    // Blocks until the send is done; no value means it went well, a text is the failure. By
    // default nothing counts as sent before.
    std::optional<QString> send(const OrderedJson& lines, const QString& printMode = QString(),
                                const OrderedJson& sent = OrderedJson::array(),
                                const QString& table = QStringLiteral("4"))
    {
        return kbtest::wait(KOTFunction::startKotPrint(nullptr, QStringLiteral("INV-1"), lines,
                                                       QStringLiteral("Ana"), sent, table,
                                                       printMode, QString()));
    }

    // Reads one JSON column of a station's row. The column name is put into the SQL text because a
    // name cannot be bound as a parameter, while the station is bound. A station without a row
    // gives an empty value.
    static OrderedJson items(const QString& kot, const QString& column = "products_data")
    {
        const DbRows r = rows(QStringLiteral("SELECT %1 FROM kds_data WHERE kot_name = ?").arg(column), {kot});
        return r.isEmpty() ? OrderedJson() : json(r.first().first().toString());
    }

    static QStringList names(const OrderedJson& list)
    {
        QStringList out;
        for (const OrderedJson& i : list.items()) {
            out << i.value(u"product_name").text();
        }
        return out;
    }
};

OrderedJson order(std::initializer_list<OrderedJson> lines)
{
    return OrderedJson::array(OrderedJson::Array(lines));
}

} // namespace

TEST_F(Routing, StationsTakeTheirLinesOnceAndAnUnmatchedOrderWhole)
{
    struct Case {
        const char* what;
        OrderedJson lines;
        QStringList kitchen;
        QStringList bar;
    };
    const OrderedJson burger = line(10, "Burger", 1); // category 1 and product 10: Kitchen
    const OrderedJson juice = line(11, "Juice", 2);   // category 2: Bar
    const OrderedJson bread = line(12, "Bread", 1);   // mapped nowhere
    // A station with matches of its own takes just those lines, but a station with no match gets
    // every line. So Burger and Bread give Kitchen just Burger, while Bar, matching neither, gets
    // both.
    const QList<Case> cases = {
        {"mapped twice, listed once", order({burger, juice}), {"Burger"}, {"Juice"}},
        {"unmatched lines go nowhere", order({burger, bread, juice}), {"Burger"}, {"Juice"}},
        {"a station matching nothing takes the whole order", order({burger, bread}),
         {"Burger"}, {"Burger", "Bread"}},
        {"an order nobody maps goes whole everywhere", order({bread}), {"Bread"}, {"Bread"}},
    };
    // Running totals, since the printers keep the connections of earlier cases.
    int printedHot = 0;
    int printedBar = 0;
    for (const Case& c : cases) {
        exec("DELETE FROM kds_data");
        EXPECT_FALSE(send(c.lines)) << c.what;
        EXPECT_EQ(names(items("Kitchen")), c.kitchen) << c.what;
        EXPECT_EQ(names(items("Kitchen", "products_data_all")), c.kitchen) << c.what;
        EXPECT_EQ(names(items("Bar")), c.bar) << c.what;
        ASSERT_TRUE(printed(*hot, ++printedHot)) << c.what;
        ASSERT_TRUE(printed(*bar, ++printedBar)) << c.what;
        const QString kitchenTicket = plainText(hot->connections().last());
        for (const QString& n : c.kitchen) {
            // Burger matches Kitchen by category and by product; a count of 1 shows that it still
            // prints once.
            EXPECT_EQ(kitchenTicket.count(n), 1) << c.what << " " << n.toStdString();
        }
        EXPECT_EQ(plainText(bar->connections().last()).count(QStringLiteral("Burger")),
                  c.bar.count(QStringLiteral("Burger")))
            << c.what;
    }
}

TEST_F(Routing, TheRowOfASend)
{
    kbtest::wait(kbtest::prefs().setString("order_id", "55"));
    // The row and the ticket show this number, not the INV-1 that send() passes.
    kbtest::wait(kbtest::prefs().setString("kds_invoice_no", "INV-55"));
    // Kitchen matches nothing here and takes the order too, which is why the query names Bar.
    EXPECT_FALSE(send(order({line(11, "Juice", 2.5)})));
    const DbRows r = rows("SELECT kot_id, order_id, local_invoice_no, invoice_no, business_id, "
                          "location_id, order_status, customer_name, table_id, is_offline, "
                          "waiter_name, order_from, placed_at = updated_at AS same_time, "
                          "products_data, products_data_all FROM kds_data WHERE kot_name = 'Bar'");
    ASSERT_EQ(r.size(), 1);
    const DbRow& row = r.first();
    EXPECT_EQ(row.value("kot_id").toLongLong(), 2);
    EXPECT_EQ(row.value("order_id").toString(), "55");
    EXPECT_EQ(row.value("local_invoice_no").toString(), "");
    EXPECT_EQ(row.value("invoice_no").toString(), "INV-55");
    EXPECT_EQ(row.value("business_id").toLongLong(), 1);
    EXPECT_EQ(row.value("location_id").toLongLong(), 2);
    EXPECT_EQ(row.value("order_status").toString(), "Received");
    EXPECT_EQ(row.value("customer_name").toString(), "Walk-In Customer");
    EXPECT_EQ(row.value("table_id").toLongLong(), 4);
    EXPECT_EQ(row.value("is_offline").toLongLong(), 1);
    EXPECT_EQ(row.value("waiter_name").toString(), "Ana");
    EXPECT_TRUE(row.value("order_from").isNull());
    EXPECT_EQ(row.value("same_time").toLongLong(), 1);
    // Compared as text, so the order of the keys, the 20.0 form of whole prices and the explicit
    // nulls all count. updated_qty repeats the ordered 2.5, and 22.0 is 20.0 with 10 percent tax.
    EXPECT_EQ(row.value("products_data").toString(),
              R"([{"updated_qty":2.5,"is_checked":false,"product_id":11,"product_name":"Juice",)"
              R"("tax_rate_id":2,"variation_id":111,"variation_name":"DUMMY","quantity":2.5,)"
              R"("unit_price":20.0,"price_inc_tax":22.0,"discount_type":null,)"
              R"("discount_amount":null,"note":null,"modifier_name":null,"modifier":null,)"
              R"("modifier_set_id":null,"modifier_price":null,"modifier_quantity":null}])");
    EXPECT_TRUE(row.value("products_data_all").toString().contains(R"("is_checked":true)"));
    ASSERT_TRUE(printed(*bar, 1));
    EXPECT_TRUE(plainText(bar->connections().first()).contains(QStringLiteral("INV-55")));
}

TEST_F(Routing, ASecondSendReplacesTheRowByOrderIdOrLocalInvoiceNumber)
{
    // Both rounds set a local invoice number. In the second the order id is empty, so LOC1 is what
    // is left to find the first row by.
    for (const bool byOrderId : {true, false}) {
        exec("DELETE FROM kds_data");
        kbtest::wait(kbtest::prefs().setString("order_id", byOrderId ? "55" : ""));
        kbtest::wait(kbtest::prefs().setString("kds_local_invoice_no", "LOC1"));
        EXPECT_FALSE(send(order({line(11, "Juice", 1)})));
        // Juice matches Bar and Soda matches no station, so the new row lists Juice alone.
        EXPECT_FALSE(send(order({line(11, "Juice", 3), line(24, "Soda", 1)})));
        const DbRows r = rows("SELECT order_id, local_invoice_no, products_data FROM kds_data "
                              "WHERE kot_name = 'Bar'");
        ASSERT_EQ(r.size(), 1) << byOrderId;
        EXPECT_EQ(r.first().value("order_id").isNull(), !byOrderId);
        EXPECT_EQ(r.first().value("local_invoice_no").toString(), "LOC1");
        EXPECT_EQ(names(json(r.first().value("products_data").toString())), QStringList{"Juice"});
    }
    // A row of another order stays.
    exec("INSERT INTO kds_data (kot_name, kot_id, order_id) VALUES ('Bar', 2, '77')");
    // With both keys empty the send has nothing to match on, and it must not take the row of order
    // 77 for its own.
    kbtest::wait(kbtest::prefs().setString("order_id", ""));
    kbtest::wait(kbtest::prefs().setString("kds_local_invoice_no", ""));
    EXPECT_FALSE(send(order({line(11, "Juice", 1)})));
    EXPECT_EQ(rows("SELECT 1 FROM kds_data WHERE order_id = '77'").size(), 1);
}

TEST_F(Routing, SwitchesModesAndRetail)
{
    struct Case {
        const char* what;
        bool kot;
        bool kds;
        QString printMode;
        bool retail;
        int rowsExpected;
        bool printsExpected;
    };
    // Burger goes to Kitchen and Juice to Bar, so a case that writes rows expects 2, one for each
    // station. holdPrint writes none although both switches are on.
    const QList<Case> cases = {
        {"KOT on, KDS off: prints without a row", true, false, {}, false, 0, true},
        {"KDS on, KOT off: a row, no print", false, true, {}, false, 2, false},
        {"holdPrint: no row, every line printed", true, true, "holdPrint", false, 0, true},
        {"retail: nothing at all", true, true, {}, true, 0, false},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM kds_data");
        // Emptied so that each case waits for its own first ticket and not for one from before.
        hot->clear();
        bar->clear();
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setBool("isKotEnabled", c.kot));
        kbtest::wait(prefs.setBool("isKdsEnabled", c.kds));
        kbtest::wait(prefs.setBool("isRetail", c.retail));
        EXPECT_FALSE(send(order({line(10, "Burger", 2), line(11, "Juice", 1)}), c.printMode));
        EXPECT_EQ(rows("SELECT 1 FROM kds_data").size(), c.rowsExpected) << c.what;
        if (c.printsExpected) {
            ASSERT_TRUE(printed(*hot, 1)) << c.what;
            EXPECT_TRUE(plainText(hot->connections().first()).contains("\tBurger\t2\n")) << c.what;
        } else {
            // A ticket that should not come cannot be waited for, so the check follows a fixed
            // pause.
            kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_TRUE(hot->connections().isEmpty()) << c.what;
        }
    }
}

TEST_F(Routing, AResendPrintsWhatGrew)
{
    struct Case {
        QString sent;
        QString printed; // empty: the line does not print
    };
    // 2.5 is ordered each time. With 1 already sent, 2.5 - 1 = 1.5 prints; with 2.5 or 3 sent
    // nothing is left to make and the line is dropped.
    const QList<Case> cases = {{"1", "1.5"}, {"2.5", ""}, {"3", ""}};
    int tickets = 0;
    for (const Case& c : cases) {
        const OrderedJson sent = json(QStringLiteral(R"([{"prod_id":11,"updated_qty":%1}])").arg(c.sent));
        EXPECT_FALSE(send(order({line(11, "Juice", 2.5)}), QString(), sent));
        // A ticket comes even when no line grew; it then has the running-order heading without
        // Juice.
        ASSERT_TRUE(printed(*bar, ++tickets));
        const QString text = plainText(bar->connections().last());
        EXPECT_TRUE(text.contains("** Running Order **")) << c.sent.toStdString();
        if (c.printed.isEmpty()) {
            EXPECT_FALSE(text.contains("Juice")) << c.sent.toStdString();
        } else {
            EXPECT_TRUE(text.contains("1.\tJuice\t" + c.printed + "\n")) << text.toStdString();
        }
    }
}

TEST_F(Routing, ABadLineIsLoggedAndTheRestGoesOn)
{
    OrderedJson bad = line(10, "Mystery", 1);
    // This id is text that is no number, and the next line has an id the catalogue lacks. Both are
    // logged and left out, and the send still returns no failure.
    bad.insert("product_id", QStringLiteral("abc"));
    OrderedJson missing = line(999, "Ghost", 1);
    EXPECT_FALSE(send(order({bad, missing, line(11, "Juice", 1)})));
    EXPECT_TRUE(kbtest::loggedContaining("product id \"abc\" is not a number"));
    EXPECT_TRUE(kbtest::loggedContaining("product 999 is not in the catalogue"));
    EXPECT_EQ(names(items("Bar")), QStringList{"Juice"});
    ASSERT_TRUE(printed(*bar, 1));

    // A printer whose port is not a number: that ticket says so, the next station still prints.
    exec("UPDATE printers SET port = 'x91' WHERE id = 1");
    bar->clear();
    EXPECT_FALSE(send(order({line(10, "Burger", 1), line(11, "Juice", 1)})));
    EXPECT_TRUE(kbtest::loggedContaining("printer port \"x91\" is not a port number"));
    ASSERT_TRUE(printed(*bar, 1));
    // The one connection is from the first send: its Burger-category line was unreadable, so
    // Kitchen matched nothing and took what was left, Juice. The bad port added none.
    EXPECT_TRUE(hot->connections().size() == 1);
}

TEST_F(Routing, PrinterLookupFailures)
{
    // Kitchen now names a printer that has no row, and printer 2 has no connection type. Neither
    // stops the display, so both rows are still written.
    exec("UPDATE kots SET printer_name = 'Nowhere' WHERE id = 1");
    exec("UPDATE printers SET connection_type = '' WHERE id = 2");
    EXPECT_FALSE(send(order({line(10, "Burger", 1), line(11, "Juice", 1)})));
    EXPECT_TRUE(kbtest::logged("[KOT_DEBUG] KOT printer_name=\"Nowhere\", printer found: 0"));
    EXPECT_TRUE(kbtest::loggedContaining("No Default Printer"));
    EXPECT_EQ(rows("SELECT 1 FROM kds_data").size(), 2);
}

TEST_F(Routing, AFailedRowWriteIsShownAndThePrintGoesOn)
{
    // The trigger makes every insert into kds_data fail with a known text, which must come back in
    // the returned failure behind the fixed prefix.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON kds_data BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const std::optional<QString> failure = send(order({line(11, "Juice", 1)}));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(kitchen_routing::kDisplayNotUpdatedPrefix));
    EXPECT_TRUE(failure->contains("disk full"));
    ASSERT_TRUE(printed(*bar, 1));
}

TEST_F(Routing, TwoSendsOfOneOrderRunOneAfterAnother)
{
    kbtest::wait(kbtest::prefs().setString("order_id", "90"));
    auto first = KOTFunction::startKotPrint(nullptr, "INV-90", order({line(11, "Juice", 1)}), "Ana",
                                            OrderedJson::array(), "4", QString(), QString());
    // Started before the first is waited for, so both are pending at once. If they were not
    // queued, their steps could mix, and the second could read the stations too early.
    auto second = KOTFunction::startKotPrint(nullptr, "INV-90", order({line(24, "Soda", 2)}), "Ana",
                                             OrderedJson::array(), "4", QString(), QString());
    EXPECT_FALSE(kbtest::wait(std::move(first)));
    EXPECT_FALSE(kbtest::wait(std::move(second)));
    // The second send read the stations only after the first had printed its last station.
    QStringList steps;
    for (const QString& l : kbtest::logs()) {
        if (l.contains("kotList count") || l.contains("KOT printer_name")) {
            steps << (l.contains("kotList") ? "list" : "print");
        }
    }
    // One send logs one reading of the stations and then a printer lookup for each of the two. A
    // mixed run would show up as, say, list, list, print.
    EXPECT_EQ(steps, QStringList({"list", "print", "print", "list", "print", "print"}));
    // Each station keeps one row, holding the later send whole.
    const DbRows r = rows("SELECT kot_name, products_data FROM kds_data ORDER BY kot_name");
    ASSERT_EQ(r.size(), 2);
    for (const DbRow& row : r) {
        // Soda is mapped nowhere, so both stations take it, and nothing of the earlier Juice is
        // left.
        EXPECT_EQ(names(json(row.value("products_data").toString())), QStringList{"Soda"})
            << row.value("kot_name").toString().toStdString();
    }
}

TEST_F(Routing, ATicketThatCannotBeBuiltIsShownAndTheNextStationPrints)
{
    OrderedJson burger = line(10, "Burger", 1);
    burger.insert("modifier_name", QStringLiteral("Cheese,Bacon"));
    // Two modifiers need two amounts, and lots is not a number, so Kitchen's ticket cannot be
    // built.
    burger.insert("modifier_quantity", QStringLiteral("1,lots"));
    const std::optional<QString> failure = send(order({burger, line(11, "Juice", 1)}));
    // A failed row write is returned by the send; a ticket that fails is reported in the log and
    // leaves the result empty.
    EXPECT_FALSE(failure) << "a print problem is shown, not returned";
    EXPECT_TRUE(kbtest::loggedContaining("Kitchen ticket not printed: Kitchen: "));
    ASSERT_TRUE(printed(*bar, 1));
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(hot->connections().isEmpty());
}
