/*
 * Moves printers between the till's `printers` table and the backend, in two separate runs. The
 * download fetches the whole list first, then indexes the local rows by type and name, and inserts
 * or updates one record at a time. The upload reads the marked rows once and hands each to
 * uploadRow, which unmarks it, sends it as an update or stores it as new. The runs meet at
 * `is_offline`: the download passes over a row that has it set, and the upload clears it once the
 * backend has answered. Each run holds its own process-wide flag while it is suspended on requests
 * and writes.
 */
#include "functions/sync_printers.h"

#include "functions/sync_values.h"
#include "Local_db/local_db.h"
#include "helpers/secure_auth_helper.h"
#include "tab/register_request.h"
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

// Shared by every SyncPrinters object in the process, so a second object cannot start a download
// beside the first.
bool g_printersDownloading = false;

// Holds a run's in-flight flag from its start to its end, however it ends.
struct PrinterRunFlag {
    // The guard lives in the coroutine's frame, so the flag stays up across each co_await and
    // falls at whichever co_return, or exception, ends the run.
    explicit PrinterRunFlag(bool& flag) : on(flag) { on = true; }
    ~PrinterRunFlag() { on = false; }
    // A copy would lower the flag when it died, while the first guard's run was still going.
    PrinterRunFlag(const PrinterRunFlag&) = delete;
    PrinterRunFlag& operator=(const PrinterRunFlag&) = delete;
    bool& on;
};

// What the download needs to know of a row it may update: the id it holds now and whether an
// unsent edit protects it.
struct LocalPrinter {
    QString id;
    bool offline = false;
};

// Type "network" and name "Bar" give "network|Bar". The comparison is exact, so "bar" is another
// printer.
QString printerKey(const QString& connectionType, const QString& name)
{
    return connectionType + QLatin1Char('|') + name;
}

// A NULL column gives an empty key part, as a missing field of a backend record does through
// value_or.
QString storedPrinterText(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// The values shared by the insert and the update, in the order of kSharedColumns.
QVariantList sharedValues(const QJsonObject& r)
{
    // `ip_address` wins over `address`, and only null or a missing field passes the choice on: an
    // `ip_address` of "" is kept even when `address` has text. With neither, the column gets empty
    // text, not NULL.
    const QJsonValue ip = r.value(QStringLiteral("ip_address"));
    const QJsonValue address = r.value(QStringLiteral("address"));
    QVariant addressValue = QString();
    if (!ip.isNull() && !ip.isUndefined()) {
        addressValue = syncvalues::asIs(ip);
    } else if (!address.isNull() && !address.isUndefined()) {
        addressValue = syncvalues::asIs(address);
    }
    const QJsonValue deleted = r.value(QStringLiteral("is_deleted"));
    // Eleven values, bound by position: a change of order here must be made in kSharedColumns and
    // in the update's SET list too. `updated_at` is turned into local time, while `created_at` is
    // stored as it came. A missing `is_deleted` counts as 0, and true becomes 1.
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

// Only the insert uses this list; the update spells the same columns out. A new column therefore
// needs a place here, in sharedValues, in the update and one more placeholder in the insert.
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
    // This test has to come before the guard is made: a guard in the refused call would lower the
    // running call's flag on its way out.
    if (g_printersDownloading) {
        co_return;
    }
    // Nothing suspends between the test and this line, so two calls on one thread cannot both get
    // through.
    PrinterRunFlag flag(g_printersDownloading);
    // A client till prints on the server till's printers; the server till downloads them into
    // its own file. Writing them into the client's own file would only leave a stray copy.
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (role == AppTypeDetector::kClient) {
        qInfo().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers skipped on a client till");
        co_return;
    }
    PreferenceStore& prefs = platform::preferences();
    // Both query parameters are sent in any case: a missing business id goes as 0 and an empty
    // location as the word null.
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    QString locationText = shell_prefs::readText(QStringLiteral("location_id"));
    if (locationText.isEmpty()) {
        locationText = QStringLiteral("null");
    }
    // Opened ahead of the request, so a till whose file cannot be opened ends here without asking
    // the backend.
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
    // Only a 2xx answer goes on. A 503 is logged as "ERROR 503: HTTP 503", a request that ran out
    // of time as "ERROR null: timed out".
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
    // A body that is not JSON gives an empty object here, so `data` is undefined and the next test
    // catches both cases.
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!doc.isObject() || !data.isArray()) {
        qWarning().noquote() << QStringLiteral(
            "[SYNC_PRINTER] get-printers ERROR: the answer has no printer list");
        co_return;
    }
    const QJsonArray records = data.toArray();
    // An empty list changes nothing: local printers are not removed because the backend named
    // none.
    if (records.isEmpty()) {
        co_return;
    }

    const QString readSql =
        QStringLiteral("SELECT connection_type, name, id, is_offline FROM printers");
    // Read after the answer has arrived, not before the request, so a printer added or edited on
    // the till during the wait is in the index with its mark.
    const DbResult<DbRows> rows = co_await m_engine.getDataTable(readSql);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") + rows.error;
        co_return;
    }
    QHash<QString, LocalPrinter> index;
    for (const DbRow& row : rows.value) {
        const QString key = printerKey(storedPrinterText(row.value(QStringLiteral("connection_type"))),
                                       storedPrinterText(row.value(QStringLiteral("name"))));
        // When two rows share type and name, the one read last stands in the index. A NULL
        // `is_offline` reads as 0, which agrees with the COALESCE in the update.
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
        // The insert binds fourteen values: three of its own, then the eleven shared ones.
        // `is_offline` is a literal 0, since what came from the backend need not be sent back.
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
            // A failed write ends the run, and nothing here takes back the records written before
            // it. The next download goes through the whole list again and finds those as existing
            // rows.
            if (inserted.failed) {
                qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] get-printers ERROR: ") +
                                            inserted.error;
                co_return;
            }
            // A printer listed twice in one answer is found here the second time and becomes an
            // update, not a second row.
            index.insert(key, {recordId, false});
            continue;
        }
        const LocalPrinter local = index.value(key);
        // The row keeps its local values and none of the record is applied; the upload has to
        // clear the mark first.
        if (local.offline) {
            continue;
        }
        // The offline mark is read again at the write: an edit made here while the answer was on
        // its way survives.
        QVariantList args = shared;
        // The WHERE clause takes the type before the name, the reverse of how the shared values
        // begin. With these two the statement has thirteen bound values.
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

