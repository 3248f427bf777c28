// The Pay Bills screen over a supplier's open items answered from memory: the empty form, ticks
// that follow typed amounts, the cheque controls, a foreign bill's rate and line, edit mode, and
// that its texts read and keep inside the window.
#include "retail/payments/pay_bills_page.h"

#include "payment_form_fixture.h"
#include "retail/widgets/r_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace paytest;

// What the supplier's books hold for the screen.
struct Shelf {
    QJsonArray bills;
    QJsonArray credits;
    // The cheque method must be in this list for the cheque tests, which click "pb-method-cheque"
    // by its key.
    QList<PayMethod> methods{{"cheque", "Cheque"}, {"cash", "Cash"}, {"card", "Card"}};
    QJsonObject discounts; // by bill id
    // Left empty, this stands for a day without a known rate.
    std::optional<double> rate;
    std::optional<PaymentAccountsData> accounts;
    std::optional<QString> nextCheque;
    QList<qint64> chequeAsks; // the accounts a next cheque number was asked for
};

// A free coroutine and not a coroutine lambda: its parameters are copied into the coroutine frame,
// so the shelf stays alive for as long as the call does. Captures of a lambda would live in the
// closure object instead.
QCoro::Task<RetailResult<std::optional<QString>>> chequeOf(std::shared_ptr<Shelf> shelf,
                                                           qint64 account)
{
    shelf->chequeAsks.append(account);
    co_return RetailResult<std::optional<QString>>::success(shelf->nextCheque);
}

// Every read that needs data captures the shared shelf and looks into it when it is called. A test
// therefore fills the shelf before open(), and the page sees what the shelf holds at the time of
// each read.
PayBillsReads readsOf(std::shared_ptr<Shelf> shelf)
{
    PayBillsReads r;
    // Only the "due" page holds bills here.
    r.bills = [shelf](QString, QString status) {
        // The screen's load asks for bills once per payment status, "due" and "partial". Answering
        // both with the same rows would hand every bill over twice.
        return listOf(status == QLatin1String("due") ? shelf->bills : QJsonArray());
    };
    r.journalOpenItems = [](QString) { return rowsOf({}); };
    r.openSupplierCredits = [shelf](QString) { return rowsOf(shelf->credits); };
    // No foreign balances are given, so a foreign bill's due has to come from the fc_ fields on
    // the bill itself.
    r.foreignBalances = [](std::optional<qint64>) { return mapOf({}); };
    r.termsDiscounts = [shelf](QList<qint64>, QString) { return mapOf(shelf->discounts); };
    r.rateOn = [shelf](QString, QDate) { return rateOf(shelf->rate); };
    r.paidMethods = [shelf] { return methodsOf(shelf->methods); };
    r.paymentAccounts = [shelf] { return accountsOf(shelf->accounts); };
    // With no last used account and no last card account, any account the form picks comes from
    // the shelf's own accounts.
    r.lastUsedAccount = [] { return noAccount(); };
    r.lastCardAccount = [] { return std::optional<qint64>(); };
    r.discountAccounts = [] { return rowsOf({QJsonObject{{"id", 61}, {"name", "Discounts"}}}); };
    r.vendorDiscountAccount = [] { return std::optional<qint64>(); };
    r.nextCheckNumber = [shelf](qint64 account) { return chequeOf(shelf, account); };
    return r;
}

// payment_lines is empty, so the whole final_total is owed. A part-paid bill would need lines
// added to the returned object.
QJsonObject bill(qint64 id, const QString& ref, const QString& date, double total)
{
    return QJsonObject{{"id", id},
                       {"ref_no", ref},
                       {"transaction_date", date},
                       {"final_total", total},
                       {"status", "received"},
                       {"payment_lines", QJsonArray()}};
}

// One account only, with id 1, so the form has a single candidate to draw a cheque on and the
// tests need not choose one.
PaymentAccountsData oneBank()
{
    PaymentAccountsData data;
    data.available = true;
    data.paymentAccounts = {PaymentAccount{1, "Operating bank", "bank"}};
    data.depositTo = data.paymentAccounts;
    return data;
}

