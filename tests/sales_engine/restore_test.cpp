// Putting stored sales back into the live document, and loading an invoice for correction, over
// the register catalogue and the books stand-in.
#include "../holds/holds_fixture.h"
#include "../tax_pricing/tax_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "register_fixture.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_catalog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QVariantMap vmap(const QJsonObject& o)
{
    return o.toVariantMap();
}

QVariantList vlist(const QJsonArray& a)
{
    return a.toVariantList();
}

// A sold line of the register catalogue's burger (variation 101, catalogue price 20).
QJsonObject burger(double quantity, double unitPrice, QJsonObject extra = {})
{
    QJsonObject l{{"variation_id", 101}, {"quantity", quantity}, {"unit_price", unitPrice}};
    // The extra fields go in last, so a key given there replaces the default of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        l.insert(it.key(), it.value());
    }
    return l;
}

// Reads the lines through the checkout, not from what a restore returned, so a test sees what the
// document really holds. Keying by serial lets a restored line be looked up directly. Two lines
// sharing a serial would collapse into one entry, so a size check on the map also proves the
// serials distinct.
QMap<qint64, RetailLine> liveLines()
{
    QMap<qint64, RetailLine> out;
    for (const RetailLine& l : kbtest::wait(RetailCheckout::instance().lines())) {
        out.insert(l.serial, l);
    }
    return out;
}

// Fixture for the tests that need a catalogue: the tax fixture's set-up plus the register
// catalogue that the burger lines refer to.
class SalesRestore : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the catalogue is applied on top of it.
        taxtest::TaxBooks::SetUp();
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        // A fatal failure here keeps the test body from running, so a missing catalogue shows up
        // as its own error text and not as a string of lost lines.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
};

} // namespace

TEST(SalesRestorePure, TheSoldPriceOfALine)
{
    struct Case {
        const char* what;
        QJsonObject line;
        double expectedBase;
        // True only in the rows with a percentage or fixed discount type. The unknown type is
        // ignored even though it carries an amount of 2, and the base stays the unit_price of 8.
        bool discounted;
        // Tells whether unit_price itself could be read. It is separate from the base, since a
        // free line has a known price of 0 while an unreadable one also gives 0 but is not known.
        bool known;
    };
    // The expected base is the price before the discount: 10 % off 50 gives 50, not the 45 that
    // was paid. Without a unit_price the price before discount still serves as the base, as in the
    // row giving 9, but the price counts as not known.
    const QList<Case> cases{
        {"10 % off 50", {{"unit_price_before_discount", 50}, {"unit_price", 45},
                         {"line_discount_type", "percentage"}, {"line_discount_amount", 10}},
         50, true, true},
        {"plain", {{"unit_price", "12.5"}}, 12.5, false, true},
        {"free line", {{"unit_price", 0}}, 0, false, true},
        {"no unit_price, no discount", {{"unit_price_before_discount", 9}}, 9, false, false},
        {"discount of an unknown kind", {{"unit_price", 8}, {"line_discount_type", "bogus"},
                                        {"line_discount_amount", 2}}, 8, false, true},
        {"discount on a zero base", {{"unit_price_before_discount", 0},
                                     {"line_discount_type", "fixed"},
                                     {"line_discount_amount", 2}}, 0, true, false},
        {"unreadable unit_price", {{"unit_price", "abc"}}, 0, false, false},
    };
    for (const Case& c : cases) {
        const SoldLinePrice p = SoldLinePrice::of(vmap(c.line));
        EXPECT_DOUBLE_EQ(p.expectedBase(), c.expectedBase) << c.what;
        EXPECT_EQ(p.discounted, c.discounted) << c.what;
        EXPECT_EQ(p.known, c.known) << c.what;
    }
}

