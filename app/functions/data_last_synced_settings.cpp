// The settings syncs, the record upsert, the table refresh and the floor-plan exchange.
#include "functions/data_last_synced.h"

#include "functions/sync_values.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/qsr_settings_record.h"
#include "retail/services/pooled_http.h"
#include "services/beep_service.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace {

// The token goes into Authorization exactly as given, with no scheme word put before it, so
// whatever prefix the server expects must already be part of the token.
HttpHeaders settingsHeaders(const QString& token)
{
    return {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Authorization"), token.toUtf8()}};
}

// Serves both the floor-plan GET and the POST. The Content-Type matters for the POST, whose body
// is compact JSON.
HttpHeaders floorPlanHeaders(const QString& token)
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Authorization"), token.toUtf8()}};
}

// The parameters are taken by value so that the coroutine's frame holds its own copies while it is
// suspended. The answer comes back whatever its outcome or status, so callers must test the
// outcome first and read status or body only after that.
QCoro::Task<HttpAnswer> settingsGet(QString url, HttpHeaders headers)
{
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(url);
    call.headers = headers;
    const HttpAnswer a =
        co_await PooledHttp::instance().fetch(call, DataLastSynced::limits().settings);
    co_return a;
}

// Meant for answers whose outcome is not Answered. The time it quotes is the settings limit, so
// the text is right only for calls made under that limit, as the calls in this file are. Code that
// adds a call with another limit needs its own wording.
QString transportError(const HttpAnswer& a)
{
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        // Whole-number division drops the remainder: a count of 15000 reads as 15 s, and 2500
        // would read as 2 s.
        return QStringLiteral("no answer within %1 s")
            .arg(DataLastSynced::limits().settings.count() / 1000);
    }
    return a.error.isEmpty() ? QStringLiteral("no answer") : a.error;
}

// Reads an integer that may arrive as a number or as text. Null, an absent key, a bool, an array
// or an object all end at the fallback, and so does text that is not a number.
qint64 integerOr(const QJsonValue& v, qint64 fallback)
{
    if (v.isDouble()) {
        return syncvalues::asInt(v).value_or(fallback);
    }
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9e15) {
            return qint64(d);
        }
    }
    return fallback;
}

// Flags read as on at "1": on only when the text form is "1". Flags read as off at "0": off only
// when the text form is "0".
bool onAtOne(const QJsonObject& o, const char* key)
{
    // A value with no text form becomes an empty string, which is not "1", so the flag reads as
    // off.
    return syncvalues::textForm(o.value(QLatin1String(key))).value_or(QString()) ==
           QLatin1String("1");
}

bool offAtZero(const QJsonObject& o, const char* key)
{
    // The same empty string is not "0" either, so here a value with no text form reads as on.
    // Moving a field between the two readers therefore changes what it means when the server
    // leaves it out.
    return syncvalues::textForm(o.value(QLatin1String(key))).value_or(QString()) !=
           QLatin1String("0");
}

// Says how one server value becomes the stored number. The two flag forms agree on "0" and "1" and
// differ on everything else: OnAtOne then gives 0 and OffAtZero gives 1.
enum class QsrRead { Integer, OnAtOne, OffAtZero };

// One row ties together the JSON key in the answer, the column of the same name in qsr_settings
// and the local preference. The key is pasted into the SQL text as a column name, so it must be a
// fixed identifier that exists as a column.
struct QsrField {
    const char* key;
    QsrRead read;
    qint64 fallback;        // integers only
    const char* preference; // null: none
};

// The position in this list is what links a field to its value: _syncQsrSettings builds its
// values, column names and arguments by walking it in order. The list is static, so references to
// its rows stay valid across the co_awaits in that method. A new setting needs a row here and a
// column in the table; several preference names differ from their keys, as show_split_button and
// qsr_show_split do.
const QList<QsrField>& qsrFields()
{
    static const QList<QsrField> fields{
        {"category_count", QsrRead::Integer, 8, "qsr_category_count"},
        {"product_columns", QsrRead::Integer, 5, "qsr_product_columns"},
        {"product_caps", QsrRead::OnAtOne, 0, "qsr_product_caps"},
        {"category_caps", QsrRead::OnAtOne, 0, "qsr_category_caps"},
        {"show_search", QsrRead::OnAtOne, 0, "qsr_show_search"},
        {"show_pay_button", QsrRead::OffAtZero, 0, "qsr_show_pay_button"},
        {"show_split_button", QsrRead::OffAtZero, 0, "qsr_show_split"},
        {"show_delivery_button", QsrRead::OnAtOne, 0, "qsr_show_delivery_button"},
        {"category_columns", QsrRead::Integer, 1, "qsr_category_columns"},
        {"show_food_dots", QsrRead::OnAtOne, 0, "qsr_show_food_dots"},
        {"show_product_image", QsrRead::OnAtOne, 0, "qsr_show_product_image"},
        {"show_modifier_popup", QsrRead::OnAtOne, 0, "qsr_show_modifier_popup"},
        {"is_qsr_enabled", QsrRead::OnAtOne, 0, nullptr},
        {"print_all_invoices", QsrRead::OffAtZero, 0, "qsr_print_all"},
        {"show_clear_btn", QsrRead::OnAtOne, 0, "qsr_show_clear_btn"},
        {"show_adjust_btn", QsrRead::OnAtOne, 0, "qsr_show_adjust_btn"},
        {"show_print_toggle_btn", QsrRead::OnAtOne, 0, "qsr_show_print_toggle_btn"},
        {"beep_sound_enabled", QsrRead::OffAtZero, 0, "beep_sound_enabled"},
        {"cart_position_right", QsrRead::OffAtZero, 0, "qsr_cart_position_right"},
        {"quantity_first", QsrRead::OnAtOne, 0, "qsr_quantity_first"},
    };
    return fields;
}

