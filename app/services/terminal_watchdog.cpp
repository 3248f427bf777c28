/*
 * Follows one card transaction at a time and turns its recorded events into a report when it lasts
 * too long. begin() clears the previous record and arms two one-shot timers, note() masks and
 * stores each event and reads card details out of some of them, and end() cancels what is still
 * armed. A timer that fires files a report but leaves the watch running, so that end() can file a
 * recovery later. All state sits in the single instance, and events noted while no transaction is
 * active are dropped.
 */
#include "services/terminal_watchdog.h"

#include "diagnostics/safe_run.h"
#include "functions/global_terminal_link.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/error_reporting_service.h"
#include "support/diag_counters.h"

#include <QDebug>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace {

// The order counts: harvest() takes the first entry found anywhere in the text, so "VISA DEBIT"
// gives VISA and not DEBIT.
const QStringList kCardBrands = {
    QStringLiteral("AMERICAN EXPRESS"), QStringLiteral("MASTERCARD"), QStringLiteral("MASTER CARD"),
    QStringLiteral("UNIONPAY"),         QStringLiteral("DISCOVER"),   QStringLiteral("INTERAC"),
    QStringLiteral("VISA"),             QStringLiteral("AMEX"),       QStringLiteral("DEBIT"),
    QStringLiteral("JCB")};
const QStringList kEntryModes = {QStringLiteral("CONTACTLESS"), QStringLiteral("SWIPE"),
                                 QStringLiteral("MANUAL"),      QStringLiteral("KEYED"),
                                 QStringLiteral("CHIP"),        QStringLiteral("TAP")};
// Here too the earlier entry wins when one text holds several: "READY DECLINED" gives DECLINED.
const QStringList kTerminalStates = {QStringLiteral("DECLINED"), QStringLiteral("APPROVED"),
                                     QStringLiteral("TIMEOUT"),  QStringLiteral("ERROR"),
                                     QStringLiteral("BUSY"),     QStringLiteral("READY")};
// Only the details of these events are searched, so words in other notes, such as the flow passed
// to begin(), cannot set the card type, entry mode or last state.
const QStringList kHarvested = {QStringLiteral("rx_chunk"), QStringLiteral("rx_chunk_ignored"),
                                QStringLiteral("terminal_ack_received"),
                                QStringLiteral("approval_like_seen")};

const QString kPlatform = QStringLiteral("macos"); // support's tools read this value

QString valueText(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // A plain toString() would write an amount of 25.0 as "25"; amountText() keeps the decimal.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        return TerminalWatchdog::amountText(v.toDouble());
    }
    return v.toString();
}

// Rounds to the nearest second, halves upward for these positive times: 90499 ms gives 90 and
// 90500 ms gives 91.
qint64 roundedSeconds(qint64 ms)
{
    return static_cast<qint64>(std::llround(static_cast<double>(ms) / 1000.0));
}

QCoro::Task<void> sendReportsNow()
{
    co_await ErrorReportingService::instance().sendErrorsNow();
}

} // namespace

TerminalWatchdog& TerminalWatchdog::instance()
{
    // Created on first use and never deleted, so the pointer held by the reset hook stays valid
    // for the life of the process.
    static TerminalWatchdog* watchdog = [] {
        auto* created = new TerminalWatchdog;
        platform::onReset([created] { created->resetState(); });
        return created;
    }();
    return *watchdog;
}

TerminalWatchdog::TerminalWatchdog() = default;

void TerminalWatchdog::resetState()
{
    // The clock is replaced with the platform: its timer ids are forgotten, not cancelled.
    m_stallTimer = 0;
    m_stuckTimer = 0;
    m_events.clear();
    m_startedAt.reset();
    m_flow.clear();
    m_requestId.clear();
    m_amount.reset();
    m_invoice.reset();
    m_cardType.reset();
    m_entryMode.reset();
    m_lastState.reset();
    m_reported = false;
    m_active = false;
}

