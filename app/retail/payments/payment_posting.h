#pragma once

// Recording a payment: one payment is a run of postings (credits used, one payment per
// document under its own write key, discounts and underpayments written off, money left on
// account), each of which can fail alone. The run collects what failed, reports what went
// through, and keeps each document's write key for the retry.

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The one refusal of a payment over documents in more than one currency. `documents` are
// (label, currency code) pairs, an empty code for the home currency; none when they share one.
std::optional<QString> fxMixRefusal(const QList<std::pair<QString, QString>>& documents,
                                    const QString& homeCode);

// One write key per document, made at its first attempt and reused by every retry until that
// document's write succeeds. Lives as long as its form, across reloads.
class PaymentWriteKeys {
public:
    // The document's key, made now when it has none.
    QString keyFor(const QString& document);
    std::optional<QString> existing(const QString& document) const;
    // The payment reference the first attempt under the key carried: a retry sends the same
    // request, so it carries it again.
    QString referenceSentWith(const QString& document) const;
    void noteReferenceSent(const QString& document, const QString& reference);
    // The write went through: the next write of that document is a new one.
    void succeeded(const QString& document);
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    struct Entry {
        QString key;
        QString reference;
        bool referenceNoted = false;
    };
    QHash<QString, Entry> m_keys;
};

// What a posting run needs of its screen on either side of the books: the parts both forms
// answer alike. A missing one does nothing.
struct PaymentFormHost {
    std::function<bool()> isOpen;
    // BooksAccess.ensureAction for the payments module.
    std::function<QCoro::Task<bool>(QString subTab, QString action)> ensureRight;
    std::function<void(QString)> showError;
    std::function<void(QString)> showSuccess;
    std::function<void(bool)> setBusy;
    // Links the pending attachments to the payment (0: none was returned).
    std::function<QCoro::Task<void>(qint64 paymentId)> flushAttachments;
    // Edit mode: the payment was replaced, under this id.
    std::function<void(qint64 paymentId)> replaced;
    // Leaves the form; false when nothing could be popped.
    std::function<bool()> close;
};

// Lets a form's state answer the common host parts: open until the state closes (unless the
// screen set it), and the busy flag kept on the state with a repaint; the screen's own busy step
// still runs after it.
template <typename State> void bindFormHostToState(PaymentFormHost& host, State* state)
{
    const QPointer<State> s(state);
    if (!host.isOpen) {
        host.isOpen = [s] { return s && !s->closed(); };
    }
    host.setBusy = [s, screen = host.setBusy](bool on) {
        if (s) {
            s->busy = on;
            emit s->changed();
        }
        if (screen) {
            screen(on);
        }
    };
}

// What a form's posting run keeps across presses: the screen's host, one write key per
// document, the write key of an edit's replacement and the busy flag. The running press holds it
// too, so it may outlive the form. `Host` has isOpen, setBusy, showError and showSuccess.
struct PostingRunCore {
    PaymentWriteKeys keys;
    std::optional<QString> editWriteKey;
    bool busy = false;
};
template <typename Host> struct PostingRunState : PostingRunCore {
    Host host;

    bool open() const { return !host.isOpen || host.isOpen(); }
    void setBusy(bool on)
    {
        busy = on;
        if (host.setBusy) {
            host.setBusy(on);
        }
    }
    // The run's requests are answered: the busy flag drops, on the screen too while the form is
    // open. False when the form went meanwhile, so the run shows nothing more.
    bool endRequests()
    {
        if (!open()) {
            busy = false;
            return false;
        }
        setBusy(false);
        return true;
    }
    // After a run that recorded `postings`, the files attached before the payment existed go to
    // its first payment (0: none was returned). False when the form went meanwhile.
    QCoro::Task<bool> attachToFirst(int postings, std::optional<qint64> firstPaymentId)
    {
        if (postings > 0 && host.flushAttachments) {
            const qint64 paymentId = firstPaymentId.value_or(0);
            auto flush = host.flushAttachments(paymentId);
            co_await std::move(flush);
        }
        co_return open();
    }
    void error(const QString& text) const
    {
        if (host.showError) {
            host.showError(text);
        }
    }
    void success(const QString& text) const
    {
        if (host.showSuccess) {
            host.showSuccess(text);
        }
    }
};

// One press of a form: nothing while a press runs, else the save of the edit or the new run.
// Both hold `shared`, so the run finishes even when the form goes meanwhile.
template <typename Shared, typename Input>
QCoro::Task<void> runPress(std::shared_ptr<Shared> shared, Input input,
                           QCoro::Task<void> (*newRun)(std::shared_ptr<Shared>, Input),
                           QCoro::Task<void> (*editRun)(std::shared_ptr<Shared>, Input))
{
    if (shared->busy) {
        co_return;
    }
    const bool editing = input.editing();
    auto run = editing ? editRun(shared, std::move(input)) : newRun(shared, std::move(input));
    co_await std::move(run);
}