// Gives each field as an integer, flags as 0 or 1, so that one list can hold them all and be bound
// straight into the SQL.
qint64 qsrValue(const QJsonObject& data, const QsrField& f)
{
    switch (f.read) {
    case QsrRead::Integer: {
        const QJsonValue v = data.value(QLatin1String(f.key));
        if (v.isDouble() && syncvalues::asInt(v) && double(*syncvalues::asInt(v)) == v.toDouble()) {
            return *syncvalues::asInt(v);
        }
        // Text and missing values end up here: "6" gives 6, while an absent category_count gives
        // its fallback of 8.
        return integerOr(v, f.fallback);
    }
    case QsrRead::OnAtOne:
        return onAtOne(data, f.key) ? 1 : 0;
    case QsrRead::OffAtZero:
        return offAtZero(data, f.key) ? 1 : 0;
    }
    // Reached only if read holds a value outside the enum, since each case above returns.
    return 0;
}

// The list under the first element's `result`, when the body is such a list.
std::optional<QJsonArray> firstResult(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // The expected shape is [{"result": [...]}]. A body that is not valid JSON gives a null
    // document, which is not an array, so it also ends here. Callers must keep no value apart from
    // an empty list: the first means the answer had another shape, the second that the server
    // listed nothing.
    if (!doc.isArray() || doc.array().isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue result = doc.array().first().toObject().value(QStringLiteral("result"));
    if (!result.isArray()) {
        return std::nullopt;
    }
    return result.toArray();
}

QString timeOf(const QJsonObject& o)
{
    const QJsonValue v = o.value(QStringLiteral("updated_at"));
    // A missing, null or non-text updated_at gives an empty string rather than the current time. A
    // caller that needs a real time must fill it in, as syncFloorPlansFromServer does.
    return v.isString() ? syncvalues::localStamp(v) : QString();
}

} // namespace

// ---- record upsert ----

QCoro::Task<DbResult<DbNothing>> DataLastSynced::_upsertRecord(QVariant id, DbStatement insert,
                                                               QString table, DbStatement update)
{
    // A table name cannot be bound as a parameter, so it is put into the query text and has to
    // look like a plain identifier first: "res_tables" passes, "2nd" and "a b" are refused. The
    // check covers only the existence query. The insert and update arrive ready made, and the
    // caller must build them for this same table and id.
    if (!QRegularExpression(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$")).match(table).hasMatch()) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("Invalid table name: ") + table);
    }
    const QString exists =
        QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1 WHERE id = ?) AS is_exist").arg(table);
    const QVariantList args{id};
    const DbResult<DbRows> found = co_await m_db.getDataTable(exists, args);
    // SELECT EXISTS yields one row whether or not the id is there, so an empty result means the
    // query gave no answer. Taking it for "not found" would lead to an insert of a row that may
    // already exist.
    if (found.failed || !found.error.isEmpty() || found.value.isEmpty()) {
        co_return DbResult<DbNothing>::failure(
            found.error.isEmpty() ? QStringLiteral("no answer to the existence check")
                                  : found.error);
    }
    // is_exist is 1 or 0 and is compared as text, which works whether the database layer hands it
    // over as a number or as a string.
    if (found.value.first().value(QStringLiteral("is_exist")).toString() == QLatin1String("1")) {
        const DbResult<DbNothing> r = co_await m_db.updateTable(update.sql, update.args);
        co_return r;
    }
    const auto r = co_await m_db.insertToDB(insert.sql, insert.args);
    // Only the error of the insert is passed on; whatever else its result holds is dropped, so
    // that both branches answer with the same type.
    if (r.failed) {
        co_return DbResult<DbNothing>::failure(r.error);
    }
    co_return DbResult<DbNothing>::success();
}

