// The incremental sync's family writers: each answer of the run written into its tables, one
// family after another, each under a guard of its own.
#include "functions/data_last_synced_delta.h"

#include "admin/services/pos_permissions.h"
#include "functions/common_functions.h"
#include "functions/sync_values.h"
#include "functions/weighed_products.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "retail/services/books_access.h"
#include "retail/services/books_country.h"
#include "retail/services/destination_tax.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

// ---- the answers' shapes ----

// The records of an answer, or why there are none to write.
struct DeltaRecords {
    // Kept in the order of the answer. When `error` is set this may still hold the records read
    // before the bad one, so callers look at ok() before they use it.
    QList<QJsonObject> rows;
    QString error; // not empty: the answer has another shape

    // True also for an answer that simply holds no records; an empty `rows` with an empty `error`
    // means there is nothing to write, not that something failed.
    bool ok() const { return error.isEmpty(); }
};

// One entry that is not an object rejects the whole list, so a family is not written from half an
// answer. For [{...}, 5, {...}] the loop stops at 5 and returns the error with one row already
// gathered, which callers drop because ok() is false.
DeltaRecords objectsOf(const QJsonArray& list)
{
    DeltaRecords out;
    for (const QJsonValue& v : list) {
        if (!v.isObject()) {
            out.error = QStringLiteral("a record is not an object");
            return out;
        }
        out.rows.append(v.toObject());
    }
    return out;
}

// The `result` list of the first element of a decoded list (only under `error` false when
// asked). An empty list, or a first element that is null, counts as no records when
// `emptyIsNone`; otherwise it is another shape.
DeltaRecords resultListOf(const QByteArray& body, bool errorFalse, bool emptyIsNone = false)
{
    // Text that does not parse gives a null document, which is neither a list nor an object, so a
    // broken or empty body ends in the "not a list" error below.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    DeltaRecords none;
    if (!doc.isArray()) {
        // With `emptyIsNone` a bare {} is also read as no records. An object that has keys is
        // still an error, since it may carry a message instead of a list.
        if (emptyIsNone && (doc.isObject() && doc.object().isEmpty())) {
            return none;
        }
        none.error = QStringLiteral("the answer is not a list");
        return none;
    }
    const QJsonArray list = doc.array();
    // The empty test has to come first, because first() may not be called on an empty array.
    if (list.isEmpty() || list.first().isNull()) {
        if (!emptyIsNone) {
            none.error = QStringLiteral("the answer holds no first element");
        }
        return none;
    }
    // toObject() gives an empty object when the first element is a number or a text, so such an
    // answer falls through to one of the errors below.
    const QJsonObject first = list.first().toObject();
    if (errorFalse) {
        const QJsonValue error = first.value(QStringLiteral("error"));
        // The value must be the boolean false itself. A missing `error`, a 0 or the text "false"
        // is not a bool and is refused like a reported error.
        if (!error.isBool() || error.toBool()) {
            none.error = QStringLiteral("the answer reports an error");
            return none;
        }
    }
    const QJsonValue result = first.value(QStringLiteral("result"));
    if (!result.isArray()) {
        none.error = QStringLiteral("the answer holds no result list");
        return none;
    }
    return objectsOf(result.toArray());
}

// Reads answers shaped {"data": [...]}. Text that does not parse and an answer without `data` both
// end in the same error, while an empty data list is accepted and gives no rows.
DeltaRecords dataListOf(const QByteArray& body)
{
    const QJsonValue data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data"));
    if (!data.isArray()) {
        DeltaRecords none;
        none.error = QStringLiteral("the answer holds no data list");
        return none;
    }
    return objectsOf(data.toArray());
}

// Reads answers whose `data` is one object. An empty object is treated like a missing one, so a
// caller leaves its stored settings as they are instead of overwriting them with blanks.
std::optional<QJsonObject> dataObjectOf(const QByteArray& body)
{
    const QJsonValue data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data"));
    if (!data.isObject() || data.toObject().isEmpty()) {
        return std::nullopt;
    }
    return data.toObject();
}

// ---- column specs ----

enum class DKind { Text, TextOrEmpty, Number, AsIs, Flag, Time };

// One column of a table's spec: where its value is read, how it is converted and how an update
// treats it. The specs below fill it by position, so the order of the fields matters:
// {"created_at", nullptr, Text, nullopt, false, true} sets `insertOnly`, not `keepIfAbsent`.
struct DCol {
    // Becomes part of the SQL text as it stands, so it must be a fixed column name from a spec in
    // this file; the values travel as bound arguments.
    const char* column;
    const char* key; // null: the column's own name
    DKind kind;
    std::optional<QJsonValue> fallback = std::nullopt; // replaces null or a missing key
    // An update sets it only when the record carries the key with a value.
    bool keepIfAbsent = false;
    // Written by an insert only; an update leaves the stored value.
    bool insertOnly = false;
};

// These three must stay above the column specs. The specs copy them during start-up, and objects
// of one source file are built in the order they are written.
const QJsonValue kDeltaZero(0);
const QJsonValue kDeltaOne(1);
const QJsonValue kDeltaMinusOne(-1);

// Null and missing count alike as not carried. An empty text, a 0 or a false is carried and so
// replaces a stored value.
bool carries(const QJsonObject& record, const char* key)
{
    const QJsonValue v = record.value(QLatin1String(key));
    return !v.isNull() && !v.isUndefined();
}

// The value a column receives; an `updated_at` that is not text is an error.
QVariant deltaValue(const QJsonObject& record, const DCol& c, QString* bad)
{
    // A spec without a key reads the record under the column's name. With one, the two differ: the
    // layout column `sub_heading_line1` is read from `business_tax_id`.
    const QString key = QLatin1String(c.key ? c.key : c.column);
    QJsonValue v = record.value(key);
    // The fallback goes in before the conversion, so it passes through the same rules as a sent
    // value. A category without `btn_font_size` takes 0 here and is then converted by asNumber
    // like a sent 0.
    if ((v.isNull() || v.isUndefined()) && c.fallback) {
        v = *c.fallback;
    }
    switch (c.kind) {
    case DKind::Text:
        return syncvalues::asText(v);
    case DKind::TextOrEmpty:
        return syncvalues::asTextOrEmpty(v);
    case DKind::Number:
        return syncvalues::asNumber(v);
    case DKind::AsIs:
        return syncvalues::asIs(v);
    case DKind::Flag:
        return _intOrNull(v);
    case DKind::Time:
        // A missing time is not an error: the record is still written, with an empty time text. A
        // value that is present but not text, such as a number, sets `bad` and stops the record.
        if (v.isNull() || v.isUndefined()) {
            return QString();
        }
        if (!v.isString()) {
            *bad = QStringLiteral("%1 is not a time text").arg(key);
            return QVariant();
        }
        return syncvalues::localStamp(v);
    }
    // Each kind returns inside the switch, so this line is for a kind that was added without a
    // case of its own.
    return QVariant();
}

// One upsert by `id`: the table's columns (the first is `id`) and values made beside them.
struct DeltaRow {
    // Goes into the SQL text like the column names, so it has to be a fixed table name.
    const char* table = nullptr;
    // Points at one of the column lists of this file and does not own it. The list must outlive
    // the coroutine that uses the row, which the constant lists here do.
    const QList<DCol>* cols = nullptr;
    QList<QPair<QString, QVariant>> extra = {}; // set on insert and update
    QString updateAlso = {};   // more assignments of the update, e.g. "is_offline = 1"
    // Appended straight after "WHERE id = ?", so the text has to begin with " AND ". It takes no
    // bound value.
    QString updateOnlyIf = {}; // more conditions of the update
};

// Builds an insert and an update from one walk over the spec and hands both, with the id, to
// _upsertRecord. The row and the record are taken by value, because the coroutine can be suspended
// while the caller's temporaries are gone.
QCoro::Task<DbResult<DbNothing>> upsertDelta(DataLastSynced* sync, DeltaRow row, QJsonObject record)
{
    QStringList insertNames;
    QStringList marks;
    QVariantList insertArgs;
    QStringList sets;
    QVariantList updateArgs;
    QVariant id;
    for (const DCol& c : *row.cols) {
        QString bad;
        const QVariant v = deltaValue(record, c, &bad);
        // One bad time ends the record before a statement is built, so nothing of it is written
        // and the reason reaches the caller.
        if (!bad.isEmpty()) {
            co_return DbResult<DbNothing>::failure(bad);
        }
        const QString column = QLatin1String(c.column);
        insertNames << column;
        marks << QStringLiteral("?");
        insertArgs << v;
        // The id belongs to the insert but stays out of the SET list. Its converted value is kept
        // aside, to be bound to the WHERE and given to _upsertRecord.
        if (column == QLatin1String("id")) {
            id = v;
            continue;
        }
        // The column is already in the insert at this point and is left out of the update alone. A
        // product sent without `qsr_sort_order` is inserted with 0, yet an update of a stored
        // product leaves the value it has.
        if (c.insertOnly || (c.keepIfAbsent && !carries(record, c.key ? c.key : c.column))) {
            continue;
        }
        sets << column + QStringLiteral(" = ?");
        updateArgs << v;
    }
    // Values made beside the record follow the spec's columns in both statements. Name, mark and
    // argument are added together, so the lists stay equally long and in step.
    for (const auto& [column, value] : row.extra) {
        insertNames << column;
        marks << QStringLiteral("?");
        insertArgs << value;
        sets << column + QStringLiteral(" = ?");
        updateArgs << value;
    }
    // Added without an argument, so the text must not hold a placeholder: one more "?" would shift
    // the id away from the WHERE.
    if (!row.updateAlso.isEmpty()) {
        sets << row.updateAlso;
    }
    // The id goes last because its placeholder stands after those of the SET list. With three
    // assignments it is the fourth argument.
    updateArgs << id;
    const QString table = QLatin1String(row.table);
    DbStatement insert{
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, insertNames.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        insertArgs};
    // The arg() call with several texts fills its places in one pass, so a percent sign inside a
    // column list is not taken for another place. For the tables family this reads "UPDATE
    // res_tables SET ..., is_offline = 1 WHERE id = ?".
    DbStatement update{QStringLiteral("UPDATE %1 SET %2 WHERE id = ?%3")
                           .arg(table, sets.join(QStringLiteral(", ")), row.updateOnlyIf),
                       updateArgs};
    const DbResult<DbNothing> r = co_await sync->_upsertRecord(id, insert, table, update);
    co_return r;
}

