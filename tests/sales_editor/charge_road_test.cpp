// Charging a new invoice from the editor against the books stand-in: the walk-in cannot buy on
// account, a debit without a terminal reads as a standalone card machine, a card approved
// whose sale is not recorded reads amber, a disagreeing stored total warns, the split payment
// takes the charge's checks first, and an on-account sale reaches the books.
#include "editor_fixture.h"
#include "functions/payment_outbox.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_accounts.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/surcharge_dialog.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// Drives the real editor screen against the test's books. A test scans lines, sets _method and the
// other charge fields straight on the editor, runs charge(), then reads lastToast, lastSnack and
// the recorded "sell" exchanges. Refusals show up as toasts, while the outcome of a sale shows up
// as a snack with an accent colour.
class ChargeRoad : public editortest::EditorTest {
protected:
    // The order matters: the base fixture comes first, and PaymentAccounts::forget() runs before
    // openEditor(), so the editor opens after the static account state has been dropped.
    void SetUp() override
    {
        EditorTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        recordOnline();
        PaymentAccounts::forget();
        openEditor();
    }

    // Waits until the document holds exactly one line more than before. A scan that adds no new
    // line therefore times out and fails here. The assertion leaves this helper but not the
    // calling test, which goes on.
    void scan(const QString& sku)
    {
        const int before = editor->_lines.size();
        editortest::scan(editor.get(), sku);
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == before + 1; }));
    }

    // The customer as the customer block leaves it after a pick.
    void pickCustomer(const QString& id, const QString& name)
    {
        // The pick lives in two places, the stored preferences and the editor's own _customer, and
        // both are set so that they agree when the charge starts.
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), id));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_name"), name));
        editor->_customer.id = id;
        editor->_customer.name = name;
        kbtest::processEvents();
    }

    // Runs _charge() to its end, whether it sells or refuses. A test must therefore look at the
    // toast, the snack or sales() to learn which of the two happened.
    void charge()
    {
        bool done = false;
        // The lambda captures nothing and takes its pointers as parameters. Parameters are copied
        // into the coroutine frame, whereas captures would die with this temporary lambda at the
        // first suspension.
        [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
            co_await e->_charge();
            *flag = true;
        }(editor.get(), &done);
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    }

    // Counts the "sell" requests since the test began, so a test with two sales sees 1 and then 2.
    // Zero proves that a refused charge sent no new sale.
    int sales() const { return static_cast<int>(backend->exchanges(QStringLiteral("sell")).size()); }

};

} // namespace

TEST_F(ChargeRoad, WalkInOnAccountSendsNothingAndKeepsTheDocument)
{
    scan(QStringLiteral("BRG-1"));
    // Guards the premise: the refusal below concerns on-account sales, and a till opening on
    // another method would make the test prove something else.
    ASSERT_EQ(editor->_method, QStringLiteral("on_account"));
    charge();
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Select a customer first — walk-ins cannot buy on account."));
    EXPECT_EQ(sales(), 0);
    // A refusal has to release the saving flag as well as keep the line, so that the cashier can
    // pick a customer and charge the same document again.
    EXPECT_FALSE(editor->_saving);
    EXPECT_EQ(editor->_lines.size(), 1);
    EXPECT_EQ(editor->_method, QStringLiteral("on_account"));
}

