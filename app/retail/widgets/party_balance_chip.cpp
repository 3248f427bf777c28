/*
 * Shows what a customer or supplier owes, or is owed, as a small coloured label fed by a shared
 * cache of balances. A chip asks the cache for one contact; the cache answers from its map while
 * that is fresh, joins a request already running, or starts one that brings the balances of the
 * whole side. A ledger change or a switch of company empties the cache and raises a generation
 * number, so a late answer cannot refill it. Each chip guards its own loads in the same way with a
 * sequence number.
 */
#include "retail/widgets/party_balance_chip.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "retail/services/books_session.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/shared_flight.h"

#include <QPointer>

#include <cmath>
#include <memory>

namespace {

// One request for one side's balances; callers that arrive while it runs wait for its end.
struct BalanceFetch {
    SharedFlight flight;
    // Stays empty when the request fails, which lets callers tell a failure from a contact without
    // a balance.
    std::optional<QMap<QString, double>> balances;
};

struct BalanceSide {
    std::optional<qint64> at; // monotonic ms of the fetch; none: nothing cached
    QMap<QString, double> map;
    QMap<QString, QString> foreign;
    std::shared_ptr<BalanceFetch> inFlight;
};

struct BalancesState {
    BalanceSide sides[2]; // customers, suppliers
    // Raised by every drop; a fetch that began under an older value fills nothing.
    int generation = 0;
    // Keeps the cache to a single ledger subscription, however many chips call listen().
    bool listening = false;
    std::optional<qint64> business;
};

BalancesState& balancesState()
{
    static ResetValue<BalancesState> state;
    return *state;
}

// The balances of another company are never shown for this one.
BalancesState& currentBalances()
{
    BalancesState& s = balancesState();
    const std::optional<qint64> bid = BooksSession::businessId();
    // The drop also cuts off a fetch begun for the previous company, because it raises the
    // generation that fetch will compare.
    if (s.business != bid) {
        PartyBalances::invalidate();
        s.business = bid;
    }
    return s;
}

// Longer than the REST core's GET limit.
constexpr std::chrono::seconds kBalanceJoinLimit{60};

QCoro::Task<void> runBalanceFetch(std::shared_ptr<BalanceFetch> fetch, bool supplier)
{
    // Taken before the request goes out. A fetch begun at generation 4 that returns at 5 still
    // answers its own callers but leaves the cached maps alone.
    const int generation = balancesState().generation;
    const RetailResult<QMap<QString, double>> answer =
        co_await RetailApi::instance().contactBalances(supplier);
    BalancesState& s = balancesState();
    BalanceSide& side = s.sides[supplier ? 1 : 0];
    // After a drop a newer fetch may occupy this slot, so it is cleared only if it still holds
    // this one.
    if (side.inFlight == fetch) {
        side.inFlight.reset();
    }
    if (answer.ok() && answer.data()) {
        fetch->balances = *answer.data();
        if (s.generation == generation) {
            side.at = platform::clock().monotonicMs();
            side.map = *answer.data();
            side.foreign.clear();
            const QMap<QString, QJsonValue> foreign =
                RetailApi::instance().contactForeign(supplier);
            for (auto it = side.map.cbegin(); it != side.map.cend(); ++it) {
                if (const std::optional<QString> label = foreignDueLabel(foreign.value(it.key()))) {
                    side.foreign.insert(it.key(), *label);
                }
            }
        }
    }
    // Reached after a failed answer too, so that joined callers are released. It must follow the
    // filling of the balances, which they read once they resume.
    fetch->flight.end();
}

} // namespace

void PartyBalances::listen()
{
    BalancesState& s = balancesState();
    if (!s.listening) {
        s.listening = true;
        LedgerChanges::subscribe([] { PartyBalances::invalidate(); });
    }
}

void PartyBalances::invalidate()
{
    BalancesState& s = balancesState();
    ++s.generation;
    for (BalanceSide& side : s.sides) {
        side.at.reset();
        side.map.clear();
        side.foreign.clear();
        // Left to finish for its own callers; later loads start afresh.
        side.inFlight.reset();
    }
}

QCoro::Task<std::optional<double>> PartyBalances::of(QString partyId, bool supplier)
{
    listen();
    BalanceSide& side = currentBalances().sides[supplier ? 1 : 0];
    // A contact missing from a fresh map counts as having a zero balance, not as unknown.
    if (side.at && platform::clock().monotonicMs() - *side.at < kFreshMs) {
        co_return side.map.value(partyId, 0.0);
    }
    std::shared_ptr<BalanceFetch> fetch = side.inFlight;
    if (fetch) {
        co_await fetch->flight.wait(kBalanceJoinLimit);
    } else {
        fetch = std::make_shared<BalanceFetch>();
        fetch->flight.begin();
        // Stored before the wait, so a call arriving meanwhile joins this request instead of
        // sending a second one.
        side.inFlight = fetch;
        co_await runBalanceFetch(fetch, supplier);
    }
    // Covers both a failed request and a join that ended before any answer came. The caller gets
    // nothing rather than a misleading zero.
    if (!fetch->balances) {
        co_return std::nullopt;
    }
    const double balance = fetch->balances->value(partyId, 0.0);
    co_return balance;
}