TEST(SalesRestorePure, TheNoteOfASale)
{
    EXPECT_EQ(documentNoteOf(vmap({{"additional_notes", "  Leave at door "}})), "Leave at door");
    // The text "null" counts as an empty note, while a sale without the key gives no value at all,
    // so a caller can tell an empty note from an absent one.
    EXPECT_EQ(documentNoteOf(vmap({{"additional_notes", "null"}})), QString());
    EXPECT_EQ(documentNoteOf(vmap({})), std::nullopt);
    // A held sale's notes are its name.
    EXPECT_EQ(documentNoteOf(vmap({{"is_suspend", "1"}, {"additional_notes", "Table 4"}})),
              std::nullopt);
    // The held mark is recognised as the string "1", as a boolean, and below as a sub_status of
    // "Hold".
    EXPECT_EQ(documentNoteOf(vmap({{"is_suspend", true}, {"additional_notes", "Table 4"}})),
              std::nullopt);
    EXPECT_EQ(documentNoteOf(vmap({{"sub_status", "Hold"}, {"additional_notes", "Table 4"}})),
              std::nullopt);
}

TEST(SalesRestorePure, PaymentsPaidAndTheirUpdateForm)
{
    const QVariantList payments = vlist(QJsonArray{
        QJsonObject{{"id", 7}, {"amount", 50}, {"method", "cash"}, {"transaction_no", "T-1"},
                    {"note", "null"}},
        QJsonObject{{"id", "x9"}, {"amount", "20"}, {"method", ""}, {"is_return", "1"},
                    {"tip", 1.5}, {"transaction_no_1", "R-2"}, {"card_transaction_number", "C9"},
                    {"note", "back"}},
        QJsonValue("not a payment")});
    // The return is subtracted: 50 − 20 = 30. Its amount is a string and is still read as a
    // number, and the entry that is not an object adds nothing.
    EXPECT_DOUBLE_EQ(paidOf(payments), 30.0);

    const QList<QVariantMap> update = paymentLinesForUpdate(payments);
    // The entry that is not an object is dropped. The size is asserted because the checks below
    // index both elements.
    ASSERT_EQ(update.size(), 2);
    EXPECT_EQ(update[0].value("payment_id").toLongLong(), 7);
    // Amounts and tips are sent as text with two decimals, and a missing tip becomes "0.00".
    EXPECT_EQ(update[0].value("amount").toString(), "50.00");
    EXPECT_EQ(update[0].value("tip").toString(), "0.00");
    // The stored transaction_no is carried over under the key transaction_no_1. The second payment
    // already has that key and keeps its "R-2".
    EXPECT_EQ(update[0].value("transaction_no_1").toString(), "T-1");
    EXPECT_EQ(update[0].value("credit_card_no").toString(), "");
    // Optional fields are left out when there is nothing to send, and a note holding the text
    // "null" counts as nothing.
    EXPECT_FALSE(update[0].contains("note"));
    EXPECT_FALSE(update[0].contains("is_return"));
    EXPECT_FALSE(update[0].contains("card_transaction_number"));
    EXPECT_FALSE(update[1].contains("payment_id")) << "an id that is not a whole number";
    // An empty method falls back to cash.
    EXPECT_EQ(update[1].value("method").toString(), "cash");
    EXPECT_EQ(update[1].value("tip").toString(), "1.50");
    EXPECT_EQ(update[1].value("transaction_no_1").toString(), "R-2");
    EXPECT_EQ(update[1].value("note").toString(), "back");
    EXPECT_EQ(update[1].value("card_transaction_number").toString(), "C9");
    EXPECT_EQ(update[1].value("is_return").toInt(), 1);
}

