// The first-time catalogue download: counts, fetches, the table writes and the stamp.
#include "functions/data_last_synced.h"

#include "functions/data_last_synced_fetch.h"
#include "functions/sync_printers.h"
#include "functions/sync_values.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "services/global_pay_cloud_service.h"
#include "services/master_sync_state.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

// Each letter stands for one header that headersOf builds: A sends Authorization alone, AA adds
// Accept, CAA adds Content-Type and Accept.
enum class HeaderSet { A, AA, CAA };

// One server request and the table it fills. downloadInTurn turns a row into a SyncFetchSlot and
// writeFetched stores the answer, and both rely on the row's position in kPlan. A row that
// masterOf does not know must have a TableSpec of the same table name, because writeFetched and
// its helpers use the result of specOf without a null check.
struct PlanRow {
    const char* table;
    // Used as the label of the request and, for the master tables, handed to _storeWhole; it plays
    // no part in the address.
    const char* fetch;
    const char* path;
    // Above 0 in just the three rows that masterOf recognises: 200 for products, 400 for
    // variations and contacts.
    int perPage; // 0: a guarded fetch
    HeaderSet headers;
    // With bid 7, "roles-all?business_id=" becomes "roles-all?business_id=7". Such a path has to
    // end at the equals sign, since the number is simply appended.
    bool withBusiness; // the path ends in "business_id=" followed by bid
};

// The order of the counts, the requests and the writes.
const PlanRow kPlan[] = {
    {"gravity_payment_setting", "gravity", "gravity", 0, HeaderSet::A, false},
    {"global_payment_setting", "global-payment", "global-payment", 0, HeaderSet::AA, false},
    {"categories", "taxonomy", "taxonomy?type=product", 0, HeaderSet::AA, false},
    {"products", "product", "product", 200, HeaderSet::A, false},
    {"tax_rates", "tax", "tax", 0, HeaderSet::A, false},
    {"variations", "variation", "variation", 400, HeaderSet::A, false},
    {"business", "business-details", "business-details", 0, HeaderSet::A, false},
    {"business_locations", "business-locations-all", "business-locations-all", 0, HeaderSet::A,
     false},
    {"contacts", "contactapi", "contactapi?order_by=contacts.id&direction=asc", 400, HeaderSet::CAA,
     false},
    {"customer_groups", "customer-groups", "customer-groups", 0, HeaderSet::CAA, false},
    {"res_tables", "table", "table", 0, HeaderSet::CAA, false},
    {"users", "user-with-roles", "user-with-roles", 0, HeaderSet::CAA, false},
    {"units", "unit", "unit", 0, HeaderSet::CAA, false},
    {"warranty", "warranty-json", "warranty-json", 0, HeaderSet::CAA, false},
    {"types_of_services", "types-of-service", "types-of-service", 0, HeaderSet::CAA, false},
    {"selling_price_groups", "selling-price-group", "selling-price-group", 0, HeaderSet::CAA,
     false},
    {"discounts", "discount-all", "discount-all?business_id=", 0, HeaderSet::CAA, true},
    {"invoice_layouts", "invoice-layouts-all", "invoice-layouts-all?business_id=", 0,
     HeaderSet::CAA, true},
    {"model_has_permissions", "model-has-permission-all",
     "model-has-permission-all?business_id=", 0, HeaderSet::A, true},
    {"role_has_permissions", "role-has-permission-all", "role-has-permission-all?business_id=", 0,
     HeaderSet::A, true},
    {"roles", "roles-all", "roles-all?business_id=", 0, HeaderSet::A, true},
    {"permissions", "permissions-all", "permissions-all", 0, HeaderSet::A, false},
};
// Taken from the array itself, so a new row is picked up by both loops that index kPlan, in
// downloadInTurn and in writeFetched.
constexpr int kPlanSize = int(sizeof(kPlan) / sizeof(kPlan[0]));

