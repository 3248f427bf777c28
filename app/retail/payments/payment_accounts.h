#pragma once

#include <QJsonArray>

// The deposit-to and paid-from accounts of the receive and pay screens, read once per sign-in.
class PaymentAccounts {
public:
    // Keeps the accounts a load read from the backend.
    static void keep(const QJsonArray& depositTo, const QJsonArray& paidFrom);
    static bool loaded();
    static QJsonArray depositTo();
    static QJsonArray paidFrom();

    // Drops the kept accounts and marks them never loaded, so the next load reads them afresh.
    static void forget();
};
