/*
 * Follows one card request on the terminal until it is approved, declined or cancelled, and
 * returns the cashier's next step to the caller. The constructor starts a check at once and arms
 * the poll and stuck timers; a check asks the server and the cloud, examine reduces an answer to a
 * verdict or nothing, and onVerdict turns a verdict into state. The view is derived from that
 * state and redrawn by rebuild. The flags for closing, declined and cancelled end the polling and
 * make late answers be dropped. The dialog's own ways out go through closeWith, which accepts one
 * value only.
 */
#include "dialog/moneris_pay_dialog.h"

#include "dialog/dialog_colors.h"
#include "functions/global_card_log.h"
#include "functions/moneris_card_log.h"
#include "functions/moneris_cloud_service.h"
#include "services/decline_alarm.h"
#include "services/late_card_verdict.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QLayoutItem>
#include <QVBoxLayout>

namespace {

using S = MonerisCloudService;

// Built on first use, so the reset registration below does not depend on static initialisation
// order. An unset hook means the real alarm or follower is used.
MonerisPaymentStatus::Hooks& hooks()
{
    static MonerisPaymentStatus::Hooks h;
    return h;
}

const bool monerisDialogResetHook = [] {
    platform::onReset([] { hooks() = {}; });
    return true;
}();

// Exact text comparison, so an empty code is in no set.
bool inSet(const QString& code, std::initializer_list<const char*> set)
{
    for (const char* c : set) {
        if (code == QLatin1String(c)) {
            return true;
        }
    }
    return false;
}

// Plain keeps the colour of the base text style; the other tones replace it in toned().
enum class Tone { Info, Good, Bad, Warn, Plain };

// Returns a function of the theme instead of a finished style, so colours are worked out from the
// theme it is called with. It captures by value because it outlives this call.
TextStyleFn toned(Tone tone, bool title)
{
    return [tone, title](const AppTheme& theme) {
        TextStyle s = title ? DialogTextStyles::getTitle(theme) : DialogTextStyles::getBody(theme);
        const ThemeTextRoles roles = textRoles(theme);
        switch (tone) {
        case Tone::Info:
            s.color = roles.accent;
            break;
        case Tone::Good:
            s.color = toneTextOnSurfaces(theme, QColor(0x2e, 0x7d, 0x32));
            break;
        case Tone::Bad:
            s.color = DialogColors::error();
            break;
        case Tone::Warn:
            s.color = toneTextOnSurfaces(theme, QColor(0xef, 0x6c, 0x00));
            break;
        case Tone::Plain:
            break;
        }
        return s;
    };
}

QString orEmpty(const OrderedJson* v)
{
    return S::textOf(v);
}

} // namespace

void MonerisPaymentStatus::setHooks(Hooks h)
{
    hooks() = std::move(h);
}

// A pending code holds a verdict back only while the answer is not marked completed; see examine.
bool MonerisPaymentStatus::isPendingCode(const QString& code)
{
    return inSet(code, {"5201", "5202", "5206"});
}

bool MonerisPaymentStatus::isApprovedCode(const QString& code)
{
    return inSet(code, {"5207", "5210", "5211"});
}

// onVerdict consults this only for answers that are not approved, and also accepts a status text
// containing "cancel".
bool MonerisPaymentStatus::isCancelledCode(const QString& code)
{
    return inSet(code, {"5220", "5451", "5452", "5455"});
}

// These codes turn a refusal into the terminal problem view, which sounds no alarm and words the
// retry differently.
bool MonerisPaymentStatus::isTerminalProblemCode(const QString& code)
{
    return inSet(code, {"5460", "5461", "5462", "5463", "5466", "5467", "5468", "5469", "5470",
                        "5471", "5472", "5473", "5474", "5475", "5476", "5904"});
}