// Builds the headers by adding to a list that starts with Authorization. The token goes in
// unchanged: no scheme word is put in front of it here.
HttpHeaders headersOf(HeaderSet set, const QString& token)
{
    HttpHeaders h{{QByteArrayLiteral("Authorization"), token.toUtf8()}};
    if (set == HeaderSet::CAA) {
        h.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    // True for AA and for CAA, which is why Accept needs no branch of its own in the CAA case
    // above.
    if (set != HeaderSet::A) {
        h.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    }
    return h;
}

// Tells the three master tables from the rest. A match changes two things: downloadInTurn may
// fetch the table even though it already has rows, and writeFetched hands the answer to
// _storeWhole instead of using a column spec. None of the three has an entry in tableSpecs.
std::optional<MasterTable> masterOf(const QString& table)
{
    if (table == QLatin1String("products")) {
        return MasterTable::products;
    }
    if (table == QLatin1String("variations")) {
        return MasterTable::variations;
    }
    if (table == QLatin1String("contacts")) {
        return MasterTable::contacts;
    }
    return std::nullopt;
}

// ---- reading the answers ----

enum class Shape { DataObject, DataObjectEvenEmpty, DataList, ResultList, ResultListErrorFalse };

// The records of an answer by its shape; none when the shape does not match.
std::optional<QList<QJsonObject>> recordsOf(const QByteArray& body, Shape shape)
{
    // A body that is not JSON gives a null document. That reads as an empty object and as no
    // array, so every shape below ends in none without a separate parse check.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    QList<QJsonObject> out;
    switch (shape) {
    case Shape::DataObject:
    case Shape::DataObjectEvenEmpty: {
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        // An empty data object counts as no record for DataObject, while DataObjectEvenEmpty
        // accepts it as one record without keys. Either way a successful result holds exactly one
        // record, which callers rely on when they take the first one.
        if (!data.isObject() || (shape == Shape::DataObject && data.toObject().isEmpty())) {
            return std::nullopt;
        }
        out.append(data.toObject());
        return out;
    }
    // An empty data array gives an empty list, not none. The difference matters to writeUsers,
    // which treats a list that arrived differently from one that did not.
    case Shape::DataList: {
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        if (!data.isArray()) {
            return std::nullopt;
        }
        for (const QJsonValue& v : data.toArray()) {
            // An element that is not an object becomes an empty object and stays in the list, so
            // the record count equals the array length.
            out.append(v.toObject());
        }
        return out;
    }
    case Shape::ResultList:
    case Shape::ResultListErrorFalse: {
        // These answers are wrapped in an array, such as [{"error": false, "result": [...]}]. Only
        // the first element is looked at, and an empty outer array means no answer.
        if (!doc.isArray() || doc.array().isEmpty()) {
            return std::nullopt;
        }
        const QJsonObject first = doc.array().first().toObject();
        if (shape == Shape::ResultListErrorFalse) {
            const QJsonValue error = first.value(QStringLiteral("error"));
            // The error must be present and be the JSON value false. A missing key, a 0 or the
            // text "false" is refused just like true. Plain ResultList skips this test altogether.
            if (!error.isBool() || error.toBool()) {
                return std::nullopt;
            }
        }
        const QJsonValue result = first.value(QStringLiteral("result"));
        if (!result.isArray()) {
            return std::nullopt;
        }
        // An empty result array passes and gives an empty list, so there is simply nothing to
        // insert.
        for (const QJsonValue& v : result.toArray()) {
            out.append(v.toObject());
        }
        return out;
    }
    }
    return std::nullopt;
}

// ---- one column spec per table ----

enum class Kind { Text, TextOrEmpty, Number, AsIs, Time, Bid, JsonText };

// One column of an insert: where the value comes from and how it is converted. columnValue does
// the conversion, and the kind picks the branch there.
struct Col {
    const char* column;
    const char* key; // null: the same as the column
    // Bid ignores the record and writes the company id of the run, as location_id does in the two
    // payment setting tables. JsonText stores nested JSON as text.
    Kind kind;
    // Put in place before the conversion, so it passes through the kind like a value from the
    // server. With kZero, a record lacking is_bold is handled as if it had sent 0; a value that
    // did arrive is left alone, even an empty text.
    std::optional<QJsonValue> fallback = std::nullopt; // replaces null or a missing key
};

// Ties a table to the shape of its answer and to its columns. The order of cols sets the order of
// the column names, the placeholders and the bound values alike, so insertFor keeps the three in
// step.
struct TableSpec {
    const char* table;
    Shape shape;
    QList<Col> cols;
    // Set for business_locations alone, where rows already in the table are overwritten and
    // writeLocations then deletes the ones the server no longer lists.
    bool replace = false; // INSERT OR REPLACE
};

// A value that cannot be written ends the table's writing.
struct BadValue {
    QString what;
};

// Converts one value for binding. Failure is reported through bad, not through the returned value,
// since an empty QVariant is also a normal result; insertFor therefore tests bad after each call.
// Time is the one kind that can set it.
QVariant columnValue(const QJsonObject& record, const Col& c, qint64 bid, QString* bad)
{
    const QString key = QLatin1String(c.key ? c.key : c.column);
    QJsonValue v = record.value(key);
    // Null and missing are treated alike here, but without a fallback they stay distinct, and the
    // JsonText branch below depends on that.
    if ((v.isNull() || v.isUndefined()) && c.fallback) {
        v = *c.fallback;
    }
    switch (c.kind) {
    case Kind::Text:
        return syncvalues::asText(v);
    case Kind::TextOrEmpty:
        return syncvalues::asTextOrEmpty(v);
    case Kind::Number:
        return syncvalues::asNumber(v);
    case Kind::AsIs:
        return syncvalues::asIs(v);
    case Kind::JsonText:
        // A missing key gives an empty QVariant. A text is kept as it came, without a second round
        // of quoting, and other values go through textForm; when that has no form for them the
        // word null is stored as text.
        if (v.isUndefined()) {
            return QVariant();
        }
        if (v.isString()) {
            return v.toString();
        }
        return syncvalues::textForm(v).value_or(QStringLiteral("null"));
    case Kind::Bid:
        return bid;
    case Kind::Time:
        // No time is acceptable and gives a null string. Something present that is not text, such
        // as the number 5, is an error that ends the writing of the table.
        if (v.isNull() || v.isUndefined()) {
            return QString();
        }
        if (!v.isString()) {
            *bad = QStringLiteral("%1 is not a time text").arg(key);
            return QVariant();
        }
        return syncvalues::localStamp(v);
    }
    return QVariant();
}

// Shared fallbacks for the specs below. tableSpecs copies them when it is first called, so they
// have to be constructed by then.
const QJsonValue kZero(0);
const QJsonValue kOne(1);

// Holds the column specs by table name. Two kinds of entry do not line up with kPlan: the three
// master tables are absent because _storeWhole takes them, and currencies is present without a
// plan row because writeBusiness finds its record inside the business answer.
const QList<TableSpec>& tableSpecs()
{
    // Built once, on the first call, and kept for the life of the program. Pointers from specOf
    // into this list therefore stay valid across the awaits of the coroutines that hold them.
    static const QList<TableSpec> specs{
        {"categories",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"category_type", nullptr, Kind::Text},
          {"parent_id", nullptr, Kind::Number},
          {"image", nullptr, Kind::TextOrEmpty},
          {"color", nullptr, Kind::TextOrEmpty},
          {"font_color", nullptr, Kind::TextOrEmpty},
          {"btn_font_size", nullptr, Kind::Number, kZero},
          {"is_bold", nullptr, Kind::Number, kZero},
          {"sorting", nullptr, Kind::TextOrEmpty},
          {"qsr_columns", nullptr, Kind::Number, kZero},
          {"qsr_rows", nullptr, Kind::Number, kZero},
          {"qsr_sort_order", nullptr, Kind::Number, kZero},
          {"hide_in_pos", nullptr, Kind::Number},
          {"deleted_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"tax_rates",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"amount", nullptr, Kind::Number},
          {"is_tax_group", nullptr, Kind::Number},
          {"for_tax_group", nullptr, Kind::Number},
          {"deleted_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"customer_groups",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"amount", nullptr, Kind::Text},
          {"price_calculation_type", nullptr, Kind::Text},
          // Downloaded whole here: later syncs only ask for changes.
          {"selling_price_group_id", nullptr, Kind::Number},
          {"updated_at", nullptr, Kind::Time}}},
        {"res_tables",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"location_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"table_status", nullptr, Kind::Text},
          {"deleted_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"units",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"short_name", nullptr, Kind::Text},
          {"actual_name", nullptr, Kind::TextOrEmpty},
          {"allow_decimal", nullptr, Kind::Number},
          {"base_unit_id", nullptr, Kind::Number},
          {"base_unit_multiplier", nullptr, Kind::Number},
          {"deleted_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"warranty",
         Shape::ResultList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"description", nullptr, Kind::Text},
          {"duration", nullptr, Kind::Text},
          {"duration_type", nullptr, Kind::Text},
          {"created_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"types_of_services",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"location_price_group", nullptr, Kind::Text},
          {"packing_charge", nullptr, Kind::Number},
          {"packing_charge_type", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"selling_price_groups",
         Shape::DataList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"is_active", nullptr, Kind::Number},
          {"deleted_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"discounts",
         Shape::ResultList,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"location_id", nullptr, Kind::Number},
          {"category_id", nullptr, Kind::Number},
          {"discount_type", nullptr, Kind::Text},
          {"discount_amount", nullptr, Kind::Text},
          {"starts_at", nullptr, Kind::Text},
          {"ends_at", nullptr, Kind::Text},
          {"is_active", nullptr, Kind::Number},
          {"updated_at", nullptr, Kind::Time}}},
        {"invoice_layouts",
         Shape::ResultListErrorFalse,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"header_text", nullptr, Kind::Text},
          {"invoice_no_prefix", nullptr, Kind::Text},
          {"invoice_heading", nullptr, Kind::Text},
          {"sub_heading_line1", "business_tax_id", Kind::Text},
          {"sub_heading_line2", nullptr, Kind::TextOrEmpty},
          {"sub_heading_line3", nullptr, Kind::TextOrEmpty},
          {"sub_heading_line4", nullptr, Kind::TextOrEmpty},
          {"sub_heading_line5", nullptr, Kind::TextOrEmpty},
          {"show_barcode", nullptr, Kind::Number, kZero},
          {"sub_total_label", nullptr, Kind::Text},
          {"discount_label", nullptr, Kind::Text},
          {"tax_label", nullptr, Kind::Text},
          {"total_label", nullptr, Kind::Text},
          {"round_off_label", "round_off_prefix", Kind::Text},
          {"total_due_label", nullptr, Kind::Text},
          {"paid_label", nullptr, Kind::Text},
          {"client_tax_label", nullptr, Kind::Text},
          {"date_label", nullptr, Kind::Text},
          {"table_product_label", nullptr, Kind::Text},
          {"table_qty_label", nullptr, Kind::Text},
          {"table_unit_price_label", nullptr, Kind::Text},
          {"table_subtotal_label", nullptr, Kind::Text},
          {"logo", nullptr, Kind::TextOrEmpty},
          {"customer_label", nullptr, Kind::Text},
          {"footer_text", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"model_has_permissions",
         Shape::ResultListErrorFalse,
         {{"permission_id", nullptr, Kind::Number}, {"model_id", nullptr, Kind::Number}}},
        {"role_has_permissions",
         Shape::ResultListErrorFalse,
         {{"permission_id", nullptr, Kind::Number}, {"role_id", nullptr, Kind::Number}}},
        {"roles",
         Shape::ResultListErrorFalse,
         {{"id", nullptr, Kind::Number},
          {"business_id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"is_default", nullptr, Kind::Number},
          {"is_service_staff", nullptr, Kind::Number},
          {"updated_at", nullptr, Kind::Time}}},
        {"permissions",
         Shape::ResultListErrorFalse,
         {{"id", nullptr, Kind::Number},
          {"name", nullptr, Kind::Text},
          {"guard_name", nullptr, Kind::Text},
          {"created_at", nullptr, Kind::Text},
          {"updated_at", nullptr, Kind::Time}}},
        {"gravity_payment_setting",
         Shape::DataObject,
         {{"oid", nullptr, Kind::Text},
          {"device_id", "device_name", Kind::Text},
          {"user", "user_id", Kind::Text},
          {"location_id", nullptr, Kind::Bid},
          {"updated_at", nullptr, Kind::Time}}},
        {"global_payment_setting",
         Shape::DataObject,
         {{"ipAddress", "ip_address", Kind::Text},
          {"port", nullptr, Kind::Text},
          {"ecrId", "ecr_id", Kind::Text},
          {"user", "user_id", Kind::Text},
          {"location_id", nullptr, Kind::Bid},
          {"updated_at", nullptr, Kind::Time}}},
        {"business",
         Shape::DataObjectEvenEmpty,
         {{"id", nullptr, Kind::AsIs},
          {"name", nullptr, Kind::AsIs},
          {"logo", nullptr, Kind::AsIs},
          {"currency_id", nullptr, Kind::AsIs},
          {"tax_number_1", nullptr, Kind::AsIs},
          {"tax_label_1", nullptr, Kind::AsIs},
          {"tax_number_2", nullptr, Kind::AsIs},
          {"tax_label_2", nullptr, Kind::AsIs},
          {"default_sales_tax", nullptr, Kind::AsIs},
          {"rp_name", nullptr, Kind::AsIs},
          {"redeem_amount_per_unit_rp", nullptr, Kind::AsIs},
          {"pos_settings", nullptr, Kind::JsonText},
          {"is_active", nullptr, Kind::AsIs},
          {"enabled_modules", nullptr, Kind::JsonText},
          {"custom_labels", nullptr, Kind::JsonText},
          {"tax_mode", nullptr, Kind::Text, QJsonValue(QStringLiteral("local"))},
          {"enable_brand", nullptr, Kind::AsIs, kOne},
          {"enable_sub_category", nullptr, Kind::AsIs, kOne},
          {"updated_at", nullptr, Kind::Time}}},
        {"currencies",
         Shape::DataObject,
         {{"id", nullptr, Kind::AsIs},
          {"country", nullptr, Kind::AsIs},
          {"currency", nullptr, Kind::AsIs},
          {"code", nullptr, Kind::AsIs},
          {"symbol", nullptr, Kind::AsIs},
          {"thousand_separator", nullptr, Kind::AsIs},
          {"decimal_separator", nullptr, Kind::AsIs},
          {"updated_at", nullptr, Kind::Time}}},
        {"business_locations",
         Shape::ResultList,
         {{"id", nullptr, Kind::AsIs},
          {"business_id", nullptr, Kind::AsIs},
          {"location_id", nullptr, Kind::AsIs},
          {"name", nullptr, Kind::AsIs},
          {"landmark", nullptr, Kind::AsIs},
          {"country", nullptr, Kind::AsIs},
          {"state", nullptr, Kind::AsIs},
          {"city", nullptr, Kind::AsIs},
          {"zip_code", nullptr, Kind::AsIs},
          {"mobile", nullptr, Kind::AsIs},
          {"alternate_number", nullptr, Kind::AsIs},
          {"email", nullptr, Kind::AsIs},
          {"website", nullptr, Kind::AsIs},
          {"is_active", nullptr, Kind::AsIs},
          {"default_payment_accounts", nullptr, Kind::AsIs},
          {"time", nullptr, Kind::AsIs},
          {"deleted_at", nullptr, Kind::AsIs},
          {"updated_at", nullptr, Kind::Time}},
         true},
        {"users",
         Shape::DataList,
         {{"id", nullptr, Kind::AsIs},
          {"business_id", nullptr, Kind::AsIs},
          {"user_type", nullptr, Kind::AsIs},
          {"surname", nullptr, Kind::AsIs},
          {"first_name", nullptr, Kind::AsIs},
          {"last_name", nullptr, Kind::AsIs},
          {"username", nullptr, Kind::AsIs},
          {"email", nullptr, Kind::AsIs},
          {"language", nullptr, Kind::AsIs},
          {"contact_no", nullptr, Kind::AsIs},
          {"allow_login", nullptr, Kind::AsIs},
          {"status", nullptr, Kind::AsIs},
          {"deleted_at", nullptr, Kind::AsIs},
          {"updated_at", nullptr, Kind::Time}}},
    };
    return specs;
}

// A linear search by exact name. Null means no spec; the callers here pass names that have one and
// dereference the result directly.
const TableSpec* specOf(const QString& table)
{
    for (const TableSpec& s : tableSpecs()) {
        if (table == QLatin1String(s.table)) {
            return &s;
        }
    }
    return nullptr;
}

// The insert of one record; none with the reason when a value cannot be written.
std::optional<DbStatement> insertFor(const TableSpec& spec, const QJsonObject& record, qint64 bid,
                                     QString* bad)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    // Builds names, placeholders and values in one pass. For role_has_permissions the result is
    // "INSERT INTO role_has_permissions (permission_id, role_id) VALUES (?, ?)" with two values.
    for (const Col& c : spec.cols) {
        const QVariant v = columnValue(record, c, bid, bad);
        // The caller must pass an empty bad. Text left in it from an earlier record would make
        // this test fail on the first column.
        if (!bad->isEmpty()) {
            return std::nullopt;
        }
        names << QLatin1String(c.column);
        marks << QStringLiteral("?");
        values << v;
    }
    // Table and column names cannot be bound as parameters, so they are joined into the statement;
    // they come from the constant specs. Values taken from the server are bound.
    const QString verb =
        spec.replace ? QStringLiteral("INSERT OR REPLACE INTO") : QStringLiteral("INSERT INTO");
    return DbStatement{QStringLiteral("%1 %2 (%3) VALUES (%4)")
                           .arg(verb, QLatin1String(spec.table), names.join(QStringLiteral(", ")),
                                marks.join(QStringLiteral(", "))),
                       values};
}

bool isLoopbackAddress(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("localhost") || t == QLatin1String("::1") ||
           t.startsWith(QLatin1String("127."));
}

} // namespace

// State of one download, owned by the frame of downloadInTurn and passed by reference to
// writeFetched, which is awaited there and so ends before the frame does.
struct DataLastSynced::Run {
    qint64 bid = 0;
    QString token;
    QString stamp;
    // Shared with fetchAllSlots, so the list stays alive for both sides. The answers are read back
    // from these same slots by writeFetched.
    std::shared_ptr<QList<SyncFetchSlot>> requests;
    QList<int> planIndex; // the slot of each plan row, -1 when not fetched
    // Lets writeFetched end early with a success result and still tell downloadInTurn not to go
    // on.
    bool stopped = false; // the company or session changed
};

namespace {

// Writes the records of one table, each insert awaited; stops quietly at the first failure.
QCoro::Task<int> writeTable(DataLastSynced* sync, const TableSpec* spec, QList<QJsonObject> records,
                            qint64 bid)
{
    int written = 0;
    for (const QJsonObject& record : records) {
        // Tested before every insert, because the company can change while the previous one is
        // awaited.
        if (!sync->stillSameCompany()) {
            co_return written;
        }
        QString bad;
        const std::optional<DbStatement> st = insertFor(*spec, record, bid, &bad);
        if (!st) {
            qInfo().noquote()
                << QStringLiteral("[Sync] %1: %2").arg(QLatin1String(spec->table), bad);
            co_return written;
        }
        const QString sql = st->sql;
        const QVariantList args = st->args;
        const auto r = co_await sync->db().insertToDB(sql, args);
        if (r.failed) {
            co_return written;
        }
        ++written;
    }
    co_return written;
}

} // namespace

QCoro::Task<void> DataLastSynced::downloadInTurn()
{
    PreferenceStore& prefs = platform::preferences();
    Run run;
    // A missing company id becomes 0 and a missing token an empty text; the run goes on with them.
    // Both are read once, so every slot built below carries the same pair.
    run.bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    run.token = SecureAuthHelper::memoryToken().value_or(QString());
    m_runBid = run.bid;
    m_runToken = run.token;
    // Has to be empty at the start: an entry left from an earlier run would keep this one from
    // being stamped at the end.
    lastSyncFailures().clear();
    const QString base = baseUrl();
    qInfo().noquote() << QStringLiteral("[Sync] first-time sync starting — base=") + base +
                             QStringLiteral(" bid=") + QString::number(run.bid);

    // Nothing is requested from the server until the database has opened, since neither the counts
    // nor the writes could work without it.
    const auto opened = co_await m_db.getDB();
    if (opened.failed) {
        lastSyncFailures().append(QStringLiteral("database could not be opened: ") + opened.error);
        co_return;
    }
    // The stamp is the database's time before the first request: what changes meanwhile is
    // fetched next time.
    const QString nowSql = QStringLiteral("SELECT datetime('now','localtime') AS t");
    const QVariantList none;
    const DbResult<DbRows> now = co_await m_db.getDataTable(nowSql, none);
    // Covers a failed call, an error text on a call that did not fail, and an answer without rows.
    // The last test is also what permits taking the first row below.
    if (now.failed || !now.error.isEmpty() || now.value.isEmpty()) {
        lastSyncFailures().append(QStringLiteral("database time could not be read: ") + now.error);
        co_return;
    }
    // Written to tabel_last_sync only at the very end. If the download runs from 10:00 to 10:05,
    // the stored time is 10:00, so a record changed at 10:03 is newer than the stamp.
    run.stamp = now.value.first().value(QStringLiteral("t")).toString();

    // Counts, all at once on the engine's queue.
    QList<bool> needed;
    // Adds one entry to needed per plan row and in the same order, so needed[i] belongs to
    // kPlan[i]. A count that fails ends the run before any request is sent; carrying on without
    // its entry would shift all later rows.
    for (const PlanRow& row : kPlan) {
        const QString sql =
            QStringLiteral("select count(*) as count from ") + QLatin1String(row.table);
        const DbResult<DbRows> counted = co_await m_db.getDataTable(sql, none);
        if (counted.failed || !counted.error.isEmpty()) {
            lastSyncFailures().append(QStringLiteral("%1 could not be counted: %2")
                                          .arg(QLatin1String(row.table), counted.error));
            co_return;
        }
        needed.append(countIsEmpty(counted));
    }
    LocalDbCompletenessStore store;
    // The names of the master tables known to be complete for this company. A row count alone
    // cannot tell a full table from one that was filled only in part.
    const QSet<QString> whole = co_await MasterSyncState::completeTables(store, run.bid);
    run.requests = std::make_shared<QList<SyncFetchSlot>>();
    for (int i = 0; i < kPlanSize; ++i) {
        const PlanRow& row = kPlan[i];
        const QString table = QLatin1String(row.table);
        // A master table missing from the set is fetched even if it has rows: products with 200
        // rows but not in whole is asked for again. For the other tables the count alone decides.
        if (masterOf(table) && !whole.contains(table)) {
            needed[i] = true;
        }
        if (!needed[i]) {
            // The -1 keeps planIndex as long as kPlan. If rows 0 and 2 are needed and row 1 is
            // not, the list begins 0, -1, 1.
            run.planIndex.append(-1);
            continue;
        }
        SyncFetchSlot slot;
        slot.label = QLatin1String(row.fetch);
        slot.url = base + QLatin1String(row.path) +
                   (row.withBusiness ? QString::number(run.bid) : QString());
        slot.headers = headersOf(row.headers, run.token);
        slot.perPage = row.perPage;
        slot.timeout = limits().guarded;
        // The size before the append is the index the new slot is about to get, so this line must
        // stay ahead of the append.
        run.planIndex.append(int(run.requests->size()));
        run.requests->append(slot);
    }
    // Writing starts only after this returns, because writeFetched reads the answers out of the
    // slots.
    co_await fetchAllSlots(this, run.requests);

    const DbResult<DbNothing> written = co_await writeFetched(run);
    // Of all the table writes, only writeUsers can bring a failure back here. It ends the run
    // without a stamp.
    if (written.failed) {
        lastSyncFailures().append(written.error);
        co_return;
    }
    // The flag covers a change noticed between two tables, the second test a change during the
    // last one.
    if (run.stopped || !stillSameCompany()) {
        qWarning().noquote() << QStringLiteral(
            "⛔ [Sync] the company or session changed during the download — stopped; nothing "
            "more is written.");
        co_return;
    }

    // Group prices and brands are asked for whole once here; later syncs ask for changes.
    co_await downloadGroupPricesAndBrands(run.bid, run.token);

    // Floor plans, menus, quick-service layout, surcharge and printers: logged, never blocking.
    co_await syncFloorPlansFromServer();
    co_await pushLocalFloorPlansToServer();
    qInfo().noquote() << QStringLiteral("[DataLastSynced] Floor plan sync completed successfully");
    const QString token = run.token;
    // Left without a value: no list fetched earlier is handed to the menu sync.
    const std::optional<QString> fullList;
    const DbResult<DbNothing> menus = co_await _syncPosMenus(token, fullList);
    // Logged but not added to lastSyncFailures, so a menu error returned here does not by itself
    // hold back the stamp. The quick-service result below is treated the same way.
    if (menus.failed) {
        qWarning().noquote() << QStringLiteral("[PosMenuSync] Error during initial sync: ") +
                                    menus.error;
    }
    const DbResult<DbNothing> qsr = co_await _syncQsrSettings(token);
    if (qsr.failed) {
        qWarning().noquote() << QStringLiteral("[QsrSync] Error during initial sync: ") + qsr.error;
    }
    co_await _syncSurchargeSettings(token);
    qInfo().noquote() << QStringLiteral("[PrinterSync] Downloading printers from server...");
    SyncPrinters printers;
    co_await printers.getPrinter();
    qInfo().noquote() << QStringLiteral("[PrinterSync] Printers synced successfully");

    // Many awaits lie between the last test and the stamp, so the company is tested once more;
    // otherwise the time could be recorded for a different one.
    if (!stillSameCompany()) {
        co_return;
    }
    // Collects what earlier steps recorded without ending the run. A single entry is enough to
    // leave tabel_last_sync untouched.
    if (!lastSyncFailures().isEmpty()) {
        qWarning().noquote() << QStringLiteral(
                                    "⛔ [Sync] NOT stamping last_sync — %1 failure(s); the "
                                    "next sign-in will retry the full download.")
                                    .arg(lastSyncFailures().size());
        co_return;
    }
    const QString stampSql =
        QStringLiteral("INSERT INTO tabel_last_sync (last_sync_time) VALUES (?)");
    const QVariantList stampArgs{run.stamp};
    const auto stamped = co_await m_db.insertToDB(stampSql, stampArgs);
    if (stamped.failed) {
        lastSyncFailures().append(QStringLiteral("sync time could not be recorded: ") +
                                  stamped.error);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[Sync] first-time sync complete — stamped.");
}

// Stores the answers in plan order. It returns success both when all rows were handled and when
// the company changed; run.stopped tells the two apart. Only a failed replacement of the role
// links gives a failure.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::writeFetched(Run& run)
{
    for (int i = 0; i < kPlanSize; ++i) {
        if (!stillSameCompany()) {
            run.stopped = true;
            co_return DbResult<DbNothing>::success();
        }
        const PlanRow& row = kPlan[i];
        const QString table = QLatin1String(row.table);
        const int slotIndex = run.planIndex.at(i);
        // A row that was not fetched gets the answer 200 with the body {}. That matches no shape
        // in recordsOf, so nothing is written, yet the follow-up steps at the end of the loop
        // still run for the row.
        const SyncAnswer answer = slotIndex >= 0 ? run.requests->at(slotIndex).answer
                                                 : SyncAnswer{200, QByteArrayLiteral("{}")};
        if (const std::optional<MasterTable> master = masterOf(table)) {
            // Unlike the other tables, a master table that was not fetched is passed over
            // entirely: _storeWhole must not receive the empty answer made up above.
            if (slotIndex >= 0) {
                const QString label = QLatin1String(row.fetch);
                co_await _storeWhole(*master, label, answer, run.bid);
            }
            continue;
        }
        if (table == QLatin1String("users")) {
            const DbResult<DbNothing> users = co_await writeUsers(answer.body, run.bid);
            // The remaining tables are not written after this, and downloadInTurn records the
            // error.
            if (users.failed) {
                co_return users;
            }
        } else if (table == QLatin1String("business")) {
            co_await writeBusiness(answer.body, run.bid);
        } else if (table == QLatin1String("business_locations")) {
            co_await writeLocations(answer.body, run.bid);
        } else if (table == QLatin1String("gravity_payment_setting")) {
            co_await writeGravity(answer.body, run.bid);
        } else {
            const TableSpec* spec = specOf(table);
            std::optional<QList<QJsonObject>> records = recordsOf(answer.body, spec->shape);
            // Changes the record inside the list before writeTable sees it. Element 0 exists
            // because the DataObject shape yields exactly one record.
            if (records && table == QLatin1String("global_payment_setting")) {
                // A terminal on this computer's loopback means nothing to another till.
                QJsonObject& o = (*records)[0];
                if (isLoopbackAddress(o.value(QStringLiteral("ip_address")).toString())) {
                    o.insert(QStringLiteral("ip_address"), QString());
                }
            }
            if (records) {
                co_await writeTable(this, spec, *records, run.bid);
            }
        }
        if (table == QLatin1String("global_payment_setting")) {
            // Comes after the row has been written, and also runs when the table was not fetched.
            // The result is dropped on purpose: either outcome lets the loop continue.
            const bool restored = co_await GlobalPayCloudService::restoreFromServer();
            (void)restored;
        }
        // Placed after writeLocations so that freshly stored locations are already in the table.
        // It runs as well when the fetch was skipped because locations were there before.
        if (table == QLatin1String("business_locations")) {
            co_await _setTillLocationIfUnset(platform::preferences(), run.bid);
        }
    }
    co_return DbResult<DbNothing>::success();
}

// Splits the answer in two: the token goes to the secure store, the other fields to the table. The
// spec has no token column, so the token never reaches the database through this insert; adding
// such a column would change that.
QCoro::Task<void> DataLastSynced::writeGravity(QByteArray body, qint64 bid)
{
    const TableSpec* spec = specOf(QStringLiteral("gravity_payment_setting"));
    const std::optional<QList<QJsonObject>> records = recordsOf(body, spec->shape);
    if (!records) {
        co_return;
    }
    const QJsonValue token = records->first().value(QStringLiteral("token"));
    if (token.isString() && !token.toString().isEmpty()) {
        // A card-terminal credential: the secure store only, per company.
        const QString key = kGravityTokenPrefix + QString::number(bid);
        const QString value = token.toString();
        const SecureStoreResult stored = co_await platform::secureStore().write(key, value);
        // A token that could not be kept is only logged, and the settings row is still written.
        if (!stored.ok) {
            qWarning().noquote() << QStringLiteral("[Sync] the Gravity terminal token could not be "
                                                   "kept in the secure store: ") +
                                        stored.error;
        }
    }
    co_await writeTable(this, spec, *records, bid);
}

// Writes the business row first, then what depends on it: the custom labels in the preferences and
// the currency nested in the same answer.
QCoro::Task<void> DataLastSynced::writeBusiness(QByteArray body, qint64 bid)
{
    const TableSpec* spec = specOf(QStringLiteral("business"));
    // This shape also accepts an empty data object. The row then has no server values and takes
    // the fallbacks, for example "local" for tax_mode.
    const std::optional<QList<QJsonObject>> records = recordsOf(body, spec->shape);
    if (!records) {
        co_return;
    }
    const QJsonObject data = records->first();
    const int done = co_await writeTable(this, spec, *records, bid);
    // One record went in, so anything but 1 means the insert did not happen. Labels and currency
    // are then left as they were.
    if (done != 1) {
        co_return;
    }
    // Without the key the stored preference stays as it is. A key that is present overwrites it,
    // even when its value is null.
    if (data.contains(QStringLiteral("custom_labels"))) {
        QString bad;
        // Uses the same kind as the column in the spec, so the preference and the table hold the
        // same text. This kind never sets bad, which is why it goes unchecked.
        const Col labels{"custom_labels", nullptr, Kind::JsonText};
        const QString text = columnValue(data, labels, bid, &bad).toString();
        co_await platform::preferences().setString(kCustomLabelsKey, text);
    }
    const QJsonValue currency = data.value(QStringLiteral("currency"));
    // The currency has its own table and spec but no request of its own. A null, missing or empty
    // one is skipped.
    if (currency.isObject() && !currency.toObject().isEmpty()) {
        const TableSpec* currencies = specOf(QStringLiteral("currencies"));
        const QList<QJsonObject> one{currency.toObject()};
        co_await writeTable(this, currencies, one, bid);
    }
}

// Inserts or replaces every location, then deletes the company's rows that the server did not
// list. It has its own loop instead of writeTable because it needs the ids and must know that
// every insert worked before it deletes.
QCoro::Task<void> DataLastSynced::writeLocations(QByteArray body, qint64 bid)
{
    const TableSpec* spec = specOf(QStringLiteral("business_locations"));
    const std::optional<QList<QJsonObject>> records = recordsOf(body, spec->shape);
    // An empty list ends here as well, so an answer without locations never leads to deleting the
    // stored ones.
    if (!records || records->isEmpty()) {
        co_return;
    }
    QStringList ids;
    for (const QJsonObject& o : *records) {
        // Returning here skips the delete too. With only part of the ids collected, it would
        // remove locations that the server still has.
        if (!stillSameCompany()) {
            co_return;
        }
        QString bad;
        const std::optional<DbStatement> st = insertFor(*spec, o, bid, &bad);
        if (!st) {
            qWarning().noquote() << QStringLiteral("[Sync] business_locations error: ") + bad;
            co_return;
        }
        const QString sql = st->sql;
        const QVariantList args = st->args;
        const auto r = co_await m_db.insertToDB(sql, args);
        // The same holds for a failed insert: the rows written so far stay and nothing is deleted.
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[Sync] business_locations error: ") + r.error;
            co_return;
        }
        // Kept as text to match the CAST in the delete below, so an id sent as 3 and one sent as
        // "3" compare alike.
        ids << syncvalues::textForm(o.value(QStringLiteral("id"))).value_or(QString());
    }
    if (!ids.isEmpty()) {
        QStringList marks;
        // The company id comes first because its placeholder is the first in the statement. With
        // bid 7 and ids 3 and 5 the values are 7, 3, 5 and the list reads (?, ?).
        QVariantList args{bid};
        for (const QString& id : ids) {
            marks << QStringLiteral("?");
            args << id;
        }
        // Limited to business_id, so rows of another company in the same table are kept.
        const QString prune = QStringLiteral("DELETE FROM business_locations WHERE business_id = ? "
                                             "AND CAST(id AS TEXT) NOT IN (%1)")
                                  .arg(marks.join(QStringLiteral(", ")));
        const auto pruned = co_await m_db.updateTable(prune, args);
        // Leftover rows are only logged, and the locations just written remain.
        if (pruned.failed) {
            qWarning().noquote() << QStringLiteral("[Sync] business_locations error: ") +
                                        pruned.error;
        }
    }
    qInfo().noquote() << QStringLiteral("[Sync] business_locations stored: ") +
                             QString::number(ids.size());
}

// Replaces the role links in one transaction, then inserts the user rows one by one outside it.
// Only a failure of the first part is returned; a user insert that fails ends the inserts quietly
// in writeTable.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::writeUsers(QByteArray body, qint64 bid)
{
    const TableSpec* spec = specOf(QStringLiteral("users"));
    const std::optional<QList<QJsonObject>> records = recordsOf(body, spec->shape);
    // Role links are replaced only from a list that arrived: a skipped or failed fetch keeps
    // every link the till has.
    if (!records) {
        co_return DbResult<DbNothing>::success();
    }
    if (!stillSameCompany()) {
        co_return DbResult<DbNothing>::success();
    }
    // The delete is the first statement of the same batch as the inserts, so a failing insert does
    // not leave the till without links. A list that arrived with no users in it runs the delete
    // alone.
    QList<DbStatement> links{{QStringLiteral("DELETE FROM model_has_roles"), {}}};
    for (const QJsonObject& user : *records) {
        // Only the link is skipped for a user without a role; the user row itself is still
        // inserted further down.
        if (user.value(QStringLiteral("role")).isNull() ||
            user.value(QStringLiteral("role")).isUndefined()) {
            continue;
        }
        // Follows roles[0].pivot. A missing or wrongly typed step yields an empty value instead of
        // an error, and roles after the first are not used. A pivot with model_id 12 and role_id 3
        // becomes the link (12, 3).
        const QJsonObject pivot = user.value(QStringLiteral("roles"))
                                      .toArray()
                                      .first()
                                      .toObject()
                                      .value(QStringLiteral("pivot"))
                                      .toObject();
        links.append(
            {QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (?, ?)"),
             {syncvalues::asNumber(pivot.value(QStringLiteral("model_id"))),
              syncvalues::asNumber(pivot.value(QStringLiteral("role_id")))}});
    }
    const DbResult<DbNothing> relinked = co_await m_db.runInTransaction(links);
    // Passed up so that the run ends unstamped. The user rows are not written in that case.
    if (relinked.failed) {
        co_return DbResult<DbNothing>::failure(
            QStringLiteral("model_has_roles could not be replaced: ") + relinked.error);
    }
    co_await writeTable(this, spec, *records, bid);
    co_return DbResult<DbNothing>::success();
}
