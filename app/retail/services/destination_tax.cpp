/*
 * Finds the tax for a document line from the region it is sold into and the product's tax
 * category, for the signed-in business. load() asks the books server first and falls back to the
 * local tables; a destination-based server answer is also written to those tables, so a later load
 * can do without the server. The singleton's fields are the shared state and belong to the
 * business in m_filledFor. load(), categoriesFor() and homeRegion() drop that state when another
 * business is signed in, and cellFor() then answers nothing. cellFor() does not load by itself, so
 * load() has to finish before its answers mean anything.
 */
#include "retail/services/destination_tax.h"

#include "Local_db/local_db.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "retail/services/books_country.h"
#include "retail/services/books_session.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_values.h"
#include "services/books_server.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

using taxvalues::idOf;
using taxvalues::numberOf;
using taxvalues::textOf;

// Defined here so that the header manages with a forward declaration, which a shared_ptr member
// allows. Callers hold their own reference while they wait on it.
struct DestinationTax::Flight {
    SharedFlight flight;
};

namespace {

// Longer than the request's own 12 s and the rate list's read.
constexpr std::chrono::seconds kDestinationJoinLimit{120};
// A matrix answer is small; anything near this is not one.
constexpr qint64 kDestinationAnswerLimit = qint64(16) * 1024 * 1024;

// Zero stands for nobody signed in. The writing and repairing code tests for it, so no rows are
// stored under business 0.
qint64 signedInBusiness()
{
    return BooksSession::businessId().value_or(0);
}

// The `destination-tax` payload, or none: no credential, an address the credential may not go
// to, no answer within 12 s, a status other than 200 or a body that is not a JSON object. A
// refused credential is only a failure here: it does not end the session.
QCoro::Task<std::optional<QJsonObject>> fetchDestinationTax()
{
    const std::optional<QString> credential = co_await SecureAuthHelper::getToken();
    if (!credential || credential->isEmpty()) {
        co_return std::nullopt;
    }
    const QUrl url(UrlController().baseUrl + QStringLiteral("destination-tax"));
    // Checked before the call is built, because the request carries the credential in its
    // Authorization header.
    if (!BooksServer::isSafeAddress(url)) {
        qWarning().noquote() << QStringLiteral(
            "[DestinationTax] the books server address must use https");
        co_return std::nullopt;
    }
    HttpCall call;
    call.verb = QByteArrayLiteral("GET");
    call.url = url;
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Authorization"), credential->toUtf8()}};
    call.maxAnswerBytes = kDestinationAnswerLimit;
    const HttpAnswer answer = co_await PooledHttp::instance().fetch(
        call, std::chrono::milliseconds(DestinationTax::kFetchTimeoutMs));
    if (answer.outcome != HttpAnswer::Outcome::Answered || answer.status != 200) {
        co_return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        co_return std::nullopt;
    }
    co_return doc.object();
}

std::optional<QString> countryOf(const QJsonObject& payload)
{
    return textOf(payload.value(QStringLiteral("country")));
}

// Error text counts as a failure even when the flag is not set. Callers test this before they look
// at the rows.
bool readFailed(const DbResult<DbRows>& r)
{
    return r.failed || !r.error.isEmpty();
}

// Region names upper-cased → code, with the usual short forms, per books country.
const QHash<QString, QString>& regionNames(bool unitedStates)
{
    // Both maps are built on first use and then shared: index 0 is Canada, index 1 the United
    // States. Keys have to be upper case, because normaliseRegion() looks them up with upper-cased
    // text.
    static const QHash<QString, QString> maps[2] = {
        [] {
            QHash<QString, QString> m;
            for (const auto& [code, name] : RegionCatalog::regionsFor(QStringLiteral("CA"))) {
                m.insert(name.toUpper(), code);
            }
            m.insert(QStringLiteral("NEWFOUNDLAND"), QStringLiteral("NL"));
            m.insert(QStringLiteral("PEI"), QStringLiteral("PE"));
            m.insert(QStringLiteral("QUÉBEC"), QStringLiteral("QC"));
            return m;
        }(),
        [] {
            QHash<QString, QString> m;
            for (const auto& [code, name] : RegionCatalog::regionsFor(QStringLiteral("US"))) {
                m.insert(name.toUpper(), code);
            }
            m.insert(QStringLiteral("WASHINGTON DC"), QStringLiteral("DC"));
            m.insert(QStringLiteral("WASHINGTON, D.C."), QStringLiteral("DC"));
            m.insert(QStringLiteral("D.C."), QStringLiteral("DC"));
            return m;
        }()};
    return maps[unitedStates ? 1 : 0];
}

} // namespace

