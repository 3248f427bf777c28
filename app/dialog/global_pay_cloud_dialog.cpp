/*
 * Takes one sale or refund through a cloud-driven card terminal inside a modal dialog and records
 * the outcome. Showing the widget starts the timers, sends the command and polls by its id until a
 * finished result reaches settle, which logs it, stores an approval and closes. A partial approval
 * turns the same dialog into a balance collector, where further cards, cash or an open balance
 * complete the list of tenders. Coroutines do the waiting, so they check a QPointer and m_done
 * after a co_await before touching members again. Views are redrawn whole from the members by
 * rebuild, so state has to change before that call.
 */
#include "dialog/global_pay_cloud_dialog.h"

#include "admin/services/pos_permissions.h"
#include "diagnostics/safe_run.h"
#include "dialog/dialog_colors.h"
#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/decline_alarm.h"
#include "services/global_pay_cloud_service.h"
#include "services/late_card_verdict.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fixed two decimals with a dot, whatever the locale: 12.5 becomes "12.50". chargeBalance sends
// this text as the amount of the next card, so it is more than a display format.
QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// The colour is a callback that runs each time the style is asked for, so a label picks up the
// theme in force at that moment. An empty callback, which callers pass as nullptr, falls back to
// the theme's onSurface text colour.
TextStyleFn cloudStyle(double px, int weight, std::function<QColor()> colour)
{
    return [px, weight, colour](const AppTheme& theme) {
        TextStyle s;
        s.font = kitFont(QString(), px, weight);
        s.color = colour ? colour() : textRoles(theme).onSurface;
        return s;
    };
}

// This and the colour functions below read the current theme on each call and take no arguments,
// which lets them be handed to cloudStyle and addStatusPanel as callbacks instead of as fixed
// colours.
QColor cloudPrimary()
{
    return toneTextOnSurfaces(ThemeApplier::current(), ThemeApplier::current().primary);
}
QColor cloudGreen()
{
    return toneTextOnSurfaces(ThemeApplier::current(), QColor(0x2E, 0x7D, 0x32));
}
QColor cloudOrange()
{
    return toneTextOnSurfaces(ThemeApplier::current(), QColor(0xE6, 0x51, 0x00));
}
QColor cloudMuted()
{
    return textRoles(ThemeApplier::current()).onSurfaceMuted;
}
QColor cloudError()
{
    return DialogColors::error();
}

// The reply map that the card log receives for a cloud attempt.
QVariantMap cloudReply(const GpCloudResult& r)
{
    return QVariantMap{{QStringLiteral("gp_cloud"), true},
                       {QStringLiteral("dvc_id"), r.dvcId},
                       {QStringLiteral("trn_id"), r.trnId}};
}

QString jsonTextOf(const OrderedJson& json)
{
    return json.toJson();
}

// The late look of LateCardVerdict at a cloud command: holds only copies.
QCoro::Task<LateCardAnswer> lateCloudLook(QString dvcId, QString invoiceNo, bool isReturn)
{
    const std::optional<GpCloudResult> r = co_await GlobalPayCloudService::pollResult(dvcId);
    LateCardAnswer out;
    // No answer, or an answer without a verdict, returns a LateCardAnswer with nothing filled in,
    // so an unfinished command is reported neither as approved nor as declined.
    if (!r || !r->finished) {
        co_return out;
    }
    // Any finished result that moved no money counts as declined here, including one cancelled at
    // the terminal.
    if (!r->tookMoney) {
        out.state = LateCardAnswer::State::declined;
        co_return out;
    }
    out.state = LateCardAnswer::State::approved;
    // The amount is what the terminal approved, not what was asked for, so a late partial approval
    // is reported at its real size. A tip goes into its own entry and only when it is above zero.
    out.amount = GpCloudResult::centsText(r->approvedCents);
    out.entry.insert(QStringLiteral("transactionType"),
                     isReturn ? QStringLiteral("Refund") : QStringLiteral("Sale"));
    out.entry.insert(QStringLiteral("totalAmount"), out.amount);
    if (r->gratuityCents > 0) {
        out.entry.insert(QStringLiteral("tipAmount"), GpCloudResult::centsText(r->gratuityCents));
    }
    out.entry.insert(QStringLiteral("cardType"), r->cardBrand);
    out.entry.insert(QStringLiteral("maskedPan"), r->maskedPan);
    out.entry.insert(QStringLiteral("entryMethod"), r->entryMode);
    out.entry.insert(QStringLiteral("approvalCode"), r->authCode);
    out.entry.insert(QStringLiteral("tranNo"), r->trnId);
    out.entry.insert(QStringLiteral("responseId"), r->dvcId);
    out.entry.insert(QStringLiteral("responseText"), r->outcome);
    out.entry.insert(QStringLiteral("invoiceNo"), invoiceNo);
    co_return out;
}

// Stopping and starting the alarm are free functions that hold no pointer to the dialog, so the
// destructor can launch the stop and let it run on after the widget is gone.
QCoro::Task<void> stopAlarm()
{
    co_await DeclineAlarm::instance().stop();
}

QCoro::Task<void> startAlarm()
{
    co_await DeclineAlarm::instance().start();
}

} // namespace

