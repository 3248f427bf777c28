#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <chrono>
#include <deque>
#include <optional>

// One recorded step of a watched card transaction.
struct TerminalWatchdogEvent {
    qint64 elapsedMs = 0;
    QString name;
    QString detail;
};

// Watches the open LAN card transaction: keeps a bounded record of its exchange with card
// numbers masked, picks the card brand, entry mode and last terminal state out of the traffic,
// and files a stall report 90 s and 300 s after the start (and a recovery report when a reported
// transaction ends), so support can see where the terminal went quiet.
class TerminalWatchdog final : public QObject {
    Q_OBJECT
public:
    using Fields = QList<QPair<QString, QVariant>>;

    static constexpr std::chrono::milliseconds kStallAfter{90'000};
    static constexpr std::chrono::milliseconds kStuckAfter{300'000};
    static constexpr int kMaxEvents = 200;

    static TerminalWatchdog& instance();

    void begin(std::optional<double> amount, const QString& flow, std::optional<QString> invoice,
               const QString& requestId);
    void note(const QString& event, const Fields& fields = {});
    void end(const QString& outcome);

    // Masks every run of 12 to 19 digits standing as a word of its own (also when its digits are
    // joined by single spaces or dashes): its first 2 digits, "****REDACTED****", its last 4.
    static QString redact(const QString& text);
    // Amounts in their shortest form with at least one decimal (25.0, 12.5).
    static QString amountText(double amount);

    bool active() const { return m_active; }
    const std::deque<TerminalWatchdogEvent>& events() const { return m_events; }
    std::optional<QString> cardType() const { return m_cardType; }
    std::optional<QString> entryMode() const { return m_entryMode; }
    std::optional<QString> lastTerminalState() const { return m_lastState; }

private:
    TerminalWatchdog();
    void resetState();
    void harvest(const QString& detail);
    void report(const QString& kind);
    void emitReport(qint64 elapsedMs, const QString& kind, const QString& summary);
    QString reportText(qint64 elapsedMs, const QString& kind, const QString& summary) const;
    void stop();
    qint64 elapsedMs() const;

    std::deque<TerminalWatchdogEvent> m_events;
    int m_stallTimer = 0;
    int m_stuckTimer = 0;
    std::optional<qint64> m_startedAt; // monotonic
    QString m_flow;
    QString m_requestId;
    std::optional<double> m_amount;
    std::optional<QString> m_invoice;
    std::optional<QString> m_cardType;
    std::optional<QString> m_entryMode;
    std::optional<QString> m_lastState;
    bool m_reported = false;
    bool m_active = false;
};
