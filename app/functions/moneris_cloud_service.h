#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QRandomGenerator;

// The till's Moneris settings: the first row of `moneris_payment_setting` (with this till's
// binding laid over it) and the API token from the secure store.
struct MonerisSettings {
    QString mid;
    QString storeId;
    QString apiToken; // a credential: memory only, never logged
    QString terminalId;

    bool isComplete() const
    {
        return !storeId.isEmpty() && !apiToken.isEmpty() && !terminalId.isEmpty();
    }
};

// What starting one Moneris request came to: accepted for the terminal, or refused with the
// text to show.
struct MonerisStart {
    bool ok = false;
    QString dataId;
    QString statusCode;
    QString status;
    QString cloudTicket;
    QString receiptUrl;
    QString gatewayCode;
    bool independent = false;
    QString message;
    std::optional<MonerisSettings> settings;
    double totalCharged = 0;
    double posSurcharge = 0;

    static MonerisStart accepted(QString cloudTicket, QString dataId, QString receiptUrl,
                                 QString status, QString statusCode);
    static MonerisStart rejected(QString dataId, QString message, QString gatewayCode = {},
                                 QString status = {}, QString statusCode = {});

    // The same start with `independent` set.
    MonerisStart asIndependent() const;
    // `totalCharged` with two decimals.
    QString displayAmount() const;
};

// What a terminal sync or reboot came to.
struct MonerisTerminalProfile;
struct MonerisAdminResult {
    bool ok = false;
    QString message;
    std::shared_ptr<const MonerisTerminalProfile> profile; // a successful sync only
};

// A flag the terminal reported: true, false or not said.
using LooseBool = std::optional<bool>;

// The terminal's own settings as a sync reported them (set on the merchant's account; the till
// only reads them).
struct MonerisTerminalProfile {
    LooseBool tipEnabled;
    QStringList tipPresets;
    LooseBool surchargeEnabled;
    LooseBool cashBackEnabled;
    LooseBool receiptPromptEnabled;
    QStringList cardBrands;
    LooseBool voidAllowed;
    LooseBool refundAllowed;
    QString syncedAt;

    static MonerisTerminalProfile fromSettings(const OrderedJson& settings, const QString& syncedAt);
    // None for text that is not a JSON object.
    static std::optional<MonerisTerminalProfile> fromStoredJson(const QString& json,
                                                                const QString& syncedAt);
    // The loose reading of one flag.
    static LooseBool b(const OrderedJson* value);
};

// Version 4 UUIDs for idempotency keys and external transaction ids.
class ExternalTransToken {
public:
    explicit ExternalTransToken(QRandomGenerator* source);
    // From the system's random source.
    static QString generateV4();
    QString next();

private:
    quint32 bits(int n);
    QRandomGenerator* m_source;
};

// The till's client of the Moneris cloud terminal API (version 3). A request only asks the
// gateway to push it to the terminal; the result reaches the books backend later and is polled
// there by the request's data id.
class MonerisCloudService {
public:
    static inline const QString kEnabledKey = QStringLiteral("isMonerisEnabled");
    static inline const QString kUseTestGatewayKey = QStringLiteral("moneris_use_test_gateway");
    static inline const QString kPosSurchargeKey = QStringLiteral("Moneris_pos_surcharge");
    static inline const QString kPaymentDataKey = QStringLiteral("Moneris_payment_data");
    static inline const QString kProfileKey = QStringLiteral("moneris_terminal_profile");
    static inline const QString kProfileAtKey = QStringLiteral("moneris_terminal_profile_at");
    static inline const QString kRefusedTerminalKey =
        QStringLiteral("moneris_linked_corrections_refused_terminal");
    // Followed by the business id: the secure-store entry of the API token.
    static inline const QString kTokenEntryPrefix = QStringLiteral("moneris_api_token_");

    static inline const QString kNotConfiguredText = QStringLiteral(
        "Moneris is not configured on this till — open Settings → Card Terminal and enter the "
        "Moneris details.");
    static inline const QString kUnreachableText =
        QStringLiteral("Could not reach Moneris — check the internet connection and try again.");
    static inline const QString kBusyText = QStringLiteral(
        "The terminal is still finishing another payment. Wait a few seconds and charge again — "
        "do not charge on another terminal.");
    static inline const QString kRebootSentText =
        QStringLiteral("Reboot sent. The terminal takes 1-2 minutes to come back.");

