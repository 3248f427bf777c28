/*
 * Looks up one card transaction at the payment gateway and keeps a status panel in step with what
 * comes back. Showing the widget starts the first look and two timers; every look goes through
 * lookUp, is judged by verdictOf and ends in a full redraw of the panel. The flag m_closing is the
 * shared gate: once it is set, by a verdict or by the cashier, later looks and button presses do
 * nothing. An approval is written to the preferences before the dialog reports it, and a close
 * without a verdict hands a copy of the inputs to LateCardVerdict.
 */
#include "dialog/gravity_pay_dialog.h"

#include "dialog/dialog_colors.h"
#include "diagnostics/safe_run.h"
#include "functions/card_number_mask.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shorter than the 20 s poll interval, so one look runs out of time before the next one starts.
constexpr std::chrono::seconds kGravityRequestLimit{15};
constexpr qint64 kGravityAnswerLimit = 256 * 1024;

// The gateway's answer for the transaction, or none (not an answer, not yet known, refused).
struct GravityLook {
    // Stays 0 when no HTTP answer came at all, which checkGravityPayStatus treats as still pending
    // and not as an error.
    int status = 0;
    std::optional<QJsonObject> answer;
};

// Takes the inputs by value because the coroutine outlives its caller's statement: its frame needs
// its own copy while the request is under way. The result has three shapes: status 0 with no
// answer (unusable address or failed request), a status with no answer (refused, or a 200 whose
// body is not a JSON object), and 200 with the object.
QCoro::Task<GravityLook> lookUp(GravityPayInputs in)
{
    GravityLook look;
    // The bearer token goes only to a safe gateway address (https, or this computer).
    const QUrl base(in.apiBaseUrl);
    // The check comes before the request is built, so a refused address ends here with status 0
    // and the token is never put in a header.
    if (in.apiBaseUrl.isEmpty() || !base.isValid() || base.host().isEmpty() ||
        !BooksServer::isSafeAddress(base)) {
        co_return look;
    }
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(GravitySettings::transactionUrl(in.apiBaseUrl, in.oid, in.externalTransId));
    call.headers = {{"Authorization", "Bearer " + in.token.toUtf8()},
                    {"Accept", "application/json"}};
    call.maxAnswerBytes = kGravityAnswerLimit;
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kGravityRequestLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        qInfo().noquote() << "[GRAVITY] poll " + in.externalTransId + " failed: " + a.error;
        co_return look;
    }
    look.status = a.status;
    if (a.status == 200) {
        const QJsonDocument doc = QJsonDocument::fromJson(a.body);
        // An array or unreadable body leaves the answer empty while the status stays 200. The
        // caller then shows the error text, since 200 without an answer is neither pending nor a
        // verdict.
        if (doc.isObject()) {
            look.answer = doc.object();
        }
    } else {
        qInfo().noquote() << QStringLiteral("[GRAVITY] poll %1 status=%2")
                                 .arg(in.externalTransId)
                                 .arg(a.status);
    }
    co_return look;
}

// The late look of LateCardVerdict: the same request, holding only copies.
QCoro::Task<LateCardAnswer> lateLook(GravityPayInputs in)
{
    const GravityLook look = co_await lookUp(in);
    // With no answer there is nothing to judge, so a default LateCardAnswer goes back, whether the
    // request failed or the gateway refused it.
    if (!look.answer) {
        co_return LateCardAnswer();
    }
    const LateCardAnswer verdict = GravityPaymentStatus::verdictOf(*look.answer, in);
    co_return verdict;
}

// The answer with its card number limited, as it may be kept.
QString storableAnswer(QJsonObject answer)
{
    // The nested object is a copy, so changing it does not touch the answer until it is inserted
    // again below. An answer without maskedAccount is written out as it came.
    QJsonObject tr = answer.value(QStringLiteral("transactionResponse")).toObject();
    if (tr.contains(QStringLiteral("maskedAccount"))) {
        tr.insert(QStringLiteral("maskedAccount"),
                  maskCardNumber(tr.value(QStringLiteral("maskedAccount")).toString()));
        answer.insert(QStringLiteral("transactionResponse"), tr);
    }
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// Reads a field that may arrive as text or as a number. Text is kept as it is, a number gets two
// decimals (12.5 becomes "12.50"), and null, a boolean or a missing field gives an empty string.
QString jsonText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'f', 2);
    }
    return QString();
}