TEST_F(ChargeRoad, OnAccountSaleRaisesTheCustomersBalanceAndUsedCredit)
{
    const QString avery = QStringLiteral("2");
    // Debt and used credit are both measured before the sale and compared as differences, so the
    // test holds even if this customer already owes something.
    const qint64 owedBefore = backend->ledger().receivable(avery);
    const auto creditBefore = kbtest::wait(api().contactCredit(avery));
    ASSERT_TRUE(creditBefore.ok());
    const double usedBefore = creditBefore.data()->value("used").toVariant().toDouble();

    pickCustomer(avery, QStringLiteral("Avery Chen"));
    scan(QStringLiteral("BRG-1"));
    scan(QStringLiteral("BRD-1"));
    // Read before charging, because a successful charge resets the document and the editor's
    // totals would then no longer describe this sale.
    const double total = editor->_totals.total;
    ASSERT_GT(total, 0);
    charge();

    EXPECT_EQ(editor->lastSnack, QStringLiteral("On account — ") + RetailFmt::money(total) +
                                     QStringLiteral(" due from Avery Chen. Now in Receivables."));
    EXPECT_EQ(editor->lastSnackAccent, r_kit::success());
    EXPECT_EQ(sales(), 1);
    // The ledger counts whole cents, so the amount is rounded and not truncated: 19.99 * 100 is
    // 1998.9999999999998 in a double, which a plain cast would turn into 1998.
    const qint64 cents = std::llround(total * 100);
    EXPECT_EQ(backend->ledger().receivable(avery) - owedBefore, cents);
    EXPECT_TRUE(backend->ledger().balanced());
    const auto creditAfter = kbtest::wait(api().contactCredit(avery));
    // The credit figure is a double, so a tolerance of a tenth of a cent absorbs representation
    // error while a difference of one cent still fails.
    EXPECT_NEAR(creditAfter.data()->value("used").toVariant().toDouble() - usedBefore, total, 0.001);
    // The second reset: the walk-in, the till default, nothing on the document.
    ASSERT_TRUE(editor->lastSaved.has_value());
    EXPECT_FALSE(editor->lastSaved->first.isEmpty());
    EXPECT_TRUE(WalkInContact::matches(editor->_customer.id)) << editor->_customer.id.toStdString();
    EXPECT_EQ(editor->_method, editor->_defaultMethod);
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_lines.isEmpty(); }));
}

// No chargeCardForTest is installed here, so the charge meets a till without a terminal. The sale
// still goes through, but the text warns that nothing confirmed the payment. It is the sentence
// successOutcome gives for debit when its fourth argument is false.
TEST_F(ChargeRoad, DebitWithoutATerminalIsAStandaloneCardMachine)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("debit");
    const double total = editor->_totals.total;
    charge();
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Sale recorded as PAID — ") + RetailFmt::money(total) +
                  QStringLiteral(" (debit, standalone card machine). If the customer has not "
                                 "paid, cancel and use On Account instead."));
    EXPECT_EQ(editor->lastSnackAccent, r_kit::success());
    EXPECT_EQ(sales(), 1);
    EXPECT_TRUE(backend->ledger().balanced());
}

// Both answers are tried on the same document, so the second round also shows that the first left
// it chargeable. The surcharge and reference start at values other than their defaults, which
// makes an unwanted reset visible.
TEST_F(ChargeRoad, TerminalAnswersThatStopTheChargeKeepTheDocument)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("credit");
    editor->_surchargePct = 2.4;
    editor->_payRef = QStringLiteral("A1");
    const QList<std::pair<RetailTerminalResult, QString>> cases{
        {{RetailTerminalOutcome::failed, false, QString()}, QStringLiteral("Terminal error.")},
        {{RetailTerminalOutcome::keepOrder, false, QString()},
         QStringLiteral("Card declined / cancelled — order kept, try another payment method.")},
    };
    for (const auto& [answer, toast] : cases) {
        // The answer is captured by value, and the coroutine reads it through the closure held in
        // chargeCardForTest. That closure is replaced in the next round, after charge() has waited
        // for the running one to finish.
        editor->chargeCardForTest = [answer](QString, double, double) -> QCoro::Task<RetailTerminalResult> {
            co_return answer;
        };
        charge();
        EXPECT_EQ(editor->lastToast(), toast);
        EXPECT_EQ(sales(), 0);
        EXPECT_FALSE(editor->_saving);
        EXPECT_EQ(editor->_lines.size(), 1);
        EXPECT_EQ(editor->_surchargePct, 2.4);
        EXPECT_EQ(editor->_payRef, QStringLiteral("A1"));
    }
}

