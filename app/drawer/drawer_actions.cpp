/*
 * Carries out the drawer menu's actions: clearing local data, syncing, opening the admin hub, the
 * about box and the theme, printer and scale pages. The longer actions are coroutines that ask for
 * a right or a confirmation, do their work and then report back through callbacks. They take the
 * calling widget as a QPointer, which turns null when the widget is destroyed during a wait, so it
 * is tested again before later use. Two static hooks are the shared state, and a platform reset
 * empties them.
 */
#include "drawer/drawer_actions.h"

#include "admin/admin_auth_gate.h"
#include "admin/admin_embed.h"
#include "admin/services/pos_permissions.h"
#include "config/app_version.h"
#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/printer_list.h"
#include "functions/common_functions.h"
#include "functions/data_last_synced.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "services/beep_service.h"
#include "services/master_data_completeness.h"
#include "tab/plain_page.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

// Returns true when it has opened the admin side itself. Unset or returning false, it makes
// admin() fall back to the placeholder page.
std::function<bool()> DrawerActions::booksAdminOpener;
std::function<void(const QString&)> DrawerActions::menuCommandRunner;

namespace {

// The constant exists only for its initialiser, which registers the reset callback while static
// objects are being set up. Without it a hook would outlive a reset and could call into objects
// that are gone.
const bool drawerHooksReset = [] {
    platform::onReset([] {
        DrawerActions::booksAdminOpener = {};
        DrawerActions::menuCommandRunner = {};
    });
    return true;
}();

// The sync's progress: "Please Wait", the spinner and "Syncing Data...", closed only by the sync.
QWidget* syncProgress()
{
    auto* box =
        new ResponsiveDialog(DialogComponents::loadingIndicator(QStringLiteral("Syncing Data...")),
                             QStringLiteral("Please Wait"));
    box->setObjectName(QStringLiteral("syncProgress"));
    return box;
}

// Stays suspended until the dialog's route is popped. The parameters are taken by value so that
// the coroutine keeps its own copies while it waits.
QCoro::Task<void> showSyncProgress(QPointer<QWidget> context, QWidget* box)
{
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed = co_await showOverlayDialog(context.data(), box, options);
    (void)closed;
}

// Popping the route is what lets showSyncProgress finish. A box already destroyed, or one with no
// route, is left alone.
void closeSyncProgress(const QPointer<QWidget>& box)
{
    if (box) {
        if (ModalRoute* route = ModalRoute::of(box)) {
            route->pop();
        }
    }
}

} // namespace

QString DrawerActions::legalNotice()
{
    return QStringLiteral("\u00A9 KavroBooks. All rights reserved.");
}

QString DrawerActions::supportEmail()
{
    return QStringLiteral("support@kavrobooks.com");
}

void DrawerActions::openPlainPage(QWidget* context, const QString& name, const QString& arrivesWith)
{
    if (!context) {
        return;
    }
    // Both texts are captured by value, so the builder does not depend on the caller's strings
    // still being alive when it runs.
    TabNavigator::nearestNavigator(context).push(
        [name, arrivesWith] { return new PlainPage(name, arrivesWith); });
}

void DrawerActions::openPrinterSetup(QWidget* context)
{
    if (!context) {
        return;
    }
    // The menu has already asked for the printer setup right.
    TabNavigator::nearestNavigator(context).push([] { return new AddEditPrinter; });
}

QCoro::Task<void> DrawerActions::clearLocalData(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const bool confirmed = co_await showConfirmModal(
        context.data(), kClearConfirm, asset_icons::icon(QStringLiteral("error"), theme.error, 24),
        kClearMessage, kClearTitle, QStringLiteral("Cancel"), true);
    // The widget can be destroyed while the question is open, so a yes alone is not enough to go
    // on.
    if (!confirmed || !context) {
        co_return;
    }
    // The sign-out refuses the wipe (and says so) while sales or held orders are unsent.
    co_await CommonFunctions::logoutAndNavigateToLogin(context, true);
}