// Fetches the table list and upserts it row by row through _upsertRecord. Failures are logged and
// never returned, so a caller cannot tell from the result whether the refresh worked. The rows are
// not wrapped in one transaction: when row 5 fails, rows 1 to 4 stay written and the rest are not
// tried.
QCoro::Task<void> DataLastSynced::refreshTables()
{
    const QString token = SecureAuthHelper::memoryToken().value_or(QString());
    const QString failedLine =
        QStringLiteral("refreshTables failed (catches up on next full sync): ");
    const auto opened = co_await m_db.getDB();
    // Opening the database comes first, so that no request is sent when its answer could not be
    // stored.
    if (opened.failed) {
        qWarning().noquote() << failedLine + opened.error;
        co_return;
    }
    const QString url = baseUrl() + QStringLiteral("tables-json");
    const HttpHeaders headers = settingsHeaders(token);
    const HttpAnswer a = co_await settingsGet(url, headers);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qWarning().noquote() << failedLine + transportError(a);
        co_return;
    }
    QJsonParseError error;
    // This parse is there for its error text; firstResult parses the body again for the list.
    // Broken JSON is therefore logged with a reason, while valid JSON of another shape ends
    // quietly just below.
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << failedLine + error.errorString();
        co_return;
    }
    const std::optional<QJsonArray> tables = firstResult(a.body);
    if (!tables) {
        co_return;
    }
    for (const QJsonValue& v : *tables) {
        const QJsonObject t = v.toObject();
        const QJsonValue updated = t.value(QStringLiteral("updated_at"));
        // Null or absent is accepted and leaves the time empty. A number, bool, array or object
        // stops the whole refresh at this row, and the rows before it keep their new values.
        if (!updated.isNull() && !updated.isUndefined() && !updated.isString()) {
            qWarning().noquote() << failedLine + QStringLiteral("updated_at is not a time text");
            co_return;
        }
        const QString time = timeOf(t);
        const QVariant id = syncvalues::asNumber(t.value(QStringLiteral("id")));
        // The order here must match both statements: six values in the order of the UPDATE's SET
        // list and of the INSERT's columns after id. The update appends id for its WHERE and the
        // insert puts it in front, which makes seven values for seven marks in each.
        const QVariantList common{syncvalues::asNumber(t.value(QStringLiteral("business_id"))),
                                  syncvalues::asNumber(t.value(QStringLiteral("location_id"))),
                                  _esc(t.value(QStringLiteral("name"))),
                                  syncvalues::asText(t.value(QStringLiteral("table_status"))),
                                  syncvalues::asText(t.value(QStringLiteral("deleted_at"))),
                                  time};
        DbStatement update{QStringLiteral("UPDATE res_tables SET business_id = ?, location_id = ?, "
                                          "name = ?, table_status = ?, deleted_at = ?, updated_at "
                                          "= ?, is_offline = 1 WHERE id = ?"),
                           common + QVariantList{id}};
        DbStatement insert{QStringLiteral("INSERT INTO res_tables (id, business_id, location_id, "
                                          "name, table_status, deleted_at, updated_at) VALUES (?, "
                                          "?, ?, ?, ?, ?, ?)"),
                           QVariantList{id} + common};
        const QString table = QStringLiteral("res_tables");
        const DbResult<DbNothing> r = co_await _upsertRecord(id, insert, table, update);
        if (r.failed) {
            qWarning().noquote() << failedLine + r.error;
            co_return;
        }
    }
}

// ---- floor plans ----

QCoro::Task<void> DataLastSynced::syncFloorPlansFromServer()
{
    // The flow is: fetch, check the answer, make sure no local plan waits to be sent, then update
    // the active plan or insert one. Only the first plan of the answer is used. The local rows are
    // found by the till's own bid and location_id, not by the ids inside the answer.
    PreferenceStore& prefs = platform::preferences();
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    const QString failedLine = QStringLiteral("Error syncing floor plans from server: ");
    qInfo().noquote() << QStringLiteral("[FloorPlanSync] Syncing floor plans for business_id=%1, "
                                        "location_id=%2")
                             .arg(bid)
                             .arg(location);
    const QString token = SecureAuthHelper::memoryToken().value_or(QString());
    const QString url =
        baseUrl() +
        QStringLiteral("floor-plan?business_id=%1&location_id=%2").arg(bid).arg(location);
    const HttpHeaders headers = floorPlanHeaders(token);
    const HttpAnswer a = co_await settingsGet(url, headers);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qWarning().noquote() << failedLine + transportError(a);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[FloorPlanSync] Server response status: %1").arg(a.status);
    // Any status but 200 ends the sync with only the status logged, and the local plan stays as it
    // was.
    if (a.status != 200) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[FloorPlanSync] Server response: ") + loggedBody(a.body);
    const QJsonObject answer = QJsonDocument::fromJson(a.body).object();
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // An answer with status "success" but an empty list also ends here, so a server without a plan
    // does not remove the local one.
    if (answer.value(QStringLiteral("status")).toString() != QLatin1String("success") ||
        !data.isArray() || data.toArray().isEmpty()) {
        co_return;
    }
    const QJsonObject plan = data.toArray().first().toObject();
    qInfo().noquote() << QStringLiteral("[FloorPlanSync] Found floor plan from server: ") +
                             _esc(plan.value(QStringLiteral("name")));
    QString time = timeOf(plan);
    if (time.isEmpty()) {
        // The time fills last_synced and updated_at, and created_at on insert, so an answer
        // without a usable time gets the current one.
        time = syncvalues::nowStamp();
    }
    // Shared by both count queries below, whose placeholders must stay in the order business, then
    // location.
    const QVariantList where{bid, location};
    // A plan drawn here and not yet sent stays: the push that follows sends it.
    const QString waitingSql = QStringLiteral(
        "SELECT COUNT(*) AS n FROM floor_plans WHERE is_active = 1 AND is_offline = 1 AND "
        "business_id = ? AND location_id = ?");
    const DbResult<DbRows> waiting = co_await m_db.getDataTable(waitingSql, where);
    // A failed count must stop the sync. Going on without knowing whether an unsent plan exists
    // could overwrite that plan with the server's.
    if (waiting.failed || !waiting.error.isEmpty()) {
        qWarning().noquote() << failedLine + waiting.error;
        co_return;
    }
    if (!waiting.value.isEmpty() &&
        waiting.value.first().value(QStringLiteral("n")).toLongLong() > 0) {
        qInfo().noquote() << QStringLiteral("[FloorPlanSync] A local plan waits to be sent; the "
                                            "server's plan is not applied over it");
        co_return;
    }
    // This count, without the is_offline condition, decides between update and insert further
    // down. An offline active plan has already ended the method above.
    const QString activeSql = QStringLiteral(
        "SELECT COUNT(*) AS n FROM floor_plans WHERE is_active = 1 AND business_id = ? AND "
        "location_id = ?");
    const DbResult<DbRows> active = co_await m_db.getDataTable(activeSql, where);
    if (active.failed || !active.error.isEmpty()) {
        qWarning().noquote() << failedLine + active.error;
        co_return;
    }
    const QVariant name = syncvalues::asText(plan.value(QStringLiteral("name")));
    const QVariant drawing = syncvalues::asText(plan.value(QStringLiteral("floor_plan_data")));
    const QVariant description = _esc(plan.value(QStringLiteral("description")));
    const bool hasActive =
        !active.value.isEmpty() && active.value.first().value(QStringLiteral("n")).toLongLong() > 0;
    // The update goes by is_active, business and location rather than by id, so if several active
    // rows existed for the pair they would all take the server's plan. Setting is_offline to 0
    // keeps pushLocalFloorPlansToServer from sending the same plan back.
    if (hasActive) {
        const QString sql = QStringLiteral(
            "UPDATE floor_plans SET name = ?, floor_plan_data = ?, description = ?, last_synced = "
            "?, is_offline = 0, updated_at = ? WHERE is_active = 1 AND business_id = ? AND "
            "location_id = ?");
        // The time appears twice, for last_synced and for updated_at. The drawing comes before the
        // description here, while the insert below has them the other way round.
        const QVariantList args{name, drawing, description, time, time, bid, location};
        const auto r = co_await m_db.updateTable(sql, args);
        if (r.failed) {
            qWarning().noquote() << failedLine + r.error;
            co_return;
        }
    } else {
        const QString sql = QStringLiteral(
            "INSERT INTO floor_plans (business_id, location_id, name, description, "
            "floor_plan_data, is_active, last_synced, is_offline, created_at, updated_at) VALUES "
            "(?, ?, ?, ?, ?, 1, ?, 0, ?, ?)");
        // Eight values for ten columns: is_active and is_offline are written into the SQL as 1 and
        // 0. The three times are last_synced, created_at and updated_at, in that order.
        const QVariantList args{bid, location, name, description, drawing, time, time, time};
        const auto r = co_await m_db.insertToDB(sql, args);
        if (r.failed) {
            qWarning().noquote() << failedLine + r.error;
            co_return;
        }
    }
    qInfo().noquote() << QStringLiteral("Floor plan synced from server successfully");
}