// The first leg charges the full amount, and chargeBalance later replaces m_chargeAmount with what
// is still owed. It is read from m_in because the inputs parameter has already been moved from.
// Nothing is sent here: the charge waits for showEvent.
GlobalPayCloudStatus::GlobalPayCloudStatus(GlobalPayCloudInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_watch(QStringLiteral("gp_cloud")),
      m_chargeAmount(m_in.amount)
{
    setObjectName(QStringLiteral("kb_gp_cloud_status"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(10);
    rebuild();
}

GlobalPayCloudStatus::~GlobalPayCloudStatus()
{
    cancelTimers();
    // The alarm is stopped only if the dialog was ever started. The lambda captures nothing, since
    // this object no longer exists by the time the coroutine finishes.
    if (m_started) {
        diagnostics::safeRun([] { return stopAlarm(); });
    }
    // A dialog that goes away mid-collection must not leave the outbox recovery paused.
    if (m_ownsSplitFlag) {
        PaymentOutbox::splitInProgress = false;
        m_ownsSplitFlag = false;
    }
}

QString GlobalPayCloudStatus::titleFor(bool isReturn)
{
    return isReturn ? QStringLiteral("Global Pay Refund") : QStringLiteral("Global Pay Payment");
}

ResponsiveDialog* GlobalPayCloudStatus::frame(GlobalPayCloudInputs inputs)
{
    // The title is worked out before inputs is moved into the widget, because the order in which
    // the constructor's arguments are evaluated is not fixed.
    const QString title = titleFor(inputs.isReturn);
    return new ResponsiveDialog(new GlobalPayCloudStatus(std::move(inputs)), title, 460.0, false);
}

// Resolves to the value given to finish: true after an approval or a completed collection, false
// after Close. A route that closes without a value also gives false. True does not mean paid in
// full, since a balance may have been left owing.
QCoro::Task<bool> GlobalPayCloudStatus::open(QWidget* context, GlobalPayCloudInputs inputs)
{
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed = co_await showOverlayDialog(context, frame(std::move(inputs)), options);
    co_return closed.isValid() && closed.toBool();
}

// Takes the approved cents off the balance and rounds the rest to whole cents, so binary dust does
// not pile up over several cards. 0.30 less 10 cents gives 0.19999999999999998 and comes back as
// 0.20; 10.00 less 999 cents leaves 0.01, which still counts as owed. An approval above the
// balance gives 0, never a negative number.
double GlobalPayCloudStatus::balanceAfter(double balanceLeft, qint64 approvedCents)
{
    const double remaining = balanceLeft - static_cast<double>(approvedCents) / 100.0;
    // Half a cent counts as paid, whatever the binary rounding of the subtraction.
    if (remaining > 0.005 + 1e-9) {
        return twoDecimals(remaining).toDouble();
    }
    return 0;
}

// Builds the line for one tender in the balance view. A tender that is not a card reads as cash, a
// missing card type becomes "Card", and only the last four characters of the number are shown:
// type VISA with a number ending in 1234 gives "Paid by VISA ••1234".
QString GlobalPayCloudStatus::tenderLabel(const OrderedJson& tender)
{
    if (!CloudTenders::isCard(tender)) {
        return QStringLiteral("Paid by Cash");
    }
    QString type = tender.value(QStringLiteral("card_type")).toString();
    if (type.isEmpty()) {
        type = QStringLiteral("Card");
    }
    QString number = tender.value(QStringLiteral("card_no")).toString();
    if (number.isEmpty()) {
        return QStringLiteral("Paid by ") + type;
    }
    if (number.size() > 4) {
        number = number.right(4);
    }
    return QStringLiteral("Paid by ") + type + QStringLiteral(" ••") + number;
}

// Gives each further card its own invoice number, so its log entry and outbox record stay apart
// from those of the first. For request A17 the first leg uses "A17" and the second "A17-2". It
// depends on the current m_leg, so a coroutine has to take the value before it waits.
QString GlobalPayCloudStatus::legInvoiceNo() const
{
    return m_leg <= 1 ? m_in.requestId : m_in.requestId + QLatin1Char('-') + QString::number(m_leg);
}

// A widget can be shown more than once, for example after being hidden, so m_started keeps a
// second show event from sending a second charge. The route is guarded on each show.
void GlobalPayCloudStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    guardRoute();
    if (m_started) {
        return;
    }
    m_started = true;
    diagnostics::safeRun([this] { return startSequence(); });
}

// Only the dialog's own buttons close it: a tap outside would drop a charge in progress or the
// tenders of a collection.
void GlobalPayCloudStatus::guardRoute()
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->setDismissible(false);
        route->setWillPop([] { return false; });
    }
}

// ---- the leg's course ------------------------------------------------------------------------

QCoro::Task<void> GlobalPayCloudStatus::startSequence()
{
    QPointer<GlobalPayCloudStatus> self(this);
    startTimers();
    if (m_in.isReturn) {
        co_await resolveOriginal();
        if (!self || m_done) {
            co_return;
        }
    }
    co_await startCharge();
}

// Finds what a refund should be credited against. The stored void parameters may give the sale's
// invoice number and transaction id; with an invoice number, the original result is looked up too.
// Unreadable or absent data does not stop the refund, which then starts with whatever ids were
// found.
QCoro::Task<void> GlobalPayCloudStatus::resolveOriginal()
{
    QPointer<GlobalPayCloudStatus> self(this);
    m_originalTrnId.clear();
    const QString stored = platform::preferences().getString(kVoidParamKey).value_or(QString());
    if (!stored.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
        if (doc.isObject()) {
            const QJsonObject o = doc.object();
            // Going through QVariant accepts both text and numbers, so an invoice stored as the
            // number 1042 reads the same as one stored as "1042". A missing key gives an empty
            // string.
            m_sellInvoiceNo = o.value(QStringLiteral("sellInvoiceNo")).toVariant().toString();
            m_originalTrnId = o.value(QStringLiteral("requestID")).toVariant().toString();
        } else {
            const QString why = error.error != QJsonParseError::NoError
                                    ? error.errorString()
                                    : QStringLiteral("not an object");
            qInfo().noquote() << "[GP_CLOUD] voidParam unreadable: " + why;
        }
    }
    if (m_sellInvoiceNo.isEmpty()) {
        co_return;
    }
    const QString invoice = m_sellInvoiceNo;
    std::optional<GpCloudResult> original = co_await GlobalPayCloudService::originalFor(invoice);
    if (!self || m_done) {
        co_return;
    }
    m_original = std::move(original);
    // An id from the stored parameters takes precedence, and the looked-up one only fills a gap.
    // The original result is kept either way, because the waiting view names its card.
    if (m_originalTrnId.isEmpty() && m_original) {
        m_originalTrnId = m_original->trnId;
    }
    rebuild();
}

