/*
 * Turns the backend's ledger check into a LedgerHealth value and keeps the last readable answer in
 * one state shared by the whole process. A refresh stops early while a read is running or the
 * answer is still fresh; otherwise it awaits the API, parses the map, stores the answer with its
 * two times and then notifies the listeners. Two counters guard that wait: the epoch moves when a
 * platform reset replaces the whole state, the generation when the answer is cleared. A read that
 * comes back to find either one moved stores nothing.
 */
#include "retail/accounting/ledger_health.h"

#include "platform/clock.h"
#include "retail/accounting/account_types.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "utils/listener_list.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// A count of the check: a number's whole part; missing or null reads 0. Anything else cannot be
// read, and neither can a number too large for a count.
std::optional<int> healthCount(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull()) {
        return 0;
    }
    // A count sent as text, such as "3", is refused, and one refused count makes fromJson() reject
    // the whole answer.
    if (!v.isDouble()) {
        return std::nullopt;
    }
    // Truncation goes towards zero, so 3.9 reads as 3. The range test has to come before the cast,
    // because casting a double outside int's range is undefined.
    const double whole = std::trunc(v.toDouble());
    if (!std::isfinite(whole) || std::abs(whole) > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

// Unlike healthCount(), this cannot fail: a number or numeric text is read (" 12.50 " gives 12.5)
// and everything else becomes 0, so a bad total does not cost the answer.
double healthAmount(const QJsonValue& v)
{
    // 17 significant digits carry a double through text and back unchanged.
    const QString text = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : QString();
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// The answer and its two times are set together by a kept read and emptied together by clear(), so
// a missing time means there is no answer.
struct HealthState {
    std::optional<LedgerHealth> last;
    std::optional<qint64> checkedAtMs;      // wall clock, for showing
    std::optional<qint64> checkedMonotonic; // for the 180 s rule
    bool busy = false;
    quint64 generation = 0; // moves at clear, so a read begun before it keeps nothing
    ListenerList<> listeners;
};

// Lives outside HealthState because a reset puts a fresh state in place whose generation is 0
// again. A read begun at generation 0 before the reset could not tell the difference by generation
// alone.
quint64& healthEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

HealthState& healthState()
{
    static HealthState state;
    // The static initializer registers the reset hook once, on first use. The hook assigns into
    // the same object, so a reference held across a wait stays valid.
    static const bool hooked = [] {
        platform::onReset([] {
            healthState() = HealthState{};
            ++healthEpoch();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

std::optional<LedgerHealth> LedgerHealth::fromJson(const QJsonObject& data)
{
    LedgerHealth h;
    // Only a JSON true sets the flags; a missing field reads false, although the struct's own
    // defaults are true.
    h.enabled = data.value(QStringLiteral("enabled")) == QJsonValue(true);
    h.healthy = data.value(QStringLiteral("healthy")) == QJsonValue(true);
    const std::optional<int> unposted = healthCount(data.value(QStringLiteral("unposted_count")));
    const std::optional<int> mismatched =
        healthCount(data.value(QStringLiteral("mismatched_count")));
    const std::optional<int> legacy = healthCount(data.value(QStringLiteral("legacy_rows")));
    if (!unposted || !mismatched || !legacy) {
        return std::nullopt;
    }
    h.unpostedCount = *unposted;
    h.mismatchedCount = *mismatched;
    h.legacyRows = *legacy;
    h.mismatchedTotal = healthAmount(data.value(QStringLiteral("mismatched_total")));
    const QJsonValue controls = data.value(QStringLiteral("control_accounts"));
    if (controls.isArray()) {
        for (const QJsonValue& c : controls.toArray()) {
            const QJsonObject control = c.toObject();
            // Only an explicit false lists a control account; one without the field is passed
            // over.
            if (!c.isObject() || control.value(QStringLiteral("balanced")) != QJsonValue(false)) {
                continue;
            }
            const QJsonValue label = control.value(QStringLiteral("label"));
            h.untiedControls.append(label.isUndefined() || label.isNull()
                                        ? QStringLiteral("A control account")
                                        : accountFieldText(label));
        }
    }
    const QJsonValue notes = data.value(QStringLiteral("notes"));
    if (notes.isArray()) {
        for (const QJsonValue& n : notes.toArray()) {
            h.notes.append(accountFieldText(n));
        }
    }
    return h;
}

// A ledger that is not enabled outranks all else. Otherwise the wording comes from the counts and
// untied controls, not from `healthy`: 2 unposted and the controls A and B give "2 document(s) not
// posted · A and B do not tie out".
QString LedgerHealth::headline() const
{
    if (!enabled) {
        return QStringLiteral("Nothing is reaching the ledger");
    }
    QStringList parts;
    if (unpostedCount > 0) {
        parts.append(QString::number(unpostedCount) + QStringLiteral(" document(s) not posted"));
    }
    if (mismatchedCount > 0) {
        parts.append(QString::number(mismatchedCount) +
                     QStringLiteral(" posted for the wrong amount"));
    }
    if (!untiedControls.isEmpty()) {
        parts.append(untiedControls.join(QStringLiteral(" and ")) +
                     QStringLiteral(" do not tie out"));
    }
    if (legacyRows > 0) {
        parts.append(QString::number(legacyRows) + QStringLiteral(" legacy row(s)"));
    }
    if (parts.isEmpty()) {
        return QStringLiteral("The books tie out");
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QCoro::Task<void> LedgerHealthService::refresh(bool force)
{
    HealthState& s = healthState();
    if (s.busy) {
        co_return; // the read in progress tells the listeners
    }
    if (!force && !stale()) {
        co_return;
    }
    const quint64 epoch = healthEpoch();
    const quint64 generation = s.generation;
    s.busy = true;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingHealth();
    // Tested before `busy` is touched: after a reset the flag belongs to the new state and may
    // stand for a newer read.
    if (epoch != healthEpoch()) {
        co_return;
    }
    // Lowered before the failure tests, so a failed read does not block the next one.
    s.busy = false;
    if (!r.ok() || !r.data() || generation != s.generation) {
        co_return;
    }
    const std::optional<LedgerHealth> read = LedgerHealth::fromJson(*r.data());
    if (!read) {
        qWarning().noquote() << QStringLiteral(
                                    "[LEDGER_HEALTH] the check's answer could not be read; "
                                    "the last answer stays: ") +
                                    QString::fromUtf8(QJsonDocument(*r.data())
                                                          .toJson(QJsonDocument::Compact))
                                        .left(400);
        co_return;
    }
    // The answer and times are stored before the notification, since listeners read them back
    // through last().
    s.last = *read;
    s.checkedAtMs = platform::clock().nowMs();
    s.checkedMonotonic = platform::clock().monotonicMs();
    s.listeners.notify();
}

void LedgerHealthService::clear()
{
    HealthState& s = healthState();
    s.last.reset();
    s.checkedAtMs.reset();
    s.checkedMonotonic.reset();
    ++s.generation;
    s.listeners.notify();
}

std::optional<LedgerHealth> LedgerHealthService::last()
{
    return healthState().last;
}

LedgerHealth LedgerHealthService::value()
{
    return healthState().last.value_or(LedgerHealth{});
}

std::optional<qint64> LedgerHealthService::checkedAtMs()
{
    return healthState().checkedAtMs;
}

bool LedgerHealthService::busy()
{
    return healthState().busy;
}

bool LedgerHealthService::stale()
{
    const HealthState& s = healthState();
    // Monotonic time keeps a changed wall clock from ageing or renewing the answer. Exactly
    // 180,000 ms is still fresh.
    return !s.checkedMonotonic ||
           platform::clock().monotonicMs() - *s.checkedMonotonic > kStaleAfterMs;
}

int LedgerHealthService::subscribe(std::function<void()> listener)
{
    return healthState().listeners.add(std::move(listener));
}

void LedgerHealthService::unsubscribe(int id)
{
    healthState().listeners.remove(id);
}
