// Sales orders fulfilled into New Invoice and held sales resumed there, over the register
// catalogue: quantities still open, claims, the order-line links in both forms of the cart, the
// question before a written New Invoice is replaced, and loads waiting their turn.
#include "../tax_pricing/tax_fixture.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "register_fixture.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/sales_order_loader.h"
#include "retail/services/retail_api.h"
#include "retail/windows/r_window_manager.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject orderLine(qint64 id, qint64 variation, double quantity, double invoiced, double price,
                      QJsonObject extra = {})
{
    QJsonObject l{{"id", id}, {"variation_id", variation}, {"quantity", quantity},
                  {"so_quantity_invoiced", invoiced}, {"unit_price", price}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        l.insert(it.key(), it.value());
    }
    return l;
}

// Builds order 500 for contact 2, with extra replacing whole fields by key. Tests use that to turn
// ref_no into null or sell_lines into a plain string. The result is a QVariantMap because that is
// the form both loaders take.
QVariantMap order(const QJsonArray& lines, QJsonObject extra = {})
{
    QJsonObject o{{"id", 500}, {"ref_no", "SO-9"}, {"contact_id", 2},
                  {"contact", QJsonObject{{"name", "Avery Chen"}}}, {"sell_lines", lines}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return o.toVariantMap();
}

// Reads the lines of the current checkout at the moment of the call. A list taken before a load
// does not follow later changes, so tests call this again after each load.
QList<RetailLine> liveLines()
{
    return kbtest::wait(RetailCheckout::instance().lines());
}

// Runs each test on the register fixture's catalogue with a fresh checkout registry. The question
// about discarding a written invoice is answered by code instead of a dialog, so a test can choose
// the answer and count how often it was put.
class SalesLoaders : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        taxtest::TaxBooks::SetUp();
        RetailCheckout::resetRegistry();
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // half-filled catalogue.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        RWindowManager::instance().setDiscardQuestion(
            [this](QWidget*, QString detail) -> QCoro::Task<bool> {
                asked.append(detail);
                // The answer is read when the question is put, not when the handler is installed,
                // so a test may flip discard between two loads.
                const bool answer = discard;
                co_return answer;
            });
    }

    void TearDown() override
    {
        // The handler holds a pointer to this fixture, while the window manager is reached through
        // a global instance. It is cleared before the fixture goes away; otherwise a later
        // question would run on a destroyed object.
        RWindowManager::instance().setDiscardQuestion({});
        RetailCheckout::resetRegistry();
        taxtest::TaxBooks::TearDown();
    }

    // Waits for one fulfilment. An empty result means the order was loaded; otherwise the text is
    // the reason it was not. Claims map order line ids to quantities, and leaving them out takes
    // everything still open.
    std::optional<QString> fulfil(const QVariantMap& o,
                                  std::optional<QMap<qint64, double>> claims = std::nullopt)
    {
        return kbtest::wait(loadSalesOrderForFulfilment(nullptr, o, claims));
    }

    // One entry for each question put, so its size shows which loads found a written invoice in
    // the way.
    QStringList asked;
    bool discard = true;
};