// Sends the command for the current leg and decides what follows: settle at once if the answer is
// already final, otherwise poll. It serves the first charge, refunds and the further cards of a
// balance, which is why a failed start has two endings.
QCoro::Task<void> GlobalPayCloudStatus::startCharge()
{
    QPointer<GlobalPayCloudStatus> self(this);
    const bool isReturn = m_in.isReturn;
    // A new key is made on each call, so a further card on the same sale is a separate request to
    // the service and not a repeat of the earlier one.
    const QString key =
        GlobalPayCloudService::newIdempotencyKey(isReturn ? QStringLiteral("refund") : QStringLiteral("sale"));
    std::optional<GpCloudStart> answer;
    if (isReturn) {
        // The arguments are copied into locals before the wait, so the call does not depend on
        // members of a dialog that may change or be destroyed meanwhile.
        const QString amount = m_in.amount;
        const QString invoice = m_in.requestId;
        const QString sellInvoice = m_sellInvoiceNo;
        const QString trn = m_originalTrnId;
        GpCloudStart s = co_await GlobalPayCloudService::startRefund(amount, key, invoice, sellInvoice, trn);
        answer = std::move(s);
    } else {
        const QString amount = m_chargeAmount;
        const QString invoice = legInvoiceNo();
        GpCloudStart s = co_await GlobalPayCloudService::startSale(amount, key, invoice);
        answer = std::move(s);
    }
    if (!self || m_done) {
        co_return;
    }
    m_watch.mark(QStringLiteral("start_returned"));
    const GpCloudStart& start = *answer;
    if (start.ok) {
        m_sending = false;
        // This id is what pollLoop asks about and what followLate hands on when the cashier stops
        // waiting. While it is empty there is no command to follow, and closing skips that step.
        m_pollId = start.result ? start.result->dvcId : QString();
        m_result = start.result;
        rebuild();
        if (m_result && m_result->finished) {
            const GpCloudResult finished = *m_result;
            co_await settle(finished);
        } else {
            diagnostics::safeRun([this] { return pollLoop(); });
        }
        co_return;
    }
    // A failed start on a further card must not end the collection, since earlier cards have
    // already paid. The leg is dropped, the timers stop and the balance view returns with the
    // reason as its note, leaving the balance unchanged.
    if (collecting()) {
        cancelTimers();
        m_sending = false;
        m_legInFlight = false;
        m_balanceNote = start.message + QStringLiteral("\n\nNothing was charged on that card.");
        rebuild();
        co_return;
    }
    m_sending = false;
    m_startError = start.message;
    // The request may have reached the terminal: promising nothing was charged would be wrong.
    m_startSent = start.sent;
    rebuild();
}

// Asks for the result of the current command until it is final. The loop ends when the dialog is
// destroyed, done or settled, or when m_generation moves on because another leg began or the
// cashier gave up on this one. The generation is compared again after the wait, so an answer to an
// old command is not taken for the new leg's.
QCoro::Task<void> GlobalPayCloudStatus::pollLoop()
{
    QPointer<GlobalPayCloudStatus> self(this);
    if (m_polling) {
        co_return;
    }
    m_polling = true;
    const int generation = m_generation;
    while (self && !m_done && !m_settled && m_generation == generation) {
        const QString dvcId = m_pollId;
        const qint64 askedAt = platform::clock().monotonicMs();
        std::optional<GpCloudResult> news = co_await GlobalPayCloudService::pollResult(dvcId);
        if (!self || m_done || m_generation != generation) {
            break;
        }
        if (!news) {
            // Counts empty answers in a row; a single real answer sets it back to 0. The view is
            // redrawn only from the threshold on, when the trouble line becomes visible.
            ++m_pollFailures;
            if (m_pollFailures >= kTroubleAfterEmptyPolls) {
                rebuild();
            }
            continue; // the client itself holds an empty answer to its 1 s floor
        }
        m_pollFailures = 0;
        m_result = news;
        rebuild();
        if (news->finished) {
            co_await settle(*news);
            break;
        }
        // A relay that answers "still waiting" at once must not be asked more than once a second.
        const qint64 spent = platform::clock().monotonicMs() - askedAt;
        // Only the rest of the interval is slept. With a floor of 1000 ms, an answer after 300 ms
        // waits another 700 ms, while one that was held longer than the floor is followed by the
        // next question at once.
        if (spent < kPollFloor.count()) {
            co_await platform::clock().sleep(std::chrono::milliseconds(kPollFloor.count() - spent));
        }
    }
    // Only the loop of the current generation clears the flag. chargeBalance has already reset it
    // for the next leg, and an older loop waking up late would otherwise clear the flag of the
    // loop now running.
    if (self && m_generation == generation) {
        m_polling = false;
    }
}

