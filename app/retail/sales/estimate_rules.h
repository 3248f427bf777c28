#pragma once

// The plain decisions of the saves that post nothing: the lines of a sales order and the texts
// an estimate or pending-invoice save ends with.

#include "retail/sales/retail_line.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace estimate_rules {

// One order line per document line that has a variation, in line order: product and variation,
// quantity, unit price to cents, the tax (id and inclusive) when the line has a tax other than 0,
// and the location chosen for the line's serial.
QJsonArray salesOrderLines(const QList<RetailLine>& lines,
                           const QMap<qint64, qint64>& lineLocations);

// The document's noun: "Estimate" or "Pending invoice".
QString noun(bool pending);

// "Estimate 12 saved — find it under …." / "Pending invoice 12 saved — nothing is posted …";
// `number` may be empty.
QString savedText(bool pending, const QString& number);

// What became of the version a re-save replaces.
enum class OldVersion {
    none,     // nothing was replaced
    deleted,  // the old version was removed
    notDeleted, // the books refused to remove it
    kept,     // the books gave no id for the new version, so the old one was left alone
    filesKept, // the old version's files could not be listed, so it was left alone
};

// The message after the save, given what became of the old version.
QString outcomeText(bool pending, const QString& number, OldVersion old, const QString& oldNumber);

// Whether the old version may be removed: only once the new version's id is known and is not
// the old one's.
bool mayReplace(const QString& oldId, std::optional<qint64> newId);

// "Sales order <ref> created for <name> — fulfil it from …."
QString salesOrderText(const QString& refNo, const QString& customerName);

inline const QString kWalkInOrderText = QStringLiteral(
    "Pick the customer first — a sales order is a commitment by a named customer.");

} // namespace estimate_rules