TEST_F(ChargeRoad, ACardApprovedButNotRecordedReadsAmber)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("credit");
    // Stands in for a terminal that approves the card. The second field is false, so the result
    // does not claim to contain the surcharge.
    editor->chargeCardForTest = [](QString, double, double) -> QCoro::Task<RetailTerminalResult> {
        co_return RetailTerminalResult{RetailTerminalOutcome::approved, false, QString()};
    };
    // The recording fails after the card was approved: the sale rides on a resumed order whose
    // payment road this till cannot reach.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("resumed_order_id"), QStringLiteral("77")));
    charge();
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Card approved — the sale will be recorded when the server answers."));
    EXPECT_EQ(editor->lastSnackAccent, r_kit::amber());
    // The charge followed the resumed order instead of posting a new sale, so the amber text is
    // the cashier's sign that the card was taken but the sale is still outstanding.
    EXPECT_EQ(sales(), 0);
}

TEST_F(ChargeRoad, StoredTotalThatDisagreesByACentWarnsForTwelveSeconds)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("cash");
    const double total = editor->_totals.total;
    // The books read the sale back a cent above what the till charged.
    const QJsonObject stored{{"id", 1}, {"final_total", QString::number(total + 0.01, 'f', 2)}};
    // Must be in place before charging, since the read-back happens within the charge. It takes
    // effect because the sale made here is number 1 in the books.
    backend->setAnswer(QStringLiteral("sell/1"), Answer::json(200, QJsonObject{{"data", stored}}));
    charge();
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("CHECK THIS SALE. The till charged ") + RetailFmt::money(total) +
                  QStringLiteral(" but the server recorded ") + RetailFmt::money(total + 0.01) +
                  QStringLiteral(". The payment went through — it is the invoice that disagrees. "
                                 "Open it before the customer leaves."));
    EXPECT_EQ(editor->lastSnackAccent, r_kit::amber());
    EXPECT_EQ(editor->lastSnackMs, 12000);
    // The outcome follows once the warning has had its time.
    kbtest::clock().advance(std::chrono::milliseconds(11999));
    EXPECT_TRUE(editor->lastSnack.startsWith(QStringLiteral("CHECK THIS SALE.")));
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(editor->lastSnack,
              QStringLiteral("Sale recorded — ") + RetailFmt::money(total) + QStringLiteral(" (cash)"));
    // Confirms that the till fetched the sale back from the books, as the warning depends on that
    // read and not on the reply to the sale itself.
    const QList<books::Exchange> reads = backend->exchanges(QStringLiteral("sell/1"));
    ASSERT_FALSE(reads.isEmpty());
    EXPECT_EQ(reads.first().method, QByteArray("GET"));
}

TEST_F(ChargeRoad, SplitWithAWarehouseThatDidNotStickOpensNoDialog)
{
    scan(QStringLiteral("BRG-1"));
    // A warehouse chosen for a line that the cart does not hold.
    editor->_lineLocations.insert(editor->_lines.first().serial, 999);
    bool done = false;
    [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
        co_await e->_splitPay();
        *flag = true;
    }(editor.get(), &done);
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    // Just the start of the message is compared, which leaves the wording after it free to change.
    EXPECT_TRUE(editor->lastToast().startsWith(QStringLiteral("The warehouse chosen for ")))
        << editor->lastToast().toStdString();
    // No split dialog was opened.
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    EXPECT_FALSE(editor->_saving);
    EXPECT_EQ(sales(), 0);
}

