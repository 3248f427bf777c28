/*
 * Each followed request is polled through its own `ask` on a one-shot clock timer: follow() stores
 * it in m_followed, schedule() arms one look, and askOnce() either arms the next one or erases the
 * entry. That map entry is the only sign that a request is still live, so schedule() and askOnce()
 * look it up by id. An approval goes to the card log first and then to the notice, which takes the
 * sink if one is set and a modal over a window otherwise.
 */
#include "services/late_card_verdict.h"

#include "diagnostics/safe_run.h"
#include "dialog/dialog_colors.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

LateCardVerdict*& lateVerdictInstance()
{
    static LateCardVerdict* instance = nullptr;
    return instance;
}

// The constant exists so that its initialiser registers the reset handler. Nulling the pointer
// after the delete lets the next instance() build a fresh object.
const bool kLateVerdictResetHook = [] {
    platform::onReset([] {
        delete lateVerdictInstance();
        lateVerdictInstance() = nullptr;
    });
    return true;
}();

QWidget* noticeWindow()
{
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow()) {
            return w;
        }
    }
    return nullptr;
}

// Both parameters are taken by value, because the coroutine frame must own them across the wait.
// With no window left, the notice is not drawn.
QCoro::Task<void> showLateApproval(QPointer<QWidget> window, QString text)
{
    if (!window) {
        co_return;
    }
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(body);
    QPointer<QWidget> contentGuard(content);
    column->addWidget(DialogComponents::button(
        [contentGuard] {
            if (contentGuard) {
                if (ModalRoute* route = ModalRoute::of(contentGuard)) {
                    route->pop(QVariant());
                }
            }
        },
        QStringLiteral("OK")));
    ModalScaffold::Fields fields;
    fields.icon = asset_icons::icon(QStringLiteral("credit_card"), DialogColors::error());
    fields.title = QStringLiteral("Card charge approved late");
    fields.body = content;
    auto* frame = new ModalScaffold(std::move(fields));
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed = co_await showOverlayDialog(window.data(), frame, options);
    (void)closed;
}

} // namespace

LateCardVerdict& LateCardVerdict::instance()
{
    LateCardVerdict*& instance = lateVerdictInstance();
    if (!instance) {
        instance = new LateCardVerdict;
    }
    return *instance;
}

QString LateCardVerdict::noticeText(const QString& symbol, const QString& amount, const QString& id)
{
    return QStringLiteral("A card charge of ") + symbol + amount +
           QStringLiteral(" was approved after its payment screen closed (ref ") + id +
           QStringLiteral("). It is not recorded as a sale — check the order before charging "
                          "again.");
}

void LateCardVerdict::setNoticeSink(NoticeSink sink)
{
    m_sink = std::move(sink);
}

void LateCardVerdict::follow(const QString& requestId, const QString& currencySymbol, Ask ask)
{
    // An empty std::function would throw when called, so it is refused here. A repeated id keeps
    // its first `ask` and its first deadline.
    if (requestId.isEmpty() || !ask || m_followed.count(requestId)) {
        return;
    }
    Followed f;
    f.symbol = currencySymbol;
    f.ask = std::move(ask);
    // The deadline is on the monotonic clock, so changing the computer's time neither stretches
    // nor cuts it: 10 minutes adds 600000 ms. The first look comes one interval later, not at
    // once.
    f.untilMs = platform::clock().monotonicMs() +
                std::chrono::duration_cast<std::chrono::milliseconds>(kFollowFor).count();
    m_followed.emplace(requestId, std::move(f));
    qInfo().noquote() << "[LATE_CARD] following request " + requestId +
                             " after its payment screen closed";
    schedule(requestId);
}

bool LateCardVerdict::isFollowing(const QString& requestId) const
{
    return m_followed.count(requestId) > 0;
}

void LateCardVerdict::schedule(const QString& requestId)
{
    auto it = m_followed.find(requestId);
    if (it == m_followed.end()) {
        return;
    }
    it->second.timer = platform::clock().singleShot(kInterval, this, [this, requestId] {
        diagnostics::safeRun([this, requestId] { return askOnce(requestId); });
    });
}

QCoro::Task<void> LateCardVerdict::askOnce(QString requestId)
{
    auto it = m_followed.find(requestId);
    if (it == m_followed.end() || it->second.asking) {
        co_return;
    }
    it->second.asking = true;
    // The callable is copied into the coroutine frame, so it and its captures stay alive during
    // the wait whatever happens to the map entry.
    Ask ask = it->second.ask;
    const LateCardAnswer answer = co_await ask();
    it = m_followed.find(requestId);
    if (it == m_followed.end()) {
        co_return;
    }
    it->second.asking = false;
    if (answer.state == LateCardAnswer::State::pending) {
        // The deadline is tested only after a pending answer, so a verdict found by a look that
        // ends past the deadline still counts.
        if (platform::clock().monotonicMs() >= it->second.untilMs) {
            qInfo().noquote() << "[LATE_CARD] no verdict for request " + requestId +
                                     " within 10 minutes; stopped following";
            m_followed.erase(it);
        } else {
            schedule(requestId);
        }
        co_return;
    }
    // Copied out because the erase below destroys the entry, and the notice needs the symbol
    // afterwards.
    const QString symbol = it->second.symbol;
    m_followed.erase(it);
    if (answer.state == LateCardAnswer::State::declined) {
        qInfo().noquote() << "[LATE_CARD] request " + requestId + " was declined";
        co_return;
    }
    CardLogEntry entry = answer.entry;
    entry.insert(QStringLiteral("status"), QStringLiteral("APPROVED"));
    entry.insert(QStringLiteral("amount"), answer.amount);
    // An entry without an invoice number takes the request id, so the log line can still be
    // matched to the request.
    if (GlobalCardLog::text(entry.value(QStringLiteral("invoiceNo"))).isEmpty()) {
        entry.insert(QStringLiteral("invoiceNo"), requestId);
    }
    co_await GlobalCardLog::logEntry(entry);
    qWarning().noquote() << "[LATE_CARD] request " + requestId + " approved " + answer.amount +
                                " after its payment screen closed; not recorded as a sale";
    showNotice(noticeText(symbol, answer.amount, requestId));
}

void LateCardVerdict::showNotice(const QString& text)
{
    // Kept before delivery, so notices() holds the text even when there is no window to show it
    // on.
    m_notices.append(text);
    if (m_sink) {
        m_sink(text);
        return;
    }
    QPointer<QWidget> window(noticeWindow());
    diagnostics::safeRun([window, text] { return showLateApproval(window, text); });
}