// Upserts every record in order; the first failure ends the family.
QCoro::Task<DbResult<DbNothing>> upsertAll(DataLastSynced* sync, DeltaRow row,
                                           QList<QJsonObject> records)
{
    // No transaction spans the list: records written before a failure stay, and those after it are
    // not tried. The list is this coroutine's own copy, so the reference holds across each wait.
    for (const QJsonObject& record : records) {
        // The company can change during the wait of the previous record, so the check is repeated
        // before each one. Leaving this way still returns success, and callers report no error for
        // it.
        if (!sync->stillSameCompany()) {
            break;
        }
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            co_return r;
        }
    }
    co_return DbResult<DbNothing>::success();
}

// The `image` column is missing here on purpose: writeCategories adds the fetched picture as an
// extra value, while the record itself holds just the picture's name.
const QList<DCol> kCategoryCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty},
    {"category_type", nullptr, DKind::Text},
    {"parent_id", nullptr, DKind::Number},
    {"color", nullptr, DKind::TextOrEmpty},
    {"font_color", nullptr, DKind::TextOrEmpty},
    {"btn_font_size", nullptr, DKind::Number, kDeltaZero},
    {"is_bold", nullptr, DKind::Number, kDeltaZero},
    {"sorting", nullptr, DKind::TextOrEmpty},
    {"qsr_columns", nullptr, DKind::Number, kDeltaZero},
    {"qsr_rows", nullptr, DKind::Number, kDeltaZero},
    {"qsr_sort_order", nullptr, DKind::Number, kDeltaZero},
    {"hide_in_pos", nullptr, DKind::Number},
    {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

// `unit_id`, `category_id`, `tax` and `enable_stock` are not listed because they are derived from
// nested objects or flags and added as extras. `qsr_sort_order` and `tax_category_id` keep their
// stored value when an update does not carry them.
const QList<DCol> kProductCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"sku", nullptr, DKind::TextOrEmpty},
    {"name", nullptr, DKind::TextOrEmpty},
    {"type", nullptr, DKind::Text},
    {"food_type", nullptr, DKind::Text},
    {"brand_id", nullptr, DKind::Number},
    {"sub_category_id", nullptr, DKind::Number},
    {"tax_type", nullptr, DKind::Text},
    {"warranty_id", nullptr, DKind::Number},
    {"not_for_selling", nullptr, DKind::Number},
    {"is_inactive", nullptr, DKind::Number},
    {"product_discount", nullptr, DKind::Text},
    {"color", nullptr, DKind::TextOrEmpty},
    {"font_color", nullptr, DKind::TextOrEmpty},
    {"is_double_size", nullptr, DKind::Number, kDeltaZero},
    {"btn_font_size", nullptr, DKind::Number, kDeltaZero},
    {"is_bold", nullptr, DKind::Number, kDeltaZero},
    {"enable_sr_no", nullptr, DKind::Number, kDeltaZero},
    {"enable_weight", nullptr, DKind::Number, kDeltaZero},
    {"qsr_sort_order", nullptr, DKind::Number, kDeltaZero, true},
    {"tax_category_id", nullptr, DKind::Number, std::nullopt, true},
    {"lead_time_days", nullptr, DKind::Number},
    {"alert_quantity", nullptr, DKind::Number},
    {"reorder_quantity", nullptr, DKind::Number},
    {"product_description", nullptr, DKind::TextOrEmpty},
    {"product_custom_field1", nullptr, DKind::TextOrEmpty},
    {"product_custom_field2", nullptr, DKind::TextOrEmpty},
    {"product_custom_field3", nullptr, DKind::TextOrEmpty},
    {"product_custom_field4", nullptr, DKind::TextOrEmpty},
    {"image", nullptr, DKind::TextOrEmpty},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kProductVariationCols{
    {"id", nullptr, DKind::Number},         {"name", nullptr, DKind::TextOrEmpty},
    {"product_id", nullptr, DKind::Number}, {"is_dummy", nullptr, DKind::Number},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kTaxRateCols{
    {"id", nullptr, DKind::Number},           {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty},    {"amount", nullptr, DKind::Number},
    {"is_tax_group", nullptr, DKind::Number}, {"for_tax_group", nullptr, DKind::Number},
    {"deleted_at", nullptr, DKind::Text},     {"updated_at", nullptr, DKind::Time},
};

// The display fields, from `qsr_grid_row` to `ask_quantity`, are marked to keep the stored value
// on an update that lacks them; their fallback counts for an insert. The `name` column is added by
// writeVariations, which settles it from two keys.
const QList<DCol> kVariationCols{
    {"id", nullptr, DKind::Number},
    {"product_id", nullptr, DKind::Number},
    {"sub_sku", nullptr, DKind::Text},
    {"product_variation_id", nullptr, DKind::Number},
    {"food_type", nullptr, DKind::Number},
    {"default_sell_price", nullptr, DKind::Number},
    {"sell_price_inc_tax", nullptr, DKind::Number},
    {"default_purchase_price", nullptr, DKind::Number},
    {"dpp_inc_tax", nullptr, DKind::Number},
    {"qsr_grid_row", nullptr, DKind::Number, kDeltaMinusOne, true},
    {"qsr_grid_col", nullptr, DKind::Number, kDeltaMinusOne, true},
    {"color", nullptr, DKind::TextOrEmpty, std::nullopt, true},
    {"font_color", nullptr, DKind::TextOrEmpty, std::nullopt, true},
    {"is_double_size", nullptr, DKind::Number, kDeltaMinusOne, true},
    {"btn_font_size", nullptr, DKind::Number, kDeltaMinusOne, true},
    {"is_bold", nullptr, DKind::Number, kDeltaMinusOne, true},
    {"ask_quantity", nullptr, DKind::Number, kDeltaZero, true},
    {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kLocationCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"location_id", nullptr, DKind::Text},
    {"name", nullptr, DKind::TextOrEmpty},
    {"landmark", nullptr, DKind::TextOrEmpty},
    {"country", nullptr, DKind::TextOrEmpty},
    {"state", nullptr, DKind::TextOrEmpty},
    {"city", nullptr, DKind::TextOrEmpty},
    {"zip_code", nullptr, DKind::TextOrEmpty},
    {"mobile", nullptr, DKind::TextOrEmpty},
    {"alternate_number", nullptr, DKind::TextOrEmpty},
    {"email", nullptr, DKind::TextOrEmpty},
    {"website", nullptr, DKind::TextOrEmpty},
    {"is_active", nullptr, DKind::Number},
    {"default_payment_accounts", nullptr, DKind::Text},
    {"time", nullptr, DKind::TextOrEmpty},
    {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

// `is_default` and `balance` have a fallback but are not marked to be kept, so a record without
// them writes 0 on insert and update alike. The two Flag columns go through _intOrNull and end as
// 1, 0 or null.
const QList<DCol> kContactCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"type", nullptr, DKind::TextOrEmpty},
    {"name", nullptr, DKind::TextOrEmpty},
    {"supplier_business_name", nullptr, DKind::TextOrEmpty},
    {"prefix", nullptr, DKind::TextOrEmpty},
    {"first_name", nullptr, DKind::TextOrEmpty},
    {"middle_name", nullptr, DKind::TextOrEmpty},
    {"last_name", nullptr, DKind::TextOrEmpty},
    {"credit_limit", nullptr, DKind::Number},
    {"email", nullptr, DKind::TextOrEmpty},
    {"contact_id", nullptr, DKind::TextOrEmpty},
    {"contact_status", nullptr, DKind::TextOrEmpty},
    {"tax_number", nullptr, DKind::TextOrEmpty},
    {"is_company", nullptr, DKind::Flag},
    {"gst_number", nullptr, DKind::TextOrEmpty},
    {"pst_number", nullptr, DKind::TextOrEmpty},
    {"pst_exempt", nullptr, DKind::Flag},
    {"city", nullptr, DKind::TextOrEmpty},
    {"state", nullptr, DKind::TextOrEmpty},
    {"country", nullptr, DKind::TextOrEmpty},
    {"country_code", nullptr, DKind::TextOrEmpty},
    {"address_line_1", nullptr, DKind::TextOrEmpty},
    {"address_line_2", nullptr, DKind::TextOrEmpty},
    {"zip_code", nullptr, DKind::TextOrEmpty},
    {"shipping_address", nullptr, DKind::TextOrEmpty},
    {"mobile", nullptr, DKind::TextOrEmpty},
    {"total_rp", nullptr, DKind::Number},
    {"customer_group_id", nullptr, DKind::Number},
    {"pay_term_number", nullptr, DKind::Number},
    {"pay_term_type", nullptr, DKind::TextOrEmpty},
    {"dob", nullptr, DKind::TextOrEmpty},
    {"is_default", nullptr, DKind::Number, kDeltaZero},
    {"balance", nullptr, DKind::Number, kDeltaZero},
    {"deleted_at", nullptr, DKind::TextOrEmpty},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kCustomerGroupCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::Text},
    {"amount", nullptr, DKind::Text},
    {"price_calculation_type", nullptr, DKind::Text},
    {"selling_price_group_id", nullptr, DKind::Number},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kTableCols{
    {"id", nullptr, DKind::Number},          {"business_id", nullptr, DKind::Number},
    {"location_id", nullptr, DKind::Number}, {"name", nullptr, DKind::Text},
    {"table_status", nullptr, DKind::Text},  {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kUnitCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"short_name", nullptr, DKind::TextOrEmpty},
    {"actual_name", nullptr, DKind::TextOrEmpty},
    {"allow_decimal", nullptr, DKind::Number},
    {"base_unit_id", nullptr, DKind::Number},
    {"base_unit_multiplier", nullptr, DKind::Number},
    {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kWarrantyCols{
    {"id", nullptr, DKind::Number},       {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::Text},       {"description", nullptr, DKind::Text},
    {"duration", nullptr, DKind::Text},   {"duration_type", nullptr, DKind::Text},
    {"created_at", nullptr, DKind::Text}, {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kServiceCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty},
    {"location_price_group", nullptr, DKind::Text},
    {"packing_charge", nullptr, DKind::Number},
    {"packing_charge_type", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kPriceGroupCols{
    {"id", nullptr, DKind::Number},       {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::Text},       {"is_active", nullptr, DKind::Number},
    {"deleted_at", nullptr, DKind::Text}, {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kDiscountCols{
    {"id", nullptr, DKind::Number},          {"business_id", nullptr, DKind::Number},
    {"location_id", nullptr, DKind::Number}, {"category_id", nullptr, DKind::Number},
    {"discount_type", nullptr, DKind::Text}, {"discount_amount", nullptr, DKind::Text},
    {"starts_at", nullptr, DKind::Text},     {"ends_at", nullptr, DKind::Text},
    {"is_active", nullptr, DKind::Number},   {"updated_at", nullptr, DKind::Time},
};

// Two columns are read under another key: `sub_heading_line1` from `business_tax_id` and
// `round_off_label` from `round_off_prefix`. The logo is added by writeLayouts as a fetched
// picture.
const QList<DCol> kLayoutCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"header_text", nullptr, DKind::TextOrEmpty},
    {"invoice_no_prefix", nullptr, DKind::TextOrEmpty},
    {"invoice_heading", nullptr, DKind::TextOrEmpty},
    {"sub_heading_line1", "business_tax_id", DKind::TextOrEmpty},
    {"sub_heading_line2", nullptr, DKind::TextOrEmpty},
    {"sub_heading_line3", nullptr, DKind::TextOrEmpty},
    {"sub_heading_line4", nullptr, DKind::TextOrEmpty},
    {"sub_heading_line5", nullptr, DKind::TextOrEmpty},
    {"show_barcode", nullptr, DKind::Number, kDeltaZero},
    {"sub_total_label", nullptr, DKind::TextOrEmpty},
    {"discount_label", nullptr, DKind::TextOrEmpty},
    {"tax_label", nullptr, DKind::TextOrEmpty},
    {"total_label", nullptr, DKind::TextOrEmpty},
    {"round_off_label", "round_off_prefix", DKind::TextOrEmpty},
    {"total_due_label", nullptr, DKind::TextOrEmpty},
    {"paid_label", nullptr, DKind::TextOrEmpty},
    {"client_tax_label", nullptr, DKind::TextOrEmpty},
    {"date_label", nullptr, DKind::TextOrEmpty},
    {"table_product_label", nullptr, DKind::TextOrEmpty},
    {"table_qty_label", nullptr, DKind::TextOrEmpty},
    {"table_unit_price_label", nullptr, DKind::TextOrEmpty},
    {"table_subtotal_label", nullptr, DKind::TextOrEmpty},
    {"customer_label", nullptr, DKind::TextOrEmpty},
    {"footer_text", nullptr, DKind::TextOrEmpty},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kRoleCols{
    {"id", nullptr, DKind::Number},
    {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty},
    {"is_default", nullptr, DKind::Number},
    {"is_service_staff", nullptr, DKind::Number},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kGroupPriceCols{
    {"id", nullptr, DKind::Number},
    {"variation_id", nullptr, DKind::Number},
    {"price_group_id", nullptr, DKind::Number},
    {"price_inc_tax", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

const QList<DCol> kBrandCols{
    {"id", nullptr, DKind::Number},        {"business_id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty}, {"description", nullptr, DKind::TextOrEmpty},
    {"deleted_at", nullptr, DKind::Text},  {"updated_at", nullptr, DKind::Time},
};

// The product pull's columns: the product's as above, but its warranty is the till's own once
// the product is stored.
const QList<DCol> kPulledProductCols = [] {
    // Works on a copy, so kProductCols keeps its own warranty rule. The list it copies must be
    // built earlier, which holds while kProductCols stands above it in this file.
    QList<DCol> cols = kProductCols;
    for (DCol& c : cols) {
        // Both sides are wrapped because comparing two plain char pointers would compare
        // addresses, not the names.
        if (QLatin1String(c.column) == QLatin1String("warranty_id")) {
            c.kind = DKind::Text;
            // A new product takes the warranty of the answer; on a stored one the column is left
            // out of the update.
            c.insertOnly = true;
        }
    }
    return cols;
}();

// `created_at` is the one column here that is written at the first insert and then left alone; the
// two last values of its entry say so.
const QList<DCol> kPulledProductVariationCols{
    {"id", nullptr, DKind::Number},
    {"name", nullptr, DKind::TextOrEmpty},
    {"product_id", nullptr, DKind::Number},
    {"is_dummy", nullptr, DKind::Number},
    {"created_at", nullptr, DKind::Text, std::nullopt, false, true},
    {"updated_at", nullptr, DKind::Time},
};

// A variation's display fields are -1 when absent: the register then takes the product's own.
const QList<DCol> kPulledVariationCols{
    {"id", nullptr, DKind::Number},
    {"product_id", nullptr, DKind::Number},
    {"sub_sku", nullptr, DKind::TextOrEmpty},
    {"product_variation_id", nullptr, DKind::Number},
    {"food_type", nullptr, DKind::Number, kDeltaZero},
    {"default_sell_price", nullptr, DKind::Number, kDeltaZero},
    {"sell_price_inc_tax", nullptr, DKind::Number, kDeltaZero},
    {"default_purchase_price", nullptr, DKind::Number},
    {"dpp_inc_tax", nullptr, DKind::Number},
    {"color", nullptr, DKind::TextOrEmpty},
    {"font_color", nullptr, DKind::TextOrEmpty},
    {"is_double_size", nullptr, DKind::Number, kDeltaMinusOne},
    {"btn_font_size", nullptr, DKind::Number, kDeltaMinusOne},
    {"is_bold", nullptr, DKind::Number, kDeltaMinusOne},
    {"ask_quantity", nullptr, DKind::Number, kDeltaZero},
    {"deleted_at", nullptr, DKind::Text},
    {"updated_at", nullptr, DKind::Time},
};

// The time text of a record, or the reason it has none that can be written.
std::optional<QString> timeOrBad(const QJsonObject& o, QString* bad)
{
    // A throwaway spec sends the time through deltaValue, so writers that build their own SQL
    // follow the same rules as the specs.
    const DCol time{"updated_at", nullptr, DKind::Time};
    const QVariant v = deltaValue(o, time, bad);
    // No value comes back just for an `updated_at` that is present but not text. A missing one
    // gives an empty text, and the caller goes on to write.
    if (!bad->isEmpty()) {
        return std::nullopt;
    }
    return v.toString();
}

// Accepts both forms of a reference, the bare id and an object that holds it: 5 and {"id": 5} give
// the same value.
QVariant idOf(const QJsonValue& value)
{
    const QJsonValue id = value.isObject() ? value.toObject().value(QStringLiteral("id")) : value;
    return syncvalues::asNumber(id);
}

// Goes through the text form, so numbers and numeric texts are handled alike. A text " 12 " gives
// 12, while "12.5", an empty text and a number too large for 64 bits give no value, because
// toLongLong rejects them.
std::optional<qint64> wholeNumberOf(const QJsonValue& v)
{
    const std::optional<QString> text = syncvalues::textForm(v);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A terminal address on this computer's loopback ("localhost", "::1", "127.…").
bool isLoopbackTerminal(const QString& text)
{
    // Trimmed and lowered first, so " LocalHost " matches as well. The last test looks at the
    // start of the text alone.
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("localhost") || t == QLatin1String("::1") ||
           t.startsWith(QLatin1String("127."));
}

// Both are dropped together, because writeRights calls this as soon as one of the two rights
// tables was replaced.
void dropRightsCaches()
{
    PosPermissions::instance().invalidate();
    BooksAccess::instance().invalidate();
}

// ---- the families ----

QCoro::Task<void> writeTerminals(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    // The two terminal answers are handled apart: one that is missing or has a bad time leaves its
    // own table untouched and does not hold up the other.
    if (const std::optional<QJsonObject> g = dataObjectOf(run->answer(1).body)) {
        QString bad;
        const std::optional<QString> time = timeOrBad(*g, &bad);
        if (time) {
            const QJsonValue token = g->value(QStringLiteral("token"));
            // A missing or empty token leaves the one already stored in place. The token is not
            // part of the UPDATE below.
            if (token.isString() && !token.toString().isEmpty()) {
                // A card-terminal credential: the secure store only, per company.
                const QString key = DataLastSynced::kGravityTokenPrefix + QString::number(run->bid);
                const QString value = token.toString();
                const SecureStoreResult stored = co_await platform::secureStore().write(key, value);
                (void)stored;
            }
            const QString sql = QStringLiteral(
                "UPDATE gravity_payment_setting SET oid = ?, device_id = ?, updated_at = ?");
            // `device_id` takes the answer's `device_name`. The statement has no WHERE, so it sets
            // each row the table holds, and it adds none to an empty table.
            const QVariantList args{syncvalues::asText(g->value(QStringLiteral("oid"))),
                                    syncvalues::asText(g->value(QStringLiteral("device_name"))),
                                    *time};
            co_await sync->db().updateTable(sql, args);
        }
    }
    if (const std::optional<QJsonObject> p = dataObjectOf(run->answer(2).body)) {
        QString bad;
        const std::optional<QString> time = timeOrBad(*p, &bad);
        if (time) {
            const QJsonValue ip = p->value(QStringLiteral("ip_address"));
            const QString ipText = syncvalues::textForm(ip).value_or(QString());
            // A loopback address names the computer that sent it, so it is not taken over here and
            // the stored address stays. A missing address counts as not loopback, and the column
            // is then written like the others.
            const bool loopback = isLoopbackTerminal(ipText);
            QString sql = QStringLiteral("UPDATE global_payment_setting SET ");
            QVariantList args;
            // The SQL part and its argument are added in the same branch so that marks and values
            // keep matching: three of each for a loopback address, four otherwise.
            if (!loopback) {
                sql += QStringLiteral("ipAddress = ?, ");
                args << syncvalues::asText(ip);
            }
            sql += QStringLiteral("port = ?, ecrId = ?, updated_at = ?");
            args << syncvalues::asText(p->value(QStringLiteral("port")))
                 << syncvalues::asText(p->value(QStringLiteral("ecr_id"))) << *time;
            co_await sync->db().updateTable(sql, args);
        }
    }
}

// Records of the category and product change lists: a missing first element is no records.
DeltaRecords changeListOf(const QByteArray& body)
{
    return resultListOf(body, false, true);
}

// Fetches the pictures of all changed categories first and then writes the rows one by one. The
// first failed row ends the family and is logged, and the rows before it stay.
QCoro::Task<void> writeCategories(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = changeListOf(run->answer(3).body);
    if (!records.ok()) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] categories error: ") + records.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] categories: %1 updated since last sync")
                             .arg(records.rows.size());
    QStringList pictures;
    if (!records.rows.isEmpty()) {
        QList<std::optional<QString>> names;
        for (const QJsonObject& o : records.rows) {
            // A record without a picture still adds an empty entry, because the pictures are later
            // matched to the records by position.
            names.append(syncvalues::textForm(o.value(QStringLiteral("image"))));
        }
        const QString base = UrlController::mediaHost() + QStringLiteral("uploads/");
        pictures = co_await DataLastSynced::fetchImagesBase64(names, base);
    }
    for (qsizetype i = 0; i < records.rows.size(); ++i) {
        // Fetching the pictures can take a while, and each write waits too, so the company is
        // checked again before every row.
        if (!sync->stillSameCompany()) {
            co_return;
        }
        // Relies on fetchImagesBase64 returning one entry per name, in the same order; a shorter
        // list would make at(i) fail.
        DeltaRow row{"categories", &kCategoryCols, {{QStringLiteral("image"), pictures.at(i)}}};
        const QJsonObject record = records.rows.at(i);
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[DeltaSync] categories error: ") + r.error;
            co_return;
        }
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] categories synced ok");
}

// The fallback stands in for a missing or null object. When the key holds a value, the id inside
// it is used: {"unit": {"id": 3}} gives 3, and a product without `unit` gets 1 from its callers.
QVariant nestedId(const QJsonObject& o, const char* key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) {
        return fallback;
    }
    return syncvalues::asNumber(v.toObject().value(QStringLiteral("id")));
}

// Writes the product, then its first product variation, then its modifiers. A failure returns at
// once and skips the later steps, and what was written before it stays, since no transaction joins
// them.
QCoro::Task<DbResult<DbNothing>> writeOneProduct(DataLastSynced* sync, QJsonObject product)
{
    DeltaRow row{"products",
                 &kProductCols,
                 {{QStringLiteral("unit_id"), nestedId(product, "unit", 1)},
                  {QStringLiteral("category_id"), nestedId(product, "category", 0)},
                  {QStringLiteral("tax"), nestedId(product, "product_tax", 0)},
                  {QStringLiteral("enable_stock"),
                   qint64(syncFlag(product.value(QStringLiteral("enable_stock"))))}}};
    const DbResult<DbNothing> written = co_await upsertDelta(sync, row, product);
    if (written.failed) {
        co_return written;
    }
    const QJsonValue variations = product.value(QStringLiteral("product_variations"));
    // Just the first entry is stored here. The variations themselves come with another answer of
    // the run and are written by writeVariations.
    if (variations.isArray() && !variations.toArray().isEmpty()) {
        const QJsonObject first = variations.toArray().first().toObject();
        const DeltaRow pv{"product_variations", &kProductVariationCols};
        const DbResult<DbNothing> r = co_await upsertDelta(sync, pv, first);
        if (r.failed) {
            co_return r;
        }
    }
    // The outcome of the modifiers becomes the outcome of the whole product.
    const DbResult<DbNothing> modifiers = co_await sync->_syncProductModifiers(product);
    co_return modifiers;
}

// The change list serves to learn which products changed. Their full records are then asked for
// one product at a time, and the rows are written from those answers, not from the list.
QCoro::Task<void> writeProducts(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = changeListOf(run->answer(4).body);
    if (!records.ok()) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] products error: ") + records.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] products: %1 updated since last sync")
                             .arg(records.rows.size());
    if (records.rows.isEmpty()) {
        co_return;
    }
    // Only whole-number ids name a product's address.
    QList<qint64> ids;
    QStringList names;
    QList<DataLastSynced::DeltaRequest> requests;
    const HttpHeaders headers{{QByteArrayLiteral("Authorization"), run->token.toUtf8()}};
    for (const QJsonObject& o : records.rows) {
        const QJsonValue id = o.value(QStringLiteral("id"));
        const std::optional<qint64> n = syncvalues::wholeId(id);
        if (!n) {
            // The id is wrapped in an array because a QJsonDocument holds an array or an object at
            // its top, not a bare value. The product is skipped and the others go on.
            qWarning().noquote()
                << QStringLiteral("[DeltaSync] product skipped: its id is no whole number: ") +
                       DataLastSynced::loggedBody(
                           QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
            continue;
        }
        ids.append(*n);
        // The name is also the end of the address: id 42 gives "product/42". Names and requests
        // are added as pairs, so both lists have the same length even when products were skipped.
        names.append(QStringLiteral("product/") + QString::number(*n));
        requests.append({DataLastSynced::baseUrl() + names.last(), headers});
    }
    // The run waits here until the detail answers are in, and the first product is written after
    // that. That wait is why the company is checked again inside the loop.
    const int atOnce = DataLastSynced::deltaLimits().detailsAtOnce;
    const QList<DataLastSynced::SyncAnswer> details =
        co_await sync->_bounded(names, requests, atOnce);
    for (qsizetype i = 0; i < details.size(); ++i) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        const QJsonValue data =
            QJsonDocument::fromJson(details.at(i).body).object().value(QStringLiteral("data"));
        // The product is the first element of the `data` list. A failed request, a broken body or
        // an empty list lacks it, and that product is passed over while the rest are still
        // written.
        if (!data.isArray() || data.toArray().isEmpty() || !data.toArray().first().isObject()) {
            continue;
        }
        const QJsonObject product = data.toArray().first().toObject();
        // A failure ends the work on this product only.
        const DbResult<DbNothing> r = co_await writeOneProduct(sync, product);
        (void)r;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] products synced ok");
    // Done once after the loop, since the products written above may differ from what
    // WeighedProducts holds.
    WeighedProducts::invalidate();
}

// Writes each rate and then the members of its group before it turns to the next. The first
// failure is logged and ends the family.
QCoro::Task<void> writeTaxRates(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = resultListOf(run->answer(5).body, false);
    if (!records.ok()) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] tax_rates error: ") + records.error;
        co_return;
    }
    for (const QJsonObject& record : records.rows) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        const DeltaRow row{"tax_rates", &kTaxRateCols};
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[DeltaSync] tax_rates error: ") + r.error;
            co_return;
        }
        const QJsonValue subTaxes = record.value(QStringLiteral("sub_taxes"));
        // Without a `sub_taxes` list the stored members are left alone. An empty list is
        // different: just the DELETE below runs, and the group ends without members.
        if (!subTaxes.isArray()) {
            continue;
        }
        // The group's members are replaced whole, or not at all.
        const QVariant groupId = syncvalues::asNumber(record.value(QStringLiteral("id")));
        // The DELETE has to come first in the transaction, or it would remove the new members as
        // well. Group 9 with [{"id": 3}, 4] gives the DELETE for 9 and then the pairs (9, 3) and
        // (9, 4).
        QList<DbStatement> members{
            {QStringLiteral("DELETE FROM group_sub_taxes WHERE group_tax_id = ?"), {groupId}}};
        for (const QJsonValue& entry : subTaxes.toArray()) {
            const QVariant taxId = idOf(entry);
            // An entry without a usable id is left out, so it does not make the replacement of the
            // whole group fail.
            if (taxId.isNull() || !taxId.isValid()) {
                continue;
            }
            members.append(
                {QStringLiteral("INSERT INTO group_sub_taxes (group_tax_id, tax_id) VALUES (?, ?)"),
                 {groupId, taxId}});
        }
        // If one insert fails, the old members stay. The rate's own row was written before and is
        // not undone with them.
        const DbResult<DbNothing> replaced = co_await sync->db().runInTransaction(members);
        if (replaced.failed) {
            qWarning().noquote() << QStringLiteral("[DeltaSync] tax_rates error: ") +
                                        replaced.error;
            co_return;
        }
    }
}

// Stores the variations of the run, each with a name settled here so that the column is not left
// empty. The first failed row ends the family.
QCoro::Task<void> writeVariations(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = resultListOf(run->answer(6).body, false);
    if (!records.ok()) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] variations error: ") + records.error;
        co_return;
    }
    if (!records.rows.isEmpty()) {
        qInfo().noquote()
            << QStringLiteral("[DeltaSync] variations: %1 received").arg(records.rows.size());
    }
    for (const QJsonObject& record : records.rows) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        QJsonValue nameValue = record.value(QStringLiteral("variation_name"));
        // `name` is asked just when `variation_name` is null or missing. An empty `variation_name`
        // counts as given, so the row is stored as Default even if `name` has a text.
        if (nameValue.isNull() || nameValue.isUndefined()) {
            nameValue = record.value(QStringLiteral("name"));
        }
        QString name = syncvalues::textForm(nameValue).value_or(QString());
        if (name.isEmpty()) {
            name = QStringLiteral("Default");
            // Gives the ids for the log line, with "null" for one that has no text form; the row
            // is written in either case.
            const auto text = [&record](const char* key) {
                return syncvalues::textForm(record.value(QLatin1String(key)))
                    .value_or(QStringLiteral("null"));
            };
            qInfo().noquote() << QStringLiteral("[DeltaSync] variation name null/empty → stored "
                                                "as Default: id=%1 product_variation_id=%2 "
                                                "product_id=%3")
                                     .arg(text("id"), text("product_variation_id"),
                                          text("product_id"));
        }
        const DeltaRow row{"variations", &kVariationCols, {{QStringLiteral("name"), name}}};
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            qWarning().noquote() << QStringLiteral("[DeltaSync] variations error: ") + r.error;
            co_return;
        }
    }
}

