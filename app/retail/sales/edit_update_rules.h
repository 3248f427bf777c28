#pragma once

// The plain decisions of updating a corrected invoice: which buttons the rail offers, the
// payment list the update sends, the damaged write-off lines and the outcome texts. No widget
// and no request here; the screen's correction members (invoice_editor_edit.cpp) use them.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// "card", "credit" or "debit", in any letter case.
bool isCardMethod(const QString& method);

namespace edit_update {

inline const QString kChargeMore = QStringLiteral("charge_more");
inline const QString kNoChange = QStringLiteral("no_change");
inline const QString kRefundOriginal = QStringLiteral("refund_original");

// The mode the F9 key and save-and-new start for this money delta; none below -0.005 (the
// cashier chooses how to refund).
std::optional<QString> keyMode(double moneyDelta);

// What the invoice took by one method: payment lines marked as returns are left out; the
// method is the line's own text ("cash" when missing); methods in the order they first occur.
struct MethodPaid {
    QString method;
    double paid = 0;
};
QList<MethodPaid> paidByMethod(const QList<QVariantMap>& originalPayments);

// One refund button of the rail.
struct RefundChoice {
    QString method;
    QString label;   // "Refund $10.00 — cash", "Refund $10.00 — card card (terminal)"
    bool primary = false;
    bool enabled = true;          // before the saving flag is applied
    std::optional<QString> note;  // "Card took only $30.00 — refund the rest another way."
};
QList<RefundChoice> refundChoices(const QList<QVariantMap>& originalPayments, double refund);

// The rail's action area while an invoice is corrected.
struct EditButtons {
    enum class Kind { cancelOnly, collect, update, refund };
    Kind kind = Kind::update;
    QString primaryLabel;             // collect, update: the big button's label
    std::optional<QString> noteAfter; // update: the Receivables note
    QList<RefundChoice> refunds;      // refund
    bool creditNoteEnabled = false;   // refund, before the saving flag is applied
    QString creditNoteNote;           // refund: the note under the credit-note button
    QString emptyNote;                // cancelOnly
    QString cancelLabel;              // cancelOnly: "Cancel invoice <ref>…"
};
struct EditButtonInputs {
    QString ref;
    bool hasLines = true;
    double moneyDelta = 0;
    QString payState = QStringLiteral("paid");
    double balanceAfter = 0;
    QList<QVariantMap> originalPayments;
    bool walkIn = false;
    bool hasReturnedLines = false;
};
EditButtons editButtons(const EditButtonInputs& in);

// The payment list an update writes to `payment_lines`: the original payments copied, then in
// "charge_more" the collect line (the settle method, "e-transfer" sent as "bank_transfer") and
// in "refund_original" the refund line (the refund method as chosen, `is_return` 1).
QList<QVariantMap> updatePaymentLines(const QList<QVariantMap>& originalPayments,
                                      const QString& mode, double moneyDelta,
                                      const QString& settleMethod, const QString& refundMethod);

// The stock lines of a damaged write-off, one per captured item: product, variation, quantity
// and unit price, then location and sell line only when captured.
QList<QVariantMap> damagedWriteOffLines(const QList<QVariantMap>& damagedItems);

// The green result message of a recorded update (before the write-off sentence).
QString resultMessage(const QString& mode, const QString& ref, double moneyDelta,
                      const QString& refundMethod, bool refundedOnTerminal);

// The sentence the damaged write-off appends; none when nothing was removed as damaged.
struct WriteOff {
    bool anyDamaged = false;
    int lines = 0;
    std::optional<QString> reference; // recorded
    std::optional<QString> failure;   // refused
};
QString writeOffSentence(const WriteOff& w);

// A card refund no terminal of this till makes: the question the cashier answers once the card
// machine made it, and the result message that says it was recorded on that word.
QString manualCardRefundQuestion(double refund, const QString& method);
QString manualCardRefundText(const QString& ref, double moneyDelta, const QString& method);

// The note under "Retry update", and what stops discarding the correction meanwhile.
QString retryNote(const QString& ref);
QString retryBlocksDiscardText(const QString& ref);

// The label of the update button once an update was refused after the card was charged or
// refunded: the same payments are sent again and nothing is charged.
inline const QString kRetryUpdateLabel = QStringLiteral("Retry update");

} // namespace edit_update

// An update the books refused after the terminal charged or refunded the card: its payments
// (the terminal's line kept) wait here, per invoice id, for "Retry update"; while one waits the
// correction cannot be discarded.
struct HeldEditUpdate {
    QString invoiceId;
    QString mode;
    double moneyDelta = 0;
    QString refundMethod;
    bool refundedOnTerminal = false;
    QList<QVariantMap> payments;
    QString outboxReqId; // the payment outbox row of the card charge or refund
};
class HeldEditUpdates {
public:
    static void hold(const HeldEditUpdate& update);
    static std::optional<HeldEditUpdate> of(const QString& invoiceId);
    static void release(const QString& invoiceId);
};
