/*
 * Sorts unpaid final invoices into five age buckets per customer and in total, and prepares the
 * figures that show them. ageReceivables filters the rows, works out each one's open amount, due
 * date and days overdue, and feeds the result to AgeingGroups, which gathers it until take() hands
 * it over sorted. The remaining functions compare the aged balances with another set of balances
 * and scale buckets for bars and tiles.
 */
#include "retail/payments/receivables_ageing.h"

#include "retail/payments/open_items.h"
#include "retail/services/retail_fmt.h"
#include "utils/money.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Compared as text, so a flag sent as the number 1 or as the string "1" reads the same.
bool readsOne(const QJsonValue& value)
{
    return openrow::text(value).trimmed() == QLatin1String("1");
}

QString nameOf(const QJsonObject& row)
{
    const QJsonValue contact = row.value(QStringLiteral("contact"));
    if (contact.isObject()) {
        const QString name = openrow::text(contact.toObject().value(QStringLiteral("name")));
        if (!name.isEmpty()) {
            return name;
        }
    }
    const QString name = openrow::text(row.value(QStringLiteral("contact_name")));
    return name.isEmpty() ? QStringLiteral("Walk-In Customer") : name;
}

} // namespace

// A total of 100 with 80 paid and 30 refunded leaves 50 paid and 50 open. An overpaid document
// gives 0, not a negative amount, and without a payment list the full total is open.
double openOfRow(const QJsonObject& row)
{
    double paid = 0;
    const QJsonValue lines = row.value(QStringLiteral("payment_lines"));
    for (const QJsonValue& v : lines.isArray() ? lines.toArray() : QJsonArray()) {
        const QJsonObject line = v.toObject();
        const double amount = openrow::number(line.value(QStringLiteral("amount")));
        // A refund on the document gives money back: more is open again.
        paid += readsOne(line.value(QStringLiteral("is_return"))) ? -amount : amount;
    }
    const double total = openrow::number(row.value(QStringLiteral("final_total")));
    return money::roundCents(std::max(0.0, total - paid));
}

// m_index maps a contact to its position in m_out.rows, which holds because rows are only appended
// until take(). The name comes from the contact's first row; later ones are ignored. The bucket is
// used as an index unchecked, so it must come from the range ageBucketOf returns, 0 to 4.
void AgeingGroups::add(const QString& contactId, const QString& name, double open,
                       const QDateTime& dated, int bucket)
{
    qsizetype at = m_index.value(contactId, -1);
    if (at < 0) {
        AgedContact fresh;
        fresh.contactId = contactId;
        fresh.name = name;
        at = m_out.rows.size();
        m_out.rows.append(fresh);
        m_index.insert(contactId, at);
    }
    AgedContact& c = m_out.rows[at];
    c.count += 1;
    c.balance += open;
    c.buckets[bucket] += open;
    if (!c.oldest || *c.oldest > dated) {
        c.oldest = dated;
    }
    m_out.buckets[bucket] += open;
    m_out.total += open;
}

ContactAgeing AgeingGroups::take()
{
    // Largest balance first; equal balances stay in the order they were first added. Sorting makes
    // the positions in m_index wrong, so it is cleared, and the object is left empty for a new
    // run.
    std::stable_sort(
        m_out.rows.begin(), m_out.rows.end(),
        [](const AgedContact& a, const AgedContact& b) { return a.balance > b.balance; });
    m_index.clear();
    return std::exchange(m_out, ContactAgeing());
}

QDateTime receivableDueDate(const QDateTime& invoiceDate, qint64 termsNumber,
                            const QString& termsType)
{
    // Without terms the invoice is due on its own date.
    if (termsNumber <= 0) {
        return invoiceDate;
    }
    if (termsType == QLatin1String("months")) {
        // The invoice's day in the month n on; a day that month lacks carries into the next
        // (QDate::addMonths would clamp it to the month's last day instead).
        const QDate day = invoiceDate.date();
        // An invoice of 31 January 2023 with one month starts from 1 February and adds 30 days,
        // giving 3 March.
        const QDate first = QDate(day.year(), day.month(), 1).addMonths(int(termsNumber));
        return QDateTime(first.addDays(day.day() - 1), QTime(0, 0));
    }
    // Any type other than "months" counts as days of exactly 24 hours, and the invoice's time of
    // day is kept.
    return invoiceDate.addMSecs(termsNumber * kDayMs);
}