// Returns a function instead of a finished style, so the colour is worked out from whichever theme
// it is called with. The values are captured by copy because the label keeps using them after this
// call returns.
TextStyleFn statusStyle(double px, int weight, std::function<QColor(const AppTheme&)> colour)
{
    return [px, weight, colour](const AppTheme& theme) {
        TextStyle s;
        s.font = kitFont(QString(), px, weight);
        s.color = colour(theme);
        return s;
    };
}

// The three fixed hues pass through toneTextOnSurfaces together with the theme, while the body,
// muted and error colours below come straight from the theme's text roles.
QColor gravityBlue(const AppTheme& t)
{
    return toneTextOnSurfaces(t, QColor(0x15, 0x65, 0xC0));
}
QColor gravityGreen(const AppTheme& t)
{
    return toneTextOnSurfaces(t, QColor(0x2E, 0x7D, 0x32));
}
QColor gravityOrange(const AppTheme& t)
{
    return toneTextOnSurfaces(t, QColor(0xE6, 0x51, 0x00));
}
QColor gravityBody(const AppTheme& t)
{
    return textRoles(t).onSurface;
}
QColor gravityMuted(const AppTheme& t)
{
    return textRoles(t).onSurfaceMuted;
}
QColor gravityError(const AppTheme& t)
{
    return textRoles(t).errorText;
}

// The label takes all the stretch, which pushes the value to the right edge and lines up the
// values of successive rows.
QWidget* detailRow(const QString& label, const QString& value,
                   std::function<QColor(const AppTheme&)> valueColour = gravityBody)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(new ThemedLabel(label, statusStyle(14, 400, gravityMuted)), 1);
    h->addWidget(new ThemedLabel(value, statusStyle(14, 600, valueColour)));
    return row;
}

} // namespace

// Only builds the first view; no request is sent until the widget is shown. The layout must exist
// before rebuild, which empties and refills it.
GravityPaymentStatus::GravityPaymentStatus(GravityPayInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("kb_gravity_status"));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The poll and stuck callbacks capture a plain this, so both timers are cancelled before the
// object goes.
GravityPaymentStatus::~GravityPaymentStatus()
{
    stopTimers();
}

// A handle of 0 means no timer is waiting. Each callback sets its own handle to 0 when it fires,
// so this cancels only what is still pending and may be called more than once.
void GravityPaymentStatus::stopTimers()
{
    if (m_pollTimer) {
        platform::clock().cancel(m_pollTimer);
        m_pollTimer = 0;
    }
    if (m_stuckTimer) {
        platform::clock().cancel(m_stuckTimer);
        m_stuckTimer = 0;
    }
}

QWidget* GravityPaymentStatus::frame(GravityPayInputs inputs)
{
    return new ResponsiveDialog(new GravityPaymentStatus(std::move(inputs)),
                                QStringLiteral("Gravity Payment"), 520.0, false);
}

// The dialog cannot be dismissed from outside, so the result comes from the values popped in
// finish and closeWithoutVerdict. A route that ends without a value gives an invalid QVariant,
// which counts as not approved.
QCoro::Task<bool> GravityPaymentStatus::open(QWidget* context, GravityPayInputs inputs)
{
    ModalOptions options;
    options.dismissible = false;
    QWidget* dialog = frame(std::move(inputs));
    const QVariant closed = co_await showOverlayDialog(context, dialog, options);
    co_return closed.isValid() && closed.toBool();
}

void GravityPaymentStatus::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    begin();
}