TEST(SalesRestorePure, TheRateThatProducesATax)
{
    QHash<qint64, TaxRateInfo> rates;
    const auto add = [&rates](qint64 id, double pct) {
        TaxRateInfo r;
        r.id = id;
        r.percent = pct;
        rates.insert(id, r);
    };
    add(1, 5);
    add(4, 13);
    add(6, 13);
    add(9, 12.9);
    using invoice_doc_totals::rateProducing;
    // 1.30 on 10: 13 % exactly (ids 4 and 6), 12.9 % within the 0.02 floor of the tolerance.
    EXPECT_EQ(rateProducing(rates, std::nullopt, {}, 10, 1.30)->id, 4) << "the lower id";
    // Ids 4 and 6 both fit exactly, so a rate already used on the sale's lines wins over the lower
    // id.
    EXPECT_EQ(rateProducing(rates, std::nullopt, {6}, 10, 1.30)->id, 6) << "a rate on the lines";
    // A preferred rate that falls within the tolerance beats even an exact match: 12.9 % of 10 is
    // 1.29, which is 0.01 away from 1.30.
    EXPECT_EQ(rateProducing(rates, 9, {6}, 10, 1.30)->id, 9) << "the preferred rate fits";
    // 5 % of 10 is 0.50, far from 1.30, so the preference is dropped and the search goes on as if
    // none had been given.
    EXPECT_EQ(rateProducing(rates, 1, {}, 10, 1.30)->id, 4) << "the preferred rate does not fit";
    // The nearest rate gives 1.30, which is 0.70 short. No rate is returned, not the closest one.
    EXPECT_FALSE(rateProducing(rates, std::nullopt, {}, 10, 2.00).has_value());
    // 0.2 % of a large base: 13 % of 1000 is 130; 131.9 is within 2, 132.1 is not.
    EXPECT_TRUE(rateProducing(rates, std::nullopt, {}, 1000, 131.9).has_value());
    EXPECT_FALSE(rateProducing(rates, std::nullopt, {}, 1000, 132.1).has_value());
}

TEST(SalesRestorePure, LoadsRunInTurn)
{
    QStringList order;
    // The gate holds the first load open in the middle, so the test decides when it may end.
    auto gate = std::make_shared<RetailCompletion>();
    // A coroutine lambda's captures live in the closure, not in the coroutine frame. Keeping both
    // functions in locals keeps these closures alive until the waits below are over.
    const std::function<QCoro::Task<bool>()> first = [&order, gate]() -> QCoro::Task<bool> {
        order << "first starts";
        co_await gate;
        order << "first ends";
        co_return true;
    };
    const std::function<QCoro::Task<bool>()> second = [&order]() -> QCoro::Task<bool> {
        order << "second runs";
        co_return true;
    };
    QCoro::Task<bool> a = SalesLoadQueue::run<bool>(first);
    QCoro::Task<bool> b = SalesLoadQueue::run<bool>(second);
    // Lets pending events run before the order is checked, so a second load that wrongly started
    // early would have had its chance to show.
    kbtest::processEvents();
    EXPECT_EQ(order, QStringList({"first starts"}));
    EXPECT_TRUE(SalesLoadQueue::busy());
    // Only the load still in line is counted; the one that is running shows up through busy().
    EXPECT_EQ(SalesLoadQueue::waiting(), 1);
    gate->complete();
    EXPECT_TRUE(kbtest::wait(std::move(a)));
    EXPECT_TRUE(kbtest::wait(std::move(b)));
    EXPECT_EQ(order, QStringList({"first starts", "first ends", "second runs"}));
    EXPECT_FALSE(SalesLoadQueue::busy());
}