// Handles a final result once per leg. m_settled is set before the first wait, so a second call
// that arrives during the writes returns at once. Further cards branch off to settleBalanceLeg;
// the rest is for the first charge or a refund.
QCoro::Task<void> GlobalPayCloudStatus::settle(GpCloudResult result)
{
    QPointer<GlobalPayCloudStatus> self(this);
    if (m_settled) {
        co_return;
    }
    m_settled = true;
    cancelTimers();
    if (collecting()) {
        co_await settleBalanceLeg(result);
        co_return;
    }
    const bool approved = result.tookMoney;
    // The inputs are copied because the log, the preferences and the outbox are written even if
    // the dialog is destroyed during these waits. An approval has moved money, so its record must
    // not depend on the window. That is why self is not tested until recordApproved has returned.
    const GlobalPayCloudInputs in = m_in;
    const QString status = result.outcome;
    co_await GlobalCardLog::logAttempt(in.amount, approved, in.requestId, in.isReturn,
                                       cloudReply(result), status);
    if (approved) {
        co_await stopAlarm();
        const QString cardJson = jsonTextOf(result.toCardData(in.requestId));
        const QString printJson = jsonTextOf(result.toPrintData());
        PreferenceStore& prefs = platform::preferences();
        // The same card and print data is stored under the cloud keys and the general payment
        // keys. Only this first approval writes them; further cards on a balance go to the outbox
        // and the tender list, so they do not overwrite it.
        co_await prefs.setString(kCloudPaymentDataKey, cardJson);
        co_await prefs.setString(kCloudPrintDataKey, printJson);
        co_await prefs.setString(kPaymentDataKey, cardJson);
        co_await prefs.setString(kPrintDataKey, printJson);
        OutboxApproval data;
        data.cardJson = cardJson;
        data.printJson = printJson;
        data.isSplitLeg = in.isSplitLeg;
        data.provider = kProvider;
        // The approved amount only: the tip and the surcharge travel in the card data.
        const QString amount = GpCloudResult::centsText(result.approvedCents);
        // The log above received the requested amount, while the outbox receives the approved one.
        // A request for 50.00 that is approved for 3000 cents is logged as 50.00 and recorded as
        // 30.
        co_await PaymentOutbox::recordApproved(amount, in.isReturn, in.requestId, data);
        if (!self) {
            co_return;
        }
        m_watch.mark(QStringLiteral("approved"));
        m_watch.end();
        if (m_done) {
            co_return;
        }
        rebuild();
        if (result.isPartial()) {
            beginCollecting(result);
        } else {
            // A full approval stays on screen for kApprovedShown and then closes by itself, which
            // is why its view has no Close button. m_done is checked again because the dialog may
            // have closed in the meantime.
            platform::clock().singleShot(kApprovedShown, this, [this] {
                if (!m_done) {
                    finish(true);
                }
            });
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    m_watch.mark(QStringLiteral("not_approved"));
    m_watch.end();
    if (result.isDeclined()) {
        diagnostics::safeRun([] { return startAlarm(); });
    }
    if (!m_done) {
        rebuild();
    }
}

// ---- timers ----------------------------------------------------------------------------------

void GlobalPayCloudStatus::cancelTimers()
{
    for (int* id : {&m_ticker, &m_cancelTimer, &m_longWaitTimer}) {
        if (*id) {
            platform::clock().cancel(*id);
            *id = 0;
        }
    }
}

// Restarts the clock for a leg: the one-second display, the offer to cancel and the long-wait
// notice. The two single shots check for a final verdict when they fire, so a late one does not
// add buttons to a finished view.
void GlobalPayCloudStatus::startTimers()
{
    cancelTimers();
    m_startedAtMs = platform::clock().monotonicMs();
    m_elapsed = 0;
    scheduleTick();
    m_cancelTimer = platform::clock().singleShot(kCancelOfferAfter, this, [this] {
        m_cancelTimer = 0;
        if (!m_done && !hasFinalVerdict()) {
            m_cancelOffered = true;
            rebuild();
        }
    });
    m_longWaitTimer = platform::clock().singleShot(kLongWaitAfter, this, [this] {
        m_longWaitTimer = 0;
        if (!m_done && !hasFinalVerdict()) {
            m_longWait = true;
            rebuild();
        }
    });
}

void GlobalPayCloudStatus::scheduleTick()
{
    m_ticker = platform::clock().singleShot(kTick, this, [this] {
        m_ticker = 0;
        if (m_done) {
            return;
        }
        // Elapsed time is measured from the start and not counted per tick, so a delayed tick does
        // not make it drift: 12900 ms shows as 12. Each tick arms the next one, and the chain ends
        // once m_done is set or cancelTimers runs.
        m_elapsed = static_cast<int>((platform::clock().monotonicMs() - m_startedAtMs) / 1000);
        scheduleTick();
        rebuild();
    });
}

// ---- closing ---------------------------------------------------------------------------------

void GlobalPayCloudStatus::closeDialog()
{
    if (m_done) {
        return;
    }
    if (collecting()) {
        stopWaitingForBalanceCard();
        return;
    }
    if (!m_settled && !m_pollId.isEmpty()) {
        // Closed without a verdict: the terminal may still approve it.
        followLate(m_pollId, m_in.requestId, m_chargeAmount);
    }
    diagnostics::safeRun([] { return stopAlarm(); });
    finish(false);
}

// The single way out, and m_done makes it take effect once. m_done is set before the signal and
// the pop, so whatever they trigger already sees the dialog as finished.
void GlobalPayCloudStatus::finish(bool value)
{
    if (m_done) {
        return;
    }
    m_done = true;
    cancelTimers();
    emit closedWith(value);
    if (ModalRoute* route = ModalRoute::of(this)) {
        // guardRoute installed a callback that answers false to a request to close, so it is
        // removed before the dialog pops its own route.
        route->setWillPop(nullptr);
        route->pop(QVariant(value));
    }
}

void GlobalPayCloudStatus::followLate(const QString& dvcId, const QString& invoiceNo,
                                      const QString& amount)
{
    Q_UNUSED(amount);
    const bool isReturn = m_in.isReturn;
    qInfo().noquote() << "[GP_CLOUD] no verdict for " + invoiceNo + " (" + dvcId +
                             ") when the dialog stopped waiting; following it";
    // The lambda holds copies and not this, because the look runs after the dialog has stopped
    // waiting and may well have been destroyed.
    LateCardVerdict::instance().follow(invoiceNo, m_in.symbol, [dvcId, invoiceNo, isReturn] {
        return lateCloudLook(dvcId, invoiceNo, isReturn);
    });
}

// ---- balance collection ----------------------------------------------------------------------

void GlobalPayCloudStatus::beginCollecting(const GpCloudResult& result)
{
    // The pause on outbox recovery is claimed only when nobody holds it. If an enclosing split
    // payment set the flag, m_ownsSplitFlag stays false and the destructor leaves that pause
    // alone.
    if (!PaymentOutbox::splitInProgress) {
        PaymentOutbox::splitInProgress = true;
        m_ownsSplitFlag = true;
    }
    if (m_done) {
        return;
    }
    m_tenders.push_back(CloudTenders::cardTender(
        result, CloudTenders::cardMethodFor(result, m_in.transactionType), m_in.requestId));
    m_balanceLeft = static_cast<double>(result.balanceCents) / 100.0;
    m_legInFlight = false;
    rebuild();
}

// Starts another card for the whole remaining balance. The negated comparison refuses a zero or
// negative balance and NaN as well. A leg already in flight blocks a second press.
void GlobalPayCloudStatus::chargeBalance()
{
    if (m_done || !collecting() || m_legInFlight || !(m_balanceLeft > 0)) {
        return;
    }
    ++m_leg;
    // The new generation retires any poll loop left from the previous leg, and m_polling is
    // cleared so that the new loop may start without waiting for the old one to wake.
    ++m_generation;
    m_polling = false;
    m_chargeAmount = twoDecimals(m_balanceLeft);
    m_legInFlight = true;
    m_balanceNote.clear();
    m_pollId.clear();
    m_startError.clear();
    m_startSent = false;
    m_result.reset();
    m_sending = true;
    // Without this reset settle would return at once for the new card, and its approval would be
    // neither logged nor recorded. The other resets keep the last leg's result, error and cancel
    // state out of the new waiting view.
    m_settled = false;
    m_pollFailures = 0;
    m_longWait = false;
    m_cancelOffered = false;
    m_cancelAsked = false;
    rebuild();
    startTimers();
    diagnostics::safeRun([this] { return startCharge(); });
}

// The counterpart of settle for a further card. An approval is logged and recorded before self is
// tested, then becomes a tender and lowers the balance; a refusal only sets the note. The balance
// view returns while something is owed, otherwise the collection finishes.
QCoro::Task<void> GlobalPayCloudStatus::settleBalanceLeg(GpCloudResult result)
{
    QPointer<GlobalPayCloudStatus> self(this);
    const bool approved = result.tookMoney;
    // Invoice and amount are taken before the first wait because both come from members that the
    // next leg changes.
    const QString invoice = legInvoiceNo();
    const QString legAmount = m_chargeAmount;
    co_await GlobalCardLog::logAttempt(legAmount, approved, invoice, false, cloudReply(result),
                                       result.outcome);
    if (approved) {
        OutboxApproval data;
        data.cardJson = jsonTextOf(result.toCardData(invoice));
        data.printJson = jsonTextOf(result.toPrintData());
        data.isSplitLeg = true;
        data.provider = kProvider;
        co_await PaymentOutbox::recordApproved(GpCloudResult::centsText(result.approvedCents),
                                               false, invoice, data);
        if (!self) {
            co_return;
        }
        m_tenders.push_back(CloudTenders::cardTender(result, CloudTenders::cardMethodFor(result, QString()),
                                                  invoice));
        // A further card can be partial too. With 15.50 owed and 1000 cents approved, 5.50
        // remains, the note tells the cashier so, and another card can follow.
        m_balanceLeft = balanceAfter(m_balanceLeft, result.approvedCents);
        m_balanceNote = result.isPartial()
                            ? QStringLiteral("That card also approved only ") + m_in.symbol +
                                  GpCloudResult::centsText(result.approvedCents) + QLatin1Char('.')
                            : QString();
    } else {
        if (!self) {
            co_return;
        }
        if (result.isDeclined()) {
            m_balanceNote = QStringLiteral("That card was declined — nothing was charged on it.");
        } else if (result.isCancelled()) {
            m_balanceNote =
                QStringLiteral("That card was cancelled at the terminal — nothing was charged on it.");
        } else {
            m_balanceNote =
                QStringLiteral("The terminal did not respond — nothing was charged on that card.");
        }
    }
    // The leg ends only after its tender and the new balance are in place. Until then the blocked
    // buttons keep the old balance from being charged again or paid in cash.
    m_legInFlight = false;
    if (m_done) {
        co_return;
    }
    if (m_balanceLeft > 0) {
        rebuild();
    } else {
        co_await finishCollecting();
    }
}

// Books the whole remaining balance as cash once the permission is granted; there is no partial
// cash amount.
QCoro::Task<void> GlobalPayCloudStatus::takeCashBalance()
{
    QPointer<GlobalPayCloudStatus> self(this);
    if (m_done || !collecting() || m_legInFlight) {
        co_return;
    }
    const bool may = co_await PosPermissions::ensure(this, QStringLiteral("pos.pay_cash"));
    // The conditions are checked again because the permission request may take a while, during
    // which another card may have been started or the dialog closed.
    if (!may || !self || m_done || m_legInFlight || !(m_balanceLeft > 0)) {
        co_return;
    }
    m_tenders.push_back(CloudTenders::cashTender(m_balanceLeft));
    m_balanceLeft = 0;
    co_await finishCollecting();
}

// Finishes with the tenders collected so far and adds none for the remainder. A leg of a split
// payment may not do this, and buildBalance leaves the button out under the same condition.
void GlobalPayCloudStatus::leaveBalanceDue()
{
    if (m_done || !collecting() || m_legInFlight || m_in.isSplitLeg) {
        return;
    }
    diagnostics::safeRun([this] { return finishCollecting(); });
}

// Saves the tenders and closes with true. It is reached when the balance is paid and also when it
// is left owing, so it does not look at m_balanceLeft.
QCoro::Task<void> GlobalPayCloudStatus::finishCollecting()
{
    QPointer<GlobalPayCloudStatus> self(this);
    if (m_done) {
        co_return;
    }
    co_await stopAlarm();
    if (!self || m_done) {
        co_return;
    }
    const CloudTenders::List tenders = m_tenders;
    // Ownership of the pause moves to the saved tenders before the wait. If the dialog were
    // destroyed during the save with the flag still set, its destructor would end the pause the
    // tenders now rely on.
    const bool holds = m_ownsSplitFlag;
    // The tenders take the pause over from here on.
    m_ownsSplitFlag = false;
    co_await CloudTenders::save(tenders, holds);
    if (!self) {
        co_return;
    }
    finish(true);
}

void GlobalPayCloudStatus::stopWaitingForBalanceCard()
{
    if (!m_legInFlight) {
        return;
    }
    // The command is handed over before the state changes below, because m_settled is about to be
    // set and the test depends on its old value. An approval that still arrives is then picked up
    // by the late follow-up and not by this collection.
    if (!m_settled && !m_pollId.isEmpty()) {
        followLate(m_pollId, legInvoiceNo(), m_chargeAmount);
    }
    m_settled = true;
    // The poll loop may be waiting for an answer right now. Moving the generation on makes it drop
    // that answer when it wakes.
    ++m_generation;
    cancelTimers();
    m_legInFlight = false;
    m_balanceNote = kAbandonedCardNote;
    rebuild();
}

// ---- views -----------------------------------------------------------------------------------

GlobalPayCloudStatus::View GlobalPayCloudStatus::view() const
{
    if (collecting()) {
        return m_legInFlight && !hasFinalVerdict() ? View::Waiting : View::Balance;
    }
    if (!m_startError.isEmpty()) {
        return View::StartFailed;
    }
    if (!hasFinalVerdict()) {
        return View::Waiting;
    }
    // Partial is tested before tookMoney because a partial approval has moved money too. A card
    // that approved 30 of 50 would otherwise be shown as fully approved.
    if (m_result->isPartial()) {
        // Without money moved a partial answer has nothing to collect against.
        return m_result->tookMoney ? View::Balance : View::Technical;
    }
    if (m_result->tookMoney) {
        return View::Approved;
    }
    if (m_result->isDeclined()) {
        return View::Declined;
    }
    if (m_result->isCancelled()) {
        return View::Cancelled;
    }
    return View::Technical;
}

// Puts the dialog into a given state without any charge. Setting m_started first makes showEvent
// skip startSequence, so no command is sent and no timer runs. A partial result gets its tender
// here, because beginCollecting is not involved.
void GlobalPayCloudStatus::showForGallery(std::optional<GpCloudResult> result, bool sending,
                                          int elapsed, const QString& startError)
{
    m_started = true;
    m_result = std::move(result);
    m_sending = sending;
    m_elapsed = elapsed;
    m_startError = startError;
    if (m_result && m_result->finished && m_result->isPartial() && m_result->tookMoney) {
        m_tenders.push_back(CloudTenders::cardTender(
            *m_result, CloudTenders::cardMethodFor(*m_result, m_in.transactionType), m_in.requestId));
        m_balanceLeft = static_cast<double>(m_result->balanceCents) / 100.0;
    }
    m_cancelOffered = elapsed >= kCancelOfferAfter.count();
    rebuild();
}

// Empties the column and builds the current view anew. m_texts and m_buttons are cleared along
// with it, so they describe only what is on screen now. Pointers to widgets from an earlier build
// must not be kept, since each tick comes through here.
void GlobalPayCloudStatus::rebuild()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is deferred because a rebuild can be started from the click handler of a
            // button in this very column, as the cancel offer does. Hiding the widget first keeps
            // it from showing until the event loop deletes it.
            w->deleteLater();
        }
        delete item;
    }
    m_texts.clear();
    m_buttons.clear();
    const View v = view();
    if (v == View::Waiting) {
        buildWaiting();
    } else if (v == View::Balance) {
        buildBalance();
    } else {
        buildVerdict(v);
    }
    addBranding();
}

