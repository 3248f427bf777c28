#pragma once

// The A/P ageing without a display: received bills that are unpaid or partly paid and the
// suppliers' open general-journal items, grouped by supplier and aged from their due date (the
// bill date moved on by the bill's or else the supplier's payment terms) into five buckets.

#include "retail/payments/receivables_ageing.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

using _AgedSupplier = AgedContact;
using PayablesAgeing = ContactAgeing;

// A supplier's open journal item (`id`, `ref_no`, `date`, `total`, `applied`, `contact_id`,
// `contact_name`) as a bill row: its open amount is its total less what was applied, and having
// no terms it is due on its own date.
QJsonObject journalItemAsBillRow(const QJsonObject& item);

// The list the payables screen works on and caches: the due bills, the partly paid ones, then the
// journal items as bill rows (map entries only).
QJsonArray payablesRowsFrom(const QJsonArray& due, const QJsonArray& partial,
                            const QJsonArray& journalItems);

// Groups and ages the rows at `now`. Every row with at least a cent open counts (goods received
// ahead of their bill too), whatever its contact id; a row without one counts under "0".
PayablesAgeing agePayables(const QJsonArray& rows, const QDateTime& now);
