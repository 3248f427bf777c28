/*
 * Keeps one set of quick-service screen settings in three places: the till's preferences, the
 * qsr_settings table and the backend. Reading uses the preferences alone. Saving writes the
 * preferences first, then the table row, then posts the whole record; a database failure ends it
 * before anything is posted. A post that fails leaves its body under the pending key, and a later
 * save or a call to the pending sender tries it again. The table row and the posted body are built
 * from the same column list, so the two cannot drift apart.
 */
#include "screens/qsr_settings_record.h"

#include "Local_db/local_db.h"
#include "functions/sync_values.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/beep_service.h"
#include "tab/register_request.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

namespace qsr_settings {

namespace {

PreferenceStore& store()
{
    return platform::preferences();
}

// The fallback applies only when nothing is stored: a stored false is returned as false even where
// the default is true.
bool storedFlag(const QString& key, bool fallback)
{
    return store().getBool(key).value_or(fallback);
}

// As with the flags, a stored 0 wins over the fallback. The store's integer is narrowed to int,
// and no range is checked here, so whatever was saved reaches the caller.
int storedCount(const QString& key, int fallback)
{
    return static_cast<int>(store().getInt(key).value_or(fallback));
}

// Flags travel as 1 or 0 because the column list holds plain ints, which serve both as SQL values
// and as JSON numbers.
int bit(bool on)
{
    return on ? 1 : 0;
}

// The columns the save writes, in its order, with their values.
QList<std::pair<QString, int>> columns(const QsrSettingsValues& v)
{
    return {{QStringLiteral("category_count"), v.categoryCount},
            {QStringLiteral("product_columns"), v.productColumns},
            {QStringLiteral("product_caps"), bit(v.productCaps)},
            {QStringLiteral("category_caps"), bit(v.categoryCaps)},
            {QStringLiteral("show_search"), bit(v.showSearch)},
            {QStringLiteral("show_split_button"), bit(v.showSplit)},
            {QStringLiteral("show_delivery_button"), bit(v.showDeliveryButton)},
            {QStringLiteral("category_columns"), v.categoryColumns},
            {QStringLiteral("show_food_dots"), bit(v.showFoodDots)},
            {QStringLiteral("show_product_image"), bit(v.showProductImage)},
            {QStringLiteral("show_modifier_popup"), bit(v.showModifierPopup)},
            {QStringLiteral("print_all_invoices"), bit(v.printAll)},
            {QStringLiteral("show_clear_btn"), bit(v.showClearBtn)},
            {QStringLiteral("show_adjust_btn"), bit(v.showAdjustBtn)},
            {QStringLiteral("show_print_toggle_btn"), bit(v.showPrintToggleBtn)},
            {QStringLiteral("beep_sound_enabled"), bit(v.beepSoundEnabled)},
            {QStringLiteral("cart_position_right"), bit(v.cartPositionRight)},
            {QStringLiteral("quantity_first"), bit(v.quantityFirst)}};
}

// A 2xx whose body does not say `success` false or 0.
bool taken(const RegisterAnswer& a)
{
    if (!a.ok()) {
        return false;
    }
    // A body that is not a JSON object parses to an empty one, has no `success` member and so
    // counts as taken. An empty 200 answer is therefore a success.
    const QJsonObject o = QJsonDocument::fromJson(a.body).object();
    if (!o.contains(QStringLiteral("success"))) {
        return true;
    }
    const QJsonValue s = o.value(QStringLiteral("success"));
    if (s.isBool()) {
        return s.toBool();
    }
    if (s.isDouble()) {
        return s.toDouble() != 0;
    }
    // Text is compared without case or outer spaces, so " False " is a refusal and "ok" is not. A
    // JSON null also lands here, becomes empty text and counts as taken.
    const QString t = s.toString().trimmed().toLower();
    return t != QLatin1String("0") && t != QLatin1String("false");
}

// Sends one body and reduces the result to a bool: false both when no answer came and when the
// backend refused. The callers need no more than that, since both cases leave the record owed; the
// log lines tell them apart.
QCoro::Task<bool> post(QByteArray payload)
{
    const QString endpoint = RegisterRequest::urlFor(kPath).toString();
    qInfo().noquote() << QStringLiteral("[QsrSave] ── Sending payload to ") + endpoint +
                             QStringLiteral(" ──");
    qInfo().noquote() << QStringLiteral("[QsrSave] Payload: ") + QString::fromUtf8(payload);
    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    // The whole record goes each time, so a repeat is harmless: no write key.
    const RegisterAnswer a = co_await RegisterRequest::post(kPath, payload, headers, QString());
    if (!a.answered()) {
        qWarning().noquote() << QStringLiteral("[QsrSave] ERROR: ") + a.failure();
        co_return false;
    }
    qInfo().noquote() << QStringLiteral("[QsrSave] Response status: ") + QString::number(a.status);
    // Only the first 2000 bytes of the answer are logged, so a long error page cannot flood the
    // log.
    qInfo().noquote() << QStringLiteral("[QsrSave] Response body: ") +
                             QString::fromUtf8(a.body.left(2000));
    const bool ok = taken(a);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[QsrSave] ERROR: the backend did not take the "
                                               "settings (") +
                                    a.failure() + QStringLiteral(")");
    }
    co_return ok;
}