DestinationTax& DestinationTax::instance()
{
    static DestinationTax service;
    // The initialiser of this static runs once, so the reset hook is registered a single time
    // however often instance() is called. The books country and m_filledFor are reset separately
    // because invalidate() leaves them alone.
    static const bool hooked = [] {
        platform::onReset([] {
            service.invalidate();
            service.m_booksCountry = QStringLiteral("CA");
            service.m_filledFor.reset();
        });
        return true;
    }();
    (void)hooked;
    return service;
}

// The mode goes back to "local", so isDestinationBased() is false and cellFor() answers nothing
// until the next load. Clearing m_repairTried and m_homeLooked lets the matrix repair and the home
// region lookup run once more.
void DestinationTax::invalidate()
{
    m_loaded = false;
    m_mode = QStringLiteral("local");
    m_matrix.clear();
    m_ratePercents.clear();
    m_defaultCategoryId.reset();
    m_homeRegionCode.reset();
    m_homeLooked = false;
    m_repairTried = false;
}

void DestinationTax::followBusiness()
{
    const qint64 bid = signedInBusiness();
    // An unset m_filledFor means no load has finished yet, so there is no owner to compare with.
    // Filled for 7 with 9 signed in drops everything; filled for 7 with 7 signed in changes
    // nothing.
    if (m_filledFor && *m_filledFor != bid) {
        invalidate();
        m_booksCountry = QStringLiteral("CA");
        m_filledFor.reset();
    }
}

// Turns free address text into a region code as the matrix uses it: a province or state of the
// books country, or one of the buckets CAN, US and INTL. The country is judged first, so a foreign
// address never reaches the state lookup. With Canadian books, country "France" gives INTL, and
// state "pei" without a country gives PE.
std::optional<QString> DestinationTax::normaliseRegion(const std::optional<QString>& state,
                                                       const std::optional<QString>& country,
                                                       const QString& booksCountry)
{
    const QString c = country.value_or(QString()).trimmed().toUpper();
    QString s = state.value_or(QString()).trimmed();
    // The literal text "null" is taken as a missing state. The comparison is case-sensitive and
    // comes after trimming.
    if (s == QLatin1String("null")) {
        s.clear();
    }
    static const QStringList canadian{QStringLiteral("CA"), QStringLiteral("CAN"),
                                      QStringLiteral("CANADA")};
    const bool usBooks = booksCountry.trimmed().toUpper() == QLatin1String("US");
    // Each books country has its own bucket for the neighbour and shares INTL for the rest. A
    // blank country falls through and is taken as the books country.
    if (usBooks) {
        if (canadian.contains(c)) {
            return QStringLiteral("CAN");
        }
        if (!c.isEmpty() && !RegionCatalog::isUnitedStates(c)) {
            return QStringLiteral("INTL");
        }
    } else {
        if (RegionCatalog::isUnitedStates(c)) {
            return QStringLiteral("US");
        }
        if (!c.isEmpty() && !canadian.contains(c)) {
            return QStringLiteral("INTL");
        }
    }
    // A home address without a state gives no region rather than a guessed one.
    if (s.isEmpty()) {
        return std::nullopt;
    }
    const QString upper = s.toUpper();
    const QString books = usBooks ? QStringLiteral("US") : QStringLiteral("CA");
    // Text that names a bucket skips the scan of codes, so it is not accepted as a province or
    // state code. It can still match a full name below.
    if (!RegionCatalog::isBucket(upper)) {
        for (const auto& entry : RegionCatalog::regionsFor(books)) {
            if (entry.first == upper) {
                return upper;
            }
        }
    }
    // Not a code, so the text is tried as a full name or short form. Text that matches neither
    // gives no region.
    const auto found = regionNames(usBooks).constFind(upper);
    if (found != regionNames(usBooks).constEnd()) {
        return *found;
    }
    return std::nullopt;
}