// Returns nothing while the request is still open, which makes the caller wait for the next poll.
// For example, code 5206 without the completed flag gives nothing, code 5207 gives an approved
// verdict even without that flag, and an unlisted code gives a verdict only if it is completed or
// its status is Approved, Partially Approved or Declined.
std::optional<MonerisVerdict> MonerisPaymentStatus::examine(const OrderedJson& answer,
                                                            const QString& source)
{
    const auto receipt = S::receiptOf(answer);
    if (!receipt) {
        return std::nullopt;
    }
    MonerisVerdict v;
    v.source = source;
    v.answer = answer;
    v.receipt = *receipt;
    const OrderedJson* list = S::ci(S::ci(*receipt, QStringLiteral("data")), QStringLiteral("response"));
    // Only the first entry of the list is used. Without one, v.response stays unset and the values
    // below come from the receipt itself.
    if (list && list->isArray() && !list->items().empty()) {
        v.response = list->items().front();
    }
    const OrderedJson* response = v.response ? &*v.response : nullptr;
    // The entry wins whenever it has the key, even if the value's text is empty; the receipt is
    // consulted only when the key is absent.
    auto either = [&](const QString& key) {
        const OrderedJson* own = S::ci(response, key);
        return own ? orEmpty(own) : orEmpty(S::ci(*receipt, key));
    };
    v.code = either(QStringLiteral("statusCode"));
    v.status = either(QStringLiteral("status"));
    const OrderedJson* ownCompleted = S::ci(response, QStringLiteral("completed"));
    v.completed = S::truthy(ownCompleted) || S::truthy(S::ci(*receipt, QStringLiteral("completed")));
    // This comes before the approval test, so an "Approved" status beside a pending code is not
    // believed until the answer is completed.
    if (!v.completed && isPendingCode(v.code)) {
        return std::nullopt;
    }
    v.approved = isApprovedCode(v.code) || v.status == QLatin1String("Approved") ||
                 v.status == QLatin1String("Partially Approved");
    // A completed answer that is not approved is still a verdict; onVerdict then sorts it into
    // cancelled, terminal problem or declined.
    if (v.approved || v.completed || v.status == QLatin1String("Declined")) {
        return v;
    }
    return std::nullopt;
}

// Empty unless the ISO code is exactly "40" and the request is not a sale. The closing sentence
// depends on the kind, because an independent refund has no further card route offered in rebuild.
QString MonerisPaymentStatus::guidanceFor(const QString& kind, const QString& iso)
{
    if (kind == QLatin1String("Sale") || iso != QLatin1String("40")) {
        return QString();
    }
    QString text = QStringLiteral("The card issuer does not allow a ") + kind.toLower() +
                   QStringLiteral(" on this card (host 055 / ISO 40 — \"function not supported\"). "
                                  "This is the bank, not the till: the same request is refused "
                                  "for a sale one second old. ");
    if (kind == QLatin1String("Independent Refund")) {
        text += QStringLiteral("Give the money back another way and call Moneris.");
    } else {
        text += QStringLiteral("The next button tries the one card route left, which credits the "
                               "card presented instead of the original sale.");
    }
    return text;
}

MonerisPaymentStatus::MonerisPaymentStatus(MonerisPayInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("MonerisPaymentStatus"));
    // These two are copied out of m_in because retryPayment replaces them with those of the new
    // request, while the amount and kind stay as given.
    m_dataId = m_in.dataId;
    m_receiptUrl = m_in.receiptUrl;
    m_startedAt = platform::clock().monotonicMs();
    m_column = new QVBoxLayout(this);
    rebuild();
    // One cycle at once, then every 2 s; the cashier gets a way out after 120 s.
    checkMonerisPayStatus();
    schedulePoll();
    armStuckTimer();
}

// The widget can be destroyed without passing through closeWith, so the timers and a sounding
// alarm are ended here as well.
MonerisPaymentStatus::~MonerisPaymentStatus()
{
    cancelTimers();
    stopAlarm();
}

// The value is true after an approval and false when the cashier just leaves. It is
// "refund_instead", "independent_refund" or "cancel_sale" when the caller has to start the next
// step itself.
QCoro::Task<QVariant> MonerisPaymentStatus::open(QWidget* context, MonerisPayInputs inputs)
{
    auto* content = new MonerisPaymentStatus(std::move(inputs));
    auto* frame = new ResponsiveDialog(content, kTitle, std::nullopt, false);
    ModalOptions options;
    options.dismissible = false;
    const QVariant value = co_await showOverlayDialog(context, frame, options);
    co_return value;
}

QString MonerisPaymentStatus::kind() const
{
    if (!m_in.kind.isEmpty()) {
        return m_in.kind;
    }
    return m_in.isRefund ? QStringLiteral("Refund") : QStringLiteral("Sale");
}