class PayBillsPageTest : public FormPageTest<PayBillsPage> {
protected:
    // The shelf must be filled before this call, because the page gets its reads here and loads
    // before the method returns. A payment passed in opens the page in edit mode; without one it
    // opens a new payment.
    void open(std::optional<QJsonObject> payment = std::nullopt)
    {
        PayBillsParams params;
        params.contactId = "301";
        params.contactName = "Coastal Foods";
        params.payment = payment;
        page = new PayBillsPage(params, readsOf(shelf));
        showLoaded();
        kbtest::processEvents();
        kbtest::processEvents();
        // Qt gives keyboard focus only to widgets in the active window, so the window is made
        // active before a test types into a field.
        QApplication::setActiveWindow(&window);
    }
    // Bills owing 40.00 each, oldest first.
    void openOnThreeForties()
    {
        // The third bill has no reference on purpose, for the check of the label that falls back
        // to its id.
        shelf->bills = {bill(1, "B-1", "2026-01-05 10:00:00", 40),
                        bill(2, "B-2", "2026-02-05 10:00:00", 40),
                        bill(3, "", "2026-03-05 10:00:00", 40)};
        open();
    }

    RButton* button(const QString& key) const { return find<RButton>(key); }
    // True needs the box on screen and the page's state to agree that the bill is ticked. False
    // means that at least one of them is off, or that there is no box, which is also recorded as a
    // failure.
    bool ticked(qint64 id) const
    {
        auto* box = find<QCheckBox>(QStringLiteral("pb-tick-%1").arg(id));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // method that returns bool.
        EXPECT_TRUE(box) << id;
        return box && box->isChecked() && page->state()->isTicked(id);
    }
    QString field(const QString& key) const
    {
        auto* f = find<QLineEdit>(key);
        return f ? f->text() : QStringLiteral("<none>");
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const QLabel* l : page->findChildren<QLabel*>()) {
            // isVisibleTo asks whether the label would show once the window does, so labels that
            // are hidden, or sit in a hidden part, are left out whether or not the window itself
            // is on screen.
            if (l->isVisibleTo(&window)) {
                out << l->text();
            }
        }
        return out;
    }

    std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
};

TEST_F(PayBillsPageTest, NothingOwedLeavesTheButtonsDisabled)
{
    open();
    EXPECT_EQ(label("pb-no-bills"), "Nothing is owed to Coastal Foods.");
    EXPECT_EQ(label("pb-title"), "Pay Coastal Foods");
    EXPECT_EQ(label("pb-owed"), "Owed $0.00 on 0 bill(s)");
    // ASSERT stops the test here if the button is missing, since the next line dereferences it.
    ASSERT_TRUE(button("pb-select-all"));
    EXPECT_FALSE(button("pb-select-all")->isEnabled());
    ASSERT_TRUE(button("pb-pay"));
    EXPECT_EQ(button("pb-pay")->label(), "Pay Selected Bills");
    EXPECT_FALSE(button("pb-pay")->isEnabled());
    EXPECT_EQ(label("pb-no-credits"), "Coastal Foods has no open debit notes or credits to apply.");
    // F9 with nothing ticked does nothing.
    page->saveFromF9();
    // The event loop gets a turn first, so that anything F9 might have queued has run before the
    // checks that nothing happened.
    kbtest::processEvents();
    EXPECT_FALSE(page->state()->busy);
    EXPECT_TRUE(page->lastToast().isEmpty());
}

