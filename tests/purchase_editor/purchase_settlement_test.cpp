// The foreign-currency record and the settlement at entry: the vendor's face amount, the
// supplier's currency against the books stand-in, the payment choices, the device's default
// and a bill paid by cheque as the stand-in records it.
#include "../ledger/ledger_books_fixture.h"
#include "diagnostics/safe_run.h"
#include "platform/preference_store.h"
#include "purchase_fixture.h"
#include "retail/purchases/purchase_body.h"
#include "retail/purchases/purchase_settlement.h"
#include "retail/services/business_currencies.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QLabel>

namespace {

namespace ps = purchase_settlement;
using purchasetest::demo::kBeanRoasters;
using purchasetest::demo::kCupSupplier;

std::unique_ptr<_PurchaseEditorScreenState> newBill()
{
    return std::make_unique<_PurchaseEditorScreenState>(PurchaseEditorArgs{});
}

TEST(PurchaseSettlement, FaceAmountIsTheGrandTotalAtTheRate)
{
    // The rate is home currency per foreign unit, so the face amount is a division: 125.00 / 1.25
    // = 100.
    EXPECT_DOUBLE_EQ(ps::faceAmount(125.00, 1.25), 100);
    EXPECT_EQ(ps::faceText(ps::faceAmount(125.00, 1.25), "USD", "Vendor"),
              "Vendor invoiced 100.00 USD");
    // No grouping, two decimals.
    EXPECT_EQ(ps::faceText(ps::faceAmount(13500, 1.35), "EUR", "Vendor"),
              "Vendor invoiced 10000.00 EUR");
    // A rate of 0 means no usable rate; the result is 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(ps::faceAmount(125.00, 0), 0);

    // On the editor: a line of 125.00 and the rate typed as 1.25.
    const auto s = newBill();
    // One unit at 125.00 makes the grand total 125.00, so the editor's own fields must give the
    // same 100 as the direct call above.
    auto line = std::make_shared<_PLine>(21, 53, "Butter Croissant", "BC-1", false);
    line->qtyCtrl.set("1");
    line->costCtrl.set("125.00");
    s->_lines << line;
    s->_fcCode = "USD";
    s->_fcRateText.set("1.25");
    // The foreign currency counts as active here with both a code and a typed rate in place.
    EXPECT_TRUE(s->_fcActive());
    EXPECT_DOUBLE_EQ(ps::faceAmount(s->_grand(), s->_fcRate()), 100);
}

TEST(PurchaseSettlement, PaymentChoicesStartOnAccount)
{
    const QList<PayMethod> methods = defaultPurchasePayMethods();
    // With the last argument false the bill is new, so the current method is not added to the
    // list: the till's methods plus one entry, opening with On Account.
    const QList<PayMethod> fresh = ps::paymentChoices(methods, "custom_pay_2", false);
    ASSERT_EQ(fresh.size(), methods.size() + 1);
    EXPECT_EQ(fresh.first(), (PayMethod{"on_credit", "On Account"}));
    EXPECT_EQ(fresh.last().key, "cheque");
    // An edited bill keeps a method the till no longer offers.
    const QList<PayMethod> edited = ps::paymentChoices(methods, "custom_pay_2", true);
    ASSERT_EQ(edited.size(), methods.size() + 2);
    EXPECT_EQ(edited.last().key, "custom_pay_2");
    // An edited bill whose method is already listed gets no second entry, so the size stays at the
    // till's methods plus one.
    EXPECT_EQ(ps::paymentChoices(methods, "on_credit", true).size(), methods.size() + 1);
}

TEST(PurchaseSettlement, AnotherMethodEmptiesTheReference)
{
    const auto s = newBill();
    ps::pickPayMethod(*s, "debit");
    s->_payRef.set("AUTH-9");
    // Picking the method that is already chosen must leave the typed reference alone; only a real
    // change of method empties it, because an authorisation code means nothing as a cheque number.
    ps::pickPayMethod(*s, "debit");
    EXPECT_EQ(s->_payRef.text, "AUTH-9");
    ps::pickPayMethod(*s, "cheque");
    EXPECT_EQ(s->_payMethod, "cheque");
    EXPECT_EQ(s->_payRef.text, "");
    EXPECT_EQ(payReferenceLabel(s->_payMethod), "Cheque number");
}

TEST(PurchaseSettlement, PendingIsOfferedOnlyOnAnEditedPendingBill)
{
    // The choice depends on the document being edited, not on the status alone: the same pending
    // map passed as copyOf starts a new bill and gets no pending choice.
    PurchaseEditorArgs pending;
    pending.document = QVariantMap{{"id", 7002}, {"status", "pending"}};
    EXPECT_TRUE(ps::offerPending(_PurchaseEditorScreenState(pending)));
    PurchaseEditorArgs received;
    received.document = QVariantMap{{"id", 7001}, {"status", "received"}};
    EXPECT_FALSE(ps::offerPending(_PurchaseEditorScreenState(received)));
    PurchaseEditorArgs copy;
    copy.copyOf = pending.document;
    EXPECT_FALSE(ps::offerPending(_PurchaseEditorScreenState(copy)));
}

class SettlementBooksTest : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, since it sets up the books the catalogue is applied
        // on. The tax catalogue and the business currencies are shared by the whole process, so
        // both are reset to keep an earlier test's values out.
        SignedInBooksTest::SetUp();
        purchasetest::applyPurchaseCatalogue();
        TaxCatalog::instance().reset();
        BusinessCurrencies::reset();
    }

    void applyCurrencyOf(_PurchaseEditorScreenState& s, int supplier)
    {
        s._supplierId = QString::number(supplier);
        // Waits for the coroutine to finish before returning, so the caller can check the fields
        // at once and the state stays alive for the whole run.
        kbtest::wait(ps::applySupplierCurrency(QPointer<_PurchaseEditorScreenState>(&s)));
    }
};