QCoro::Task<void> DestinationTax::load()
{
    // Comes first so that a matrix loaded for another business does not count as loaded here.
    followBusiness();
    if (!m_flight) {
        m_flight = std::make_shared<Flight>();
    }
    // The local reference keeps the flight alive while this coroutine is suspended.
    const std::shared_ptr<Flight> flight = m_flight;
    if (flight->flight.running()) {
        co_await flight->flight.wait(kDestinationJoinLimit);
        // The signed-in business may have changed during the wait, so ownership is checked again
        // before m_loaded is believed.
        followBusiness();
        // Leaves when the joined run succeeded, or when a run is still going after the time limit
        // or was begun anew by another waiter. If the joined run ended without a result, this
        // caller goes on and tries a load itself.
        if (m_loaded || flight->flight.running()) {
            co_return;
        }
    }
    if (m_loaded) {
        co_return;
    }
    flight->flight.begin();
    co_await runLoad();
    flight->flight.end();
}

QCoro::Task<void> DestinationTax::runLoad()
{
    // Noted before the first suspension and compared again afterwards. The loads get this number
    // as an argument, so their queries stay with one business even if the sign-in changes midway.
    const qint64 bid = signedInBusiness();
    bool ok = co_await loadFromServer(bid);
    if (!ok) {
        ok = co_await loadFromLocal(bid);
    }
    if (signedInBusiness() != bid) {
        // The company changed while this ran: what was read belongs to the other one.
        invalidate();
        co_return;
    }
    // When both sources fail this stays false and the next load() tries again. The owner is noted
    // either way, so that followBusiness() can tell when the fields belong to someone else.
    m_loaded = ok;
    m_filledFor = bid;
}

void DestinationTax::fillMatrix(const QJsonValue& rules)
{
    m_matrix.clear();
    for (const QJsonValue& entry : rules.toArray()) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject r = entry.toObject();
        const std::optional<qint64> category = idOf(r.value(QStringLiteral("tax_category_id")));
        const QString region = textOf(r.value(QStringLiteral("region_code"))).value_or(QString());
        if (!category || region.isEmpty()) {
            continue;
        }
        // A rule without a usable rate id is stored with an empty value, which cellFor() reports
        // as "no tax"; a missing key means "no rule". If a category and region pair comes twice,
        // the later rule wins.
        m_matrix[*category].insert(region, idOf(r.value(QStringLiteral("tax_rate_id"))));
    }
}

QCoro::Task<bool> DestinationTax::loadFromServer(qint64 bid)
{
    const std::optional<QJsonObject> payload = co_await fetchDestinationTax();
    if (!payload) {
        co_return false;
    }
    const QString mode =
        textOf(payload->value(QStringLiteral("tax_mode"))).value_or(QString()).trimmed();
    // A blank or missing mode counts as "local".
    m_mode = mode.isEmpty() ? QStringLiteral("local") : mode;
    m_matrix.clear();
    m_defaultCategoryId.reset();
    // Outside destination mode nothing more is needed, so this is a success with an empty matrix.
    // The books country and the local tables are left untouched.
    if (!isDestinationBased()) {
        co_return true;
    }
    for (const QJsonValue& entry : payload->value(QStringLiteral("categories")).toArray()) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject c = entry.toObject();
        const std::optional<qint64> id = idOf(c.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        // The first category flagged as default wins and ends the search; until then the first
        // usable id stands in. Ids 4, 7 and 9 with 7 flagged give 7; with none flagged they give
        // 4.
        if (textOf(c.value(QStringLiteral("is_default"))).value_or(QString()) ==
            QLatin1String("1")) {
            m_defaultCategoryId = id;
            break;
        }
        if (!m_defaultCategoryId) {
            m_defaultCategoryId = id;
        }
    }
    fillMatrix(payload->value(QStringLiteral("rules")));

    m_ratePercents.clear();
    // The percents come from a second request, because the rules carry only rate ids. An answer
    // without data reads as an empty list.
    const RetailResult<QJsonArray> rates = co_await RetailApi::instance().taxRates();
    for (const QJsonValue& entry : rates.data().value_or(QJsonArray())) {
        const QJsonObject o = entry.toObject();
        const std::optional<qint64> id = idOf(o.value(QStringLiteral("id")));
        const std::optional<double> amount = numberOf(o.value(QStringLiteral("amount")));
        if (entry.isObject() && id && amount) {
            m_ratePercents.insert(*id, *amount);
        }
    }
    // Rules without a single percent would make cellFor() answer nothing for rated regions.
    // Reporting failure here sends runLoad() to the local copy instead.
    if (!m_matrix.isEmpty() && m_ratePercents.isEmpty()) {
        co_return false;
    }
    // The country is stored before it is read back, so that forBusiness() can take this answer
    // into account.
    co_await BooksCountry::remember(bid, countryOf(*payload));
    m_booksCountry = BooksCountry::forBusiness(bid);
    // The result is ignored on purpose of the flow here: the matrix in memory is complete even
    // when the tables could not be written.
    co_await persistMatrix(bid, *payload);
    co_return true;
}