TEST_F(PayBillsPageTest, TicksFollowTypedAmounts)
{
    openOnThreeForties();
    // Three bills of 40.00 make the 120.00.
    EXPECT_EQ(label("pb-owed"), "Owed $120.00 on 3 bill(s)");
    EXPECT_EQ(field("pb-amount"), "0.00");
    EXPECT_FALSE(button("pb-pay")->isEnabled());

    // A row's figure: 0.005 counts, 0.004 does not.
    const std::pair<const char*, bool> rowCases[] = {
        {"0.005", true}, {"0.004", false}, {"12,5", true}, {"", false}};
    // The cases alternate between on and off, so each one has to flip the tick the previous one
    // left. The last leaves the bill unticked, which is the starting point for the 12.50 below.
    for (const auto& [typed, on] : rowCases) {
        type("pb-pay-2", QString::fromLatin1(typed));
        EXPECT_EQ(ticked(2), on) << typed;
        // The field must keep the text exactly as typed; reformatting "12,5" while someone types
        // would move the cursor and change their input.
        EXPECT_EQ(field("pb-pay-2"), QString::fromLatin1(typed)) << typed;
    }
    type("pb-pay-2", "12.50");
    EXPECT_EQ(field("pb-amount"), "12.50"); // the amount follows the ticks
    EXPECT_TRUE(button("pb-pay")->isEnabled());
    EXPECT_EQ(label("pb-total-cash"), "$12.50");

    // Unticking keeps the typed figure; ticking again writes what the bill owes.
    click("pb-tick-2");
    EXPECT_FALSE(ticked(2));
    EXPECT_EQ(field("pb-pay-2"), "12.50");
    click("pb-tick-2");
    EXPECT_TRUE(ticked(2));
    // The 12.50 is gone: a fresh tick starts from the full due, not from the figure kept while the
    // bill was unticked.
    EXPECT_EQ(field("pb-pay-2"), "40.00");

    // A typed payment spreads oldest first: 50 ticks 40 and 10, the third back to 40 unticked.
    type("pb-amount", "50");
    EXPECT_TRUE(ticked(1));
    EXPECT_TRUE(ticked(2));
    EXPECT_FALSE(ticked(3));
    EXPECT_EQ(field("pb-pay-1"), "40.00");
    EXPECT_EQ(field("pb-pay-2"), "10.00");
    EXPECT_EQ(field("pb-pay-3"), "40.00");
    // The typed amount stays "50", without the two decimals that a computed figure such as "0.00"
    // or "120.00" gets. The spreading writes to the rows but not back to the field it came from.
    EXPECT_EQ(field("pb-amount"), "50");

    // "Clear Selections" leaves the figures; "Select All Bills" writes every bill's due.
    click("pb-clear");
    EXPECT_FALSE(ticked(1));
    EXPECT_EQ(field("pb-pay-2"), "10.00");
    // The payment amount follows the ticks and not the row figures, so it falls to zero although
    // the rows still hold 40.00 and 10.00.
    EXPECT_EQ(field("pb-amount"), "0.00");
    click("pb-select-all");
    EXPECT_TRUE(ticked(1) && ticked(2) && ticked(3));
    EXPECT_EQ(field("pb-pay-2"), "40.00");
    EXPECT_EQ(field("pb-amount"), "120.00");
    EXPECT_EQ(label("pb-total-ticked"), "$120.00");
    // A bill without a reference is labelled by its id.
    EXPECT_TRUE(shownTexts().contains("Bill #3"));
}

