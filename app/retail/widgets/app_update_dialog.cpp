/*
 * Offers an available update as a button and tells the user where updates come from. The slot
 * listens to AppUpdater and rebuilds its button on each change; pressing the button runs
 * checkForUpdatesNow, which shows a notice built from updateDownloadUrl.
 */
#include "retail/widgets/app_update_dialog.h"

#include "build_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_widgets.h"
#include "services/app_update_checker.h"

#include <QHBoxLayout>
#include <QPointer>

AppUpdateButton::AppUpdateButton(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    connect(&AppUpdater::available(), &AppUpdater::changed, this, [this] { refresh(); });
    refresh();
}

QSize AppUpdateButton::sizeHint() const
{
    // An empty box while no update is offered.
    return m_button ? m_button->sizeHint() : QSize(0, 0);
}

void AppUpdateButton::refresh()
{
    // The old button goes first, since its caption carries the version; deleting it also takes it
    // out of the layout.
    delete m_button;
    m_button = nullptr;
    const std::optional<AvailableUpdate> update = AppUpdater::available().value();
    if (update) {
        QPointer<AppUpdateButton> self(this);
        m_button = new RButton(
            QStringLiteral("Update ") + update->version,
            [self] {
                if (self) {
                    checkForUpdatesNow(self);
                }
            },
            RButton::Options{.icon = QStringLiteral("download")}, this);
        layout()->addWidget(m_button);
    }
    setVisible(update.has_value());
    // sizeHint may have just switched between 0 by 0 and the button's size, so the parent layout
    // must ask again.
    updateGeometry();
}

QUrl updateDownloadUrl()
{
    const std::optional<QString> set = platform::preferences().getString(kUpdateDownloadKey);
    // A setting of only blanks counts as unset and falls through to the web site's address.
    if (set && !set->trimmed().isEmpty()) {
        return QUrl(set->trimmed());
    }
    return QUrl(QStringLiteral(KB_PRODUCT_URL) + QStringLiteral("/public/KavroBooks.msix"));
}

QString updateNoticeText()
{
    return QStringLiteral("This copy updates from ") + updateDownloadUrl().toString() +
           QStringLiteral(", the download the website links to.");
}

QCoro::Task<void> checkForUpdatesNow(QWidget* context)
{
    const QString message = updateNoticeText();
    const QString title = QStringLiteral("Updates");
    co_await rNotice(context, message, title);
}