    static constexpr std::chrono::milliseconds kSendTimeout{30'000};
    static constexpr std::chrono::milliseconds kPollRequestTimeout{10'000};
    static constexpr std::chrono::milliseconds kEnabledCacheFor{30'000};

    // Where the gateway is: deployment settings (the host sets them from its environment). Each
    // is the API's version 3 terminal endpoint, https (or http on this computer).
    static void setGatewayUrls(const QString& production, const QString& test);
    static QString productionUrl();
    static QString testUrl();
    static QString resolvedGatewayUrl();
    // The books backend's `moneris-response` URL (no trailing slash).
    static QString pollUrl();

    // Starts a purchase, with the till's surcharge on credit when allowed.
    static QCoro::Task<MonerisStart> startPurchase(QString method, double amount,
                                                   bool allowPosSurcharge = true);
    static QCoro::Task<MonerisStart> retryPurchase(double amount);
    static QCoro::Task<MonerisStart> startRefund(QString orderId, QString transactionId,
                                                 double amount);
    static QCoro::Task<MonerisStart> startIndependentRefund(double amount);
    static QCoro::Task<MonerisStart> startVoid(QString orderId, QString transactionId);
    static QCoro::Task<MonerisAdminResult> syncTerminal();
    static QCoro::Task<MonerisAdminResult> rebootTerminal();

    // The one sender: `builder` makes the request map from the settings and the new data id.
    using RequestBuilder = std::function<OrderedJson(const MonerisSettings&, const QString&)>;
    static QCoro::Task<MonerisStart> start(RequestBuilder builder);

    static OrderedJson purchaseRequest(const QString& dataId, const QString& key,
                                       const MonerisSettings& settings, double amount);
    static OrderedJson buildEnvelope(const QString& dataId, const OrderedJson& request,
                                     const MonerisSettings& settings);
    static MonerisStart classifyValidation(const QByteArray& body, const QString& dataId);
    static MonerisStart classifyValidation(const OrderedJson& body, const QString& dataId);

    static QCoro::Task<std::optional<MonerisSettings>> loadSettings();

    static double posSurchargeFor(const QString& method, double amount);
    static double surchargeFor(double amount, double percent);
    static QString centsString(double amount);

    static bool truthy(const OrderedJson* value);
    // Case-insensitive member: the exact key, else the first whose lower case matches.
    static const OrderedJson* ci(const OrderedJson* map, const QString& key);
    static const OrderedJson* ci(const OrderedJson& map, const QString& key) { return ci(&map, key); }
    // A member's text: empty for none, null or the text "null"; numbers as JSON writes them.
    static QString textOf(const OrderedJson* value);

    // The postback of a terminal action, polled every 2 s until `limit` passes.
    static QCoro::Task<std::optional<OrderedJson>> pollForResult(QString dataId,
                                                                 std::chrono::milliseconds limit);
    // One GET of the backend's postback at `url` (pollUrl/<dataId>), with the session's
    // credential.
    struct Fetched {
        std::optional<OrderedJson> answer; // status 200 with a JSON body
        QString failure;                   // why there is none ("HTTP 500", the error)
        bool undecodable = false;
    };
    static QCoro::Task<Fetched> fetchPostback(QString url, std::chrono::milliseconds timeout);
    static QString postbackUrlFor(const QString& pollUrl, const QString& dataId);
    // One GET of a cloud receipt URL: only one on the configured gateway's scheme, host and port.
    static QCoro::Task<Fetched> fetchCloudReceipt(QString url, std::chrono::milliseconds timeout);
    static bool isGatewayReceiptUrl(const QUrl& url);

    static const OrderedJson* postbackResponse0(const OrderedJson& postback);
    static std::optional<OrderedJson> receiptOf(const OrderedJson& answer);
    static std::optional<OrderedJson> receiptOf(const QByteArray& text);
    static OrderedJson asStoredEnvelope(const OrderedJson& receipt);

    static QCoro::Task<bool> linkedCorrectionsRefused();
    static QCoro::Task<void> markLinkedCorrectionsRefused();
    static QCoro::Task<void> clearLinkedCorrectionsRefused();

    // Switched on and configured; the answer is kept for 30 s.
    static QCoro::Task<bool> isEnabled();
    static std::optional<MonerisTerminalProfile> storedProfile();
};