TEST_F(SalesRestore, LinesComeBackAtTheirSoldPricesAndQuantities)
{
    // The first two entries are the same item at the same price and must come back as two lines of
    // 2 and 3, not as one line of 5.
    const QJsonArray sold{
        burger(2, 18),
        burger(3, 18),
        QJsonObject{{"variation_id", 101}, {"quantity", 1}, {"unit_price_before_discount", 50},
                    {"unit_price", 45}, {"line_discount_type", "percentage"},
                    {"line_discount_amount", 10}, {"tax_id", 4}, {"so_line_id", 77}},
        burger(2.5, 0), // a free line
        burger(0, 18),  // sold as 0: keeps the 1 that adding gave it
        QJsonObject{{"variation_id", 301}, {"children_type", "modifier"}, {"unit_price", 1.5}},
        QJsonObject{{"variation_id", 99999}, {"unit_price", 3}}, // not in this till's catalogue
        QJsonValue("junk"),
    };
    // Eight entries go in and five lines come out. The modifier child, the variation missing from
    // the catalogue and the entry that is not an object are passed over without failing the rest.
    const QMap<qint64, QVariantMap> restored =
        kbtest::wait(restoreSellLines(nullptr, vlist(sold)));
    ASSERT_EQ(restored.size(), 5);
    const QMap<qint64, RetailLine> lines = liveLines();
    ASSERT_EQ(lines.size(), 5);
    // QMap hands out its keys in ascending order, and the serials rise in the order the lines were
    // sold. That is what lets index i pair a serial with the expected quantity and price below.
    const QList<qint64> serials = restored.keys();
    const QList<double> quantities{2, 3, 1, 2.5, 1};
    // The third price is 50, not 45: the line holds the price before the discount, and the
    // discount is kept beside it. Restoring 45 together with the 10 % would take the discount off
    // twice.
    const QList<double> prices{18, 18, 50, 0, 18};
    for (int i = 0; i < serials.size(); ++i) {
        const RetailLine& l = lines.value(serials[i]);
        EXPECT_DOUBLE_EQ(l.quantity, quantities[i]) << i;
        EXPECT_NEAR(l.unitPrice, prices[i], 0.005) << i;
        EXPECT_EQ(l.name, "Burger");
    }
    // The discounted line keeps its discount and the tax it was sold with.
    const QVariantMap meta = RetailCheckout::instance().metaForSerial(serials[2]).value();
    EXPECT_EQ(meta.value("discount_type").toString(), "percentage");
    EXPECT_EQ(meta.value("discount_amount").toString(), "10");
    EXPECT_EQ(lines.value(serials[2]).taxId, 4);
    EXPECT_DOUBLE_EQ(lines.value(serials[2]).taxPercent, 13);
    // The link to the order line is checked in the cart's own state, where lines are found by
    // cartLineId, the same number as the serial.
    const CartState cart = kbtest::wait(CartRuntime::service().loadState());
    const auto linked = std::find_if(cart.lines.cbegin(), cart.lines.cend(),
                                     [&](const CartLine& c) { return c.cartLineId == serials[2]; });
    ASSERT_NE(linked, cart.lines.cend());
    EXPECT_EQ(linked->soLineId, 77);
    // Untaxed lines stay untaxed even though the catalogue product carries a rate.
    EXPECT_DOUBLE_EQ(lines.value(serials[0]).taxPercent, 0);
    // The returned map keeps the stored fields of each sold line under its new serial, for later
    // checks against the cart.
    EXPECT_EQ(restored.value(serials[2]).value("so_line_id").toInt(), 77);
}

TEST_F(SalesRestore, ALineWithoutASoldPriceRefusesTheWholeSale)
{
    const QJsonArray sold{burger(1, 18), QJsonObject{{"variation_id", 101}, {"quantity", 1}}};
    const RestoredLines r = kbtest::wait(restoreSellLinesChecked(nullptr, vlist(sold)));
    // The first burger has a price and could be restored, but one line without a price is enough
    // for nothing to be returned.
    EXPECT_TRUE(r.soldLines.isEmpty());
    EXPECT_EQ(r.refusal, RestoreRefusal::Price);
    // The message is matched in two parts because the serial between them is not fixed by the
    // test.
    EXPECT_TRUE(kbtest::loggedContaining("⚠️ invoice edit refused: line (serial "));
    EXPECT_TRUE(kbtest::loggedContaining(
        ") carries no unit_price, so its sold price cannot be restored"));

    const RestoredLines none = kbtest::wait(restoreSellLinesChecked(
        nullptr, vlist(QJsonArray{QJsonObject{{"variation_id", 424242}, {"unit_price", 1}}})));
    // A sale from which no line can be built has a refusal reason of its own, apart from that of a
    // missing price.
    EXPECT_EQ(none.refusal, RestoreRefusal::NoLines);
}

