#pragma once

#include <QJsonArray>
#include <QString>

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

// Which way money moves on a payment form: into an account or out of one.
enum class MoneyDirection { received, paid };

// An account money can go into or come from.
struct PaymentAccount {
    qint64 id = 0;
    QString name;
    // As the backend sends it ("bank", "credit_card", …); empty when absent.
    QString kind;
};
