/*
 * Builds the live support chat sheet and drives it through coroutines that start on a click, a
 * timer tick or the constructor. The constructor opens the conversation; success arms a repeating
 * poll that feeds new messages, the state of a screen-viewing grant and diagnostics requests into
 * the panel. State sits in members that refresh() turns into visible widgets, so code changes the
 * members first and calls refresh() after. The panel can be destroyed while a coroutine waits, so
 * each holds a QPointer to it and tests that before touching members again. Viewing itself belongs
 * to the ScreenMirrorService singleton, which outlives the panel.
 */
#include "support/support_chat_panel.h"

#include "platform/clock.h"
#include "platform/file_picker.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "support/screen_mirror_service.h"
#include "support/support_diagnostics.h"
#include "themes/app_themes.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/product_network_image.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>

namespace {

// Holds one flag for the whole process, returned by reference so callers can set it as well as
// read it. The second static runs its lambda once, on the first call, so the reset hook is
// registered a single time however often the flag is read.
bool& panelOpenFlag()
{
    static bool open = false;
    static const bool hooked = [] {
        platform::onReset([] { open = false; });
        return true;
    }();
    (void)hooked;
    return open;
}

// Colours are read from this when a widget is built and copied into its style sheet or icon, so
// rows that already exist keep the colours they were made with.
const AppTheme& panelTheme()
{
    return ThemeProvider::instance().currentTheme();
}

// The fixed set of probes for the user's own Send Log. A request from the backend brings its own
// list instead, see answerDiag().
QStringList logProbes()
{
    return {QStringLiteral("dirarizi"), QStringLiteral("system"),  QStringLiteral("printer"),
            QStringLiteral("terminal"), QStringLiteral("config"),  QStringLiteral("access"),
            QStringLiteral("network"),  QStringLiteral("activity")};
}

// A range of 0 to 0 is how QProgressBar shows an endless busy animation instead of a percentage.
QWidget* busyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

// Plain text format matters here: message bodies, sender names and file names pass through this
// label, and Qt would otherwise guess the format and render markup found in them.
QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An image attachment: fetched with the credential, shown 220 wide, cropped, rounded.
class AttachmentImage final : public QLabel {
public:
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 160;

    // The load starts inside the constructor and runs up to its first real wait before returning.
    // With an address that is refused it even finishes here, so the placeholder text and sizes
    // have to be set before the call.
    AttachmentImage(const SupportChatMessage& message, QWidget* parent)
        : QLabel(parent), m_name(message.attachmentName.value_or(QStringLiteral("image")))
    {
        setObjectName(QStringLiteral("supportAttachmentImage"));
        setFixedWidth(kWidth);
        setMinimumHeight(24);
        setText(QStringLiteral("…"));
        load(QPointer<AttachmentImage>(this),
             SupportChatService::instance().attachmentRequest(message.id));
    }

    // While both failed() and loaded() are false the picture is still on its way and the label
    // shows the "…" placeholder.
    bool failed() const { return m_failed; }
    bool loaded() const { return !m_image.isNull(); }

protected:
    // Until there is a picture the base label draws the placeholder or the broken-image text.
    // After that the picture is scaled to cover the whole box and centred, and the overflow is cut
    // off by the clip. A 400 x 400 picture in the 220 x 160 box becomes 220 x 220 and is drawn at
    // y = (160 - 220) / 2 = -30, losing 30 pixels at the top and at the bottom.
    void paintEvent(QPaintEvent* e) override
    {
        if (m_image.isNull()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(clip);
        const QImage scaled =
            m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                    scaled);
    }

private:
    // Static, with the widget passed as a QPointer, because the widget may be deleted during the
    // fetch. A refused address, a failed call, a status outside 200 to 299 and bytes that do not
    // decode all end in the same way: a null image, and the label turns into a warning sign with
    // the file name.
    static QCoro::Task<void> load(QPointer<AttachmentImage> self, SupportAttachmentRequest request)
    {
        std::optional<QByteArray> bytes;
        if (request.url.isValid() && BooksServer::isSafeAddress(request.url)) {
            HttpCall call;
            call.verb = "GET";
            call.url = request.url;
            call.headers = request.headers;
            // Caps how much of an answer is accepted, so one attachment cannot use memory without
            // bound.
            call.maxAnswerBytes = SupportChatService::kAttachmentLimit;
            const HttpAnswer answer =
                co_await PooledHttp::instance().fetch(call, SupportChatService::kTimeout);
            if (answer.outcome == HttpAnswer::Outcome::Answered && answer.status >= 200 &&
                answer.status < 300) {
                bytes = answer.body;
            }
        }
        if (!self) {
            co_return;
        }
        const QImage image = bytes ? product_pictures::decode(*bytes) : QImage();
        if (image.isNull()) {
            self->m_failed = true;
            self->setPixmap({});
            self->setText(QStringLiteral("⚠ ") + self->m_name);
            self->setObjectName(QStringLiteral("supportAttachmentBroken"));
            co_return;
        }
        self->m_image = image;
        self->setText({});
        // The box gets its full height only once there is a picture to fill it; before that, and
        // after a failure, the label stays as low as its text allows.
        self->setFixedSize(kWidth, kHeight);
        self->update();
    }

