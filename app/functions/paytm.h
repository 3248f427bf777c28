#pragma once

#include "functions/sell_common.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class PreferenceStore;

// What a Paytm QR sale gives its screen: the QR text to show, or why nothing was recorded.
struct PaytmQrResult {
    QString qrText;
    std::optional<QString> error;
};

// Paytm through the books backend: the order is recorded as a suspended, unpaid sale, then paid
// by a link sent to the customer's mobile or a QR code the customer scans; a poll every 20 s
// asks whether Paytm has been paid and then finishes the order.
class PayTmClass {
public:
    using Refresh = sell_common::Refresh;

    static constexpr std::chrono::seconds kPollInterval{20};
    static constexpr std::chrono::seconds kFinishDelay{5};

    static inline const QString kPaidMessage = QStringLiteral("Payment Successfull");
    static inline const QString kLinkCreatedMessage =
        QStringLiteral("Payment link is created successfully");
    static inline const QString kAlertTitle = QStringLiteral("Alert !");
    static inline const QString kMobileMissingText =
        QStringLiteral("Customer Mobile number is mandatory for paytm link.");
    static inline const QString kResumedOrderText =
        QStringLiteral("Paytm cannot pay a resumed held order; choose another tender.");
    static inline const QString kPaidToast = QStringLiteral("Payment Successful for Order Id ");

    // Records the sale and has the books send the payment link to the customer's mobile, then
    // polls; a customer without a mobile gets the alert and nothing is recorded.
    QCoro::Task<void> createSellPaytmLink(QString amountText, QString tipText, QString changeText,
                                          Refresh onRefresh, QPointer<QWidget> context,
                                          double amountDue, double tip);
    // Records the sale and asks for its QR code, then polls. The answer's QR text, else the
    // current one; `error` when the sale could not be recorded.
    QCoro::Task<PaytmQrResult> createSellPaytm(QString amountText, QString changeText,
                                               QString currentQr, Refresh onRefresh,
                                               QPointer<QWidget> context, double tip,
                                               double amountDue);
    // One status check; when Paytm was paid, the finishing starts (once per sale). True when paid.
    QCoro::Task<bool> checkPaytmStatus(QString paytmOrderId, QString saleId, Refresh onRefresh,
                                       QPointer<QWidget> context);
    // The finishing of a paid sale: the order's keys, its table, the notice and the reset.
    QCoro::Task<void> refreshApp(QString saleId, Refresh onRefresh, QPointer<QWidget> context);

    // The suspended sale of a link (`link`) or QR payment; none when the amount or change text
    // is not a number.
    static std::optional<OrderedJson> paytmSellRecord(bool link, const PreferenceStore& prefs,
                                                      const sell_common::OrderLines& lines,
                                                      const QString& amountText,
                                                      const QString& tipText, double tip,
                                                      const QString& changeText, double amountDue);
    // Starts the status poll of a Paytm order in `paytmStatusTimer`, stopping the one held there.
    static void startStatusPoll(QString paytmOrderId, QString saleId, Refresh onRefresh,
                                QPointer<QWidget> context);
    // Stops the poll held in `paytmStatusTimer`.
    static void stopStatusPoll();
};