// The order is the priority: a cancellation or decline hides an earlier connection error, and an
// approval reaches the status view because approve clears the error text.
MonerisPaymentStatus::View MonerisPaymentStatus::view() const
{
    if (m_cancelled) {
        return View::Cancelled;
    }
    if (m_declined) {
        return View::Declined;
    }
    if (!m_errorText.isEmpty()) {
        return View::Error;
    }
    return View::Status;
}

// ---- timers

void MonerisPaymentStatus::schedulePoll()
{
    Clock& clock = platform::clock();
    // Zero means no timer is pending. Cancelling first keeps a single poll chain even if this is
    // called while one is already waiting.
    if (m_pollTimer != 0) {
        clock.cancel(m_pollTimer);
    }
    QPointer<MonerisPaymentStatus> self(this);
    m_pollTimer = clock.singleShot(std::chrono::milliseconds(kPollMs), this, [self] {
        if (!self) {
            return;
        }
        // The timer has fired, so its id is dropped before anything below could try to cancel it.
        self->m_pollTimer = 0;
        // A tick starts a cycle even while the previous one still waits for its answers.
        self->checkMonerisPayStatus();
        // Tested after the check, so a verdict reached meanwhile ends the chain. An error text
        // does not end it, so the payment can still be settled from the error view.
        if (self && !self->m_closing && !self->m_declined && !self->m_cancelled) {
            self->schedulePoll();
        }
    });
}

// Gives the cashier a way to leave when no result has come in time. It only sets a flag and
// redraws; polling goes on and a late verdict is still handled.
void MonerisPaymentStatus::armStuckTimer()
{
    Clock& clock = platform::clock();
    if (m_stuckTimer != 0) {
        clock.cancel(m_stuckTimer);
    }
    QPointer<MonerisPaymentStatus> self(this);
    m_stuckTimer = clock.singleShot(std::chrono::milliseconds(kStuckMs), this, [self] {
        if (!self) {
            return;
        }
        self->m_stuckTimer = 0;
        if (self->m_resultStatus.isEmpty() && !self->m_declined && !self->m_cancelled) {
            self->m_stuck = true;
            self->rebuild();
        }
    });
}

void MonerisPaymentStatus::cancelTimers()
{
    // The destructor also comes through here, possibly after the platform services have been taken
    // down, when there is no clock left to cancel on.
    if (!platform::registry().clock) {
        return;
    }
    Clock& clock = platform::clock();
    if (m_pollTimer != 0) {
        clock.cancel(m_pollTimer);
        m_pollTimer = 0;
    }
    if (m_stuckTimer != 0) {
        clock.cancel(m_stuckTimer);
        m_stuckTimer = 0;
    }
}

void MonerisPaymentStatus::startAlarm()
{
    if (hooks().startAlarm) {
        hooks().startAlarm();
        return;
    }
    DeclineAlarm::instance().start();
}

void MonerisPaymentStatus::stopAlarm()
{
    if (hooks().stopAlarm) {
        hooks().stopAlarm();
        return;
    }
    // Same reason as in cancelTimers: the destructor calls this and the clock may already be gone.
    if (platform::registry().clock) {
        DeclineAlarm::instance().stop();
    }
}

void MonerisPaymentStatus::followUnsettled()
{
    if (hooks().followUnsettled) {
        hooks().followUnsettled(m_dataId, kind(), m_in.amount);
        return;
    }
    // The terminal may still approve: keep asking the backend after the dialog is gone.
    const QString pollUrl = m_in.pollUrl;
    const QString dataId = m_dataId;
    const QString amount = m_in.amount;
    const QString k = kind();
    LateCardVerdict::instance().follow(dataId, m_in.currencySymbol, [pollUrl, dataId, amount, k] {
        return moneris_card_log::askLate(pollUrl, dataId, amount, k);
    });
}

// ---- polling

