/*
 * Offers the card terminal's menu and carries out the chosen entry. runEntry matches the label and
 * hands most entries to the history, printout and day-end code; the restart is handled here. That
 * path asks for confirmation, shows a spinner while the command runs, and ends with a success or a
 * failure message through infoModal. Each wait in it can outlast the window, so the window is held
 * by a guarded pointer and tested again before it is used.
 */
#include "dialog/global_pay_menu_dialog.h"

#include "dialog/day_end_printouts.h"
#include "dialog/global_pay_day_end.h"
#include "dialog/global_pay_history_dialog.h"
#include "functions/global_terminal_service.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace {

// These texts are both what the menu shows and what runEntry compares, so the two places must
// share the same constants.
const QString kHistory = QStringLiteral("Card Transaction History");
const QString kLastReceipt = QStringLiteral("Print Last Card Receipt");
const QString kBatchSummary = QStringLiteral("Print Batch Summary (no close)");
const QString kCloseBatch = QStringLiteral("Close Batch & Print Day-End Report");
const QString kRestart = QStringLiteral("Restart Terminal App");

QIcon accentIcon(const char* name)
{
    return asset_icons::icon(QString::fromLatin1(name), textRoles(ThemeApplier::current()).accent);
}

// Builds the content of a message dialog: picture, heading, text and an OK button that closes it.
QWidget* infoBody(const QIcon& icon, const QString& title, const QString& message)
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("infoModal"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto* picture = new QLabel(body);
    picture->setPixmap(icon.pixmap(40, 40));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, body);
    heading->setObjectName(QStringLiteral("infoTitle"));
    QFont font = heading->font();
    font.setBold(true);
    font.setPixelSize(18);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* text = new QLabel(message, body);
    text->setObjectName(QStringLiteral("infoMessage"));
    text->setWordWrap(true);
    column->addWidget(text);
    ButtonOptions options;
    options.isPrimary = true;
    options.width = DialogComponents::kInfinite;
    options.icon = asset_icons::icon(QStringLiteral("check_circle"), textRoles(ThemeApplier::current()).onPrimary);
    // The button's action holds the body weakly, so a click after the body is gone does nothing.
    QPointer<QWidget> guard(body);
    KitButton* ok = DialogComponents::button(
        [guard] {
            if (guard) {
                // The route is looked up at the click, since the body is not yet inside a dialog
                // while it is being built.
                if (ModalRoute* route = ModalRoute::of(guard)) {
                    route->pop();
                }
            }
        },
        QStringLiteral("OK"), options);
    ok->setObjectName(QStringLiteral("OK"));
    column->addWidget(ok);
    return body;
}

} // namespace

GlobalPayMenuDialog::GlobalPayMenuDialog(QWidget* parent)
    : TerminalMenu(QStringLiteral("GlobalPayMenuDialog"),
                   {{kHistory, "ticket"}, {kLastReceipt, "note"}, {kBatchSummary, "storage"},
                    {kCloseBatch, "till"}, {kRestart, "refresh"}},
                   parent)
{
}

ResponsiveDialog* GlobalPayMenuDialog::build()
{
    return new ResponsiveDialog(new GlobalPayMenuDialog, kTitle, std::nullopt, true);
}

QCoro::Task<void> GlobalPayMenuDialog::open(QWidget* context)
{
    ResponsiveDialog* dialog = build();
    co_await showOverlayDialog(context, dialog);
}

// Starts the entry and returns without waiting for it to finish. A label that matches none of the
// constants does nothing.
void GlobalPayMenuDialog::runEntry(const QString& label, QWidget* window)
{
    if (label == kHistory) {
        GlobalPayHistoryDialog::open(window); // not awaited: it closes by itself
    } else if (label == kLastReceipt) {
        DayEndPrintouts::printLastCardReceipt(window);
    } else if (label == kBatchSummary) {
        DayEndPrintouts::printCurrentBatchReport(window);
    } else if (label == kCloseBatch) {
        GlobalPayDayEnd::closeBatchAndPrintDayEnd(window);
    } else if (label == kRestart) {
        // The returned task is dropped on purpose: a QCoro task starts running at the call and
        // carries on without its task object.
        restartTerminalApp(window);
    }
}