TEST_F(ChargeRoad, DepositAccountTravelsWithEveryPaidMethodButOnAccount)
{
    // The demo books keep undeposited funds (account 8): the field hides and every paid sale
    // is deposited there.
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_depositAccounts.has_value(); }));
    // Digs out sells[0].payments[0].deposit_account_id from the given sale's request body. Qt's
    // JSON accessors yield an undefined value for a missing step instead of failing, so the sale
    // count is asserted before each use.
    const auto depositOf = [&](int saleIndex) {
        const QJsonObject body =
            QJsonDocument::fromJson(backend->exchanges(QStringLiteral("sell")).value(saleIndex).body).object();
        const QJsonObject sale = body.value("sells").toArray().first().toObject();
        return sale.value("payments").toArray().first().toObject().value("deposit_account_id");
    };
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("e-transfer");
    EXPECT_FALSE(editor->_showsDepositTo());
    EXPECT_EQ(editor->_depositToSent(), 8);
    charge();
    ASSERT_EQ(sales(), 1);
    EXPECT_EQ(depositOf(0).toInteger(), 8);

    scan(QStringLiteral("BRG-1"));
    // The first sale put the walk-in back on the document, and a walk-in cannot buy on account, so
    // the customer is picked again before this charge.
    pickCustomer(QStringLiteral("2"), QStringLiteral("Avery Chen"));
    editor->_method = QStringLiteral("on_account");
    EXPECT_EQ(editor->_depositToSent(), std::nullopt);
    charge();
    ASSERT_EQ(sales(), 2);
    // No money is received on account, so there is nothing to deposit. A missing key and an
    // explicit null both count as no account.
    EXPECT_TRUE(depositOf(1).isUndefined() || depositOf(1).isNull());
}

TEST_F(ChargeRoad, MethodChipsKeepOrDropTheCardFields)
{
    editor->_method = QStringLiteral("credit");
    editor->_surchargePct = 3;
    editor->_payRef = QStringLiteral("AUTH9");
    // Builds a chip on its own, clicks it and lets pending events run before the unique_ptr
    // destroys it at the end of the call. The key doubles as the label, as the text plays no part
    // here.
    const auto tap = [&](const QString& key) {
        std::unique_ptr<QWidget> chip(editor->_methodChip(key, key));
        QTest::mouseClick(chip.get(), Qt::LeftButton);
        kbtest::processEvents();
    };
    tap(QStringLiteral("debit"));
    EXPECT_EQ(editor->_method, QStringLiteral("debit"));
    // Switching between cards keeps what was typed, even though debit does not charge the
    // surcharge. The percentage is kept on the editor and left out of the totals.
    EXPECT_EQ(editor->_surchargePct, 3);
    EXPECT_EQ(editor->_payRef, QStringLiteral("AUTH9"));
    // Under debit the totals carry no surcharge.
    EXPECT_TRUE(kbtest::waitUntil([&] { return editor->_totals.surcharge == 0; }));
    tap(QStringLiteral("cash"));
    EXPECT_EQ(editor->_method, QStringLiteral("cash"));
    EXPECT_EQ(editor->_surchargePct, 0);
    EXPECT_TRUE(editor->_payRef.isEmpty());
}

TEST_F(ChargeRoad, LongPressMakesTheTillDefaultThatTheNextSaleStartsOn)
{
    QString asked;
    // Answers the confirmation in place of the dialog and keeps its title, so the test can check
    // that the question named the method.
    editor->setConfirmAnswerForTest([&](const QString& title, const QString&) {
        asked = title;
        return true;
    });
    kbtest::wait(editor->_makeDefaultMethod(QStringLiteral("cheque"), QStringLiteral("Cheque")));
    EXPECT_EQ(asked, QStringLiteral("Start every sale on Cheque?"));
    // The choice is checked in three places: the stored preference, the editor's cached default
    // and the open document, which switches to the new method at once.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("retail.default_settlement_method")),
              QStringLiteral("cheque"));
    EXPECT_EQ(editor->_defaultMethod, QStringLiteral("cheque"));
    EXPECT_EQ(editor->_method, QStringLiteral("cheque"));
    EXPECT_EQ(editor->lastToast(), QStringLiteral("Cheque is now the default on this till."));

    scan(QStringLiteral("BRG-1"));
    // This sale is deliberately paid with another method, so the return to cheque after charging
    // must come from the default and not from the method last used.
    editor->_method = QStringLiteral("cash");
    charge();
    EXPECT_EQ(editor->_method, QStringLiteral("cheque"));
}