TEST_F(PayBillsPageTest, TheChequeControlsFollowTheMethod)
{
    // Both an account and a next number are needed before a number can be offered, as the number
    // is asked for per account.
    shelf->accounts = oneBank();
    shelf->nextCheque = "1005";
    shelf->bills = {bill(1, "B-1", "2026-01-05 10:00:00", 40)};
    open();
    // A cheque from account 1: its next number is offered.
    ASSERT_TRUE(kbtest::waitUntil([&] { return field("pb-ref") == "1005"; }));
    // This flag marks the number as the form's own, which is what allows the form to replace it
    // later.
    EXPECT_TRUE(page->state()->chequeAutoFilled);
    // Either spelling is accepted because the caption may be drawn in capitals.
    EXPECT_TRUE(shownTexts().contains("CHEQUE NO.") || shownTexts().contains("Cheque no."));
    ASSERT_TRUE(find<QCheckBox>("pb-to-be-printed"));

    // To be printed: no number, the field closed with "To print".
    click("pb-to-be-printed");
    auto* ref = find<QLineEdit>("pb-ref");
    EXPECT_TRUE(ref->text().isEmpty());
    EXPECT_FALSE(ref->isEnabled());
    EXPECT_EQ(ref->placeholderText(), "To print");

    // Another method: no box, the field open again, captioned for a reference.
    click("pb-method-cash");
    EXPECT_EQ(page->state()->method, "cash");
    EXPECT_FALSE(find<QCheckBox>("pb-to-be-printed"));
    // The field is looked up again instead of going through ref, so the check holds whether or not
    // the change of method rebuilt it.
    EXPECT_TRUE(find<QLineEdit>("pb-ref")->isEnabled());
    EXPECT_TRUE(page->state()->toBePrinted); // the flag stays for a return to cheques

    // Back to cheques with the box unticked: a typed number is never replaced.
    click("pb-method-cheque");
    // The flag survived the switch to cash, so the box comes back ticked and this click clears it,
    // after which a number is offered again.
    click("pb-to-be-printed");
    ASSERT_TRUE(kbtest::waitUntil([&] { return field("pb-ref") == "1005"; }));
    type("pb-ref", "777");
    // Typing makes the number the user's, and the method changes that follow must leave it alone.
    EXPECT_FALSE(page->state()->chequeAutoFilled);
    click("pb-method-card");
    click("pb-method-cheque");
    // The condition is never true, so this is a plain 100 ms pause. It gives a late cheque number
    // time to arrive and overwrite the field; checking at once could pass before that happened.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(field("pb-ref"), "777");
}

TEST_F(PayBillsPageTest, AForeignBillShowsTheRateAndWhatIsPaidInItsCurrency)
{
    // The bill is booked at 1.49, so 100 EUR stand at 149, while the shelf's rate for the day is
    // 1.5. The two differ so that the figures below show which one was used.
    QJsonObject eur = bill(5, "EU-5", "2026-01-05 10:00:00", 149);
    eur.insert("fc_currency", "EUR");
    eur.insert("fc_rate", 1.49);
    eur.insert("fc_amount", 100);
    shelf->bills = {eur};
    shelf->rate = 1.5;
    open();
    auto* rate = find<QLineEdit>("pb-fx-rate");
    ASSERT_TRUE(rate);
    // The rate arrives after the bills, so the test waits for it; ticking earlier could price the
    // bill without it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return field("pb-fx-rate") == "1.5"; }));
    EXPECT_TRUE(
        shownTexts().join("|").contains("Exchange rate ($ per 1 EUR)", Qt::CaseInsensitive));
    EXPECT_EQ(label("pb-fx-line-5"), "EUR 100.00 owed");

    click("pb-tick-5");
    EXPECT_EQ(field("pb-pay-5"), "150.00"); // 100 EUR at the day's 1.5
    EXPECT_EQ(label("pb-fx-line-5"), "EUR 100.00 owed \u00b7 paying EUR 100.00");
    type("pb-pay-5", "75");
    // 75 / 1.5 = 50.00 EUR.
    EXPECT_EQ(label("pb-fx-line-5"), "EUR 100.00 owed \u00b7 paying EUR 50.00");
    // No rate: the paying part goes.
    type("pb-fx-rate", "");
    // Clearing the field counts as typing a rate, even though no rate is left.
    EXPECT_TRUE(page->state()->rateTyped);
    EXPECT_EQ(label("pb-fx-line-5"), "EUR 100.00 owed");
}

TEST_F(PayBillsPageTest, EditModeShowsNoCreditsCard)
{
    shelf->bills = {bill(1, "B-1", "2026-01-05 10:00:00", 40)};
    // A credit is on the shelf so that the missing card below is due to edit mode and not to a
    // lack of credits.
    shelf->credits = {QJsonObject{{"id", 9}, {"kind", "debit_note"}, {"remaining", 20}}};
    // The payment being edited gave bill 1 its 60.00, and the page has to tick that bill and take
    // its figure from the allocation, not from the 40 still open.
    const QJsonObject payment{
        {"id", 77},
        {"reference", "PP-12"},
        {"method", "cash"},
        {"paid_on", "2026-03-01 12:00:00"},
        {"allocations",
         QJsonArray{QJsonObject{{"transaction_id", 1}, {"amount", "60.00"}, {"number", "B-1"}}}}};
    open(payment);
    EXPECT_EQ(label("pb-title"), "Edit payment PP-12 to Coastal Foods");
    EXPECT_FALSE(find("pb-credits"));
    EXPECT_FALSE(find("pb-no-credits"));
    EXPECT_TRUE(ticked(1));
    EXPECT_EQ(field("pb-pay-1"), "60.00");
    EXPECT_EQ(label("pb-owed"), "Owed $100.00 on 1 bill(s)"); // 40 still open + the 60 it paid
    EXPECT_EQ(button("pb-pay")->label(), "Save Payment");
}

