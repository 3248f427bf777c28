/*
 * Keeps one message bar at the top of a window until it is closed, optionally tied to the outbox
 * id of a charge still to be voided. show() reuses the window's visible notice or makes one, and
 * m_reqId decides whether new text joins or replaces the old and whether the void button appears.
 * That button runs voidedOnTerminal(), which asks for confirmation, marks the outbox row and
 * clears the id.
 */
#include "tab/qsr_pay_notice.h"

#include "diagnostics/safe_run.h"
#include "functions/payment_outbox.h"
#include "provider/theme_provider.h"
#include "tab/pay_tab.h"
#include "themes/app_themes.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kNoticeName = QStringLiteral("qsrPayNotice");

// The pointer is a parameter and so is kept in the coroutine's own frame; a notice deleted before
// the start is simply skipped.
QCoro::Task<void> voidedLater(QPointer<QsrPayNotice> notice)
{
    if (notice) {
        co_await notice->voidedOnTerminal();
    }
}

} // namespace

QsrPayNotice::QsrPayNotice(QWidget* window) : QFrame(window)
{
    setObjectName(kNoticeName);
    const AppTheme& t = ThemeProvider::instance().currentTheme();
    setStyleSheet(
        QStringLiteral("#qsrPayNotice { background: %1; border: 2px solid %2; border-radius: 8px; }"
                       "#qsrPayNoticeText { color: %3; }")
            .arg(t.errorContainer.name(), t.error.name(), t.onErrorContainer.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("qsrPayNoticeText"));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    m_voided = new QPushButton(PayTab::kVoidedLabel, this);
    m_voided->setObjectName(QStringLiteral("qsrPayNoticeVoided"));
    m_voided->setMinimumHeight(44);
    row->addWidget(m_voided);
    m_close = new QPushButton(QStringLiteral("OK"), this);
    m_close->setObjectName(QStringLiteral("qsrPayNoticeClose"));
    m_close->setMinimumHeight(44);
    row->addWidget(m_close);
    QPointer<QsrPayNotice> self(this);
    connect(m_voided, &QPushButton::clicked, this,
            [self] { diagnostics::safeRun([self] { return voidedLater(self); }); });
    connect(m_close, &QPushButton::clicked, this, [this] {
        hide();
        deleteLater();
    });
    // The filter on the window is how the notice learns of a resize, since no layout manages its
    // place.
    window->installEventFilter(this);
}

QsrPayNotice* QsrPayNotice::current(const QWidget* context)
{
    if (!context || !context->window()) {
        return nullptr;
    }
    // A closed notice is hidden until it is deleted.
    for (QsrPayNotice* n :
         context->window()->findChildren<QsrPayNotice*>(kNoticeName, Qt::FindDirectChildrenOnly)) {
        if (!n->isHidden()) {
            return n;
        }
    }
    return nullptr;
}

QsrPayNotice* QsrPayNotice::show(QWidget* context, const QString& text, const QString& voidReqId)
{
    if (!context || !context->window()) {
        return nullptr;
    }
    QsrPayNotice* notice = current(context);
    if (!notice) {
        notice = new QsrPayNotice(context->window());
    }
    if (voidReqId.isEmpty() && !notice->m_reqId.isEmpty()) {
        // A charge still waiting to be voided keeps its notice and its action.
        notice->m_text->setText(notice->m_text->text() + QStringLiteral("\n") + text);
    } else {
        notice->m_text->setText(text);
        notice->m_reqId = voidReqId;
    }
    notice->m_voided->setVisible(!notice->m_reqId.isEmpty());
    notice->place();
    // Named through QFrame because the static show() of this class hides the inherited one.
    notice->QFrame::show();
    notice->raise();
    return notice;
}

QString QsrPayNotice::text() const
{
    return m_text->text();
}

void QsrPayNotice::place()
{
    QWidget* window = parentWidget();
    // Leaves 16 on each side but never goes below 240: a window of 1000 gives a notice 968 wide at
    // x 16. The width is fixed before adjustSize() so that the height follows from the wrapped
    // text.
    const int width = std::max(240, window->width() - 32);
    setFixedWidth(width);
    adjustSize();
    move((window->width() - width) / 2, 16);
}

bool QsrPayNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QFrame::eventFilter(watched, event);
}

// The id is copied first because the notice can be deleted during either wait. If it goes during
// the confirmation, nothing is voided; if it goes during markVoided(), only the change to the
// button is skipped. A result of "no row" clears the id and hides the button too.
QCoro::Task<void> QsrPayNotice::voidedOnTerminal()
{
    QPointer<QsrPayNotice> self(this);
    const QString reqId = m_reqId;
    if (reqId.isEmpty()) {
        co_return;
    }
    const bool confirmed = co_await PayTab::confirmVoided(QPointer<QWidget>(this));
    if (!self || !confirmed) {
        co_return;
    }
    const bool voided = co_await PaymentOutbox::markVoided(reqId);
    qInfo().noquote() << QStringLiteral("[QSR_PAY] charge %1 voided on the terminal: %2")
                             .arg(reqId,
                                  voided ? QStringLiteral("row voided") : QStringLiteral("no row"));
    if (self) {
        self->m_reqId.clear();
        self->m_voided->hide();
    }
}
