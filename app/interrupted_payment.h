#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The marker the payment screens set just before charging and remove when the charge is over.
// Left behind by a crash mid-charge, it is reported once at the next start and removed.
class InterruptedPayment {
public:
    static inline const QString kInProgressKey = QStringLiteral("payment_in_progress");
    static inline const QString kInvoiceRefKey = QStringLiteral("payment_invoice_ref");
    static inline const QString kStartedAtKey = QStringLiteral("payment_started_at");

    // Logs the warning and removes the marker; the cashier's notice waits for takeNotice().
    // Failures are logged and never stop the start.
    static QCoro::Task<void> check();

    // The notice for the cashier, handed out once.
    static std::optional<QString> takeNotice();
};
