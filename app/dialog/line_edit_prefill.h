#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// What is stored for one line of the current order, read back so that a line editor opens with
// the line's note and discount: the line edit dialog and the tablet line-edit panel use it.
struct LineEditPrefill {
    QString note;                       // empty when none
    std::optional<QString> discountType; // "fixed" or "percentage"; none for anything else
    QString discountAmount;             // only a stored amount that reads as a number above 0
    QString currencySymbol;             // `currency_symbol`, "$" when absent or empty

    // The prefill of the line at `lineIndex` of the legacy cart list (refreshed from the
    // canonical cart); a missing or unmatched line gives the empty prefill with the symbol.
    static QCoro::Task<LineEditPrefill> load(int lineIndex);

    // The prefill read from one stored `products` entry.
    static LineEditPrefill fromEntry(const OrderedJson& entry, const QString& currencySymbol);
    // The stored currency symbol, "$" when absent or empty.
    static QString storedCurrencySymbol();
};