QCoro::Task<void> DataLastSynced::pushLocalFloorPlansToServer()
{
    const QString failedLine = QStringLiteral("Error pushing local floor plans to server: ");
    // is_offline = 1 is the mark of a plan that still has to be sent. The query does not filter by
    // business, location or is_active, so waiting plans of any of these go out, each with the ids
    // from its own row.
    const QString sql = QStringLiteral("SELECT * FROM floor_plans WHERE is_offline=1");
    const QVariantList none;
    const DbResult<DbRows> rows = co_await m_db.getDataTable(sql, none);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << failedLine + rows.error;
        co_return;
    }
    const QString token = SecureAuthHelper::memoryToken().value_or(QString());
    for (const DbRow& row : rows.value) {
        QJsonObject body;
        for (const char* key : {"business_id", "location_id", "floor_plan_data", "name",
                                "description", "is_active"}) {
            // The column names double as the JSON keys, so renaming one in this list changes both
            // what is read from the row and what the server receives.
            body.insert(QLatin1String(key), QJsonValue::fromVariant(row.value(QLatin1String(key))));
        }
        HttpCall call;
        call.verb = "POST";
        call.url = QUrl(baseUrl() + QStringLiteral("floor-plan"));
        call.headers = floorPlanHeaders(token);
        call.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const HttpAnswer a = co_await PooledHttp::instance().send(call, limits().settings);
        // With no answer from the server the loop stops instead of trying the remaining plans.
        // They keep is_offline = 1, so the next call selects them again.
        if (a.outcome != HttpAnswer::Outcome::Answered) {
            qWarning().noquote() << failedLine + transportError(a);
            co_return;
        }
        if (a.status != 200 && a.status != 201) {
            // A refusal concerns this plan alone: it stays marked as waiting and the next one is
            // tried.
            continue;
        }
        // The mark is cleared only after the server answered 200 or 201. Clearing it before the
        // send would make a failed plan look sent, and it would not be selected again. The row is
        // found by its local id.
        const QString done =
            QStringLiteral("UPDATE floor_plans SET is_offline = 0, last_synced = ? "
                           "WHERE id = ?");
        const QVariantList args{syncvalues::nowStamp(), row.value(QStringLiteral("id"))};
        const auto r = co_await m_db.updateTable(done, args);
        if (r.failed) {
            qWarning().noquote() << failedLine + r.error;
            co_return;
        }
        qInfo().noquote() << QStringLiteral("Local floor plan pushed to server successfully");
    }
}

// ---- settings syncs ----

