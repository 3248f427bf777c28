/*
 * Voids a card sale on a payment terminal over a socket and shows how it goes. VoidProcessingState
 * does the work: it loads the settings, connects, sends one framed request, joins the received
 * text into a JSON answer and turns that into a status. A status change emits changed(), on which
 * the dialog redraws itself; the end emits closed() at most once, on which the dialog pops its
 * route with the result. A wait can outlast the dialog, so dispose() cancels the timers, drops the
 * connection and marks the state, and later steps check that mark.
 */
#include "dialog/void_processing_dialog.h"

#include "dialog/global_pay_state.h"
#include "functions/card_number_mask.h"
#include "functions/global_terminal_service.h"
#include "functions/terminal_connection.h"
#include "functions/terminal_frames.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/ordered_json.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace {

// A value's text form; an absent value reads "null".
QString voidText(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull() ? QStringLiteral("null") : terminal_frames::valueText(v);
}

// Walks nested objects by key. A missing key or a step through something that is not an object
// gives an undefined value instead of failing, so callers can name a deep path without checking
// each level.
QJsonValue at(const QJsonObject& root, const QStringList& path)
{
    QJsonValue v(root);
    for (const QString& key : path) {
        v = v.toObject().value(key);
    }
    return v;
}

// A text member, empty when absent.
QString textOrEmpty(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull() ? QString() : voidText(v);
}

OrderedJson received(const QJsonValue& v)
{
    return OrderedJson::fromVariant(v.toVariant());
}

} // namespace

const QString VoidProcessingState::kNotConfiguredText = QStringLiteral("Card terminal is not configured.");
const QString VoidProcessingState::kNoConnectionText = QStringLiteral(
    "Could not connect to the card terminal. Check that it is powered on, on the same network, and "
    "not showing a prompt — then try again.");
const QString VoidProcessingState::kRefusedText = QStringLiteral(
    "The card terminal refused the connection — its payment app looks stuck. Restart the terminal "
    "app from the card icon menu, or power-cycle the terminal, then try again.");
// Shown when the answer timer runs out. The request may have reached the terminal by then, so the
// text cannot say that the void failed.
const QString VoidProcessingState::kNoResponseText = QStringLiteral(
    "No response from the terminal. Look at the terminal: if it printed a void receipt, the void "
    "DID go through — otherwise try again.");
const QString VoidProcessingState::kBusyText = QStringLiteral(
    "The terminal is busy. Finish or cancel whatever is on the terminal screen, then try again.");

VoidProcessingState::VoidProcessingState(VoidInputs inputs, QObject* parent)
    : QObject(parent), m_in(std::move(inputs))
{
}

VoidProcessingState::~VoidProcessingState()
{
    dispose();
}

void VoidProcessingState::start()
{
    runVoid();
}

QCoro::Task<void> VoidProcessingState::runVoid()
{
    // The state can be destroyed during either co_await, so each wait is followed by a check of
    // this guard before a member is touched.
    QPointer<VoidProcessingState> self(this);
    const QString clerkId = GlobalPaymentStatusState::clerkIdText();
    const std::optional<GlobalTerminalSettings> settings = co_await GlobalTerminalService::loadSettings();
    if (!self || m_disposed) {
        co_return;
    }
    if (!settings || settings->ip.trimmed().isEmpty() || settings->port.trimmed().isEmpty()) {
        fail(kNotConfiguredText);
        co_return;
    }
    bool portOk = false;
    const int port = settings->port.trimmed().toInt(&portOk);
    if (!portOk) {
        fail(kNoConnectionText);
        co_return;
    }
    const QString host = settings->ip.trimmed();
    const TerminalConnectOutcome outcome = co_await TerminalSockets::open(host, port, kConnectLimit);
    // The connection was made for a state that no longer exists, so this is the last place that
    // can close it.
    if (!self) {
        if (outcome.connection) {
            outcome.connection->close();
        }
        co_return;
    }
    if (outcome.kind == TerminalConnectOutcome::Kind::Refused) {
        fail(kRefusedText);
        co_return;
    }
    if (outcome.kind != TerminalConnectOutcome::Kind::Connected || !outcome.connection) {
        fail(kNoConnectionText);
        co_return;
    }
    m_client = outcome.connection;
    // The wait may have ended after dispose() or after the status left Processing; then the
    // connection is closed before a request goes out.
    if (m_disposed || m_status != Status::Processing) {
        closeClient();
        co_return;
    }
    // Started before the send, so a send that throws is only logged and the dialog still ends,
    // with the no-response text. The callback clears the id first, as fail() would otherwise
    // cancel a timer that has already fired.
    m_answerTimer = platform::clock().singleShot(kAnswerLimit, this, [this] {
        m_answerTimer = 0;
        fail(kNoResponseText);
    });
    connect(m_client.get(), &TerminalConnection::textReceived, this, &VoidProcessingState::onChunk);
    try {
        m_client->send(terminal_frames::frame(
            GlobalPaymentStatusState::voidRequestJson(settings->ecrId, m_in.globalTransID, clerkId, m_in.requestID)));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("void send/close: ") + QString::fromUtf8(e.what());
    }
}

