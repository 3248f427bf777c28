// The kitchen-ticket, kitchen-display and held-order exchange with the books backend.
#include "functions/client_server_helper.h"
#include "functions/common_functions.h"

#include "functions/sync_values.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"
#include "services/url_controller.h"
#include "utils/ordered_json.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// One flag for each exchange, so two runs of the same exchange never overlap, while a pull and a
// push may still run side by side. They are plain bools without a lock: every function tests its
// flag and sets it with no co_await in between, so a second call on the same thread always sees
// the first one's mark.
bool g_kotPulling = false;
bool g_kotPushing = false;
bool g_kdsPushing = false;
bool g_holdPushing = false;

// Holds a run flag up for the life of a coroutine. The object sits in the coroutine frame, so the
// flag stays true across each co_await and drops at whichever co_return ends the run. Create it
// after the flag has been tested: the constructor sets the flag unconditionally, and a second run
// that built one and then left would clear the mark of the run still going.
struct KitchenRunFlag {
    bool& flag;
    explicit KitchenRunFlag(bool& f) : flag(f) { flag = true; }
    ~KitchenRunFlag() { flag = false; }
};

// A missing token and an empty one both come back as an empty string, so one isEmpty() test covers
// the two cases.
QString kitchenToken()
{
    return SecureAuthHelper::memoryToken().value_or(QString());
}

// A preference that is not stored reads as 0, so callers cannot tell an unset number from a stored
// 0.
qint64 prefInt(const char* key)
{
    return platform::preferences().getInt(QLatin1String(key)).value_or(0);
}

// Content-Type and Accept in the given spelling, Authorization, and the device's name when asked.
HttpHeaders kitchenHeaders(const QByteArray& json, bool withDevice)
{
    HttpHeaders h{{QByteArrayLiteral("Content-Type"), json},
                  {QByteArrayLiteral("Accept"), json},
                  {QByteArrayLiteral("Authorization"), kitchenToken().toUtf8()}};
    // With an empty device name the header is left out altogether rather than sent blank.
    if (withDevice && !DeviceName::value().isEmpty()) {
        h.append(DeviceName::header());
    }
    return h;
}

// The path is glued straight onto baseUrl. Callers pass paths such as "sell/57" without a leading
// slash, so the separator has to come from baseUrl itself.
HttpCall kitchenCall(const QByteArray& verb, const QString& path, HttpHeaders headers,
                     const QByteArray& body = {})
{
    HttpCall call;
    call.verb = verb;
    call.url = QUrl(UrlController().baseUrl + path);
    call.headers = std::move(headers);
    call.body = body;
    return call;
}

// The outcome is tested first because the status counts only when an answer arrived. 200 to 299
// pass; a 302 or a timeout does not.
bool is2xx(const HttpAnswer& a)
{
    return a.outcome == HttpAnswer::Outcome::Answered && a.status >= 200 && a.status <= 299;
}

// Why a request did not succeed, for a log line.
QString failureOf(const HttpAnswer& a)
{
    // The transport outcome is settled before the status is read. A timeout has its own wording,
    // other transport failures give their error text or "no answer", and an answered 500 becomes
    // "HTTP 500". An answered 200 would read "HTTP 200", so callers must rule success out first.
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        return QStringLiteral("timed out");
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        return a.error.isEmpty() ? QStringLiteral("no answer") : a.error;
    }
    return QStringLiteral("HTTP ") + QString::number(a.status);
}

