/*
 * Turns a payment marker left in the preferences into a log warning and a notice held in memory.
 * check() reads the marker, stores the notice and then removes the three keys; takeNotice() hands
 * the notice over and clears it. MyApp takes it while it is being constructed, so check() must
 * have stored it by then.
 */
#include "interrupted_payment.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>

namespace {

std::optional<QString>& pendingPaymentNotice()
{
    static ResetValue<std::optional<QString>> notice;
    return *notice;
}

void logPaymentCheckFailure(const QString& error)
{
    qWarning().noquote() << QStringLiteral("[STARTUP] payment_in_progress check failed: ") + error;
}

} // namespace

QCoro::Task<void> InterruptedPayment::check()
{
    PreferenceStore& prefs = platform::preferences();
    // The key exists but yields no boolean: this is logged and the marker stays as it is.
    if (prefs.contains(kInProgressKey) && !prefs.getBool(kInProgressKey)) {
        logPaymentCheckFailure(kInProgressKey + QStringLiteral(" does not hold a boolean"));
        co_return;
    }
    if (!prefs.getBool(kInProgressKey).value_or(false)) {
        co_return;
    }
    // A missing reference or start time becomes empty text, so the warning is still given.
    const QString ref = prefs.getString(kInvoiceRefKey).value_or(QString());
    const QString startedAt = prefs.getString(kStartedAtKey).value_or(QString());
    const QString notice = QStringLiteral("Incomplete payment detected from previous session. "
                                          "Invoice ref: ") +
                           ref + QStringLiteral(" — started at: ") + startedAt +
                           QStringLiteral(". Verify this transaction on the server before "
                                          "retaking payment.");
    qWarning().noquote() << QStringLiteral("[STARTUP] ⚠️ ") + notice;
    // The log alone reaches no one at the till: the cashier sees it once too.
    pendingPaymentNotice() = notice;

    // Each removal is awaited into its own variable, so a failure does not skip the next ones as a
    // chained && would.
    const bool a = co_await platform::preferences().remove(kInProgressKey);
    const bool b = co_await platform::preferences().remove(kInvoiceRefKey);
    const bool c = co_await platform::preferences().remove(kStartedAtKey);
    if (!(a && b && c)) {
        logPaymentCheckFailure(QStringLiteral("the marker could not be removed"));
    }
}

// The exchange leaves the store empty, so a second call gets nullopt.
std::optional<QString> InterruptedPayment::takeNotice()
{
    return std::exchange(pendingPaymentNotice(), std::nullopt);
}
