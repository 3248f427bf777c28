/*
 * Gathers what a till needs to reach the Gravity API: a checked base address, the organisation id
 * from the local database and the token from the secure store. load gives its inputs only when all
 * three are present. apiBaseUrl reports a missing or refused address as an empty text, which load
 * then counts as not set up.
 */
#include "functions/gravity_settings.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "services/books_server.h"

#include <QDebug>
#include <QUrl>

namespace {

QString& defaultGravityBase()
{
    static QString base;
    return base;
}

} // namespace

void GravitySettings::setDefaultBaseUrl(const QString& url)
{
    defaultGravityBase() = url.trimmed();
}

// A stored preference wins; a blank one falls back to the default, which must have been set
// beforehand to have an effect.
QString GravitySettings::apiBaseUrl()
{
    QString base =
        platform::preferences().getString(kBaseUrlKey).value_or(QString()).trimmed();
    if (base.isEmpty()) {
        base = defaultGravityBase();
    }
    // Paths added to the base begin with a slash, so a base ending in "api//" is cut back to
    // "api".
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        return QString();
    }
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty() || !BooksServer::isSafeAddress(url)) {
        qWarning().noquote() << "[GRAVITY] the Gravity API address is not a safe address "
                                "(https, or http on this computer only); not used";
        return QString();
    }
    return base;
}

// The bid is stored as a number, so 12.0 is cast to give a key ending in "_12". Without a bid the
// key is the bare prefix.
QString GravitySettings::tokenKey()
{
    const std::optional<double> bid = platform::preferences().getNumber(QStringLiteral("bid"));
    return QStringLiteral("gravity_terminal_token_") +
           (bid ? QString::number(static_cast<qint64>(*bid)) : QString());
}

// Encoding keeps each id within one segment: "a/b" becomes "a%2Fb". The base must come without a
// final slash, as apiBaseUrl returns it.
QString GravitySettings::transactionUrl(const QString& base, const QString& oid,
                                        const QString& externalId)
{
    return base + QStringLiteral("/virtualterminal/v1/orgs/") +
           QString::fromLatin1(QUrl::toPercentEncoding(oid)) + QStringLiteral("/transactions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(externalId));
}

QCoro::Task<std::optional<GravityPayInputs>> GravitySettings::load()
{
    GravityPayInputs in;
    in.apiBaseUrl = apiBaseUrl();
    LocalDB db;
    const QString sql = QStringLiteral("SELECT * FROM gravity_payment_setting LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (!rows.failed && !rows.value.isEmpty()) {
        in.oid = rows.value.first().value(QStringLiteral("oid")).toString().trimmed();
    }
    const QString key = tokenKey();
    const SecureStoreResult token = co_await platform::secureStore().read(key);
    // A failed read and an absent token both become an empty text, which the check below turns
    // into no settings.
    in.token = token.ok ? token.value.value_or(QString()) : QString();
    if (in.apiBaseUrl.isEmpty() || in.oid.isEmpty() || in.token.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[GRAVITY] not set up on this till (address %1, "
                                               "organisation %2, token %3)")
                                    .arg(in.apiBaseUrl.isEmpty() ? "missing" : "set",
                                         in.oid.isEmpty() ? "missing" : "set",
                                         in.token.isEmpty() ? "missing" : "set");
        co_return std::nullopt;
    }
    co_return in;
}
