/*
 * Draws the terminal menu and runs its four actions, keeping the busy state that decides whether
 * buttons or a progress view are shown. History and the receipt reprint first note the host
 * window, then close the menu and carry on over that window. Sync and reboot keep the menu open:
 * setBusy hides the frame's close button and redraws, and the result appears as a snack bar once
 * the service answers. A redraw replaces the whole body, so button pointers taken before it must
 * not be kept.
 */
#include "dialog/moneris_menu_dialog.h"

#include "dialog/card_printouts.h"
#include "dialog/global_pay_history_dialog.h"
#include "functions/moneris_cloud_service.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QVBoxLayout>

namespace {

// A function-local static is built on first use, so the reset registration below can run during
// static initialisation whatever the order of the files.
MonerisMenuDialog::Hooks& menuHooks()
{
    static MonerisMenuDialog::Hooks h;
    return h;
}

const bool monerisMenuResetHook = [] {
    platform::onReset([] { menuHooks() = {}; });
    return true;
}();

} // namespace

void MonerisMenuDialog::setHooks(Hooks hooks)
{
    menuHooks() = std::move(hooks);
}

MonerisMenuDialog::MonerisMenuDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonerisMenuDialog"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

ResponsiveDialog* MonerisMenuDialog::build()
{
    return new ResponsiveDialog(new MonerisMenuDialog, kTitle, std::nullopt, true);
}

QCoro::Task<void> MonerisMenuDialog::open(QWidget* context)
{
    ResponsiveDialog* dialog = build();
    co_await showOverlayDialog(context, dialog);
}

// Climbs the parent chain because the frame may hold this widget several levels down. Returns null
// while the menu has no frame, as during the constructor's rebuild.
ResponsiveDialog* MonerisMenuDialog::frame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* f = qobject_cast<ResponsiveDialog*>(w)) {
            return f;
        }
    }
    return nullptr;
}

// The object name doubles as the label. The list is empty while busy, since that view adds no
// buttons.
QStringList MonerisMenuDialog::buttonLabels() const
{
    QStringList out;
    for (const auto& b : m_buttons) {
        if (b) {
            out << b->objectName();
        }
    }
    return out;
}

QWidget* MonerisMenuDialog::buttonFor(const QString& label) const
{
    for (const auto& b : m_buttons) {
        if (b && b->objectName() == label) {
            return b;
        }
    }
    return nullptr;
}

void MonerisMenuDialog::closeMenu()
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop();
    }
}

// Both fields are set before rebuild, which reads them to choose the view.
void MonerisMenuDialog::setBusy(bool busy, const QString& text)
{
    m_busy = busy;
    m_busyText = text;
    if (ResponsiveDialog* f = frame(); f && f->closeButton()) {
        // No way out of the menu while the terminal works.
        f->closeButton()->setVisible(!busy);
    }
    rebuild();
}

void MonerisMenuDialog::rebuild()
{
    // Deletion is deferred because a click on a button inside this body can lead here. Deleting at
    // once would destroy the button while its handler is still running.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_buttons.clear();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setSpacing(10);
    m_column->addWidget(m_body);
    if (m_busy) {
        column->addWidget(DialogComponents::loadingIndicator(m_busyText), 0, Qt::AlignCenter);
        m_body->show();
        return;
    }
    // The button actions hold a guarded pointer, so a click handled after the menu is gone does
    // nothing.
    QPointer<MonerisMenuDialog> self(this);
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    auto add = [&](const QString& label, const char* icon, bool primary, std::function<void()> act) {
        ButtonOptions options;
        options.isPrimary = primary;
        options.width = DialogComponents::kInfinite;
        options.icon = asset_icons::icon(QString::fromLatin1(icon),
                                         primary ? roles.onPrimary : roles.accent);
        KitButton* b = DialogComponents::button(std::move(act), label, options);
        b->setObjectName(label);
        column->addWidget(b);
        m_buttons << b;
    };
    add(QStringLiteral("Card Transaction History"), "ticket", true, [self] {
        if (self) {
            self->showHistory();
        }
    });
    add(QStringLiteral("Print Last Card Receipt"), "note", false, [self] {
        if (self) {
            self->printLast();
        }
    });
    add(QStringLiteral("Sync Terminal with Moneris"), "refresh", false, [self] {
        if (self) {
            self->runSync();
        }
    });
    add(QStringLiteral("Reboot Terminal"), "refresh", false, [self] {
        if (self) {
            self->runReboot();
        }
    });
    m_body->show();
}

void MonerisMenuDialog::showHistory()
{
    // The host is looked up while the menu is still in the overlay; afterwards the widget may no
    // longer lead to it.
    QWidget* window = OverlayLayer::hostOf(this);
    closeMenu();
    if (!window) {
        return;
    }
    if (menuHooks().openHistory) {
        menuHooks().openHistory(window);
        return;
    }
    GlobalPayHistoryDialog::open(window); // not awaited: it closes by itself
}

QCoro::Task<void> MonerisMenuDialog::printLast()
{
    // The menu may be deleted during the wait, so the code after it uses only this guarded local
    // and static texts, not members.
    QPointer<QWidget> window = OverlayLayer::hostOf(this);
    closeMenu();
    bool printed = false;
    if (menuHooks().printLatest) {
        printed = co_await menuHooks().printLatest();
    } else {
        printed = co_await CardPrintouts::printLatestCardReceiptAuto();
    }
    if (window) {
        showSnackBar(window, printed ? kPrintedText : kNothingToPrintText);
    }
}

QCoro::Task<void> MonerisMenuDialog::runSync()
{
    QPointer<MonerisMenuDialog> self(this);
    setBusy(true, kSyncBusyText);
    const MonerisAdminResult result = co_await MonerisCloudService::syncTerminal();
    // The window can be torn down during the wait; touching members then would be a use after
    // free.
    if (!self) {
        co_return;
    }
    setBusy(false, QString());
    showSnackBar(this, result.message);
}

QCoro::Task<void> MonerisMenuDialog::runReboot()
{
    QPointer<MonerisMenuDialog> self(this);
    const QIcon icon =
        asset_icons::icon(QStringLiteral("refresh"), textRoles(ThemeApplier::current()).accent);
    const bool confirmed = co_await showConfirmModal(
        this, QStringLiteral("Reboot"), icon,
        QStringLiteral("The terminal will be unavailable for 1-2 minutes while it restarts. Don't "
                       "reboot in the middle of a customer's payment."),
        QStringLiteral("Reboot terminal?"), QStringLiteral("Cancel"));
    // Nothing is sent until the cashier confirms. The menu is checked too, since it may have gone
    // while the question was open.
    if (!confirmed || !self) {
        co_return;
    }
    setBusy(true, kRebootBusyText);
    const MonerisAdminResult result = co_await MonerisCloudService::rebootTerminal();
    if (!self) {
        co_return;
    }
    setBusy(false, QString());
    showSnackBar(this, result.message);
}