qint64 daysPastDue(const QDateTime& due, const QDateTime& now)
{
    // Only full days count: 23 hours late is still 0, and 30 days and 5 hours is 30.
    return due.msecsTo(now) / kDayMs; // truncates toward zero
}

// Upper edges belong to the lower bucket: day 30 is in bucket 1, day 31 in bucket 2. Bucket 0
// holds what isn't yet a full day late.
int ageBucketOf(qint64 days)
{
    if (days <= 0) {
        return 0;
    }
    if (days <= 30) {
        return 1;
    }
    if (days <= 60) {
        return 2;
    }
    if (days <= 90) {
        return 3;
    }
    return 4;
}

ReceivablesAgeing ageReceivables(const QJsonArray& invoices, const std::optional<qint64>& walkInId,
                                 const QDateTime& now)
{
    AgeingGroups groups;
    const QString walkIn = walkInId ? QString::number(*walkInId) : QString();
    for (const QJsonValue& v : invoices) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        if (openrow::text(row.value(QStringLiteral("status"))) != QLatin1String("final") ||
            readsOne(row.value(QStringLiteral("is_suspend")))) {
            continue;
        }
        const double open = openOfRow(row);
        if (!(open > 0)) {
            continue;
        }
        const QJsonValue idValue = row.value(QStringLiteral("contact_id"));
        // Rows with no contact_id at all are gathered under "0", while one that is present but
        // blank is skipped below.
        const QString contactId =
            idValue.isUndefined() ? QStringLiteral("0") : openrow::text(idValue);
        // With no walk-in id given, walkIn is empty and the comparison is switched off.
        if (contactId.trimmed().isEmpty() || (!walkIn.isEmpty() && contactId == walkIn)) {
            continue;
        }
        // An invoice without a readable date is dated now, so it lands in bucket 0.
        const QDateTime dated =
            openrow::date(row.value(QStringLiteral("transaction_date"))).value_or(now);
        const qint64 terms =
            qint64(std::trunc(openrow::number(row.value(QStringLiteral("pay_term_number")))));
        const QJsonValue typeValue = row.value(QStringLiteral("pay_term_type"));
        const QString type =
            typeValue.isUndefined() ? QStringLiteral("days") : openrow::text(typeValue).trimmed();
        // Dated 1 March with 30 days, an invoice is due on 31 March; 40 days after that it falls
        // in bucket 2.
        const int bucket = ageBucketOf(daysPastDue(receivableDueDate(dated, terms, type), now));
        groups.add(contactId, nameOf(row), open, dated, bucket);
    }
    return groups.take();
}

QStringList receivablesBalanceNotes(const QList<_AgedCustomer>& rows,
                                    const QMap<QString, double>& balances)
{
    QStringList notes;
    for (const _AgedCustomer& c : rows) {
        const auto it = balances.constFind(c.contactId);
        if (it == balances.constEnd()) {
            continue;
        }
        // A plus means the given balance is higher than the aged one: 120 against 100 gives "+"
        // and 20. Customers without a given balance are passed over.
        const double diff = money::roundCents(*it - c.balance);
        if (std::abs(diff) > 0.005) {
            notes << c.name + QStringLiteral(" ") +
                         (diff >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
                         RetailFmt::money(std::abs(diff));
        }
    }
    return notes;
}

std::optional<int> ageBarShare(double bucket, double total)
{
    if (!(bucket > 0) || !(total > 0)) {
        return std::nullopt;
    }
    // Thousandths of the total, with at least 1 so that a tiny bucket still gets a share: 1 out of
    // 5000 rounds to 0 and is raised to 1. The shares may therefore not add up to exactly 1000.
    return std::clamp(int(std::lround(bucket * 1000 / total)), 1, 1000);
}

QString ageTileHint(double bucket, double total)
{
    // Guards the division: with nothing outstanding there is no percentage to give.
    if (!(total > 0)) {
        return QStringLiteral("—");
    }
    return QString::number(bucket * 100 / total, 'f', 1) + QStringLiteral("%");
}