namespace {

// Separate from the download's flag, so an upload and a download may overlap. Between them a row
// is protected by the `is_offline` condition of the download's update and the `updated_at`
// condition of the upload's unmarking.
bool g_printersUploading = false;

// Invalid and null values both read as empty, so the callers need one isEmpty test to choose a
// fallback.
QString uploadText(const DbRow& row, const QString& column)
{
    const QVariant v = row.value(column);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// The upload's body, its keys in the backend's order.
QByteArray printerBody(const DbRow& row, bool deleted)
{
    const QString id = uploadText(row, QStringLiteral("id"));
    const QString printerId = uploadText(row, QStringLiteral("printer_id"));
    // `printer_id` is preferred, then `id`, then 0. The text forms only decide which one is
    // filled; the stored value itself is sent, so a number stays a number in the JSON.
    QVariant idValue = 0;
    if (!printerId.isEmpty()) {
        idValue = row.value(QStringLiteral("printer_id"));
    } else if (!id.isEmpty()) {
        idValue = row.value(QStringLiteral("id"));
    }
    const QString address = uploadText(row, QStringLiteral("address"));
    const QString profile = uploadText(row, QStringLiteral("capability_profile"));
    const QString port = uploadText(row, QStringLiteral("port"));
    auto json = [](const QVariant& v) { return QJsonValue::fromVariant(v); };
    // Columns passed through json keep their type, and a NULL one goes as null; those passed
    // through uploadText go as strings, NULL as "". The fallbacks are "default" for an empty
    // profile, the path for an empty address and 0 for an empty port.
    const QList<std::pair<QString, QJsonValue>> fields{
        {QStringLiteral("printer_id"), json(idValue)},
        {QStringLiteral("name"), uploadText(row, QStringLiteral("name"))},
        {QStringLiteral("business_id"), json(row.value(QStringLiteral("business_id")))},
        {QStringLiteral("location_id"),
         row.value(QStringLiteral("location_id")).isNull() ? QJsonValue(QString()) : json(row.value(QStringLiteral("location_id")))},
        {QStringLiteral("connection_type"), uploadText(row, QStringLiteral("connection_type"))},
        {QStringLiteral("capability_profile"), profile.isEmpty() ? QStringLiteral("default") : profile},
        {QStringLiteral("char_per_line"), json(row.value(QStringLiteral("char_per_line")))},
        {QStringLiteral("ip_address"), address.isEmpty() ? uploadText(row, QStringLiteral("path")) : address},
        {QStringLiteral("port"), port.isEmpty() ? QJsonValue(0) : json(row.value(QStringLiteral("port")))},
        {QStringLiteral("path"), uploadText(row, QStringLiteral("path"))},
        {QStringLiteral("created_by"), uploadText(row, QStringLiteral("created_by"))},
        {QStringLiteral("is_deleted"), deleted ? 1 : 0},
    };
    // The object is put together by hand because QJsonObject sorts its keys, which would lose the
    // order of the list above.
    QByteArray out("{");
    for (const auto& [key, value] : fields) {
        if (out.size() > 1) {
            out += ',';
        }
        // QJsonDocument writes only arrays and objects, so each key and value is wrapped in an
        // array and the brackets are cut off again: ["Bar"] becomes "Bar", with Qt doing the
        // quoting and escaping.
        const QJsonArray wrap{value};
        QByteArray v = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
        out += QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ':' +
               v.mid(1, v.size() - 2);
    }
    out += '}';
    return out;
}

HttpHeaders printerHeaders()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("Application/json")},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("Application/json")}};
}