// One answer may span several chunks, and one chunk may hold several answers. Each part is added
// to m_buffer, which is emptied and handed on once it parses as a JSON object. For example,
// {"message": followed in the next chunk by "BUSY"} parses only after the second.
void VoidProcessingState::onChunk(const QString& chunk)
{
    QPointer<VoidProcessingState> self(this);
    const QStringList parts = chunk.split(terminal_frames::kEtx);
    for (QString part : parts) {
        // An answer handled in an earlier round may have closed the connection or led to the
        // state's destruction; the remaining parts are then dropped.
        if (!self || !m_client) {
            return;
        }
        part.remove(terminal_frames::kStx);
        part = part.trimmed();
        if (part.isEmpty()) {
            continue;
        }
        if (m_buffer.size() + part.size() > kMaxBuffer) {
            m_buffer.clear(); // never an answer: the timer decides
            continue;
        }
        m_buffer += part;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            continue;
        }
        m_buffer.clear();
        handleAnswer(doc.object());
    }
}

// Sorts an answer in a fixed order: busy, bare acknowledgement, refusal by the terminal, then the
// host's verdict. The answer timer and the connection end only on busy or when real data has come,
// so an acknowledgement leaves both running for the answer that follows.
void VoidProcessingState::handleAnswer(const QJsonObject& answer)
{
    if (answer.value(QStringLiteral("message")).toString() == QLatin1String("BUSY")) {
        fail(kBusyText);
        return;
    }
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (data.isUndefined() || data.isNull() || (data.isString() && data.toString().isEmpty())) {
        return; // acknowledged, not answered yet
    }
    platform::clock().cancel(m_answerTimer);
    m_answerTimer = 0;
    closeClient();
    const QJsonObject body = data.toObject();
    const QJsonObject cmdResult = body.value(QStringLiteral("cmdResult")).toObject();
    if (cmdResult.value(QStringLiteral("result")).toString() == QLatin1String("Failed")) {
        // The error code may come with spaces around it. This one is not shown as an error: the
        // dialog reports the sale as already voided and closes by itself.
        if (textOrEmpty(cmdResult.value(QStringLiteral("errorCode"))).trimmed() == QLatin1String("VOID002")) {
            if (!m_disposed) {
                setStatus(Status::AlreadyVoided);
                closeLater(QStringLiteral("already_voided"));
            }
            return;
        }
        if (!m_disposed) {
            setStatus(Status::Error,
                      textOrEmpty(cmdResult.value(QStringLiteral("errorMessage"))) + QStringLiteral("! Please Try Again."));
        }
        return;
    }
    const QString approvalCode = textOrEmpty(at(answer, {"data", "data", "host", "approvalCode"}));
    const QString responseText = textOrEmpty(at(answer, {"data", "data", "host", "responseText"}));
    // Either sign is enough: an approval code of exactly "VOIDED", or "APPROVED" somewhere in the
    // response text, in capitals.
    if (approvalCode != QLatin1String("VOIDED") && !responseText.contains(QLatin1String("APPROVED"))) {
        if (!m_disposed) {
            setStatus(Status::Error, QStringLiteral("Error Occurred! Please Try Again."));
        }
        return;
    }
    const QVariantMap card = cardData(answer, m_in.globalTransID, m_in.currency);
    if (!m_disposed) {
        setStatus(Status::Success);
        closeLater(QStringLiteral("success"), card);
    }
}

QString VoidProcessingState::voidCardNumber(const QString& pan)
{
    // The first six characters of the masked number are covered as well and the length stays the
    // same: 16 characters give six stars and characters 7 to 16. A text of six or fewer is
    // returned as maskCardNumber() gave it.
    const QString masked = maskCardNumber(pan);
    return masked.size() > 6 ? QStringLiteral("******") + masked.mid(6) : masked;
}

