#include "retail/payments/payment_accounts.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QJsonValue>

namespace {

struct KeptAccounts {
    bool loaded = false;
    QJsonArray depositTo;
    QJsonArray paidFrom;
    std::optional<PaymentAccountsData> data;
    qint64 keptAtMs = 0; // monotonic
};

// How long a loaded answer is served without asking again.
constexpr qint64 kKeepMs = 120 * 1000;


QList<PaymentAccount> accountsOf(const QJsonValue& list)
{
    QList<PaymentAccount> out;
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject o = v.toObject();
        const std::optional<qint64> id = taxvalues::idOf(o.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        QString kind = o.value(QStringLiteral("kind")).toString();
        if (kind.isEmpty()) {
            kind = o.value(QStringLiteral("type")).toString();
        }
        out.append(PaymentAccount{*id, o.value(QStringLiteral("name")).toString(), kind});
    }
    return out;
}

KeptAccounts& keptAccounts()
{
    static ResetValue<KeptAccounts> kept;
    return *kept;
}

} // namespace

void PaymentAccounts::keep(const QJsonArray& depositTo, const QJsonArray& paidFrom)
{
    KeptAccounts kept;
    kept.loaded = true;
    kept.depositTo = depositTo;
    kept.paidFrom = paidFrom;
    keptAccounts() = kept;
}

bool PaymentAccounts::loaded()
{
    return keptAccounts().loaded;
}

QJsonArray PaymentAccounts::depositTo()
{
    return keptAccounts().depositTo;
}

QJsonArray PaymentAccounts::paidFrom()
{
    return keptAccounts().paidFrom;
}

void PaymentAccounts::forget()
{
    keptAccounts() = KeptAccounts{};
}

QCoro::Task<std::optional<PaymentAccountsData>> PaymentAccounts::load(bool force)
{
    const qint64 now = platform::clock().monotonicMs();
    if (!force && keptAccounts().data && now - keptAccounts().keptAtMs < kKeepMs) {
        co_return keptAccounts().data;
    }
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonObject o = body.toObject();
        const QJsonValue data = o.value(QStringLiteral("data"));
        return data.isObject() ? data.toObject() : o;
    };
    const QString path = QStringLiteral("accounting/payment-accounts");
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().get<QJsonObject>(path, parse);
    if (answer.ok() && answer.data()) {
        keepData(PaymentAccountsData::fromJson(*answer.data()));
    }
    co_return keptAccounts().data;
}

std::optional<PaymentAccountsData> PaymentAccounts::data()
{
    return keptAccounts().data;
}

void PaymentAccounts::keepData(const PaymentAccountsData& data)
{
    const auto toJson = [](const QList<PaymentAccount>& list) {
        QJsonArray out;
        for (const PaymentAccount& a : list) {
            out.append(QJsonObject{{QStringLiteral("id"), a.id},
                                   {QStringLiteral("name"), a.name},
                                   {QStringLiteral("kind"), a.kind}});
        }
        return out;
    };
    KeptAccounts& kept = keptAccounts();
    kept.loaded = true;
    kept.depositTo = toJson(data.depositTo);
    kept.paidFrom = toJson(data.paymentAccounts);
    kept.data = data;
    kept.keptAtMs = platform::clock().monotonicMs();
}

QString PaymentAccounts::methodKey(const QString& key)
{
    if (key == QLatin1String("debit") || key == QLatin1String("credit") ||
        key == QLatin1String("card")) {
        return QStringLiteral("card");
    }
    if (key == QLatin1String("bank_transfer") || key == QLatin1String("etransfer") ||
        key == QLatin1String("e-transfer")) {
        return QStringLiteral("bank_transfer");
    }
    return key;
}

std::optional<qint64> PaymentAccounts::initialFor(const PaymentAccountsData& data,
                                                  MoneyDirection direction, const QString& method,
                                                  std::optional<qint64> lastUsed)
{
    const QList<PaymentAccount>& list =
        direction == MoneyDirection::received ? data.depositTo : data.paymentAccounts;
    const auto inList = [&list](std::optional<qint64> id) {
        return id && std::any_of(list.begin(), list.end(),
                                 [&](const PaymentAccount& a) { return a.id == *id; });
    };
    if (data.useUndepositedFunds) {
        return inList(data.undepositedAccountId) ? data.undepositedAccountId : std::nullopt;
    }
    std::optional<qint64> candidate;
    for (const QString& key :
         {methodKey(method), QStringLiteral("other"), QStringLiteral("bank_transfer")}) {
        const auto found = data.methodDefaults.constFind(key);
        if (found != data.methodDefaults.constEnd()) {
            candidate = *found;
            break;
        }
    }
    const bool counts = inList(candidate) && candidate != data.undepositedAccountId;
    if (data.defaultByMethod && counts) {
        return candidate;
    }
    if (inList(lastUsed)) {
        return lastUsed;
    }
    if (counts) {
        return candidate;
    }
    for (const PaymentAccount& a : list) {
        if (a.kind == QLatin1String("bank")) {
            return a.id;
        }
    }
    if (!list.isEmpty()) {
        return list.first().id;
    }
    return std::nullopt;
}

QString PaymentAccounts::lastUsedKey(MoneyDirection direction)
{
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    return QStringLiteral("deposit_to_last:") + QString::number(bid) +
           (direction == MoneyDirection::received ? QStringLiteral(":in") : QStringLiteral(":out"));
}

QCoro::Task<void> PaymentAccounts::remember(MoneyDirection direction, qint64 id)
{
    // A memory only: a failed write leaves the previous account remembered.
    const QString key = lastUsedKey(direction);
    co_await platform::preferences().setInt(key, id);
}

std::optional<qint64> PaymentAccounts::lastUsed(MoneyDirection direction)
{
    return platform::preferences().getInt(lastUsedKey(direction));
}

PaymentAccountsData PaymentAccountsData::fromJson(const QJsonObject& json)
{
    PaymentAccountsData d;
    d.available = json.value(QStringLiteral("available")).toBool(false);
    d.useUndepositedFunds = json.value(QStringLiteral("use_undeposited_funds")).toBool(false);
    d.undepositedAccountId = taxvalues::idOf(json.value(QStringLiteral("undeposited_account_id")));
    d.depositTo = accountsOf(json.value(QStringLiteral("deposit_to")));
    d.paymentAccounts = accountsOf(json.value(QStringLiteral("payment_accounts")));
    const QJsonObject defaults = json.value(QStringLiteral("method_defaults")).toObject();
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (const std::optional<qint64> id = taxvalues::idOf(it.value())) {
            d.methodDefaults.insert(it.key(), *id);
        }
    }
    d.defaultByMethod =
        json.value(QStringLiteral("deposit_default_by")).toString() != QLatin1String("last_used");
    d.surchargeAsJournal =
        json.value(QStringLiteral("surcharge_as")).toString() != QLatin1String("invoice");
    d.surchargeJournalUndeposited =
        json.value(QStringLiteral("surcharge_journal_undeposited")).toBool(false);
    d.companyCreditCard = taxvalues::idOf(json.value(QStringLiteral("company_credit_card")));
    return d;
}

bool PaymentAccountsData::showsField(MoneyDirection direction) const
{
    if (!available) {
        return false;
    }
    if (direction == MoneyDirection::received) {
        return !depositTo.isEmpty() && !useUndepositedFunds;
    }
    return !paymentAccounts.isEmpty();
}

bool PaymentAccountsData::inDepositList(qint64 id) const
{
    return std::any_of(depositTo.begin(), depositTo.end(),
                       [id](const PaymentAccount& a) { return a.id == id; });
}