QCoro::Task<void> MonerisPaymentStatus::checkMonerisPayStatus()
{
    QPointer<MonerisPaymentStatus> self(this);
    // A poll that fires after the outcome is settled must not ask again or change the view.
    if (m_closing || m_declined || m_cancelled) {
        co_return;
    }
    const QString serverUrl = S::postbackUrlFor(m_in.pollUrl, m_dataId);
    const QString cloudUrl = m_receiptUrl;
    const std::chrono::milliseconds limit = S::kPollRequestTimeout;
    // Both sources at once.
    auto serverTask = S::fetchPostback(serverUrl, limit);
    // Without a receipt address the cloud result is neither logged nor examined, and the server
    // decides alone.
    const bool withCloud = !cloudUrl.isEmpty();
    const QString cloudAddress = withCloud ? cloudUrl : QString();
    auto cloudTask = S::fetchCloudReceipt(cloudAddress, limit);
    // Both answers are awaited before either is examined, so a quick server verdict still waits
    // for the slower fetch.
    const S::Fetched server = co_await std::move(serverTask);
    const S::Fetched cloud = co_await std::move(cloudTask);
    // Cycles can overlap, so another one may have settled the payment during the waits. Its
    // outcome stands and this answer is dropped.
    if (!self || m_closing || m_declined || m_cancelled) {
        co_return;
    }
    // Only server failures count towards the error view; a cloud failure is just logged.
    if (!server.answer) {
        qWarning().noquote() << QStringLiteral("[MONERIS] poll(server) exception: ") + server.failure;
        notePollFailure(server.failure);
    }
    if (withCloud && !cloud.answer) {
        qWarning().noquote() << QStringLiteral("[MONERIS] poll(cloud) exception: ") + cloud.failure;
    }
    std::optional<MonerisVerdict> verdict;
    // The server's answer has priority. The cloud is examined when the server failed or its answer
    // holds no verdict yet.
    if (server.answer) {
        verdict = examine(*server.answer, QStringLiteral("server"));
    }
    if (!verdict && withCloud && cloud.answer) {
        verdict = examine(*cloud.answer, QStringLiteral("cloud"));
    }
    if (!verdict) {
        co_return;
    }
    onVerdict(*verdict);
}

// The error appears once kFailuresShown is reached, and the first message stays: later failures
// find the text already set and do not redraw.
void MonerisPaymentStatus::notePollFailure(const QString& text)
{
    ++m_pollFailures;
    if (m_pollFailures >= kFailuresShown && m_errorText.isEmpty()) {
        m_errorText = QStringLiteral("Can't reach the server to confirm this payment (") + text +
                      QStringLiteral("). Check the terminal before charging again.");
        rebuild();
    }
}

// Sorts a verdict in a fixed order: cancelled, then refused, then approved. Both refusing branches
// test for "not approved" first, so neither a code nor a word in the status can overturn an
// approval.
void MonerisPaymentStatus::onVerdict(const MonerisVerdict& v)
{
    m_pollFailures = 0;
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    qInfo().noquote() << QStringLiteral("[MONERIS] poll(") + v.source + QStringLiteral(") code=") +
                             v.code + QStringLiteral(" status=") + v.status +
                             QStringLiteral(" approved=") + flag(v.approved) +
                             QStringLiteral(" completed=") + flag(v.completed);
    const QString lower = v.status.toLower();
    if (!v.approved && (isCancelledCode(v.code) || lower.contains(QLatin1String("cancel")))) {
        logVerdictTiming(v.answer, QStringLiteral("CANCELLED via ") + v.source);
        cancelTimers();
        // Logging, alarm and redraw belong to the first change into this state, so a repeated
        // verdict does not log the card twice.
        if (!m_cancelled) {
            m_cancelled = true;
            m_reason = v.status.isEmpty() ? v.code : v.status;
            logCard(QStringLiteral("CANCELLED"), v.response);
            // The alarm is for a cancellation the cashier did not ask for; after Cancel Payment
            // was pressed it stays silent.
            if (!m_cancelRequested) {
                startAlarm();
            }
            rebuild();
        }
        return;
    }
    if (!v.approved) {
        // Either the code or a word in the status marks a terminal problem, so an unlisted code
        // with the status "Terminal busy" still counts as one.
        const bool problem = isTerminalProblemCode(v.code) ||
                             lower.contains(QLatin1String("communication")) ||
                             lower.contains(QLatin1String("not allowed")) ||
                             lower.contains(QLatin1String("busy")) ||
                             lower.contains(QLatin1String("mismatch"));
        const QString word = problem ? QStringLiteral("TERMINAL_ERROR") : QStringLiteral("DECLINED");
        logVerdictTiming(v.answer, word);
        cancelTimers();
        if (!m_declined) {
            m_declined = true;
            m_terminalProblem = problem;
            const OrderedJson* response = v.response ? &*v.response : nullptr;
            const QString host = orEmpty(S::ci(response, QStringLiteral("responseCode")));
            const QString iso = orEmpty(S::ci(response, QStringLiteral("iso")));
            // Builds the reason line from the parts that exist. Status "Declined", host "055" and
            // ISO "40" give "Declined · host 055 · ISO 40"; when host and ISO are the same text,
            // the ISO part is left out.
            QStringList parts{v.status.isEmpty() ? v.code : v.status};
            if (!host.isEmpty()) {
                parts << QStringLiteral("host ") + host;
            }
            if (!iso.isEmpty() && iso != host) {
                parts << QStringLiteral("ISO ") + iso;
            }
            // Drops the first part when the verdict has neither a status nor a code, so the line
            // does not begin with a separator.
            parts.removeAll(QString());
            m_reason = parts.join(QStringLiteral(" · "));
            m_guidance = guidanceFor(kind(), iso);
            m_offerIndependentRefund = iso == QLatin1String("40");
            // Only voids and refunds tied to a sale are reported to the service. An independent
            // refund refused with the same ISO code is not.
            if (iso == QLatin1String("40") &&
                (kind() == QLatin1String("Void") || kind() == QLatin1String("Refund"))) {
                S::markLinkedCorrectionsRefused();
            }
            logCard(word, v.response);
            if (!problem) {
                startAlarm();
            }
            rebuild();
        }
        return;
    }
    approve(v);
}