// When the value has no text form the column receives the four letters null, not an SQL NULL, so
// it still holds text that reads as JSON.
QString jsonTextOf(const QJsonValue& v)
{
    return syncvalues::textForm(v).value_or(QStringLiteral("null"));
}

// Updates the business row, then its custom labels, then its currency. These are updates alone, so
// a company or currency that is not stored yet is not added. If the first statement fails, labels
// and currency are left as they were.
QCoro::Task<void> writeDeltaBusiness(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const std::optional<QJsonObject> data = dataObjectOf(run->answer(7).body);
    if (!data) {
        co_return;
    }
    const QJsonObject& b = *data;
    QString bad;
    const std::optional<QString> time = timeOrBad(b, &bad);
    // A bad time stops all the work here, before labels or currency are touched.
    if (!time) {
        co_return;
    }
    const auto v = [&b](const char* key) { return b.value(QLatin1String(key)); };
    // The fallback covers null and missing values only. `enable_brand` becomes 1 when it is not
    // sent, while a sent 0 stays 0.
    const auto numberOr = [&b](const char* key, qint64 fallback) {
        const QJsonValue value = b.value(QLatin1String(key));
        return value.isNull() || value.isUndefined() ? QVariant(fallback)
                                                     : syncvalues::asNumber(value);
    };
    const QVariant businessId = syncvalues::asNumber(v("id"));
    const QString sql = QStringLiteral(
        "UPDATE business SET name = ?, logo = ?, currency_id = ?, tax_number_1 = ?, "
        "tax_label_1 = ?, tax_number_2 = ?, tax_label_2 = ?, default_sales_tax = ?, rp_name = ?, "
        "redeem_amount_per_unit_rp = ?, pos_settings = ?, is_active = ?, enabled_modules = ?, "
        "enable_brand = ?, enable_sub_category = ?, updated_at = ? WHERE id = ?");
    // Seventeen values in the order of the placeholders above: sixteen columns and then the id for
    // the WHERE. A new column needs its value at the same position.
    const QVariantList args{syncvalues::asTextOrEmpty(v("name")),
                            syncvalues::asText(v("logo")),
                            syncvalues::asNumber(v("currency_id")),
                            syncvalues::asTextOrEmpty(v("tax_number_1")),
                            syncvalues::asTextOrEmpty(v("tax_label_1")),
                            syncvalues::asTextOrEmpty(v("tax_number_2")),
                            syncvalues::asTextOrEmpty(v("tax_label_2")),
                            syncvalues::asNumber(v("default_sales_tax")),
                            syncvalues::asText(v("rp_name")),
                            syncvalues::asNumber(v("redeem_amount_per_unit_rp")),
                            jsonTextOf(v("pos_settings")),
                            syncvalues::asNumber(v("is_active")),
                            jsonTextOf(v("enabled_modules")),
                            numberOr("enable_brand", 1),
                            numberOr("enable_sub_category", 1),
                            *time,
                            businessId};
    const DbResult<DbNothing> updated = co_await sync->db().updateTable(sql, args);
    if (updated.failed) {
        co_return;
    }
    const QJsonValue labels = v("custom_labels");
    // When no labels are sent, both the preference and the column keep what they have. Otherwise
    // both receive the same text.
    if (!labels.isNull() && !labels.isUndefined()) {
        const QString text = jsonTextOf(labels);
        const bool saved =
            co_await platform::preferences().setString(DataLastSynced::kCustomLabelsKey, text);
        (void)saved;
        const QString labelsSql =
            QStringLiteral("UPDATE business SET custom_labels = ? WHERE id = ?");
        const QVariantList labelsArgs{text, businessId};
        co_await sync->db().updateTable(labelsSql, labelsArgs);
    }
    const QJsonValue currency = v("currency");
    if (!currency.isObject()) {
        co_return;
    }
    const QJsonObject c = currency.toObject();
    QString badTime;
    const std::optional<QString> currencyTime = timeOrBad(c, &badTime);
    // The currency has a time of its own. A bad one skips the currency alone; the business row and
    // the labels are already written.
    if (!currencyTime) {
        co_return;
    }
    const auto t = [&c](const char* key) {
        return syncvalues::asText(c.value(QLatin1String(key)));
    };
    const QString currencySql = QStringLiteral(
        "UPDATE currencies SET country = ?, currency = ?, code = ?, symbol = ?, "
        "thousand_separator = ?, decimal_separator = ?, updated_at = ? WHERE id = ?");
    const QVariantList currencyArgs{t("country"),
                                    t("currency"),
                                    t("code"),
                                    t("symbol"),
                                    t("thousand_separator"),
                                    t("decimal_separator"),
                                    *currencyTime,
                                    syncvalues::asNumber(c.value(QStringLiteral("id")))};
    // The row is found by the currency's own id from the nested object, not by the business's
    // `currency_id`.
    co_await sync->db().updateTable(currencySql, currencyArgs);
}

