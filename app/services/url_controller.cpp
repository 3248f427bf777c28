/*
 * Supplies the addresses for backend requests and pictures: the base URL is read once when a
 * controller is built, while the media and web hosts are looked up on each call.
 */
#include "services/url_controller.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/books_server.h"

#include <QUrl>

namespace {

QString hostSetting(const QString& key)
{
    const auto pref = platform::preferences().getString(key);
    QString host = pref ? pref->trimmed() : QString();
    if (host.isEmpty()) {
        const QUrl base(BooksServer::baseUrl());
        // A port in the base URL survives, and the slash lost with the path is added below.
        host = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                             QUrl::RemoveUserInfo)
                   .toString();
    }
    if (!host.endsWith(QLatin1Char('/'))) {
        host += QLatin1Char('/');
    }
    return host;
}

} // namespace

UrlController::UrlController() : baseUrl(BooksServer::baseUrl()) {}

QString UrlController::mediaHost()
{
    return hostSetting(kMediaHostKey);
}

QString UrlController::webHost()
{
    return hostSetting(kWebHostKey);
}