// Takes the verdict by value, because this coroutine goes on after onVerdict and its caller have
// returned. Everything up to the first wait runs before onVerdict returns.
QCoro::Task<void> MonerisPaymentStatus::approve(MonerisVerdict v)
{
    QPointer<MonerisPaymentStatus> self(this);
    logVerdictTiming(v.answer, QStringLiteral("APPROVED via ") + v.source);
    logCard(QStringLiteral("APPROVED"), v.response);
    m_resultStatus = v.status.isEmpty() ? QStringLiteral("Approved") : v.status;
    // A cloud receipt is put through asStoredEnvelope before it is stored, while a server answer
    // is kept as it came.
    m_paymentData = v.source == QLatin1String("cloud") ? S::asStoredEnvelope(v.receipt).toJson()
                                                        : v.answer.toJson();
    // An approval replaces an error shown meanwhile.
    m_errorText.clear();
    rebuild();
    // A dialog already on its way out must not store and close a second time.
    if (m_resultStatus.isEmpty() || m_closing) {
        co_return;
    }
    // Set before the first wait, so overlapping checks that finish during it drop their answers.
    m_closing = true;
    cancelTimers();
    // The payment data is written before the dialog closes, so a caller that resumes on true can
    // already read it.
    co_await platform::preferences().setString(S::kPaymentDataKey, m_paymentData);
    // Leaves the approved view on screen for a moment. The dialog may be destroyed meanwhile,
    // hence the check that follows.
    co_await platform::clock().sleep(std::chrono::milliseconds(kCloseDelayMs));
    if (self) {
        closeWith(true);
    }
}

void MonerisPaymentStatus::logCard(const QString& word, const std::optional<OrderedJson>& response)
{
    // Without a response entry the card is still logged, with an empty map.
    const QVariantMap first = response ? response->toVariant().toMap() : QVariantMap();
    GlobalCardLog::logMoneris(m_in.amount, m_dataId, first, word, kind()); // not awaited
}

