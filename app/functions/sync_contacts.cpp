// The contact exchange of the till's own file with the books backend.
#include "functions/sync_contacts.h"

#include "functions/sync_values.h"
#include "helpers/secure_auth_helper.h"
#include "retail/services/pooled_http.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

// One flag for each direction, shared by all SyncContacts objects: a second pull or push returns
// at once while the first still runs, but a pull and a push may overlap.
bool g_contactsPulling = false;
bool g_contactsPushing = false;

// Clears its flag however the run ends.
struct ContactRunFlag {
    bool& flag;
    // Sets the flag without testing it, so the caller must check the flag first. A run that built
    // this object while another was active would clear the flag under the other one when it ended.
    explicit ContactRunFlag(bool& f) : flag(f) { flag = true; }
    ~ContactRunFlag() { flag = false; }
};

// Selects the conversion pulledValue() applies to a column's JSON value.
enum class ContactKind { Typed, Text, Time };

struct ContactColumn {
    const char* name;
    ContactKind kind;
    // Read for Typed columns only; Text and Time have their own handling of an absent value.
    bool zeroWhenAbsent = false;
};

// The columns the pull writes; `id` first.
const ContactColumn kPulledContactColumns[] = {
    {"id", ContactKind::Typed},
    {"business_id", ContactKind::Typed},
    {"type", ContactKind::Text},
    {"name", ContactKind::Text},
    {"prefix", ContactKind::Text},
    {"first_name", ContactKind::Text},
    {"middle_name", ContactKind::Text},
    {"last_name", ContactKind::Text},
    {"credit_limit", ContactKind::Typed, true},
    {"email", ContactKind::Text},
    {"contact_id", ContactKind::Text},
    {"contact_status", ContactKind::Text},
    {"tax_number", ContactKind::Text},
    {"city", ContactKind::Text},
    {"state", ContactKind::Text},
    {"country", ContactKind::Text},
    {"address_line_1", ContactKind::Text},
    {"address_line_2", ContactKind::Text},
    {"zip_code", ContactKind::Text},
    {"mobile", ContactKind::Text},
    {"total_rp", ContactKind::Typed, true},
    {"customer_group_id", ContactKind::Typed},
    {"pay_term_number", ContactKind::Typed},
    {"pay_term_type", ContactKind::Text},
    {"dob", ContactKind::Text},
    {"is_default", ContactKind::Typed, true},
    {"balance", ContactKind::Typed, true},
    {"deleted_at", ContactKind::Text},
    {"updated_at", ContactKind::Time},
};

// Turns one JSON field into the value bound for its column. A missing key and an explicit null are
// treated alike.
QVariant pulledValue(const QJsonObject& contact, const ContactColumn& c)
{
    QJsonValue v = contact.value(QLatin1String(c.name));
    const bool absent = v.isNull() || v.isUndefined();
    switch (c.kind) {
    case ContactKind::Typed:
        // A contact without `balance` is stored with 0, while one without `customer_group_id`
        // passes its absent value on to asIs().
        if (absent && c.zeroWhenAbsent) {
            v = QJsonValue(0);
        }
        return syncvalues::asIs(v);
    case ContactKind::Text:
        return syncvalues::asTextOrEmpty(v);
    case ContactKind::Time:
        return absent ? QString() : syncvalues::localStamp(v);
    }
    return QVariant();
}

// The columns sent by the push, in the backend's order.
const char* const kSentContactColumns[] = {
    "type", "first_name", "middle_name", "last_name",         "mobile", "address_line_1",
    "city", "state",      "country",     "customer_group_id", "dob",    "email"};