// Treats the answer as the complete list of the company's locations: the records are upserted
// first, and then the stored locations it does not name are deleted. A failure or a company change
// on the way returns before the deletion.
QCoro::Task<void> writeDeltaLocations(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const QString failedLine = QStringLiteral("[DeltaSync] business_locations error: ");
    const DeltaRecords records = resultListOf(run->answer(8).body, false);
    if (!records.ok()) {
        qWarning().noquote() << failedLine + records.error;
        co_return;
    }
    // An empty answer ends here, so it does not remove the locations already stored.
    if (records.rows.isEmpty()) {
        co_return;
    }
    QStringList ids;
    for (const QJsonObject& record : records.rows) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        const DeltaRow row{"business_locations", &kLocationCols};
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            qWarning().noquote() << failedLine + r.error;
            co_return;
        }
        const QString id =
            syncvalues::textForm(record.value(QStringLiteral("id"))).value_or(QString());
        if (!id.isEmpty()) {
            ids << id;
        }
    }
    // Without this test a list of records with no usable id would build "NOT IN ()", which SQLite
    // takes as true for each row, and the company would lose all its locations.
    if (!ids.isEmpty()) {
        QStringList marks;
        // The company goes first, to match the first placeholder. With company 3 and locations 5
        // and 8 the arguments are 3, "5", "8", and the list reads (?, ?).
        QVariantList args{run->bid};
        for (const QString& id : ids) {
            marks << QStringLiteral("?");
            args << id;
        }
        // The ids are bound as texts, so the column is cast to text and the comparison is between
        // like types.
        const QString prune = QStringLiteral("DELETE FROM business_locations WHERE business_id = ? "
                                             "AND CAST(id AS TEXT) NOT IN (%1)")
                                  .arg(marks.join(QStringLiteral(", ")));
        const DbResult<DbNothing> pruned = co_await sync->db().updateTable(prune, args);
        if (pruned.failed) {
            qWarning().noquote() << failedLine + pruned.error;
            co_return;
        }
    }
    qInfo().noquote()
        << QStringLiteral("[DeltaSync] business_locations synced: %1").arg(records.rows.size());
}

