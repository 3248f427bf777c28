#pragma once

#include "functions/cloud_tenders.h"
#include "retail/services/pooled_http.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PreferenceStore;
struct SellPayload;

// What a paying screen hands to the sale recording.
struct SellArgs {
    QString paymentStatus;    // "paid", "due" or empty
    double balance = 0;       // the amount due charged, before card tip and surcharge
    QString amountText;       // the amount-tendered field's text ("" counts as 0.0)
    double tip = 0;
    QString changeText;       // the change-due field's text ("" counts as 0)
    QString orderId;
    QString hasInvoice;
    OrderedJson kotJson;
    bool isReturn = false;
    // Runs the given action at once and repaints the caller's screen.
    std::function<void(const std::function<void()>&)> refresh;
    QPointer<QWidget> context;
    QString accountType;
};

// The outcome of createSell: "online", "offline" or "refused" (with the message to show); or a
// failure before any outcome (`error`), after which nothing was recorded and the card charge
// stays in the outbox.
struct SellResult {
    QString sellType;
    QString orderID;
    OrderedJson kotJson;
    QString hasInvoice;
    std::optional<QString> refusedMessage;
    std::optional<QString> error;

    bool failed() const { return error.has_value(); }
    // The result map in its key order.
    OrderedJson toMap() const;
};

// What a paying screen hands to a credit sale: the amount field's text, its invoice reference and
// kitchen-ticket payload, its refresh callback, the order total and the tip.
struct CreditArgs {
    QString amountText;
    QString hasInvoice;
    OrderedJson kotJson;
    std::function<void(const std::function<void()>&)> refresh;
    double total = 0;
    double tip = 0;
    QPointer<QWidget> context;
};

// The card fields of a payment line, read from the stored card results.
struct CardReading {
    QString cardNumber;
    QString cardType;
    QString approvalCode;
    QString transactionId;
    QString responseId;
    QString paymentResponseId;
    QString provider;
    QString cardMethod;
    qint64 pinFlag = 0;
    double cardTip = 0;
    double cardSurcharge = 0;
    // The Global result's request id ("creditTransactionId"), empty without one.
    QString globalRequestId;
    CloudTenders::List cloudTenders;
};

// Records the paid order as a sale: posted to the books backend, refused by it, or queued
// offline for the uploader.
class PaySellClass {
public:
    static constexpr std::chrono::seconds kSellLimit{20};
    static constexpr std::chrono::seconds kTableLimit{10};

    static inline const QString kResumedUnavailableText =
        QStringLiteral("Paying a resumed held order is not available in this version.");
    static inline const QString kSignedOutText =
        QStringLiteral("This device has been signed out — sign in again to record this sale.");
    static inline const QString kRefused422Text =
        QStringLiteral("The server refused this sale as it was sent. Nothing has been saved.");

    // Pays a resumed held order; none until the held-order work provides it.
    using ResumedOrderPay = std::function<QCoro::Task<SellResult>(SellArgs, SellPayload)>;
    static void setResumedOrderPay(ResumedOrderPay pay);

    QCoro::Task<SellResult> createSell(SellArgs args);

    static inline const QString kCreditNotRecordedText =
        QStringLiteral("The sale was not recorded. Please try again.");
    static inline const QString kCreditRecordedText = QStringLiteral("Order on Credit and Your ID is ");
    // Records the order as a sale on account ("due"): posted, or queued offline; a resumed held
    // order updates its held sale. "online", "offline", "refused" (with its message) or
    // "failed"; a failure before any outcome comes back in `error` with nothing cleared.
    QCoro::Task<SellResult> creditFunction(CreditArgs args);
    // The credit sale of a new order ({"sells": [sale]}).
    static OrderedJson creditSellRecord(const PreferenceStore& prefs, const SellPayload& payload,
                                        std::optional<qint64> serviceId, const QString& invoiceNo,
                                        double total);
    // The credit sale of a resumed held order.
    static OrderedJson creditResumedRecord(const PreferenceStore& prefs, const SellPayload& payload,
                                           std::optional<qint64> serviceId, double total);

    // Whether a failed request is a refusal, and its message.
    static std::optional<QString> statusRefusal(const HttpAnswer& answer);
    // An error message the backend put in an answer body.
    static std::optional<QString> serverRefusal(const QString& body);
    // Marks the outbox rows of this order's card charges recorded. Never fails.
    static QCoro::Task<void> releaseOutbox();
    // The same, with the split's payment lines as they were when the sale was recorded (the
    // cart's clearing empties the stored ones).
    static QCoro::Task<void> releaseOutbox(OrderedJson::Array paidLines);

    static CardReading readCardResults(const PreferenceStore& prefs,
                                       const CloudTenders::List& savedTenders);
    static QString retailRef(const PreferenceStore& prefs);
    static QString retailRefFor(const PreferenceStore& prefs, const QString& method);
    static std::optional<qint64> retailDepositTo(const PreferenceStore& prefs);
    static double retailSurcharge(const PreferenceStore& prefs);
    static double parseTerminalAmount(const OrderedJson& value);
    static double parseTerminalCents(const OrderedJson& value);

    // The sale record of a new sale ({"sells": [sale]}); none when the amount or change text is
    // not a number.
    static std::optional<OrderedJson> buildSellRecord(const PreferenceStore& prefs,
                                                      const SellArgs& args,
                                                      const SellPayload& payload,
                                                      std::optional<qint64> serviceId,
                                                      const QString& invoiceNo,
                                                      const CardReading& card, const QDateTime& now);
    // The one payment line of a sale paid in one tender.
    static OrderedJson singlePaymentLine(const PreferenceStore& prefs, const SellArgs& args,
                                         const CardReading& card, double amountEntered);
    // The amount-tendered or change field read as a number; none when it is not one.
    static std::optional<double> fieldAmount(const QString& text, const QString& emptyAs);
    // "Y-m-d H:M:S" of the offline sale.
    static QString offlineSaleTimestamp(const QDateTime& now);
    // Σ unit price × quantity over the sale lines, as the offline row's subtotal.
    static double offlineSubtotal(const OrderedJson& products);
};

// Holding the current order lives beside the sale recording.
#include "functions/hold_sale.h"
