// Cash out: the amount rules, the expense on the wire with its one key per dialog, the answers
// the cashier sees, and the slip on the default printer.

#include "dialog/cash_out.h"
#include "escpos_printer/escpos_decode.h"
#include "register_day_fixture.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/register_actions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using dayfix::RegisterDayTest;

// Adds the business data and a listening printer to the shared register fixture. The tests then
// drive the real dialog and look at both ends, the request the backend received and the bytes the
// printer received.
class CashOutTest : public RegisterDayTest {
protected:
    void SetUp() override
    {
        RegisterDayTest::SetUp();
        // The rows hang together by id: the business points to currency 1, which supplies the
        // dollar sign, and location 7 belongs to that business. The 7 and the name Harbour Front
        // come back in the request and on the slip.
        exec(QStringLiteral("INSERT INTO currencies (id, currency, code, symbol) VALUES "
                            "(1, 'Dollar', 'USD', '$')"));
        exec(QStringLiteral("INSERT INTO business (id, name, is_active, currency_id) VALUES "
                            "(1, 'Harbour Bean', 1, 1)"));
        exec(QStringLiteral("INSERT INTO business_locations (id, business_id, name) VALUES "
                            "(7, 1, 'Harbour Front')"));
        // Port 0 lets the system choose a free one. The port returned is the one written to the
        // printers table, so the printer has to be started before defaultPrinter() is called.
        printerPort = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(printerPort, 0);
    }

    // The row stays marked as default even when deleted is 1, which gives a printer that matches
    // on one flag and must be refused on the other.
    void defaultPrinter(int deleted = 0)
    {
        exec(QStringLiteral("INSERT INTO printers (id, business_id, name, connection_type, "
                            "char_per_line, address, port, is_default, is_deleted) VALUES "
                            "(1, 1, 'Front', 'network', '80mm', '127.0.0.1', ?, 1, ?)"),
             {printerPort, deleted});
    }

    // Opens the dialog as the register does and waits for its data. It may return null, and a load
    // that does not finish is not reported here, so tests that depend on either check it
    // themselves.
    CashOut* open()
    {
        register_actions::showCashOut(&window);
        CashOut* dialog = waitForChild<CashOut>();
        if (dialog) {
            kbtest::waitUntil([&] { return !dialog->isLoading(); });
        }
        return dialog;
    }

    // An empty note leaves the note field untouched. The click returns before the answer arrives,
    // so callers wait for the effect they need.
    void confirm(CashOut* dialog, const QString& amount, const QString& note = {})
    {
        dialog->amountField()->lineEdit()->setText(amount);
        if (!note.isEmpty()) {
            dialog->noteField()->textEdit()->setPlainText(note);
        }
        QTest::mouseClick(dialog->buttons()->confirmButton(), Qt::LeftButton);
    }

    // Searches afresh instead of using a kept pointer, since a closed dialog may have been
    // deleted. One that is hidden but still exists counts as closed too.
    bool dialogShown()
    {
        auto* dialog = window.findChild<CashOut*>();
        return dialog != nullptr && dialog->isVisible();
    }

    escpos::EscPosPrinter printer;
    quint16 printerPort = 0;
};

TEST_F(CashOutTest, AmountsThatAreNotPlainPositiveDecimalsAreRefusedAndNothingIsSent)
{
    CashOut* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currencySymbol(), QStringLiteral("$"));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("currency_symbol")), QStringLiteral("$"));
    // The refused forms include some a number parser would accept: 1e3 has an exponent and 12.345
    // a third decimal. 0.00 is well formed but not positive. Empty input has a message of its own.
    const QList<std::pair<QString, QString>> cases{
        {"", "Please enter an amount"},       {"0", "Please enter a valid amount"},
        {"-5", "Please enter a valid amount"}, {"1e3", "Please enter a valid amount"},
        {"12.345", "Please enter a valid amount"}, {"abc", "Please enter a valid amount"},
        {"0.00", "Please enter a valid amount"}};
    for (const auto& [typed, message] : cases) {
        SCOPED_TRACE(typed.toStdString());
        confirm(dialog, typed);
        // A missing error becomes an empty string, which matches none of the messages, so an
        // amount wrongly accepted fails here.
        EXPECT_EQ(dialog->amountField()->errorText().value_or(QString()), message);
    }
    // Leaves a stray request time to arrive before the list is read.
    QTest::qWait(50);
    EXPECT_TRUE(backend.exchanges(QStringLiteral("expense")).isEmpty());
    EXPECT_FALSE(CashOut::amountError(QStringLiteral("12.5")).has_value());
    // A leading zero is not required, and neither is a second decimal in the line above.
    EXPECT_FALSE(CashOut::amountError(QStringLiteral(".5")).has_value());
}

