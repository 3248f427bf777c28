/*
 * Carries a passkey step out to the system browser and brings its result back into the program.
 * `run` awaits the caller's start request, accepts the returned address only if it lies on the
 * books server, opens it and shows a dialog whose body owns a HandoffPanel. The panel's timer then
 * drives `check`, which asks the server for the outcome using the poll text from the start answer.
 * A "done" answer pops the dialog with that SecurityResult and `run` returns it; a refused start,
 * a foreign page or a closed dialog gives nullopt instead.
 */
#include "security/passkey_handoff.h"

#include "admin/widgets/admin_dialog.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/url_opener.h"
#include "retail/widgets/r_alert_dialog.h"
#include "services/books_server.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Also the wait before the first poll, since nothing is asked until the first tick fires.
constexpr std::chrono::milliseconds kTick = std::chrono::seconds(2);

// The waiting dialog: polls every 2 s, one poll at a time, until done, failed or the deadline.
class HandoffPanel : public QObject {
public:
    HandoffPanel(QUrl page, QString poll, QString title, QString waiting, bool remember,
                 int expirySeconds)
        : m_page(std::move(page)), m_poll(std::move(poll)), m_title(std::move(title)),
          m_waiting(std::move(waiting)), m_remember(remember), m_expirySeconds(expirySeconds)
    {
        m_body = new QWidget;
        new QVBoxLayout(m_body);
        m_actions = new QWidget;
        new QHBoxLayout(m_actions);
        m_body->layout()->setContentsMargins(0, 0, 0, 0);
        m_actions->layout()->setContentsMargins(0, 0, 0, 0);
        // The body widget owns this object, so destroying the dialog's body destroys the panel
        // too. This needs m_body to exist already.
        setParent(m_body);
        redraw();
        arm();
    }

    QWidget* body() const { return m_body; }
    QWidget* actions() const { return m_actions; }
    const QString& title() const { return m_title; }

    // Cancels the pending tick, whose callback would otherwise refer to a destroyed panel.
    ~HandoffPanel() override { stop(); }

private:
    // Ticks re-arm themselves, so they keep a 2 s rhythm however long a poll takes. The next tick
    // is armed before `check` runs: when `check` decides to end, its `stop` then finds that new
    // timer and cancels it. In the other order the timer would be armed after the stop and polling
    // would go on.
    void arm()
    {
        m_timer = platform::clock().singleShot(kTick, this, [this] {
            m_timer = 0;
            arm();
            QPointer<HandoffPanel> self(this);
            diagnostics::safeRun([self] { return check(self); });
        });
    }

    // Zero means that no tick is pending, so calling this twice does no harm. A poll already sent
    // is not recalled; `check` deals with its answer.
    void stop()
    {
        if (m_timer != 0) {
            platform::clock().cancel(m_timer);
            m_timer = 0;
        }
    }

    // Static and handed a QPointer, because the coroutine can outlast the panel: the dialog may be
    // destroyed while the request is out.
    static QCoro::Task<void> check(QPointer<HandoffPanel> self)
    {
        // A tick that arrives during a request is dropped, not queued. With the default 25 s
        // request timeout, a silent server can swallow about twelve ticks.
        if (!self || self->m_inFlight) {
            co_return;
        }
        const qint64 now = platform::clock().monotonicMs();
        // The deadline is counted from the first tick, not from the opening of the dialog. With
        // 600 s and a first tick at 2 s, polling can go on until about 602 s after opening. The
        // monotonic clock keeps changes of the wall clock out of it.
        if (!self->m_until) {
            self->m_until = now + qint64(self->m_expirySeconds) * 1000;
        }
        // A tick exactly on the deadline still polls. The test is made only between requests, so
        // one that is already out may finish and count after the deadline.
        if (now > *self->m_until) {
            self->stop();
            self->m_error =
                QStringLiteral("The passkey request timed out. Close this and try again.");
            self->redraw();
            co_return;
        }
        self->m_inFlight = true;
        const QString poll = self->m_poll;
        const bool remember = self->m_remember;
        const SecurityResult r = co_await SecurityApi::passkeyPoll(poll, remember);
        // The panel may have been destroyed during the await, so nothing in it may be touched
        // before this test.
        if (!self) {
            co_return;
        }
        self->m_inFlight = false;
        // The user closed the dialog while the request was out. Going on would pop a route a
        // second time or redraw a dialog that is leaving.
        if (self->m_closed) {
            co_return;
        }
        const QString status = r.data.value(QStringLiteral("status")).toString();
        if (status == QStringLiteral("done")) {
            self->stop();
            // The whole result travels in the variant, since the caller needs more than the
            // status, such as the ticket and any recovery codes.
            self->close(QVariant::fromValue(r));
            co_return;
        }
        // Decides whether to keep waiting. SecurityApi gives status 200 to timeouts and network
        // errors, so a lost connection only waits for the next tick. An answer of 500 ends the
        // wait, and so does "failed" under any status.
        if (status != QStringLiteral("failed") && (r.ok || r.status == 0 || r.status == 200)) {
            co_return;
        }
        self->stop();
        const QJsonValue message = r.data.value(QStringLiteral("message"));
        self->m_error = message.isUndefined() || message.isNull() ? r.message
                                                                  : message.toVariant().toString();
        // The text form is also empty when "message" holds an object or a list, so the general
        // message, which is never empty for a failed result, steps in.
        if (self->m_error.isEmpty()) {
            self->m_error = r.message;
        }
        self->redraw();
    }