// Unlike the families that just log or stay silent, a failure here is added to lastSyncFailures(),
// both for an answer of the wrong shape and for a failed write.
QCoro::Task<void> writeContacts(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = resultListOf(run->answer(9).body, false);
    if (!records.ok()) {
        DataLastSynced::lastSyncFailures().append(QStringLiteral("contacts could not be stored: ") +
                                                  records.error);
        co_return;
    }
    // A contact edited here and not sent yet keeps its edit; it is pushed before it is pulled.
    const DeltaRow row{"contacts",
                       &kContactCols,
                       {},
                       QString(),
                       QStringLiteral(" AND COALESCE(is_offline, 0) != 1")};
    // The row's extra condition reads an `is_offline` that is null as 0, so such a contact is
    // updated normally and only a 1 holds the update back. An end through a company change comes
    // back as success and records no failure.
    const DbResult<DbNothing> r = co_await upsertAll(sync, row, records.rows);
    if (r.failed) {
        DataLastSynced::lastSyncFailures().append(QStringLiteral("contacts could not be stored: ") +
                                                  r.error);
    }
}

// A family that fails silently: the first failure ends it.
QCoro::Task<void> writeQuietly(DataLastSynced* sync, DeltaRecords records, DeltaRow row)
{
    // An answer of the wrong shape is dropped here without a log line, before a row is written.
    if (!records.ok()) {
        co_return;
    }
    const DbResult<DbNothing> r = co_await upsertAll(sync, row, records.rows);
    (void)r;
}

