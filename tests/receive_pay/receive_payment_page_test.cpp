// The Receive Payment screen over a customer's open items answered from memory: typed row
// amounts, ticks, the footer's balance line and main button, the card-surcharge chips and their
// custom-percentage dialog, and an edited receipt's reference.
#include "retail/payments/receive_payment_page.h"

#include "payment_form_fixture.h"
#include "retail/widgets/r_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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

// What the customer's books hold for the screen.
struct Shelf {
    // Raw sales in the books' own field names; the page works out for itself what each one still
    // owes.
    QJsonArray sales;
    QJsonArray credits;
    QList<PayMethod> methods;
    QJsonObject discounts; // by invoice id
    QJsonObject foreign;   // the foreign-balances answer
    // Empty stands for no known exchange rate, which is how every test but the foreign-currency
    // one leaves it.
    std::optional<double> rate;
    QJsonArray chart;
};

// Each read holds the shared pointer rather than a copy, so the shelf lives as long as the page
// may ask and a read returns what the shelf holds at that moment. The customer, date and id
// arguments are ignored: whoever is asked for, the same shelf answers.
ReceivePaymentReads readsOf(std::shared_ptr<Shelf> shelf)
{
    ReceivePaymentReads r;
    r.openInvoices = [shelf](QString) { return listOf(shelf->sales); };
    r.openCustomerCredits = [shelf](QString) { return rowsOf(shelf->credits); };
    // No journal items, so the rows on the form come from the shelf's sales alone and the totals
    // can be added up from them.
    r.journalOpenItems = [](QString) { return rowsOf({}); };
    r.foreignBalances = [shelf](std::optional<qint64>) { return mapOf(shelf->foreign); };
    r.termsDiscounts = [shelf](QList<qint64>, QString) { return mapOf(shelf->discounts); };
    r.rateOn = [shelf](QString, QDate) { return rateOf(shelf->rate); };
    r.receivedMethods = [shelf] { return methodsOf(shelf->methods); };
    r.paymentAccounts = [] { return accountsOf(std::nullopt); };
    r.lastUsedAccount = [] { return std::optional<qint64>(); };
    r.writeOffAccounts = [shelf] { return rowsOf(shelf->chart); };
    r.customerDiscountAccount = [] { return noAccount(); };
    return r;
}

// A final, unsuspended sale without payment lines, so its whole total is still owing. The id
// matters to the tests: it ends the names of the row's widgets, as in rp-pay-1 and rp-tick-1.
QJsonObject sale(qint64 id, const QString& number, const QString& date, double total)
{
    return QJsonObject{{"id", id},
                       {"invoice_no", number},
                       {"status", "final"},
                       {"is_suspend", 0},
                       {"transaction_date", date},
                       {"final_total", total},
                       {"payment_lines", QJsonArray()}};
}

class ReceivePaymentPageTest : public FormPageTest<ReceivePaymentPage> {
protected:
    // Fill the shelf before calling this, because the page reads it while loading. Passing a
    // receipt opens the form to edit that payment instead of taking a new one. The window is made
    // active last, since Qt gives keyboard focus to widgets of the active window.
    void open(std::optional<QJsonObject> receipt = std::nullopt)
    {
        ReceivePaymentParams params;
        params.contactId = "7";
        params.contactName = "Ada Shop";
        params.receipt = receipt;
        page = new ReceivePaymentPage(params, readsOf(shelf));
        showLoaded();
        kbtest::processEvents();
        QApplication::setActiveWindow(&window);
    }
    // Rows owing 50.00 (older) and 70.00.
    void openOnFiftyAndSeventy()
    {
        shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 50),
                        sale(2, "INV-2", "2026-02-05 10:00:00", 70)};
        open();
    }

    QString mainButton() const
    {
        auto* b = find<RButton>("rp-record");
        return b ? b->label() : QStringLiteral("<none>");
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // shelf.
    std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
};