TEST_F(SettlementBooksTest, SupplierCurrencyFillsOrClearsTheRow)
{
    const auto s = newBill();
    // A supplier billing in USD (home CAD): the code and the day's rate.
    applyCurrencyOf(*s, kCupSupplier);
    EXPECT_EQ(s->_fcCode, "USD");
    EXPECT_EQ(s->_fcCodeText.text, "USD");
    EXPECT_EQ(s->_fcRateText.text, "1.37");

    // The same code with a rate already typed keeps that rate.
    s->_fcRateText.set("1.40");
    // The supplier's code equals the one already on the bill, so the typed 1.40 must survive
    // instead of going back to the day's 1.37.
    applyCurrencyOf(*s, kCupSupplier);
    EXPECT_EQ(s->_fcRateText.text, "1.40");

    // A supplier in the home currency (none on file) clears it.
    applyCurrencyOf(*s, kBeanRoasters);
    EXPECT_EQ(s->_fcCode, "");
    EXPECT_EQ(s->_fcCodeText.text, "");
    EXPECT_EQ(s->_fcRateText.text, "");
}

TEST_F(SettlementBooksTest, AnAnswerForAnEarlierSupplierIsDropped)
{
    const auto s = newBill();
    s->_supplierId = QString::number(kCupSupplier);
    // A QCoro task starts running when it is called, so the request already belongs to the cup
    // supplier when the id changes on the next statement. Once the answer arrives, the supplier on
    // the bill no longer matches and the USD code must not be written.
    QCoro::Task<void> running =
        ps::applySupplierCurrency(QPointer<_PurchaseEditorScreenState>(s.get()));
    s->_supplierId = QString::number(kBeanRoasters); // chosen again before the answer
    kbtest::wait(std::move(running));
    EXPECT_EQ(s->_fcCode, "");
    EXPECT_EQ(s->_fcRateText.text, "");
}

