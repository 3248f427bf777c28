#pragma once

// The kind of a stock adjustment: stock found (added) or removed as a damage or a count
// correction. The adjustment screens and the adjustment PDF word a kind the same way.

#include <QJsonValue>
#include <QString>

class AdjustmentKind {
public:
    enum Value { found, damage, correction };

    constexpr AdjustmentKind(Value v = found) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    // Found when the direction is "increase" or the sub-status "stock_found"; otherwise a
    // correction when the type is "normal"; otherwise damage. Each value's text, trimmed, is
    // compared as written; a missing value is empty text.
    static AdjustmentKind of(const QJsonValue& direction, const QJsonValue& adjustmentType,
                             const QJsonValue& subStatus = QJsonValue());

    // For status pills: "Stock found", "Damage / loss", "Correction".
    QString label() const;
    // After "Type: ": "STOCK FOUND", "DAMAGE / LOSS", "STOCK CORRECTION".
    QString capsLabel() const;
    // Under a document's letterhead: "Stock found", "Stock written off", "Stock corrected".
    QString heading() const;
    // "AdjustmentKind.found" and so on.
    QString toString() const;

private:
    Value m_value;
};
