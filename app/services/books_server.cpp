#include "services/books_server.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

namespace {

// Deliberately unresolvable until configured: a build that nobody pointed at a backend must not
// send its credential to whatever answers for a guessed host name.
QString& configuredDefault()
{
    static QString url = QStringLiteral("https://books.kavrobooks.invalid/connector/api/");
    return url;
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

} // namespace BooksServer