TEST_F(ReceivePaymentPageTest, TypedRowAmountsAreCutToWhatTheRowOwes)
{
    // The second row owes 2000 so that none of the figures typed into it further down, the largest
    // being 1250.5, reaches the row's limit.
    shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 50),
                    sale(2, "INV-2", "2026-02-05 10:00:00", 2000)};
    open();
    ASSERT_TRUE(find<QLineEdit>("rp-pay-1"));
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "2050.00");

    // More than the row owes: the field shows what is applied, the cursor after it.
    type("rp-pay-1", "80");
    auto* owingFifty = find<QLineEdit>("rp-pay-1");
    EXPECT_EQ(owingFifty->text(), "50.00");
    // "50.00" has five characters, so position 5 is the end of the text and further typing would
    // go on from there.
    EXPECT_EQ(owingFifty->cursorPosition(), 5);
    EXPECT_DOUBLE_EQ(page->state()->rows[0].applied, 50.0);

    // The text in the field and the amount kept in the state are checked apart, because they may
    // differ: 100.456 stays as typed while 100.46, rounded to cents, is stored.
    struct Case {
        const char* typed;
        const char* shown;
        double stored;
    };
    const Case cases[] = {
        {"100.456", "100.456", 100.46}, // not cut back: the three decimals stay
        {"1250.5", "1250.5", 1250.5},
        {"1,2a5", "125", 125}, // a comma and a letter are dropped
        {".", ".", 0},
        {"0", "0", 0},
    };
    // The cases run one after another on the same field, so an exact match also shows that nothing
    // of the previous entry was left behind.
    for (const Case& c : cases) {
        type("rp-pay-2", QString::fromLatin1(c.typed));
        EXPECT_EQ(find<QLineEdit>("rp-pay-2")->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_DOUBLE_EQ(page->state()->rows[1].applied, c.stored) << c.typed;
    }
}

TEST_F(ReceivePaymentPageTest, TickingARowMovesTheAmountToTheAppliedTotal)
{
    openOnFiftyAndSeventy();
    // A new payment comes up with the whole due, spread, and the amount field focused.
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "120.00");
    EXPECT_TRUE(find<QCheckBox>("rp-tick-1")->isChecked());
    EXPECT_EQ(label("rp-open-balance"), "open balance $120.00");

    click("rp-clear");
    EXPECT_EQ(find<QLineEdit>("rp-pay-1")->text(), "");
    EXPECT_FALSE(find<QCheckBox>("rp-tick-2")->isChecked());
    // Clear keeps the amount: all of it is now overpayment.
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "120.00");
    EXPECT_EQ(label("rp-total-balance-label"), "Overpayment (left as credit)");

    // With the rows cleared, ticking INV-2 applies its full 70.00 and pulls the amount down from
    // 120.00 to 70.00, so nothing is left over and the label goes back to "Unapplied".
    find<QCheckBox>("rp-tick-2")->click();
    kbtest::processEvents();
    EXPECT_EQ(find<QLineEdit>("rp-pay-2")->text(), "70.00");
    EXPECT_TRUE(find<QCheckBox>("rp-tick-2")->isChecked());
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "70.00");
    EXPECT_EQ(label("rp-total-applied"), RetailFmt::money(70));
    EXPECT_EQ(label("rp-total-balance-label"), "Unapplied");
    EXPECT_EQ(label("rp-total-balance"), RetailFmt::money(0));

    // Unticking gives the money back and the amount follows again.
    find<QCheckBox>("rp-tick-2")->click();
    kbtest::processEvents();
    EXPECT_EQ(find<QLineEdit>("rp-pay-2")->text(), "");
    // Back at nothing applied, the amount field is blank rather than "0.00".
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "");
}

TEST_F(ReceivePaymentPageTest, FooterBalanceLineAndMainButton)
{
    openOnFiftyAndSeventy();
    // 150 received against 120 owing: the rows take 50 and 70, and the remaining 30 becomes the
    // credit named in the label, the button and the note.
    type("rp-amount", "150");
    EXPECT_DOUBLE_EQ(page->state()->applied(), 120.0);
    EXPECT_EQ(label("rp-total-balance-label"), "Overpayment (left as credit)");
    EXPECT_EQ(label("rp-total-balance"), "$30.00");
    EXPECT_EQ(mainButton(), "Record $120.00 + $30.00 as credit");
    EXPECT_EQ(label("rp-overpaid-note"),
              "Overpayment: $30.00 is left as a credit for Ada Shop, to apply to a later invoice "
              "or refund.");
    EXPECT_EQ(label("rp-total-applied-label"), "Applied"); // no credits: no "(money)"
    EXPECT_FALSE(find("rp-total-credit-applied"));
    EXPECT_EQ(label("rp-no-credits"), "Ada Shop has no open credit notes to apply.");

    // Rows set by hand keep their money when the amount drops below them.
    type("rp-pay-2", "70");
    type("rp-amount", "100");
    // INV-2 alone was typed, yet INV-1 keeps its 50.00 as well: 50 + 70 = 120 against an amount of
    // 100 leaves 20.00 over-applied.
    EXPECT_DOUBLE_EQ(page->state()->applied(), 120.0);
    EXPECT_EQ(label("rp-total-balance-label"), "Over-applied");
    EXPECT_EQ(label("rp-total-balance"), "$20.00");
    // The button names what the rows apply, 120.00, and not the 100.00 in the amount field.
    EXPECT_EQ(mainButton(), "Record $120.00");
    EXPECT_FALSE(find("rp-overpaid-note"));
    // Underpayment is judged row by row: both rows are covered in full here, so no choice is
    // offered although the amount is below their sum.
    EXPECT_FALSE(find("rp-underpaid"));

    // A row left partly owing offers the underpayment choice.
    type("rp-pay-2", "60");
    // INV-2 owes 70 and gets 60, which leaves 10.00; INV-1 is still covered and adds nothing.
    EXPECT_EQ(label("rp-underpaid"), "UNDERPAYMENT $10.00. When you finish:");
}

