// The ledger health banner at the top of the ledger pages.
#include "retail/accounting/ledger_health.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// One look of the banner: `ink` colours the text and border, `ground` the background. redraw()
// takes kOff when the ledger is not enabled and kWarn for other trouble.
struct BannerTint {
    const char* ink;
    const char* ground;
    QStyle::StandardPixmap icon;
};

constexpr BannerTint kOff{"#C22F2F", "#FCEBEB", QStyle::SP_MessageBoxCritical};
constexpr BannerTint kWarn{"#B45309", "#FDF3E4", QStyle::SP_MessageBoxWarning};

} // namespace

LedgerHealthBanner::LedgerHealthBanner(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ledgerHealthBanner"));
    setCursor(Qt::PointingHandCursor);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_icon = new QLabel;
    m_headline = new QLabel;
    m_headline->setWordWrap(true);
    m_toggle = new QLabel;
    line->addWidget(m_icon, 0, Qt::AlignTop);
    line->addWidget(m_headline, 1);
    line->addWidget(m_toggle, 0, Qt::AlignTop);
    outer->addLayout(line);
    m_details = new QWidget;
    new QVBoxLayout(m_details);
    m_details->layout()->setContentsMargins(28, 0, 0, 0);
    outer->addWidget(m_details);
    // Gives the banner its first state from whatever answer is already kept. It does not subscribe
    // until it is first shown.
    redraw();
}

LedgerHealthBanner::~LedgerHealthBanner()
{
    // A banner that was never shown has no subscription to give back.
    if (m_listener) {
        LedgerHealthService::unsubscribe(*m_listener);
    }
}

void LedgerHealthBanner::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Only the first show subscribes and asks for a refresh; later ones find m_listener set and do
    // neither.
    if (!m_listener) {
        QPointer<LedgerHealthBanner> self(this);
        m_listener = LedgerHealthService::subscribe([self] {
            if (self) {
                self->redraw();
            }
        });
        // Picks up an answer that arrived between construction and this first show, which no
        // listener of this banner was there to hear.
        redraw();
        // Failures stay inside the service; the banner only shows what it keeps.
        LedgerHealthService::refresh(false).then([] {});
    }
}

void LedgerHealthBanner::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_expanded = !m_expanded;
        redraw();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

QString LedgerHealthBanner::headlineText() const
{
    return m_headline->text();
}

QString LedgerHealthBanner::toggleText() const
{
    return m_toggle->text();
}

QStringList LedgerHealthBanner::detailLines() const
{
    QStringList lines;
    if (!m_expanded) {
        return lines;
    }
    // Reads the lines back from the labels redraw() made, in the order it added them. Direct
    // children only, so nothing nested is counted.
    for (const QLabel* l : m_details->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        lines.append(l->text());
    }
    return lines;
}

void LedgerHealthBanner::redraw()
{
    const std::optional<LedgerHealth> last = LedgerHealthService::last();
    // The banner keeps out of sight with no answer, or while the books are healthy. Hiding an
    // answered banner does not stop it listening: the next answer shows it again.
    const bool show = last && !(last->healthy && last->enabled);
    // The banner is squeezed to zero height instead of being hidden: a hidden widget gets no
    // showEvent(), and that is where it subscribes.
    setMaximumHeight(show ? QWIDGETSIZE_MAX : 0);
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Expanding, show ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    for (QWidget* w : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_headline),
                       static_cast<QWidget*>(m_toggle)}) {
        w->setVisible(show);
    }
    // The old lines are deleted at once, not later, so that detailLines() and the layout never see
    // them beside the new ones.
    qDeleteAll(m_details->findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    m_details->setVisible(show && m_expanded);
    if (!show) {
        // Emptied so that headlineText() and toggleText() return nothing while the banner is out
        // of sight.
        m_headline->clear();
        m_toggle->clear();
        setStyleSheet(QStringLiteral("#ledgerHealthBanner { border: none; margin: 0; }"));
        updateGeometry();
        return;
    }
    // An answer that gets this far is either not enabled, which takes the red tint, or enabled but
    // unhealthy, which takes the amber one.
    const BannerTint& tint = last->enabled ? kWarn : kOff;
    setStyleSheet(QStringLiteral("#ledgerHealthBanner { margin-top: 8px; border: 1px solid %1; "
                                 "border-radius: 8px; background: %2; } "
                                 "#ledgerHealthBanner QLabel { color: %1; background: transparent; }")
                      .arg(QLatin1String(tint.ink), QLatin1String(tint.ground)));
    m_icon->setPixmap(style()->standardIcon(tint.icon).pixmap(16, 16));
    m_headline->setText(last->headline());
    QFont f = m_headline->font();
    f.setWeight(QFont::DemiBold);
    m_headline->setFont(f);
    m_toggle->setText(m_expanded ? QStringLiteral("Hide \u25B4") : QStringLiteral("What to do \u25BE"));
    if (m_expanded) {
        QStringList lines;
        for (const QString& note : last->notes) {
            lines.append(QStringLiteral("\u00B7  ") + note);
        }
        // An answer without notes still gets one line, so expanding the banner never opens an
        // empty space.
        if (lines.isEmpty()) {
            lines.append(QStringLiteral("The ledger does not agree with the documents."));
        }
        for (const QString& text : lines) {
            auto* l = new QLabel(text, m_details);
            l->setWordWrap(true);
            m_details->layout()->addWidget(l);
        }
    }
    // Tells the parent layout that the wanted height has changed, as it does when lines are added
    // or removed.
    updateGeometry();
}
