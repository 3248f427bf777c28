#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

struct PaymentAccountsData;
enum class MoneyDirection;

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

    // The payment-accounts settings (GET accounting/payment-accounts). A successful answer is
    // kept for 120 s and returned without a request within that time unless forced; a failure
    // returns the last kept settings, or none.
    static QCoro::Task<std::optional<PaymentAccountsData>> load(bool force = false);
    // The settings the last successful load kept, or none.
    static std::optional<PaymentAccountsData> data();
    static void keepData(const PaymentAccountsData& data);

    // The books' name of a settle method for the defaults: "cash", "card", "cheque",
    // "bank_transfer"; any other key unchanged.
    static QString methodKey(const QString& key);
    // The account a new payment of `method` starts on (see the rules in the body); none for an
    // empty list.
    static std::optional<qint64> initialFor(const PaymentAccountsData& data,
                                            MoneyDirection direction, const QString& method,
                                            std::optional<qint64> lastUsed = std::nullopt);
    // The last account used for a direction in this business (`deposit_to_last:<bid>:in` or
    // `:out`); writing swallows errors.
    static QCoro::Task<void> remember(MoneyDirection direction, qint64 id);
    static std::optional<qint64> lastUsed(MoneyDirection direction);
    static QString lastUsedKey(MoneyDirection direction);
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

// The payment-accounts settings of the company.
struct PaymentAccountsData {
    bool available = false;
    bool useUndepositedFunds = false;
    std::optional<qint64> undepositedAccountId;
    QList<PaymentAccount> depositTo;
    QList<PaymentAccount> paymentAccounts;
    QMap<QString, qint64> methodDefaults; // method key → account id
    bool defaultByMethod = true;          // false when `deposit_default_by` is "last_used"
    bool surchargeAsJournal = true;       // false when `surcharge_as` is "invoice"
    bool surchargeJournalUndeposited = false;
    std::optional<qint64> companyCreditCard;

    static PaymentAccountsData fromJson(const QJsonObject& json);
    // Whether a payment form shows its account field for the direction.
    bool showsField(MoneyDirection direction) const;
    bool inDepositList(qint64 id) const;
};
