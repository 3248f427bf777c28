#include "functions/sync_printers.h"

#include "functions/sync_values.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"
#include "services/url_controller.h"
#include "tab/shell_prefs.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

bool g_printersDownloading = false;

struct PrinterRunFlag {
    PrinterRunFlag() { g_printersDownloading = true; }
    ~PrinterRunFlag() { g_printersDownloading = false; }
    PrinterRunFlag(const PrinterRunFlag&) = delete;
    PrinterRunFlag& operator=(const PrinterRunFlag&) = delete;
};

struct LocalPrinter {
    QString id;
    bool offline = false;
};

QString printerKey(const QString& connectionType, const QString& name)
{
    return connectionType + QLatin1Char('|') + name;
}

QString storedPrinterText(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// The values shared by the insert and the update, in the order of kSharedColumns.
QVariantList sharedValues(const QJsonObject& r)
{
    const QJsonValue ip = r.value(QStringLiteral("ip_address"));
    const QJsonValue address = r.value(QStringLiteral("address"));
    QVariant addressValue = QString();
    if (!ip.isNull() && !ip.isUndefined()) {
        addressValue = syncvalues::asIs(ip);
    } else if (!address.isNull() && !address.isUndefined()) {
        addressValue = syncvalues::asIs(address);
    }
    const QJsonValue deleted = r.value(QStringLiteral("is_deleted"));
    return {syncvalues::asIs(r.value(QStringLiteral("name"))),
            syncvalues::asIs(r.value(QStringLiteral("connection_type"))),
            syncvalues::asIs(r.value(QStringLiteral("capability_profile"))),
            syncvalues::asIs(r.value(QStringLiteral("char_per_line"))),
            addressValue,
            syncvalues::asIs(r.value(QStringLiteral("port"))),
            r.value(QStringLiteral("path")).isNull() || r.value(QStringLiteral("path")).isUndefined()
                ? QVariant(QString())
                : syncvalues::asIs(r.value(QStringLiteral("path"))),
            syncvalues::asIs(r.value(QStringLiteral("created_by"))),
            syncvalues::asIs(r.value(QStringLiteral("created_at"))),
            syncvalues::localStamp(r.value(QStringLiteral("updated_at"))),
            deleted.isNull() || deleted.isUndefined() ? QVariant(0) : syncvalues::asNumber(deleted)};
}

const char* const kSharedColumns =
    "name, connection_type, capability_profile, char_per_line, address, port, path, created_by, "
    "created_at, updated_at, is_deleted";

} // namespace

bool SyncPrinters::downloading()
{
    return g_printersDownloading;
}

