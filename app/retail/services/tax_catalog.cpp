/*
 * Loads a company's tax rates into a map keyed by id, and works out which Canadian tax rules a
 * province follows. load() has later callers wait for a load under way; runLoad() asks the server
 * first and reads the local database only when the server gives nothing and no rates are in
 * memory. Both sources fill a list of ReadRate, which linkCatalog() turns into rates with their
 * members attached. Only a server answer sets m_loaded, so after a local read the next load() asks
 * the server again.
 */
#include "retail/services/tax_catalog.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_values.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

using taxvalues::idOf;
using taxvalues::numberOf;
using taxvalues::textOf;

struct TaxCatalog::Flight {
    SharedFlight flight;
};

namespace {

// A rate as read, before its members are linked.
struct ReadRate {
    TaxRateInfo info;
    QList<qint64> memberIds;
};

// Long enough for any load to end: the REST core's own limit bounds the request.
constexpr std::chrono::seconds kCatalogJoinLimit{120};

QHash<qint64, TaxRateInfo> linkCatalog(const QList<ReadRate>& read)
{
    // First pass: the rates by id, so a group finds its members wherever they stand in the list. A
    // repeated id keeps the later rate.
    QHash<qint64, TaxRateInfo> plain;
    for (const ReadRate& r : read) {
        plain.insert(r.info.id, r.info);
    }
    QHash<qint64, TaxRateInfo> linked;
    for (const ReadRate& r : read) {
        TaxRateInfo info = r.info;
        info.members.clear();
        for (const qint64 id : r.memberIds) {
            const auto found = plain.constFind(id);
            if (found != plain.constEnd()) {
                // The copy comes from plain, whose rates have no members yet, so links go one
                // level deep and a group that names itself cannot recurse. If group 3 names ids 1,
                // 2 and 9 and there is no rate 9, its members are 1 and 2.
                info.members.append(*found);
            }
        }
        linked.insert(info.id, info);
    }
    return linked;
}

TaxRateInfo rateOfMap(qint64 id, const QString& name, const std::optional<double>& percent,
                      const std::optional<QString>& groupText)
{
    TaxRateInfo info;
    info.id = id;
    info.name = name.trimmed();
    // A missing amount counts as 0, and only the text "1" marks a group.
    info.percent = percent.value_or(0);
    info.isGroup = groupText.value_or(QString()) == QLatin1String("1");
    return info;
}

QCoro::Task<std::optional<QHash<qint64, TaxRateInfo>>> catalogFromServer()
{
    const RetailResult<QJsonArray> answer = co_await RetailApi::instance().taxRates();
    if (!answer.ok()) {
        qWarning().noquote() << QStringLiteral(
                                    "[TAX] catalog server load failed, falling back to local: ") +
                                    answer.msg().value_or(QString());
        co_return std::nullopt;
    }
    const QJsonArray list = answer.data().value_or(QJsonArray());
    QList<ReadRate> read;
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject o = entry.toObject();
        const std::optional<qint64> id = idOf(o.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        ReadRate r;
        r.info = rateOfMap(*id, textOf(o.value(QStringLiteral("name"))).value_or(QString()),
                           numberOf(o.value(QStringLiteral("amount"))),
                           textOf(o.value(QStringLiteral("is_tax_group"))));
        // Comes after rateOfMap(), because parse() falls back on the percent.
        r.info.classification = TaxClassifications::parse(
            o.value(QStringLiteral("accounting_classification")), r.info.percent);
        const QJsonValue subs = o.value(QStringLiteral("sub_taxes"));
        for (const QJsonValue& sub : subs.toArray()) {
            // A member arrives either as an object with an id or as the bare id; one without a
            // readable id is skipped.
            const std::optional<qint64> member =
                sub.isObject() ? idOf(sub.toObject().value(QStringLiteral("id"))) : idOf(sub);
            if (member) {
                r.memberIds.append(*member);
            }
        }
        read.append(r);
    }
    if (read.isEmpty()) {
        co_return std::nullopt;
    }
    co_return linkCatalog(read);
}

QCoro::Task<std::optional<QHash<qint64, TaxRateInfo>>> catalogFromLocal()
{
    LocalDB db;
    const QString ratesSql = QStringLiteral("SELECT id, name, amount, is_tax_group FROM tax_rates");
    const DbResult<DbRows> rates = co_await db.getDataTable(ratesSql);
    if (rates.failed || !rates.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[TAX] catalog load failed: ") + rates.error;
        co_return std::nullopt;
    }
    const QString membersSql = QStringLiteral("SELECT group_tax_id, tax_id FROM group_sub_taxes");
    const DbResult<DbRows> members = co_await db.getDataTable(membersSql);
    // Rates without their members would make groups look empty, so a failure here discards the
    // rates as well.
    if (members.failed || !members.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[TAX] catalog load failed: ") + members.error;
        co_return std::nullopt;
    }
    QList<ReadRate> read;
    // Maps a rate id to its position in read. Positions stay right while the list grows, where
    // pointers to its elements might not.
    QHash<qint64, qsizetype> at;
    for (const DbRow& row : rates.value) {
        const std::optional<qint64> id = idOf(row.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        ReadRate r;
        r.info = rateOfMap(*id, textOf(row.value(QStringLiteral("name"))).value_or(QString()),
                           numberOf(row.value(QStringLiteral("amount"))),
                           textOf(row.value(QStringLiteral("is_tax_group"))));
        r.info.classification = TaxClassification::unknown;
        at.insert(*id, read.size());
        read.append(r);
    }
    for (const DbRow& row : members.value) {
        const std::optional<qint64> group = idOf(row.value(QStringLiteral("group_tax_id")));
        const std::optional<qint64> member = idOf(row.value(QStringLiteral("tax_id")));
        // A link whose group was not read is dropped here; one whose member was not read is
        // dropped by linkCatalog().
        if (group && member && at.contains(*group)) {
            read[at.value(*group)].memberIds.append(*member);
        }
    }
    if (read.isEmpty()) {
        co_return std::nullopt;
    }
    co_return linkCatalog(read);
}

} // namespace

TaxClassification TaxClassifications::parse(const QJsonValue& value, double percent)
{
    // The text decides when it is recognised; otherwise a percent above 0 means standard. An empty
    // text gives standard at 13 and unknown at 0, because 0 alone does not tell zero-rated from
    // exempt.
    const QString text = textOf(value).value_or(QString()).trimmed().toLower();
    if (text == QLatin1String("zero_rated") || text == QLatin1String("zero-rated") ||
        text == QLatin1String("zerorated")) {
        return TaxClassification::zeroRated;
    }
    if (text == QLatin1String("exempt")) {
        return TaxClassification::exempt;
    }
    if (text == QLatin1String("standard") || text == QLatin1String("taxable")) {
        return TaxClassification::standard;
    }
    return percent > 0 ? TaxClassification::standard : TaxClassification::unknown;
}

TaxRegion TaxRegion::resolve(const QString& country, const QString& province)
{
    const auto norm = [](const QString& s) {
        // Removing the points lets "B.C." match "bc" and "P.E.I." match "pei".
        return s.trimmed().toLower().remove(QLatin1Char('.'));
    };
    const QString c = norm(country);
    // A blank country counts as Canada, so the province alone can still decide.
    if (!c.isEmpty() && c != QLatin1String("canada") && c != QLatin1String("ca") &&
        c != QLatin1String("can")) {
        return TaxRegion{};
    }
    static const QHash<QString, QString> codes = [] {
        // The keys must be in the form norm() gives, lower-case and without points, or a lookup
        // would never reach them.
        static const char* const names[][2] = {{"ab", "AB"},
                                               {"alberta", "AB"},
                                               {"bc", "BC"},
                                               {"british columbia", "BC"},
                                               {"colombie-britannique", "BC"},
                                               {"mb", "MB"},
                                               {"manitoba", "MB"},
                                               {"nb", "NB"},
                                               {"new brunswick", "NB"},
                                               {"nouveau-brunswick", "NB"},
                                               {"nl", "NL"},
                                               {"newfoundland", "NL"},
                                               {"newfoundland and labrador", "NL"},
                                               {"nfld", "NL"},
                                               {"ns", "NS"},
                                               {"nova scotia", "NS"},
                                               {"nouvelle-ecosse", "NS"},
                                               {"nt", "NT"},
                                               {"northwest territories", "NT"},
                                               {"nwt", "NT"},
                                               {"nu", "NU"},
                                               {"nunavut", "NU"},
                                               {"on", "ON"},
                                               {"ontario", "ON"},
                                               {"pe", "PE"},
                                               {"pei", "PE"},
                                               {"prince edward island", "PE"},
                                               {"qc", "QC"},
                                               {"quebec", "QC"},
                                               {"québec", "QC"},
                                               {"pq", "QC"},
                                               {"sk", "SK"},
                                               {"saskatchewan", "SK"},
                                               {"yt", "YT"},
                                               {"yukon", "YT"}};
        QHash<QString, QString> map;
        for (const auto& n : names) {
            map.insert(QString::fromUtf8(n[0]), QString::fromLatin1(n[1]));
        }
        return map;
    }();
    const QString code = codes.value(norm(province));
    static const QStringList hst{"ON", "NB", "NL", "NS", "PE"};
    static const QStringList pst{"BC", "SK", "MB"};
    static const QStringList gstOnly{"AB", "NT", "NU", "YT"};
    if (hst.contains(code)) {
        // HST is a single combined rate, so these provinces carry 0 where the others carry 5, the
        // GST percent.
        return TaxRegion{code, TaxModel::hst, 0};
    }
    if (code == QLatin1String("QC")) {
        return TaxRegion{code, TaxModel::gstQst, 5};
    }
    if (pst.contains(code)) {
        return TaxRegion{code, TaxModel::gstPst, 5};
    }
    if (gstOnly.contains(code)) {
        return TaxRegion{code, TaxModel::gstOnly, 5};
    }
    return TaxRegion{};
}

std::optional<TaxMember> TaxRegion::federalHalfOf(const QList<TaxMember>& members,
                                                  const TaxSubject& tax) const
{
    if (model != TaxModel::gstPst || tax.percent == 0) {
        return std::nullopt;
    }
    for (const TaxMember& m : members) {
        // Percents are doubles, so they are compared with a tolerance. In BC a 12% group of 5% and
        // 7% returns the 5% member.
        if (std::fabs(m.percent - federalPercent) < 0.01) {
            if (m.id == tax.id) {
                // The tax is itself the federal rate, so it has no separate half.
                return std::nullopt;
            }
            return m;
        }
    }
    // A lone 7% tax in BC is provincial only: 7 differs from 5, it is no group and has no members,
    // so the federal half is a "No tax" entry of 0%. A lone 5% tax gives none.
    if (std::fabs(tax.percent - federalPercent) >= 0.01 && !tax.isGroup && members.isEmpty()) {
        return TaxMember{-1, QStringLiteral("No tax"), 0};
    }
    return std::nullopt;
}

TaxCatalog& TaxCatalog::instance()
{
    static TaxCatalog catalog;
    static const bool hooked = [] {
        platform::onReset([] { catalog.reset(); });
        return true;
    }();
    (void)hooked;
    return catalog;
}

void TaxCatalog::reset()
{
    m_rates.clear();
    m_loaded = false;
    m_businessId.reset();
}

QCoro::Task<void> TaxCatalog::load(bool force)
{
    if (!m_flight) {
        m_flight = std::make_shared<Flight>();
    }
    // The local copy keeps the Flight alive until this coroutine ends.
    const std::shared_ptr<Flight> flight = m_flight;
    if (flight->flight.running()) {
        // Join the load under way; a different business still gets its own load below.
        co_await flight->flight.wait(kCatalogJoinLimit);
        // The load just waited for serves as the refresh, so runLoad() returns at once if that
        // load succeeded for the same business.
        force = false;
        // Still running means the wait reached its limit or another woken caller has begun a new
        // flight; this caller then leaves with the rates as they are.
        if (flight->flight.running()) {
            co_return;
        }
    }
    // begin() and end() must enclose the work: a flight left open would hold later callers until
    // the limit.
    flight->flight.begin();
    co_await runLoad(force);
    flight->flight.end();
}

QCoro::Task<void> TaxCatalog::runLoad(bool force)
{
    const std::optional<qint64> current = BooksSession::businessId();
    if (current && m_businessId && *current != *m_businessId) {
        // Another company's rates never stand in for this one's.
        force = true;
        // Must be emptied, because the check after a failed server load keeps whatever rates are
        // in memory, and these belong to the other company.
        m_rates.clear();
        m_loaded = false;
    }
    if (m_loaded && !force) {
        co_return;
    }
    const std::optional<QHash<qint64, TaxRateInfo>> server = co_await catalogFromServer();
    if (server) {
        m_rates = *server;
        m_loaded = true;
        // current was read before the request, so the rates are recorded under the business the
        // load began with.
        if (current) {
            m_businessId = current;
        }
        co_return;
    }
    // The server gave nothing: rates already in memory are kept and the local copy is not read.
    if (!m_rates.isEmpty()) {
        co_return;
    }
    const std::optional<QHash<qint64, TaxRateInfo>> local = co_await catalogFromLocal();
    // When this fails as well, the catalogue stays empty and the next load() starts over.
    if (local) {
        m_rates = *local;
        if (current) {
            m_businessId = current;
        }
    }
}
