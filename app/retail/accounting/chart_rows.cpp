#include "retail/accounting/chart_rows.h"

#include "retail/accounting/account_types.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace {

QString textAt(const QJsonObject& row, const char* key)
{
    return accountFieldText(row.value(QLatin1String(key)));
}

double numberAt(const QJsonObject& row, const char* key)
{
    return taxvalues::numberOf(row.value(QLatin1String(key))).value_or(0.0);
}

// The parent id of a kept sub-account, or the empty text for a top-level account.
QString keptParentOf(const QJsonObject& account, const QSet<QString>& keptIds)
{
    const QString parent = textAt(account, "parent_account_id");
    if (parent.isEmpty() || parent == QStringLiteral("null") || parent == textAt(account, "id") ||
        !keptIds.contains(parent)) {
        return QString();
    }
    return parent;
}

} // namespace

QList<ChartRow> chartTree(const QJsonArray& accounts, bool includeInactive)
{
    QList<QJsonObject> kept;
    QSet<QString> keptIds;
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        if (!includeInactive && !accountIsActive(a)) {
            continue;
        }
        kept.append(a);
        keptIds.insert(textAt(a, "id"));
    }
    QList<QString> parentOf;
    parentOf.reserve(kept.size());
    for (const QJsonObject& a : kept) {
        parentOf.append(keptParentOf(a, keptIds));
    }
    // Children by parent id, in the backend's order.
    QHash<QString, QList<qsizetype>> childrenOf;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!parentOf[i].isEmpty()) {
            childrenOf[parentOf[i]].append(i);
        }
    }
    QList<ChartRow> rows;
    rows.reserve(kept.size());
    QList<bool> emitted(kept.size(), false);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!parentOf[i].isEmpty()) {
            continue;
        }
        rows.append({kept[i], false});
        emitted[i] = true;
        for (const qsizetype c : childrenOf.value(textAt(kept[i], "id"))) {
            if (!emitted[c]) {
                rows.append({kept[c], true});
                emitted[c] = true;
            }
        }
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!emitted[i]) {
            rows.append({kept[i], true});
        }
    }
    return rows;
}

std::optional<int> accountIdOf(const QJsonValue& id)
{
    const std::optional<qint64> whole = taxvalues::idOf(id);
    if (!whole || *whole < std::numeric_limits<int>::min() ||
        *whole > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*whole);
}

bool accountIsActive(const QJsonObject& account)
{
    const QJsonValue status = account.value(QStringLiteral("status"));
    return status.isUndefined() || accountFieldText(status) == QStringLiteral("active");
}

bool accountIsSystem(const QJsonObject& account)
{
    const QString key = textAt(account, "system_key").trimmed();
    return !key.isEmpty() && key != QStringLiteral("null");
}

double accountBalance(const QJsonObject& account)
{
    if (account.contains(QStringLiteral("balance_total"))) {
        return numberAt(account, "balance_total");
    }
    return numberAt(account, "balance");
}

QList<QJsonObject> mergeCandidates(const QJsonArray& accounts, const QJsonObject& source)
{
    const QString type = textAt(source, "account_primary_type");
    const int sourceId = accountIdOf(source.value(QStringLiteral("id"))).value_or(0);
    QList<QJsonObject> out;
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        if (textAt(a, "account_primary_type") != type) {
            continue;
        }
        if (accountIdOf(a.value(QStringLiteral("id"))).value_or(0) == sourceId) {
            continue;
        }
        out.append(a);
    }
    return out;
}

QString noMergeCandidateText(const QJsonObject& source)
{
    return QStringLiteral("There is no other ") + textAt(source, "account_primary_type") +
           QStringLiteral(" account to merge this into.");
}

bool verdictWithheld(const QJsonObject& data)
{
    return data.contains(QStringLiteral("balanced")) &&
           data.value(QStringLiteral("balanced")).isNull();
}

TrialBalanceVerdict trialBalanceVerdict(const QJsonObject& data)
{
    const QString d = RetailFmt::money(numberAt(data, "total_debit"));
    const QString c = RetailFmt::money(numberAt(data, "total_credit"));
    if (verdictWithheld(data)) {
        return {true, QStringLiteral("One location on its own need not balance — an inter-store "
                                     "movement has a leg in each. Debits ") +
                          d + QStringLiteral(" vs credits ") + c +
                          QStringLiteral(", stated not judged.")};
    }
    const QJsonValue balanced = data.value(QStringLiteral("balanced"));
    if (balanced.isBool() && balanced.toBool()) {
        return {true, QStringLiteral("Balanced — debits equal credits at ") + d};
    }
    return {false, QStringLiteral("OUT OF BALANCE by ") +
                       RetailFmt::money(std::abs(numberAt(data, "difference"))) +
                       QStringLiteral(" — debits ") + d + QStringLiteral(" vs credits ") + c};
}

QString trialBalanceFooter(const QJsonObject& data)
{
    return QStringLiteral("Total  ") + RetailFmt::money(numberAt(data, "total_debit")) +
           QStringLiteral("  /  ") + RetailFmt::money(numberAt(data, "total_credit"));
}