QCoro::Task<bool> DestinationTax::loadFromLocal(qint64 bid)
{
    const bool ok = co_await localPass(bid);
    if (!ok) {
        // A pass can fail after "destination" was already set, by the server attempt or by its own
        // first query. Going back to "local" keeps that mode from standing without a matrix loaded
        // for it.
        m_mode = QStringLiteral("local");
    }
    co_return ok;
}

// Reads the mode, then the categories, rules and percents from the local tables. If the mode needs
// a matrix and the tables hold none, it has them refilled from the server and runs itself once
// more.
QCoro::Task<bool> DestinationTax::localPass(qint64 bid)
{
    LocalDB db;
    const QString modeSql = QStringLiteral("SELECT tax_mode FROM business WHERE id = ?");
    const QVariantList bidArgs{bid};
    const DbResult<DbRows> business = co_await db.getDataTable(modeSql, bidArgs);
    if (readFailed(business)) {
        qWarning().noquote() << QStringLiteral("[DestinationTax] local load failed: ") +
                                    business.error;
        co_return false;
    }
    // Stays empty when the business has no row, which then reads as "local".
    QString mode;
    if (!business.value.isEmpty()) {
        mode = textOf(business.value.first().value(QStringLiteral("tax_mode")))
                   .value_or(QString())
                   .trimmed();
    }
    m_mode = mode.isEmpty() ? QStringLiteral("local") : mode;
    if (!isDestinationBased()) {
        co_return true;
    }

    // The default category sorts first and the lowest id breaks ties, so the first usable id below
    // is the one to fall back on.
    const QString categoriesSql = QStringLiteral(
        "SELECT id FROM tax_categories WHERE business_id = ? ORDER BY is_default DESC, id ASC");
    const DbResult<DbRows> categories = co_await db.getDataTable(categoriesSql, bidArgs);
    const QString rulesSql = QStringLiteral("SELECT tax_category_id, region_code, tax_rate_id "
                                            "FROM destination_tax_rules WHERE business_id = ?");
    const DbResult<DbRows> rules = co_await db.getDataTable(rulesSql, bidArgs);
    const QString ratesSql = QStringLiteral("SELECT id, amount FROM tax_rates");
    const DbResult<DbRows> rates = co_await db.getDataTable(ratesSql);
    // All three reads are tested before a field is assigned, so a failed read does not leave new
    // categories beside old rules.
    if (readFailed(categories) || readFailed(rules) || readFailed(rates)) {
        qWarning().noquote() << QStringLiteral("[DestinationTax] local load failed: ") +
                                    categories.error + rules.error + rates.error;
        co_return false;
    }
    m_defaultCategoryId.reset();
    for (const DbRow& row : categories.value) {
        if (const std::optional<qint64> id = idOf(row.value(QStringLiteral("id")))) {
            m_defaultCategoryId = id;
            break;
        }
    }
    m_matrix.clear();
    for (const DbRow& row : rules.value) {
        const std::optional<qint64> category = idOf(row.value(QStringLiteral("tax_category_id")));
        const QString region = textOf(row.value(QStringLiteral("region_code"))).value_or(QString());
        if (!category || region.isEmpty()) {
            continue;
        }
        m_matrix[*category].insert(region, idOf(row.value(QStringLiteral("tax_rate_id"))));
    }
    m_ratePercents.clear();
    for (const DbRow& row : rates.value) {
        const std::optional<qint64> id = idOf(row.value(QStringLiteral("id")));
        const std::optional<double> amount = numberOf(row.value(QStringLiteral("amount")));
        if (id && amount) {
            m_ratePercents.insert(*id, *amount);
        }
    }
    // The country is asked for when it is not yet known for this business. A failed request is
    // ignored, because the matrix has already been read.
    if (bid != 0 && !BooksCountry::isKnown(bid)) {
        // Only to learn whose books these are.
        const std::optional<QJsonObject> payload = co_await fetchDestinationTax();
        if (payload) {
            co_await BooksCountry::remember(bid, countryOf(*payload));
        }
    }
    m_booksCountry = BooksCountry::forBusiness(bid);
    CountryVocabulary::warm(bid);
    // The flag is set before the repair starts, so the nested pass below cannot start another one
    // and the recursion ends after one level. invalidate() clears it again.
    if (isDestinationBased() && m_matrix.isEmpty() && !m_repairTried) {
        m_repairTried = true;
        const bool repaired = co_await repairMatrixFromServer(bid);
        if (repaired) {
            // Reads again from the tables the repair has just filled, so the memory copy is built
            // by the same code as in a plain local load.
            const bool again = co_await localPass(bid);
            co_return again;
        }
    }
    // An empty matrix still counts as loaded; cellFor() then finds no rule and answers nothing.
    co_return true;
}