void GlobalPayCloudStatus::addStatusPanel(const QString& title, const QString& icon,
                                          std::function<QColor()> colour, bool spinner)
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("kb_gp_cloud_panel"));
    const QColor c = colour();
    // The panel is the surface lightly tinted in the view's colour; its title keeps to a colour
    // that stays readable on that fill.
    const QColor surface = ThemeApplier::current().surface;
    constexpr double kTint = 0.10;
    // Each channel is nine parts surface and one part view colour. A surface channel of 1.0 with a
    // colour channel of 0.0 gives 0.9.
    const QColor fill = QColor::fromRgbF(surface.redF() * (1 - kTint) + c.redF() * kTint,
                                         surface.greenF() * (1 - kTint) + c.greenF() * kTint,
                                         surface.blueF() * (1 - kTint) + c.blueF() * kTint);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, fill);
    panel->setPalette(p);
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(12, 12, 12, 12);
    if (spinner) {
        h->addWidget(DialogComponents::loadingIndicator());
    } else {
        auto* glyph = new QLabel;
        glyph->setPixmap(asset_icons::icon(icon, c, 28).pixmap(28, 28));
        h->addWidget(glyph);
    }
    auto* label = new ThemedLabel(title, cloudStyle(18, 700, [fill, c] { return labelOnFill(fill, c); }));
    label->setObjectName(QStringLiteral("kb_gp_cloud_title"));
    label->setWordWrap(true);
    h->addWidget(label, 1);
    m_column->addWidget(panel);
    m_texts << title;
}