// Builds its own statements instead of using upsertDelta, because an insert stores the values as
// they were sent while an update converts them by kind. Each user's roles are then replaced. A
// failed step ends the family, and users handled before it stay written.
QCoro::Task<void> writeDeltaUsers(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = dataListOf(run->answer(12).body);
    if (!records.ok()) {
        co_return;
    }
    // The position joins this list to `updateKinds`: `allow_login` is entry 9 in both. A change to
    // one needs the same change in the other and in the loop's count of 12.
    const char* const columns[] = {"business_id", "user_type",   "surname", "first_name",
                                   "last_name",   "username",    "email",   "language",
                                   "contact_no",  "allow_login", "status",  "deleted_at"};
    const DKind updateKinds[] = {DKind::Number,      DKind::Text,        DKind::TextOrEmpty,
                                 DKind::TextOrEmpty, DKind::TextOrEmpty, DKind::TextOrEmpty,
                                 DKind::TextOrEmpty, DKind::Text,        DKind::Number,
                                 DKind::Number,      DKind::Text,        DKind::Text};
    for (const QJsonObject& user : records.rows) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        QString bad;
        const std::optional<QString> time = timeOrBad(user, &bad);
        if (!time) {
            co_return;
        }
        const QVariant id = syncvalues::asNumber(user.value(QStringLiteral("id")));
        const QString existsSql =
            QStringLiteral("SELECT EXISTS(SELECT 1 FROM users WHERE id = ?) AS is_exist");
        const QVariantList idArgs{id};
        const DbResult<DbRows> found = co_await sync->db().getDataTable(existsSql, idArgs);
        // A failed lookup ends the family, since without its answer there is no telling whether to
        // insert or to update.
        if (found.failed || !found.error.isEmpty() || found.value.isEmpty()) {
            co_return;
        }
        // Compared as text, so it does not matter in which number type the database returns the 1.
        const bool exists =
            found.value.first().value(QStringLiteral("is_exist")).toString() == QLatin1String("1");
        QStringList sets;
        QStringList names{QStringLiteral("id")};
        QVariantList args;
        QVariantList insertArgs{syncvalues::asIs(user.value(QStringLiteral("id")))};
        for (int c = 0; c < 12; ++c) {
            const QString column = QLatin1String(columns[c]);
            const DCol col{columns[c], nullptr, updateKinds[c]};
            // None of the twelve columns is of the Time kind, the one kind that can report an
            // error, so this text stays empty. The time was checked above.
            QString ignored;
            sets << column + QStringLiteral(" = ?");
            args << deltaValue(user, col, &ignored);
            names << column;
            insertArgs << syncvalues::asIs(user.value(column));
        }
        sets << QStringLiteral("updated_at = ?");
        // The update binds the time and then the id last, for the WHERE, while the insert has the
        // id as its first value. The two argument lists therefore cannot be swapped.
        args << *time << id;
        names << QStringLiteral("updated_at");
        insertArgs << *time;
        DbResult<DbNothing> written;
        if (exists) {
            const QString sql = QStringLiteral("UPDATE users SET %1 WHERE id = ?")
                                    .arg(sets.join(QStringLiteral(", ")));
            written = co_await sync->db().updateTable(sql, args);
        } else {
            QStringList marks;
            // Counted from the names, so the marks follow them: the id, twelve columns and
            // `updated_at` make fourteen.
            for (qsizetype m = 0; m < names.size(); ++m) {
                marks << QStringLiteral("?");
            }
            const QString sql =
                QStringLiteral("INSERT INTO users (%1) VALUES (%2)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            const auto inserted = co_await sync->db().insertToDB(sql, insertArgs);
            // insertToDB returns another result type, so the two fields that matter are copied
            // over for the shared check below.
            written.failed = inserted.failed;
            written.error = inserted.error;
        }
        if (written.failed) {
            co_return;
        }
        // The roles the backend lists are the user's roles, for new and existing users alike.
        const std::optional<qint64> userId = wholeNumberOf(user.value(QStringLiteral("id")));
        const std::optional<QList<qint64>> roleIds = DataLastSynced::roleIdsForUser(user);
        // A user sent without a roles list keeps the links stored here. An empty list is a valid
        // answer and leaves just the DELETE, which takes away all the user's roles.
        if (!userId || !roleIds) {
            continue;
        }
        // User 7 with the roles 2 and 5 gives the DELETE for 7 and then the pairs (7, 2) and (7,
        // 5).
        QList<DbStatement> links{
            {QStringLiteral("DELETE FROM model_has_roles WHERE model_id = ?"), {*userId}}};
        for (const qint64 role : *roleIds) {
            links.append(
                {QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (?, ?)"),
                 {*userId, role}});
        }
        // Run as one transaction, so a failed insert does not leave the user without the roles
        // held before.
        const DbResult<DbNothing> relinked = co_await sync->db().runInTransaction(links);
        if (relinked.failed) {
            co_return;
        }
    }
}

// A rights table replaced whole from an answer whose first element has `error` false and a
// `result` list; any other answer changes nothing. One transaction.
QCoro::Task<bool> replaceRights(DataLastSynced* sync, QByteArray body, QString table,
                                QString ownerColumn)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that does not parse becomes an empty object here, which the next check refuses.
    const QJsonValue decoded = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    // This must stand before the DELETE is built: a failed request or a reported error would
    // otherwise empty the rights table.
    if (!DataLastSynced::rolePermissionsAreAuthoritative(decoded)) {
        co_return false;
    }
    // An accepted answer with an empty `result` list leaves this as the one statement, so the
    // table is cleared.
    QList<DbStatement> statements{{QStringLiteral("DELETE FROM %1").arg(table), {}}};
    // A pair sent twice is inserted once. Permission 4 for owner 2, listed two times, gives one
    // row. The texts are compared, so 4 and "4" count as the same id.
    QSet<QPair<QString, QString>> seen;
    for (const QJsonValue& v : decoded.toArray().first().toObject().value("result").toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue permission = o.value(QStringLiteral("permission_id"));
        const QJsonValue owner = o.value(ownerColumn);
        const QPair<QString, QString> key{syncvalues::textForm(permission).value_or(QString()),
                                          syncvalues::textForm(owner).value_or(QString())};
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        statements.append({QStringLiteral("INSERT INTO %1 (permission_id, %2) VALUES (?, ?)")
                               .arg(table, ownerColumn),
                           {syncvalues::asNumber(permission), syncvalues::asNumber(owner)}});
    }
    const DbResult<DbNothing> r = co_await sync->db().runInTransaction(statements);
    // True means the table was really replaced, which tells writeRights to drop the caches.
    co_return r.ok();
}

// Replaces the two rights tables, drops the caches that depend on them, and then upserts the
// roles. The two replacements are separate transactions, so one can succeed while the other leaves
// its table as it was.
QCoro::Task<void> writeRights(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const QByteArray modelBody = run->answer(19).body;
    const QByteArray roleBody = run->answer(20).body;
    const QString modelTable = QStringLiteral("model_has_permissions");
    const QString modelOwner = QStringLiteral("model_id");
    const QString roleTable = QStringLiteral("role_has_permissions");
    const QString roleOwner = QStringLiteral("role_id");
    // Both results are taken before they are tested. Joined in one condition, a success of the
    // first would skip the second replacement.
    const bool models = co_await replaceRights(sync, modelBody, modelTable, modelOwner);
    const bool roles = co_await replaceRights(sync, roleBody, roleTable, roleOwner);
    if (models || roles) {
        dropRightsCaches();
    }
    const DeltaRecords roleRecords = resultListOf(run->answer(21).body, true);
    const DeltaRow row{"roles", &kRoleCols};
    co_await writeQuietly(sync, roleRecords, row);
}

// The statements are written out here, with `created_at` set by the insert and left out of the
// update. A bad time or a failed write ends the family silently, and the permissions before it
// stay.
QCoro::Task<void> writePermissions(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = resultListOf(run->answer(22).body, true);
    if (!records.ok()) {
        co_return;
    }
    for (const QJsonObject& p : records.rows) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        QString bad;
        const std::optional<QString> time = timeOrBad(p, &bad);
        if (!time) {
            co_return;
        }
        const QVariant id = syncvalues::asNumber(p.value(QStringLiteral("id")));
        const QVariant name = syncvalues::asText(p.value(QStringLiteral("name")));
        const QVariant guard = syncvalues::asText(p.value(QStringLiteral("guard_name")));
        const DbStatement insert{
            QStringLiteral("INSERT INTO permissions (id, name, guard_name, "
                           "created_at, updated_at) VALUES (?, ?, ?, ?, ?)"),
            {id, name, guard, syncvalues::asText(p.value(QStringLiteral("created_at"))), *time}};
        const DbStatement update{QStringLiteral("UPDATE permissions SET name = ?, guard_name = ?, "
                                                "updated_at = ? WHERE id = ?"),
                                 {name, guard, *time, id}};
        const QString table = QStringLiteral("permissions");
        const DbResult<DbNothing> r = co_await sync->_upsertRecord(id, insert, table, update);
        if (r.failed) {
            co_return;
        }
    }
}