// Completes with true only when the tables were rewritten, which tells localPass() that a second
// read is worthwhile.
QCoro::Task<bool> DestinationTax::repairMatrixFromServer(qint64 bid)
{
    if (bid == 0) {
        co_return false;
    }
    const std::optional<QJsonObject> payload = co_await fetchDestinationTax();
    if (!payload) {
        co_return false;
    }
    co_await BooksCountry::remember(bid, countryOf(*payload));
    m_booksCountry = BooksCountry::forBusiness(bid);
    const bool written = co_await persistMatrix(bid, *payload);
    co_return written;
}

// Replaces the stored categories and rules of one business by those in the payload. The payload is
// taken by value, so the coroutine owns its copy while it is suspended.
QCoro::Task<bool> DestinationTax::persistMatrix(qint64 bid, QJsonObject payload)
{
    const QJsonValue rules = payload.value(QStringLiteral("rules"));
    // An answer without rules must not reach the deletes below, or it would wipe a good offline
    // matrix.
    if (bid == 0 || !rules.isArray() || rules.toArray().isEmpty()) {
        co_return false;
    }
    QList<DbStatement> inserts;
    const QJsonValue categories = payload.value(QStringLiteral("categories"));
    for (const QJsonValue& entry : categories.toArray()) {
        const QJsonObject c = entry.toObject();
        const std::optional<qint64> id = idOf(c.value(QStringLiteral("id")));
        if (!entry.isObject() || !id) {
            continue;
        }
        const QString name = textOf(c.value(QStringLiteral("name"))).value_or(QString());
        const bool isDefault =
            textOf(c.value(QStringLiteral("is_default"))).value_or(QString()) == QLatin1String("1");
        inserts.append({QStringLiteral("INSERT OR REPLACE INTO tax_categories (id, business_id, "
                                       "name, is_default) VALUES (?, ?, ?, ?)"),
                        {*id, bid, name, qint64(isDefault ? 1 : 0)}});
    }
    int written = 0;
    for (const QJsonValue& entry : rules.toArray()) {
        const QJsonObject r = entry.toObject();
        const std::optional<qint64> category = idOf(r.value(QStringLiteral("tax_category_id")));
        const QString region = textOf(r.value(QStringLiteral("region_code"))).value_or(QString());
        if (!entry.isObject() || !category || region.isEmpty()) {
            continue;
        }
        const std::optional<qint64> rate = idOf(r.value(QStringLiteral("tax_rate_id")));
        // An empty QVariant stands for "no rate", so a rule that charges nothing stays in the
        // table as a rule instead of vanishing.
        inserts.append({QStringLiteral("INSERT OR REPLACE INTO destination_tax_rules "
                                       "(business_id, tax_category_id, region_code, tax_rate_id) "
                                       "VALUES (?, ?, ?, ?)"),
                        {bid, *category, region, rate ? QVariant(*rate) : QVariant()}});
        // Counts rules and not categories, so an answer with categories but no usable rule still
        // leaves the tables alone.
        ++written;
    }
    if (written == 0) {
        // Nothing usable came: the stored matrix stays as it is.
        qInfo().noquote() << QStringLiteral(
            "[DestinationTax] matrix repair skipped: the answer holds no usable rule");
        co_return false;
    }
    // Deletes and inserts go as one transaction, so a failure part-way keeps the old matrix.
    QList<DbStatement> statements{
        {QStringLiteral("DELETE FROM tax_categories WHERE business_id = ?"), {bid}},
        {QStringLiteral("DELETE FROM destination_tax_rules WHERE business_id = ?"), {bid}}};
    // The deletes have to stand before the inserts, or they would remove the new rows as well.
    statements.append(inserts);
    LocalDB db;
    const DbResult<DbNothing> done = co_await db.runInTransaction(statements);
    if (done.failed) {
        qWarning().noquote() << QStringLiteral("[DestinationTax] matrix repair failed: ") +
                                    done.error;
        co_return false;
    }
    qInfo().noquote()
        << QStringLiteral("[DestinationTax] matrix repaired from server: %1 rules").arg(written);
    co_return true;
}

