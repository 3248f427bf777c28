// The server till's address and its waiting held orders.
#include "functions/client_server_helper.h"

#include "Local_db/local_db.h"
#include "Local_db/server_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>

DbResult<QString> ClientServerHelper::getLocalServerUrl()
{
    PreferenceStore& prefs = platform::preferences();
    const QString url = prefs.getString(QStringLiteral("server_url")).value_or(QString()).trimmed();
    // A configured server_url is returned as written apart from trimming; server_ip and
    // server_port are then not consulted.
    if (!url.isEmpty()) {
        return DbResult<QString>::success(url);
    }
    const QString ip = prefs.getString(QStringLiteral("server_ip")).value_or(QString()).trimmed();
    if (ip.isEmpty()) {
        return DbResult<QString>::failure(kNotConfigured);
    }
    // The port may be stored as an integer or as text. The text is parsed only when the integer
    // read gives nothing.
    std::optional<qint64> port = prefs.getInt(QStringLiteral("server_port"));
    if (!port) {
        bool ok = false;
        const qint64 n = prefs.getString(QStringLiteral("server_port"))
                             .value_or(QString())
                             .trimmed()
                             .toLongLong(&ok);
        if (ok) {
            port = n;
        }
    }
    // Only 1 to 65535 is accepted. A stored 0 or 70000, like an unreadable text, falls back to
    // kDefaultPort.
    const qint64 p = port && *port > 0 && *port < 65536 ? *port : kDefaultPort;
    return DbResult<QString>::success(QStringLiteral("http://%1:%2").arg(ip).arg(p));
}

QCoro::Task<DbRows> ClientServerHelper::getRealTimeDataFromLocalServer()
{
    const DbResult<QString> address = getLocalServerUrl();
    // The address serves only as a check that something is configured; its value is not used
    // further down.
    if (address.failed) {
        co_return DbRows();
    }
    // Only the paired server till is asked, never an address typed as text alone.
    const QString paired = LocalDbManager::instance().serverUrl();
    if (paired.isEmpty()) {
        co_return DbRows();
    }
    ServerDB server(paired);
    const QString sql =
        QStringLiteral("select * from hold_sales_local where is_offline = 1 or is_sent = 0");
    const QVariantList none;
    const DbResult<DbRows> rows = co_await server.getDataTable(sql, none);
    // Either sign of failure, the flag or an error text, discards the rows, so callers cannot tell
    // a failed read from a server till with nothing waiting.
    if (rows.failed || !rows.error.isEmpty()) {
        co_return DbRows();
    }
    const DbRows out = rows.value;
    co_return out;
}
