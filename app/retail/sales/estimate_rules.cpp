/*
 * Builds the order lines and the closing messages for saves of estimates, pending invoices and
 * sales orders, without sending or storing anything. mayReplace is the check on ids before an old
 * version is removed, and outcomeText words what then became of that version. When nothing was
 * replaced, outcomeText ends in the plain savedText, and both take the document's name from noun,
 * so the wording stays the same across messages.
 */
#include "retail/sales/estimate_rules.h"

#include "retail/sales/sales_names.h"
#include "utils/money.h"

#include <QJsonObject>

namespace estimate_rules {

QJsonArray salesOrderLines(const QList<RetailLine>& lines,
                           const QMap<qint64, qint64>& lineLocations)
{
    QJsonArray out;
    for (const RetailLine& line : lines) {
        // A line without a variation is left out of the order altogether, so the result can be
        // shorter than the document and positions in the two need not match.
        if (!line.variationId) {
            continue;
        }
        // A missing product id is still written, as JSON null, whereas the tax and location keys
        // below are left out when there is nothing to say.
        QJsonObject row{{QStringLiteral("product_id"),
                         line.productId ? QJsonValue(*line.productId) : QJsonValue()},
                        {QStringLiteral("variation_id"), *line.variationId},
                        {QStringLiteral("quantity"), line.quantity},
                        {QStringLiteral("unit_price"), money::roundCents(line.unitPrice)}};
        // `tax_inclusive` travels only together with a tax id; a line with no tax, or tax id 0,
        // carries neither key.
        if (line.taxId && *line.taxId != 0) {
            row.insert(QStringLiteral("tax_id"), *line.taxId);
            row.insert(QStringLiteral("tax_inclusive"), line.taxInclusive);
        }
        // Locations are looked up by the line's serial, not by its position, so skipped lines
        // cannot shift them.
        const auto location = lineLocations.constFind(line.serial);
        if (location != lineLocations.constEnd()) {
            row.insert(QStringLiteral("line_location_id"), *location);
        }
        out.append(row);
    }
    return out;
}

QString noun(bool pending)
{
    return pending ? QStringLiteral("Pending invoice") : QStringLiteral("Estimate");
}

QString savedText(bool pending, const QString& number)
{
    // The space belongs to the number, so an empty number gives "Estimate saved" without a double
    // space.
    const QString head = noun(pending) + (number.isEmpty() ? QString() : QLatin1Char(' ') + number);
    if (pending) {
        return head + QStringLiteral(" saved — nothing is posted until it is marked final from "
                                     "Customers › Pending Invoices.");
    }
    return head + QStringLiteral(" saved — find it under ") +
           sales_names::salesListPath(QStringLiteral("quotations")) + QLatin1Char('.');
}

QString outcomeText(bool pending, const QString& number, OldVersion old, const QString& oldNumber)
{
    // Each case but `none` returns its own text. Only a deleted old version is reported as
    // replaced; the other three name the old number because that document still exists and the
    // user has to deal with it.
    switch (old) {
    case OldVersion::none:
        break;
    case OldVersion::deleted:
        return noun(pending) + QStringLiteral(" updated — ") + oldNumber +
               QStringLiteral(" replaced by ") +
               (number.isEmpty() ? QStringLiteral("a new version") : number) + QLatin1Char('.');
    case OldVersion::notDeleted:
        return QStringLiteral("Saved") +
               (number.isEmpty() ? QString() : QStringLiteral(" as ") + number) +
               QStringLiteral(", but the old version (") + oldNumber +
               QStringLiteral(") could not be removed — delete it from the list when online.");
    case OldVersion::kept:
        return QStringLiteral("Saved") +
               (number.isEmpty() ? QString() : QStringLiteral(" as ") + number) +
               QStringLiteral(", but the books did not confirm the new version, so the old "
                              "version (") +
               oldNumber +
               QStringLiteral(") was kept with its attachments — check both in the list and "
                              "delete the one you do not need.");
    case OldVersion::filesKept:
        return QStringLiteral("Saved") +
               (number.isEmpty() ? QString() : QStringLiteral(" as ") + number) +
               QStringLiteral(", but the files of the old version (") + oldNumber +
               QStringLiteral(") could not be moved, so it was kept — move them and delete it "
                              "from the list when online.");
    }
    return savedText(pending, number);
}

bool mayReplace(const QString& oldId, std::optional<qint64> newId)
{
    // Without a positive new id there is no proof that a new version exists, so the old one must
    // stay.
    if (!newId || *newId <= 0) {
        return false;
    }
    bool ok = false;
    const qint64 old = oldId.trimmed().toLongLong(&ok);
    // Old " 12 " against new 12 gives false, since removing it would delete the document just
    // saved. An old id that is not a whole number cannot equal the new one and gives true.
    return !ok || old != *newId;
}

QString salesOrderText(const QString& refNo, const QString& customerName)
{
    return QStringLiteral("Sales order ") + refNo + QStringLiteral(" created for ") + customerName +
           QStringLiteral(" — fulfil it from ") +
           sales_names::salesListPath(QStringLiteral("sales_orders")) + QLatin1Char('.');
}

} // namespace estimate_rules
