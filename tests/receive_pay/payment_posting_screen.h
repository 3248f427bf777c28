/*
 * Reads JSON bodies and write keys out of recorded exchanges, builds invoice rows, and plays the
 * user's side of a payment run. A test sets the answers on a FakeScreen, hands its host() to a
 * ReceivePaymentPosting, records, then reads the lists and counters. The host's callbacks point
 * back at the FakeScreen, so it must stay alive and in place while the posting can call them.
 * Answers are read when asked for, so a test can change them between runs or in the middle of one.
 */
#pragma once

// What the Receive Payment screen supplies to a recording, faked for the tests: every question
// and message is kept, and the answers are set by the test.

#include "books_backend/books_backend.h"
#include "retail/payments/payment_posting.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace paymenttest {

// A body that is not a JSON object gives an empty object, so a missing field reads as an empty
// string instead of failing here.
inline QJsonObject bodyOf(const books::Exchange& e)
{
    return QJsonDocument::fromJson(e.body).object();
}

// A request without the header gives an empty key; two such requests compare equal, so presence
// needs a check of its own.
inline QByteArray keyOf(const books::Exchange& e)
{
    return e.header("Idempotency-Key").value_or(QByteArray());
}

inline PostingRow row(qint64 id, const QString& label, double due, double applied)
{
    PostingRow r;
    r.id = id;
    r.label = label;
    r.due = due;
    r.applied = applied;
    return r;
}

// What the screen would show and answer, kept for the checks.
struct FakeScreen {
    bool confirmAnswer = true;
    bool depositedAnswer = true;
    bool isOpen = true;
    QStringList confirms; // title, then body
    QStringList confirmActions;
    int depositedQuestions = 0;
    QStringList errors;
    QStringList successes;
    QString failureTitle;
    QString failureLine;
    QStringList failureItems;
    QList<std::optional<QMap<qint64, double>>> reloads;
    int closes = 0;
    int recorded = 0;
    QList<qint64> replacedWith;

    // The coroutines are static and take the screen as a parameter because parameters live in the
    // coroutine frame, while a lambda's captures do not.
    static QCoro::Task<bool> confirm(FakeScreen* s, QString title, QString body, QString action)
    {
        s->confirms << title << body;
        s->confirmActions << action;
        co_return s->confirmAnswer;
    }
    static QCoro::Task<bool> deposited(FakeScreen* s)
    {
        ++s->depositedQuestions;
        co_return s->depositedAnswer;
    }
    static QCoro::Task<void> failures(FakeScreen* s, QString title, QString line, QStringList items)
    {
        s->failureTitle = title;
        s->failureLine = line;
        s->failureItems = items;
        co_return;
    }
    static QCoro::Task<void> reload(FakeScreen* s, std::optional<QMap<qint64, double>> retry)
    {
        s->reloads.append(retry);
        co_return;
    }
    static QCoro::Task<bool> allowed(QString, QString) { co_return true; }

    ReceivePaymentHost host()
    {
        ReceivePaymentHost h;
        h.isOpen = [this] { return isOpen; };
        h.ensureRight = &FakeScreen::allowed;
        h.confirm = [this](QString t, QString b, QString a) { return confirm(this, t, b, a); };
        h.confirmDeposited = [this] { return deposited(this); };
        h.showError = [this](QString t) { errors << t; };
        h.showSuccess = [this](QString t) { successes << t; };
        h.showFailures = [this](QString t, QString l, QStringList i) {
            return failures(this, t, l, i);
        };
        h.reload = [this](std::optional<QMap<qint64, double>> r) { return reload(this, r); };
        h.recorded = [this] { ++recorded; };
        h.replaced = [this](qint64 id) { replacedWith << id; };
        h.close = [this] {
            ++closes;
            return true;
        };
        return h;
    }
};

} // namespace paymenttest