void GlobalPayCloudStatus::addLine(const QString& label, const QString& value,
                                   std::function<QColor()> colour)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(new ThemedLabel(label, cloudStyle(14, 400, cloudMuted)), 1);
    h->addWidget(new ThemedLabel(value, cloudStyle(14, 600, colour)));
    m_column->addWidget(row);
    m_texts << label + QStringLiteral(": ") + value;
}

void GlobalPayCloudStatus::addDetails()
{
    // Shows the amount of the current leg, so while a further card is awaited this is the balance
    // being charged and not the sale total.
    addLine(QStringLiteral("Payment Amount"), m_in.symbol + m_chargeAmount);
    const QString kind = m_in.isReturn ? QStringLiteral("refund") : QStringLiteral("sale");
    addLine(QStringLiteral("Transaction Type"),
            m_in.transactionType.isEmpty() ? kind : m_in.transactionType);
    if (!m_in.requestId.isEmpty()) {
        addLine(QStringLiteral("Invoice"), m_in.requestId);
    }
}

void GlobalPayCloudStatus::addMessage(const QString& text, bool small)
{
    auto* label = new ThemedLabel(text, small ? cloudStyle(12, 400, cloudError)
                                              : cloudStyle(14, 400, nullptr));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    m_column->addWidget(label);
    m_texts << text;
}

