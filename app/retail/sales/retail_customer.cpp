/*
 * Builds customer records from contact rows and connects them with the live cart. The row readers
 * share fromRow and clean, then differ in how they take the name, state and country. finishPick
 * goes from a chosen record to the stored cart keys and lays the server's fields over it;
 * hydrateRetailCustomer goes from a stored id back to a record, asking the local database before
 * the server. When the server gives nothing, both fall back to the record they already have.
 */
#include "retail/sales/retail_customer.h"

#include "Local_db/local_db.h"
#include "functions/sell_common.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_contact_resolver.h"

#include <QDebug>
#include <QJsonObject>

RetailCustomer RetailCustomer::walkIn()
{
    RetailCustomer c;
    c.name = kWalkInName;
    return c;
}

bool RetailCustomer::isWalkIn() const
{
    return WalkInContact::matches(id);
}

// Tries the name, then the business name, and returns the first that is not blank and differs from
// the display name, ignoring case. With "Ann Lee" and "Lee Ltd", a display name of "Lee Ltd" gives
// "Ann Lee"; if both equal the display name, the result is empty.
QString RetailCustomer::otherName() const
{
    const QString shown = contactDisplayName(businessName, isCompany, name).trimmed();
    for (const QString& candidate : {name, businessName}) {
        const QString t = candidate.trimmed();
        if (!t.isEmpty() && t.compare(shown, Qt::CaseInsensitive) != 0) {
            return t;
        }
    }
    return {};
}