// Gives NULL, a missing column and empty text the same form, so callers need a single isEmpty()
// test.
QString storedText(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// Has three outcomes: a failure when no answer came or the status is outside 200 to 299,
// success(false) when the backend answered with an error, and success(true) when it took the
// contact. The parameters are taken by value because the coroutine must own them across its await.
QCoro::Task<DbResult<bool>> putContact(QString id, OrderedJson contact)
{
    HttpCall call;
    call.verb = "PUT";
    call.url = QUrl(UrlController().baseUrl + QStringLiteral("contactapi/") + id);
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("Application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("Application/json")},
                    {QByteArrayLiteral("Authorization"),
                     SecureAuthHelper::memoryToken().value_or(QString()).toUtf8()}};
    call.body = contact.toJson().toUtf8();
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, SyncContacts::kRequestLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<bool>::failure(
            a.outcome == HttpAnswer::Outcome::TimedOut
                ? QStringLiteral("timed out")
                : (a.error.isEmpty() ? QStringLiteral("no answer") : a.error));
    }
    if (a.status < 200 || a.status > 299) {
        co_return DbResult<bool>::failure(QStringLiteral("HTTP ") + QString::number(a.status));
    }
    const QJsonDocument doc = QJsonDocument::fromJson(a.body);
    // After a 2xx status, a body that is empty or not a JSON object counts as accepted, since it
    // carries no `error` to read.
    if (!doc.isObject()) {
        co_return DbResult<bool>::success(true);
    }
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    // Only a missing, null or false `error` means accepted. Any other value refuses, so {"error":
    // false} passes, but {"error": ""} and {"error": 0} do not.
    const bool refused =
        !(error.isUndefined() || error.isNull() || (error.isBool() && !error.toBool()));
    co_return DbResult<bool>::success(!refused);
}

} // namespace

bool SyncContacts::pulling()
{
    return g_contactsPulling;
}

bool SyncContacts::pushing()
{
    return g_contactsPushing;
}

