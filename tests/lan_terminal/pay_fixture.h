/*
 * Runs the card dialog's state against a terminal held in memory, without a socket. FakeConnector
 * writes the dialog's frames and calls into a FakeTerminal, and text pushed there goes back to the
 * dialog through the listener it registered. The test and the connector share the terminal, so a
 * test can script it before the start and read its counters after the state is gone. A test that
 * wants a new terminal replaces term before make() or start(), since the connector keeps the one
 * it was given. Timed steps of the dialog run when advance() moves the fake clock.
 */
#pragma once

// The LAN card dialog's state driven on the fake clock through a connector of the test's own: the
// test pushes what the terminal sends and reads what the dialog sent.

#include "harness.h"

#include "dialog/global_pay_state.h"
#include "functions/terminal_frames.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace paytest {

// The terminal's side, shared by the test and the connector.
struct FakeTerminal {
    // With false, ensure() fails and leaves no client behind.
    bool ensureOk = true;
    // Makes send() throw even while there is a client.
    bool throwOnSend = false;
    bool live = true;
    int ensureCalls = 0;
    int drops = 0;
    int begun = 0;
    int ended = 0;
    int batchReports = 0;
    // Set by a successful ensure() and cleared by releaseClient(); drop() leaves it as it is.
    bool client = false;
    bool listening = false;
    QStringList sent; // every frame the dialog wrote, as written
    GlobalPayConnector::Listener listener;
    // What batchReport() hands back, so a test fills it before the dialog asks.
    GlobalTerminalResult report;