// Measured on the monotonic clock, so setting the computer's time does not distort it. The result
// is 0 before the first begin().
qint64 TerminalWatchdog::elapsedMs() const
{
    return m_startedAt ? platform::clock().monotonicMs() - *m_startedAt : 0;
}

QString TerminalWatchdog::amountText(double amount)
{
    QString text = QString::number(amount, 'g', QLocale::FloatingPointShortest);
    // Infinite and not-a-number values and texts with an exponent stay as they are, since ".0"
    // after "1e+20" would no longer be a number.
    if (std::isfinite(amount) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString TerminalWatchdog::redact(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    // A whole run: nothing word-like before or after it, and no further digit joined to it.
    static const QRegularExpression run(
        QStringLiteral(R"((?<!\w)(?<!\d[ -])\d(?:[ -]?\d){11,18}(?![ -]?\d)(?!\w))"));
    // "1234 5678 9012 3456" becomes "12****REDACTED****3456": the separators are removed before
    // the first two and last four digits are taken. A text without a match comes out unchanged
    // through the final append.
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = run.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString digits = m.captured(0);
        digits.remove(QLatin1Char(' '));
        digits.remove(QLatin1Char('-'));
        // Match offsets refer to the original text, so the parts between runs are copied from
        // there, and the changed length of `out` does not matter. `last` is the end of the
        // previous run.
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += digits.left(2) + QStringLiteral("****REDACTED****") + digits.right(4);
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

void TerminalWatchdog::begin(std::optional<double> amount, const QString& flow,
                             std::optional<QString> invoice, const QString& requestId)
{
    // A transaction still open is replaced without a recovery report, even if a stall was reported
    // for it. stop() has to run before the timer ids are overwritten below, or the old timers
    // would stay armed and report on the new transaction.
    if (m_active) {
        note(QStringLiteral("watchdog_superseded"), {{QStringLiteral("previousFlow"), m_flow}});
        stop();
    }
    m_events.clear();
    m_startedAt = platform::clock().monotonicMs();
    m_flow = flow;
    m_requestId = requestId;
    m_amount = amount;
    m_invoice = std::move(invoice);
    m_cardType.reset();
    m_entryMode.reset();
    m_lastState.reset();
    m_reported = false;
    m_active = true;
    // Recorded only after the start time and the active flag are set, because note() needs both.
    // An absent amount or invoice is passed as an invalid QVariant, which note() leaves out.
    note(QStringLiteral("watchdog_begin"),
         {{QStringLiteral("flow"), flow},
          {QStringLiteral("amount"), m_amount ? QVariant(*m_amount) : QVariant()},
          {QStringLiteral("invoice"), m_invoice ? QVariant(*m_invoice) : QVariant()},
          {QStringLiteral("link"), GlobalTerminalLink::debugStateText()}});
    // Each callback first zeroes its own id, because a one-shot timer is spent once it fires and
    // stop() must not cancel it. Both timers run from the start of the transaction; new events do
    // not push them back.
    m_stallTimer = platform::clock().singleShot(kStallAfter, this, [this] {
        m_stallTimer = 0;
        report(QStringLiteral("STALLED"));
    });
    m_stuckTimer = platform::clock().singleShot(kStuckAfter, this, [this] {
        m_stuckTimer = 0;
        report(QStringLiteral("STILL_STUCK"));
    });
}

void TerminalWatchdog::note(const QString& event, const Fields& fields)
{
    if (!m_active && event != QLatin1String("watchdog_begin")) {
        return;
    }
    QStringList parts;
    for (const auto& [key, value] : fields) {
        if (!value.isValid() || value.isNull()) {
            continue;
        }
        parts << key + QLatin1Char('=') + valueText(value);
    }
    // Masking happens once, on the joined text and before it is searched or stored, so the event
    // details in a report are already masked.
    const QString detail = redact(parts.join(QLatin1Char(' ')));
    if (kHarvested.contains(event)) {
        harvest(detail);
    }
    m_events.push_back({elapsedMs(), event, detail});
    // The oldest events go first: from the 201st on, the beginning of the exchange is lost and the
    // latest 200 remain, which are the ones nearest the stall.
    while (static_cast<int>(m_events.size()) > kMaxEvents) {
        m_events.pop_front();
    }
}

// Card type and entry mode keep the first value found in a transaction, while the last state is
// overwritten by each later text that holds one. A text without a state leaves the earlier state
// in place.
void TerminalWatchdog::harvest(const QString& detail)
{
    if (detail.isEmpty()) {
        return;
    }
    const QString upper = detail.toUpper();
    if (!m_cardType) {
        for (const QString& brand : kCardBrands) {
            if (upper.contains(brand)) {
                m_cardType = brand;
                break;
            }
        }
    }
    if (!m_entryMode) {
        for (const QString& mode : kEntryModes) {
            if (upper.contains(mode)) {
                m_entryMode = mode;
                break;
            }
        }
    }
    for (const QString& state : kTerminalStates) {
        // A state must not touch a letter or underscore: READY is not found in "ALREADY" or
        // "NOT_READY", but it is in "READY." or "STATE=READY". Brands and entry modes are matched
        // as plain substrings instead.
        const QRegularExpression alone(QStringLiteral("(?<![A-Z_])") + state +
                                       QStringLiteral("(?![A-Z_])"));
        if (alone.match(upper).hasMatch()) {
            m_lastState = state;
            break;
        }
    }
}

// Run by both timers. It leaves m_active set, so events go on being recorded and the second timer
// can file a fuller report; m_reported makes end() file a recovery.
void TerminalWatchdog::report(const QString& kind)
{
    if (!m_active) {
        return;
    }
    m_reported = true;
    const qint64 ms = elapsedMs();
    DiagCounters::bump(QStringLiteral("sale_stuck")); // completes by itself
    // With the flow "sale", an amount of 25 and 90000 ms this gives "Card terminal has not
    // responded for 90s (sale, $25.0)"; without an amount the brackets hold the flow alone.
    QString summary = QStringLiteral("Card terminal has not responded for %1s (").arg(roundedSeconds(ms)) +
                      m_flow;
    if (m_amount) {
        summary += QStringLiteral(", $") + amountText(*m_amount);
    }
    summary += QLatin1Char(')');
    emitReport(ms, kind, summary);
}

QString TerminalWatchdog::reportText(qint64 elapsed, const QString& kind,
                                     const QString& summary) const
{
    const QString never = QStringLiteral("(never reported by terminal)");
    QStringList lines = {
        QStringLiteral("DirarIZI CARD TERMINAL STALL REPORT"),
        QStringLiteral("Kind: ") + kind,
        QStringLiteral("Summary: ") + summary,
        QStringLiteral("Platform: ") + kPlatform,
        QString(),
        QStringLiteral("--- Transaction ---"),
        QStringLiteral("Flow        : ") + m_flow,
        QStringLiteral("Request id  : ") + m_requestId,
        QStringLiteral("Amount      : ") +
            (m_amount ? amountText(*m_amount) : QStringLiteral("(unknown)")),
        QStringLiteral("Invoice     : ") + m_invoice.value_or(QStringLiteral("(not yet assigned)")),
        QStringLiteral("Card type   : ") + m_cardType.value_or(never),
        QStringLiteral("Entry mode  : ") + m_entryMode.value_or(never),
        QStringLiteral("Last state  : ") + m_lastState.value_or(QStringLiteral("(none seen)")),
        QStringLiteral("Elapsed     : %1ms").arg(elapsed),
        QString(),
        QStringLiteral("--- Connection at report time ---"),
        GlobalTerminalLink::debugStateText(),
        QString(),
        QStringLiteral("--- Full exchange (ms since start) ---"),
    };
    if (m_events.empty()) {
        lines << QStringLiteral("(no events captured)");
    } else {
        // Gaps run from the previous kept event, the first from zero: events at 0, 120 and 90000
        // ms show +0, +120 and +89880. Once old events have been dropped, the first gap therefore
        // covers all the time before the oldest one kept.
        qint64 previous = 0;
        for (const TerminalWatchdogEvent& e : m_events) {
            // Name and detail go in through one arg() call after the numbers, so a "%1" inside a
            // detail is printed as it stands and not taken for a placeholder.
            lines << QStringLiteral("%1ms (+%2ms)  %3  %4")
                         .arg(e.elapsedMs, 7)
                         .arg(e.elapsedMs - previous, 6)
                         .arg(e.name, e.detail);
            previous = e.elapsedMs;
        }
        lines << QString()
              << QStringLiteral(
                     "The largest (+Nms) gap above is where it stopped. If that gap sits after a "
                     "frame was sent and before any rx_chunk, the terminal went quiet on us. If "
                     "there is no gap and events simply stop, the socket died without an error.");
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalWatchdog::emitReport(qint64 elapsed, const QString& kind, const QString& summary)
{
    // A standard exception ends here as a log line, so a report that fails cannot keep end() from
    // reaching stop().
    try {
        // A default QJsonValue is null, so unknown details are sent as explicit nulls and the set
        // of keys is the same in each report.
        const QJsonValue none;
        QJsonObject context{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("flow"), m_flow},
            {QStringLiteral("request_id"), m_requestId},
            {QStringLiteral("amount"), m_amount ? QJsonValue(*m_amount) : none},
            {QStringLiteral("invoice_no"), m_invoice ? QJsonValue(*m_invoice) : none},
            {QStringLiteral("card_type"), m_cardType ? QJsonValue(*m_cardType) : none},
            {QStringLiteral("entry_mode"), m_entryMode ? QJsonValue(*m_entryMode) : none},
            {QStringLiteral("last_terminal_state"), m_lastState ? QJsonValue(*m_lastState) : none},
            {QStringLiteral("elapsed_ms"), elapsed},
            {QStringLiteral("event_count"), static_cast<qint64>(m_events.size())},
            {QStringLiteral("link_state"), GlobalTerminalLink::debugStateJson()},
            {QStringLiteral("platform"), kPlatform},
            {QStringLiteral("occurred_at"),
             platform::clock().now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        };
        ErrorReportingService::instance().reportCustomError(
            QStringLiteral("CARD TERMINAL STALL: ") + summary, reportText(elapsed, kind, summary),
            QStringLiteral("TerminalWatchdog/") + kind, context);
        diagnostics::safeRun(&sendReportsNow);
        qWarning().noquote() << QStringLiteral("🚨 [TERMINAL_WATCHDOG] ") + kind +
                                    QStringLiteral(" — ") + summary;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("⚠️ [TERMINAL_WATCHDOG] failed to enqueue report: ") +
                                    QString::fromUtf8(e.what());
    }
}

// Only the timers and the active flag are cleared. The events and card details stay readable
// through the accessors until the next begin().
void TerminalWatchdog::stop()
{
    for (int* id : {&m_stallTimer, &m_stuckTimer}) {
        if (*id) {
            platform::clock().cancel(*id);
            *id = 0;
        }
    }
    m_active = false;
}

// A second call does nothing. The closing event is noted before stop(), because note() drops
// events once the watch is inactive, and before the recovery report, so that the report includes
// it.
void TerminalWatchdog::end(const QString& outcome)
{
    if (!m_active) {
        return;
    }
    const qint64 ms = elapsedMs();
    note(QStringLiteral("watchdog_end"),
         {{QStringLiteral("outcome"), outcome}, {QStringLiteral("totalMs"), ms}});
    if (m_reported) {
        emitReport(ms, QStringLiteral("RECOVERED"),
                   QStringLiteral("Card transaction recovered after %1s (outcome: ")
                           .arg(roundedSeconds(ms)) +
                       outcome + QLatin1Char(')'));
    }
    stop();
}
