/*
 * Fetches a customer's credit standing and reads it into a typed position. The number readers
 * accept JSON numbers, numeric texts and booleans, so a differently typed field does not fail the
 * load. A failed or empty answer gives no position at all, which is different from a position full
 * of zeros.
 */
#include "retail/sales/credit_position.h"

#include "retail/services/retail_api.h"

#include <QJsonValue>

namespace {

// A number from an answer field: numbers as they are, texts parsed, anything else 0.
double numberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : 0.0;
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return 0.0;
}

// None when the key holds no value.
std::optional<double> optionalNumberOf(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    // Absence is kept apart from 0 because the panel depends on it: no limit is shown as an
    // unlimited account, a limit of 0 as a limit with its bar.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return numberOf(value);
}

} // namespace

QCoro::Task<std::optional<CreditPosition>> CreditPosition::load(QString contactId,
                                                                std::optional<qint64> excludeTransactionId)
{
    const QString id = contactId.trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().contactCredit(id, excludeTransactionId);
    if (!answer.ok() || !answer.data() || answer.data()->isEmpty()) {
        co_return std::nullopt;
    }
    std::optional<CreditPosition> out = _from(*answer.data());
    co_return out;
}

CreditPosition CreditPosition::_from(const QJsonObject& map)
{
    CreditPosition p;
    p.limit = optionalNumberOf(map, QStringLiteral("limit"));
    p.used = numberOf(map.value(QStringLiteral("used")));
    p.available = optionalNumberOf(map, QStringLiteral("available"));
    const QJsonValue walkIn = map.value(QStringLiteral("is_walk_in"));
    // Only true or the number 1 marks a walk-in; a text such as "1" does not.
    p.isWalkIn = (walkIn.isBool() && walkIn.toBool()) || (walkIn.isDouble() && walkIn.toDouble() == 1.0);
    return p;
}

double CreditPosition::fraction() const
{
    if (!limit) {
        return 0;
    }
    if (*limit > 0) {
        return std::clamp(used / *limit, 0.0, 1.0);
    }
    // A limit of 0 or less cannot be divided by sensibly, so any use at all counts as completely
    // used.
    return used > 0 ? 1.0 : 0.0;
}