// Splits the elapsed time for the log only; the verdict does not depend on it. If 9000 ms have
// passed and the stamp lies 7500 ms after the start, the line shows terminal+cloud=7500ms and
// poll_lag=1500ms.
void MonerisPaymentStatus::logVerdictTiming(const OrderedJson& answer, const QString& label)
{
    const qint64 total = platform::clock().monotonicMs() - m_startedAt;
    const QString created =
        S::textOf(S::ci(S::ci(answer, QStringLiteral("data")), QStringLiteral("created_at")));
    QDateTime landed = QDateTime::fromString(created, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!landed.isValid()) {
        landed = QDateTime::fromString(created, Qt::ISODate);
    }
    QString line = QStringLiteral("[MONERIS_TIMING] ") + label + QStringLiteral(" total=") +
                   QString::number(total) + QStringLiteral("ms");
    if (landed.isValid()) {
        // The start was taken from the monotonic clock, so its wall time is found by counting back
        // from now; only then can it be compared with the stamp.
        const qint64 startedWall = platform::clock().nowMs() - total;
        const qint64 terminal = landed.toMSecsSinceEpoch() - startedWall;
        line += QStringLiteral(" terminal+cloud=") + QString::number(terminal) +
                QStringLiteral("ms poll_lag=") + QString::number(total - terminal) +
                QStringLiteral("ms");
    } else {
        line += QStringLiteral(" (no landing stamp: the total is terminal and cloud time only)");
    }
    qInfo().noquote() << line;
}

// ---- the cashier's actions

void MonerisPaymentStatus::requestCancel()
{
    // Nothing is sent to the terminal from here. The cashier is told to cancel on the device,
    // polling continues, and the resulting verdict closes the matter.
    if (m_closing || m_declined || m_cancelled) {
        return;
    }
    // Also tells onVerdict that a cancellation is expected, which keeps the alarm quiet.
    m_cancelRequested = true;
    m_cancelHint = QStringLiteral("Press the red ✗ (Cancel) on the TERMINAL.\nThe order stays as it "
                                  "is — this screen closes by itself.");
    rebuild();
}

// Starts a new purchase in the same dialog. The old outcome is cleared first so that view() falls
// back to the processing view while the request is being made.
QCoro::Task<void> MonerisPaymentStatus::retryPayment()
{
    QPointer<MonerisPaymentStatus> self(this);
    stopAlarm();
    m_declined = false;
    m_reason.clear();
    m_guidance.clear();
    m_errorText.clear();
    m_resultStatus.clear();
    m_pollFailures = 0;
    m_stuck = false;
    m_cancelRequested = false;
    m_cancelHint.clear();
    m_terminalProblem = false;
    m_offerIndependentRefund = false;
    rebuild();
    const double amount = m_in.amount.trimmed().toDouble();
    const MonerisStart started = co_await S::retryPurchase(amount);
    if (!self) {
        co_return;
    }
    // From here on the polls ask about the new request. The start time is reset for the timing
    // log, and both timers are armed afresh, so the stuck period is counted from this attempt.
    if (started.ok) {
        m_dataId = started.dataId;
        m_receiptUrl = started.receiptUrl;
        m_startedAt = platform::clock().monotonicMs();
        cancelTimers();
        schedulePoll();
        armStuckTimer();
        rebuild();
        co_return;
    }
    // No request was started, so the declined view returns with the service's message and Retry is
    // offered again.
    m_declined = true;
    m_reason = started.message;
    startAlarm();
    rebuild();
}