// NULL and a missing column both become an empty string. Numbers become their digits, which lets
// callers compare with "1" whether the column came back as a number or as text.
QString textOf(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// NULL goes out as the four-letter string "null", not as a JSON null, and other values go out as
// strings too: a printer id of 7 is sent as "7".
OrderedJson textOrNull(const QVariant& v)
{
    return OrderedJson(v.isNull() || !v.isValid() ? QStringLiteral("null") : v.toString());
}

// Differs from textOrNull in two ways: NULL turns into an empty string, and a value that is
// present goes through fromVariant instead of being forced to text.
OrderedJson orEmpty(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? OrderedJson(QString()) : OrderedJson::fromVariant(v);
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

// ---- kitchen-ticket pull ----

QCoro::Task<void> CommonFunctions::getKotListFromDB()
{
    // Fetches the whole ticket list in one request, then treats each ticket on its own: one marked
    // deleted is retired, one whose name is already held is left alone, and the rest are inserted
    // with their mappings. A failed write ends the run, but the tickets committed before it stay.
    if (g_kotPulling) {
        co_return;
    }
    KitchenRunFlag running(g_kotPulling);
    const qint64 bid = prefInt("bid");
    const qint64 location = prefInt("location_id");
    if (kitchenToken().isEmpty()) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ getKotListFromDB: No Authorization token found, skipping KOT sync");
        co_return;
    }
    HttpHeaders headers = kitchenHeaders(QByteArrayLiteral("Application/json"), false);
    // Asks for the connection to be closed after this answer instead of being kept for another
    // request.
    headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
    HttpCall call = kitchenCall("GET", QStringLiteral("get-kots"), headers);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("business_id"), QString::number(bid));
    query.addQueryItem(QStringLiteral("location_id"), QString::number(location));
    call.url.setQuery(query);
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kKotPullLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ getKotListFromDB: Network timeout/connection error - skipping (this is normal "
            "when offline or server is slow)");
        co_return;
    }
    // A 302 would fail the test for 200 below as well; the separate branch exists for the clearer
    // log line.
    if (a.status == 302) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ getKotListFromDB: Got 302 redirect - Authorization token may be invalid or "
            "expired");
        co_return;
    }
    // Stricter than is2xx: another success status, such as 204, also ends the pull.
    if (a.status != 200) {
        qWarning().noquote() << QStringLiteral("❌ getKotListFromDB error: HTTP ") +
                                    QString::number(a.status);
        co_return;
    }
    // Malformed JSON gives a null document, so the check below catches it along with a missing or
    // non-array data field. An empty list passes and changes nothing: a ticket absent from the
    // answer is not taken as deleted.
    const QJsonDocument doc = QJsonDocument::fromJson(a.body);
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!doc.isObject() || !data.isArray()) {
        qWarning().noquote() << QStringLiteral(
            "❌ getKotListFromDB error: the answer holds no data list");
        co_return;
    }
    const QVariantList none;
    for (const QJsonValue& entry : data.toArray()) {
        const QJsonObject kot = entry.toObject();
        const QVariant id = syncvalues::asNumber(kot.value(QStringLiteral("id")));
        const QString name =
            syncvalues::textForm(kot.value(QStringLiteral("name"))).value_or(QString());
        // The null and undefined tests make sure that a ticket which says nothing about deletion
        // is never retired, whatever syncFlag makes of such a value.
        if (syncFlag(kot.value(QStringLiteral("is_deleted"))) == 1 &&
            !kot.value(QStringLiteral("is_deleted")).isNull() &&
            !kot.value(QStringLiteral("is_deleted")).isUndefined()) {
            // The ticket row stays and is marked by id, while its mapping rows are really removed,
            // found by ticket name. As one transaction, a ticket cannot end up marked with some of
            // its mappings still in place.
            const QList<DbStatement> gone{
                {QStringLiteral("update kots set is_deleted = 1 where id = ?"), {id}},
                {QStringLiteral("delete from category_kot where kot_name = ?"), {name}},
                {QStringLiteral("delete from product_kot where kot_name = ?"), {name}},
                {QStringLiteral("delete from food_type_kot where kot_name = ?"), {name}}};
            const DbResult<DbNothing> r = co_await m_db.runInTransaction(gone);
            if (r.failed) {
                qWarning().noquote() << QStringLiteral("❌ getKotListFromDB error: ") + r.error;
                co_return;
            }
            continue;
        }
        // Existing tickets are never changed by the pull.
        const QString existsSql = QStringLiteral("select id from kots where name = ? limit 1");
        const QVariantList nameArgs{name};
        const DbResult<DbRows> existing = co_await m_db.getDataTable(existsSql, nameArgs);
        if (!existing.value.isEmpty()) {
            continue;
        }
        // A ticket without a usable printer id takes the first printer the query returns. The
        // query has no order, so nothing fixes which one that is when there are several; with no
        // printers at all, NULL is stored.
        QVariant printer = syncvalues::asNumber(kot.value(QStringLiteral("printer_id")));
        if (printer.isNull() || !printer.isValid()) {
            const QString firstSql = QStringLiteral("select id from printers limit 1");
            const DbResult<DbRows> printers = co_await m_db.getDataTable(firstSql, none);
            printer = printers.value.isEmpty() ? QVariant()
                                               : printers.value.first().value(QStringLiteral("id"));
        }
        const QString updated = syncvalues::localStamp(kot.value(QStringLiteral("updated_at")));
        // The ticket goes in with is_offline and is_synced at 0. sendKotListToDB picks rows where
        // both are 1, so a freshly pulled ticket is not sent straight back. Business and location
        // come from the preferences, not from the answer.
        QList<DbStatement> added{
            {QStringLiteral("insert into kots (id, name, business_id, location_id, printer_id, "
                            "created_at, is_offline, is_deleted, is_synced, updated_at, "
                            "printer_name) values (?, ?, ?, ?, ?, datetime('now','localtime'), "
                            "0, 0, 0, ?, ?)"),
             {id, name, bid, location, printer, updated,
              syncvalues::asTextOrEmpty(kot.value(QStringLiteral("printer_name")))}}};
        // A missing or non-array list reads as an empty array, so the ticket is then stored
        // without mappings of that kind. Mapping rows carry the ticket's name as well as its id,
        // and the push and the deletion look them up by that name.
        for (const QJsonValue& c : kot.value(QStringLiteral("categories")).toArray()) {
            added.append(
                {QStringLiteral("insert into category_kot (kot_id, kot_name, category_id, "
                                "created_at, is_offline) values (?, ?, ?, "
                                "datetime('now','localtime'), 0)"),
                 {id, name, syncvalues::asNumber(c.toObject().value(QStringLiteral("id")))}});
        }
        for (const QJsonValue& p : kot.value(QStringLiteral("products")).toArray()) {
            added.append(
                {QStringLiteral("insert into product_kot (kot_id, kot_name, product_id, "
                                "created_at, is_offline) values (?, ?, ?, "
                                "datetime('now','localtime'), 0)"),
                 {id, name, syncvalues::asNumber(p.toObject().value(QStringLiteral("id")))}});
        }
        // Food-type rows take their own id from the answer, unlike the category and product rows,
        // whose inserts name no id of their own.
        for (const QJsonValue& f : kot.value(QStringLiteral("food_types")).toArray()) {
            const QJsonObject o = f.toObject();
            added.append({QStringLiteral("insert into food_type_kot (id, kot_id, kot_name, "
                                         "food_type, created_at, is_offline) values (?, ?, ?, ?, "
                                         "datetime('now','localtime'), 0)"),
                          {syncvalues::asNumber(o.value(QStringLiteral("id"))), id, name,
                           syncvalues::asIs(o.value(QStringLiteral("food_type")))}});
        }
        // Ticket and mappings must land together. The pull skips names it already holds, so a
        // ticket stored without its mappings would not be completed by a later pull.
        const DbResult<DbNothing> r = co_await m_db.runInTransaction(added);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("❌ getKotListFromDB error: ") + r.error;
            co_return;
        }
    }
}