TEST_F(ReceivePaymentPageTest, NoOpenInvoicesLeavesTheAmountAsCredit)
{
    // The shelf is left empty on purpose: no sales means no rows to apply money to.
    open();
    EXPECT_EQ(label("rp-no-invoices"),
              "Ada Shop has no open invoices. The amount received is left as their credit, to "
              "apply to an invoice later or refund.");
    type("rp-amount", "25");
    EXPECT_EQ(label("rp-total-balance-label"), "Overpayment (left as credit)");
    EXPECT_EQ(mainButton(), "Record $0.00 + $25.00 as credit");
}

TEST_F(ReceivePaymentPageTest, CreditNotesApplyToTickedRows)
{
    // The invoice owes more than the credit note holds, 50 against 20, so it is the note's
    // remainder that cuts the typed 35.
    shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 50)};
    shelf->credits = {QJsonObject{{"id", "c1"}, {"remaining", 20}, {"ref_no", "CN-9"}}};
    open();
    // A credit note is not applied by itself: it starts at $0.00 until a figure is typed.
    EXPECT_EQ(label("rp-credits-title"), "$20.00 unused \u00b7 applying $0.00");
    type("rp-credit-c1", "35");
    // Cut to what the credit has left.
    EXPECT_EQ(find<QLineEdit>("rp-credit-c1")->text(), "20.00");
    EXPECT_EQ(label("rp-total-credit-applied"), "$20.00");
    EXPECT_EQ(label("rp-total-applied-label"), "Applied (money)");
    EXPECT_TRUE(mainButton().contains("+ $20.00 credit note")) << mainButton().toStdString();
}

TEST_F(ReceivePaymentPageTest, DiscountTicksAndTheWriteOffChoice)
{
    // An offer on INV-2 only.
    shelf->discounts = {{"2", QJsonObject{{"eligible", "1"},
                                          {"suggested", "1.40"},
                                          {"terms", "2% 10 Net 30"},
                                          {"discount_until", "2026-02-15"}}},
                        {"1", QJsonObject{{"eligible", false}, {"suggested", "9"}}}};
    // The single account that a write-off can be booked to in this test.
    shelf->chart = {QJsonObject{{"id", 51}, {"code", "4900"}, {"name", "Sales discounts"}}};
    openOnFiftyAndSeventy();
    // The discount answer is a read of its own, so its tick is waited for rather than expected as
    // soon as the rows are there.
    ASSERT_TRUE(kbtest::waitUntil([&] { return find("rp-discount-2") != nullptr; }));
    // INV-1 has a suggested figure of 9 but is not eligible, and eligibility decides whether a
    // tick is shown.
    EXPECT_FALSE(find("rp-discount-1"));
    auto* tick = find<QCheckBox>("rp-discount-2");
    EXPECT_EQ(tick->text(), "Take $1.40 off INV-2 \u2014 2% 10 Net 30, if paid by 2026-02-15");
    // The amount followed the due: ticking spreads the lower due again.
    tick->click();
    kbtest::processEvents();
    EXPECT_DOUBLE_EQ(page->state()->rows[1].discount, 1.4);
    // 70.00 less the 1.40 discount leaves 68.60 to pay.
    EXPECT_EQ(find<QLineEdit>("rp-pay-2")->text(), "68.60");

    // A row left partly owing: leave it or write it off to a chosen account.
    type("rp-pay-1", "30");
    // 50 less 30 leaves 20.00. INV-2 adds nothing, since its 68.60 and the 1.40 discount together
    // settle it.
    EXPECT_EQ(label("rp-underpaid"), "UNDERPAYMENT $20.00. When you finish:");
    EXPECT_TRUE(find("rp-underpaid-leave")->isVisible());
    // The account list appears once writing off is chosen, not before.
    EXPECT_FALSE(find("rp-write-off-account"));
    click("rp-underpaid-write-off");
    EXPECT_TRUE(page->state()->writeOff);
    ASSERT_TRUE(find<QComboBox>("rp-write-off-account"));
    // One account on the shelf gives two entries, so the list holds one entry besides the account
    // itself.
    EXPECT_EQ(find<QComboBox>("rp-write-off-account")->count(), 2);
}