// Goes from category and region to a rate id, then from the rate id to its percent. If category 3
// has rate 12 for "ON" and rate 12 is 13 percent, the answer is {12, 13}. No answer means the
// matrix cannot tell, which differs from a cell without a rate.
std::optional<DestinationTaxCell>
DestinationTax::cellFor(const QString& regionCode, std::optional<qint64> productCategoryId) const
{
    // This method is const and cannot drop foreign state as followBusiness() does, so it refuses
    // to answer from it.
    if (!isDestinationBased() || (m_filledFor && *m_filledFor != signedInBusiness())) {
        return std::nullopt;
    }
    // The product's own category goes first. The default is used when the product has none, not
    // when its category lacks a rule.
    const std::optional<qint64> category =
        productCategoryId ? productCategoryId : m_defaultCategoryId;
    if (!category) {
        return std::nullopt;
    }
    const auto row = m_matrix.constFind(*category);
    if (row == m_matrix.constEnd()) {
        return std::nullopt;
    }
    const auto entry = row->constFind(regionCode);
    if (entry == row->constEnd()) {
        return std::nullopt;
    }
    // The rule exists and names no rate, so nothing is charged: a real answer with 0 percent.
    if (!entry.value()) {
        return DestinationTaxCell{std::nullopt, 0};
    }
    const auto percent = m_ratePercents.constFind(*entry.value());
    // A rate id without a known percent gives no answer, because 0 would look like a sale without
    // tax.
    if (percent == m_ratePercents.constEnd()) {
        return std::nullopt;
    }
    return DestinationTaxCell{entry.value(), *percent};
}

QCoro::Task<QHash<qint64, std::optional<qint64>>>
DestinationTax::categoriesFor(QList<qint64> productIds)
{
    followBusiness();
    QHash<qint64, std::optional<qint64>> out;
    QList<qint64> distinct;
    QSet<qint64> seen;
    // Repeated ids are dropped in order of first appearance, so each product takes one
    // placeholder.
    for (const qint64 id : productIds) {
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(id);
        }
    }
    if (distinct.isEmpty() || !isDestinationBased()) {
        co_return out;
    }
    QStringList marks;
    // The business id is bound first, to match the first mark in the query. Products 5 and 8 give
    // "IN (?, ?)" with the arguments business, 5, 8.
    QVariantList args{signedInBusiness()};
    for (const qint64 id : distinct) {
        marks << QStringLiteral("?");
        args << id;
    }
    const QString sql = QStringLiteral("SELECT id, tax_category_id FROM products "
                                       "WHERE business_id = ? AND id IN (%1)")
                            .arg(marks.join(QStringLiteral(", ")));
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (readFailed(rows)) {
        co_return out;
    }
    for (const DbRow& row : rows.value) {
        const std::optional<qint64> id = idOf(row.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        // A product without a category gets an entry with no value. A product that is not in the
        // table gets no entry at all.
        out.insert(*id, idOf(row.value(QStringLiteral("tax_category_id"))));
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> DestinationTax::homeRegion()
{
    followBusiness();
    if (!m_homeLooked) {
        // Set before the query, so the lookup runs once until the next invalidate(), and a failed
        // or empty read is remembered as "no region" too.
        m_homeLooked = true;
        const qint64 bid = signedInBusiness();
        const qint64 location = BooksSession::tillLocationId();
        LocalDB db;
        const QString sql = QStringLiteral(
            "SELECT state, country FROM business_locations WHERE id = ? AND business_id = ?");
        const QVariantList args{location, bid};
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        // A row read for a business that is no longer signed in is dropped.
        if (!readFailed(rows) && !rows.value.isEmpty() && signedInBusiness() == bid) {
            const DbRow& row = rows.value.first();
            // The result depends on m_booksCountry as it stands now. That starts as "CA" and is
            // set by a destination-based load, so load() belongs before this call.
            m_homeRegionCode =
                normaliseRegion(textOf(row.value(QStringLiteral("state"))),
                                textOf(row.value(QStringLiteral("country"))), m_booksCountry);
        }
    }
    const std::optional<QString> home = m_homeRegionCode;
    co_return home;
}