QString GlobalPayMenuDialog::unreachableMessage(const QString& failure)
{
    return QStringLiteral("The restart command did not get through (") +
           (failure.isEmpty() ? QStringLiteral("no response") : failure) +
           QStringLiteral(").\n\nPower-cycle the terminal manually:\n\n"
                          "1. Unplug its power cable (or hold the power button).\n"
                          "2. Wait 10 seconds.\n"
                          "3. Plug it back in and wait for the idle screen (about 2 minutes).\n"
                          "4. Run the card sale again.");
}

QCoro::Task<void> GlobalPayMenuDialog::restartTerminalApp(QWidget* context)
{
    // The window can be closed during any of the waits below; this pointer then turns null, where
    // the raw one would dangle.
    QPointer<QWidget> window(context);
    // The texts and the icon are locals of the coroutine, so they stay alive while the
    // confirmation is open.
    const QString confirmLabel = QStringLiteral("Restart");
    const QIcon restartIcon = accentIcon("refresh");
    const QString question = QStringLiteral(
        "Use this when the terminal is stuck — sales not reaching it, endless busy, or a frozen "
        "screen.\n\nThe terminal's payment app restarts in place. No card payment can be taken until "
        "its idle screen returns (about 1-2 minutes).");
    const QString title = QStringLiteral("Restart Terminal App?");
    const QString cancelLabel = QStringLiteral("Cancel");
    QWidget* host = window;
    const bool confirmed =
        co_await showConfirmModal(host, confirmLabel, restartIcon, question, title, cancelLabel, false);
    // A refusal and a closed window both end here, before any command goes to the terminal.
    if (!confirmed || !window) {
        co_return;
    }
    ModalOptions waiting;
    // The cashier cannot dismiss the spinner; it stays until the command has finished and the code
    // below pops it.
    waiting.dismissible = false;
    QPointer<ModalRoute> spinner = OverlayLayer::of(window)->push(
        new ResponsiveDialog(DialogComponents::loadingIndicator(), std::nullopt, 200.0), waiting);
    GlobalTerminalResult result;
    // An exception is turned into an error message instead of leaving the coroutine, so the
    // spinner is still removed afterwards.
    try {
        result = co_await GlobalTerminalService::restartApp();
    } catch (const std::exception& e) {
        result = GlobalTerminalResult{};
        result.errorMessage = QString::fromUtf8(e.what());
    }
    // The route may already have gone together with its window. It is popped before the window
    // test, so the early return cannot leave the spinner standing.
    if (spinner) {
        spinner->pop();
    }
    if (!window) {
        co_return;
    }
    if (result.success) {
        const QIcon icon = accentIcon("check_circle");
        const QString message = QStringLiteral(
            "The payment app accepted the restart. Wait for the terminal to show its idle screen — "
            "about 1-2 minutes — then run the card sale again.");
        co_await infoModal(window, icon, message, kRestartedTitle);
        co_return;
    }
    const QIcon icon = accentIcon("do_not_disturb");
    // A missing error message becomes an empty text, which unreachableMessage shows as "no
    // response".
    const QString message = unreachableMessage(result.errorMessage.value_or(QString()));
    co_await infoModal(window, icon, message, kUnreachableTitle);
}

// The icon and texts are taken by value because the coroutine suspends while the dialog is open,
// and the caller's own objects need not last that long.
QCoro::Task<void> GlobalPayMenuDialog::infoModal(QWidget* context, QIcon icon, QString message, QString title)
{
    if (!context) {
        co_return;
    }
    // Captures copies too, so the body can be built whenever the modal code calls for it.
    const std::function<QWidget*()> builder = [icon, title, message] { return infoBody(icon, title, message); };
    co_await showResponsiveModalValue(context, builder);
}
