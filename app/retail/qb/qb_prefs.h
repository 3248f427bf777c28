#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// The company preferences of the classic menu (GET qb/preferences), read once for the signed-in
// company and shared by every caller.
class QbPrefs {
public:
    // Loads the preferences once: callers that come while the request runs wait for the same
    // one, later callers complete at once. A failed load is not kept, so the next call asks again.
    static QCoro::Task<void> load();
    static bool loaded();
    // The preferences as the backend sent them (empty before a successful load).
    static QJsonObject values();

    // The default accounts of early-payment discounts and bill payments: each preference read as a
    // whole number, none below 1 or when it does not read.
    static std::optional<qint64> customerDiscountAccount(); // default_customer_discount_account_id
    static std::optional<qint64> vendorDiscountAccount();   // default_discount_account_id
    static std::optional<qint64> billPaymentAccount();      // default_bill_payment_account_id

    // The cleaned text of a preference: empty when absent, "null", or while not loaded.
    static QString str(const QString& key);
    // The company runs its reports on the cash basis: "report_basis" is "cash".
    static bool cashBasis();

    // Drops what was loaded (sign-out: the next company has its own preferences).
    static void forget();
};