// A widget can be shown more than once, for example after being hidden, so m_started keeps the
// timers and the first look from being started twice.
void GravityPaymentStatus::begin()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_stuckTimer = platform::clock().singleShot(kStuckAfter, this, [this] {
        m_stuckTimer = 0;
        // The close button is offered only while no result message has arrived. Polling goes on
        // after that, so a verdict can still come while the button is on show.
        if (!m_closing && m_resultMessage.isEmpty()) {
            m_stuckOffered = true;
            rebuild();
        }
    });
    // The first look starts now and the timer brings the next ones, at about 20 s, 40 s and so on.
    // The QPointer lets a look that starts late find the widget gone.
    diagnostics::safeRun([self = QPointer<GravityPaymentStatus>(this)] { return pollOnce(self); });
    schedulePoll();
}

void GravityPaymentStatus::schedulePoll()
{
    m_pollTimer = platform::clock().singleShot(kPollInterval, this, [this] {
        m_pollTimer = 0;
        if (m_closing) {
            return;
        }
        // The next turn is booked before this look begins, so a slow or failed request cannot
        // break the chain. Only stopTimers or m_closing ends it.
        schedulePoll();
        diagnostics::safeRun(
            [self = QPointer<GravityPaymentStatus>(this)] { return pollOnce(self); });
    });
}

// Static, with the pointer as a parameter, so the coroutine's frame holds its own QPointer and
// does not depend on the lambda that called it or on a live widget.
QCoro::Task<void> GravityPaymentStatus::pollOnce(QPointer<GravityPaymentStatus> self)
{
    if (self) {
        co_await self->checkGravityPayStatus();
    }
}

// Works from its arguments alone, so the open dialog and the late look after closing judge an
// answer by the same rules. Any message other than an approval or "Declined" returns the result
// with no state set here.
LateCardAnswer GravityPaymentStatus::verdictOf(const QJsonObject& answer,
                                               const GravityPayInputs& inputs)
{
    LateCardAnswer out;
    const QJsonObject tr = answer.value(QStringLiteral("transactionResponse")).toObject();
    const QString message = tr.value(QStringLiteral("resultMessage")).toString();
    // A refund is judged only by a CreditReturn. Without this test the "Approved" of another kind
    // of transaction could be taken for the refund's own.
    if (inputs.isRefund &&
        tr.value(QStringLiteral("transactionType")).toString() != QLatin1String("CreditReturn")) {
        return out;
    }
    // A partial approval counts for a sale but not for a refund.
    const bool approved = message == QLatin1String("Approved") ||
                          (!inputs.isRefund && message == QLatin1String("Partially Approved"));
    if (message == QLatin1String("Declined")) {
        out.state = LateCardAnswer::State::declined;
        return out;
    }
    if (!approved) {
        return out;
    }
    out.state = LateCardAnswer::State::approved;
    const QString processed = jsonText(tr.value(QStringLiteral("amountProcessed")));
    // The amount processed wins over the amount asked for: a sale of "50.00" approved in part with
    // amountProcessed 40 gives "40.00". Only when the field is missing or empty is the requested
    // amount used.
    out.amount = processed.isEmpty() ? inputs.amount : processed;
    auto text = [&tr](const char* key) { return jsonText(tr.value(QLatin1String(key))); };
    out.entry.insert(QStringLiteral("transactionType"),
                     inputs.isRefund ? QStringLiteral("Refund") : QStringLiteral("Sale"));
    out.entry.insert(QStringLiteral("totalAmount"), out.amount);
    out.entry.insert(QStringLiteral("tipAmount"), text("amountTipped"));
    out.entry.insert(QStringLiteral("cardType"), text("accountCardType"));
    out.entry.insert(QStringLiteral("maskedPan"), text("maskedAccount"));
    out.entry.insert(QStringLiteral("entryMethod"), text("accountEntryMethod"));
    out.entry.insert(QStringLiteral("approvalCode"), text("approvalNumberResult"));
    out.entry.insert(QStringLiteral("tranNo"), text("uniqueTransId"));
    out.entry.insert(QStringLiteral("responseText"), message);
    out.entry.insert(QStringLiteral("invoiceNo"), inputs.externalTransId);
    return out;
}