TEST_F(PayBillsPageTest, CreditsAndDiscountsCountInTheFooter)
{
    shelf->bills = {bill(1, "B-1", "2026-01-05 10:00:00", 30),
                    bill(2, "B-2", "2026-02-05 10:00:00", 100)};
    shelf->credits = {
        QJsonObject{{"id", 9}, {"kind", "debit_note"}, {"ref_no", "null"}, {"remaining", 20}}};
    // Offers are keyed by the bill id as text, here "2", so bill 1 gets none.
    shelf->discounts = {{"2", QJsonObject{{"eligible", true},
                                          {"suggested", "2.00"},
                                          {"terms", "2% 10 Net 30"},
                                          {"discount_until", "Mar 1, 2026"}}}};
    open();
    // Discounts are loaded after the bills, so the row can stand on screen before its offer does.
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QCheckBox>("pb-discount-2") != nullptr; }));
    EXPECT_EQ(find<QCheckBox>("pb-discount-2")->text(),
              "Take $2.00 off B-2 — 2% 10 Net 30, by Mar 1, 2026");
    // The ref_no is the word "null", which is read as no reference, leaving the kind alone as the
    // caption.
    EXPECT_EQ(find<QCheckBox>("pb-credit-9")->text(), "Debit note");

    // Taking the discount ticks the bill at what is left; the credit covers the oldest first.
    click("pb-discount-2");
    EXPECT_TRUE(ticked(2));
    EXPECT_EQ(field("pb-pay-2"), "98.00");
    click("pb-tick-1");
    click("pb-credit-9");
    // The ticked total counts bill 2 at its full 100 and not at 98: 30 + 100 = 130. The discount
    // and the credit are then taken off as lines of their own, 130 - 2 - 20 = 108.
    EXPECT_EQ(label("pb-total-ticked"), "$130.00");
    EXPECT_EQ(label("pb-total-discounts"), "-$2.00");
    EXPECT_EQ(label("pb-total-credits"), "-$20.00");
    EXPECT_EQ(label("pb-total-cash"), "$108.00");
    EXPECT_EQ(field("pb-amount"), "108.00");
    // The credits card writes the minus sign U+2212, while the footer uses a plain hyphen, so the
    // two texts cannot share one expected string.
    EXPECT_EQ(label("pb-credits-total"), "\u2212$20.00");
    ASSERT_TRUE(find("pb-discount-account"));

    // Dropping the discount keeps the bill ticked, for all it owes.
    click("pb-discount-2");
    EXPECT_TRUE(ticked(2));
    EXPECT_EQ(field("pb-pay-2"), "100.00");
    // With no discount taken the footer line disappears instead of showing zero.
    EXPECT_FALSE(find("pb-total-discounts"));
}

TEST_F(PayBillsPageTest, ReadableAndInsideTheWindowWideAndNarrow)
{
    shelf->accounts = oneBank();
    // The long reference is there to strain the row at the narrow width, where it would push other
    // texts out of the window first.
    shelf->bills = {bill(1, "B-1", "2026-01-05 10:00:00", 40),
                    bill(2, "B-2 with a rather long bill reference", "2026-02-05 10:00:00", 70)};
    shelf->credits = {QJsonObject{{"id", 9}, {"kind", "debit_note"}, {"remaining", 20}}};
    open();
    click("pb-tick-1");
    // The page is measured at both widths with a ticked bill and an open credit, so the filled
    // form is checked and not just the empty one.
    expectReadsAndFits({1280, 420}, QStringLiteral("pay_bills"));
}

} // namespace