// ---- kitchen-ticket push ----

QCoro::Task<void> CommonFunctions::sendKotListToDB()
{
    // Sends one request per waiting ticket. A ticket that fails keeps its flags, so the next run
    // finds it again, and the tickets behind it still get their turn.
    if (g_kotPushing) {
        co_return;
    }
    KitchenRunFlag running(g_kotPushing);
    const qint64 bid = prefInt("bid");
    const qint64 location = prefInt("location_id");
    // Both flags must be 1 for a ticket to wait here; a successful send sets both to 0. There is
    // no row limit, unlike in the other two pushes.
    const QString waitingSql =
        QStringLiteral("select * from kots where is_offline=1 and is_synced=1 order by rowid");
    const QVariantList none;
    const DbResult<DbRows> waiting = co_await m_db.getDataTable(waitingSql, none);
    for (const DbRow& row : waiting.value) {
        const QVariant nameValue = row.value(QStringLiteral("name"));
        const QString name = textOf(nameValue);
        const bool deleted = textOf(row.value(QStringLiteral("is_deleted"))) == QLatin1String("1");
        OrderedJson kot = OrderedJson::object();
        kot.insert(QStringLiteral("name"), textOrNull(nameValue));
        kot.insert(QStringLiteral("business_id"), OrderedJson(bid));
        kot.insert(QStringLiteral("printer_name"),
                   textOrNull(row.value(QStringLiteral("printer_name"))));
        kot.insert(QStringLiteral("location_id"), OrderedJson(location));
        kot.insert(QStringLiteral("printer_id"),
                   textOrNull(row.value(QStringLiteral("printer_id"))));
        // A deleted ticket goes out with the mark alone and without mapping lists.
        if (deleted) {
            kot.insert(QStringLiteral("is_deleted"), OrderedJson(QStringLiteral("1")));
        } else {
            struct Mapping {
                const char* table;
                const char* column;
            };
            // The table name doubles as the JSON key of its list. A ticket "Bar" mapped to
            // category 7 gets a "category_kot" list with one entry holding kot_name "Bar" and
            // category_id 7.
            for (const Mapping m :
                 {Mapping{"category_kot", "category_id"}, Mapping{"food_type_kot", "food_type"},
                  Mapping{"product_kot", "product_id"}}) {
                // Table and column names cannot be bound as SQL parameters, so they are spliced in
                // from the constants above; the ticket name is bound.
                const QString sql = QStringLiteral("select kot_name, %1 from %2 where kot_name = ?")
                                        .arg(QLatin1String(m.column), QLatin1String(m.table));
                const QVariantList args{name};
                const DbResult<DbRows> mapped = co_await m_db.getDataTable(sql, args);
                // With no rows the key is left out of the ticket, rather than sent as an empty
                // list.
                if (mapped.value.isEmpty()) {
                    continue;
                }
                OrderedJson list = OrderedJson::array();
                for (const DbRow& r : mapped.value) {
                    OrderedJson entry = OrderedJson::object();
                    entry.insert(QStringLiteral("kot_name"),
                                 OrderedJson::fromVariant(r.value(QStringLiteral("kot_name"))));
                    entry.insert(QLatin1String(m.column),
                                 OrderedJson::fromVariant(r.value(QLatin1String(m.column))));
                    list.append(entry);
                }
                kot.insert(QLatin1String(m.table), list);
            }
        }
        OrderedJson body = OrderedJson::object();
        body.insert(QStringLiteral("kot"), kot);
        const HttpCall call = kitchenCall(
            "POST", QStringLiteral("store-kots"),
            kitchenHeaders(QByteArrayLiteral("Application/json"), true), body.toJson().toUtf8());
        const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kExchangeLimit);
        if (!is2xx(a)) {
            qWarning().noquote() << QStringLiteral("⚠️ sendKotListToDB: %1 not sent yet: %2")
                                        .arg(name, failureOf(a));
            continue;
        }
        // A 2xx without an id accepts the ticket under its local id; an id another ticket holds
        // is not taken.
        const QJsonValue answered = QJsonDocument::fromJson(a.body)
                                        .object()
                                        .value(QStringLiteral("data"))
                                        .toObject()
                                        .value(QStringLiteral("id"));
        const std::optional<qint64> newId = syncvalues::wholeId(answered);
        QList<DbStatement> done;
        // These are the values as read before the send, used below to detect an edit made
        // meanwhile. The update compares them with IS because = never matches NULL, and a ticket
        // with no updated_at could then never be marked as sent.
        const QVariant updated = row.value(QStringLiteral("updated_at"));
        const QVariant isDeleted = row.value(QStringLiteral("is_deleted"));
        // A row with the answered id is a clash only if its name differs. If "Bar" is answered 42
        // and row 42 is already "Bar", the update goes ahead; if row 42 is "Grill", "Bar" keeps
        // its local id. IS NOT also counts a row with a NULL name as another ticket.
        if (newId) {
            const QString clashSql =
                QStringLiteral("select id from kots where id = ? and name IS NOT ? limit 1");
            const QVariantList clashArgs{*newId, name};
            const DbResult<DbRows> clash = co_await m_db.getDataTable(clashSql, clashArgs);
            if (clash.value.isEmpty()) {
                done.append(
                    {QStringLiteral("update kots set id = ? where name = ?"), {*newId, name}});
            } else {
                qWarning().noquote()
                    << QStringLiteral("⚠️ sendKotListToDB: %1 keeps its id: the answered id %2 "
                                      "belongs to another ticket")
                           .arg(name)
                           .arg(*newId);
            }
        }
        // An edit made while the ticket was on its way goes next time.
        done.append({QStringLiteral("update kots set is_offline = 0, is_synced = 0 where name = ? "
                                    "and updated_at IS ? and is_deleted IS ?"),
                     {name, updated.isValid() ? updated : QVariant(),
                      isDeleted.isValid() ? isDeleted : QVariant()}});
        // The new id and the cleared flags are saved together. The id update does not depend on
        // updated_at, so an edited ticket still takes the new id while its flags keep it waiting.
        // If the write fails, neither change is kept and the ticket is sent again next run.
        const DbResult<DbNothing> r = co_await m_db.runInTransaction(done);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("❌ sendKotListToDB error: ") + r.error;
        }
    }
}

