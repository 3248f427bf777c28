#pragma once

#include "services/gp_cloud_result.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The answer to starting a command on the cloud terminal.
struct GpCloudStart {
    bool ok = false;
    // Why it was not accepted; empty when accepted.
    QString message;
    // The command as the relay describes it; on a refusal the relay's `data`, possibly empty.
    std::optional<GpCloudResult> result;
    // The request reached the relay but no answer came back: the terminal may already be running
    // the command, so the cashier must check it before charging again.
    bool sent = false;

    static GpCloudStart accepted(GpCloudResult result);
    static GpCloudStart rejected(QString message, std::optional<GpCloudResult> result = std::nullopt,
                                 bool sent = false);
};

// The till's client of the books backend's card terminal relay (paths under "gp-uci/"). It keeps
// no state of its own beyond the last enablement answer: what it remembers lives in the
// preference store.
class GlobalPayCloudService {
public:
    static inline const QString kDeviceReferenceKey = QStringLiteral("gp_cloud_device_reference");
    static inline const QString kEnabledKey = QStringLiteral("isGlobalCloudEnabled");
    // Followed by the user id: each user's own switch.
    static inline const QString kUserSwitchPrefix = QStringLiteral("isGlobalCloudEnabled:u");

    static inline const QString kNoTerminalText = QStringLiteral(
        "No terminal is bound to this till. Open Settings → Global Pay Cloud and enter the device "
        "reference.");
    static inline const QString kUnreachableText = QStringLiteral(
        "Could not reach the DirarIZI server. Check the internet connection and try again — no "
        "card has been charged.");
    static inline const QString kNoAnswerText = QStringLiteral(
        "The DirarIZI server did not answer — the terminal may already have this charge. Check "
        "the terminal before charging again.");

    // Command starts. `amount` is two-decimal text (12.50).
    static QCoro::Task<GpCloudStart> startSale(QString amount, QString idempotencyKey,
                                               QString invoiceNo);
    static QCoro::Task<GpCloudStart> startRefund(QString amount, QString idempotencyKey,
                                                 QString invoiceNo, QString originalInvoiceNo,
                                                 QString originalTrnId);
    static QCoro::Task<GpCloudStart> startReverse(QString idempotencyKey, QString invoiceNo,
                                                  QString originalTrnId);
    static QCoro::Task<GpCloudStart> closeBatch();
    static QCoro::Task<GpCloudStart> ping();

    // prefix + "_" + microseconds since the epoch (strictly increasing within the process).
    static QString newIdempotencyKey(const QString& prefix);
    // The trimmed device reference bound to this till; "" when none.
    static QString deviceReference();

    // The command's current state after a long poll; none is "no news" (never sooner than 1 s
    // after the question, so a caller's loop cannot spin on a dead network).
    static QCoro::Task<std::optional<GpCloudResult>> pollResult(QString dvcId);
    // The terminal's raw reply for a command, as the relay stored it.
    static QCoro::Task<std::optional<OrderedJson>> rawFor(QString dvcId);
    // The relay's batch figures for this till's terminal: only a successful answer counts.
    static QCoro::Task<std::optional<OrderedJson>> batchSummary();
    // The relay's record of the sale with this invoice number.
    static QCoro::Task<std::optional<GpCloudResult>> originalFor(QString invoiceNo);
    // The newest 100 commands, as the relay orders them; empty on any failure.
    static QCoro::Task<QList<GpCloudResult>> commands();
    static QCoro::Task<std::optional<OrderedJson>> loadSettings();
    static QCoro::Task<QList<OrderedJson>> devices();
    // None on success, else the text for the user.
    static QCoro::Task<std::optional<QString>> saveSettings(OrderedJson settings);
    static QCoro::Task<std::optional<QString>> claimDevice(QString deviceReference);
    static QCoro::Task<void> setDeviceReference(QString deviceReference);

    // Recovers this till's device reference from the relay when none is stored.
    static QCoro::Task<bool> restoreFromServer();
    // `isGlobalCloudEnabled` becomes the signed-in user's own switch (false for a user id below
    // 1 or an unset switch).
    static QCoro::Task<void> applyForSignedInUser();
    // Stores the cloud switch for the signed-in user (and for this till).
    static QCoro::Task<void> setForSignedInUser(bool on);

    // Whether the cloud path is on: the switch and a bound terminal. Reused for 30 s.
    static QCoro::Task<bool> isEnabled();
    // The last answer computed in this process (false before the first).
    static bool lastAnswer();
    // The next isEnabled reads the preferences again; the last answer stays.
    static void forgetKeptAnswer();

    // At most 300 characters of a reply for the log, "…" marking a cut.
    static QString preview(const QString& text);
};