// State and zip are joined by a space first so that they count as one part, and blank parts leave
// no stray comma: "1 Main St", "", "Austin", "TX", "78701", "US" gives "1 Main St, Austin, TX
// 78701, US".
QString RetailCustomer::billingLine() const
{
    QStringList stateZip;
    for (const QString& part : {state.trimmed(), zipCode.trimmed()}) {
        if (!part.isEmpty()) {
            stateZip << part;
        }
    }
    QStringList parts;
    for (const QString& part :
         {addressLine1, addressLine2, city, stateZip.join(QLatin1Char(' ')), country}) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) {
            parts << t;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString RetailCustomer::shippingLine() const
{
    return hasOwnShipTo() ? shippingAddress.trimmed() : billingLine();
}

bool RetailCustomer::hasOwnShipTo() const
{
    return !shippingAddress.trimmed().isEmpty();
}

// An unset change keeps the field, while a change set to the empty string clears it. The original
// record is not touched.
RetailCustomer RetailCustomer::copyWith(const Changes& c) const
{
    RetailCustomer r = *this;
    const auto put = [](QString& field, const std::optional<QString>& v) {
        if (v) {
            field = *v;
        }
    };
    // The outer optional says whether to change the field at all; the inner one is the new value
    // and may itself be none, which sets the field back to unknown.
    if (c.isCompany) {
        r.isCompany = *c.isCompany;
    }
    if (c.pstExempt) {
        r.pstExempt = *c.pstExempt;
    }
    put(r.mobile, c.mobile);
    put(r.email, c.email);
    put(r.businessName, c.businessName);
    put(r.state, c.state);
    put(r.country, c.country);
    put(r.addressLine1, c.addressLine1);
    put(r.addressLine2, c.addressLine2);
    put(r.city, c.city);
    put(r.zipCode, c.zipCode);
    put(r.shippingAddress, c.shippingAddress);
    return r;
}

std::optional<bool> RetailCustomer::flag(const QVariant& value)
{
    const QString t = value.isNull() ? QString() : value.toString().trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true")) {
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

namespace retail_customer {

namespace {

const QString kCustomerIdKey = QStringLiteral("customer_id");
const QString kCustomerNameKey = QStringLiteral("customer_name");

QString text(const QVariantMap& row, const char* key)
{
    const QVariant v = row.value(QString::fromLatin1(key));
    return v.isNull() ? QString() : v.toString();
}

QString cleanOf(const QVariantMap& row, const char* key)
{
    return clean(row.value(QString::fromLatin1(key)));
}

// None means no limit is known, which is different from a limit of 0. Null, blank and non-numeric
// values all give none.
std::optional<double> creditLimitOf(const QVariantMap& row)
{
    const QVariant v = row.value(QStringLiteral("credit_limit"));
    if (v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

void readFlags(RetailCustomer& c, const QVariantMap& row)
{
    c.creditLimit = creditLimitOf(row);
    c.isCompany = RetailCustomer::flag(row.value(QStringLiteral("is_company")));
    // Comparing with true folds "none" into false, so an unreadable value means not exempt;
    // isCompany above keeps its third state.
    c.pstExempt = RetailCustomer::flag(row.value(QStringLiteral("pst_exempt"))) == true;
}

QString firstClean(const QVariantMap& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString v = cleanOf(row, key);
        if (!v.isEmpty()) {
            return v;
        }
    }
    return {};
}

} // namespace

// The columns and group join every local contact read shares.
QString contactSelect()
{
    // The state column comes back as ship_state, the key that fromRow and fromLocalRow look for.
    // The left join keeps contacts without a group, and the trailing space lets callers append
    // their WHERE directly.
    return QStringLiteral(
    "SELECT c.id, c.name, c.mobile, c.email, c.credit_limit, c.supplier_business_name, "
    "c.is_company, c.pst_exempt, c.address_line_1, c.address_line_2, c.city, c.zip_code, "
    "c.shipping_address, c.state AS ship_state, c.country, c.country_code, "
    "g.name AS group_name "
    "FROM contacts c LEFT JOIN customer_groups g ON g.id = c.customer_group_id ");
}

QString clean(const QVariant& value)
{
    const QString t = value.isNull() ? QString() : value.toString().trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

RetailCustomer fromRow(const QVariantMap& row)
{
    RetailCustomer c;
    // The id, name and group are taken as they stand, spaces and the text "null" included; the
    // fields below go through clean.
    c.id = text(row, "id");
    c.name = text(row, "name");
    c.groupName = text(row, "group_name");
    c.mobile = cleanOf(row, "mobile");
    c.email = cleanOf(row, "email");
    c.businessName = cleanOf(row, "supplier_business_name");
    c.addressLine1 = cleanOf(row, "address_line_1");
    c.addressLine2 = cleanOf(row, "address_line_2");
    c.city = cleanOf(row, "city");
    c.zipCode = cleanOf(row, "zip_code");
    c.shippingAddress = cleanOf(row, "shipping_address");
    // Both key spellings are accepted because local rows carry ship_state and server rows carry
    // state. The order of the keys decides which one wins when both are filled.
    c.state = firstClean(row, {"ship_state", "state"});
    c.country = firstClean(row, {"ship_country", "country_code", "country"});
    readFlags(c, row);
    return c;
}

RetailCustomer fromServerRow(const QString& id, const QVariantMap& row, const QString& fallbackName)
{
    RetailCustomer c = fromRow(row);
    // The caller's id replaces the one in the row, so the record stays under the id it was asked
    // for.
    c.id = id;
    const QString name = cleanOf(row, "name");
    c.name = name.isEmpty() ? fallbackName : name;
    c.state = cleanOf(row, "state");
    c.country = firstClean(row, {"country_code", "country"});
    c.groupName.clear(); // server rows carry no group name
    return c;
}

RetailCustomer fromLocalRow(const QVariantMap& row, const QString& fallbackName)
{
    RetailCustomer c = fromRow(row);
    const QString name = cleanOf(row, "name");
    c.name = name.isEmpty() ? fallbackName : name;
    c.groupName = cleanOf(row, "group_name");
    c.state = cleanOf(row, "ship_state");
    c.country = firstClean(row, {"country_code", "country"});
    return c;
}

// Two rules apply. Business name, address lines, city, zip, shipping address and the PST flag are
// replaced even by an empty server value; company flag, country, state, email and mobile change
// only when the server has a usable one. So an empty city on the server clears the customer's
// city, while an empty email leaves the old email.
RetailCustomer merge(const RetailCustomer& customer, const QVariantMap& s)
{
    RetailCustomer::Changes ch;
    ch.businessName = cleanOf(s, "supplier_business_name");
    ch.addressLine1 = cleanOf(s, "address_line_1");
    ch.addressLine2 = cleanOf(s, "address_line_2");
    ch.city = cleanOf(s, "city");
    ch.zipCode = cleanOf(s, "zip_code");
    ch.shippingAddress = cleanOf(s, "shipping_address");
    if (const std::optional<bool> company = RetailCustomer::flag(s.value(QStringLiteral("is_company")))) {
        ch.isCompany = company;
    }
    ch.pstExempt = RetailCustomer::flag(s.value(QStringLiteral("pst_exempt"))) == true;
    if (const QString country = firstClean(s, {"country_code", "country"}); !country.isEmpty()) {
        ch.country = country;
    }
    if (const QString state = cleanOf(s, "state"); !state.isEmpty()) {
        ch.state = state;
    }
    if (const QString email = cleanOf(s, "email"); !email.isEmpty()) {
        ch.email = email;
    }
    if (const QString mobile = cleanOf(s, "mobile"); !mobile.isEmpty()) {
        ch.mobile = mobile;
    }
    return customer.copyWith(ch);
}

QCoro::Task<QList<QVariantMap>> customerRows()
{
    const qint64 business =
        sell_common::storedInteger(platform::preferences(), QStringLiteral("bid")).value_or(0);
    // A contact counts as not deleted when deleted_at is NULL, empty or the text 'null', and as
    // active unless its status is exactly 'inactive', so a NULL status passes.
    const QString sql = contactSelect() + QStringLiteral(
        "WHERE c.business_id = ? AND c.type IN ('customer', 'both') "
        "AND (c.deleted_at IS NULL OR c.deleted_at = '' OR c.deleted_at = 'null') "
        "AND (c.contact_status IS NULL OR c.contact_status != 'inactive') "
        "ORDER BY c.name COLLATE NOCASE");
    const QVariantList args{business};
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        // Thrown so that a failed read does not look like a business without customers;
        // RetailCustomerSearch::load catches it.
        throw std::runtime_error(rows.error.toStdString());
    }
    co_return rows.value;
}

QCoro::Task<RetailCustomer> finishPick(RetailCustomer customer, std::optional<QString> slotKey)
{
    const bool walkIn = WalkInContact::matches(customer.id);
    const QString idText = walkIn ? QString() : customer.id;
    const QString nameText = walkIn ? QString() : customer.name;
    RetailCheckout& live = RetailCheckout::instance();
    // Checked before writing because the two keys belong to the cart in front: without the check,
    // a pick made for one document could land in another.
    if (slotKey && live.slotKey() != slotKey) {
        qWarning().noquote() << QStringLiteral("[RETAIL] customer pick refused: document ") +
                                    *slotKey + QStringLiteral(" is no longer in front");
        co_return customer;
    }
    // A coroutine lambda reads its captures from the closure object and not from its own frame, so
    // the closure is held in a local that lives across the await below.
    const std::function<QCoro::Task<bool>()> write = [idText, nameText]() -> QCoro::Task<bool> {
        PreferenceStore& prefs = platform::preferences();
        co_await prefs.setString(kCustomerIdKey, idText);
        co_await prefs.setString(kCustomerNameKey, nameText);
        co_return true;
    };
    const QString name = QStringLiteral("pick customer");
    const std::optional<bool> written = co_await live.guard<bool>(name, write);
    // Without a value from guard the server is not asked, and the picked record goes back
    // unchanged. The walk-in customer stops here too, having no contact to fetch.
    if (!written || walkIn) {
        co_return customer;
    }
    bool whole = false;
    const qint64 id = customer.id.trimmed().toLongLong(&whole);
    // The server lookup takes a number, so an id that is not a whole number ends with the record
    // as picked.
    if (!whole) {
        co_return customer;
    }
    const RetailResult<QJsonObject> server = co_await RetailApi::instance().contactById(id);
    if (!server.ok() || !server.data()) {
        co_return customer;
    }
    RetailCustomer merged = merge(customer, server.data()->toVariantMap());
    co_return merged;
}

} // namespace retail_customer

QCoro::Task<RetailCustomer> hydrateRetailCustomer(QString id, QString fallbackName)
{
    // Prepared first because each path that finds no contact returns it.
    RetailCustomer start;
    start.id = id;
    start.name = fallbackName;
    if (WalkInContact::matches(id)) {
        co_return RetailCustomer::walkIn();
    }
    bool whole = false;
    const qint64 number = id.trimmed().toLongLong(&whole);
    if (!whole) {
        co_return start;
    }
    try {
        const QString sql = retail_customer::contactSelect() +
                            QStringLiteral("WHERE c.id = ? LIMIT 1");
        const QVariantList args{number};
        LocalDB db;
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (rows.failed || !rows.error.isEmpty()) {
            // Jumps to the catch below, so a failed local read does not go on to the server; only
            // a read that worked and found no row does.
            throw std::runtime_error(rows.error.toStdString());
        }
        if (!rows.value.isEmpty()) {
            RetailCustomer local = retail_customer::fromLocalRow(rows.value.first(), fallbackName);
            // Keeps the id text exactly as stored: " 12 " is queried as 12, but the record still
            // carries " 12 ".
            local.id = id;
            co_return local;
        }
        qInfo().noquote() << QStringLiteral("[RETAIL] contact ") + id +
                                 QStringLiteral(" not local yet — fetching from server");
        const RetailResult<QJsonObject> server = co_await RetailApi::instance().contactById(number);
        // An empty object counts as no contact, so the fallback record is returned instead of one
        // with blank fields.
        if (server.ok() && server.data() && !server.data()->isEmpty()) {
            RetailCustomer remote =
                retail_customer::fromServerRow(id, server.data()->toVariantMap(), fallbackName);
            co_return remote;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL] customer hydrate failed for id=") + id +
                                    QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    co_return start;
}