QCoro::Task<void> DataLastSynced::_syncSurchargeSettings(QString token)
{
    // Fetches the surcharge for the till's location, stores it in card_surcharges and then copies
    // it to the preferences. Each early return comes before the preference writes, so after a
    // failure the till keeps working with its previous preferences.
    PreferenceStore& prefs = platform::preferences();
    const QString base = baseUrl();
    qInfo().noquote() << QStringLiteral("[SurchargeSync] Fetching surcharge settings from ") +
                             base + QStringLiteral("card-surcharge ...");
    const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    const QString url =
        base + QStringLiteral("card-surcharge?location_id=") + QString::number(location);
    const HttpHeaders headers = settingsHeaders(token);
    const HttpAnswer a = co_await settingsGet(url, headers);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qWarning().noquote() << QStringLiteral("[SurchargeSync] Error: ") + transportError(a);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[SurchargeSync] HTTP status: %1").arg(a.status);
    if (a.status != 200) {
        qInfo().noquote() << QStringLiteral("[SurchargeSync] Non-200: ") + loggedBody(a.body);
        co_return;
    }
    const QJsonObject answer = QJsonDocument::fromJson(a.body).object();
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // textForm gives an optional, and an empty optional is unequal to "1", so an answer without
    // success is refused just like one that says "0".
    if (syncvalues::textForm(answer.value(QStringLiteral("success"))) != QStringLiteral("1") ||
        data.isUndefined() || data.isNull()) {
        qInfo().noquote() << QStringLiteral("[SurchargeSync] Bad response: ") + loggedBody(a.body);
        co_return;
    }
    const QJsonObject d = data.toObject();
    // A value without a text form counts as "0", so the surcharge is off unless the server plainly
    // sends "1".
    const bool enabled =
        syncvalues::textForm(d.value(QStringLiteral("is_enabled"))).value_or(QStringLiteral("0")) ==
        QLatin1String("1");
    bool ok = false;
    // Going through the text form lets the rate arrive as a number or as text: 2.5 and " 2.5 "
    // both give 2.5. Text that does not parse, or parses to infinity or nan, becomes 0 below, so
    // the preference and the row hold a finite number.
    double percent = syncvalues::textForm(d.value(QStringLiteral("credit_card_surcharge")))
                         .value_or(QString())
                         .trimmed()
                         .toDouble(&ok);
    if (!ok || !std::isfinite(percent)) {
        percent = 0;
    }
    // The row's key comes from the answer, not from the preferences used for the request. A
    // missing id becomes 0 and is then used as the key like any other.
    const qint64 business = integerOr(d.value(QStringLiteral("business_id")), 0);
    const qint64 loc = integerOr(d.value(QStringLiteral("location_id")), 0);
    QString stamp = syncvalues::textForm(d.value(QStringLiteral("updated_at"))).value_or(QString());
    // Only an absent or null updated_at is replaced with the current time; a time the server sent
    // is stored in its text form.
    if (d.value(QStringLiteral("updated_at")).isUndefined() ||
        d.value(QStringLiteral("updated_at")).isNull()) {
        stamp = syncvalues::nowStamp();
    }
    // The table gets this rounded figure, while the surchargePercent preference below gets percent
    // as it was parsed, so the two can differ in the later decimals.
    const double rounded = money::roundCents(percent);
    const QString findSql =
        QStringLiteral("SELECT id FROM card_surcharges WHERE business_id = ? AND location_id = ?");
    const QVariantList key{business, loc};
    const DbResult<DbRows> found = co_await m_db.getDataTable(findSql, key);
    if (found.failed || !found.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SurchargeSync] Error: ") + found.error;
        co_return;
    }
    // When several rows match the pair, only the first one returned is updated, by its id.
    if (!found.value.isEmpty()) {
        const QString sql = QStringLiteral("UPDATE card_surcharges SET credit_card_surcharge = ?, "
                                           "is_enabled = ?, updated_at = ? WHERE id = ?");
        const QVariantList args{rounded, qint64(enabled ? 1 : 0), stamp,
                                found.value.first().value(QStringLiteral("id"))};
        const auto r = co_await m_db.updateTable(sql, args);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[SurchargeSync] Error: ") + r.error;
            co_return;
        }
    } else {
        const QString sql = QStringLiteral("INSERT INTO card_surcharges (business_id, location_id, "
                                           "credit_card_surcharge, is_enabled, updated_at) VALUES "
                                           "(?, ?, ?, ?, ?)");
        const QVariantList args{business, loc, rounded, qint64(enabled ? 1 : 0), stamp};
        const auto r = co_await m_db.insertToDB(sql, args);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[SurchargeSync] Error: ") + r.error;
            co_return;
        }
    }
    // Written last, once the row is stored, so the preferences do not move ahead of the table when
    // the database fails.
    co_await prefs.setBool(QStringLiteral("surchargeEnabled"), enabled);
    co_await prefs.setDouble(QStringLiteral("surchargePercent"), percent);
    qInfo().noquote() << QStringLiteral("[SurchargeSync] Applied (enabled=%1, pct=%2%)")
                             .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(percent);
}

