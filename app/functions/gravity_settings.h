#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// What the Gravity status dialog needs to follow a transaction on this till.
struct GravityPayInputs {
    bool isRefund = false;
    QString currencySymbol;
    QString apiBaseUrl;
    QString oid;
    QString token; // sent only in the Authorization header to apiBaseUrl
    QString externalTransId;
    QString amount;
    QString transactionType;
};

// Where this till reaches the Gravity API and with what: the base URL is a setting of this till
// (https, or http on this computer only); the organisation id comes from the till's
// `gravity_payment_setting` row (its binding laid over), the bearer token from the secure store.
class GravitySettings {
public:
    static inline const QString kBaseUrlKey = QStringLiteral("gravity_api_base_url");

    // The base URL without a trailing "/": the preference when set and not blank, else the
    // default; empty when neither is set or the address is not safe.
    static QString apiBaseUrl();
    // The host sets the default at start-up (from its environment).
    static void setDefaultBaseUrl(const QString& url);
    // "gravity_terminal_token_" + the signed-in business id.
    static QString tokenKey();
    // Base URL, organisation id and token of this till; none when one of them is missing.
    static QCoro::Task<std::optional<GravityPayInputs>> load();
    // The transaction's address under a base URL.
    static QString transactionUrl(const QString& base, const QString& oid, const QString& externalId);
};