void MonerisPaymentStatus::closeWith(const QVariant& value)
{
    // The first value wins. A valid m_closedValue marks the dialog as closed, and false counts
    // too, because a QVariant holding false is valid.
    if (m_closedValue.isValid()) {
        return;
    }
    m_closedValue = value;
    cancelTimers();
    // The signal goes out before the route is popped, while the dialog is still in place.
    emit closedWith(value);
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

// ---- drawing

KitButton* MonerisPaymentStatus::button(const QString& label) const
{
    return m_buttons.find(label);
}

QStringList MonerisPaymentStatus::buttonLabels() const
{
    return m_buttons.labels();
}

// Holds the texts drawn through line(), in drawing order; button labels are not among them.
QStringList MonerisPaymentStatus::shownTexts() const
{
    return m_texts;
}

KitButton* MonerisPaymentStatus::addButton(QVBoxLayout* column, const QString& label, bool primary,
                                           bool destructive, std::function<void()> action)
{
    return m_buttons.add(column, label, primary, destructive, std::move(action));
}

// Redraws everything from the fields, so a caller changes its state first and then calls this.
// Pointers to the old buttons are stale afterwards.
void MonerisPaymentStatus::rebuild()
{
    if (m_body) {
        m_body->hide();
        // Deferred because the click that led here may come from a button in this very body, whose
        // handler is still running.
        m_body->deleteLater();
    }
    m_buttons.clear();
    m_texts.clear();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_column->addWidget(m_body);

    auto line = [this, column](const QString& text, Tone tone, bool title = false) {
        auto* l = new ThemedLabel(text, toned(tone, title), m_body);
        l->setWordWrap(true);
        column->addWidget(l);
        m_texts << text;
        return l;
    };
    const QString k = kind();
    // This follows isRefund and not the kind's text, so a void requested with isRefund set uses
    // the refund wording and buttons too.
    const bool refundKind = m_in.isRefund;
    const QString money = m_in.currencySymbol + m_in.amount;
    QPointer<MonerisPaymentStatus> self(this);
    // Makes a button action that silences the alarm and closes with the given value. The guarded
    // pointer turns a click after destruction into nothing.
    auto closing = [self](QVariant value) {
        return [self, value] {
            if (self) {
                self->stopAlarm();
                self->closeWith(value);
            }
        };
    };

    switch (view()) {
    case View::Cancelled:
        m_viewTitle = refundKind ? k.toUpper() + QStringLiteral(" CANCELLED")
                                 : QStringLiteral("PAYMENT CANCELLED");
        line(m_viewTitle, Tone::Bad, true);
        line(money + QStringLiteral(" was NOT charged. The order is unchanged."), Tone::Plain);
        if (!m_reason.isEmpty()) {
            line(m_reason, Tone::Plain);
        }
        addButton(column, QStringLiteral("Back to Order"), true, false, closing(false));
        break;
    case View::Declined: {
        // The terminal problem is tested first, so it takes the heading for refunds and voids as
        // well as for sales.
        if (m_terminalProblem) {
            m_viewTitle = QStringLiteral("TERMINAL PROBLEM");
        } else if (refundKind) {
            m_viewTitle = k.toUpper() + QStringLiteral(" DECLINED");
        } else {
            m_viewTitle = QStringLiteral("PAYMENT DECLINED");
        }
        line(m_viewTitle, Tone::Bad, true);
        if (m_terminalProblem) {
            line(money + QStringLiteral(" was NOT charged — no card was ever asked for.\nCheck the "
                                        "terminal is on and connected, then Retry."),
                 Tone::Plain);
        } else if (refundKind) {
            line(money + QStringLiteral(" was NOT ") +
                     (k == QLatin1String("Void") ? QStringLiteral("voided") : QStringLiteral("refunded")) +
                     QLatin1Char('.'),
                 Tone::Plain);
        } else {
            line(money + QStringLiteral(" was NOT charged."), Tone::Plain);
        }
        if (!m_reason.isEmpty()) {
            line(m_reason, Tone::Plain);
        }
        if (!m_guidance.isEmpty()) {
            line(m_guidance, Tone::Warn);
        }
        // A refused void offers a refund whatever the ISO code, but a refused refund offers the
        // independent one only after ISO 40. Both just close with a word; the caller has to start
        // the follow-up.
        if (k == QLatin1String("Void") && !m_terminalProblem) {
            addButton(column, QStringLiteral("Refund ") + money + QStringLiteral(" Instead"), true,
                      false, closing(QStringLiteral("refund_instead")));
        }
        if (k == QLatin1String("Refund") && m_offerIndependentRefund && !m_terminalProblem) {
            addButton(column, QStringLiteral("Independent Refund — Customer Presents Card"), true,
                      false, closing(QStringLiteral("independent_refund")));
        }
        // Refunds get no Retry, because retryPayment starts a purchase and would charge the
        // customer.
        if (refundKind) {
            addButton(column, QStringLiteral("Close"), false, false, closing(false));
        } else {
            addButton(column,
                      m_terminalProblem ? QStringLiteral("Retry Payment")
                                        : QStringLiteral("Retry — Try Another Card"),
                      true, false, [self] {
                          if (self) {
                              self->retryPayment();
                          }
                      });
            addButton(column, QStringLiteral("Use Another Payment Method"), false, false,
                      closing(false));
            addButton(column, QStringLiteral("Cancel Sale"), false, true,
                      closing(QStringLiteral("cancel_sale")));
        }
        break;
    }
    case View::Error:
        m_viewTitle = QStringLiteral("Payment Error");
        line(m_viewTitle, Tone::Bad, true);
        line(m_errorText, Tone::Plain);
        addButton(column, QStringLiteral("Try Again"), true, false, [self] {
            if (!self) {
                return;
            }
            // The terminal may still finish: keep following the request after the dialog.
            self->followUnsettled();
            self->stopAlarm();
            self->closeWith(false);
        });
        break;
    case View::Status: {
        const bool sale = k == QLatin1String("Sale");
        const QString processing = sale ? QStringLiteral("Processing Payment...")
                                        : QStringLiteral("Processing ") + k + QStringLiteral("...");
        if (m_resultStatus.isEmpty()) {
            m_viewTitle = processing;
            column->addWidget(DialogComponents::loadingIndicator());
            line(m_viewTitle, Tone::Info, true);
        } else if (m_resultStatus == QLatin1String("Approved") ||
                   m_resultStatus == QLatin1String("Partially Approved")) {
            m_viewTitle = m_resultStatus == QLatin1String("Partially Approved")
                              ? m_resultStatus
                              : (sale ? QStringLiteral("Payment Approved")
                                      : k + QStringLiteral(" Approved"));
            line(QStringLiteral("✔ ") + m_viewTitle, Tone::Good, true);
        } else if (m_resultStatus == QLatin1String("Declined")) {
            m_viewTitle = sale ? QStringLiteral("Payment Declined") : k + QStringLiteral(" Declined");
            line(QStringLiteral("✖ ") + m_viewTitle, Tone::Bad, true);
        } else {
            m_viewTitle = processing;
            line(QStringLiteral("◷ ") + m_viewTitle, Tone::Info, true);
        }
        line(QStringLiteral("Payment Amount: ") + money, Tone::Plain);
        line(QStringLiteral("Transaction Type: ") + m_in.transactionType, Tone::Plain);
        if (refundKind) {
            line(k + QStringLiteral(" Status: Processing"), Tone::Warn);
        }
        line(QStringLiteral("Secured by Moneris"), Tone::Plain);
        // The hint and buttons appear only while no result is known, so an approved payment cannot
        // be cancelled or closed by hand during the closing delay.
        if (m_resultStatus.isEmpty()) {
            // Once Cancel Payment was pressed, its instruction replaces the card instructions
            // below.
            QString hint = m_cancelHint;
            if (hint.isEmpty()) {
                // An independent refund credits whichever card is presented, so its text asks for
                // a check of the card; the linked refund asks for the one that paid.
                if (k == QLatin1String("Independent Refund")) {
                    hint = m_in.originalCard.isEmpty()
                               ? QStringLiteral("Ask the customer to tap or insert the card to be "
                                                "refunded.\nThis credits the card presented.")
                               : QStringLiteral("Ask the customer to tap or insert ") +
                                     m_in.originalCard +
                                     QStringLiteral(".\nThis credits the card presented — check "
                                                    "it is the right one.");
                } else if (refundKind) {
                    hint = m_in.originalCard.isEmpty()
                               ? QStringLiteral("If the terminal asks for a card, present the one "
                                                "that paid for this sale.")
                               : QStringLiteral("If the terminal asks for a card, present the SAME "
                                                "one that paid — ") +
                                     m_in.originalCard +
                                     QStringLiteral(".\nMoney can only go back to the card that "
                                                    "paid.");
                } else {
                    hint = QStringLiteral("Ask the customer to tap, insert or swipe on the terminal.");
                }
            }
            ThemedLabel* l = line(hint, Tone::Plain);
            if (m_cancelRequested) {
                QFont f = l->font();
                f.setBold(true);
                l->setFont(f);
            }
            // The button goes away after one press, since a second would change nothing.
            if (!m_cancelRequested) {
                addButton(column, QStringLiteral("Cancel Payment"), false, true, [self] {
                    if (self) {
                        self->requestCancel();
                    }
                });
            }
            if (m_stuck) {
                addButton(column, QStringLiteral("Close — Check Terminal Before Charging Again"),
                          true, true, [self] {
                              // An approval may have begun closing between the drawing of this
                              // button and the click; its own close with true must then stand.
                              if (!self || self->m_closing) {
                                  return;
                              }
                              // Set first so that checks still waiting drop their answers; from
                              // here the follower alone watches the request.
                              self->m_closing = true;
                              self->cancelTimers();
                              self->followUnsettled();
                              self->closeWith(false);
                          });
            }
        }
        break;
    }
    }
    m_body->show();
}