TEST_F(ReceivePaymentPageTest, CardSurchargeChipsAndTheCustomPercentage)
{
    shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 100)};
    shelf->methods = {{"cash", "Cash"}, {"credit", "Credit card"}};
    open();
    // The row exists but is hidden until a card method is picked.
    EXPECT_FALSE(find("rp-surcharge-row")->isVisible());
    click("rp-method-credit");
    ASSERT_TRUE(find("rp-surcharge-row")->isVisible());
    EXPECT_TRUE(find("rp-surcharge-0")->property("selected").toBool());
    EXPECT_EQ(find("rp-surcharge-2.4")->accessibleName(), "2.4%");

    click("rp-surcharge-3");
    EXPECT_TRUE(find("rp-surcharge-3")->property("selected").toBool());
    // 3% of the 100.00 being paid.
    EXPECT_EQ(label("rp-total-surcharge"), "$3.00");
    EXPECT_TRUE(mainButton().endsWith("+ $3.00 surcharge")) << mainButton().toStdString();

    // Opens the dialog from the Custom chip, replaces whatever its field holds, and applies. The
    // field and button are looked up from the window, not the page, as the dialog lies in the
    // window's overlay layer. It does not wait for the dialog to close, because a refused figure
    // keeps it open.
    const auto custom = [&](const QString& typed) {
        click("rp-surcharge-custom");
        auto* field = window.findChild<QLineEdit*>("rp-surcharge-custom-field");
        EXPECT_TRUE(field);
        if (!field) {
            return;
        }
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::mouseClick(window.findChild<QWidget*>("rp-surcharge-custom-apply"), Qt::LeftButton);
        kbtest::processEvents();
    };
    // A custom 3 is the 3% preset.
    custom("3");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !OverlayLayer::of(&window)->top(); }));
    kbtest::processEvents();
    EXPECT_TRUE(find("rp-surcharge-3")->property("selected").toBool());
    // The Custom chip keeps its plain caption, because the figure was taken as the preset.
    EXPECT_EQ(find("rp-surcharge-custom")->accessibleName(), "Custom\u2026");

    // Out of range: the error shows and the dialog stays.
    custom("150");
    auto* error = window.findChild<QLabel*>("rp-surcharge-custom-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Enter a percentage between 0 and 100");
    EXPECT_TRUE(error->isVisible());
    // The refused 150 leaves the earlier 3% in force.
    EXPECT_DOUBLE_EQ(page->state()->surchargePct, 3.0);
    // Enter on a bad figure does nothing either.
    auto* field = window.findChild<QLineEdit*>("rp-surcharge-custom-field");
    QTest::keyClick(field, Qt::Key_Return);
    kbtest::processEvents();
    EXPECT_TRUE(window.findChild<QLineEdit*>("rp-surcharge-custom-field"));

    // The dialog is still open from the refused figure, so the new one is typed into the same
    // field instead of going through the chip again.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "2.456");
    QTest::mouseClick(window.findChild<QWidget*>("rp-surcharge-custom-apply"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return page->state()->surchargePct != 3.0; }));
    kbtest::processEvents();
    // 2.456 is rounded to two decimals, and the chip's caption shows the rounded figure.
    EXPECT_DOUBLE_EQ(page->state()->surchargePct, 2.46);
    EXPECT_EQ(find("rp-surcharge-custom")->accessibleName(), "2.46%");
    EXPECT_TRUE(find("rp-surcharge-custom")->property("selected").toBool());
    EXPECT_FALSE(find("rp-surcharge-3")->property("selected").toBool());

    // The includes tick splits the typed figure and relabels the amount.
    find<QCheckBox>("rp-surcharge-included")->click();
    kbtest::processEvents();
    EXPECT_EQ(label("rp-amount-label"), "Charged to card (incl. surcharge)");
    EXPECT_TRUE(label("rp-surcharge-split").startsWith("Payment $"))
        << label("rp-surcharge-split").toStdString();
    EXPECT_TRUE(label("rp-surcharge-split").endsWith(" charged to the card."));
}

