// Header facts of the live document: what each setter keeps and writes, and what the loaders read
// back when the editor opens the document again.
#include "../tax_pricing/tax_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/retail_totals.h"

#include <gtest/gtest.h>

namespace {

// The tests set header values on the live document and then look in the preference store. To prove
// a value was stored, they blank the field in memory and run the loader again.
class SalesHeaderFields : public taxtest::TaxBooks {
protected:
    // The marker separates a key that was never written or was removed from one stored as blank
    // text. An expectation of "" therefore means that the key exists.
    static QString stored(const char* key)
    {
        return kbtest::prefs().getString(QString::fromUtf8(key)).value_or(QStringLiteral("<unset>"));
    }
    // Rate 4 at 13 % becomes the default sales tax of business 1, whose settings also round
    // amounts to 0.05. Tests that don't call this run without a default tax.
    static void defaultTaxIsHst()
    {
        exec(QStringLiteral("INSERT INTO tax_rates (id, business_id, name, amount) "
                            "VALUES (4, 1, 'HST ON', 13)"));
        exec(QStringLiteral("INSERT INTO business (id, name, default_sales_tax, is_active, "
                            "pos_settings) VALUES (1, 'Café', 4, 1, "
                            "'{\"amount_rounding_method\":\"0.05\"}')"));
    }
};

TEST_F(SalesHeaderFields, SettersWriteCleanedValuesAndTheLoaderReadsThemBack)
{
    RetailCheckout& doc = RetailCheckout::instance();
    kbtest::wait(doc.setSaleNote(QStringLiteral("  Leave at the back  ")));
    kbtest::wait(doc.setTypedInvoiceNo(QStringLiteral(" INV-7 ")));
    kbtest::wait(doc.setPayTerm(30, QStringLiteral("months"), std::nullopt, QStringLiteral("x")));
    // An id of 0 counts as no class, so the key is written as blank text.
    kbtest::wait(doc.setClass(0));
    kbtest::wait(doc.setProject(9));
    kbtest::wait(doc.setCurrency(QStringLiteral("usd "), 1.35));
    kbtest::wait(doc.setDocumentDate(QDate(2026, 3, 4)));
    kbtest::wait(doc.setBillableIds({12, 7}));

    EXPECT_EQ(stored("doc_sale_note"), "Leave at the back");
    EXPECT_EQ(stored("doc_invoice_no"), "INV-7");
    EXPECT_EQ(kbtest::prefs().getNumber(QStringLiteral("doc_pay_term_number")), 30);
    EXPECT_EQ(stored("doc_pay_term_type"), "months");
    // Pay terms without an id are stored as a blank, whereas a blank invoice number further down
    // has its key removed.
    EXPECT_EQ(stored("doc_pay_terms_id"), "");
    EXPECT_EQ(stored("doc_pay_terms_name"), ""); // a name without terms is dropped
    EXPECT_EQ(doc.payTermLabel(), "Net 30 months");
    EXPECT_EQ(stored("doc_class_id"), "");
    EXPECT_EQ(stored("doc_project_id"), "9");
    EXPECT_EQ(stored("doc_fc_currency"), "USD");
    EXPECT_EQ(stored("doc_fc_rate"), "1.35");
    EXPECT_EQ(stored("doc_date"), "2026-03-04");
    // The ids keep the order in which they were given; they are not sorted.
    EXPECT_EQ(stored("doc_billable_ids"), "12,7");

    // Blanks remove the typed number; an odd currency stores none and no rate.
    kbtest::wait(doc.setTypedInvoiceNo(QStringLiteral("   ")));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("doc_invoice_no")));
    // EURO has four letters, so the USD and 1.35 stored before it are both replaced by blanks
    // rather than kept.
    kbtest::wait(doc.setCurrency(QStringLiteral("EURO"), 2.0));
    EXPECT_EQ(stored("doc_fc_currency"), "");
    EXPECT_EQ(stored("doc_fc_rate"), "");
    // A valid currency is set again so that the loader has one to read back, in upper case, with
    // its rate of 1.25.
    kbtest::wait(doc.setCurrency(QStringLiteral("cad"), 1.25));
    kbtest::wait(doc.setBillableIds({}));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("doc_billable_ids")));

    // What a fresh open of the document reads back.
    doc.saleNote.clear();
    doc.payTermNumber = 0;
    doc.projectId.reset();
    doc.currency.clear();
    doc.currencyRate = 0;
    doc.documentDate.reset();
    // The note, term number, project, currency, rate and date were blanked in memory just before,
    // so their values below can come only from the store.
    kbtest::wait(doc.loadDocExtras());
    EXPECT_EQ(doc.saleNote, "Leave at the back");
    // The number was removed from the store above, so reopening the document must not bring INV-7
    // back.
    EXPECT_EQ(doc.typedInvoiceNo, "");
    EXPECT_EQ(doc.payTermNumber, 30);
    EXPECT_EQ(doc.payTermType, "months");
    EXPECT_EQ(doc.payTermsId, std::nullopt);
    EXPECT_EQ(doc.projectId, 9);
    EXPECT_EQ(doc.classId, std::nullopt);
    EXPECT_EQ(doc.currency, "CAD");
    EXPECT_DOUBLE_EQ(doc.currencyRate, 1.25);
    EXPECT_EQ(doc.documentDate, QDate(2026, 3, 4));

    // The text is written straight to the store, past the setter, to show how damaged text is
    // read. The x and the empty piece are skipped, and the repeated 12 stays.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("doc_billable_ids"),
                                           QStringLiteral("12,x,7,,12")));
    EXPECT_EQ(doc.billableIds(), (QList<qint64>{12, 7, 12}));
}