QCoro::Task<void> SyncPrinters::getPrinter()
{
    if (g_printersDownloading) {
        co_return;
    }
    PrinterRunFlag flag;
    // A client till prints on the server till's printers; the server till downloads them into
    // its own file. Writing them into the client's own file would only leave a stray copy.
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        qInfo().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers skipped on a client till");
        co_return;
    }
    PreferenceStore& prefs = platform::preferences();
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    QString locationText = shell_prefs::readText(QStringLiteral("location_id"));
    if (locationText.isEmpty()) {
        locationText = QStringLiteral("null");
    }
    const DbResult<LocalDbHandle> opened = co_await m_engine.getDB();
    if (opened.failed) {
        qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") + opened.error;
        co_return;
    }

    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(UrlController().baseUrl + QStringLiteral("get-printers?location_id=") +
                    locationText + QStringLiteral("&business_id=") + QString::number(businessId));
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("Application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("Application/json")},
                    {QByteArrayLiteral("Authorization"),
                     SecureAuthHelper::memoryToken().value_or(QString()).toUtf8()}};
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kRequestLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status < 200 || a.status > 299) {
        const QString status = a.outcome == HttpAnswer::Outcome::Answered
                                   ? QString::number(a.status)
                                   : QStringLiteral("null");
        const QString why = a.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
                            : a.outcome == HttpAnswer::Outcome::Failed
                                ? (a.error.isEmpty() ? QStringLiteral("no answer") : a.error)
                                : QStringLiteral("HTTP ") + status;
        qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR ") + status +
                                    QStringLiteral(": ") + why;
        co_return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(a.body);
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!doc.isObject() || !data.isArray()) {
        qWarning().noquote() << QStringLiteral(
            "[SYNC_PRINTER] get-printers ERROR: the answer has no printer list");
        co_return;
    }
    const QJsonArray records = data.toArray();
    if (records.isEmpty()) {
        co_return;
    }

    const QString readSql =
        QStringLiteral("SELECT connection_type, name, id, is_offline FROM printers");
    const DbResult<DbRows> rows = co_await m_engine.getDataTable(readSql);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") + rows.error;
        co_return;
    }
    QHash<QString, LocalPrinter> index;
    for (const DbRow& row : rows.value) {
        const QString key = printerKey(storedPrinterText(row.value(QStringLiteral("connection_type"))),
                                       storedPrinterText(row.value(QStringLiteral("name"))));
        index.insert(key, {storedPrinterText(row.value(QStringLiteral("id"))),
                           row.value(QStringLiteral("is_offline")).toInt() == 1});
    }

    for (const QJsonValue& entry : records) {
        const QJsonObject r = entry.toObject();
        const QString type =
            syncvalues::textForm(r.value(QStringLiteral("connection_type"))).value_or(QString());
        const QString name = syncvalues::textForm(r.value(QStringLiteral("name"))).value_or(QString());
        const QString key = printerKey(type, name);
        const QString recordId =
            syncvalues::textForm(r.value(QStringLiteral("id"))).value_or(QString());
        const QVariantList shared = sharedValues(r);
        if (!index.contains(key)) {
            QVariantList args{syncvalues::asIs(r.value(QStringLiteral("id"))),
                              syncvalues::asIs(r.value(QStringLiteral("business_id"))),
                              syncvalues::asIs(r.value(QStringLiteral("location_id")))};
            args += shared;
            const QString insertSql =
                QStringLiteral("INSERT INTO printers (id, business_id, location_id, %1, is_offline) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)")
                    .arg(QLatin1String(kSharedColumns));
            const DbResult<qint64> inserted = co_await m_engine.insertToDB(insertSql, args);
            if (inserted.failed) {
                qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") +
                                            inserted.error;
                co_return;
            }
            index.insert(key, {recordId, false});
            continue;
        }
        const LocalPrinter local = index.value(key);
        if (local.offline) {
            continue;
        }
        // The offline mark is read again at the write: an edit made here while the answer was on
        // its way survives.
        QVariantList args = shared;
        args << type << name;
        const QString updateSql =
            QStringLiteral("UPDATE printers SET name = ?, connection_type = ?, capability_profile "
                           "= ?, char_per_line = ?, address = ?, port = ?, path = ?, created_by = "
                           "?, created_at = ?, updated_at = ?, is_deleted = ? WHERE "
                           "connection_type = ? AND name = ? AND COALESCE(is_offline, 0) = 0");
        const DbResult<DbNothing> updated = co_await m_engine.updateTable(updateSql, args);
        if (updated.failed) {
            qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") +
                                        updated.error;
            co_return;
        }
        if (!recordId.isEmpty() && recordId != local.id) {
            const QString kotSql =
                QStringLiteral("UPDATE kots SET printer_id = ? WHERE printer_name = ?");
            const QVariantList kotArgs{syncvalues::asIs(r.value(QStringLiteral("id"))), name};
            const DbResult<DbNothing> repointed = co_await m_engine.updateTable(kotSql, kotArgs);
            if (repointed.failed) {
                qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") +
                                            repointed.error;
                co_return;
            }
        }
    }
}

QCoro::Task<void> SyncPrinters::sendPrinter()
{
    co_return;
}