TEST_F(SalesRestore, APriceOrQuantityTheCartDoesNotHoldIsCaught)
{
    const CartLine l = holdtest::burgerLine(1, 1); // the burger at 20
    kbtest::wait(CartRuntime::service().replaceLines({l}, 1));
    RetailCheckout* doc = &RetailCheckout::instance();

    // Sold as 3: the cart holds 1.
    QMap<qint64, QVariantMap> sold{{1, vmap(burger(3, 20))}};
    EXPECT_FALSE(kbtest::wait(_verifyRestoredQuantities(doc, sold)));
    sold = {{1, vmap(burger(1, 20))}};
    EXPECT_TRUE(kbtest::wait(_verifyRestoredQuantities(doc, sold)));
    // A serial the cart does not have.
    sold = {{2, vmap(burger(1, 20))}};
    // With no such line there is no price to compare, hence the "null" in the logged message. The
    // retry cannot help, so the check fails.
    EXPECT_FALSE(kbtest::wait(_verifyRestoredPrices(doc, sold)));
    EXPECT_TRUE(kbtest::loggedContaining("restored at null but sold at 20 — refusing rather than "
                                         "restating the charge"));
    // A line at the wrong price is put right by the one retry.
    sold = {{1, vmap(burger(1, 17.5))}};
    // This check can change the cart: the line stood at 20 and is rewritten to the sold 17.5
    // before the result is true. A true result therefore means that the price is right now, not
    // that it was right before the call.
    EXPECT_TRUE(kbtest::wait(_verifyRestoredPrices(doc, sold)));
    EXPECT_NEAR(liveLines().value(1).unitPrice, 17.5, 0.005);
}