QCoro::Task<void> GravityPaymentStatus::checkGravityPayStatus()
{
    QPointer<GravityPaymentStatus> self(this);
    // Copied before the wait, so the request and the judging afterwards use the same inputs.
    const GravityPayInputs in = m_in;
    const GravityLook look = co_await lookUp(in);
    // The widget may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || self->m_closing) {
        co_return; // a verdict is acted on once
    }
    QString toStore;
    if (look.status == 200 && look.answer) {
        const QJsonObject tr = look.answer->value(QStringLiteral("transactionResponse")).toObject();
        // The same refund rule as in verdictOf: an answer about another type of transaction leaves
        // m_resultMessage alone, and the panel stays in its pending view.
        const bool counts =
            !in.isRefund ||
            tr.value(QStringLiteral("transactionType")).toString() == QLatin1String("CreditReturn");
        if (counts && tr.contains(QStringLiteral("resultMessage"))) {
            m_resultMessage = tr.value(QStringLiteral("resultMessage")).toString();
        }
        if (verdictOf(*look.answer, in).state == LateCardAnswer::State::approved) {
            toStore = storableAnswer(*look.answer);
        }
    } else if (look.status != 0 && look.status != 404) {
        // A 404 is a transaction the gateway does not know yet: still pending.
        m_errorText = kErrorText;
    }
    rebuild();
    const bool approved = m_resultMessage == QLatin1String("Approved") ||
                          m_resultMessage == QLatin1String("Partially Approved");
    // toStore is filled only when verdictOf approves the answer of this very look, so the message
    // alone cannot close the dialog with true.
    if (approved && !toStore.isEmpty()) {
        // Set before the wait below. While the data is being written, a second look or a press on
        // the close button would otherwise act on the transaction again.
        m_closing = true;
        // The write is awaited before finish, so the stored data is in place by the time the
        // caller hears true.
        co_await platform::preferences().setString(kStoredKey, toStore);
        if (!self) {
            co_return;
        }
        finish(true);
    } else if (m_resultMessage == QLatin1String("Declined")) {
        m_closing = true;
        finish(false);
    }
}

// Callers set m_closing first. The verdict stays on screen for kVerdictShown, then the signal goes
// out and the route is popped with the same value.
void GravityPaymentStatus::finish(bool approved)
{
    stopTimers();
    platform::clock().singleShot(kVerdictShown, this, [this, approved] {
        emit closedWith(approved);
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop(QVariant(approved));
        }
    });
}

// Reached from both close buttons. Once a verdict has set m_closing, a press during the seconds it
// is shown does nothing, so the dialog cannot report false after an approval.
void GravityPaymentStatus::closeWithoutVerdict()
{
    if (m_closing) {
        return;
    }
    // A look still under way sees this flag when it returns and drops its result; from here on the
    // late look is the one that counts.
    m_closing = true;
    stopTimers();
    const GravityPayInputs in = m_in;
    // Handed over before the route is popped. The lambda holds a copy of the inputs and not this,
    // so it works after the dialog is gone.
    LateCardVerdict::instance().follow(in.externalTransId, in.currencySymbol,
                                       [in] { return lateLook(in); });
    emit closedWith(false);
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(QVariant(false));
    }
}