TEST_F(CashOutTest, A201RecordsTheExpensePrintsTheSlipAsTypedAndClosesTwoSecondsLater)
{
    defaultPrinter();
    CashOut* dialog = open();
    confirm(dialog, QStringLiteral("12.5"));
    // The screen keeps the amount as typed, 12.5, while the request below carries it with two
    // decimals, 12.50.
    EXPECT_EQ(dialog->summaryAmount()->styledText(), QStringLiteral("$12.5"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend.expenses().size() == 1; }));
    const QJsonObject body = backend.expenses().first();
    EXPECT_EQ(body.value("location_id").toInt(), 7);
    EXPECT_EQ(body.value("final_total").toString(), QStringLiteral("12.50"));
    EXPECT_EQ(body.value("additional_notes").toString(), QString());
    const QJsonObject pay = body.value("payment").toArray().first().toObject();
    EXPECT_EQ(pay.value("method").toString(), QStringLiteral("cash"));
    EXPECT_EQ(pay.value("amount").toString(), QStringLiteral("12.50"));
    const books::Exchange sent = backend.exchanges(QStringLiteral("expense")).first();
    // A missing header is turned into an empty value, so this one check covers both an absent and
    // an empty key.
    EXPECT_FALSE(sent.header("Idempotency-Key").value_or("").isEmpty());
    EXPECT_EQ(sent.header("Content-Type").value_or(""), QByteArray("Application/json"));

    // Waits for the connection to close, not just to open, so that the whole slip has arrived
    // before it is decoded.
    ASSERT_TRUE(kbtest::waitUntil([&] { return printer.closedCount() == 1; }));
    const QByteArray bytes = printer.connections().first();
    const QString text = escpos::decodeToText(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("CASH OUT")));
    EXPECT_TRUE(text.contains(QStringLiteral("Harbour Front")));
    EXPECT_TRUE(text.contains(QStringLiteral("12.5")));
    // Needed beside the check above, because a slip with 12.50 also contains 12.5 and would pass
    // that one.
    EXPECT_FALSE(text.contains(QStringLiteral("12.50")));
    // ESC p is the ESC/POS pulse that opens a cash drawer; the slip must not send it. The length
    // is given so that exactly these two bytes are searched for.
    EXPECT_FALSE(bytes.contains(QByteArray("\x1B\x70", 2)));

    // The dialog closes 2 s later on the till's clock, not before.
    kbtest::clock().advance(std::chrono::milliseconds(1900));
    // Lets the event loop run in real time, so a close that came due too early would have taken
    // effect before the check.
    QTest::qWait(20);
    EXPECT_TRUE(dialogShown());
    // 1900 + 100 reaches the 2000 ms exactly.
    kbtest::clock().advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(kbtest::waitUntil([&] { return !dialogShown(); }));
}

TEST_F(CashOutTest, AConfirmAfterALostAnswerLeavesOneExpense)
{
    defaultPrinter();
    // The expense is recorded, but its answer comes too late for the till.
    backend.delayExpenseAnswers(1, 400);
    CashOut* dialog = open();
    confirm(dialog, QStringLiteral("20"), QStringLiteral("milk"));
    // The expense must be on record before the clock moves. Otherwise the timeout could come first
    // and the test would no longer be about a lost answer.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend.expenses().size() == 1; }));
    // Passes the till's time limit without really waiting, while the backend's answer is still
    // held back.
    kbtest::clock().advance(std::chrono::seconds(31));
    ASSERT_TRUE(waitForToast(QStringLiteral("Error: timed out")));
    EXPECT_TRUE(dialogShown());
    // Clicks directly instead of calling confirm(), so the second try sends what the dialog itself
    // has kept.
    QTest::mouseClick(dialog->buttons()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return printer.closedCount() == 1; }));
    EXPECT_EQ(backend.expenses().size(), 1);
    const auto tries = backend.exchanges(QStringLiteral("expense"));
    ASSERT_EQ(tries.size(), 2);
    // The key belongs to the dialog and not to the press. With a new key for each press the
    // backend could not tell the second try from a second expense.
    EXPECT_EQ(tries[0].header("Idempotency-Key"), tries[1].header("Idempotency-Key"));
    EXPECT_TRUE(tries[1].replayed);
    EXPECT_EQ(backend.expenses().first().value("additional_notes").toString(), QStringLiteral("milk"));
}

TEST_F(CashOutTest, AnythingButA201KeepsTheDialogOpenWithItsEntries)
{
    defaultPrinter();
    CashOut* dialog = open();
    // Even a 200, a success in HTTP terms, is refused: the dialog takes 201 as the sign that the
    // expense was recorded.
    backend.setExpenseStatus(200);
    confirm(dialog, QStringLiteral("5"));
    EXPECT_TRUE(waitForToast(QStringLiteral("Error Occurred!!")));
    EXPECT_TRUE(dialogShown());
    // The dialog must be free again, or the second press below would have no effect.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(dialog->amountField()->text(), QStringLiteral("5"));
    // A refusal is not work done: the same key is taken afresh, and refused again.
    backend.setExpenseStatus(500);
    QTest::mouseClick(dialog->buttons()->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return backend.exchanges(QStringLiteral("expense")).size() == 2; }));
    EXPECT_TRUE(dialogShown());
    QTest::qWait(50);
    // The printer is set up and listening, so no connection means that no slip was attempted for
    // either refusal.
    EXPECT_EQ(printer.closedCount(), 0);
}

TEST_F(CashOutTest, ADeletedDefaultPrinterIsNeverUsed)
{
    // Printing is switched on, so the missing slip is due to the deleted row and not to the
    // setting.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isPrintEnabled"), true));
    defaultPrinter(1);
    CashOut* dialog = open();
    confirm(dialog, QStringLiteral("3"));
    EXPECT_TRUE(waitForToast(QStringLiteral("No Default Printer")));
    // The printer is no condition for the expense, which is recorded even though the slip cannot
    // be printed.
    EXPECT_EQ(backend.expenses().size(), 1);
    QTest::qWait(50);
    EXPECT_EQ(printer.closedCount(), 0);
}

TEST_F(CashOutTest, NoActiveBusinessRowGivesAnEmptySymbolRatherThanAnEndlessLoad)
{
    // Changed before the dialog opens, because the symbol is read while it loads.
    exec(QStringLiteral("UPDATE business SET is_active = 0"));
    CashOut* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // open() stops waiting after a while without complaint, so an endless load is caught here.
    EXPECT_FALSE(dialog->isLoading());
    EXPECT_EQ(dialog->currencySymbol(), QString());
    EXPECT_EQ(dialog->summaryAmount()->styledText(), QStringLiteral("0.00"));
}

} // namespace
