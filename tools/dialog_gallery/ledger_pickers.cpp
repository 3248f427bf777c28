/*
 * Draws the account picker dialog after some arrow keys and with a search that finds nothing, then
 * the account search field as it stands on a page. All three work on one hand-made chart and start
 * with the same account chosen. Input goes straight to the search boxes as key events or text, and
 * the event loop runs between the steps so that each can take effect before the grab.
 */
#include "ledger_pickers.h"

#include "back_office_forms.h"

#include "retail/accounting/account_picker.h"
#include "retail/accounting/account_search_field.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

QJsonObject account(int id, const QString& name, const QString& code, const QString& type,
                    const QString& subType = {})
{
    return QJsonObject{{"id", id},          {"name", name},
                       {"gl_code", code},   {"account_primary_type", type},
                       {"sub_type", subType}};
}

// Account 7 has to stay Rent with code 6100: the pictures open with that id chosen, and the search
// field's label for it is written out by hand.
QJsonArray demoChart()
{
    return QJsonArray{
        account(1, "Checking", "1000", "asset", "cash_and_cash_equivalents"),
        account(2, "Savings", "1010", "asset", "cash_and_cash_equivalents"),
        account(3, "Accounts Receivable (A/R)", "1200", "asset", "accounts_receivable"),
        account(4, "Accounts Payable (A/P)", "2000", "liability", "accounts_payable"),
        account(5, "Owner's Equity", "3000", "equity", "owners_equity"),
        account(6, "Sales", "4000", "income"),
        account(7, "Rent", "6100", "expenses"),
        account(8, "Insurance", "6200", "expenses"),
        account(9, "Bank charges", "6300", "expenses"),
    };
}

// Delivers a key press before returning, with no release after it. sendEvent does not take
// ownership, so the event can live on the stack.
void key(QWidget* target, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Opens the picker, lets `drive` act on it and saves the page as ledger_<name>.png. Answers false,
// with no picture written, if no picker is found after the first wait.
bool grabPicker(const QString& folder, const QString& name,
                const std::function<void(AccountPickerDialog*)>& drive)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    showAccountPicker(page.get(), demoChart(), 7, QStringLiteral("Which account?"))
        .then([](std::optional<qint64>) {});
    gallery_forms::settle(400);
    AccountPickerDialog* picker = page->findChild<AccountPickerDialog*>();
    if (picker == nullptr) {
        return false;
    }
    drive(picker);
    gallery_forms::settle(300);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_%1.png").arg(name)));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

bool grabSearchField(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(900, 560);
    QVBoxLayout* col = gallery_forms::column(page.get());
    auto* title = new QLabel(QStringLiteral("Journal line account"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    col->addWidget(title);
    AccountSearchField::Params p;
    // Captures nothing, so the coroutine stays valid even if it outlives the lambda object it was
    // started from.
    p.loadRows = []() -> QCoro::Task<QJsonArray> {
        const QJsonArray rows = demoChart();
        co_return rows;
    };
    p.value = 7;
    p.label = QStringLiteral("6100 · Rent");
    p.hint = QStringLiteral("Choose an account");
    p.onPicked = [](qint64, const QJsonObject&) {};
    // `p` is moved from here and must not be read afterwards.
    auto* field = new AccountSearchField(std::move(p));
    field->setFixedWidth(320);
    col->addWidget(field);
    col->addStretch(1);
    gallery_forms::settle(200);
    // Focus comes first, as if the user had tabbed in, and only then the Down key, sent to the
    // inner line edit. The waits let the field react to each before the next.
    field->field()->setFocus(Qt::TabFocusReason);
    gallery_forms::settle(200);
    key(field->field(), Qt::Key_Down);
    gallery_forms::settle(300);
    return page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_account_field.png")));
}

} // namespace

int renderLedgerPickers(const QString& folder)
{
    int failures = 0;
    failures += !grabPicker(folder, QStringLiteral("account_picker"), [](AccountPickerDialog* d) {
        // Both presses are handled before the loop runs again, so the list must already be filled
        // by the wait in grabPicker.
        key(d->searchField(), Qt::Key_Down);
        key(d->searchField(), Qt::Key_Down);
    });
    failures += !grabPicker(folder, QStringLiteral("account_picker_none"),
                            [](AccountPickerDialog* d) {
                                // No account in the chart matches this text, which gives the
                                // picture of an empty result.
                                d->searchField()->setText(QStringLiteral("petty cash"));
                            });
    failures += !grabSearchField(folder);
    return failures;
}