    // m_closed is set before the pop so that an answer arriving later is ignored. An invalid
    // variant means that the user gave up.
    void close(const QVariant& value)
    {
        m_closed = true;
        stop();
        if (auto* route = ModalRoute::of(m_body)) {
            route->pop(value);
        }
    }

    // Rebuilds both parts from m_error alone: empty gives the waiting view with "Open the page
    // again", anything else gives the error view with only "Close".
    void redraw()
    {
        AdminDialog::clear(m_body);
        AdminDialog::clear(m_actions);
        auto* column = static_cast<QVBoxLayout*>(m_body->layout());
        if (m_error.isEmpty()) {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* spinner = new QProgressBar;
            spinner->setRange(0, 0); // busy
            spinner->setTextVisible(false);
            spinner->setFixedSize(18, 18);
            rowLayout->addWidget(spinner);
            auto* line = new ThemedLabel(m_waiting, [](const AppTheme& t) {
                return TextStyle{kitFont(QString(), 14, 400), t.onSurface, 0, 0};
            });
            line->setObjectName(QStringLiteral("kb_passkey_waiting"));
            rowLayout->addWidget(line, 1);
            column->addWidget(row);
            auto* hint = new ThemedLabel(
                QStringLiteral("The page opened in your web browser. Use Windows Hello, Face ID, a "
                               "fingerprint, a PIN or your security key there; KavroBooks carries "
                               "on by itself."),
                [](const AppTheme& t) {
                    return TextStyle{kitFont(QString(), 12, 400), t.onSurfaceVariant, 0, 0};
                });
            hint->setWordWrap(true);
            column->addWidget(hint);
        } else {
            auto* line = new ThemedLabel(m_error, [](const AppTheme& t) {
                return TextStyle{kitFont(QString(), 13, 500), t.error, 0, 0};
            });
            line->setObjectName(QStringLiteral("kb_passkey_error"));
            line->setWordWrap(true);
            column->addWidget(line);
        }
        auto* row = static_cast<QHBoxLayout*>(m_actions->layout());
        row->addStretch(1);
        if (m_error.isEmpty()) {
            auto* again = new KitButton(QStringLiteral("Open the page again"),
                                        KitButton::Variant::Text, KitButton::Tone::Primary);
            again->setObjectName(QStringLiteral("kb_passkey_reopen"));
            // The action holds its own copy of the address. Opening the page again makes no new
            // start request, so the poll text in use stays the right one.
            const QUrl page = m_page;
            again->setAction([page] { platform::urlOpener().openUrl(page); });
            row->addWidget(again);
        }
        auto* end = new KitButton(m_error.isEmpty() ? QStringLiteral("Cancel")
                                                    : QStringLiteral("Close"),
                                  KitButton::Variant::Text, KitButton::Tone::Primary);
        end->setObjectName(QStringLiteral("kb_passkey_close"));
        // The invalid variant cannot convert to a SecurityResult, which `run` reads as no result.
        end->setAction([this] { close(QVariant()); });
        row->addWidget(end);
    }