// ---- kitchen-display push ----

QCoro::Task<void> CommonFunctions::sendKdsDataToDB()
{
    // Uploads waiting kitchen-display rows one by one and clears is_offline on each accepted row
    // at once, so a run that breaks off does not resend what was already accepted and marked.
    if (g_kdsPushing) {
        co_return;
    }
    KitchenRunFlag running(g_kdsPushing);
    qInfo().noquote() << QStringLiteral("[KDS_SYNC] Pushing KDS data to cloud for backup...");
    // Used for the log line alone here; whether this till sends at all is decided by
    // shouldServiceSyncToCloud below.
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    qInfo().noquote()
        << QStringLiteral("[KDS_SYNC] App type: %1 - Cloud backup enabled").arg(appType);
    if (kitchenToken().isEmpty()) {
        co_return;
    }
    // The rows live on the server till, which backs them up itself: a client till sending them
    // too would send each row twice.
    const QString service = QStringLiteral("kds_data");
    const bool mine = co_await AppTypeDetector::instance().shouldServiceSyncToCloud(service);
    if (!mine) {
        qInfo().noquote() << QStringLiteral(
            "[KDS_SYNC] Client till: the server till backs the kitchen display up");
        co_return;
    }
    // At most kPushBatch rows go per run, and the rest wait for a later one. Rows without an order
    // id are left out; the update that marks a row as sent finds it by order_id.
    const QString sql =
        QStringLiteral(
            "select * from kds_data where is_offline=1 and order_id is not null and order_id != '' "
            "order by rowid limit %1")
            .arg(kPushBatch);
    const QVariantList none;
    const DbResult<DbRows> waiting = co_await m_db.getDataTable(sql, none);
    for (const DbRow& row : waiting.value) {
        // Captures the row by reference. That holds across the co_await calls because the result
        // list lives in the coroutine frame for the whole loop.
        const auto v = [&row](const char* key) { return row.value(QLatin1String(key)); };
        OrderedJson o = OrderedJson::object();
        for (const char* key : {"order_from", "order_note", "kot_id", "order_id", "business_id",
                                "location_id", "order_status", "customer_name"}) {
            o.insert(QLatin1String(key), OrderedJson::fromVariant(v(key)));
        }
        // An order without a table is sent as table 0 instead of null.
        const QVariant table = v("table_id");
        o.insert(QStringLiteral("table_id"), table.isNull() || !table.isValid()
                                                 ? OrderedJson(qint64(0))
                                                 : OrderedJson::fromVariant(table));
        o.insert(QStringLiteral("kot_name"), OrderedJson::fromVariant(v("kot_name")));
        // The name changes on the way out: created_at in the request is filled from the local
        // placed_at column.
        o.insert(QStringLiteral("created_at"), OrderedJson::fromVariant(v("placed_at")));
        for (const char* key : {"products_data", "products_data_all", "invoice_no"}) {
            o.insert(QLatin1String(key), OrderedJson::fromVariant(v(key)));
        }
        // Always the text "0", although the local row still says 1 until the send has been
        // accepted.
        o.insert(QStringLiteral("is_offline"), OrderedJson(QStringLiteral("0")));
        for (const char* key : {"waiter_name", "order_type", "delivery_type"}) {
            o.insert(QLatin1String(key), orEmpty(v(key)));
        }
        const QVariant deleted = v("is_deleted");
        o.insert(QStringLiteral("is_deleted"), deleted.isNull() || !deleted.isValid()
                                                   ? OrderedJson(qint64(0))
                                                   : OrderedJson::fromVariant(deleted));
        // An empty stamp is replaced by the current time in the request only. The local row is not
        // touched, and the update after the send still compares with the original value; comparing
        // with the substitute would match nothing.
        const QVariant updated = v("updated_at");
        o.insert(QStringLiteral("updated_at"), textOf(updated).isEmpty()
                                                   ? OrderedJson(nowText())
                                                   : OrderedJson::fromVariant(updated));
        for (const char* key : {"staff_note", "payment_status", "types_of_service_name"}) {
            o.insert(QLatin1String(key), orEmpty(v(key)));
        }
        const HttpCall call = kitchenCall(
            "POST", QStringLiteral("store-kds-data"),
            kitchenHeaders(QByteArrayLiteral("application/json"), false), o.toJson().toUtf8());
        const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kExchangeLimit);
        // Without any answer the run stops, since the rows behind would go to the same unreachable
        // backend. The rows not yet sent keep is_offline at 1 for the next run.
        if (a.outcome != HttpAnswer::Outcome::Answered) {
            qWarning().noquote() << QStringLiteral(
                "⚠️ sendKdsDataToDB: Network timeout/connection error - skipping (this is "
                "normal "
                "when offline or server is slow)");
            co_return;
        }
        if (!is2xx(a)) {
            // A refused row waits; the rows behind it go on.
            if (a.status != 302 && a.status != 422) {
                qWarning().noquote()
                    << QStringLiteral("❌ sendKdsDataToDB error: HTTP ") + QString::number(a.status);
            }
            continue;
        }
        // kot_id is part of the match because one order can have rows for several tickets: when
        // order 15 is accepted for ticket 1, its row for ticket 2 must keep waiting. The
        // updated_at test leaves a row edited during the request waiting too, and IS lets NULL
        // match NULL.
        const QString done = QStringLiteral(
            "update kds_data set is_offline = 0 where order_id = ? and kot_id IS ? and "
            "updated_at IS ? and is_offline = 1");
        const QVariantList args{v("order_id"), v("kot_id").isValid() ? v("kot_id") : QVariant(),
                                updated.isValid() ? updated : QVariant()};
        const DbResult<DbNothing> r = co_await m_db.updateTable(done, args);
        // A failed update is logged and nothing more: the row stays marked offline, so the next
        // run sends it again.
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("❌ sendKdsDataToDB error: ") + r.error;
        }
    }
}