// Fetches the logos of all changed layouts first and then writes the rows. The design of the first
// layout is also kept as a preference of the till.
QCoro::Task<void> writeLayouts(DataLastSynced* sync, DataLastSynced::DeltaRun* run)
{
    const DeltaRecords records = resultListOf(run->answer(18).body, true);
    if (!records.ok() || records.rows.isEmpty()) {
        co_return;
    }
    QList<std::optional<QString>> logos;
    for (const QJsonObject& o : records.rows) {
        // One entry per record, present or not, so that pictures.at(i) below belongs to record i.
        logos.append(syncvalues::textForm(o.value(QStringLiteral("logo"))));
    }
    const QString base = UrlController::mediaHost() + QStringLiteral("uploads/img/");
    const QStringList pictures = co_await DataLastSynced::fetchImagesBase64(logos, base);
    for (qsizetype i = 0; i < records.rows.size(); ++i) {
        if (!sync->stillSameCompany()) {
            co_return;
        }
        const QJsonObject record = records.rows.at(i);
        const DeltaRow row{
            "invoice_layouts", &kLayoutCols, {{QStringLiteral("logo"), pictures.at(i)}}};
        const DbResult<DbNothing> r = co_await upsertDelta(sync, row, record);
        if (r.failed) {
            co_return;
        }
        // Only the first layout of the answer decides the design, and only after its row was
        // stored. The text is trimmed and lowered, so " Slim " is saved as "slim". A missing
        // design, or the word null, keeps the preference as it is.
        if (i == 0) {
            const QString design = syncvalues::textForm(record.value(QStringLiteral("design")))
                                       .value_or(QString())
                                       .trimmed()
                                       .toLower();
            if (!design.isEmpty() && design != QLatin1String("null")) {
                const bool saved = co_await platform::preferences().setString(
                    QStringLiteral("server_invoice_design"), design);
                (void)saved;
            }
        }
    }
}

} // namespace

// Turns a loosely typed flag into 1, 0 or null. true, "1" and " TRUE " give 1; null, a missing
// value, an empty text and the word null give null; anything else, such as "yes" or "2", gives 0.
QVariant _intOrNull(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        return QVariant();
    }
    if (value.isBool()) {
        return qint64(value.toBool() ? 1 : 0);
    }
    const QString text = syncvalues::textForm(value).value_or(QString()).trimmed().toLower();
    if (text.isEmpty() || text == QLatin1String("null")) {
        return QVariant();
    }
    return qint64(text == QLatin1String("1") || text == QLatin1String("true") ? 1 : 0);
}

// Decides whether an answer may replace stored rights. It must be a list whose first element has
// the boolean `error` false and a `result` list. An empty `result` passes, as it says that there
// are no rights.
bool DataLastSynced::rolePermissionsAreAuthoritative(const QJsonValue& decoded)
{
    if (!decoded.isArray() || decoded.toArray().isEmpty()) {
        return false;
    }
    const QJsonValue first = decoded.toArray().first();
    if (!first.isObject()) {
        return false;
    }
    const QJsonValue error = first.toObject().value(QStringLiteral("error"));
    return error.isBool() && !error.toBool() &&
           first.toObject().value(QStringLiteral("result")).isArray();
}

// No value means that the user came without a roles list, and the caller then leaves the stored
// roles alone. An empty list means that the user has no roles. The two must not be mixed up.
std::optional<QList<qint64>> DataLastSynced::roleIdsForUser(const QJsonValue& user)
{
    if (!user.isObject()) {
        return std::nullopt;
    }
    const QJsonValue roles = user.toObject().value(QStringLiteral("roles"));
    if (!roles.isArray()) {
        return std::nullopt;
    }
    QList<qint64> ids;
    for (const QJsonValue& entry : roles.toArray()) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject o = entry.toObject();
        QJsonValue id = o.value(QStringLiteral("id"));
        const QJsonValue pivot = o.value(QStringLiteral("pivot"));
        // The link's `role_id` wins over the entry's own id whenever the key is there: {"id": 4,
        // "pivot": {"role_id": 2}} gives 2. If that `role_id` is null, the entry is skipped and
        // its id is not used instead.
        if (pivot.isObject() && pivot.toObject().contains(QStringLiteral("role_id"))) {
            id = pivot.toObject().value(QStringLiteral("role_id"));
        }
        // An id that is no whole number is left out without an error, and the other roles are
        // still returned.
        if (const std::optional<qint64> n = wholeNumberOf(id)) {
            ids.append(*n);
        }
    }
    return ids;
}

// Stores one product with everything nested in it: each product variation, the variations under it
// and at last the modifiers. writeOneProduct stores just the first product variation. The first
// failure is returned, and rows written before it stay, because no transaction joins them.
QCoro::Task<DbResult<DbNothing>> DataLastSynced::_storePulledProduct(QJsonObject product)
{
    DeltaRow row{"products",
                 &kPulledProductCols,
                 {{QStringLiteral("unit_id"), nestedId(product, "unit", 1)},
                  {QStringLiteral("category_id"), nestedId(product, "category", 0)},
                  {QStringLiteral("tax"), nestedId(product, "product_tax", 0)},
                  {QStringLiteral("enable_stock"),
                   qint64(syncFlag(product.value(QStringLiteral("enable_stock"))))}}};
    const DbResult<DbNothing> written = co_await upsertDelta(this, row, product);
    if (written.failed) {
        co_return written;
    }
    // A missing or wrongly shaped value gives an empty array, so the loops are passed over and the
    // modifiers are still handled.
    const QJsonArray productVariations =
        product.value(QStringLiteral("product_variations")).toArray();
    for (const QJsonValue& pvValue : productVariations) {
        const QJsonObject pv = pvValue.toObject();
        const DeltaRow pvRow{"product_variations", &kPulledProductVariationCols};
        // The product variation is written before its variations, which refer to it through
        // `product_variation_id`.
        const DbResult<DbNothing> r = co_await upsertDelta(this, pvRow, pv);
        if (r.failed) {
            co_return r;
        }
        const QJsonArray variations = pv.value(QStringLiteral("variations")).toArray();
        for (const QJsonValue& vValue : variations) {
            const QJsonObject v = vValue.toObject();
            QString name =
                syncvalues::textForm(v.value(QStringLiteral("name"))).value_or(QString());
            // The name is read from `name` here, while writeVariations looks at `variation_name`
            // first. Both store Default for an empty one.
            if (name.isEmpty()) {
                name = QStringLiteral("Default");
            }
            const DeltaRow vRow{
                "variations", &kPulledVariationCols, {{QStringLiteral("name"), name}}};
            const DbResult<DbNothing> stored = co_await upsertDelta(this, vRow, v);
            if (stored.failed) {
                co_return stored;
            }
        }
    }
    const DbResult<DbNothing> modifiers = co_await _syncProductModifiers(product);
    co_return modifiers;
}

// Used by the incremental run and by the first download. The answer is an object with `result` at
// its top, not a list with a first element, so resultListOf does not fit it.
QCoro::Task<void> DataLastSynced::writeGroupPrices(QByteArray body)
{
    const QJsonValue result =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("result"));
    // An answer without a result list, such as an empty or broken body, ends quietly here, just
    // like one without changes.
    if (!result.isArray() || result.toArray().isEmpty()) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] variation_group_prices: %1 received")
                             .arg(result.toArray().size());
    const DeltaRecords records = objectsOf(result.toArray());
    if (!records.ok()) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] variation_group_prices failed: ") +
                                    records.error;
        co_return;
    }
    const DeltaRow row{"variation_group_prices", &kGroupPriceCols};
    const DbResult<DbNothing> r = co_await upsertAll(this, row, records.rows);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] variation_group_prices failed: ") +
                                    r.error;
    }
}

// Used by the incremental run and by the first download. An answer without records ends without a
// log line; one with records logs its count and then either the failure or the success.
QCoro::Task<void> DataLastSynced::writeBrands(QByteArray body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray() || doc.array().isEmpty() || doc.array().first().isNull()) {
        co_return;
    }
    const QJsonValue result = doc.array().first().toObject().value(QStringLiteral("result"));
    if (!result.isArray() || result.toArray().isEmpty()) {
        co_return;
    }
    qInfo().noquote()
        << QStringLiteral("[DeltaSync] brands: %1 received").arg(result.toArray().size());
    const DeltaRecords records = objectsOf(result.toArray());
    // An answer of the wrong shape is turned into a failed result, so it is logged at the same
    // place and in the same words as a failed write.
    DbResult<DbNothing> r;
    if (!records.ok()) {
        r = DbResult<DbNothing>::failure(records.error);
    } else {
        const DeltaRow row{"brands", &kBrandCols};
        r = co_await upsertAll(this, row, records.rows);
    }
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[DeltaSync] brands failed: ") + r.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[DeltaSync] brands synced ok");
}