    QUrl m_page;
    QString m_poll;
    QString m_title;
    QString m_waiting;
    bool m_remember = false;
    int m_expirySeconds = PasskeyHandoff::kDefaultExpirySeconds;
    int m_timer = 0;
    // Doubles as the state of the view: once it is set, polling has stopped and the dialog shows
    // the error.
    QString m_error;
    // Deadline in monotonic milliseconds; none until the first tick.
    std::optional<qint64> m_until;
    // True from just before a poll is sent until its answer is back, which keeps polls from
    // overlapping.
    bool m_inFlight = false;
    bool m_closed = false;
    QWidget* m_body = nullptr;
    QWidget* m_actions = nullptr;
};

} // namespace

const QString PasskeyHandoff::kNotOnServerText =
    QStringLiteral("The passkey page is not on the books server.");

void PasskeyHandoff::_say(QWidget* context, const QString& message)
{
    if (context && !message.isEmpty()) {
        showSnackBar(context, message);
    }
}

// The host must match in either scheme; the scheme then decides. An https page on the server's
// host passes, and an http page passes only when that host is localhost or a loopback address.
bool PasskeyHandoff::isServerPage(const QUrl& page)
{
    const QUrl server(BooksServer::baseUrl());
    if (!page.isValid() || page.host().isEmpty() ||
        page.host().compare(server.host(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (page.scheme() == QStringLiteral("https")) {
        return true;
    }
    // QHostAddress reads numeric addresses only and is null for a name, so "localhost" has to be
    // matched as text.
    const QHostAddress address(page.host());
    const bool loopback = page.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
                          (!address.isNull() && address.isLoopback());
    return page.scheme() == QStringLiteral("http") && loopback;
}

// A number must be whole: 90 gives 90, while 90.5 gives 600. Text is trimmed and parsed, so " 90 "
// also gives 90. A missing value reads as empty text, fails to parse and gives 600.
int PasskeyHandoff::expirySeconds(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return d == static_cast<double>(static_cast<int>(d)) ? static_cast<int>(d)
                                                             : kDefaultExpirySeconds;
    }
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : kDefaultExpirySeconds;
}

QCoro::Task<std::optional<SecurityResult>> PasskeyHandoff::run(QWidget* context, Start start,
                                                               QString title, QString waiting,
                                                               bool rememberDevice)
{
    // The start request can take a while and the screen may be destroyed meanwhile, so it is
    // watched and tested after the await.
    QPointer<QWidget> screen(context);
    const SecurityResult started = co_await start();
    if (!screen) {
        co_return std::nullopt;
    }
    const std::optional<QJsonValue> url = started[QStringLiteral("url")];
    // An answer can be ok and still carry no address, or a null one. The message may then be
    // empty, in which case `_say` shows nothing.
    if (!started.ok || !url || url->isNull()) {
        _say(screen, started.message);
        co_return std::nullopt;
    }
    const QUrl page(url->toVariant().toString());
    if (!isServerPage(page)) {
        _say(screen, kNotOnServerText);
        co_return std::nullopt;
    }
    platform::urlOpener().openUrl(page);
    // Going through a variant accepts a poll value sent as a number as well as one sent as text.
    const QString poll = started.data.value(QStringLiteral("poll")).toVariant().toString();
    // No delete is needed here: the panel has made itself a child of its body widget, which goes
    // into the frame below.
    auto* panel = new HandoffPanel(page, poll, title, waiting, rememberDevice,
                                   expirySeconds(started.data.value(QStringLiteral("expires_in"))));
    QWidget* titleRow = AdminDialog::titleRow(QStringLiteral("🔑"), panel->title());
    RAlertDialog* frame = AdminDialog::build(titleRow, panel->body(), {panel->actions()}, 420);
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed = co_await showOverlayDialog(screen, frame, options);
    // Only the "done" path pops a SecurityResult; Cancel and Close pop an invalid variant.
    if (!closed.canConvert<SecurityResult>()) {
        co_return std::nullopt;
    }
    const SecurityResult done = closed.value<SecurityResult>();
    co_return done;
}