// Sends any unsent local settings, fetches the server's copy, stores it in qsr_settings and then
// spreads it over the preferences. A transport error, broken JSON or a database error comes back
// as a failure. A status other than 200 or an answer of the wrong structure is only logged and
// counts as success, so the caller cannot take success as proof that settings were applied.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::_syncQsrSettings(QString token)
{
    PreferenceStore& prefs = platform::preferences();
    // A save this till could not send goes first; until the backend takes it, its copy is older
    // than ours and must not come back over the local record.
    const bool pendingSent = co_await qsr_settings::sendPending();
    if (!pendingSent) {
        qInfo().noquote() << QStringLiteral(
            "[QsrSync] Local settings not yet on the server; keeping them (retry later)");
        // Keeping the local settings is a normal result, so it is reported as success and not as a
        // failed sync.
        co_return DbResult<DbNothing>::success();
    }
    const QString base = baseUrl();
    qInfo().noquote() << QStringLiteral("[QsrSync] Fetching QSR settings from ") + base +
                             QStringLiteral("qsr-settings ...");
    const QString url = base + QStringLiteral("qsr-settings");
    const HttpHeaders headers = settingsHeaders(token);
    const HttpAnswer a = co_await settingsGet(url, headers);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<DbNothing>::failure(transportError(a));
    }
    qInfo().noquote() << QStringLiteral("[QsrSync] HTTP status: %1").arg(a.status);
    if (a.status != 200) {
        qInfo().noquote() << QStringLiteral("[QsrSync] Non-200 response body: ") +
                                 loggedBody(a.body);
        co_return DbResult<DbNothing>::success();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &error);
    if (error.error != QJsonParseError::NoError) {
        co_return DbResult<DbNothing>::failure(error.errorString());
    }
    const QJsonObject answer = doc.object();
    const QJsonValue dataValue = answer.value(QStringLiteral("data"));
    if (syncvalues::textForm(answer.value(QStringLiteral("success"))) != QStringLiteral("1") ||
        dataValue.isUndefined() || dataValue.isNull()) {
        qInfo().noquote() << QStringLiteral("[QsrSync] Bad response structure: ") +
                                 loggedBody(a.body);
        co_return DbResult<DbNothing>::success();
    }
    const QJsonObject data = dataValue.toObject();
    // All values are worked out before anything is written. values[i] belongs to qsrFields()[i],
    // and the loops below rely on that.
    QList<qint64> values;
    for (const QsrField& f : qsrFields()) {
        values.append(qsrValue(data, f));
    }
    // Serves as the key of the local row; a missing or unreadable id becomes 0.
    const qint64 business = integerOr(data.value(QStringLiteral("business_id")), 0);
    QString stamp =
        syncvalues::textForm(data.value(QStringLiteral("updated_at"))).value_or(QString());
    if (data.value(QStringLiteral("updated_at")).isUndefined() ||
        data.value(QStringLiteral("updated_at")).isNull()) {
        stamp = syncvalues::nowStamp();
    }
    QStringList columns;
    QVariantList args;
    // Builds the column names and their values in step, so that the nth mark in either statement
    // gets the nth value.
    for (qsizetype i = 0; i < qsrFields().size(); ++i) {
        columns << QLatin1String(qsrFields().at(i).key);
        args << values.at(i);
    }
    const QString findSql = QStringLiteral("SELECT id FROM qsr_settings WHERE business_id = ?");
    const QVariantList key{business};
    const DbResult<DbRows> found = co_await m_db.getDataTable(findSql, key);
    if (found.failed || !found.error.isEmpty()) {
        co_return DbResult<DbNothing>::failure(found.error);
    }
    if (!found.value.isEmpty()) {
        QStringList sets;
        for (const QString& c : columns) {
            sets << c + QStringLiteral(" = ?");
        }
        // The joined text reads "category_count = ?, product_columns = ?, ..." in list order. The
        // stamp and the business id follow the field values because their marks come last.
        const QString sql = QStringLiteral("UPDATE qsr_settings SET %1, updated_at = ? WHERE "
                                           "business_id = ?")
                                .arg(sets.join(QStringLiteral(", ")));
        const QVariantList all = args + QVariantList{stamp, business};
        const auto r = co_await m_db.updateTable(sql, all);
        if (r.failed) {
            co_return r;
        }
    } else {
        QStringList marks;
        // The two extra marks are for business_id at the front and updated_at at the end. With the
        // 20 fields listed now that makes 22 marks, matching the 22 values put together below.
        for (int i = 0; i < columns.size() + 2; ++i) {
            marks << QStringLiteral("?");
        }
        const QString sql =
            QStringLiteral("INSERT INTO qsr_settings (business_id, %1, updated_at) "
                           "VALUES (%2)")
                .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        const QVariantList all = QVariantList{business} + args + QVariantList{stamp};
        const auto r = co_await m_db.insertToDB(sql, all);
        if (r.failed) {
            co_return DbResult<DbNothing>::failure(r.error);
        }
    }
    // From here on the database holds the new settings, and the loop brings the preferences into
    // line with the same values. is_qsr_enabled has no preference of its own and is only picked
    // out here, for the isQsrMode step after the loop.
    bool qsrEnabled = false;
    for (qsizetype i = 0; i < qsrFields().size(); ++i) {
        const QsrField& f = qsrFields().at(i);
        if (QLatin1String(f.key) == QLatin1String("is_qsr_enabled")) {
            qsrEnabled = values.at(i) == 1;
        }
        if (!f.preference) {
            continue;
        }
        const QString prefKey = QLatin1String(f.preference);
        // The type of the preference follows the read kind: integers are stored as integers, flags
        // as bools. Changing a field's read kind therefore also changes the type its preference is
        // written with.
        if (f.read == QsrRead::Integer) {
            co_await prefs.setInt(prefKey, values.at(i));
        } else {
            co_await prefs.setBool(prefKey, values.at(i) == 1);
        }
        // The beep service is switched directly as well, besides having its preference stored.
        if (QLatin1String(f.key) == QLatin1String("beep_sound_enabled")) {
            BeepService::instance().setEnabled(values.at(i) == 1);
        }
    }
    // The server's flag only supplies a starting value. Once isQsrMode exists on the device, even
    // as false, it is left alone. When the server says off nothing is stored, so a later sync that
    // finds the flag on can still seed it.
    if (!prefs.contains(QStringLiteral("isQsrMode")) && qsrEnabled) {
        co_await prefs.setBool(QStringLiteral("isQsrMode"), true);
        qInfo().noquote() << QStringLiteral("[QsrSync] First sync on this device: seeded "
                                            "isQsrMode=true from server default (tablet/desktop)");
    }
    qInfo().noquote() << QStringLiteral(
                             "[QsrSync] Settings downloaded and applied (is_qsr_enabled=%1, "
                             "local isQsrMode not overridden)")
                             .arg(qsrEnabled ? QStringLiteral("true") : QStringLiteral("false"));
    co_return DbResult<DbNothing>::success();
}