TEST_F(SalesLoaders, AnOrderBecomesAnInvoiceForWhatIsStillOpen)
{
    const QJsonArray lines{
        orderLine(11, 101, 10, 4, 18, {{"line_location_id", 3}}),
        orderLine(12, 121, 2, 0, 0),      // price 0: the catalogue's price for this customer stays
        orderLine(13, 99999, 1, 0, 7),    // not in this till's catalogue
        orderLine(14, 111, 3, 3, 10),     // invoiced in full
        orderLine(15, 101, 1, 0, 20, {{"unit_price_before_discount", 20}, {"unit_price", 18},
                                      {"line_discount_type", "percentage"},
                                      {"line_discount_amount", 10}}),
    };
    EXPECT_EQ(fulfil(order(lines, {{"shipping_charges", 7}})), std::nullopt);

    RetailCheckout& doc = RetailCheckout::instance();
    ASSERT_EQ(doc.slotKey(), RetailCheckout::kNewInvoice);
    const QList<RetailLine> got = liveLines();
    ASSERT_EQ(got.size(), 3);
    EXPECT_DOUBLE_EQ(got[0].quantity, 6);
    EXPECT_NEAR(got[0].unitPrice, 18, 0.005);
    EXPECT_DOUBLE_EQ(got[1].quantity, 2);
    EXPECT_NEAR(got[1].unitPrice, 5.5, 0.005); // 5, and the customer's group adds 10 %
    EXPECT_DOUBLE_EQ(got[2].quantity, 1);
    EXPECT_NEAR(got[2].unitPrice, 20, 0.005);
    // The discount is kept beside the price, not folded into it. The line holds the price before
    // discount, 20, and its 10 % takes that to the 18 the order gave as unit_price.
    EXPECT_EQ(doc.metaForSerial(got[2].serial).value().value("discount_type").toString(), "percentage");

    // Every line carries its order line in both forms of the cart.
    const QMap<qint64, qint64> wanted{{got[0].serial, 11}, {got[1].serial, 12}, {got[2].serial, 15}};
    // The serial ties the two forms together: it is product_sr_no in the legacy store and
    // cartLineId in the cart service. The legacy form holds the link as text, the service as a
    // number.
    const OrderedJson legacy = LegacyProductsStore::read();
    ASSERT_EQ(legacy.items().size(), 3u);
    for (const OrderedJson& m : legacy.items()) {
        const qint64 serial = m.value(u"product_sr_no").text().toLongLong();
        EXPECT_EQ(m.value(u"so_line_id").text(), QString::number(wanted.value(serial))) << serial;
    }
    for (const CartLine& l : kbtest::wait(CartRuntime::service().loadState()).lines) {
        EXPECT_EQ(l.soLineId, wanted.value(l.cartLineId)) << l.cartLineId;
    }

    ASSERT_TRUE(doc.fulfillingSalesOrder.has_value());
    EXPECT_EQ(doc.fulfillingSalesOrder->id, "500");
    EXPECT_EQ(doc.fulfillingSalesOrder->ref, "SO-9");
    EXPECT_EQ(doc.fulfillingSalesOrder->lineLocations, (QMap<qint64, qint64>{{got[0].serial, 3}}));
    EXPECT_EQ(got[0].lineLocationId, 3);
    // The ids are stored as text in the preferences, though the order gave them as numbers.
    EXPECT_EQ(kbtest::prefs().getString("sales_order_ids"), "500");
    EXPECT_EQ(kbtest::prefs().getString("customer_id"), "2");
    EXPECT_EQ(kbtest::prefs().getString("customer_name"), "Avery Chen");
    // Invoiced before: the order's shipping went with its first invoice.
    EXPECT_DOUBLE_EQ(doc.shipping, 0);
    // New Invoice was empty before this load, so there was nothing to discard and no question.
    EXPECT_TRUE(asked.isEmpty());
}

// With so_quantity_invoiced at 0 on its only line, the order has not been invoiced yet, so its
// shipping of 7 comes along. The null ref_no also shows where the reference comes from then:
// invoice_no, here SO-10.
TEST_F(SalesLoaders, TheFirstInvoiceOfAnOrderBringsItsShipping)
{
    const QJsonArray lines{orderLine(21, 121, 2, 0, 5)};
    EXPECT_EQ(fulfil(order(lines, {{"shipping_charges", 7}, {"final_total", 17}, {"ref_no", QJsonValue::Null},
                                   {"invoice_no", "SO-10"}})),
              std::nullopt);
    EXPECT_DOUBLE_EQ(RetailCheckout::instance().shipping, 7);
    EXPECT_EQ(RetailCheckout::instance().fulfillingSalesOrder->ref, "SO-10");
}