    // What the dialog sent, decoded, with the message kind ("MSG" with the command, or "ACK").
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        for (QString f : sent) {
            // Works on a copy, because remove() edits the string and sent has to keep the frames
            // as written. A frame that is not JSON still gives an entry, an empty object.
            f.remove(terminal_frames::kStx).remove(terminal_frames::kEtx);
            out << QJsonDocument::fromJson(f.trimmed().toUtf8()).object();
        }
        return out;
    }
    // An ACK is matched by its message and a sale by the command inside data. Data that is not an
    // object gives an empty command, so such a message can match by its message alone.
    int count(const QString& kind) const
    {
        int n = 0;
        for (const QJsonObject& m : messages()) {
            const QString msg = m.value("message").toString();
            const QString cmd = m.value("data").toObject().value("command").toString();
            if (msg == kind || cmd == kind) {
                ++n;
            }
        }
        return n;
    }
    int sales() const { return count("Sale"); }
    int acks() const { return count("ACK"); }
    // Gives an empty object when no sale was sent.
    QJsonObject lastSale() const
    {
        QJsonObject last;
        for (const QJsonObject& m : messages()) {
            if (m.value("data").toObject().value("command").toString() == "Sale") {
                last = m;
            }
        }
        return last;
    }

    // Text pushed while the dialog is not listening is lost, not kept for later.
    void push(const QString& text)
    {
        if (listening && listener.text) {
            // detach() clears the stored listener, which would destroy the callback while it is
            // running, so a copy is called.
            const auto deliver = listener.text; // the dialog may stop listening while it reads
            deliver(text);
        }
    }
    void send(const QJsonObject& message)
    {
        push(terminal_frames::frame(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
    }
    void bare(const QString& message) { send(QJsonObject{{"message", message}, {"data", ""}}); }
    void error(const QString& text)
    {
        if (listening && listener.error) {
            const auto deliver = listener.error;
            deliver(text);
        }
    }
    void state(TerminalLinkState s)
    {
        if (listening && listener.state) {
            const auto deliver = listener.state;
            deliver(s);
        }
    }
};

// Holds no state of its own beyond the shared terminal, so what a test sets there takes effect on
// the next call.
class FakeConnector final : public GlobalPayConnector {
public:
    explicit FakeConnector(std::shared_ptr<FakeTerminal> t) : m_t(std::move(t)) {}
    // The address and port are ignored; success depends on ensureOk alone.
    QCoro::Task<bool> ensure(QString, int) override
    {
        ++m_t->ensureCalls;
        m_t->client = m_t->ensureOk;
        co_return m_t->ensureOk;
    }
    bool hasClient() const override { return m_t->client; }
    void releaseClient() override { m_t->client = false; }
    void send(const QString& frame) override
    {
        // Writing without a client throws, so a dialog that skips ensure() is caught.
        if (!m_t->client || m_t->throwOnSend) {
            throw std::runtime_error("write failed");
        }
        m_t->sent << frame;
    }
    void beginTransaction() override { ++m_t->begun; }
    void endTransaction() override { ++m_t->ended; }
    QCoro::Task<void> drop() override
    {
        // Counting is all this does, so tests see a drop by its number and not by a lost client.
        ++m_t->drops;
        co_return;
    }
    bool linkLive() const override { return m_t->live; }
    void listen(Listener l) override
    {
        m_t->listener = std::move(l);
        m_t->listening = true;
    }
    void detach() override
    {
        m_t->listening = false;
        m_t->listener = {};
    }
    bool listening() const override { return m_t->listening; }
    QCoro::Task<GlobalTerminalResult> batchReport() override
    {
        ++m_t->batchReports;
        co_return m_t->report;
    }

private:
    std::shared_ptr<FakeTerminal> m_t;
};

inline GlobalPayInputs saleInputs(const QString& amount = "10.00")
{
    GlobalPayInputs in;
    in.symbol = "$";
    in.ipAddress = "10.0.0.5";
    in.port = "8600";
    in.ecrId = "7";
    // The trailing ".0" is deliberate input: the dialog has to send the id as 123456789, the form
    // that Answer uses by default.
    in.requestId = "123456789.0";
    in.amount = amount;
    in.transactionType = "Credit";
    return in;
}

// The terminal's answer to a sale: `host`, `payment` and `emv` members go under data.data.
struct Answer {
    QString requestId = "123456789";
    QString result = "Success";
    QString errorMessage;
    QJsonObject host;
    QJsonObject payment;
    QJsonObject emv;

    QJsonObject frame() const
    {
        QJsonObject inner;
        // Empty parts are left out altogether, so a bare Answer has an empty inner object rather
        // than three empty members.
        if (!host.isEmpty()) {
            inner.insert("host", host);
        }
        if (!payment.isEmpty()) {
            inner.insert("payment", payment);
        }
        if (!emv.isEmpty()) {
            inner.insert("emv", emv);
        }
        // The parts sit two levels down, under data.data, beside the command result. An error code
        // is sent only together with an error text.
        return QJsonObject{{"message", "MSG"},
                           {"data", QJsonObject{{"requestId", requestId},
                                                {"response", "Sale"},
                                                {"cmdResult", QJsonObject{{"result", result},
                                                                          {"errorMessage", errorMessage},
                                                                          {"errorCode", errorMessage.isEmpty() ? "" : "E9"}}},
                                                {"data", inner}}}};
    }
};

// A full approval as a terminal sends it.
inline Answer approval(const QString& amount = "10.00")
{
    Answer a;
    // The amounts are text, tipAmount is the word "null" and surcharge is blank, so each test with
    // an approval also takes the dialog through these forms.
    a.host = QJsonObject{{"responseText", "APPROVED"}, {"responseCode", "00"}, {"approvalCode", "A12345"},
                         {"IsoRespCode", "00"}, {"totalAmount", amount}, {"tipAmount", "null"},
                         {"surcharge", ""}, {"responseId", "R-778"}, {"tranNo", "T-42"},
                         {"BankRespCode", "000"}};
    a.payment = QJsonObject{{"maskedPan", "476173******0010"}, {"cardType", "VISA"},
                            {"cardAcquisition", "TAP"}, {"transactionType", "CREDIT SALE"},
                            {"PinVerified", "0"}, {"AccountType", "CHEQUING"}, {"PosSequenceNbr", "000118"}};
    a.emv = QJsonObject{{"84", "A0000000031010"}, {"95", "0000000000"}, {"9B", "E800"}};
    return a;
}

// A dialog state on a fake terminal; started by start().
class PayTest : public ::testing::Test {
protected:
    // Binds the state to the terminal that term points to now, and records the value the dialog
    // closes with.
    void make(GlobalPayInputs in = saleInputs())
    {
        state = std::make_unique<GlobalPaymentStatusState>(in, std::make_unique<FakeConnector>(term));
        QObject::connect(state.get(), &GlobalPaymentStatusState::closed, state.get(),
                         [this](const QVariant& v) { closedWith = v; });
    }
    void start(GlobalPayInputs in = saleInputs())
    {
        make(in);
        state->start();
        // Lets the queued work run, so the first sale is already written when start() returns.
        kbtest::processEvents();
    }
    // Started and acknowledged.
    void startAcked(GlobalPayInputs in = saleInputs())
    {
        start(in);
        term->bare("ACK");
    }
    void TearDown() override
    {
        // An acknowledged exchange releases the terminal 800 ms after dispose(); the extra second
        // lets that finish before the state is destroyed.
        if (state) {
            state->dispose();
            kbtest::clock().advance(1s);
        }
        state.reset();
        // The probe result is static and would otherwise carry over to the next test.
        GlobalPaymentStatusState::resetReceiptProbe();
        kbtest::processEvents();
    }
    void advance(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        kbtest::processEvents();
    }
    // Lets the card log and the outbox (threads of their own) finish what was asked.
    static void settle() { kbtest::waitUntil([] { return false; }, 50ms); }
    // Passes at n or more, so n is the total since this terminal was made and not the number still
    // to come.
    bool waitAcks(int n) { return kbtest::waitUntil([&] { return term->acks() >= n; }); }

    std::shared_ptr<FakeTerminal> term = std::make_shared<FakeTerminal>();
    std::unique_ptr<GlobalPaymentStatusState> state;
    // Invalid until the dialog closes, which lets tests use isValid() to ask whether it has.
    QVariant closedWith;
};

} // namespace paytest