// Part of the Store that sendToDB() hands to pushOfflineEdits(). The push reaches the database
// only through rows() and exec(), so it can run on another Store.
QCoro::Task<DbResult<DbRows>> _HelperStore::rows(QString sql)
{
    const QVariantList none;
    const DbResult<DbRows> r = co_await m_engine.getDataTable(sql, none);
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> _HelperStore::exec(QString sql, QVariantList args)
{
    const DbResult<DbNothing> r = co_await m_engine.updateTable(sql, args);
    co_return r;
}

// Pulls from the backend into the local `contacts` table, despite the name: it sends the recorded
// sync time, then inserts or updates one row for each contact returned. The recorded time is only
// read here, not moved forward, so a contact may arrive again in a later pull and then takes the
// update path.
QCoro::Task<DbResult<DbNothing>> SyncContacts::getFromDB()
{
    // Must come before the flag object below, which would otherwise make this test true for its
    // own run.
    if (g_contactsPulling) {
        co_return DbResult<DbNothing>::success();
    }
    ContactRunFlag running(g_contactsPulling);

    const QString timeSql =
        QStringLiteral("select last_sync_time as updated_at from tabel_last_sync limit 1");
    const QVariantList none;
    const DbResult<DbRows> recorded = co_await m_engine.getDataTable(timeSql, none);
    QString time;
    if (recorded.ok() && !recorded.value.isEmpty()) {
        time = storedText(recorded.value.first().value(QStringLiteral("updated_at")));
    }
    // Without a recorded time there is no starting point to ask from, so no request is made and
    // the pull ends as a success.
    if (time.isEmpty() || time == QLatin1String("null")) {
        co_return DbResult<DbNothing>::success();
    }

    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(UrlController().baseUrl + QStringLiteral("contact-json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("last_sync_time"), time);
    call.url.setQuery(query);
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Authorization"),
                     SecureAuthHelper::memoryToken().value_or(QString()).toUtf8()}};
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kRequestLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("contact-json failed: ") +
                                               (a.outcome == HttpAnswer::Outcome::TimedOut
                                                    ? QStringLiteral("timed out")
                                                : a.error.isEmpty() ? QStringLiteral("no answer")
                                                                    : a.error));
    }
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &parsed);
    // A body that does not parse fails the pull, whereas valid JSON of the wrong shape is only
    // logged further down and ends as a success.
    if (parsed.error != QJsonParseError::NoError) {
        co_return DbResult<DbNothing>::failure(QStringLiteral("contact-json is not JSON: ") +
                                               parsed.errorString());
    }
    const QJsonArray list = doc.array();
    // The expected shape is [{"result": [...]}]. The empty check has to come first because first()
    // must not be called on an empty array.
    const QJsonValue result =
        list.isEmpty() ? QJsonValue() : list.first().toObject().value(QStringLiteral("result"));
    if (!doc.isArray() || list.isEmpty() || !list.first().isObject() || !result.isArray()) {
        // The body is personal data: its kind and size only.
        const QString kind = doc.isArray()    ? QStringLiteral("list")
                             : doc.isObject() ? QStringLiteral("object")
                                              : QStringLiteral("value");
        qWarning().noquote() << QStringLiteral("syncContacts unexpected payload: ") + kind +
                                    QStringLiteral(" of %1 bytes").arg(a.body.size());
        co_return DbResult<DbNothing>::success();
    }
    const QJsonArray contacts = result.toArray();
    if (contacts.isEmpty()) {
        co_return DbResult<DbNothing>::success();
    }

    const QString idsSql = QStringLiteral("select id from contacts");
    const DbResult<DbRows> stored = co_await m_engine.getDataTable(idsSql, none);
    QSet<QString> ids;
    for (const DbRow& row : stored.value) {
        // Ids are compared as text on both sides, so the column's type and the JSON type need not
        // agree.
        const QString id = storedText(row.value(QStringLiteral("id")));
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }

    for (const QJsonValue& entry : contacts) {
        const QJsonObject contact = entry.toObject();
        const QString id =
            syncvalues::textForm(contact.value(QStringLiteral("id"))).value_or(QString());
        QStringList names;
        QStringList marks;
        QStringList sets;
        QVariantList values;
        QVariant idValue;
        // Builds the parts of both statements in one pass. The id stays out of `sets` and `values`
        // because the insert needs it first and the update needs it last.
        for (const ContactColumn& c : kPulledContactColumns) {
            const QVariant v = pulledValue(contact, c);
            const QString column = QLatin1String(c.name);
            names << column;
            marks << QStringLiteral("?");
            if (column == QLatin1String("id")) {
                idValue = v;
                continue;
            }
            sets << column + QStringLiteral(" = ?");
            values << v;
        }
        DbResult<DbNothing> written;
        if (!ids.contains(id)) {
            // Relies on `id` being the first entry of kPulledContactColumns: `names` then starts
            // with it, as the arguments do. With 29 columns there are 29 marks, filled by the id
            // and 28 values. Moving `id` within the table would shift values into the wrong
            // columns.
            QVariantList args{idValue};
            args << values;
            const QString sql =
                QStringLiteral("insert into contacts (%1) values (%2)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            const DbResult<qint64> inserted = co_await m_engine.insertToDB(sql, args);
            // The number an insert returns is not needed; only its failure is carried over, so
            // both branches end in the same result type.
            written = inserted.failed ? DbResult<DbNothing>::failure(inserted.error)
                                      : DbResult<DbNothing>::success();
            // If the same contact comes twice in one answer, the second copy updates the row
            // instead of inserting it again.
            ids.insert(id);
        } else {
            // A contact edited here and not sent yet keeps its edit until it has been pushed.
            QVariantList args = values;
            args << idValue;
            // COALESCE matters for rows whose is_offline is NULL: NULL != 1 is not true in SQL, so
            // without it they would not be updated. The 28 assignments take their values first,
            // and the id fills the last mark.
            const QString sql =
                QStringLiteral(
                    "update contacts set %1 where id = ? and COALESCE(is_offline, 0) != 1")
                    .arg(sets.join(QStringLiteral(", ")));
            written = co_await m_engine.updateTable(sql, args);
        }
        // The first failed write ends the pull, so the contacts after it in the list are not
        // written by this run.
        if (written.failed) {
            co_return written;
        }
    }
    co_return DbResult<DbNothing>::success();
}

// Builds the JSON the push sends, with its keys in the order of kSentContactColumns. A column
// added here also belongs in that list; otherwise a change to it during sending would go unnoticed
// when the offline mark is cleared.
OrderedJson SyncContacts::contactBody(const DbRow& row)
{
    OrderedJson body = OrderedJson::object();
    const QString type = storedText(row.value(QStringLiteral("type")));
    // A contact stored without a type is sent as a customer.
    body.insert(QStringLiteral("type"), type.isEmpty() ? QStringLiteral("customer") : type);
    body.insert(QStringLiteral("first_name"),
                OrderedJson::fromVariant(row.value(QStringLiteral("first_name"))));
    for (const char* key : {"middle_name", "last_name", "mobile", "address_line_1", "city", "state",
                            "country", "customer_group_id"}) {
        // NULL goes out as empty text; a present value is converted from its stored type.
        const QVariant v = row.value(QLatin1String(key));
        body.insert(QLatin1String(key), v.isNull() || !v.isValid() ? OrderedJson(QString())
                                                                   : OrderedJson::fromVariant(v));
    }
    const QVariant dob = row.value(QStringLiteral("dob"));
    // An absent date of birth is sent as the four-letter text "null", not as a JSON null or empty
    // text.
    body.insert(QStringLiteral("dob"),
                dob.isNull() || !dob.isValid() ? QStringLiteral("null") : dob.toString());
    const QVariant email = row.value(QStringLiteral("email"));
    body.insert(QStringLiteral("email"), email.isNull() || !email.isValid()
                                             ? OrderedJson(QString())
                                             : OrderedJson::fromVariant(email));
    return body;
}