TEST_F(ReceivePaymentPageTest, AForeignCurrencyPaymentIsEnteredInThatCurrency)
{
    // 80.00 EUR open on a 100.00 invoice.
    shelf->sales = {sale(1, "INV-E", "2026-01-05 10:00:00", 100)};
    // The transaction id ties this balance to sale 1. The currency is given in lower case and
    // shown as EUR.
    shelf->foreign = {{"rows", QJsonArray{QJsonObject{{"transaction_id", 1},
                                                      {"currency", "eur"},
                                                      {"due_foreign", 80},
                                                      {"side", "receivable"}}}}};
    // Home money per 1 EUR: 80 EUR at 1.25 is the invoice's 100.00.
    shelf->rate = 1.25;
    open();
    ASSERT_TRUE(find("rp-fx-amount"));
    // The looked-up rate is waited for, so that the typing below replaces a rate already in place.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->rateText.isEmpty(); }));
    EXPECT_TRUE(find("rp-fx-amount")->isVisible());
    EXPECT_EQ(label("rp-fx-note"), "$ per 1 EUR \u00b7 EUR 80.00 open. A rate other than the "
                                   "invoice's books the exchange gain or loss.");

    type("rp-fx-rate", "1.3");
    type("rp-fx-amount", "40");
    // 40 EUR at 1.3 is 52.00 at home.
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "52.00");
    EXPECT_TRUE(page->state()->rateWasTyped);

    // With no rate, a typed foreign amount changes nothing.
    type("rp-fx-rate", "");
    type("rp-fx-amount", "10");
    // Had the earlier 1.3 still counted, 10 EUR would have made this 13.00.
    EXPECT_EQ(find<QLineEdit>("rp-amount")->text(), "52.00");
}

TEST_F(ReceivePaymentPageTest, AnEditedReceiptShowsItsReferenceAndSaves)
{
    shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 50)};
    open(QJsonObject{{"id", 41},
                     {"method", "cash"},
                     {"note", "#INV-7/A2"},
                     {"reference", " SP-41 "},
                     {"paid_on", "2026-03-01 10:00:00"},
                     {"amount", 0}});
    // The reference field is filled from the receipt's note without its leading "#", while the
    // receipt's own reference, trimmed of its spaces, is what the notice below calls the payment.
    EXPECT_EQ(find<QLineEdit>("rp-reference")->text(), "INV-7/A2");
    EXPECT_TRUE(mainButton().startsWith("Save ")) << mainButton().toStdString();
    // Editing replaces an existing payment, so neither "Save & New" nor the attach control is
    // offered.
    EXPECT_FALSE(find("rp-save-new"));
    EXPECT_FALSE(find("rp-attach"));
    EXPECT_TRUE(label("rp-edit-notice").startsWith("Editing payment SP-41. Saving replaces it"))
        << label("rp-edit-notice").toStdString();
}

TEST_F(ReceivePaymentPageTest, ReadableAndInsideTheWindowWideAndNarrow)
{
    // A long label, a credit note, three methods, a surcharge and an overpayment (150 against 120
    // owing) bring many of the form's optional parts on screen at once, which is the hardest case
    // for the 400 pixel width.
    shelf->sales = {sale(1, "INV-1", "2026-01-05 10:00:00", 50),
                    sale(2, "INV-2 with a rather long invoice label", "2026-02-05 10:00:00", 70)};
    shelf->credits = {QJsonObject{{"id", "c1"}, {"remaining", 20}, {"ref_no", "CN-9"}}};
    shelf->methods = {{"cash", "Cash"}, {"credit", "Credit card"}, {"cheque", "Cheque"}};
    open();
    click("rp-method-credit");
    click("rp-surcharge-3");
    type("rp-amount", "150");
    expectReadsAndFits({1280, 400}, QStringLiteral("receive_payment"));
}

} // namespace