// Stores the company's country, then its tax mode, then the matrix of tax categories and regional
// rules. Each step stands by itself: a payload without a matrix still updates the country and the
// mode.
QCoro::Task<void> DataLastSynced::_syncDestinationTax(QByteArray body, int status)
{
    if (status != 200) {
        co_return;
    }
    const QString skipped = QStringLiteral("[DeltaSync] destination tax skipped: ");
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    // Text that does not parse is logged with its reason, while valid JSON that is not an object
    // is passed over silently below.
    if (parse.error != QJsonParseError::NoError) {
        qWarning().noquote() << skipped + parse.errorString();
        co_return;
    }
    if (!doc.isObject()) {
        co_return;
    }
    const QJsonObject o = doc.object();
    const QJsonValue modeValue = o.value(QStringLiteral("tax_mode"));
    // A payload that names no mode is stored as "local", which replaces another mode set before.
    const QString mode = syncvalues::textForm(modeValue).value_or(QStringLiteral("local"));
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const std::optional<QString> country = syncvalues::textForm(o.value(QStringLiteral("country")));
    // The country is remembered first, and the vocabulary of the same company is warmed after
    // that.
    co_await BooksCountry::remember(bid, country);
    CountryVocabulary::warm(bid);
    const QString modeSql = QStringLiteral("UPDATE business SET tax_mode = ? WHERE id = ?");
    const QVariantList modeArgs{mode, bid};
    const DbResult<DbNothing> moded = co_await m_db.updateTable(modeSql, modeArgs);
    if (moded.failed) {
        qWarning().noquote() << skipped + moded.error;
        co_return;
    }
    const QJsonValue categories = o.value(QStringLiteral("categories"));
    const QJsonValue rules = o.value(QStringLiteral("rules"));
    // Both lists are needed, and the test stands before the DELETEs. Two empty lists do pass, and
    // they clear the stored matrix.
    if (!categories.isArray() || !rules.isArray()) {
        qInfo().noquote() << QStringLiteral("[DeltaSync] destination tax: no matrix in payload, "
                                            "keeping the one already stored");
        co_return;
    }
    // The matrix is replaced whole in one transaction; a repeated category and region keeps the
    // last rule given.
    QList<DbStatement> statements{
        {QStringLiteral("DELETE FROM tax_categories WHERE business_id = ?"), {bid}},
        {QStringLiteral("DELETE FROM destination_tax_rules WHERE business_id = ?"), {bid}}};
    for (const QJsonValue& v : categories.toArray()) {
        const QJsonObject c = v.toObject();
        // A category without a whole-number id is left out, and the rest of the matrix is still
        // stored.
        const std::optional<qint64> id = wholeNumberOf(c.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        const QString name =
            syncvalues::textForm(c.value(QStringLiteral("name"))).value_or(QString());
        // Marks a default only when the value's text is exactly 1; a missing value gives 0.
        const bool isDefault =
            syncvalues::textForm(c.value(QStringLiteral("is_default"))).value_or(QString()) ==
            QLatin1String("1");
        statements.append({QStringLiteral("INSERT OR REPLACE INTO tax_categories (id, business_id, "
                                          "name, is_default) VALUES (?, ?, ?, ?)"),
                           {*id, bid, name, qint64(isDefault ? 1 : 0)}});
    }
    // Counts the rules put into the transaction, not the rows left after it. A rule that repeats a
    // category and region is counted again although it replaces the earlier row. Of three rules
    // with one lacking its region, the log says 2 of 3.
    int stored = 0;
    const int received = int(rules.toArray().size());
    for (const QJsonValue& v : rules.toArray()) {
        const QJsonObject r = v.toObject();
        const std::optional<qint64> category =
            wholeNumberOf(r.value(QStringLiteral("tax_category_id")));
        const QString region =
            syncvalues::textForm(r.value(QStringLiteral("region_code"))).value_or(QString());
        if (!category || region.isEmpty()) {
            continue;
        }
        // A rule without a whole-number rate is kept, with NULL as its rate. Category and region
        // are required, the rate is not.
        const std::optional<qint64> rate = wholeNumberOf(r.value(QStringLiteral("tax_rate_id")));
        statements.append({QStringLiteral("INSERT OR REPLACE INTO destination_tax_rules "
                                          "(business_id, tax_category_id, region_code, "
                                          "tax_rate_id) VALUES (?, ?, ?, ?)"),
                           {bid, *category, region, rate ? QVariant(*rate) : QVariant()}});
        ++stored;
    }
    const DbResult<DbNothing> replaced = co_await m_db.runInTransaction(statements);
    if (replaced.failed) {
        qWarning().noquote() << skipped + replaced.error;
        co_return;
    }
    // Done after the transaction succeeded. Dropped any earlier, the rules could be loaded again
    // from the old rows.
    DestinationTax::instance().invalidate();
    qInfo().noquote() << QStringLiteral(
                             "[DeltaSync] destination tax: mode=%1, %2 of %3 rules stored")
                             .arg(mode)
                             .arg(stored)
                             .arg(received);
    // Warns when rules were sent and none could be used in destination mode. With no rules
    // received, an empty matrix is what the payload asked for and is not reported.
    if (mode == QLatin1String("destination") && stored == 0 && received > 0) {
        qWarning().noquote()
            << QStringLiteral("[DeltaSync] destination tax: WROTE NOTHING while the server sent "
                              "%1 rules — the till will charge each product's own tax and the "
                              "server will not")
                   .arg(received);
    }
}

// Writes the families one after another. Each handles its own failure and returns none, so a bad
// answer costs its family and the next one still runs. The caller must keep `run` alive until this
// ends, because the writers hold a pointer to it across their waits.
QCoro::Task<void> DataLastSynced::writeDelta(DeltaRun& run)
{
    DeltaRun* r = &run;
    // Each family in its turn; a changed company or session writes nothing more.
    if (stillSameCompany()) {
        co_await writeTerminals(this, r);
    }
    if (stillSameCompany()) {
        co_await writeCategories(this, r);
    }
    if (stillSameCompany()) {
        co_await writeProducts(this, r);
    }
    if (stillSameCompany()) {
        co_await writeTaxRates(this, r);
    }
    if (stillSameCompany()) {
        co_await writeVariations(this, r);
    }
    if (stillSameCompany()) {
        co_await writeDeltaBusiness(this, r);
    }
    if (stillSameCompany()) {
        co_await writeDeltaLocations(this, r);
    }
    if (stillSameCompany()) {
        co_await writeContacts(this, r);
    }
    if (stillSameCompany()) {
        const DeltaRow row{"customer_groups", &kCustomerGroupCols};
        // The shape differs by family: customer groups and price groups come under `data` of an
        // object, most of their neighbours under `result` of a first element. The reader has to
        // match the answer's position.
        const DeltaRecords records = dataListOf(run.answer(10).body);
        co_await writeQuietly(this, records, row);
    }
    if (stillSameCompany()) {
        // Rows the backend sends are marked for the table push, as the table refresh does.
        const DeltaRow row{"res_tables", &kTableCols, {}, QStringLiteral("is_offline = 1")};
        const DeltaRecords records = resultListOf(run.answer(11).body, false);
        co_await writeQuietly(this, records, row);
    }
    if (stillSameCompany()) {
        co_await writeDeltaUsers(this, r);
    }
    if (stillSameCompany()) {
        const DeltaRow units{"units", &kUnitCols};
        const DeltaRecords unitRecords = resultListOf(run.answer(13).body, false);
        // No check is needed between the families of this block, because upsertAll looks at the
        // company before each record and so writes nothing after a change.
        co_await writeQuietly(this, unitRecords, units);
        const DeltaRow warranties{"warranty", &kWarrantyCols};
        const DeltaRecords warrantyRecords = resultListOf(run.answer(14).body, false);
        co_await writeQuietly(this, warrantyRecords, warranties);
    }
    if (stillSameCompany()) {
        const DeltaRow services{"types_of_services", &kServiceCols};
        const DeltaRecords serviceRecords = resultListOf(run.answer(15).body, false);
        co_await writeQuietly(this, serviceRecords, services);
        const DeltaRow groups{"selling_price_groups", &kPriceGroupCols};
        const DeltaRecords groupRecords = dataListOf(run.answer(16).body);
        co_await writeQuietly(this, groupRecords, groups);
        const DeltaRow discounts{"discounts", &kDiscountCols};
        const DeltaRecords discountRecords = resultListOf(run.answer(17).body, false);
        co_await writeQuietly(this, discountRecords, discounts);
        // Fetches the logos before it writes, and makes its own company check before each row.
        co_await writeLayouts(this, r);
    }
    if (stillSameCompany()) {
        co_await writeRights(this, r);
    }
    if (stillSameCompany()) {
        // Comes after writeDeltaLocations, so the company's stored locations are already brought
        // up to date when this looks at the till's own.
        co_await _setTillLocationIfUnset(platform::preferences(), run.bid);
    }
    if (stillSameCompany()) {
        co_await writePermissions(this, r);
    }
    if (stillSameCompany()) {
        // The next three steps do not read the run's answers; they are given the token to work
        // with. The result of the menus is put aside, so a failure there does not hold up the
        // settings after it.
        const QString token = run.token;
        const std::optional<QString> since = run.since;
        const DbResult<DbNothing> menus = co_await _syncPosMenus(token, since);
        (void)menus;
        const DbResult<DbNothing> qsr = co_await _syncQsrSettings(token);
        (void)qsr;
        co_await _syncSurchargeSettings(token);
    }
    if (stillSameCompany()) {
        co_await writeGroupPrices(run.answer(23).body);
        co_await writeBrands(run.answer(24).body);
    }
    if (stillSameCompany()) {
        // The status goes along with the body because _syncDestinationTax accepts nothing but a
        // 200, while the other writers judge an answer by its shape.
        const SyncAnswer destination = run.answer(25);
        co_await _syncDestinationTax(destination.body, destination.status);
    }
}

QCoro::Task<void> DataLastSynced::downloadGroupPricesAndBrands(qint64 bid, QString token)
{
    (void)bid;
    // Asked for whole once, at the first download: later syncs ask only for changes.
    const QString since = QStringLiteral("1970-01-01 00:00:00");
    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"), token.toUtf8()}};
    // The order of the names fixes the order of the answers: position 0 holds the group prices and
    // position 1 the brands, as read at the end.
    QStringList names{QStringLiteral("variation-group-prices"), QStringLiteral("brand-json")};
    QList<SyncAnswer> answers;
    for (const QString& name : names) {
        QUrl url(baseUrl() + name);
        QUrlQuery query;
        // Added as a query item and fully encoded when the address is built, so the space between
        // date and time is sent as %20.
        query.addQueryItem(QStringLiteral("last_sync_time"), since);
        url.setQuery(query);
        const QString address = url.toString(QUrl::FullyEncoded);
        const std::chrono::milliseconds limit = limits().guarded;
        // The two requests run one after the other. A failed one still adds its answer, which
        // keeps the positions right, and a body without records makes its writer do nothing.
        const SyncAnswer a = co_await _syncGet(name, address, headers, limit);
        answers.append(a);
    }
    // The company may have changed while the answers were on their way, and rows of the former one
    // must not be written then.
    if (!stillSameCompany()) {
        co_return;
    }
    co_await writeGroupPrices(answers.at(0).body);
    co_await writeBrands(answers.at(1).body);
}