// Without an answer, status and body are both logged as null, which tells a lost connection from a
// refusal by the backend.
void logUploadFailure(const QString& what, const RegisterAnswer& a)
{
    const QString status = a.answered() ? QString::number(a.status) : QStringLiteral("null");
    const QString body = a.answered() ? QString::fromUtf8(a.body) : QStringLiteral("null");
    qWarning().noquote() << QStringLiteral("[SYNC_PRINTER] ") + what + QStringLiteral(" ERROR ") + status +
                                QStringLiteral(": ") + body;
}

// Sends one marked row. Every write names the row by its rowid; the mark is cleared only while
// `updated_at` still holds what was sent.
QCoro::Task<void> uploadRow(DbRow row)
{
    LocalDB db;
    // `kb_rowid` is the alias given in sendPrinter's query, so the row must come from there. The
    // rowid identifies the row even while its `id` is empty or being replaced.
    const qint64 rowid = row.value(QStringLiteral("kb_rowid")).toLongLong();
    // Taken before the first suspension: it is the version of the row that the body describes,
    // whatever the table holds later.
    const QVariant sentStamp = row.value(QStringLiteral("updated_at"));
    const bool deleted = uploadText(row, QStringLiteral("is_deleted")) == QLatin1String("1");
    const QString id = uploadText(row, QStringLiteral("id")).trimmed();
    // An `id` that is blank or "0" means that the backend has not numbered this printer yet, and
    // this decides between the update and the store request.
    const bool known = !id.isEmpty() && id != QLatin1String("0");
    // IS also matches NULL with NULL, where = would not, so a row without a stamp can be unmarked.
    // If the row got another stamp during the request, the statement matches nothing and the mark
    // stays.
    const QString unmarkSql = QStringLiteral(
        "UPDATE printers SET is_offline = 0, updated_at = ? WHERE rowid = ? AND updated_at IS ?");
    if (deleted && !known) {
        // Deleted before it ever reached the backend: nothing to tell it.
        const QString sql = QStringLiteral("UPDATE printers SET is_offline = 0 WHERE rowid = ? AND updated_at IS ?");
        // The row itself remains, with `is_deleted` still 1; only its place in the upload queue
        // ends.
        const QVariantList args{rowid, sentStamp};
        co_await db.updateTable(sql, args);
        co_return;
    }
    const QByteArray body = printerBody(row, deleted);
    // A deletion of a known printer takes this way too: it is an ordinary update whose body has
    // `is_deleted` 1.
    if (known) {
        qInfo().noquote() << QStringLiteral("[SYNC_PRINTER] update-printer payload: ") + QString::fromUtf8(body);
        const QString path = QStringLiteral("update-printer/") + id;
        const HttpHeaders headers = printerHeaders();
        const QString noKey;
        const RegisterAnswer a = co_await RegisterRequest::post(path, body, headers, noKey);
        // Returning without touching the row is the retry: it is still marked, and the next run
        // reads it again.
        if (!a.ok()) {
            logUploadFailure(QStringLiteral("update-printer"), a);
            co_return;
        }
        // A success status with a blank body is not taken as acceptance, so the row stays marked.
        if (a.body.trimmed().isEmpty()) {
            co_return;
        }
        // The update's answer is not read for a time; the row gets the till's own present time as
        // its new `updated_at`.
        const QVariantList args{syncvalues::nowStamp(), rowid, sentStamp};
        co_await db.updateTable(unmarkSql, args);
        co_return;
    }

    // A new printer: its key is made once and kept with the row until the id is stored, so a
    // retry after a lost answer is the same printer at the backend.
    QString key = uploadText(row, QStringLiteral("upload_key"));
    // A key already in the row means that an earlier run got as far as preparing the store request
    // but did not get the id saved.
    const bool retry = !key.isEmpty();
    if (!retry) {
        key = RegisterRequest::newWriteKey();
        // Must be saved before the request goes out; if that fails nothing is sent and the next
        // run starts afresh. The statement leaves `updated_at` alone, so the later comparison with
        // the sent stamp still holds.
        const QString keySql = QStringLiteral("UPDATE printers SET upload_key = ? WHERE rowid = ?");
        const QVariantList keyArgs{key, rowid};
        const DbResult<DbNothing> kept = co_await db.updateTable(keySql, keyArgs);
        if (kept.failed) {
            co_return;
        }
    }
    qInfo().noquote() << QStringLiteral("[SYNC_PRINTER] store-printer payload: ") + QString::fromUtf8(body);
    const QString path = QStringLiteral("store-printer");
    const HttpHeaders headers = printerHeaders();
    const RegisterAnswer a = co_await RegisterRequest::post(path, body, headers, key);
    if (!a.ok()) {
        logUploadFailure(QStringLiteral("store-printer"), a);
        co_return;
    }
    if (a.body.trimmed().isEmpty()) {
        co_return;
    }
    const QJsonValue data = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("data"));
    // Only the first element of `data` is used. An empty list gives an undefined id, and the test
    // below returns with the key still in the row, so the next run repeats the same request.
    const QJsonObject first = data.toArray().at(0).toObject();
    const QJsonValue newId = first.value(QStringLiteral("id"));
    if (!data.isArray() || newId.isUndefined() || newId.isNull()) {
        co_return;
    }
    // The id is stored and the key dropped in one statement, so the row is at no time without
    // both. There is no stamp condition: the id is right even if the row was edited meanwhile, and
    // that edit then goes out as an update.
    const QString idSql = QStringLiteral("UPDATE printers SET id = ?, upload_key = NULL WHERE rowid = ?");
    const QVariantList idArgs{newId.toVariant(), rowid};
    const DbResult<DbNothing> stored = co_await db.updateTable(idSql, idArgs);
    if (stored.failed) {
        co_return;
    }
    // A retried key is answered with the printer as it was first stored, which may be older than
    // this row: the row then stays marked and goes as an update next time.
    if (!retry) {
        // Here the row takes the backend's own `updated_at`, converted to local time, unlike the
        // update branch with its till time.
        const QVariantList args{syncvalues::localStamp(first.value(QStringLiteral("updated_at"))), rowid, sentStamp};
        co_await db.updateTable(unmarkSql, args);
    }
    // Rows of `kots` are matched by the printer name that was sent and given the backend's id.
    // This also happens after a retry, where the printer stays marked.
    const QString kotSql = QStringLiteral("UPDATE kots SET printer_id = ? WHERE printer_name = ?");
    const QVariantList kotArgs{newId.toVariant(), uploadText(row, QStringLiteral("name"))};
    co_await db.updateTable(kotSql, kotArgs);
}

} // namespace

bool SyncPrinters::uploading()
{
    return g_printersUploading;
}

QCoro::Task<void> SyncPrinters::sendPrinter()
{
    if (g_printersUploading) {
        co_return;
    }
    PrinterRunFlag flag(g_printersUploading);
    LocalDB db;
    co_await db.getDB();
    // The rowid is selected by name because * does not list it. The set of rows is fixed by this
    // one read, so a row marked during the run waits for the next.
    const QString sql =
        QStringLiteral("SELECT rowid AS kb_rowid, * FROM printers WHERE is_offline = 1 ORDER BY rowid");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    for (const DbRow& row : rows.value) {
        // Each row is finished before the next starts, and a row that fails only returns from
        // uploadRow, so the ones after it are still sent.
        co_await uploadRow(row);
    }
}