// Syncs the menus and their category links from two requests. If either gets no answer, the method
// fails before anything is written. Errors while storing are only logged and the result is still
// success, so a failure in one half does not hold up the other or report the sync as failed.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::_syncPosMenus(QString token,
                                                               std::optional<QString> since)
{
    qInfo().noquote() << QStringLiteral("[PosMenuSync] Fetching pos menus ...");
    const QString base = baseUrl();
    QString menusUrl = base + QStringLiteral("pos-menu-json");
    // The time narrows the menus request only. The links are requested without it, because they
    // are replaced as a whole and a partial list would drop the links it left out.
    if (since) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("last_sync_time"), *since);
        // Full encoding is needed because a time text can hold a space, as between date and time,
        // which then goes out as %20.
        menusUrl += QStringLiteral("?") + q.toString(QUrl::FullyEncoded);
    }
    const QString linksUrl = base + QStringLiteral("pos-menu-categories-json");
    const HttpHeaders headers = settingsHeaders(token);
    // Both requests go together.
    HttpCall menusCall{"GET", QUrl(menusUrl), headers, {}, {}, {}};
    HttpCall linksCall{"GET", QUrl(linksUrl), headers, {}, {}, {}};
    // Both fetches are called before the first co_await, so the second does not wait for the first
    // one's answer. Awaiting each right after its call would put them one behind the other. The
    // call objects are locals of this coroutine and stay alive until both answers are in.
    const auto menusTask = PooledHttp::instance().fetch(menusCall, limits().settings);
    const auto linksTask = PooledHttp::instance().fetch(linksCall, limits().settings);
    const HttpAnswer menus = co_await menusTask;
    const HttpAnswer links = co_await linksTask;
    if (menus.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<DbNothing>::failure(transportError(menus));
    }
    if (links.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<DbNothing>::failure(transportError(links));
    }
    // Menus: updated or inserted, never deleted here.
    if (const std::optional<QJsonArray> list = firstResult(menus.body); list && !list->isEmpty()) {
        // The first error ends the menu loop and is logged after it. Menus stored before it stay,
        // since there is no transaction here, and the links part below still runs.
        QString failure;
        for (const QJsonValue& v : *list) {
            const QJsonObject m = v.toObject();
            const QString time = timeOf(m);
            const QVariant id = syncvalues::asNumber(m.value(QStringLiteral("id")));
            const QString findSql = QStringLiteral("SELECT id FROM pos_menus WHERE id = ?");
            const QVariantList key{id};
            const DbResult<DbRows> found = co_await m_db.getDataTable(findSql, key);
            if (found.failed || !found.error.isEmpty()) {
                failure = found.error;
                break;
            }
            // The five values common to both statements, in their column order. deleted_at is
            // stored like any other field, so a menu deleted on the server stays as a row that
            // carries its deletion time.
            const QVariantList fields{syncvalues::asNumber(m.value(QStringLiteral("business_id"))),
                                      syncvalues::asText(m.value(QStringLiteral("name"))),
                                      syncvalues::asNumber(m.value(QStringLiteral("is_default"))),
                                      syncvalues::asNumber(m.value(QStringLiteral("sort_order"))),
                                      syncvalues::asText(m.value(QStringLiteral("deleted_at")))};
            if (!found.value.isEmpty()) {
                const QString sql =
                    QStringLiteral("UPDATE pos_menus SET business_id = ?, name = ?, "
                                   "is_default = ?, sort_order = ?, deleted_at = ?, "
                                   "updated_at = ? WHERE id = ?");
                // The update leaves created_at alone, so a menu keeps the one it was inserted
                // with.
                const QVariantList args = fields + QVariantList{time, id};
                const auto r = co_await m_db.updateTable(sql, args);
                if (r.failed) {
                    failure = r.error;
                    break;
                }
            } else {
                const QString sql = QStringLiteral(
                    "INSERT INTO pos_menus (id, business_id, name, is_default, sort_order, "
                    "deleted_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
                // Eight values: the id, the five shared fields, then created_at and updated_at.
                const QVariantList args =
                    QVariantList{id} + fields +
                    QVariantList{syncvalues::asText(m.value(QStringLiteral("created_at"))), time};
                const auto r = co_await m_db.insertToDB(sql, args);
                if (r.failed) {
                    failure = r.error;
                    break;
                }
            }
        }
        if (failure.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[PosMenuSync] pos_menus synced ok");
        } else {
            qWarning().noquote() << QStringLiteral("[PosMenuSync] pos_menus error: ") + failure;
        }
    }
    // Links: the local menus' links replaced as one.
    if (const std::optional<QJsonArray> list = firstResult(links.body)) {
        // Read after the menus were stored, so menus that came with this sync are included in the
        // delete below.
        const QString idsSql = QStringLiteral("SELECT id FROM pos_menus");
        const QVariantList none;
        const DbResult<DbRows> menuIds = co_await m_db.getDataTable(idsSql, none);
        if (menuIds.failed || !menuIds.error.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[PosMenuSync] pos_menu_categories error: ") +
                                        menuIds.error;
            co_return DbResult<DbNothing>::success();
        }
        QList<DbStatement> statements;
        // Three local menus give "IN (?, ?, ?)" with three ids. With no menus there is nothing to
        // clear, and the inserts go ahead on their own.
        if (!menuIds.value.isEmpty()) {
            QStringList marks;
            QVariantList ids;
            for (const DbRow& row : menuIds.value) {
                marks << QStringLiteral("?");
                ids << row.value(QStringLiteral("id"));
            }
            statements.append(
                {QStringLiteral("DELETE FROM pos_menu_categories WHERE pos_menu_id IN (%1)")
                     .arg(marks.join(QStringLiteral(", "))),
                 ids});
        }
        // The inserts must follow the delete in the list, or it would wipe the new rows. An empty
        // list from the server adds nothing here, so only the delete runs and the local menus end
        // up without links. An answer of another shape never gets this far and leaves the old
        // links in place.
        for (const QJsonValue& v : *list) {
            const QJsonObject l = v.toObject();
            statements.append(
                {QStringLiteral("INSERT OR REPLACE INTO pos_menu_categories (id, pos_menu_id, "
                                "category_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)"),
                 {syncvalues::asIs(l.value(QStringLiteral("id"))),
                  syncvalues::asIs(l.value(QStringLiteral("pos_menu_id"))),
                  syncvalues::asNumber(l.value(QStringLiteral("category_id"))),
                  syncvalues::asIs(l.value(QStringLiteral("created_at"))),
                  syncvalues::asIs(l.value(QStringLiteral("updated_at")))}});
        }
        // Delete and inserts run as one transaction, so a failing insert does not leave the menus
        // stripped of their links.
        const DbResult<DbNothing> r = co_await m_db.runInTransaction(statements);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[PosMenuSync] pos_menu_categories error: ") +
                                        r.error;
        } else {
            qInfo().noquote() << QStringLiteral(
                                     "[PosMenuSync] pos_menu_categories synced ok (%1 rows)")
                                     .arg(list->size());
        }
    }
    co_return DbResult<DbNothing>::success();
}

