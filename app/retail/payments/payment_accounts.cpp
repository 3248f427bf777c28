#include "retail/payments/payment_accounts.h"

#include "platform/reset_value.h"

namespace {

struct KeptAccounts {
    bool loaded = false;
    QJsonArray depositTo;
    QJsonArray paidFrom;
};

KeptAccounts& keptAccounts()
{
    static ResetValue<KeptAccounts> kept;
    return *kept;
}

} // namespace

void PaymentAccounts::keep(const QJsonArray& depositTo, const QJsonArray& paidFrom)
{
    keptAccounts() = KeptAccounts{true, depositTo, paidFrom};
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
    co_return std::nullopt;
}

std::optional<PaymentAccountsData> PaymentAccounts::data()
{
    return std::nullopt;
}

void PaymentAccounts::keepData(const PaymentAccountsData&) {}

QString PaymentAccounts::methodKey(const QString& key)
{
    return key;
}

std::optional<qint64> PaymentAccounts::initialFor(const PaymentAccountsData&, MoneyDirection,
                                                  const QString&, std::optional<qint64>)
{
    return std::nullopt;
}

QCoro::Task<void> PaymentAccounts::remember(MoneyDirection, qint64)
{
    co_return;
}

std::optional<qint64> PaymentAccounts::lastUsed(MoneyDirection)
{
    return std::nullopt;
}

QString PaymentAccounts::lastUsedKey(MoneyDirection)
{
    return {};
}

PaymentAccountsData PaymentAccountsData::fromJson(const QJsonObject&)
{
    return {};
}

bool PaymentAccountsData::showsField(MoneyDirection) const
{
    return false;
}

bool PaymentAccountsData::inDepositList(qint64) const
{
    return false;
}
