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