QCoro::Task<void> DataLastSynced::_setTillLocationIfUnset(PreferenceStore& preferences,
                                                          qint64 businessId)
{
    // Zero, a negative number and a missing preference all count as unset. A positive id is kept
    // only if business_locations has it under this business; otherwise it is replaced like an
    // unset one. With 7 stored and the business owning 3 and 5, the till is set to 3. The
    // preferences come in by reference and must outlive this coroutine.
    const qint64 current = preferences.getInt(QStringLiteral("location_id")).value_or(0);
    const QString failedLine = QStringLiteral("[Sync] could not set till location: ");
    if (current > 0) {
        const QString sql =
            QStringLiteral("SELECT id FROM business_locations WHERE id = ? AND business_id = ?");
        const QVariantList args{current, businessId};
        const DbResult<DbRows> mine = co_await m_db.getDataTable(sql, args);
        if (mine.failed || !mine.error.isEmpty()) {
            qWarning().noquote() << failedLine + mine.error;
            // When the check fails the stored location stays, since it is not known to be wrong.
            co_return;
        }
        if (!mine.value.isEmpty()) {
            co_return;
        }
    }
    // Ordering by id makes the choice repeatable: the same rows always give the same location.
    const QString lowestSql = QStringLiteral(
        "SELECT id FROM business_locations WHERE business_id = ? ORDER BY id ASC LIMIT 1");
    const QVariantList args{businessId};
    const DbResult<DbRows> lowest = co_await m_db.getDataTable(lowestSql, args);
    if (lowest.failed || !lowest.error.isEmpty()) {
        qWarning().noquote() << failedLine + lowest.error;
        co_return;
    }
    if (lowest.value.isEmpty()) {
        // With no locations stored for the business there is nothing to choose, so the preference
        // is left untouched, even when it holds an id that failed the check above.
        co_return;
    }
    const qint64 id = lowest.value.first().value(QStringLiteral("id")).toLongLong();
    const bool saved = co_await preferences.setInt(QStringLiteral("location_id"), id);
    if (!saved) {
        qWarning().noquote() << failedLine + QStringLiteral("the preference could not be saved");
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[Sync] till location set to %1").arg(id);
}

// Replaces the product's rows in res_product_modifier_sets with those from its modifiers list, in
// one transaction.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::_syncProductModifiers(QJsonObject product)
{
    const QJsonValue modifiers = product.value(QStringLiteral("modifiers"));
    // An absent or empty list returns before the delete is built, so the rows already stored for
    // the product stay as they are.
    if (!modifiers.isArray() || modifiers.toArray().isEmpty()) {
        co_return DbResult<DbNothing>::success();
    }
    const QVariant productId = syncvalues::asIs(product.value(QStringLiteral("id")));
    // The delete has to be the first statement, so that it clears the old rows and not the ones
    // inserted after it.
    QList<DbStatement> statements{
        {QStringLiteral("DELETE FROM res_product_modifier_sets WHERE product_id = ?"),
         {productId}}};
    // The modifiers are a list of groups, each a list of objects. [[{"product_id": 12},
    // {"product_id": 15}], [{"product_id": 20}]] gives the delete and three inserts. A group that
    // is not a list counts as empty and adds nothing.
    for (const QJsonValue& group : modifiers.toArray()) {
        for (const QJsonValue& m : group.toArray()) {
            // The inner product_id is stored as modifier_set_id; the product being synced is
            // productId from above. Mixing up the two would link the rows the wrong way round.
            const QJsonValue set = m.toObject().value(QStringLiteral("product_id"));
            if (set.isNull() || set.isUndefined()) {
                // An entry without an id is left out, and the rest of the list is still stored.
                continue;
            }
            statements.append({QStringLiteral("INSERT INTO res_product_modifier_sets (product_id, "
                                              "modifier_set_id) VALUES (?, ?)"),
                               {productId, syncvalues::asIs(set)}});
        }
    }
    // Run together so that a failed insert does not leave the product with only part of its
    // modifier sets.
    const DbResult<DbNothing> r = co_await m_db.runInTransaction(statements);
    co_return r;
}