TEST_F(SalesHeaderFields, ShipmentDetailsAreTrimmedAndTheCarrierCodeUpperCased)
{
    RetailCheckout& doc = RetailCheckout::instance();
    kbtest::wait(doc.setShipmentDetails(QStringLiteral(" B-1 "), QStringLiteral(" UPS Freight "),
                                        QStringLiteral(" upgf "), QStringLiteral("Dock 4"),
                                        QStringLiteral("2026-04-01"), QStringLiteral("shipped"),
                                        QStringLiteral(" 1Z9 ")));
    // Besides the single values, a flag records that shipment details were given.
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("doc_ship_set")), true);
    EXPECT_EQ(stored("doc_ship_carrier_code"), "UPGF");
    EXPECT_EQ(stored("doc_ship_bol"), "B-1");
    EXPECT_EQ(stored("doc_ship_tracking"), "1Z9");

    // Only the carrier and the tracking number are blanked, so these are the two values that prove
    // the reload.
    doc.shipCarrier.clear();
    doc.shipTracking.clear();
    kbtest::wait(doc.loadShipping());
    EXPECT_EQ(doc.shipCarrier, "UPS Freight");
    EXPECT_EQ(doc.shipTracking, "1Z9");
}

TEST_F(SalesHeaderFields, ShippingTaxSurvivesReopeningAndAnUntaxedChargeStaysUntaxed)
{
    defaultTaxIsHst();
    RetailCheckout& doc = RetailCheckout::instance();

    // No tax given: the business's default sales tax.
    kbtest::wait(doc.setShipping(10));
    // setShipping was given neither a rate nor a percent, so it takes rate 4 from the business and
    // 13 from that rate's row. The id is stored as well, so that a later load can find the rate.
    EXPECT_EQ(doc.shippingTaxId, 4);
    EXPECT_DOUBLE_EQ(doc.shippingTaxPct, 13);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("shipping_tax_id")), 4);

    // A chosen rate is read back with the catalogue's percent, not replaced by the default.
    kbtest::wait(doc.setShipping(12, 1, 5));
    // With these blanked, the 12, rate 1 and 5 % must come from the load. Falling back to the
    // default would give rate 4 and 13 % instead.
    doc.shippingTaxId.reset();
    doc.shippingTaxPct = 0;
    doc.shipping = 0;
    doc.shippingSet = false;
    kbtest::wait(doc.loadShipping());
    EXPECT_DOUBLE_EQ(doc.shipping, 12);
    EXPECT_EQ(doc.shippingTaxId, 1);
    EXPECT_DOUBLE_EQ(doc.shippingTaxPct, 5);

    // A percent without a rate is no rate: after reopening the charge stays untaxed.
    kbtest::wait(doc.setShipping(8, std::nullopt, 0.0));
    // An explicit 0.0 is not the same as no percent at all, which would bring in the default. The
    // business still has rate 4 as its default here, so the reload must read the absent key as
    // untaxed and not look for a default.
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("shipping_tax_id")));
    doc.shippingSet = false;
    kbtest::wait(doc.loadShipping());
    EXPECT_DOUBLE_EQ(doc.shipping, 8);
    EXPECT_EQ(doc.shippingTaxId, std::nullopt);
    EXPECT_DOUBLE_EQ(doc.shippingTaxPct, 0);

    // A negative charge is none, with no tax.
    kbtest::wait(doc.setShipping(-5, 4, 13));
    // The amount decides first: rate 4 and 13 % were given, but with no charge there is nothing to
    // tax and both are dropped.
    EXPECT_DOUBLE_EQ(doc.shipping, 0);
    EXPECT_EQ(doc.shippingTaxId, std::nullopt);
    EXPECT_EQ(kbtest::prefs().getNumber(QStringLiteral("Shipping")), 0);
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("shipping_tax_id")));
}

