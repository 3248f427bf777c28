#pragma once

// How much a customer owes or is owed (or the business owes a supplier), as a small coloured
// label, and the process-wide cache of balances that feeds every chip with one request per side.

#include <QColor>
#include <QCoroTask>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QString>

#include <optional>

// Balances of one side (customers, or suppliers) in the business currency: positive means the
// customer owes the business, or the business owes the supplier. A side's balances are used for
// 60 seconds and dropped at every tick of the ledger; chips of one side that load together share
// one request.
class PartyBalances {
public:
    static constexpr qint64 kFreshMs = 60 * 1000;

    // The balance of one contact: 0 when the side's map lacks it, none when the side's balances
    // could not be had.
    static QCoro::Task<std::optional<double>> of(QString partyId, bool supplier);
    // The contact's foreign-currency label from the side's last fetch ("USD 40.00"), or none.
    static std::optional<QString> foreignOf(const QString& partyId, bool supplier);
    // Drops both sides' balances and labels. A fetch under way still answers its own callers,
    // but neither fills the cache nor serves a later load.
    static void invalidate();
    // Subscribes `invalidate` to the ledger's ticks, once; every chip calls it before it
    // subscribes itself, so the cache is dropped before any chip reloads.
    static void listen();
};

// The chip of one contact; `compact` (inside option tiles) leaves out the word "Balance" and shows
// nothing while loading or when settled. Make it with its parent. It reloads at every ledger tick.
class PartyBalanceChip : public QLabel {
    Q_OBJECT
public:
    PartyBalanceChip(QString partyId, bool supplier, bool compact, QWidget* parent = nullptr);
    ~PartyBalanceChip() override;

    void setParty(const QString& partyId, bool supplier);

    // What a chip shows for a state; `visible` false means nothing.
    struct Look {
        bool visible = false;
        QString text;
        QString tooltip;
        QColor textColour;
        QColor fill;
        bool chip = false; // a filled chip, not plain grey text
    };
    static Look lookFor(const QString& partyId, bool supplier, bool compact,
                        std::optional<double> balance, bool loading,
                        const std::optional<QString>& foreign);

    std::optional<double> balance() const { return m_balance; }
    bool loading() const { return m_loading; }

private:
    void load();
    void render();
    static QCoro::Task<void> runLoad(QPointer<PartyBalanceChip> self, int seq, QString partyId,
                                     bool supplier);

    QString m_partyId;
    bool m_supplier;
    bool m_compact;
    std::optional<double> m_balance;
    bool m_loading = false;
    int m_seq = 0;
    int m_subscription = 0;
};
