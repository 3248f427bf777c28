/*
 * Turns bill rows and suppliers' journal items into an ageing by supplier. payablesRowsFrom puts
 * both kinds into one list of the same shape, so agePayables can treat them alike. For each row
 * that still has money open, agePayables works out the supplier, the due date and the bucket, and
 * adds them to an AgeingGroups, whose take() gives the result. The current time is passed in and
 * nothing is kept between calls.
 */
#include "retail/payments/payables_ageing.h"

#include "retail/payments/open_items.h"
#include "retail/payments/pay_bills_state.h"

#include <cmath>

namespace {

QJsonObject contactOf(const QJsonObject& row)
{
    return row.value(QStringLiteral("contact")).toObject();
}

QString supplierName(const QJsonObject& row, const QString& contactId)
{
    const QJsonObject contact = contactOf(row);
    for (const char* key : {"supplier_business_name", "name"}) {
        const QString name = openrow::text(contact.value(QLatin1String(key)));
        if (!name.isEmpty()) {
            return name;
        }
    }
    return QStringLiteral("Supplier ") + contactId;
}

// The bill's own terms, else the supplier's: a number that does not read falls back alone.
std::pair<qint64, QString> termsOf(const QJsonObject& row)
{
    const QJsonObject contact = contactOf(row);
    const QString numberKey = QStringLiteral("pay_term_number");
    std::optional<double> number = openrow::numberOrNone(row.value(numberKey));
    if (!number) {
        number = openrow::numberOrNone(contact.value(numberKey));
    }
    const QString typeKey = QStringLiteral("pay_term_type");
    // Trimming comes before the empty test, so a type made of blanks also falls back to the
    // supplier's and then to days.
    QString type = openrow::text(row.value(typeKey)).trimmed();
    if (type.isEmpty()) {
        type = openrow::text(contact.value(typeKey)).trimmed();
    }
    if (type.isEmpty()) {
        type = QStringLiteral("days");
    }
    // The fraction is cut off toward zero: 30.9 becomes 30. With no readable number on the bill or
    // the supplier, the terms are 0.
    return {number ? qint64(std::trunc(*number)) : 0, type};
}

void appendMaps(QJsonArray& out, const QJsonArray& rows)
{
    for (const QJsonValue& v : rows) {
        if (v.isObject()) {
            out.append(v);
        }
    }
}

} // namespace

QJsonObject journalItemAsBillRow(const QJsonObject& item)
{
    QJsonObject row = billRowOfJournalItem(item);
    // A missing contact_id reads as undefined, and inserting undefined leaves the key out, so
    // agePayables files the row under "0".
    row.insert(QStringLiteral("contact_id"), item.value(QStringLiteral("contact_id")));
    // The name goes under the key that supplierName tries first, so a journal row finds its
    // supplier as a bill does.
    row.insert(QStringLiteral("contact"),
               QJsonObject{{QStringLiteral("supplier_business_name"),
                            item.value(QStringLiteral("contact_name"))}});
    return row;
}

QJsonArray payablesRowsFrom(const QJsonArray& due, const QJsonArray& partial,
                            const QJsonArray& journalItems)
{
    QJsonArray rows;
    appendMaps(rows, due);
    appendMaps(rows, partial);
    for (const QJsonValue& v : journalItems) {
        if (v.isObject()) {
            rows.append(journalItemAsBillRow(v.toObject()));
        }
    }
    return rows;
}

PayablesAgeing agePayables(const QJsonArray& rows, const QDateTime& now)
{
    AgeingGroups groups;
    for (const QJsonValue& v : rows) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        const double open = openOfRow(row);
        // Written as a negation so that a NaN amount is skipped too. An open 0.004 is passed over,
        // while 0.01 counts.
        if (!(open > 0.005)) {
            continue;
        }
        const QJsonValue idValue = row.value(QStringLiteral("contact_id"));
        const QString contactId = idValue.isUndefined() || idValue.isNull()
                                      ? QStringLiteral("0")
                                      : openrow::text(idValue);
        // A row whose date does not read is dated now, so its amount still counts in the totals.
        const QDateTime dated =
            openrow::date(row.value(QStringLiteral("transaction_date"))).value_or(now);
        const auto [terms, type] = termsOf(row);
        const int bucket = ageBucketOf(daysPastDue(receivableDueDate(dated, terms, type), now));
        groups.add(contactId, supplierName(row, contactId), open, dated, bucket);
    }
    return groups.take();
}
