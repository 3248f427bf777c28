/*
 * Decides whether the till counts as online by resolving one host name, with a time limit. The
 * host comes from a preference or, failing that, from the books backend's base URL. The client
 * role is checked first, so such a till does not wait for a lookup.
 */
#include "functions/check_internet.h"

#include "platform/host_resolver.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QUrl>

namespace {

QString hostSetting(const QString& key)
{
    const std::optional<QString> pref = platform::preferences().getString(key);
    const QString value = pref ? pref->trimmed() : QString();
    if (!value.isEmpty()) {
        return value;
    }
    // Only the host part is kept, since a name lookup takes no scheme, port or path.
    return QUrl(BooksServer::baseUrl()).host();
}

} // namespace

QString LookupHosts::onlineCheckHost()
{
    return hostSetting(kOnlineCheckHostKey);
}

QString LookupHosts::reachabilityHost()
{
    return hostSetting(kReachabilityHostKey);
}

QCoro::Task<std::optional<bool>> CheckInternetFunction::checkInternet()
{
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        co_return false;
    }
    const QString host = LookupHosts::onlineCheckHost();
    // Without a name there is nothing to look up, so the result is unknown rather than offline.
    if (host.isEmpty()) {
        co_return std::nullopt;
    }
    const HostLookup r = co_await lookupHostWithin(host, kLookupLimit);
    switch (r.outcome) {
    case HostLookup::Outcome::Found:
        if (r.hasAddress()) {
            co_return true;
        }
        co_return std::nullopt;
    // A timeout counts as a definite offline, just like a name that fails to resolve.
    case HostLookup::Outcome::SocketError:
    case HostLookup::Outcome::TimedOut:
        co_return false;
    case HostLookup::Outcome::OtherError:
        break;
    }
    // The lookup itself broke: no answer, which every caller takes as offline (errors travel
    // as values here, never across a coroutine).
    qWarning().noquote() << QStringLiteral("Online check lookup failed: ") + r.error;
    co_return std::nullopt;
}