TEST_F(SettlementBooksTest, MakingCashTheDefaultOpensTheNextBillOnCash)
{
    const auto s = newBill();
    // The open bill starts on a cheque with a number, to show that making Cash the default also
    // switches this bill and empties its reference.
    s->_payMethod = "cheque";
    s->_payRef.set("1234");
    const std::optional<ps::Told> told = kbtest::wait(
        ps::makeDefaultPay(QPointer<_PurchaseEditorScreenState>(s.get()), "cash", "Cash"));
    // The optional must hold a message before its fields are read, hence the fatal assertion.
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->error);
    EXPECT_EQ(told->text, "Cash is now the default for new bills on this device.");
    EXPECT_EQ(kbtest::prefs().getString(ps::kDefaultPayPreference), "cash");
    EXPECT_EQ(s->_defaultPayMethod, "cash");
    EXPECT_EQ(s->_payMethod, "cash");
    EXPECT_EQ(s->_payRef.text, "");

    // The next new bill starts on Cash; an edited one stays on account.
    const auto next = newBill();
    // A separate state reads the preference back, which shows the default is stored on the device
    // and not just held by the first editor.
    kbtest::wait(next->_loadDefaultPay());
    EXPECT_EQ(next->_payMethod, "cash");
    EXPECT_EQ(next->_defaultPayMethod, "cash");
    PurchaseEditorArgs editing;
    editing.document = QVariantMap{{"id", 7001}};
    _PurchaseEditorScreenState edited(editing);
    // An edited bill still learns the device default, but its own payment method is left as it
    // was: _defaultPayMethod becomes cash while _payMethod stays on_credit.
    kbtest::wait(edited._loadDefaultPay());
    EXPECT_EQ(edited._payMethod, "on_credit");
    EXPECT_EQ(edited._defaultPayMethod, "cash");

    EXPECT_EQ(ps::defaultPayTitle("Cash"), "Start every bill on Cash?");
}

TEST_F(SettlementBooksTest, ABillPaidByChequeAtEntryHoldsOnePaymentRow)
{
    const auto s = newBill();
    s->_supplierId = QString::number(kBeanRoasters);
    s->_supplierName = "Pacific Bean Roasters";
    // Three at 9.50 put 28.50 of goods on the bill. The expected payment is taken from _grand()
    // below, so the check does not depend on how tax is worked out.
    auto line = std::make_shared<_PLine>(24, 56, "Banana Bread", "BB-1", false);
    line->qtyCtrl.set("3");
    line->costCtrl.set("9.50");
    s->_lines << line;
    ps::pickPayMethod(*s, "cheque");
    s->_payRef.set("1234");

    // The body is built from the draft before saving, so the payment row can be checked as it
    // would be sent: one row, the cheque number under its own key, and the amount as text with two
    // decimals.
    const OrderedJson body = purchase_body::createBill(s->_draft(), false);
    const QJsonObject sent = QJsonDocument::fromJson(body.toJson().toUtf8()).object();
    const QJsonArray payment = sent.value("payment").toArray();
    ASSERT_EQ(payment.size(), 1);
    const QJsonObject row = payment.first().toObject();
    EXPECT_EQ(row.value("method"), "cheque");
    EXPECT_EQ(row.value("cheque_number"), "1234");
    EXPECT_EQ(row.value("note"), "Paid at entry · ref 1234");
    EXPECT_EQ(row.value("amount"), QString::number(s->_grand(), 'f', 2));

    PurchaseSaveResult saved;
    bool done = false;
    // The coroutine writes its outcome into saved and done by reference, so saved may be read only
    // after done turns true.
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        QWidget* context = &window;
        saved = co_await s->_save(context);
        done = true;
    });
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    // A refused save prints the message shown to the user, which gives the reason in the test
    // output.
    ASSERT_TRUE(saved.saved) << snackText().toStdString();
    // Reads the rows back from the books under the id the save returned, so the cheque number is
    // checked as stored and not only as sent.
    const QJsonArray held = backend->purchasePaymentRows(saved.newId.toLongLong());
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first()["cheque_number"], "1234");
    EXPECT_EQ(snackText(), "Purchase " + saved.ref + " recorded — stock is in, paid.");
}

} // namespace
