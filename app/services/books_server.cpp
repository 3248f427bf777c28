#include "services/books_server.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// Deliberately unresolvable until configured: a build that nobody pointed at a backend must not
// send its credential to whatever answers for a guessed host name.
QString& configuredDefault()
{
    static QString url = QStringLiteral("https://books.kavrobooks.invalid/connector/api/");
    return url;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

namespace BooksServer {

QString baseUrl()
{
    const auto pref = platform::preferences().getString(kBaseUrlKey);
    if (pref && !pref->trimmed().isEmpty()) {
        return pref->trimmed();
    }
    return configuredDefault();
}

QString defaultBaseUrl()
{
    return configuredDefault();
}

void setDefaultBaseUrl(const QString& url)
{
    if (!url.trimmed().isEmpty()) {
        configuredDefault() = url.trimmed();
    }
}

bool isSafeAddress(const QUrl& url)
{
    // The credential must never travel in the clear beyond this computer.
    if (!url.isValid()) {
        return false;
    }
    if (url.scheme() == QStringLiteral("https")) {
        return true;
    }
    return url.scheme() == QStringLiteral("http") && isLoopbackHost(url.host());
}

} // namespace BooksServer