// Buttons are registered by their label, so within one build a second button with the same text
// replaces the first in m_buttons, although both stay in the column.
KitButton* GlobalPayCloudStatus::addButton(const QString& label, std::function<void()> action,
                                           bool primary, bool destructive, bool enabled)
{
    ButtonOptions options;
    options.isPrimary = primary;
    options.isDestructive = destructive;
    options.width = DialogComponents::kInfinite;
    KitButton* b = DialogComponents::button(std::move(action), label, options);
    b->setEnabled(enabled);
    m_column->addWidget(b);
    m_buttons.insert(label, b);
    return b;
}

void GlobalPayCloudStatus::addBranding()
{
    auto* brand = new QWidget;
    auto* h = new QHBoxLayout(brand);
    h->addStretch(1);
    auto* shield = new QLabel;
    shield->setPixmap(asset_icons::icon(QStringLiteral("lock"), cloudMuted(), 16).pixmap(16, 16));
    h->addWidget(shield);
    h->addWidget(new ThemedLabel(QStringLiteral("Secured by"), cloudStyle(12, 400, cloudMuted)));
    const QPixmap logo(QStringLiteral(":/images/Global.png"));
    if (logo.isNull()) {
        h->addWidget(new ThemedLabel(QStringLiteral("Global Pay"), cloudStyle(12, 700, nullptr)));
    } else {
        auto* image = new QLabel;
        image->setPixmap(logo.scaledToHeight(16, Qt::SmoothTransformation));
        h->addWidget(image);
    }
    h->addStretch(1);
    m_column->addWidget(brand);
}

void GlobalPayCloudStatus::buildWaiting()
{
    QString title;
    if (m_sending) {
        title = QStringLiteral("Sending to Terminal...");
    } else if (m_in.isReturn) {
        title = QStringLiteral("Processing Refund...");
    } else {
        title = QStringLiteral("Processing Payment...");
    }
    addStatusPanel(title, QString(), cloudPrimary, true);
    addDetails();
    QString hint;
    if (m_sending) {
        hint = QStringLiteral("Global Pay Cloud is contacting the terminal.");
    } else if (m_legInFlight) {
        hint = QStringLiteral("Ask the customer to tap, insert or swipe another card for the balance.");
    } else if (m_in.isReturn) {
        hint = QStringLiteral("Ask the customer to present their card on the terminal.");
    } else {
        hint = QStringLiteral("Ask the customer to tap, insert or swipe on the terminal.");
    }
    addMessage(hint);
    if (m_in.isReturn && m_original) {
        QString line = QStringLiteral("Crediting the card that paid invoice ") + m_sellInvoiceNo;
        if (!m_original->cardBrand.isEmpty()) {
            line += QStringLiteral(" — ") + m_original->cardBrand;
        }
        if (!m_original->maskedPan.isEmpty()) {
            line += QLatin1Char(' ') + m_original->maskedPan;
        }
        addMessage(line);
    }
    // Short waits show no counter; it appears once kWaitingShownFrom is reached and is refreshed
    // by the rebuild on each tick.
    if (m_elapsed >= kWaitingShownFrom) {
        addMessage(QStringLiteral("Waiting ") + QString::number(m_elapsed) + QLatin1Char('s'));
    }
    if (m_pollFailures >= kTroubleAfterEmptyPolls) {
        auto* trouble = new ThemedLabel(kTroubleText, cloudStyle(13, 500, cloudOrange));
        trouble->setObjectName(QStringLiteral("kb_gp_cloud_trouble"));
        trouble->setWordWrap(true);
        m_column->addWidget(trouble);
        m_texts << kTroubleText;
    }
    // Asking to cancel only changes what is shown: the offer gives way to the instructions below.
    // Polling goes on, and the verdict from the terminal still decides the outcome.
    if (m_cancelOffered && !m_cancelAsked) {
        addButton(m_in.isReturn ? kCancelRefundLabel : kCancelSaleLabel,
                  [this] {
                      // Nothing goes to the relay: only the terminal can stop a command it has.
                      m_cancelAsked = true;
                      rebuild();
                  },
                  false, true);
    }
    if (m_cancelAsked) {
        addStatusPanel(kPressRedXTitle, QStringLiteral("credit_card"), cloudError, false);
        addMessage(QStringLiteral(
            "Global Pay Cloud cannot stop a payment once the terminal has it — the cancellation "
            "has to come from the device. This screen closes by itself as soon as it does, and "
            "nothing is charged."));
    }
    if (m_longWait) {
        addMessage(kLongWaitText);
        // Only the long-wait button exists at this point: a second one of the same label would
        // hide it, so the cashier's cancel offer gives way to it.
        m_buttons.remove(kCancelSaleLabel);
        addButton(kCancelSaleLabel, [this] { closeDialog(); }, true, true);
    }
}