SaveOutcome outcomeOf(SaveOutcome::Kind kind)
{
    SaveOutcome o;
    o.kind = kind;
    return o;
}

// Carries the database's error text to the caller, unlike the other outcomes, which hold a kind
// only.
SaveOutcome localFailure(const QString& error)
{
    SaveOutcome o;
    o.kind = SaveOutcome::Kind::LocalFailed;
    o.error = error;
    return o;
}

} // namespace

QsrSettingsValues load()
{
    // The defaults are the struct's own initial values: each field is passed as the fallback for
    // its own key, so a till with no saved settings gets the record unchanged.
    QsrSettingsValues v;
    v.categoryCount = storedCount(QStringLiteral("qsr_category_count"), v.categoryCount);
    v.productColumns = storedCount(QStringLiteral("qsr_product_columns"), v.productColumns);
    v.categoryColumns = storedCount(QStringLiteral("qsr_category_columns"), v.categoryColumns);
    v.productCaps = storedFlag(QStringLiteral("qsr_product_caps"), v.productCaps);
    v.categoryCaps = storedFlag(QStringLiteral("qsr_category_caps"), v.categoryCaps);
    v.showSearch = storedFlag(QStringLiteral("qsr_show_search"), v.showSearch);
    v.showSplit = storedFlag(QStringLiteral("qsr_show_split"), v.showSplit);
    v.showDeliveryButton = storedFlag(QStringLiteral("qsr_show_delivery_button"), v.showDeliveryButton);
    v.showFoodDots = storedFlag(QStringLiteral("qsr_show_food_dots"), v.showFoodDots);
    v.showProductImage = storedFlag(QStringLiteral("qsr_show_product_image"), v.showProductImage);
    v.showModifierPopup = storedFlag(QStringLiteral("qsr_show_modifier_popup"), v.showModifierPopup);
    v.printAll = storedFlag(QStringLiteral("qsr_print_all"), v.printAll);
    v.showClearBtn = storedFlag(QStringLiteral("qsr_show_clear_btn"), v.showClearBtn);
    v.showAdjustBtn = storedFlag(QStringLiteral("qsr_show_adjust_btn"), v.showAdjustBtn);
    v.showPrintToggleBtn = storedFlag(QStringLiteral("qsr_show_print_toggle_btn"), v.showPrintToggleBtn);
    v.quantityFirst = storedFlag(QStringLiteral("qsr_quantity_first"), v.quantityFirst);
    v.cartPositionRight = storedFlag(QStringLiteral("qsr_cart_position_right"), v.cartPositionRight);
    // This flag lives under the beep service's key instead of a qsr_ one, and the save writes it
    // under the same key.
    v.beepSoundEnabled = storedFlag(BeepService::kEnabledKey, v.beepSoundEnabled);
    return v;
}

QByteArray body(const QsrSettingsValues& v)
{
    // The JSON is put together by hand, which works because the names are plain literals and the
    // values are ints, so nothing needs escaping. Every column adds a trailing comma and the fixed
    // last member closes the list, as in {"category_count":4, and so on up to "is_qsr_enabled":1}.
    // That last member is sent to the backend but is not among the table columns written here.
    QByteArray out("{");
    for (const auto& [key, value] : columns(v)) {
        out += '"' + key.toLatin1() + "\":" + QByteArray::number(value) + ',';
    }
    out += "\"is_qsr_enabled\":1}";
    return out;
}

// A missing key and an empty text both mean that nothing is owed.
bool hasPending()
{
    return !store().getString(kPendingKey).value_or(QString()).isEmpty();
}

// Returns true when nothing is owed any more, which includes having had nothing to send. False
// means the post failed and the mark stays for the next try.
QCoro::Task<bool> sendPending()
{
    const QString pending = store().getString(kPendingKey).value_or(QString());
    if (pending.isEmpty()) {
        co_return true;
    }
    const bool sent = co_await post(pending.toUtf8());
    if (!sent) {
        co_return false;
    }
    // A save made while this was on its way holds newer values: keep its mark.
    if (store().getString(kPendingKey).value_or(QString()) == pending) {
        co_await store().remove(kPendingKey);
    }
    co_return true;
}