    QString m_name;
    QImage m_image;
    bool m_failed = false;
};

// Builds the row for one message, with three looks. "system" becomes a centred grey line without a
// bubble, "customer" a bubble in the primary colour pushed right, and any other sender type counts
// as support and sits on the left. The returned widget belongs to `parent`.
QWidget* messageWidget(const SupportChatMessage& m, QWidget* parent)
{
    const AppTheme& theme = panelTheme();
    if (m.senderType == QStringLiteral("system")) {
        auto* line = wrappedLabel(m.body.value_or(QString()), parent);
        line->setObjectName(QStringLiteral("supportSystemLine"));
        line->setAlignment(Qt::AlignHCenter);
        line->setStyleSheet(QStringLiteral("color: #6B6B6B; font-size: 11px;"));
        return line;
    }
    const bool mine = m.senderType == QStringLiteral("customer");
    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new QFrame(row);
    bubble->setObjectName(QStringLiteral("supportBubble"));
    bubble->setMaximumWidth(300);
    const QColor fill = mine ? theme.primary : theme.surface;
    const QColor ink = mine ? theme.onPrimary : theme.onSurface;
    bubble->setStyleSheet(QStringLiteral("#supportBubble { background: %1; border-radius: 10px; "
                                         "border: 1px solid rgba(0,0,0,0.08); } "
                                         "#supportBubble QLabel { color: %2; }")
                              .arg(fill.name(), ink.name()));
    auto* col = new QVBoxLayout(bubble);
    col->setContentsMargins(10, 8, 10, 8);
    // Gives for example "You · 10:04". A support message without a sender name falls back to the
    // general support name, and the dot is left out when no time can be read.
    QString label =
        mine ? QStringLiteral("You")
             : (m.senderName && !m.senderName->isEmpty() ? *m.senderName
                                                         : QStringLiteral("KavroBooks Support"));
    const QString time = support_chat::timeOf(m.createdAt);
    if (!time.isEmpty()) {
        label += QStringLiteral(" · ") + time;
    }
    auto* head = wrappedLabel(label, bubble);
    head->setObjectName(QStringLiteral("supportBubbleLabel"));
    head->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
    col->addWidget(head);
    if (m.body && !m.body->isEmpty()) {
        auto* body = wrappedLabel(*m.body, bubble);
        body->setObjectName(QStringLiteral("supportBubbleBody"));
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(body);
    }
    if (m.hasAttachment) {
        if (m.isImage()) {
            col->addWidget(new AttachmentImage(m, bubble));
        } else {
            auto* file = wrappedLabel(
                QStringLiteral("📄 ") + m.attachmentName.value_or(QStringLiteral("file")), bubble);
            file->setObjectName(QStringLiteral("supportAttachmentFile"));
            QFont f = file->font();
            f.setUnderline(true);
            file->setFont(f);
            col->addWidget(file);
        }
    }
    // The stretch takes up the free width, so its side of the bubble decides the alignment: before
    // it pushes the bubble right, after it keeps it left.
    if (mine) {
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble);
    } else {
        rowLayout->addWidget(bubble);
        rowLayout->addStretch(1);
    }
    return row;
}

} // namespace

namespace support_chat {

// Cuts the text without parsing it: the example gives "10:04", in whatever time zone the string
// was written, with no conversion. A missing or shorter value gives an empty string, which
// messageWidget() takes as "show no time".
QString timeOf(const std::optional<QString>& createdAt)
{
    // "2026-01-15 10:04:12" or its ISO form: the hour and minute stand at 11 to 16.
    if (!createdAt || createdAt->size() < 16) {
        return {};
    }
    return createdAt->mid(11, 5);
}

// System lines do not count, so a conversation holding nothing but those has not started.
// refresh() uses this to keep End chat and Send Log hidden until a person has written.
bool hasStarted(const QList<SupportChatMessage>& messages)
{
    for (const SupportChatMessage& m : messages) {
        if (m.senderType != QStringLiteral("system")) {
            return true;
        }
    }
    return false;
}

// Adds the messages not seen yet and returns just those, so that the caller builds rows for them
// alone. `highest` is the largest id taken so far: with 5, incoming ids 4, 6, 6, 7 add 6 and 7 and
// leave it at 7. This relies on `incoming` being in rising id order, since 7 followed by 6 would
// drop the 6. Poll answers and the reply to a send both pass through here, which keeps a message
// from showing twice.
QList<SupportChatMessage> appendAll(QList<SupportChatMessage>& shown, qint64& highest,
                                    const QList<SupportChatMessage>& incoming)
{
    QList<SupportChatMessage> added;
    for (const SupportChatMessage& m : incoming) {
        if (m.id > highest) {
            shown.append(m);
            added.append(m);
            highest = m.id;
        }
    }
    return added;
}

bool isClosedStatus(const QString& status)
{
    return status == QStringLiteral("resolved") || status == QStringLiteral("closed");
}

} // namespace support_chat