// Absent members come out differently by field: textOrEmpty() gives an empty text, voidText()
// gives the word "null", and credit_method and credit_pin keep the variant of the JSON value. A
// reader of the map has to tell these apart. response_id is the id passed in, not one from the
// answer.
QVariantMap VoidProcessingState::cardData(const QJsonObject& answer, const QString& globalTransID,
                                          const QString& currency)
{
    auto host = [&](const char* key) { return at(answer, {"data", "data", "host", QString::fromLatin1(key)}); };
    auto payment = [&](const char* key) {
        return at(answer, {"data", "data", "payment", QString::fromLatin1(key)});
    };
    auto emv = [&](const char* key) { return at(answer, {"data", "data", "emv", QString::fromLatin1(key)}); };
    const QString responseText = textOrEmpty(host("responseText"));
    const OrderedJson extra = OrderedJson::object(
        {{QStringLiteral("aid"), received(emv("84"))},
         {QStringLiteral("hostResponse"),
          OrderedJson(responseText.contains(QLatin1String("APPROVED")) ? QStringLiteral("APPROVED") : responseText)},
         {QStringLiteral("transactionType"), OrderedJson(textOrEmpty(payment("transactionType")))},
         {QStringLiteral("currency"), OrderedJson(currency)},
         {QStringLiteral("bankAcType"), OrderedJson(textOrEmpty(payment("AccountType")))},
         {QStringLiteral("sequence"), OrderedJson(textOrEmpty(payment("PosSequenceNbr")))},
         {QStringLiteral("isoResp"), OrderedJson(textOrEmpty(host("IsoRespCode")))},
         {QStringLiteral("bankRespCode"), OrderedJson(textOrEmpty(host("BankRespCode")))},
         {QStringLiteral("tvr"), OrderedJson(textOrEmpty(emv("95")))},
         {QStringLiteral("tsi"), OrderedJson(textOrEmpty(emv("9B")))}});
    return QVariantMap{
        {QStringLiteral("credit_card_no"), voidCardNumber(textOrEmpty(payment("maskedPan")))},
        {QStringLiteral("credit_card_type"), QStringLiteral("Credit")},
        {QStringLiteral("account_type"), voidText(payment("cardType"))},
        {QStringLiteral("approval_code"), textOrEmpty(host("approvalCode"))},
        {QStringLiteral("credit_transaction_id"), voidText(host("tranNo"))},
        {QStringLiteral("credit_method"), payment("cardAcquisition").toVariant()},
        {QStringLiteral("credit_pin"), payment("PinVerified").toVariant()},
        {QStringLiteral("credit_extra"), extra.toJson()},
        {QStringLiteral("response_id"), globalTransID},
        {QStringLiteral("payment_response_id"), voidText(host("responseId"))},
    };
}

// The common end of the failed roads. An error is shown only while the status is still Processing,
// so a late failure cannot replace a result already on screen.
void VoidProcessingState::fail(const QString& text)
{
    if (m_answerTimer != 0) {
        platform::clock().cancel(m_answerTimer);
        m_answerTimer = 0;
    }
    closeClient();
    if (!m_disposed && m_status == Status::Processing) {
        setStatus(Status::Error, text);
    }
}

void VoidProcessingState::closeClient()
{
    if (!m_client) {
        return;
    }
    // m_client is emptied first, so code reached from close() already finds no connection and a
    // second closeClient() returns at once. Disconnecting stops further text from reaching
    // onChunk().
    const std::shared_ptr<TerminalConnection> client = std::exchange(m_client, nullptr);
    client->disconnect(this);
    try {
        client->close();
    } catch (const std::exception&) {
        // a connection that will not close is forgotten all the same
    }
}

void VoidProcessingState::setStatus(Status status, const QString& error)
{
    m_status = status;
    m_error = error;
    emit changed();
}

void VoidProcessingState::closeWith(const QString& status, const QVariantMap& cardData)
{
    if (m_closed || m_disposed) {
        return;
    }
    // Set before the signal so that a second close, even one made from inside closed(), returns
    // above and the result goes out once.
    m_closed = true;
    m_result = QVariantMap{{QStringLiteral("status"), status}};
    if (status == QLatin1String("success")) {
        m_result.insert(QStringLiteral("cardData"), cardData);
    }
    emit closed(m_result);
}

// Leaves the final message on screen for kCloseAfter. The arguments are captured by value since
// the caller's are gone by then, and the id is kept so that dispose() can cancel the close.
void VoidProcessingState::closeLater(const QString& status, const QVariantMap& cardData)
{
    m_closeTimer = platform::clock().singleShot(kCloseAfter, this, [this, status, cardData] {
        m_closeTimer = 0;
        closeWith(status, cardData);
    });
}

void VoidProcessingState::cancel()
{
    if (m_status != Status::Processing) {
        return;
    }
    if (m_answerTimer != 0) {
        platform::clock().cancel(m_answerTimer);
        m_answerTimer = 0;
    }
    closeClient();
    closeWith(QStringLiteral("error"));
}

void VoidProcessingState::closeAfterError()
{
    closeWith(QStringLiteral("error"));
}

void VoidProcessingState::dispose()
{
    // Runs twice in the normal course, from the dialog's destructor and from the state's own; the
    // second run does nothing.
    if (m_disposed) {
        return;
    }
    for (int* id : {&m_answerTimer, &m_closeTimer}) {
        if (*id != 0) {
            platform::clock().cancel(*id);
            *id = 0;
        }
    }
    closeClient();
    m_disposed = true;
}

