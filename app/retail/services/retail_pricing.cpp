/*
 * Turns a customer's group into a price rule and reads the prices of a price list, all from the
 * local database. A rule is found in steps: contact to group id, group id to group row, group row
 * to percentage or price list. The first two lookups are remembered for the current business and
 * dropped when the business changes, on invalidate or on a platform reset. Price-list prices are
 * read from the database on each call and are not remembered.
 */
#include "retail/services/retail_pricing.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "retail/services/books_session.h"
#include "retail/services/tax_values.h"

#include <QSet>
#include <QStringList>

#include <cmath>

using taxvalues::idOf;
using taxvalues::numberOf;
using taxvalues::textOf;

// The hook is registered once, on first use. It may name the pricing object without a capture
// because that object is static.
RetailPricing& RetailPricing::instance()
{
    static RetailPricing pricing;
    static const bool hooked = [] {
        platform::onReset([] { pricing.invalidate(); });
        return true;
    }();
    (void)hooked;
    return pricing;
}

void RetailPricing::invalidate()
{
    m_rules.reset();
    m_contactGroups.clear();
    m_filledFor.reset();
}

// Must run before the remembered values are used. Two absent business ids compare equal, so
// repeated calls without a business do not keep emptying the cache.
void RetailPricing::followBusiness()
{
    const std::optional<qint64> bid = BooksSession::businessId();
    if (m_filledFor != bid) {
        invalidate();
        m_filledFor = bid;
    }
}

// No value means the read failed, while an empty hash means there are no usable groups. The caller
// stores only a successful read, so a failure is tried again next time.
QCoro::Task<std::optional<QHash<qint64, RetailPricing::GroupRule>>> RetailPricing::readRules()
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT id, name, amount, price_calculation_type, "
                                       "selling_price_group_id FROM customer_groups");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (rows.failed || !rows.error.isEmpty()) {
        co_return std::nullopt;
    }
    QHash<qint64, GroupRule> rules;
    for (const DbRow& row : rows.value) {
        const std::optional<qint64> id = idOf(row.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        GroupRule g;
        g.name = textOf(row.value(QStringLiteral("name"))).value_or(QString());
        g.calculationType =
            textOf(row.value(QStringLiteral("price_calculation_type"))).value_or(QString());
        g.amount = numberOf(row.value(QStringLiteral("amount"))).value_or(0);
        g.priceGroupId = idOf(row.value(QStringLiteral("selling_price_group_id")));
        rules.insert(*id, g);
    }
    co_return rules;
}

QCoro::Task<std::optional<RetailPriceRule>>
RetailPricing::ruleForCustomer(std::optional<QString> contactId)
{
    followBusiness();
    if (!contactId || contactId->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    const QString key = *contactId;
    std::optional<qint64> group;
    // A contact known to have no group is stored as an empty optional, so the key is tested with
    // contains; the value alone could not tell "no group" from "not asked yet".
    if (m_contactGroups.contains(key)) {
        group = m_contactGroups.value(key);
    } else {
        bool ok = false;
        const qint64 id = key.trimmed().toLongLong(&ok);
        LocalDB db;
        const QString sql =
            QStringLiteral("SELECT customer_group_id FROM contacts WHERE id = ? LIMIT 1");
        // An id that is not a whole number is looked up as 0.
        const QVariantList args{ok ? id : qint64(0)};
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (!rows.failed && rows.error.isEmpty() && !rows.value.isEmpty()) {
            group = idOf(rows.value.first().value(QStringLiteral("customer_group_id")));
        }
        // The business can change during the await. The answer still serves this call, but it is
        // stored only if the cache still belongs to the current business.
        if (BooksSession::businessId() == m_filledFor) {
            m_contactGroups.insert(key, group);
        }
    }
    if (!group) {
        co_return std::nullopt;
    }
    QHash<qint64, GroupRule> rules;
    if (!m_rules) {
        const std::optional<QHash<qint64, GroupRule>> read = co_await readRules();
        if (!read) {
            co_return std::nullopt;
        }
        // The same guard as for the contact: rules read across a change of business are used once
        // and not kept.
        if (BooksSession::businessId() == m_filledFor) {
            m_rules = read;
        }
        rules = *read;
    } else {
        rules = *m_rules;
    }
    const auto found = rules.constFind(*group);
    if (found == rules.constEnd()) {
        co_return std::nullopt;
    }
    const GroupRule& g = *found;
    // A group changes prices in two ways only: a price list that has an id, or a percentage other
    // than 0. A percentage group with amount 0, or a price-list group without an id, gives no
    // rule.
    const bool priceList =
        g.calculationType == QLatin1String("selling_price_group") && g.priceGroupId.has_value();
    const bool percentage = g.calculationType == QLatin1String("percentage") && g.amount != 0;
    if (!priceList && !percentage) {
        co_return std::nullopt;
    }
    RetailPriceRule rule;
    rule.name = g.name;
    // The amount is taken over with its sign, so -10 is ten percent off and 2.5 is a surcharge.
    rule.percent = percentage ? g.amount : 0;
    if (priceList) {
        rule.priceGroupId = g.priceGroupId;
    }
    co_return rule;
}

QCoro::Task<QHash<qint64, double>> RetailPricing::groupPrices(qint64 priceGroupId,
                                                              QList<qint64> variationIds)
{
    QHash<qint64, double> out;
    QList<qint64> distinct;
    QSet<qint64> seen;
    // Repeated ids are dropped and the first order is kept, so ids 5, 7, 5 under price group 3
    // give two placeholders and the arguments 3, 5, 7.
    for (const qint64 id : variationIds) {
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(id);
        }
    }
    if (distinct.isEmpty()) {
        co_return out;
    }
    QStringList marks;
    QVariantList args{priceGroupId};
    for (const qint64 id : distinct) {
        marks << QStringLiteral("?");
        args << id;
    }
    const QString sql = QStringLiteral("SELECT variation_id, price_inc_tax FROM "
                                       "variation_group_prices WHERE price_group_id = ? AND "
                                       "variation_id IN (%1)")
                            .arg(marks.join(QStringLiteral(", ")));
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        co_return out;
    }
    for (const DbRow& row : rows.value) {
        const std::optional<qint64> id = idOf(row.value(QStringLiteral("variation_id")));
        const std::optional<double> price = numberOf(row.value(QStringLiteral("price_inc_tax")));
        // A missing, zero or negative price leaves the variation out of the result, so the caller
        // must treat an absent key as "no list price".
        if (id && price && *price > 0) {
            out.insert(*id, *price);
        }
    }
    co_return out;
}

QString RetailPriceRule::label() const
{
    // The price list comes first: when a rule has one, its percentage is not shown.
    if (priceGroupId) {
        return name + QStringLiteral(" · price list");
    }
    // Whole numbers are shown without decimals and others with two: -10 gives "-10%", 2.5 gives
    // "+2.50%". Only the plus needs adding, since the number text brings its own minus.
    const bool whole = percent == std::trunc(percent);
    const QString number = QString::number(percent, 'f', whole ? 0 : 2);
    return name + QStringLiteral(" · ") + (percent > 0 ? QStringLiteral("+") : QString()) + number
           + QStringLiteral("%");
}

bool RetailPriceRule::isEmpty() const
{
    return percent == 0 && !priceGroupId;
}
