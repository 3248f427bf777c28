/*
 * Builds a settings page with two buttons, each opening a further page as an admin level and
 * waiting for it to close. The quick-service entry first checks that its mode is on, and acts on
 * the result of the page it opened; the database entry ignores its result. Both run as coroutines
 * that may outlast the click.
 */
#include "screens/app_settings.h"

#include "admin/admin_embed.h"
#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "functions/common_functions.h"
#include "models/app_state.h"
#include "navigator.h"
#include "screens/database_settings.h"
#include "screens/qsr_settings_screen.h"
#include "widgets/kit_widgets.h"

#include <QVBoxLayout>

AppSettings::AppSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kb_app_settings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    col->addWidget(linedlg::label(QStringLiteral("Settings"), linedlg::Tone::Title, 18, 700));
    m_qsrEntry = new KitButton(QStringLiteral("QSR Settings"), KitButton::Variant::Outlined,
                               KitButton::Tone::Primary);
    m_qsrEntry->setObjectName(QStringLiteral("kb_app_settings_qsr"));
    m_qsrEntry->setLeadingIcon(linedlg::icon(QStringLiteral("tune")));
    m_qsrEntry->setAction([this] {
        // A guarded pointer rather than `this`, because the page can be destroyed while the
        // coroutine waits.
        QPointer<AppSettings> self(this);
        diagnostics::safeRun([self] { return openQsrSettings(self); });
    });
    col->addWidget(m_qsrEntry, 0, Qt::AlignLeft);
    m_databaseEntry = new KitButton(QStringLiteral("Database Settings"),
                                    KitButton::Variant::Outlined, KitButton::Tone::Primary);
    m_databaseEntry->setObjectName(QStringLiteral("kb_app_settings_database"));
    m_databaseEntry->setLeadingIcon(linedlg::icon(QStringLiteral("storage")));
    m_databaseEntry->setAction([] {
        // This coroutine lambda captures nothing, so nothing it needs is lost when the lambda
        // object goes away during the wait.
        diagnostics::safeRun([]() -> QCoro::Task<void> {
            const QVariant closed = co_await admin_embed::adminOpen(
                QStringLiteral("Database Settings"), [] { return new DatabaseSettingsPage; });
            (void)closed;
        });
    });
    col->addWidget(m_databaseEntry, 0, Qt::AlignLeft);
    col->addStretch(1);
}

QCoro::Task<void> AppSettings::openQsrSettings(QPointer<AppSettings> page)
{
    if (!page) {
        co_return;
    }
    if (!AppState::instance().isQsr()) {
        CommonFunctions::toastMsg(kQsrOffText, page);
        co_return;
    }
    const QVariant result = co_await admin_embed::adminOpen(QStringLiteral("QSR Settings"),
                                                            [] { return new QsrSettingsScreen; });
    // The page is checked again after the wait. The type is tested as well because `toBool` also
    // converts numbers and texts; just a real true counts as saved.
    if (!page || !(result.typeId() == QMetaType::Bool && result.toBool())) {
        co_return;
    }
    // Reload first, then close, so the register has been told before this page goes.
    AppState::instance().refreshQsrSettings();
    admin_embed::adminClose(page);
}