// A claim is cut down to what is open: 8 claimed of 6 left gives 6, while 2.5 goes through as it
// is. A claim that leaves no line at all is refused with its own reason, different from the one
// for an order already invoiced in full.
TEST_F(SalesLoaders, ClaimsAndOrdersWithNothingLeft)
{
    const QJsonArray lines{orderLine(11, 101, 10, 4, 18), orderLine(14, 111, 3, 3, 10)};
    const QString claimEmpty = sales_order_texts::kClaimEmpty;
    const struct {
        const char* what;
        QMap<qint64, double> claim;
        std::optional<QString> reason;
        double quantity;
    } cases[] = {
        {"more than is left", {{11, 8}}, std::nullopt, 6},
        {"part of it", {{11, 2.5}}, std::nullopt, 2.5},
        {"a claim of nothing", {{11, 0}}, claimEmpty, 0},
        {"only a line invoiced in full", {{14, 2}}, claimEmpty, 0},
        {"a line not on the order", {{99, 1}}, claimEmpty, 0},
    };
    // The cases share one checkout, so each load meets what the case before it left there. The
    // handler's default answer lets a written invoice be replaced.
    for (const auto& c : cases) {
        EXPECT_EQ(fulfil(order(lines), c.claim), c.reason) << c.what;
        const QList<RetailLine> got = liveLines();
        if (c.reason) {
            // The third case starts with the 2.5 units of the second still in New Invoice. An
            // empty cart here shows that a refused claim also clears the invoice the user agreed
            // to discard.
            EXPECT_TRUE(got.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(got.size(), 1) << c.what;
            EXPECT_DOUBLE_EQ(got[0].quantity, c.quantity) << c.what;
        }
    }

    // Without claims there are two separate reasons: no quantity left to invoice, and quantity
    // left but no product of it in the catalogue.
    EXPECT_EQ(fulfil(order(QJsonArray{orderLine(14, 111, 3, 3, 10)})), sales_order_texts::kAllInvoiced);
    EXPECT_TRUE(liveLines().isEmpty());
    // A load that brings in no lines must not leave the invoice tied to the order.
    EXPECT_FALSE(RetailCheckout::instance().fulfillingSalesOrder.has_value());
    EXPECT_EQ(fulfil(order(QJsonArray{orderLine(31, 99999, 2, 0, 5)})), sales_order_texts::kNoneInCatalogue);
    EXPECT_TRUE(liveLines().isEmpty());
    // "sell_lines" that is no list: nothing is open.
    EXPECT_EQ(fulfil(order(QJsonArray{}, {{"sell_lines", "junk"}})), sales_order_texts::kAllInvoiced);
}

// The first load fills New Invoice with 3 units, and the next two are turned down. They must leave
// both the lines and the link to order 500 as they were. The last one is accepted and replaces
// everything.
TEST_F(SalesLoaders, AWrittenNewInvoiceIsReplacedOnlyWhenTheUserAgrees)
{
    ASSERT_EQ(fulfil(order(QJsonArray{orderLine(11, 101, 3, 0, 18)})), std::nullopt);
    const QList<RetailLine> before = liveLines();
    ASSERT_EQ(before.size(), 1);

    discard = false;
    // The two loaders report a refusal differently: fulfilment returns a text, while resuming a
    // held sale returns false.
    EXPECT_EQ(fulfil(order(QJsonArray{orderLine(12, 121, 1, 0, 5)})), "Cancelled.");
    const QVariantMap held = QJsonObject{{"id", 9}, {"sell_lines", QJsonArray{QJsonObject{
                                                                   {"variation_id", 121},
                                                                   {"quantity", 1},
                                                                   {"unit_price", 5}}}}}
                                 .toVariantMap();
    EXPECT_FALSE(kbtest::wait(loadHeldSaleForResume(nullptr, held)));
    // Two refused loads, two questions. The first fulfilment found an empty invoice and added
    // none.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], "An invoice is already being written in New Invoice. Loading this one there "
                        "discards it.");
    const QList<RetailLine> after = liveLines();
    ASSERT_EQ(after.size(), 1);
    EXPECT_DOUBLE_EQ(after[0].quantity, 3);
    EXPECT_EQ(RetailCheckout::instance().fulfillingSalesOrder->id, "500");

    discard = true;
    EXPECT_TRUE(kbtest::wait(loadHeldSaleForResume(nullptr, held)));
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(liveLines().size(), 1);
    // The held sale does not come from order 500, so that link has to go with the lines it
    // belonged to.
    EXPECT_FALSE(RetailCheckout::instance().fulfillingSalesOrder.has_value());
}

// The note of a held sale serves as its name. " Table 4 " is trimmed to "Table 4", and saleNote
// stays empty so the name does not return as a note on the finished sale. The line with unknown
// variation 99999 is dropped without stopping the resume.
TEST_F(SalesLoaders, AHeldSaleResumesUnderItsNameWithoutANote)
{
    const QVariantMap held =
        QJsonObject{{"id", 41}, {"invoice_no", "H-41"}, {"flutter_invoice_no", "F-41"},
                    {"additional_notes", " Table 4 "}, {"contact_id", 1},
                    {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2},
                                                          {"unit_price", 19}},
                                              QJsonObject{{"variation_id", 99999}, {"quantity", 1},
                                                          {"unit_price", 3}}}}}
            .toVariantMap();
    ASSERT_TRUE(kbtest::wait(loadHeldSaleForResume(nullptr, held)));
    RetailCheckout& doc = RetailCheckout::instance();
    ASSERT_TRUE(doc.resumedHeldSale.has_value());
    EXPECT_EQ(doc.resumedHeldSale->id, "41");
    EXPECT_EQ(doc.resumedHeldSale->name, "Table 4");
    EXPECT_EQ(doc.resumedHeldSale->ref, "H-41");
    EXPECT_EQ(doc.saleNote, "");
    // Both preference keys must carry the id of the held sale.
    for (const char* key : {"order_id", "resumed_order_id"}) {
        EXPECT_EQ(kbtest::prefs().getString(key), "41") << key;
    }
    EXPECT_EQ(kbtest::prefs().getString("flutter_invoice_no"), "F-41");
    EXPECT_EQ(kbtest::prefs().getString("invoice_no"), "H-41");
    const QList<RetailLine> got = liveLines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_DOUBLE_EQ(got[0].quantity, 2);
    EXPECT_NEAR(got[0].unitPrice, 19, 0.005);

    // Nothing of it in this till's catalogue: false, and New Invoice is left empty.
    QVariantMap unknown = held;
    // Replaces the whole line list with the one unknown product. The sale resumed above is still
    // in New Invoice, so the checks below also show that its lines and its held-sale link are
    // gone.
    unknown.insert("sell_lines", QVariantList{QVariantMap{{"variation_id", 99999}, {"quantity", 1},
                                                          {"unit_price", 3}}});
    EXPECT_FALSE(kbtest::wait(loadHeldSaleForResume(nullptr, unknown)));
    EXPECT_TRUE(liveLines().isEmpty());
    EXPECT_FALSE(doc.resumedHeldSale.has_value());
}