TEST_F(SalesRestore, MoneyAndHeaderComeBack)
{
    struct Case {
        const char* what;
        QJsonObject sale;
        std::optional<double> disc1;
        std::optional<qint64> shippingTaxId;
        double shippingTaxPct;
    };
    // Lines: 4 × 50.00 = 200.00, untaxed.
    const QJsonArray lines{burger(4, 50),
                           QJsonObject{{"children_type", "modifier"}, {"unit_price", 99},
                                       {"quantity", 1}, {"tax_id", 2}}};
    // A fixed 5 on 200 becomes 2.5 %, and 150 % is capped at 100. The tax on shipping is what the
    // total leaves over: 211.30 − 200 − 10 = 1.30, which is 13 % of 10 and gives rate 4. A total
    // of 212 leaves 2.00, which fits no rate, so none is set. The modifier child must stay out of
    // the base; with its 99 counted, the fixed 5 would come to about 1.67 %.
    const QList<Case> cases{
        {"fixed 5 on 200", {{"discount_amount", 5}, {"discount_type", "fixed"}}, 2.5,
         std::nullopt, 0},
        {"percentage 150", {{"discount_amount", 150}, {"discount_type", "percentage"}}, 100,
         std::nullopt, 0},
        {"shipping residual 1.30 on 10", {{"shipping_charges", 10}, {"final_total", 211.30}},
         std::nullopt, 4, 13},
        {"shipping residual 2.00 on 10", {{"shipping_charges", 10}, {"final_total", 212}},
         std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // The restore writes into the shared document, so without this reset a discount or
        // shipping tax from one case could pass for the result of the next.
        kbtest::wait(RetailCheckout::instance().resetSaleState());
        RetailCheckout& doc = RetailCheckout::instance();
        kbtest::wait(restoreDocumentMoney(vmap(c.sale), vlist(lines)));
        EXPECT_EQ(doc.restoredDisc1Pct, c.disc1) << c.what;
        EXPECT_EQ(doc.shippingTaxId, c.shippingTaxId) << c.what;
        EXPECT_DOUBLE_EQ(doc.shippingTaxPct, c.shippingTaxPct) << c.what;
        EXPECT_DOUBLE_EQ(doc.shipping, c.sale.contains("shipping_charges") ? 10 : 0) << c.what;
    }

    kbtest::wait(RetailCheckout::instance().resetSaleState());
    RetailCheckout& doc = RetailCheckout::instance();
    const QJsonObject sale{
        {"is_suspend", "1"}, {"additional_notes", "Table 4"}, {"project_id", 3},
        {"fc_currency", "USD"}, {"fc_rate", "1.37"}, {"shipping_charges", 10},
        {"final_total", 212}, {"expected_delivery_date", "2024-05-01T00:00:00Z"},
        {"shipping_details", " Purolator "}, {"shipping_tracking_number", "null"},
        {"payment_lines", QJsonArray{QJsonObject{{"surcharge", "2.50"}},
                                     QJsonObject{{"surcharge", 0.25}}}}};
    // The false argument leaves the shipping charge off, although the sale has one of 10. The
    // return value is the sum of the payments' surcharges, 2.50 as text plus 0.25 as a number.
    const double surcharge = kbtest::wait(restoreDocumentMoney(vmap(sale), vlist(lines), false));
    EXPECT_DOUBLE_EQ(surcharge, 2.75);
    EXPECT_EQ(doc.saleNote, "") << "a held sale's name is not its note";
    EXPECT_DOUBLE_EQ(doc.shipping, 0) << "shipping left off";
    EXPECT_EQ(doc.projectId, 3);
    EXPECT_EQ(doc.currency, "USD");
    // Only the date part of the timestamp is kept.
    EXPECT_EQ(doc.shipExpected, "2024-05-01");
    EXPECT_EQ(doc.shipCarrier, "Purolator");
    // As with notes, the text "null" is taken as empty.
    EXPECT_EQ(doc.shipTracking, "");
}

TEST_F(SalesRestore, AnInvoiceLoadsForCorrectionAndTakesOverNewPaymentsOnce)
{
    const QJsonObject stored{
        {"id", 501}, {"invoice_no", "INV-501"}, {"flutter_invoice_no", "L-9"},
        {"contact_id", 2}, {"contact_name", "Gold member"}, {"payment_status", "partial"},
        {"pay_term_number", 30}, {"pay_term_type", "days"},
        {"sell_lines", QJsonArray{burger(2, 18)}},
        {"payment_lines", QJsonArray{QJsonObject{{"id", 1}, {"amount", 50}, {"method", "cash"}},
                                     QJsonObject{{"id", 2}, {"amount", 20}, {"method", "Credit"},
                                                 {"is_return", "1"}}}}};
    backend->addStoredSale(stored, books::BooksBackend::SaleBodyForm::dataList);
    // The named terms come from this separate record. The sale itself only carries the number and
    // the unit.
    backend->setDocumentTerms(501, {{"terms_id", 3}, {"name", "Net 30"}});

    // Each call reads the sale from the backend again, so a payment added later shows up in the
    // next load. The check inside is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    const auto fetch = [] {
        const RetailResult<QJsonObject> r = kbtest::wait(RetailApi::instance().sellById(501));
        EXPECT_TRUE(r.ok());
        return vmap(r.data().value_or(QJsonObject{}));
    };
    ASSERT_TRUE(kbtest::wait(loadInvoiceForEditing(nullptr, fetch())));
    const QString key = RetailCheckout::editSlotKey(QStringLiteral("501"));
    RetailCheckout& doc = RetailCheckout::instance();
    // Loading makes the invoice's own edit slot the live document, and the slot's key is derived
    // from the invoice id.
    ASSERT_EQ(doc.slotKey(), key);
    // This is a copy, so it still shows the first state after the invoice is loaded again.
    const RetailEditingInvoice first = doc.editingInvoice().value();
    EXPECT_EQ(first.id, "501");
    EXPECT_EQ(first.ref, "INV-501");
    // 50 paid less the return of 20.
    EXPECT_DOUBLE_EQ(first.paid, 30.0);
    EXPECT_EQ(first.primaryMethod, "cash");
    // The method "Credit" counts as a card payment, even though that payment is a return.
    EXPECT_TRUE(first.hadCardPayment);
    EXPECT_EQ(first.originalPayments.size(), 2);
    EXPECT_EQ(first.soldLines.size(), 1);
    EXPECT_FALSE(doc.printOnSaveArmed);
    EXPECT_EQ(doc.payTermsId, 3);
    EXPECT_EQ(doc.payTermsName, "Net 30");
    EXPECT_EQ(doc.payTermNumber, 30);
    EXPECT_EQ(RetailCheckout::currentEditDoc(), "501");
    EXPECT_EQ(kbtest::prefs().getString("order_id"), "501");
    EXPECT_EQ(kbtest::prefs().getString("flutter_invoice_no"), "L-9");
    EXPECT_EQ(kbtest::prefs().getString("customer_id"), "2");

    // The user changes the line; a payment is taken elsewhere; the invoice is opened again.
    const qint64 serial = first.soldLines.firstKey();
    // The sold quantity was 2, so a 5 found after the second load can only be the user's change.
    kbtest::wait(CartRuntime::service().updateLineQuantity(serial, 5));
    backend->addStoredSalePayment(501, {{"id", 3}, {"amount", 5}, {"method", "card"}});
    // The slot already exists, so this load keeps its lines and takes over only what is new in the
    // payments: 50 − 20 + 5 = 35.
    ASSERT_TRUE(kbtest::wait(loadInvoiceForEditing(nullptr, fetch())));
    const RetailEditingInvoice second = RetailCheckout::instance().editingInvoice().value();
    EXPECT_DOUBLE_EQ(second.paid, 35.0);
    EXPECT_EQ(second.originalPayments.size(), 3);
    // The stored sale kept with the slot is brought up to date as well, so it agrees with
    // originalPayments.
    EXPECT_EQ(second.tx.value("payment_lines").toList().size(), 3);
    EXPECT_EQ(second.soldLines.keys(), first.soldLines.keys());
    EXPECT_DOUBLE_EQ(liveLines().value(serial).quantity, 5) << "the edited line is kept";

    // Nothing new: nothing is taken over.
    EXPECT_FALSE(adoptFreshPayments(&RetailCheckout::instance(), fetch()));
    EXPECT_DOUBLE_EQ(RetailCheckout::instance().editingInvoice()->paid, 35.0);
}