bool isSupportChatPanelOpen()
{
    return panelOpenFlag();
}

void showSupportChatPanel(QWidget* context)
{
    if (panelOpenFlag() || !context) {
        return;
    }
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer) {
        return;
    }
    // Set only after an overlay was found; set earlier, a failed attempt would leave the flag up
    // and block later attempts to open the panel.
    panelOpenFlag() = true;
    ModalOptions options;
    options.dismissible = true;
    options.barrierOpacity = 0.45;
    ModalRoute* route = layer->push(new SupportChatPanel, options);
    route->setAccessibleName(QStringLiteral("Live Support"));
    QObject::connect(route, &ModalRoute::closed, [] { panelOpenFlag() = false; });
    QObject::connect(route, &QObject::destroyed, [] { panelOpenFlag() = false; });
}

SupportChatPanel::SupportChatPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("supportChatPanel"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the page colour set below would not show.
    setAttribute(Qt::WA_StyledBackground);
    const AppTheme& theme = panelTheme();
    setStyleSheet(
        QStringLiteral("#supportChatPanel { background: %1; }").arg(theme.pageBackground.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // 1. Header.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("supportHeader"));
    header->setStyleSheet(
        QStringLiteral("#supportHeader { background: %1; } #supportHeader QLabel { color: %2; }")
            .arg(theme.primary.name(), theme.onPrimary.name()));
    auto* headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(12, 10, 8, 10);
    auto* agent = new QLabel(header);
    agent->setPixmap(
        asset_icons::icon(QStringLiteral("person"), theme.onPrimary, 28).pixmap(28, 28));
    headRow->addWidget(agent);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Live Support"), header);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName(QStringLiteral("supportSubtitle"));
    m_subtitle->setStyleSheet(QStringLiteral("font-size: 11px;"));
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    headRow->addLayout(titles, 1);
    m_endChat = new QPushButton(QStringLiteral("End chat"), header);
    m_endChat->setObjectName(QStringLiteral("supportEndChat"));
    connect(m_endChat, &QPushButton::clicked, this, [this] { closeChat(); });
    headRow->addWidget(m_endChat);
    auto* minimize = new QToolButton(header);
    minimize->setObjectName(QStringLiteral("supportMinimize"));
    minimize->setToolTip(QStringLiteral("Minimize"));
    minimize->setIcon(asset_icons::icon(QStringLiteral("close"), theme.onPrimary, 20));
    minimize->setAutoRaise(true);
    connect(minimize, &QToolButton::clicked, this, [this] { closeSheet(); });
    headRow->addWidget(minimize);
    col->addWidget(header);

    // 2. The viewing banner lives on the main window's overlay (ScreenMirrorService), above
    // this sheet, so it stays while the viewing outlives the panel.

    // 3. Messages.
    m_loadingView = busyIndicator(this);
    m_loadingView->setObjectName(QStringLiteral("supportLoading"));
    col->addWidget(m_loadingView);
    m_emptyView = new QWidget(this);
    m_emptyView->setObjectName(QStringLiteral("supportEmpty"));
    auto* emptyCol = new QVBoxLayout(m_emptyView);
    auto* emptyIcon = new QLabel(m_emptyView);
    emptyIcon->setPixmap(
        asset_icons::icon(QStringLiteral("person"), theme.primary, 48).pixmap(48, 48));
    emptyIcon->setAlignment(Qt::AlignHCenter);
    auto* emptyText = wrappedLabel(
        QStringLiteral("Tell us what's wrong — we get a text the moment you send a message. You "
                       "can attach screenshots or files.\n\nWe will never ask for card numbers or "
                       "passwords here."),
        m_emptyView);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyCol->addStretch(1);
    emptyCol->addWidget(emptyIcon);
    emptyCol->addWidget(emptyText);
    emptyCol->addStretch(1);
    col->addWidget(m_emptyView, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("supportMessages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(m_scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(10, 10, 10, 10);
    m_list->setSpacing(8);
    // This stretch stays the last item in the list. New rows are inserted just before it, at
    // count() - 1, so a short conversation stays packed at the top.
    m_list->addStretch(1);
    // The layout must be on the host before it is handed to the scroll area; Qt does not show the
    // widget properly when the layout is added afterwards.
    m_scroll->setWidget(listHost);
    col->addWidget(m_scroll, 1);

    // 4. Error strip.
    m_errorLabel = wrappedLabel(QString(), this);
    m_errorLabel->setObjectName(QStringLiteral("supportError"));
    m_errorLabel->setStyleSheet(
        QStringLiteral("background: #FDECEA; color: #B00020; padding: 6px 10px;"));
    col->addWidget(m_errorLabel);

    // 5. Chosen file.
    m_fileStrip = new QFrame(this);
    m_fileStrip->setObjectName(QStringLiteral("supportFileStrip"));
    auto* fileRow = new QHBoxLayout(m_fileStrip);
    fileRow->setContentsMargins(10, 4, 6, 4);
    fileRow->addWidget(new QLabel(QStringLiteral("📎"), m_fileStrip));
    m_fileName = new QLabel(m_fileStrip);
    m_fileName->setObjectName(QStringLiteral("supportFileName"));
    fileRow->addWidget(m_fileName, 1);
    auto* dropFile = new QToolButton(m_fileStrip);
    dropFile->setObjectName(QStringLiteral("supportDropFile"));
    dropFile->setIcon(asset_icons::icon(QStringLiteral("close"), theme.onSurface, 14));
    dropFile->setAutoRaise(true);
    connect(dropFile, &QToolButton::clicked, this, [this] {
        m_file.clear();
        refresh();
    });
    fileRow->addWidget(dropFile);
    col->addWidget(m_fileStrip);

    // 6. Input row.
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(8, 6, 8, 6);
    m_attach = new QToolButton(this);
    m_attach->setObjectName(QStringLiteral("supportAttach"));
    m_attach->setToolTip(QStringLiteral("Attach a file or screenshot (max 20 MB)"));
    m_attach->setIcon(asset_icons::icon(QStringLiteral("plus"), theme.primary, 22));
    connect(m_attach, &QToolButton::clicked, this, [this] { pickFile(); });
    inputRow->addWidget(m_attach);
    m_input = new QPlainTextEdit(this);
    m_input->setObjectName(QStringLiteral("supportInput"));
    m_input->setTabChangesFocus(true);
    // Lets the box be between about one and four text lines high, with 14 pixels for its frame and
    // margins. A line spacing of 16 gives a minimum of 30 and a maximum of 78.
    const int line = m_input->fontMetrics().lineSpacing();
    m_input->setMinimumHeight(line + 14);
    m_input->setMaximumHeight(line * 4 + 14);
    m_input->installEventFilter(this);
    // Cuts text that is too long, pasted text included, back to its first kMaxInputChars
    // characters. setPlainText() emits textChanged again, but that inner call finds the text at
    // the limit and does nothing. It also puts the cursor at the start, hence the move to the end.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_input->toPlainText();
        if (text.size() > support_chat::kMaxInputChars) {
            m_input->setPlainText(text.left(support_chat::kMaxInputChars));
            m_input->moveCursor(QTextCursor::End);
        }
    });
    inputRow->addWidget(m_input, 1);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("supportSend"));
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    inputRow->addWidget(m_send);
    m_sendingView = busyIndicator(this);
    m_sendingView->setObjectName(QStringLiteral("supportSending"));
    m_sendingView->setFixedWidth(40);
    inputRow->addWidget(m_sendingView);
    col->addLayout(inputRow);

    // 7. Send Log.
    m_sendLog = new QPushButton(this);
    m_sendLog->setObjectName(QStringLiteral("supportSendLog"));
    m_sendLog->setFlat(true);
    connect(m_sendLog, &QPushButton::clicked, this, [this] { sendLog(); });
    col->addWidget(m_sendLog, 0, Qt::AlignHCenter);

    // refresh() touches nearly all the widgets made above, so it has to come after the last of
    // them. open() follows because it may call refresh() itself as soon as it has an answer.
    refresh();
    open();
}

// Cancels the pending tick, whose callback uses this panel. Zero means no poll was ever armed, as
// when the conversation did not open. The registry is asked directly so that a clock which no
// longer exists is skipped.
SupportChatPanel::~SupportChatPanel()
{
    if (m_pollTimer != 0 && platform::registry().clock) {
        platform::registry().clock->cancel(m_pollTimer);
    }
}

// Gives the sheet's place in the overlay: full height, against the right edge, and the whole width
// when the area is narrower than kNarrowBelow. The first call also starts the slide. It sets
// m_slide to the sheet's width, which puts the left side exactly on the right edge of the area,
// and the animation then brings it down to 0.
QRect SupportChatPanel::placeIn(const QSize& area)
{
    const int w = area.width() < kNarrowBelow ? area.width() : kWideWidth;
    // The property remembers that the slide has run. m_slide is back at 0 afterwards, so without
    // it a later placement, such as after a resize, would slide the sheet in again.
    if (!m_slideAnimation && m_slide == 0 && !property("kbSlid").toBool()) {
        // Slides in from the right edge once, when first placed.
        setProperty("kbSlid", true);
        m_slide = w;
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kSlideMs);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(w);
        anim->setEndValue(0);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_slide = v.toInt();
            // A new m_slide moves nothing by itself; the route has to lay the sheet out again to
            // pick it up.
            if (auto* route = ModalRoute::of(this)) {
                route->relayout();
            }
        });
        m_slideAnimation = anim;
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // With an area 1200 wide, w = 400 and m_slide = 100, the left side is at 1200 - 400 + 100 =
    // 900. The clamp covers a window that shrinks during the slide, when m_slide may still be
    // larger than the new width.
    return QRect(area.width() - w + std::clamp(m_slide, 0, w), 0, w, area.height());
}

