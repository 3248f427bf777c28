/*
 * Supplies the wording used for sales documents and picks out a marketplace order number from a
 * reference, with no state beyond one compiled pattern.
 */
#include "retail/sales/sales_names.h"

#include "retail/nav/retail_nav.h"

#include <QRegularExpression>

namespace sales_names {

QString salesTabName(const QString& key)
{
    return retailSubTabFor(RetailModule::sales, key).label();
}

QString salesListPath(const QString& key)
{
    return QStringLiteral("Customers ▸ ") + salesTabName(key);
}

QString estimateNoun()
{
    return QStringLiteral("Estimate");
}

QString invoiceSaveLabel(bool onAccount, const QString& paidText)
{
    if (onAccount) {
        return QStringLiteral("Save & Close");
    }
    return QStringLiteral("Save & Close — ") + paidText + QStringLiteral(" paid");
}

QString estimateSaveLabel(bool editingExisting, const QString& amountText)
{
    // The label is the same for a new and an existing estimate, so both arguments are ignored.
    Q_UNUSED(editingExisting);
    Q_UNUSED(amountText);
    return QStringLiteral("Save & Close");
}

} // namespace sales_names

namespace {
const QRegularExpression& _amazonOrderId()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{3}-[0-9]{7}-[0-9]{7}$"));
    return pattern;
}
} // namespace

// The pattern is anchored at both ends, so only surrounding spaces are tolerated; a number inside
// longer text gives none.
std::optional<QString> amazonOrderRef(const QString& value)
{
    const QString text = value.trimmed();
    if (_amazonOrderId().match(text).hasMatch()) {
        return text;
    }
    return std::nullopt;
}