// ---- held orders ----

namespace {

QString holdLogPrefix()
{
    return QStringLiteral("[SYNC] sendHoldJsonToDB: ");
}

} // namespace

// Uploads changed held orders, then removes those the books report as paid; on a client till it
// merely counts what waits on the server till. Failure is returned when the first read or a later
// database write fails. Success is also returned when another run is busy or the backend refused
// orders, so it does not mean that everything was sent.
QCoro::Task<DbResult<DbNothing>> CommonFunctions::sendHoldJsonToDB()
{
    if (g_holdPushing) {
        co_return DbResult<DbNothing>::success();
    }
    KitchenRunFlag running(g_holdPushing);
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    if (appType == AppTypeDetector::kClient) {
        // The server till uploads its own held orders; a client till only looks.
        const DbResult<QString> address = ClientServerHelper::getLocalServerUrl();
        if (address.failed) {
            qWarning().noquote() << QStringLiteral(
                                        "[SYNC] sendHoldJsonToDB CLIENT hold sync failed: ") +
                                        address.error;
            co_return DbResult<DbNothing>::success();
        }
        const DbRows waiting = co_await ClientServerHelper::getRealTimeDataFromLocalServer();
        qInfo().noquote() << QStringLiteral("[SYNC] sendHoldJsonToDB CLIENT: %1 held order(s) "
                                            "waiting on the server till")
                                 .arg(waiting.size());
        co_return DbResult<DbNothing>::success();
    }

    const QVariantList none;
    const QString offlineSql =
        QStringLiteral(
            "select * from hold_sales_local where is_offline = 1 order by rowid limit %1")
            .arg(kPushBatch);
    const DbResult<DbRows> offline = co_await m_db.getDataTable(offlineSql, none);
    if (offline.failed || !offline.error.isEmpty()) {
        co_return DbResult<DbNothing>::failure(offline.error);
    }
    // Built once, so the whole run uses the token read here.
    const HttpHeaders headers = kitchenHeaders(QByteArrayLiteral("Application/json"), true);
    for (const DbRow& row : offline.value) {
        const QString number = textOf(row.value(QStringLiteral("flutter_invoice_no")));
        // NULL, empty or non-numeric text all convert to 0, which stands below for an order that
        // has no books id yet.
        const qint64 orderId = textOf(row.value(QStringLiteral("order_id"))).toLongLong();
        QString why;
        const std::optional<OrderedJson> sale =
            OrderedJson::parse(textOf(row.value(QStringLiteral("hold_sell_json"))), &why);
        // The row is not changed, so it stays offline and is looked at again on later runs.
        if (!sale || !sale->isObject()) {
            qWarning().noquote()
                << holdLogPrefix() +
                       QStringLiteral("held order %1 is unreadable, passed over").arg(number);
            continue;
        }
        OrderedJson body = OrderedJson::object();
        // The sale is wrapped in a one-element list, and for a new order the answer is read the
        // same way, from its first element.
        body.insert(QStringLiteral("sells"), OrderedJson::array({*sale}));
        const QVariant updated = row.value(QStringLiteral("updated_at"));
        const QVariant updatedArg = updated.isValid() ? updated : QVariant();
        // The stored id picks the request: NULL gives 0 and a POST to "sell", while "57" gives a
        // PUT to "sell/57".
        if (orderId == 0) {
            // A copy for this order alone. Appending to the shared headers would pile up one key
            // after another and carry them into the later PUT and GET calls. Held order 105 gets
            // the key "hold-105", the same on each retry.
            HttpHeaders keyed = headers;
            // Every try of one held order is the same sale to the books.
            keyed.append({QByteArrayLiteral("Idempotency-Key"), ("hold-" + number).toUtf8()});
            const HttpCall call =
                kitchenCall("POST", QStringLiteral("sell"), keyed, body.toJson().toUtf8());
            const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kExchangeLimit);
            // An answer that is not a JSON array, or is an empty one, leaves no id here and is
            // treated below as not sent.
            const QJsonObject first = QJsonDocument::fromJson(a.body).array().first().toObject();
            const std::optional<qint64> id = syncvalues::wholeId(first.value(QStringLiteral("id")));
            // Unlike a kitchen ticket, a held order needs the id: a 2xx without one counts as not
            // sent, because with nothing stored the next upload could not address the sale and has
            // to POST again.
            if (!is2xx(a) || !id) {
                qWarning().noquote()
                    << holdLogPrefix() +
                           QStringLiteral("held order %1 not sent yet: %2")
                               .arg(number, is2xx(a) ? QStringLiteral("no id in the answer")
                                                     : failureOf(a));
                continue;
            }
            // The first statement has no updated_at test, since the books id must be kept even if
            // the hold changed during the request; otherwise the next run would POST it as new.
            // Both statements share one transaction, so an order is never marked sent without its
            // id.
            const QList<DbStatement> done{
                {QStringLiteral("update hold_sales_local set order_id = ?, invoice_no = ? where "
                                "flutter_invoice_no = ?"),
                 {*id, syncvalues::asIs(first.value(QStringLiteral("invoice_no"))), number}},
                // A hold changed while it was on its way is sent again (as an update) next run.
                {QStringLiteral("update hold_sales_local set is_offline = 0, is_sent = 1 where "
                                "flutter_invoice_no = ? and updated_at IS ?"),
                 {number, updatedArg}}};
            const DbResult<DbNothing> r = co_await m_db.runInTransaction(done);
            // A database error ends the run and goes back to the caller, whereas a refused request
            // just moves on to the next order.
            if (r.failed) {
                co_return r;
            }
            continue;
        }
        // No Idempotency-Key here: the id in the path already names the sale to be changed.
        const HttpCall call = kitchenCall("PUT", QStringLiteral("sell/") + QString::number(orderId),
                                          headers, body.toJson().toUtf8());
        const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kExchangeLimit);
        if (!is2xx(a)) {
            qWarning().noquote()
                << holdLogPrefix() +
                       QStringLiteral("held order %1 not sent yet: %2").arg(number, failureOf(a));
            continue;
        }
        const QString doneSql = QStringLiteral(
            "update hold_sales_local set is_offline = 0, is_sent = 1, updated_at = ? where "
            "flutter_invoice_no = ? and updated_at IS ?");
        // The first value is the new stamp and the last is the stamp read before the send. The
        // where clause is tested against the old row, so writing a new updated_at does not disturb
        // the match.
        const QVariantList doneArgs{nowText(), number, updatedArg};
        const DbResult<DbNothing> r = co_await m_db.updateTable(doneSql, doneArgs);
        if (r.failed) {
            co_return r;
        }
    }

    // Sent orders: dropped once the books report them paid.
    const QString sentSql =
        QStringLiteral("select flutter_invoice_no, order_id from hold_sales_local where "
                       "COALESCE(is_offline, 0) "
                       "!= 1 and order_id is not null and order_id != 0 order by rowid limit %1")
            .arg(kPushBatch);
    // Reads after the uploads above, so an order sent in this same run can already be checked.
    // COALESCE lets a NULL is_offline count as 0, that is, as sent.
    const DbResult<DbRows> sent = co_await m_db.getDataTable(sentSql, none);
    for (const DbRow& row : sent.value) {
        const QString number = textOf(row.value(QStringLiteral("flutter_invoice_no")));
        const qint64 orderId = textOf(row.value(QStringLiteral("order_id"))).toLongLong();
        // The SQL test lets non-numeric text through, which converts to 0 here and would ask for
        // "sell/0".
        if (orderId == 0) {
            continue;
        }
        const HttpCall call =
            kitchenCall("GET", QStringLiteral("sell/") + QString::number(orderId), headers);
        const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kExchangeLimit);
        // The order stays and is asked about again on a later run.
        if (!is2xx(a)) {
            continue;
        }
        // Here the sale is the first element of the data list, not of a bare array as in the POST
        // answer. If any step of the path is missing the result is an empty string, which is not
        // "paid", so the order is kept.
        const QString status = QJsonDocument::fromJson(a.body)
                                   .object()
                                   .value(QStringLiteral("data"))
                                   .toArray()
                                   .first()
                                   .toObject()
                                   .value(QStringLiteral("payment_status"))
                                   .toString();
        if (status != QLatin1String("paid")) {
            continue;
        }
        // is_offline is tested again because the hold may have been changed while the request was
        // out. Such an order waits for upload and must not be dropped.
        const QString dropSql = QStringLiteral(
            "delete from hold_sales_local where flutter_invoice_no = ? and COALESCE(is_offline, "
            "0) != 1");
        const QVariantList dropArgs{number};
        const DbResult<DbNothing> r = co_await m_db.updateTable(dropSql, dropArgs);
        if (r.failed) {
            co_return r;
        }
    }
    co_return DbResult<DbNothing>::success();
}

// ---- the switched-off pulls ----

QCoro::Task<void> CommonFunctions::getKdsList()
{
    // Sends no request and writes no rows; it looks up the app type and logs that the periodic
    // pull is off.
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    qInfo().noquote()
        << QStringLiteral(
               "[KDS_SYNC] Periodic pull DISABLED to prevent race conditions (appType: %1)")
               .arg(appType);
    qInfo().noquote() << QStringLiteral(
        "[KDS_SYNC] Use getKdsList(context, forceRefresh: true) for initial sync");
}

QCoro::Task<void> CommonFunctions::getTableStatus()
{
    // As with getKdsList, calling this only produces log lines; table status is neither fetched
    // nor changed.
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    qInfo().noquote()
        << QStringLiteral(
               "[TABLE_STATUS] Periodic pull DISABLED to prevent race conditions (appType: %1)")
               .arg(appType);
    qInfo().noquote() << QStringLiteral(
        "[TABLE_STATUS] Use getTableStatus(context, forceRefresh: true) for initial sync");
}
