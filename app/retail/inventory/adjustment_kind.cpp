/*
 * Sorts a stock adjustment into one of three kinds from the backend's loosely typed fields, then
 * words that kind for each place it is shown. The wording methods depend on nothing but the stored
 * value.
 */
#include "retail/inventory/adjustment_kind.h"

#include "retail/print/pdf_doc_read.h"

AdjustmentKind AdjustmentKind::of(const QJsonValue& direction, const QJsonValue& adjustmentType,
                                  const QJsonValue& subStatus)
{
    // The plain text, so "null" stays a word here and matches nothing.
    auto said = [](const QJsonValue& v) { return pdf_read::plain(v).trimmed(); };
    // Either sign of found stock is enough and outranks the type: "increase" with type "normal" is
    // found, not a correction.
    if (said(direction) == QLatin1String("increase") ||
        said(subStatus) == QLatin1String("stock_found")) {
        return found;
    }
    if (said(adjustmentType) == QLatin1String("normal")) {
        return correction;
    }
    // Also the fallback: a decrease with a missing or unfamiliar type counts as damage.
    return damage;
}

QString AdjustmentKind::label() const
{
    switch (m_value) {
    case found:
        return QStringLiteral("Stock found");
    case damage:
        return QStringLiteral("Damage / loss");
    case correction:
        return QStringLiteral("Correction");
    }
    // Reached only by a value outside the enum; having no default case lets the compiler warn when
    // a new kind is not handled.
    return {};
}

QString AdjustmentKind::capsLabel() const
{
    switch (m_value) {
    case found:
        return QStringLiteral("STOCK FOUND");
    case damage:
        return QStringLiteral("DAMAGE / LOSS");
    case correction:
        return QStringLiteral("STOCK CORRECTION");
    }
    return {};
}

QString AdjustmentKind::heading() const
{
    switch (m_value) {
    case found:
        return QStringLiteral("Stock found");
    case damage:
        return QStringLiteral("Stock written off");
    case correction:
        return QStringLiteral("Stock corrected");
    }
    return {};
}

QString AdjustmentKind::toString() const
{
    switch (m_value) {
    case found:
        return QStringLiteral("AdjustmentKind.found");
    case damage:
        return QStringLiteral("AdjustmentKind.damage");
    case correction:
        return QStringLiteral("AdjustmentKind.correction");
    }
    return {};
}
