/*
 * Reads account rows and trial balance answers into the facts and sentences that the chart and
 * trial balance show. The functions keep no state and leave their input unchanged; they pull
 * fields out through `textAt` and `numberAt`, and `trialBalanceVerdict` relies on
 * `verdictWithheld` for its first case.
 */
#include "retail/accounting/chart_rows.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/retail_fmt.h"

#include <cmath>

namespace {

QString textAt(const QJsonObject& row, const char* key)
{
    return accountFieldText(row.value(QLatin1String(key)));
}

double numberAt(const QJsonObject& row, const char* key)
{
    return asNum(row.value(QLatin1String(key)));
}

} // namespace

bool accountIsActive(const QJsonObject& account)
{
    const QJsonValue status = account.value(QStringLiteral("status"));
    // A JSON null is not undefined, so it goes to the text comparison instead of counting as a
    // missing status.
    return status.isUndefined() || accountFieldText(status) == QStringLiteral("active");
}

bool accountIsSystem(const QJsonObject& account)
{
    const QString key = textAt(account, "system_key").trimmed();
    return !key.isEmpty() && key != QStringLiteral("null");
}

double accountBalance(const QJsonObject& account)
{
    // Presence decides, not value: a `balance_total` of null still wins over `balance`.
    if (account.contains(QStringLiteral("balance_total"))) {
        return numberAt(account, "balance_total");
    }
    return numberAt(account, "balance");
}

QList<QJsonObject> mergeCandidates(const QJsonArray& accounts, const QJsonObject& source)
{
    const QString type = textAt(source, "account_primary_type");
    // Ids that do not read become 0 on both sides. If the source has no usable id, accounts
    // without one are therefore left out as well, since 0 equals 0.
    const qint64 sourceId = ledgerId(source.value(QStringLiteral("id"))).value_or(0);
    QList<QJsonObject> out;
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        if (textAt(a, "account_primary_type") != type) {
            continue;
        }
        if (ledgerId(a.value(QStringLiteral("id"))).value_or(0) == sourceId) {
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
    // Has to be tested before the flag itself, because a null `balanced` is not a bool and would
    // end in the out-of-balance text.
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
    // The sign is dropped, so a difference of -10 reads as out of balance by 10; the debit and
    // credit totals show which side is larger.
    return {false, QStringLiteral("OUT OF BALANCE by ") +
                       RetailFmt::money(std::abs(numberAt(data, "difference"))) +
                       QStringLiteral(" — debits ") + d + QStringLiteral(" vs credits ") + c};
}

QString trialBalanceFooter(const QJsonObject& data)
{
    return QStringLiteral("Total  ") + RetailFmt::money(numberAt(data, "total_debit")) +
           QStringLiteral("  /  ") + RetailFmt::money(numberAt(data, "total_credit"));
}