// Starts both loads before waiting for either. A QCoro task runs at once up to its first
// suspension, so the order's load already holds the queue when the held sale joins it, giving one
// running and one waiting.
TEST_F(SalesLoaders, TwoLoadsTakeTurns)
{
    const QVariantMap o = order(QJsonArray{orderLine(11, 101, 3, 0, 18), orderLine(12, 121, 1, 0, 5)});
    const QVariantMap held = QJsonObject{{"id", 9}, {"invoice_no", "H-9"},
                                         {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 111},
                                                                               {"quantity", 4},
                                                                               {"unit_price", 10}}}}}
                                 .toVariantMap();
    QCoro::Task<std::optional<QString>> first = loadSalesOrderForFulfilment(nullptr, o, std::nullopt);
    QCoro::Task<bool> second = loadHeldSaleForResume(nullptr, held);
    EXPECT_TRUE(SalesLoadQueue::busy());
    EXPECT_EQ(SalesLoadQueue::waiting(), 1);
    // Waiting runs the first load to its end; only then can the second take its turn. The tasks
    // are moved because a QCoro task cannot be copied.
    EXPECT_EQ(kbtest::wait(std::move(first)), std::nullopt);
    EXPECT_TRUE(kbtest::wait(std::move(second)));
    EXPECT_FALSE(SalesLoadQueue::busy());
    // The held sale replaced the whole order after it was loaded (and asked first).
    EXPECT_EQ(asked.size(), 1);
    const QList<RetailLine> got = liveLines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_DOUBLE_EQ(got[0].quantity, 4);
    EXPECT_FALSE(RetailCheckout::instance().fulfillingSalesOrder.has_value());
    EXPECT_EQ(RetailCheckout::instance().resumedHeldSale->ref, "H-9");
    // The legacy rows must not keep the replaced order's line ids. A missing field and a null one
    // both count as no link.
    for (const OrderedJson& m : LegacyProductsStore::read().items()) {
        EXPECT_FALSE(m.contains(u"so_line_id") && !m.value(u"so_line_id").isNull());
    }
}

} // namespace

namespace {

using SalesLoaderDemo = taxtest::TaxBooks;

// Checks the demo sales the backend can add, so the flows above have something to show. Order 9201
// must have a first line that was invoiced at least in part, and the payment lines of invoice 9202
// must come to 4.5 paid.
TEST_F(SalesLoaderDemo, TheDemoHasAnOrderInvoicedInPartAndACardRefund)
{
    backend->addDemoLoaderSales();
    const RetailResult<QJsonObject> order = kbtest::wait(RetailApi::instance().sellById(9201));
    // The answer's data is dereferenced next, so a failed request has to end the test here.
    ASSERT_TRUE(order.ok());
    const QVariantMap so = order.data()->toVariantMap();
    EXPECT_EQ(so.value("ref_no").toString(), "SO-0001");
    const QVariantList lines = so.value("sell_lines").toList();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_GT(lines[0].toMap().value("so_quantity_invoiced").toDouble(), 0);

    const RetailResult<QJsonObject> invoice = kbtest::wait(RetailApi::instance().sellById(9202));
    ASSERT_TRUE(invoice.ok());
    EXPECT_DOUBLE_EQ(paidOf(invoice.data()->toVariantMap().value("payment_lines").toList()), 4.5);
}

} // namespace