TEST_F(SalesRestore, EveryBodyFormLoadsAndARefusedLoadLeavesNoSlot)
{
    using Form = books::BooksBackend::SaleBodyForm;
    const QList<std::pair<qint64, Form>> forms{
        {601, Form::dataMap}, {602, Form::dataList}, {603, Form::bareList}};
    for (const auto& [id, form] : forms) {
        backend->addStoredSale({{"id", id}, {"invoice_no", QString::number(id)},
                                {"sell_lines", QJsonArray{burger(1, 20)}}},
                               form);
        const RetailResult<QJsonObject> r = kbtest::wait(RetailApi::instance().sellById(id));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.data()->value("invoice_no").toString(), QString::number(id));
    }

    // An offline reference: no terms asked, the term comes from the sale.
    const QJsonObject offline{{"id", "OFF-1"}, {"pay_term_number", 7}, {"pay_term_type", "months"},
                              {"sell_lines", QJsonArray{burger(1, 20)}}};
    ASSERT_TRUE(kbtest::wait(loadInvoiceForEditing(nullptr, vmap(offline))));
    EXPECT_EQ(RetailCheckout::instance().payTermNumber, 7);
    EXPECT_EQ(RetailCheckout::instance().payTermsId, std::nullopt);
    // An id that is not a number has no terms to look up. The count is zero for the whole test so
    // far, so the sellById calls above asked for none either.
    EXPECT_EQ(requests("qb/document-terms"), 0);

    const QJsonObject unpriced{{"id", 700}, {"sell_lines", QJsonArray{QJsonObject{
                                                {"variation_id", 101}, {"quantity", 1}}}}};
    // The load is refused because the line has no unit_price, the same rule that refuses a whole
    // sale in the line restore.
    EXPECT_FALSE(kbtest::wait(loadInvoiceForEditing(nullptr, vmap(unpriced))));
    // A slot left behind would look like an invoice already open for editing, and the next load
    // would keep its lines instead of building them from the sale.
    EXPECT_FALSE(RetailCheckout::hasSlot(RetailCheckout::editSlotKey(QStringLiteral("700"))));
    // The offline invoice loaded just before held a burger, so this also shows that its line is
    // not left in the live document after the refusal.
    EXPECT_FALSE(RetailCheckout::instance().holdsLines());
}