TEST_F(ChargeRoad, CustomSurchargeAboveTheTillsCapIsRefusedInTheDialog)
{
    // The outer optional says whether the dialog has closed, and the inner one is its result. This
    // is how a dialog still open is told apart from one that closed without a value.
    std::optional<std::optional<double>> answer;
    [](QWidget* context, std::optional<std::optional<double>>* out) -> QCoro::Task<void> {
        *out = co_await askCardSurcharge(context, 0, 2.4);
    }(editor.get(), &answer);
    kbtest::processEvents();
    auto* field = editor->window()->findChild<QLineEdit*>(QStringLiteral("surcharge-percentage"));
    auto* apply = editor->window()->findChild<KitButton*>(QStringLiteral("surcharge-apply"));
    auto* error = editor->window()->findChild<QLabel*>(QStringLiteral("surcharge-error"));
    ASSERT_TRUE(field && apply && error);
    EXPECT_TRUE(field->text().isEmpty());
    field->setText(QStringLiteral("3.5"));
    QTest::mouseClick(apply, Qt::LeftButton);
    kbtest::processEvents();
    // 3.5 lies above the cap of 2.4, so Apply shows the error and leaves the dialog waiting, with
    // the same field ready for a correction.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Enter a percentage between 0 and 2.4"));
    field->setText(QStringLiteral("1.333"));
    // Return in the field acts like Apply. The accepted 1.333 is reduced to two decimals, giving
    // 1.33.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 1.33);
}

TEST_F(ChargeRoad, ASecondChargeWhileOneRunsSendsNothing)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("cash");
    bool first = false;
    bool second = false;
    const auto run = [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
        co_await e->_charge();
        *flag = true;
    };
    // A QCoro task starts running when it is called, so the first charge is already under way when
    // the second begins. Both flags must rise: the refused call has to finish too, not hang.
    run(editor.get(), &first);
    run(editor.get(), &second);
    ASSERT_TRUE(kbtest::waitUntil([&] { return first && second; }));
    EXPECT_EQ(sales(), 1);
}

// The counterpart of keepOrder: both send no sale, but this answer also drops the lines and puts
// the method back to the till default.
TEST_F(ChargeRoad, TerminalCancellingTheSaleClearsTheDocument)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("debit");
    editor->chargeCardForTest = [](QString, double, double) -> QCoro::Task<RetailTerminalResult> {
        co_return RetailTerminalResult{RetailTerminalOutcome::cancelSale, false, QString()};
    };
    charge();
    EXPECT_EQ(editor->lastToast(), QStringLiteral("Sale cancelled — cart cleared."));
    EXPECT_EQ(sales(), 0);
    EXPECT_FALSE(editor->_saving);
    EXPECT_TRUE(editor->_lines.isEmpty());
    EXPECT_EQ(editor->_method, editor->_defaultMethod);
}

TEST_F(ChargeRoad, FollowUpsSaveTermsMarkTheEstimateAndReportAPendingCopyLeftBehind)
{
    scan(QStringLiteral("BRG-1"));
    editor->_method = QStringLiteral("cash");
    // The follow-ups are read from the checkout slot, so terms, estimate and pending copy are all
    // filled in before the charge that acts on them.
    RetailCheckout* slot = editor->_checkout;
    slot->payTermsId = 3;
    slot->payTermsName = QStringLiteral("Net 30");
    slot->convertingQuotation = RetailDocRef{QStringLiteral("40"), QStringLiteral("EST-40")};
    // A pending copy the books no longer hold.
    slot->pendingInvoice = RetailDocRef{QStringLiteral("900"), QStringLiteral("PEND-900")};
    charge();
    ASSERT_TRUE(editor->lastSaved.has_value());
    const qint64 invoiceId = editor->lastSaved->first.toLongLong();
    // toLongLong() gives 0 for text that is not a number, so this also rules out a local id such
    // as "L-1". The checks below need the number the books gave the invoice.
    ASSERT_GT(invoiceId, 0);
    EXPECT_EQ(backend->documentTermsOf(invoiceId)->value("terms_id").toInteger(), 3);
    EXPECT_EQ(backend->estimateInvoicedAs(40), invoiceId);
    // A follow-up that fails does not undo the sale or the other follow-ups: the terms and the
    // estimate link are in place, and the cashier is told what to delete by hand.
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("The invoice is final, but pending PEND-900 could not be removed — "
                             "delete it from Pending Invoices."));
}