// Enter on either key sends, and returning true swallows the key so that no line break lands in
// the box. With Shift held the key passes through and the editor breaks the line.
bool SupportChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Derives what the widgets show from the members and changes none of them, so it can be called at
// any time and any number of times. Exactly one of the busy bar, the message list and the empty
// view is shown, depending on m_loading and on whether m_messages is empty.
void SupportChatPanel::refresh()
{
    const bool closed = support_chat::isClosedStatus(m_status);
    const bool started = support_chat::hasStarted(m_messages);
    m_subtitle->setText(closed ? QStringLiteral("Conversation ") + m_status
                               : QStringLiteral("KavroBooks Support — we reply as fast as we can"));
    m_endChat->setVisible(started && !closed);
    m_loadingView->setVisible(m_loading);
    m_scroll->setVisible(!m_loading && !m_messages.isEmpty());
    m_emptyView->setVisible(!m_loading && m_messages.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_fileStrip->setVisible(!m_file.isEmpty());
    m_fileName->setText(QFileInfo(m_file).fileName());
    m_attach->setEnabled(!m_sending);
    m_input->setReadOnly(m_sending);
    // The box is locked during a send because send() clears it on success; text typed in the
    // meantime would be lost.
    m_input->setEnabled(!m_sending);
    m_input->setPlaceholderText(closed ? QStringLiteral("Write to start a new conversation…")
                                       : QStringLiteral("Describe the problem…"));
    m_send->setVisible(!m_sending);
    m_sendingView->setVisible(m_sending);
    m_sendLog->setVisible(started && !closed);
    m_sendLog->setEnabled(!m_sendingLog);
    m_sendLog->setText(m_sendingLog
                           ? QStringLiteral("Sending diagnostics…")
                           : QStringLiteral("Send Log (shares settings, no personal data)"));
}

// Pass only what appendAll() returned. This adds a row for each message given and does not check
// whether one is already there.
void SupportChatPanel::addMessageWidgets(const QList<SupportChatMessage>& added)
{
    for (const SupportChatMessage& m : added) {
        m_list->insertWidget(m_list->count() - 1, messageWidget(m, m_scroll->widget()));
    }
}

// A line made on this side. It is not put into m_messages, so it does not count for hasStarted()
// or the empty view, and it is gone when the panel is opened anew.
void SupportChatPanel::addSystemLine(const QString& text)
{
    auto* line = wrappedLabel(text, m_scroll->widget());
    line->setObjectName(QStringLiteral("supportLocalLine"));
    line->setAlignment(Qt::AlignHCenter);
    line->setStyleSheet(QStringLiteral("color: #6B6B6B; font-size: 11px;"));
    m_list->insertWidget(m_list->count() - 1, line);
}

void SupportChatPanel::scrollToBottom()
{
    // After the new rows are laid out.
    QTimer::singleShot(0, this, [this] {
        if (m_scroll->isVisible()) {
            m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
        }
    });
}

// Only takes the sheet away. The conversation stays open on the backend, which is why the minimize
// button uses this directly while closeChat() first tells the backend.
void SupportChatPanel::closeSheet()
{
    if (auto* route = ModalRoute::of(this)) {
        route->pop();
    }
}

// Fetches the conversation and fills the list. On failure m_conversationId stays empty, which
// makes send(), sendLog(), closeChat() and pollOnce() return at once, and no poll is armed. The
// messages go in before refresh(), since that picks between the list and the empty view.
QCoro::Task<void> SupportChatPanel::open()
{
    QPointer<SupportChatPanel> self(this);
    const SupportReply<SupportChatOpenResult> reply =
        co_await SupportChatService::instance().openConversation();
    if (!self) {
        co_return;
    }
    self->m_loading = false;
    if (!reply.ok()) {
        self->m_error = support_chat::kOpenFailed;
        self->refresh();
        co_return;
    }
    self->m_conversationId = reply.value->id;
    self->m_status = reply.value->status;
    self->addMessageWidgets(
        support_chat::appendAll(self->m_messages, self->m_highest, reply.value->messages));
    self->refresh();
    self->scrollToBottom();
    self->armPoll();
}

// Builds a repeating timer out of single shots. The next tick is armed before the poll starts, so
// a slow or failed poll does not end the chain, and m_pollTimer holds the newest handle for the
// destructor to cancel.
void SupportChatPanel::armPoll()
{
    m_pollTimer = platform::clock().singleShot(kPollInterval, this, [this] {
        armPoll();
        pollOnce();
    });
}

QCoro::Task<void> SupportChatPanel::pollOnce()
{
    QPointer<SupportChatPanel> self(this);
    // One poll runs at a time, and none starts while a message is being sent. A skipped tick costs
    // nothing, because the next one is already armed.
    if (!m_conversationId || m_sending || m_polling) {
        co_return;
    }
    m_polling = true;
    const SupportReply<SupportChatPollResult> reply =
        co_await SupportChatService::instance().poll(*m_conversationId, m_highest);
    if (!self) {
        co_return;
    }
    self->m_polling = false;
    if (!reply.ok()) {
        co_return; // the next tick tries again
    }
    const SupportChatPollResult& r = *reply.value;
    // Most ticks bring nothing new, and then the widgets are left alone. m_status is set before
    // refresh(), which reads it for the subtitle, the buttons and the placeholder.
    if (!r.messages.isEmpty() || r.status != self->m_status) {
        self->m_status = r.status;
        const QList<SupportChatMessage> added =
            support_chat::appendAll(self->m_messages, self->m_highest, r.messages);
        self->addMessageWidgets(added);
        self->refresh();
        if (!added.isEmpty()) {
            self->scrollToBottom();
        }
    }
    // Runs on each successful poll, also without new messages, because a grant can start, end or
    // count down on its own.
    self->handleAccess(r.access);
    self->handleDiag(r.pendingDiag);
}

// Brings the mirror service in line with the grant the backend reports. No grant, or one that is
// not active, stops the frames and hides the banner; a pending one also leads to the question. For
// an active grant the order matters: a withdrawn one is ended again, a consented one is shown and
// streamed, and any other is stopped and asked about.
void SupportChatPanel::handleAccess(const std::optional<SupportAccessState>& access)
{
    ScreenMirrorService& mirror = ScreenMirrorService::instance();
    m_lastAccess = access;
    if (!access || !access->isActive()) {
        // Without a grant whatever is running stops. With an inactive one only its own viewing
        // does, so an old grant does not cut off a different one here.
        if (mirror.isRunning() && (!access || mirror.accessId() == access->id)) {
            mirror.stop();
        }
        if (access && access->isPending()) {
            // The backend has not taken a consent for it: ask again, and stream nothing until then.
            if (mirror.isRunning()) {
                mirror.stop();
            }
            mirror.forgetConsent(access->id);
            if (mirror.bannerAccess() == access->id) {
                mirror.hideBanner();
            }
            // Polls go on while the question is open and keep reporting the same grant; this check
            // prevents a second dialog on top of the first.
            if (!m_consentShowing) {
                askConsent(*access, false);
            }
        } else if (mirror.bannerShown() && (!access || mirror.bannerAccess() == access->id)) {
            mirror.hideBanner();
        }
        return;
    }
    if (mirror.isWithdrawn(access->id)) {
        // The user pressed End and the backend has not heard yet: tell it again, send nothing.
        mirror.endViewing(access->id);
        return;
    }
    if (mirror.hasConsent(access->id)) {
        mirror.attachBannerTo(window());
        // Repeated on each poll, so the local countdown is set back to the seconds the backend
        // reports. The start below is skipped when this grant is already being served.
        mirror.showBanner(access->id, access->secondsLeft);
        if (!mirror.isRunning() || mirror.accessId() != access->id) {
            mirror.start(access->id);
        }
        return;
    }
    // Active without a consent given in this run: no frame, no banner, ask.
    if (mirror.isRunning() && mirror.accessId() == access->id) {
        mirror.stop();
    }
    if (!m_consentShowing) {
        // True marks the grant as already active, so a refusal has to end it and not merely
        // decline it.
        askConsent(*access, true);
    }
}

// Asks the user and passes the answer to the backend. The grant is taken by value because the
// caller's copy lives in a poll that may finish long before the user answers. The answer is still
// sent when the panel goes away in between; `self` guards only the parts that need the panel.
QCoro::Task<void> SupportChatPanel::askConsent(SupportAccessState grant, bool alreadyActive)
{
    QPointer<SupportChatPanel> self(this);
    m_consentShowing = true;
    const QString message =
        QStringLiteral(
            "KavroBooks Support wants to connect to your computer to view your screen and "
            "check your system so we can fix your issue.\n\nThis lasts %1 minutes. You will "
            "see a banner the whole time and can end it anytime with one tap.")
            .arg(grant.durationMinutes);
    const bool allow = co_await showConfirmModal(
        this, QStringLiteral("Allow"),
        asset_icons::icon(QStringLiteral("person"), panelTheme().primary), message,
        QStringLiteral("Allow a support session?"), QStringLiteral("Not now"), false, false);
    SupportChatService& service = SupportChatService::instance();
    ScreenMirrorService& mirror = ScreenMirrorService::instance();
    try {
        if (allow) {
            const std::optional<RustDeskHelper::Session> session =
                co_await RustDeskHelper::obtainSession();
            // Recorded before the backend is told, so that a poll arriving after the backend has
            // made the grant active finds the consent in place.
            mirror.allow(grant.id);
            const SupportReply<bool> answered =
                co_await service.respondAccess(grant.id, true, SupportChatService::kPlatform);
            (void)answered; // the next poll shows what the backend made of it
            if (self) {
                mirror.attachBannerTo(self->window());
            }
            // Consent is checked again because the wait above leaves time for it to be taken back,
            // by End or by a poll that still sees the grant as pending.
            if (!session && mirror.hasConsent(grant.id)) {
                // A grant that has not begun may carry no remaining time. The full length is used
                // then: 15 minutes give 15 * 60 = 900 seconds, until a poll brings the backend's
                // own figure.
                const int seconds =
                    grant.secondsLeft > 0 ? grant.secondsLeft : grant.durationMinutes * 60;
                mirror.showBanner(grant.id, seconds);
                mirror.start(grant.id);
            }
        } else if (alreadyActive) {
            const SupportReply<bool> ended = co_await service.endAccess(grant.id);
            (void)ended;
        } else {
            const SupportReply<bool> denied =
                co_await service.respondAccess(grant.id, false, std::nullopt);
            (void)denied;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Support consent answer failed: ") +
                                    QString::fromUtf8(e.what());
    }
    if (self) {
        self->m_consentShowing = false;
    }
}

void SupportChatPanel::handleDiag(const std::optional<PendingDiag>& request)
{
    if (!request || m_handledDiag.contains(request->id)) {
        return;
    }
    // Marked before the work starts, because the following polls may repeat the request while the
    // probes are still running. answerDiag() removes the mark if the upload fails.
    m_handledDiag.insert(request->id);
    answerDiag(*request);
}

// Collects the probes the backend named and uploads them. The request is a copy for the same
// reason as in askConsent(). There is no check of `self` between collecting and uploading, so the
// upload goes ahead even when the panel has closed; the line that tells the user appears only if
// the upload worked and the panel is still there.
QCoro::Task<void> SupportChatPanel::answerDiag(PendingDiag request)
{
    QPointer<SupportChatPanel> self(this);
    const OrderedJson bundle = co_await SupportDiagnostics::collect(request.probes);
    const QByteArray json = bundle.toJson().toUtf8();
    const SupportReply<bool> reply =
        co_await SupportChatService::instance().uploadDiagnostics(request.id, json);
    if (!self) {
        co_return;
    }
    if (!reply.ok()) {
        // A later poll that still carries the request tries again.
        self->m_handledDiag.remove(request.id);
        co_return;
    }
    self->addSystemLine(support_chat::kDiagnosticsTaken);
    self->scrollToBottom();
}

// Sends the text, or the chosen file with the text beside it. Blank text alone is ignored, but a
// file needs no text. On failure the box and the file are left as they were, so the user can
// simply press Send again.
QCoro::Task<void> SupportChatPanel::send()
{
    QPointer<SupportChatPanel> self(this);
    const QString text = m_input->toPlainText().trimmed();
    if (!m_conversationId || m_sending || (text.isEmpty() && m_file.isEmpty())) {
        co_return;
    }
    m_sending = true;
    m_error.clear();
    refresh();
    const qint64 id = *m_conversationId;
    const QString file = m_file;
    SupportReply<SupportChatMessage> reply;
    if (file.isEmpty()) {
        reply = co_await SupportChatService::instance().sendText(id, text);
    } else {
        reply = co_await SupportChatService::instance().sendFile(id, file, text);
    }
    if (!self) {
        co_return;
    }
    self->m_sending = false;
    if (!reply.ok()) {
        self->m_error = support_chat::kSendFailed;
        self->refresh();
        co_return;
    }
    const QList<SupportChatMessage> sent{*reply.value};
    // The backend's own copy of the message is added, with its real id, so a later poll that
    // returns it is recognised as already shown.
    self->addMessageWidgets(support_chat::appendAll(self->m_messages, self->m_highest, sent));
    self->m_input->clear();
    self->m_file.clear();
    // Writing to a resolved or closed conversation makes it count as open at once, which brings
    // back End chat and Send Log without waiting for a poll. The next poll replaces this with the
    // backend's status.
    self->m_status = QStringLiteral("open");
    self->refresh();
    self->scrollToBottom();
}

QCoro::Task<void> SupportChatPanel::pickFile()
{
    QPointer<SupportChatPanel> self(this);
    FilePickOptions options;
    options.title = QStringLiteral("Attach a file or screenshot");
    QStringList patterns;
    for (const QString& ext : support_chat::kFileExtensions) {
        patterns << QStringLiteral("*.") + ext;
    }
    // Extensions png and pdf, for example, give the filter "Files (*.png *.pdf)".
    options.nameFilters = {QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')))};
    const std::optional<QStringList> picked = co_await platform::filePicker().pickFiles(options);
    // Cancelling the dialog keeps a file chosen earlier. When several come back, the first is
    // taken.
    if (!self || !picked || picked->isEmpty()) {
        co_return;
    }
    const QString path = picked->first();
    const QFileInfo info(path);
    // A file of exactly kMaxFileBytes is still accepted. A path that is not a regular file, such
    // as a folder or one that has vanished, gets its own message below.
    if (!info.isFile() || info.size() > support_chat::kMaxFileBytes) {
        self->m_error = support_chat::kFileTooLarge;
        if (!info.isFile()) {
            self->m_error = QStringLiteral("The file cannot be read.");
        }
    } else {
        self->m_file = path;
        self->m_error.clear();
    }
    self->refresh();
}

// Collects the fixed probes and sends them to the conversation. m_sendingLog stays set through the
// follow-up poll, so the button is disabled until the whole run is over.
QCoro::Task<void> SupportChatPanel::sendLog()
{
    QPointer<SupportChatPanel> self(this);
    if (!m_conversationId || m_sendingLog) {
        co_return;
    }
    m_sendingLog = true;
    m_error.clear();
    refresh();
    const qint64 id = *m_conversationId;
    const QStringList probes = logProbes();
    const OrderedJson bundle = co_await SupportDiagnostics::collect(probes);
    const QByteArray json = bundle.toJson().toUtf8();
    const SupportReply<bool> reply = co_await SupportChatService::instance().sendLog(id, json);
    if (!self) {
        co_return;
    }
    if (reply.ok()) {
        // Fetches news right away instead of at the next tick. It returns at once if another poll
        // or a send is under way. The panel may be destroyed during this wait too, hence the fresh
        // checks of `self` after it.
        co_await self->pollOnce();
        if (self) {
            self->scrollToBottom();
        }
    } else {
        self->m_error = support_chat::kLogFailed;
    }
    if (self) {
        self->m_sendingLog = false;
        self->refresh();
    }
}

// Asks first, then closes the conversation on the backend and takes the sheet away, whether or not
// the backend accepted. If the panel is already gone when the answer comes, nothing more is shown.
QCoro::Task<void> SupportChatPanel::closeChat()
{
    QPointer<SupportChatPanel> self(this);
    if (!m_conversationId) {
        co_return;
    }
    const qint64 id = *m_conversationId;
    // Taken before the waits and kept apart from the panel, because the notice at the end is shown
    // after the sheet has been closed and needs a window that is still there.
    QPointer<QWidget> window(this->window());
    const bool end = co_await showConfirmModal(
        this, QStringLiteral("End chat"),
        asset_icons::icon(QStringLiteral("person"), panelTheme().primary),
        QStringLiteral("This closes the conversation. You can always start a new one later."),
        QStringLiteral("End this chat?"), QStringLiteral("Not yet"));
    if (!end) {
        co_return;
    }
    const SupportReply<bool> closed = co_await SupportChatService::instance().closeConversation(id);
    (void)closed; // an error changes nothing for the user
    if (!self) {
        co_return;
    }
    self->closeSheet();
    if (window) {
        showSnackBar(window, support_chat::kChatEnded, std::chrono::seconds(4));
    }
}