// The values are taken by copy because the coroutine reads them again after several waits, when a
// caller's object might be gone.
QCoro::Task<SaveOutcome> save(QsrSettingsValues v)
{
    PreferenceStore& prefs = store();
    // In this order; the key click follows its flag at once, before the cart side is written.
    const QList<std::pair<QString, QVariant>> keys{
        {QStringLiteral("qsr_category_count"), v.categoryCount},
        {QStringLiteral("qsr_product_columns"), v.productColumns},
        {QStringLiteral("qsr_product_caps"), v.productCaps},
        {QStringLiteral("qsr_show_search"), v.showSearch},
        {QStringLiteral("qsr_show_split"), v.showSplit},
        {QStringLiteral("qsr_show_delivery_button"), v.showDeliveryButton},
        {QStringLiteral("qsr_category_columns"), v.categoryColumns},
        {QStringLiteral("qsr_category_caps"), v.categoryCaps},
        {QStringLiteral("qsr_show_food_dots"), v.showFoodDots},
        {QStringLiteral("qsr_show_product_image"), v.showProductImage},
        {QStringLiteral("qsr_show_modifier_popup"), v.showModifierPopup},
        {QStringLiteral("qsr_print_all"), v.printAll},
        {QStringLiteral("qsr_show_clear_btn"), v.showClearBtn},
        {QStringLiteral("qsr_show_adjust_btn"), v.showAdjustBtn},
        {QStringLiteral("qsr_show_print_toggle_btn"), v.showPrintToggleBtn},
        {QStringLiteral("qsr_quantity_first"), v.quantityFirst},
        {BeepService::kEnabledKey, v.beepSoundEnabled},
        {QStringLiteral("qsr_cart_position_right"), v.cartPositionRight}};
    for (const std::pair<QString, QVariant>& key : keys) {
        // The variant's own type picks the setter, so a count must go into the list as an int and
        // a flag as a bool; the load reads them back with the matching getter.
        if (key.second.typeId() == QMetaType::Bool) {
            co_await prefs.setBool(key.first, key.second.toBool());
        } else {
            co_await prefs.setInt(key.first, key.second.toInt());
        }
        if (key.first == BeepService::kEnabledKey) {
            BeepService::instance().setEnabled(v.beepSoundEnabled);
        }
    }

    // Without a stored business id the row is kept under business 0.
    const qint64 business = prefs.getInt(QStringLiteral("bid")).value_or(0);
    const QString stamp = syncvalues::nowStamp();
    QStringList names;
    QVariantList values;
    // Names and values are filled in the same pass, so the nth placeholder in either statement
    // below belongs to the nth value.
    for (const std::pair<QString, int>& column : columns(v)) {
        names << column.first;
        values << column.second;
    }
    LocalDB db;
    // No literal inside an awaited expression: g++ 12 cannot lay those out in a coroutine frame.
    const QString findSql = QStringLiteral("SELECT id FROM qsr_settings WHERE business_id = ?");
    const QVariantList key{business};
    const DbResult<DbRows> found = co_await db.getDataTable(findSql, key);
    if (found.failed) {
        // The preferences are already written at this point and stay so. Nothing is posted and no
        // pending mark is set.
        co_return localFailure(found.error);
    }
    // An existing row is updated and a missing one inserted, so repeated saves do not add rows for
    // the same business.
    if (!found.value.isEmpty()) {
        QStringList sets;
        for (const QString& n : names) {
            sets << n + QStringLiteral(" = ?");
        }
        const QString sql =
            QStringLiteral("UPDATE qsr_settings SET %1, updated_at = ? WHERE business_id = ?")
                .arg(sets.join(QStringLiteral(", ")));
        // The order follows the placeholders: the 18 column values, then the stamp for updated_at,
        // then the business for the WHERE clause.
        const QVariantList args = values + QVariantList{stamp, business};
        const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
        if (r.failed) {
            co_return localFailure(r.error);
        }
    } else {
        QStringList marks;
        // Two more marks than columns, for business_id in front and updated_at at the end: 18
        // columns give 20 marks, matching the 20 arguments below.
        for (qsizetype i = 0; i < names.size() + 2; ++i) {
            marks << QStringLiteral("?");
        }
        const QString sql =
            QStringLiteral("INSERT INTO qsr_settings (business_id, %1, updated_at) VALUES (%2)")
                .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        const QVariantList args = QVariantList{business} + values + QVariantList{stamp};
        const auto r = co_await db.insertToDB(sql, args);
        if (r.failed) {
            co_return localFailure(r.error);
        }
    }

    const QByteArray payload = body(v);
    // An earlier post still owed goes first; while the backend is not taking them, this one
    // simply replaces it.
    bool sent = co_await sendPending();
    // The new record is posted only once nothing older is owed, so an older record cannot arrive
    // after it and overwrite it.
    if (sent) {
        sent = co_await post(payload);
    }
    if (!sent) {
        // One key holds a single owed record. Replacing the older one loses nothing, because each
        // body carries the full settings.
        co_await prefs.setString(kPendingKey, QString::fromUtf8(payload));
        // This outcome still means that the preferences and the table hold the new values; only
        // the backend is behind.
        co_return outcomeOf(SaveOutcome::Kind::NotSent);
    }
    co_await prefs.remove(kPendingKey);
    co_return outcomeOf(SaveOutcome::Kind::Saved);
}

} // namespace qsr_settings