// Sends the contacts marked is_offline = 1 one after another and returns how many the backend
// accepted and whose clearing statement ran without failure. Only a failed read of the waiting
// rows fails the whole call; trouble with one contact leaves its mark set and moves on to the
// next.
QCoro::Task<DbResult<int>> SyncContacts::pushOfflineEdits(Store& store, Sender send)
{
    const QString sql = QStringLiteral("select * from contacts where is_offline=1");
    const DbResult<DbRows> waiting = co_await store.rows(sql);
    if (waiting.failed) {
        co_return DbResult<int>::failure(waiting.error);
    }
    int accepted = 0;
    for (const DbRow& row : waiting.value) {
        bool ok = false;
        const qint64 id = storedText(row.value(QStringLiteral("id"))).trimmed().toLongLong(&ok);
        // A row whose id is not a whole number cannot be addressed at the backend, so it is passed
        // over and stays marked.
        if (!ok) {
            continue;
        }
        // Rebuilt from the parsed number, so a stored " 42 " reaches the URL as "42".
        const QString idText = QString::number(id);
        const OrderedJson contact = contactBody(row);
        const DbResult<bool> sent = co_await send(idText, contact);
        if (sent.failed) {
            qWarning().noquote() << QStringLiteral("syncContacts: contact %1 not sent yet: %2")
                                        .arg(idText, sent.error);
            continue;
        }
        // The backend answered but refused. The mark stays, so the next push sends the contact
        // again.
        if (!sent.value) {
            continue;
        }
        // Only the version that was sent is done: an edit made meanwhile goes next time.
        QString clear = QStringLiteral("update contacts set is_offline = 0 where id = ? and "
                                       "is_offline = 1");
        // The id fills the first mark and the loop adds the 12 sent columns in the same order as
        // their conditions, 13 arguments in all.
        QVariantList args{id};
        for (const char* column : kSentContactColumns) {
            // IS also matches NULL with NULL, which = does not; with =, a contact lacking an email
            // would keep its mark for good. If mobile was "111" when read and became "222" during
            // the send, `mobile IS '111'` finds no row and the mark stays.
            clear += QStringLiteral(" and %1 IS ?").arg(QLatin1String(column));
            const QVariant v = row.value(QLatin1String(column));
            args << (v.isValid() ? v : QVariant());
        }
        const DbResult<DbNothing> cleared = co_await store.exec(clear, args);
        // The backend already has this contact, but its mark is still set, so the next push sends
        // the same data again.
        if (cleared.failed) {
            qWarning().noquote() << QStringLiteral("syncContacts: contact %1 not sent yet: %2")
                                        .arg(idText, cleared.error);
            continue;
        }
        // Whether the update matched a row is not looked at, so a contact edited during the send
        // is counted too.
        ++accepted;
    }
    co_return DbResult<int>::success(accepted);
}

QCoro::Task<DbResult<int>> SyncContacts::sendToDB()
{
    if (g_contactsPushing) {
        // 0 also stands for "nothing was waiting"; pushing() tells the two apart while the other
        // run lasts.
        co_return DbResult<int>::success(0);
    }
    ContactRunFlag running(g_contactsPushing);
    // `store` is passed by reference into a coroutine. It lives in this coroutine's frame, and
    // awaiting the push right here keeps it alive until the push is done.
    _HelperStore store(m_engine);
    const Sender send = [](QString id, OrderedJson contact) { return putContact(id, contact); };
    const DbResult<int> r = co_await pushOfflineEdits(store, send);
    co_return r;
}