// Draws the whole panel anew from the members, so callers change the state first and then call
// this. The old button pointer is cleared because its widget is about to be deleted; closeButton
// must not return it.
void GravityPaymentStatus::rebuild()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    m_closeButton = nullptr;
    ButtonOptions wide;
    wide.width = DialogComponents::kInfinite;

    // The error view replaces everything else, including the stuck close, so there is at most one
    // closing button.
    if (!m_errorText.isEmpty()) {
        auto* title = new ThemedLabel(QStringLiteral("Payment Error"),
                                      statusStyle(18, 700, gravityError));
        title->setObjectName(QStringLiteral("kb_gravity_title"));
        m_body->addWidget(title);
        auto* text = new ThemedLabel(m_errorText, statusStyle(14, 400, gravityBody));
        text->setObjectName(QStringLiteral("kb_gravity_error"));
        text->setWordWrap(true);
        m_body->addWidget(text);
        wide.isPrimary = true;
        m_closeButton = DialogComponents::button([this] { closeWithoutVerdict(); },
                                                 QStringLiteral("Try Again"), wide);
        m_body->addWidget(m_closeButton);
        return;
    }

    // The indicator.
    auto* indicator = new QWidget;
    auto* ih = new QHBoxLayout(indicator);
    QString text = QStringLiteral("Processing Payment...");
    std::function<QColor(const AppTheme&)> colour = gravityBlue;
    QString icon = QStringLiteral("clock");
    if (m_resultMessage == QLatin1String("Approved") ||
        m_resultMessage == QLatin1String("Partially Approved")) {
        text = m_resultMessage == QLatin1String("Approved") ? QStringLiteral("Payment Approved")
                                                            : QStringLiteral("Partially Approved");
        colour = gravityGreen;
        icon = QStringLiteral("check_circle");
    } else if (m_resultMessage == QLatin1String("Declined")) {
        text = QStringLiteral("Payment Declined");
        colour = gravityError;
        icon = QStringLiteral("close");
    }
    // An empty message shows the spinner. A message other than the three known ones keeps the
    // clock icon and the processing text set above.
    if (m_resultMessage.isEmpty()) {
        ih->addWidget(DialogComponents::loadingIndicator());
    } else {
        auto* glyph = new QLabel;
        const QColor iconColour = m_resultMessage == QLatin1String("Declined")
                                      ? DialogColors::error()
                                      : colour(ThemeApplier::current());
        glyph->setPixmap(asset_icons::icon(icon, iconColour, 28).pixmap(28, 28));
        ih->addWidget(glyph);
    }
    auto* status = new ThemedLabel(text, statusStyle(18, 700, colour));
    status->setObjectName(QStringLiteral("kb_gravity_status_text"));
    ih->addWidget(status, 1);
    m_body->addWidget(indicator);

    m_body->addWidget(detailRow(QStringLiteral("Payment Amount"), m_in.currencySymbol + m_in.amount));
    m_body->addWidget(detailRow(QStringLiteral("Transaction Type"), m_in.transactionType));
    if (m_in.isRefund) {
        m_body->addWidget(detailRow(QStringLiteral("Refund Status"), QStringLiteral("Processing"),
                                    gravityOrange));
    }
    auto* brand = new QWidget;
    auto* bh = new QHBoxLayout(brand);
    auto* shield = new QLabel;
    shield->setPixmap(asset_icons::icon(QStringLiteral("lock"),
                                        gravityMuted(ThemeApplier::current()), 16)
                          .pixmap(16, 16));
    bh->addStretch(1);
    bh->addWidget(shield);
    bh->addWidget(new ThemedLabel(QStringLiteral("Secured by"), statusStyle(12, 400, gravityMuted)));
    bh->addWidget(new ThemedLabel(QStringLiteral("Gravity Payments"),
                                  statusStyle(12, 700, gravityBody)));
    bh->addStretch(1);
    m_body->addWidget(brand);
    if (m_resultMessage.isEmpty()) {
        auto* wait = new ThemedLabel(QStringLiteral("Please wait while we process your payment..."),
                                     statusStyle(13, 400, gravityMuted));
        wait->setAlignment(Qt::AlignCenter);
        m_body->addWidget(wait);
    }
    // Hidden once closing has begun, since the button would have no effect then.
    if (m_stuckOffered && !m_closing) {
        wide.isDestructive = true;
        m_closeButton =
            DialogComponents::button([this] { closeWithoutVerdict(); }, kStuckCloseLabel, wide);
        m_body->addWidget(m_closeButton);
    }
}