void GlobalPayCloudStatus::buildVerdict(View v)
{
    // A failed start has no result, so an empty one stands in and the optional lines below can
    // test its fields without checking the optional each time.
    const GpCloudResult r = m_result.value_or(GpCloudResult());
    const auto close = [this] { closeDialog(); };
    switch (v) {
    case View::Approved:
        addStatusPanel(m_in.isReturn ? QStringLiteral("Refund approved") : QStringLiteral("Approved"),
                       QStringLiteral("check_circle"), cloudGreen, false);
        addDetails();
        if (!r.cardBrand.isEmpty()) {
            addLine(QStringLiteral("Card"), r.cardBrand);
        }
        if (!r.maskedPan.isEmpty()) {
            addLine(QStringLiteral("Number"), r.maskedPan);
        }
        if (!r.authCode.isEmpty()) {
            addLine(QStringLiteral("Approval"), r.authCode);
        }
        if (!r.entryMode.isEmpty()) {
            addLine(QStringLiteral("Entry"), r.entryMode);
        }
        if (r.gratuityCents > 0) {
            addLine(QStringLiteral("Tip"), m_in.symbol + GpCloudResult::centsText(r.gratuityCents));
        }
        if (r.surchargeCents > 0) {
            addLine(QStringLiteral("Surcharge"),
                    m_in.symbol + GpCloudResult::centsText(r.surchargeCents));
        }
        // Returns past the Close button at the end: the timer set in settle closes a full approval
        // with true, whereas closeDialog would finish with false.
        return;
    case View::Declined:
        addStatusPanel(QStringLiteral("Payment declined"), QStringLiteral("close"), cloudError, false);
        addDetails();
        addMessage(QStringLiteral("The bank refused this card. Nothing has been charged. Ask for "
                                  "another card or another way to pay."));
        if (!r.cardBrand.isEmpty()) {
            addLine(QStringLiteral("Card"), r.cardBrand);
        }
        if (!r.entryMode.isEmpty()) {
            addLine(QStringLiteral("Entry"), r.entryMode);
        }
        break;
    case View::Cancelled:
        addStatusPanel(QStringLiteral("Cancelled"), QStringLiteral("do_not_disturb"), cloudMuted, false);
        addDetails();
        addMessage(QStringLiteral(
            "The transaction was stopped at the terminal. Nothing has been charged."));
        break;
    case View::StartFailed: {
        addStatusPanel(QStringLiteral("Could not start the payment"), QStringLiteral("cloud"),
                       cloudOrange, false);
        addDetails();
        // The assurance that nothing was charged is added only if the request never left. Once it
        // was sent, the service's message stands alone.
        addMessage(m_startSent ? m_startError
                               : m_startError + QStringLiteral("\n\n") + kNothingChargedText);
        break;
    }
    default: {
        addStatusPanel(QStringLiteral("Terminal did not respond"), QStringLiteral("signal_off"),
                       cloudOrange, false);
        addDetails();
        QString text = QStringLiteral(
            "This is a terminal or connection problem, not a card problem. No card has been "
            "charged. Check the terminal is on and connected, then try again.");
        if (!r.errorMessage.isEmpty()) {
            text += QStringLiteral("\n\n") + r.errorMessage;
        }
        addMessage(text);
        break;
    }
    }
    addButton(QStringLiteral("Close"), close, true, false);
}

void GlobalPayCloudStatus::buildBalance()
{
    double balance = m_balanceLeft;
    double paid = CloudTenders::paid(m_tenders);
    // A partial approval already shows this view while settle is still storing it, before
    // beginCollecting has added the tender. The figures then come straight from the result: 3000
    // cents approved with a balance of 2000 reads as 30.00 paid and 20.00 due.
    if (!collecting() && m_result) {
        balance = static_cast<double>(m_result->balanceCents) / 100.0;
        paid = static_cast<double>(m_result->approvedCents) / 100.0;
    }
    const QString sym = m_in.symbol;
    const QString balanceText = sym + twoDecimals(balance);
    addStatusPanel(QStringLiteral("Balance due ") + balanceText, QStringLiteral("pie_chart"),
                   cloudOrange, false);
    addLine(QStringLiteral("Sale Total"), sym + m_in.amount);
    for (const OrderedJson& tender : m_tenders) {
        addLine(tenderLabel(tender), sym + twoDecimals(CloudTenders::amountOf(tender)), cloudGreen);
    }
    addLine(QStringLiteral("Balance Due"), balanceText, cloudOrange);
    if (!m_in.requestId.isEmpty()) {
        addLine(QStringLiteral("Invoice"), m_in.requestId);
    }
    // The sentence comparing the approved amount with the total fits only while the first card is
    // the sole tender. After that the list of tenders above already shows what was paid.
    if (m_tenders.size() > 1) {
        addMessage(QStringLiteral("Take the remaining ") + balanceText + QStringLiteral(" another way."));
    } else {
        addMessage(QStringLiteral("The card approved ") + sym + twoDecimals(paid) +
                   QStringLiteral(" of ") + sym + m_in.amount + QStringLiteral(". Take the remaining ") +
                   balanceText + QStringLiteral(" another way."));
    }
    if (!m_balanceNote.isEmpty()) {
        addMessage(m_balanceNote, true);
    }
    // The buttons stay disabled until the first approval has been recorded and beginCollecting has
    // run, and again while another card is in flight. The balance therefore cannot be taken a
    // second time while an earlier step is unfinished.
    const bool enabled = collecting() && !m_legInFlight;
    addButton(QStringLiteral("Charge ") + balanceText + QStringLiteral(" on another card"),
              [this] { chargeBalance(); }, true, false, enabled);
    if (m_in.allowCashBalance) {
        addButton(QStringLiteral("Cash received ") + balanceText,
                  [this] { diagnostics::safeRun([this] { return takeCashBalance(); }); }, false,
                  false, enabled);
    }
    if (!m_in.isSplitLeg) {
        // Both labels lead to the same action, leaveBalanceDue. The wording follows
        // allowCashBalance: where this dialog may not take cash, the customer is sent to the
        // counter for the rest.
        addButton(m_in.allowCashBalance
                      ? QStringLiteral("Leave ") + balanceText + QStringLiteral(" owing on the invoice")
                      : QStringLiteral("Pay the remaining ") + balanceText + QStringLiteral(" at the counter"),
                  [this] { leaveBalanceDue(); }, false, false, enabled);
    }
}