// defaultTaxIsHst is not called here, so there is no rate to fall back on, and the charge of 10 is
// kept without tax.
TEST_F(SalesHeaderFields, WithoutADefaultTaxShippingIsUntaxed)
{
    RetailCheckout& doc = RetailCheckout::instance();
    kbtest::wait(doc.setShipping(10));
    EXPECT_DOUBLE_EQ(doc.shipping, 10);
    EXPECT_EQ(doc.shippingTaxId, std::nullopt);
    EXPECT_DOUBLE_EQ(doc.shippingTaxPct, 0);
}

TEST_F(SalesHeaderFields, CashRoundingComesFromTheBusinessSettings)
{
    defaultTaxIsHst();
    // The line has no tax and a price that is not a multiple of 0.05, so any difference in the
    // total comes from rounding alone.
    CartLine line;
    line.cartLineId = 1;
    line.productId = 5;
    line.productName = QStringLiteral("Tea");
    line.quantity = 1;
    line.baseUnitPrice = 10.02;
    line.effectiveUnitPrice = 10.02;
    line.lineTotal = 10.02;
    kbtest::wait(CartRuntime::service().replaceLines({line}, 1));

    RetailCheckout& doc = RetailCheckout::instance();
    // The first argument marks a cash payment. 10.02 goes to the nearest 0.05, which is 10.00, and
    // roundOff is the signed change: 10.00 - 10.02 = -0.02.
    const RetailTotals cash = kbtest::wait(doc.compute(true, 0, 0, 0));
    EXPECT_DOUBLE_EQ(cash.total, 10.00);
    EXPECT_DOUBLE_EQ(cash.roundOff, -0.02);
    // The same cart without cash keeps its cents, although the business has a rounding method.
    const RetailTotals card = kbtest::wait(doc.compute(false, 0, 0, 0));
    EXPECT_DOUBLE_EQ(card.total, 10.02);
    EXPECT_DOUBLE_EQ(card.roundOff, 0);

    // Shipping with no lines: the live document's totals stay zero.
    kbtest::wait(CartRuntime::service().clear());
    // Shipping of 10 at 5 % would come to 10.50 on its own, but it counts only once there is a
    // line to ship.
    kbtest::wait(doc.setShipping(10, 1, 5));
    const RetailTotals empty = kbtest::wait(doc.compute(false, 0, 0, 0));
    EXPECT_DOUBLE_EQ(empty.total, 0);
    EXPECT_EQ(empty.lineCount, 0);
}

} // namespace