// What a form reads of its posting run.
class PostingRunHandle {
public:
    const PaymentWriteKeys& writeKeys() const { return m_core->keys; }
    std::optional<QString> editWriteKey() const { return m_core->editWriteKey; }
    // A press runs; a second press does nothing meanwhile.
    bool busy() const { return m_core->busy; }

protected:
    std::shared_ptr<PostingRunCore> m_core;
};

// What one run of postings did.
struct PostingTally {
    QStringList failures; // in the order they happened
    int postings = 0;     // postings that went through
    double booked = 0;    // the money they booked
    std::optional<qint64> firstPaymentId;
    QString sharedReference; // the first `payment_ref_no` the run was given
    // Rows whose payment did not record → the amount the user meant for them.
    QMap<qint64, double> retry;

    void failed(const QString& text) { failures.append(text); }
    bool anyFailed() const { return !failures.isEmpty(); }
    // Holds the first payment id and reference an answer gives.
    void tookAnswer(const QJsonObject& data);
};

// One open invoice or journal charge as the posting sees it.
struct PostingRow {
    qint64 id = 0;
    QString label;
    double due = 0; // after discount
    double applied = 0;
    double creditApplied = 0;
    double discount = 0;
    QString fxCurrency; // empty: a home-currency row
    double fxForeignDue = 0;
    double rate = 0; // the rate applied to the row; 0 until one is
    bool hasFx() const { return !fxCurrency.isEmpty(); }
    bool receivesMoney() const { return applied > 0.004; }
};
struct PostingCredit {
    QString id;
    QString label;
    double applied = 0;
};

// A filled-in Receive Payment form, as recording and saving an edit read it.
struct ReceivePaymentInput {
    QString contactId;
    QString contactName;
    QList<PostingRow> rows; // oldest first
    QList<PostingCredit> credits;
    // The form's figures.
    double amount = 0; // the payment, without surcharge
    double surcharge = 0;
    double surchargePct = 0;
    QString surchargeRecordedAs;
    QString surchargePctText;
    QString method = QStringLiteral("cash");
    QString reference; // the reference field's text
    QDateTime date;
    std::optional<qint64> depositTo;
    std::optional<qint64> depositToSent;
    bool depositFieldShown = false;
    bool writeOff = false;
    std::optional<qint64> writeOffAccount;
    std::optional<qint64> discountAccount;
    double fxRate = 0;
    QString fxCurrency;
    QString homeCurrency;
    // Edit mode: the recorded receipt; empty for a new payment.
    QJsonObject receipt;
    QString originalReference;
    QString editSurchargeInvoiceNo; // empty: the receipt's surcharge is no invoice
    bool editSurchargeIsInvoice = false;

    bool editing() const { return !receipt.isEmpty(); }
    double applied() const;
    double creditApplied() const;
    double unapplied() const;
    double underpaid() const;
    double discounts() const;
};

// What recording needs of its screen. The screen supplies each; a missing one does nothing
// (a missing question answers no).
struct ReceivePaymentHost : PaymentFormHost {
    std::function<QCoro::Task<bool>(QString title, QString body, QString action)> confirm;
    // "Transaction deposited": OK answers true.
    std::function<QCoro::Task<bool>()> confirmDeposited;
    std::function<QCoro::Task<void>(QString title, QString line, QStringList items)> showFailures;
    // Loads the form again. After a partial failure `retry` holds the rows whose payment did
    // not record with the amounts meant for them: they get those back (at most their new due),
    // the other rows nothing, and the amount is their sum, so a retry never pays more than was
    // entered. None: a plain reload.
    std::function<QCoro::Task<void>(std::optional<QMap<qint64, double>> retry)> reload;
    std::function<QCoro::Task<void>(qint64 accountId)> rememberDeposit;
    std::function<void()> recorded;
};

// Records a Receive Payment form (or saves the edit of a recorded receipt). One per form: the
// write keys it holds outlive failed recordings and reloads.
class ReceivePaymentPosting : public PostingRunHandle {
public:
    explicit ReceivePaymentPosting(ReceivePaymentHost host);

    // Takes a snapshot of the form and runs the whole recording; returns when done.
    QCoro::Task<void> record(ReceivePaymentInput input);

    // The refusal of a new payment, before anything is asked or sent; none when it may go.
    static std::optional<QString> refusal(const ReceivePaymentInput& input);
    static std::optional<QString> editRefusal(const ReceivePaymentInput& input);
    // The confirmation's title and body.
    static std::pair<QString, QString> confirmation(const ReceivePaymentInput& input);
    static std::pair<QString, QString> editConfirmation(const ReceivePaymentInput& input);

    // What one form keeps; the running recording holds it too, so it may outlive the form.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

class ReceivePaymentState;

// What recording reads of a Receive Payment form.
ReceivePaymentInput postingInputOf(const ReceivePaymentState& state);
// Lets the form's state answer the host's own parts: open until the state closes, the busy flag
// kept on it (a repaint follows), the reload as its load (failed rows keeping their amounts),
// and the deposit account remembered for money received. Parts the screen set already stay; the
// busy flag reaches both.
void bindHostToState(ReceivePaymentHost& host, ReceivePaymentState* state);