// Only a sync that reaches the end beeps and calls onDone; a refused right, a reported failure or
// a destroyed context ends it early without either.
QCoro::Task<void> DrawerActions::syncCompanyData(QPointer<QWidget> context,
                                                 std::function<void()> onDone)
{
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.sync_database"));
    if (!allowed || !context) {
        co_return;
    }
    QPointer<QWidget> box(syncProgress());
    // Started without co_await so that the download runs while the box is up. Awaiting it would
    // never end, since the box is closed only further down in this same function.
    diagnostics::safeRun([context, b = box.data()] { return showSyncProgress(context, b); });
    DataLastSynced sync;
    const QString last = co_await sync.checkLastSync();
    // An empty last sync skips the download but not the rest: the contacts are still reconciled
    // and checked, and onDone still runs.
    if (!last.isEmpty()) {
        co_await sync.updateDataToLocalDB(last);
        const QStringList failures = DataLastSynced::lastSyncFailures();
        if (!failures.isEmpty()) {
            // The download reported its failure; the menu stays as it is.
            qWarning().noquote() << QStringLiteral("[SYNC] manual sync failed: ") +
                                        failures.join(QStringLiteral("; "));
            closeSyncProgress(box);
            co_return;
        }
    }
    // Completeness: the contacts downloaded again, then a check; their failures are not the menu's.
    const QString contacts = QStringLiteral("contacts");
    const bool reconciled = co_await MasterDataCompleteness::instance().reconcile(contacts);
    const bool checked = co_await MasterDataCompleteness::instance().checkNow();
    (void)reconciled;
    (void)checked;
    // Closed before the context test, so the box goes even when the menu's widget has been
    // destroyed. A new early return after the box is shown must close it too.
    closeSyncProgress(box);
    if (!context) {
        co_return;
    }
    BeepService::instance().beep();
    if (onDone) {
        onDone();
    }
}

// Anyone holding at least one admin tile right goes straight in; others need an approval from the
// dialog. onAllowed runs once entry is granted, before anything opens.
QCoro::Task<void> DrawerActions::admin(QPointer<QWidget> context, std::function<void()> onDone,
                                       std::function<void()> onAllowed)
{
    if (!context) {
        co_return;
    }
    QPointer<QWidget> anchor = context;
    const bool tileRight = co_await PosPermissions::hasAnyAdminTilePerm();
    if (!tileRight) {
        AdminAuthOptions options;
        options.subtitle = QStringLiteral("Manage products, categories, staff and settings");
        // One approval opens the hub once; it is not remembered for the next person at the till.
        options.oneShot = true;
        const bool approved =
            co_await showAdminAuthDialog(context.data(), QStringLiteral("Admin Access"), options);
        if (!approved) {
            co_return;
        }
    }
    if (!context) {
        co_return;
    }
    if (onAllowed) {
        onAllowed();
    }
    if (booksAdminOpener && booksAdminOpener()) {
        co_return;
    }
    // The admin hub arrives with the admin work; its place until then, which reports no change.
    if (anchor) {
        openPlainPage(anchor, QStringLiteral("AdminHubScreen"), QStringLiteral("the admin hub"));
    }
    (void)onDone;
}

QCoro::Task<void> DrawerActions::about(QPointer<QWidget> context)
{
    const QString name =
        platform::preferences().getString(QStringLiteral("_name")).value_or(QString());
    if (!context) {
        co_return;
    }
    QStringList lines{QStringLiteral("Version ") + appVersionText()};
    // A missing preference was turned into an empty string above, so both cases drop the line:
    // five entries with a name, four without, counting the blank one.
    if (!name.isEmpty()) {
        lines << QStringLiteral("Signed in as ") + name;
    }
    lines << QString() << legalNotice() << supportEmail();
    // The builder holds its own copy of the lines and makes the widgets only when it is called.
    co_await showResponsiveModalValue(context.data(), [lines] {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("aboutBox"));
        auto* column = new QVBoxLayout(body);
        for (const QString& line : lines) {
            auto* label = new QLabel(line, body);
            label->setObjectName(QStringLiteral("aboutLine"));
            column->addWidget(label);
        }
        auto* close = new KitButton(QStringLiteral("Close"), KitButton::Variant::Text,
                                    KitButton::Tone::Primary, body);
        close->setObjectName(QStringLiteral("aboutClose"));
        QPointer<QWidget> self(body);
        // The route is looked up at the click, because the body is not yet inside a dialog while
        // it is being built.
        close->setAction([self] {
            if (self) {
                if (ModalRoute* route = ModalRoute::of(self)) {
                    route->pop();
                }
            }
        });
        column->addWidget(close, 0, Qt::AlignRight);
        return new ResponsiveDialog(body, QStringLiteral("About KavroBooks"));
    });
}

QCoro::Task<void> DrawerActions::appTheme(QPointer<QWidget> context)
{
    (void)context;
    // The page builder captures nothing, so it does not depend on the menu's widget.
    const QVariant closed = co_await admin_embed::adminOpen(QStringLiteral("App Theme"), [] {
        return new PlainPage(QStringLiteral("ThemeSettingsScreen"),
                             QStringLiteral("the theme picker"));
    });
    (void)closed;
}

QCoro::Task<void> DrawerActions::weighingScale(QPointer<QWidget> context)
{
    // The scale shares the printer setup right, so a change to that key affects both. Unlike
    // openPrinterSetup, which relies on the menu having asked, this action asks for itself.
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.printer_setup"));
    if (!allowed || !context) {
        co_return;
    }
    const QVariant closed =
        co_await admin_embed::adminOpen(QStringLiteral("Weighing Scale Setup"), [] {
            return new PlainPage(QStringLiteral("WeighingScaleScreen"),
                                 QStringLiteral("the scale setup"));
        });
    (void)closed;
}