std::optional<QString> PartyBalances::foreignOf(const QString& partyId, bool supplier)
{
    // Reads the cache without fetching, so it finds a label only after of() has filled this side.
    const BalanceSide& side = currentBalances().sides[supplier ? 1 : 0];
    const auto it = side.foreign.constFind(partyId);
    if (it == side.foreign.cend()) {
        return std::nullopt;
    }
    return *it;
}

namespace {

bool hasParty(const QString& partyId)
{
    return !partyId.isEmpty() && partyId != QLatin1String("0");
}

} // namespace

// A known balance takes precedence over loading, so a reload keeps the old amount on screen. With
// no balance, only a full-size chip that is loading shows a placeholder.
PartyBalanceChip::Look PartyBalanceChip::lookFor(const QString& partyId, bool supplier,
                                                 bool compact, std::optional<double> balance,
                                                 bool loading,
                                                 const std::optional<QString>& foreign)
{
    Look look;
    if (!hasParty(partyId)) {
        return look;
    }
    static const QColor grey(0x6B, 0x74, 0x90);
    if (!balance) {
        if (loading && !compact) {
            look.visible = true;
            look.text = QStringLiteral("Balance …");
            look.textColour = grey;
        }
        return look;
    }
    const double b = *balance;
    // Amounts under half a cent count as settled: 0.004 does, 0.005 does not. Compact chips then
    // show nothing.
    const bool settled = std::abs(b) < 0.005;
    if (settled && compact) {
        return look;
    }
    look.visible = true;
    look.chip = true;
    QString mark;
    QString meaning;
    if (settled) {
        meaning = QStringLiteral("Nothing open");
        look.textColour = grey;
        look.fill = QColor(0xEE, 0xF1, 0xF6);
    } else if (b > 0) {
        // The sign reads from each side's own view: 120 is Dr for a customer and Cr for a
        // supplier, and -120 swaps the marks. The amount is printed without its sign.
        mark = supplier ? QStringLiteral(" Cr") : QStringLiteral(" Dr");
        meaning = supplier ? QStringLiteral("You owe this vendor")
                           : QStringLiteral("This customer owes you");
        look.textColour = QColor(0xC2, 0x2F, 0x2F);
        look.fill = QColor(0xFC, 0xEB, 0xEB);
    } else {
        mark = supplier ? QStringLiteral(" Dr") : QStringLiteral(" Cr");
        meaning = supplier ? QStringLiteral("This vendor owes you a credit")
                           : QStringLiteral("This customer has a credit with you");
        look.textColour = QColor(0x0B, 0x8A, 0x5C);
        look.fill = QColor(0xE7, 0xF6, 0xEF);
    }
    look.text =
        (compact ? QString() : QStringLiteral("Balance ")) + RetailFmt::money(std::abs(b)) + mark;
    if (!settled && foreign) {
        look.text += QStringLiteral(" (") + *foreign + QLatin1Char(')');
    }
    look.tooltip = QStringLiteral("Balance — ") + meaning;
    return look;
}

PartyBalanceChip::PartyBalanceChip(QString partyId, bool supplier, bool compact, QWidget* parent)
    : QLabel(parent), m_partyId(std::move(partyId)), m_supplier(supplier), m_compact(compact)
{
    // The cache drops its balances before any chip reloads on a tick.
    PartyBalances::listen();
    // The callback holds a bare this pointer, so the destructor has to unsubscribe.
    m_subscription = LedgerChanges::subscribe([this] { load(); });
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    load();
}

PartyBalanceChip::~PartyBalanceChip()
{
    LedgerChanges::unsubscribe(m_subscription);
}

void PartyBalanceChip::setParty(const QString& partyId, bool supplier)
{
    if (partyId == m_partyId && supplier == m_supplier) {
        return;
    }
    m_partyId = partyId;
    m_supplier = supplier;
    // Cleared so that the previous contact's amount is not shown under the new one while loading.
    m_balance.reset();
    load();
}

void PartyBalanceChip::load()
{
    // Raised even when there is no contact, so an answer still on its way for the earlier one is
    // dropped.
    ++m_seq;
    if (!hasParty(m_partyId)) {
        m_balance.reset();
        m_loading = false;
        render();
        return;
    }
    m_loading = true;
    render();
    runLoad(QPointer<PartyBalanceChip>(this), m_seq, m_partyId, m_supplier);
}

QCoro::Task<void> PartyBalanceChip::runLoad(QPointer<PartyBalanceChip> self, int seq,
                                            QString partyId, bool supplier)
{
    const std::optional<double> balance = co_await PartyBalances::of(partyId, supplier);
    // An answer for an older load, or for a contact the chip no longer shows, is dropped.
    if (!self || self->m_seq != seq) {
        co_return;
    }
    // A failed load stores no balance, and with loading over the chip hides.
    self->m_balance = balance;
    self->m_loading = false;
    self->render();
}

void PartyBalanceChip::render()
{
    const Look look =
        lookFor(m_partyId, m_supplier, m_compact, m_balance, m_loading,
                m_balance ? PartyBalances::foreignOf(m_partyId, m_supplier) : std::nullopt);
    // Shown only inside its parent: a chip never becomes a window of its own.
    if (!look.visible) {
        hide();
    } else if (parentWidget()) {
        show();
    }
    setText(look.text);
    setToolTip(look.tooltip);
    if (look.chip) {
        setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-weight: bold;"
                                     " border-radius: 6px; padding: 2px 8px; }")
                          .arg(look.textColour.name(), look.fill.name()));
    } else {
        setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(look.textColour.name()));
    }
}
