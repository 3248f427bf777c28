#pragma once

#include "functions/global_card_log.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>

// What one look at a card request found.
struct LateCardAnswer {
    enum class State { pending, approved, declined };
    State state = State::pending;
    // The amount the provider says it took, with two decimals.
    QString amount;
    // The card-log entry of an approval (its amount and status are set here).
    CardLogEntry entry;
};

// Follows a card request whose payment screen closed without a verdict, so a charge the
// terminal approves afterwards is not left unseen: asks for it every 10 s for 10 minutes. A
// late approval is written to the card log at the amount taken and shown to the cashier; it is
// never booked as a sale by itself.
class LateCardVerdict : public QObject {
    Q_OBJECT
public:
    using Ask = std::function<QCoro::Task<LateCardAnswer>()>;
    using NoticeSink = std::function<void(const QString&)>;

    static constexpr std::chrono::seconds kInterval{10};
    static constexpr std::chrono::minutes kFollowFor{10};

    static LateCardVerdict& instance();

    // Starts following `requestId` (a second call for the same id does nothing). `ask` must not
    // hold on to a closed screen.
    void follow(const QString& requestId, const QString& currencySymbol, Ask ask);
    bool isFollowing(const QString& requestId) const;

    // The notice of a late approval.
    static QString noticeText(const QString& symbol, const QString& amount, const QString& id);
    // Where notices go; by default a message over the active window.
    void setNoticeSink(NoticeSink sink);
    QStringList notices() const { return m_notices; }

private:
    LateCardVerdict() = default;
    struct Followed {
        QString symbol;
        Ask ask;
        qint64 untilMs = 0;
        int timer = 0;
        bool asking = false;
    };
    void schedule(const QString& requestId);
    QCoro::Task<void> askOnce(QString requestId);
    void showNotice(const QString& text);

    std::map<QString, Followed> m_followed;
    NoticeSink m_sink;
    QStringList m_notices;
};