// ---- the screen

VoidProcessingDialog::VoidProcessingDialog(VoidInputs inputs, QWidget* parent)
    : QWidget(parent), m_state(new VoidProcessingState(std::move(inputs), this))
{
    setObjectName(QStringLiteral("VoidProcessingDialog"));
    m_column = new QVBoxLayout(this);
    // Order matters: the signals are connected and the first screen is drawn before start(), which
    // may already change the status.
    connect(m_state, &VoidProcessingState::changed, this, &VoidProcessingDialog::rebuild);
    connect(m_state, &VoidProcessingState::closed, this, [this](const QVariantMap& result) {
        if (ModalRoute* route = ModalRoute::of(this)) {
            // showEvent() installed a check that refuses to close; it is removed first so that
            // this pop goes through.
            route->setWillPop({});
            route->pop(result);
        }
    });
    rebuild();
    m_state->start();
}

VoidProcessingDialog::~VoidProcessingDialog()
{
    // The state is a child and would be deleted only after this body; disposing now ends its
    // timers and connection while the dialog is still whole.
    if (m_state) {
        m_state->dispose();
    }
}

QCoro::Task<QVariantMap> VoidProcessingDialog::open(QWidget* context, VoidInputs inputs)
{
    auto* content = new VoidProcessingDialog(std::move(inputs));
    auto* frame = new ResponsiveDialog(content, std::nullopt, 440.0);
    ModalOptions options;
    options.dismissible = false;
    const QVariant value = co_await showOverlayDialog(context, frame, options);
    // A route closed without a result gives an empty map, so read "status" before "cardData",
    // which is there only on success.
    co_return value.toMap();
}

void VoidProcessingDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Escape and a tap outside leave it open: only its own buttons close it.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->setDismissible(false);
        route->setWillPop([] { return false; });
    }
}

QStringList VoidProcessingDialog::buttonLabels() const
{
    QStringList out;
    for (const auto& b : m_buttons) {
        if (b) {
            out << b->objectName();
        }
    }
    return out;
}

KitButton* VoidProcessingDialog::button(const QString& label) const
{
    for (const auto& b : m_buttons) {
        if (b && b->objectName() == label) {
            return b;
        }
    }
    return nullptr;
}

void VoidProcessingDialog::rebuild()
{
    // The old body is hidden at once because deleteLater() removes it only when control is back in
    // the event loop; otherwise both bodies could show for a moment.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_texts.clear();
    m_buttons.clear();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    m_column->addWidget(m_body);
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    auto icon = [&](const char* name) {
        auto* l = new QLabel(m_body);
        l->setPixmap(asset_icons::icon(QString::fromLatin1(name), roles.accent).pixmap(36, 36));
        column->addWidget(l, 0, Qt::AlignHCenter);
    };
    auto text = [&](const QString& t, bool bold = false) {
        auto* l = new QLabel(t, m_body);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignHCenter);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        column->addWidget(l);
        m_texts << t;
    };
    auto button = [&](const QString& label, std::function<void()> act) {
        ButtonOptions options;
        options.width = DialogComponents::kInfinite;
        KitButton* b = DialogComponents::button(std::move(act), label, options);
        b->setObjectName(label);
        column->addWidget(b);
        m_buttons << b;
    };
    icon("error_outline");
    text(QStringLiteral("Void Sale"), true);
    QPointer<VoidProcessingState> state = m_state;
    switch (m_state->status()) {
    case VoidProcessingState::Status::Processing:
        column->addWidget(DialogComponents::loadingIndicator(), 0, Qt::AlignHCenter);
        text(QStringLiteral("Processing void on terminal..."));
        text(QStringLiteral("Please wait..."));
        button(QStringLiteral("Cancel"), [state] {
            if (state) {
                state->cancel();
            }
        });
        break;
    // There is no button here or under AlreadyVoided: closeLater(), called right after the status
    // is set, closes the dialog.
    case VoidProcessingState::Status::Success:
        icon("check_circle");
        text(QStringLiteral("Void Successful"), true);
        text(QStringLiteral("Returning to transactions..."));
        break;
    case VoidProcessingState::Status::AlreadyVoided:
        icon("info");
        text(QStringLiteral("Transaction Already Voided"), true);
        text(QStringLiteral("This transaction was already voided at the terminal."));
        text(QStringLiteral("Returning to home screen..."));
        break;
    case VoidProcessingState::Status::Error:
        icon("error");
        text(QStringLiteral("Void Failed"), true);
        text(m_state->errorText());
        button(QStringLiteral("Close"), [state] {
            if (state) {
                state->closeAfterError();
            }
        });
        break;
    }
    // A child added to a parent already on screen stays hidden until it is shown, as on each
    // redraw after the first.
    m_body->show();
}
