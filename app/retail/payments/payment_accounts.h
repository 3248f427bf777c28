#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Which way money moves on a payment form: into an account (the deposit-to accounts) or out of
// one (the paid-from accounts).
enum class MoneyDirection { received, paid };

// An account money can go into or come from.
struct PaymentAccount {
    qint64 id = 0;
    // Shown in the account drop-downs; empty when the backend sends none.
    QString name;
    // As the backend sends it ("bank", "credit_card", …); empty when absent.
    QString kind;

    // None unless `value` is a map whose `id` reads as a whole number.
    static std::optional<PaymentAccount> fromJson(const QJsonValue& value);
};

// The company's payment-accounts settings.
struct PaymentAccountsData {
    bool available = false;
    bool useUndepositedFunds = false;
    std::optional<qint64> undepositedAccountId;
    QList<PaymentAccount> depositTo;
    QList<PaymentAccount> paymentAccounts;
    // Method key → account id; an entry whose id does not read is left out, which every rule
    // treats as no default for that method.
    QMap<QString, qint64> methodDefaults;
    bool depositDefaultByMethod = true; // false when `deposit_default_by` is "last_used"
    bool surchargeAsJournal = true;     // false when `surcharge_as` is "invoice"
    bool surchargeJournalUndeposited = false;
    std::optional<qint64> companyCreditCard;

    // The answer's `data` map; absent or unreadable values take their defaults.
    static PaymentAccountsData fromJson(const QJsonObject& json);
    // Whether a payment form shows its account field for the direction: never in Undeposited
    // Funds mode for money received.
    bool showsField(MoneyDirection direction) const;
    bool inDepositList(qint64 id) const;
    // The accounts of a direction: deposit-to for money received, paid-from for money paid.
    const QList<PaymentAccount>& accountsFor(MoneyDirection direction) const;
};

// Which account a payment form offers for money in or out: the company's settings (kept for
// 120 s for the whole program), the account last used per business and direction or form, and
// the one rule of choice every payment form pre-selects with.
class PaymentAccounts {
public:
    // The settings (GET accounting/payment-accounts). A successful answer is kept for 120 s and
    // returned without a request within that time unless forced; a failure returns the last kept
    // settings however old, or none.
    static QCoro::Task<std::optional<PaymentAccountsData>> load(bool force = false);
    // The settings the last successful load kept, or none.
    static std::optional<PaymentAccountsData> data();
    static void keepData(const PaymentAccountsData& data);

    // Drops the kept settings, so the next load asks again. Runs when the list caches and screen
    // memory are cleared, at sign-out and when the posting setup changes the settings.
    static void forget();

    // The deposit-to and paid-from lists of the last load, as JSON rows for the editors that
    // keep them so.
    static void keep(const QJsonArray& depositTo, const QJsonArray& paidFrom);
    static bool loaded();
    static QJsonArray depositTo();
    static QJsonArray paidFrom();

    // The books' name of a settle method for the defaults: "cash", "card" (debit, credit, card),
    // "cheque", "bank_transfer" (bank_transfer, etransfer, e-transfer); any other key unchanged.
    static QString methodKey(const QString& method);

    // The account a form starts on. An empty `method` means no method is given. In Undeposited
    // Funds mode money received goes to the undeposited account alone (none when it is not
    // offered), unless it is a supplier refund; otherwise the method's default, the last used
    // account, the first bank account and the first account, in the order the settings ask.
    static std::optional<qint64> initialFor(const PaymentAccountsData& data,
                                            MoneyDirection direction, const QString& method,
                                            std::optional<qint64> lastUsed = std::nullopt,
                                            bool vendorRefund = false);
    // A supplier refund's accounts: every deposit-to account, then the paid-from card accounts
    // not among them.
    static QList<PaymentAccount> vendorRefundAccounts(const PaymentAccountsData& data);
    // The account one leg of a split payment posts to; none without usable settings.
    static std::optional<qint64> forSplitLeg(const std::optional<PaymentAccountsData>& data,
                                             const QString& method, std::optional<qint64> chosen);
    // The company card a card payment goes on: the preferred card account, else the company
    // card, else the first card account.
    static std::optional<qint64> cardFor(const PaymentAccountsData& data,
                                         std::optional<qint64> preferred);

    // The account last used per business (`deposit_to_last:<bid>:in` / `:out`) and per form
    // (`deposit_to_last:<bid>:form:<name>`). Remembering none does nothing; a failed write is
    // lost and a failed read gives none.
    static QCoro::Task<void> remember(MoneyDirection direction, std::optional<qint64> id);
    static std::optional<qint64> lastUsed(MoneyDirection direction);
    static QCoro::Task<void> rememberOn(QString form, std::optional<qint64> id);
    static std::optional<qint64> lastUsedOn(const QString& form);
    static QString lastUsedKey(MoneyDirection direction);
    static QString lastUsedOnKey(const QString& form);
};

class QLineEdit;
class QWidget;

// A header field of the payment forms: a box `width` wide with the caption-style label 4 points
// above the field, both at the start.
QWidget* labelledBox(const QString& label, QWidget* field, int width);
// The look of those fields: dense, outlined with 8-point corners and the inner spacing of the
// account drop-down beside them (10 points left and right, 9 top and bottom), with the hint and
// the prefix text (such as the currency symbol) when given.
void evenBoxDecoration(QLineEdit* field, const QString& hint = {}, const QString& prefix = {});
