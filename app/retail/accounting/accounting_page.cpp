/*
 * Builds the frame shared by the accounting pages: a header that wraps on narrow windows, an
 * intro, banners, and one content area holding a spinner, the body or an error panel.
 * AccountingPage fills its column from top to bottom in its constructor and takes ownership of the
 * body it is given, deleting it when it isn't shown. LedgerHeaderRow measures and places its parts
 * with one routine, so the height it reports matches what it draws. The period and Ilvy buttons
 * start coroutines that go through safeRun and hold QPointers, as a page may be rebuilt while a
 * dialog is open.
 */
#include "retail/accounting/accounting_page.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/ledger_health.h"
#include "retail/chat/ilvy_panel.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* iconLabel(const QString& name, const QColor& colour, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(asset_icons::icon(name, colour, side).pixmap(side, side));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Works on its own copy, so the caller's colour keeps its full strength for icons.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A subtitle that never pushes the header's actions off the row: cut with an ellipsis.
class ElidedLabel : public QLabel {
public:
    // The full text is kept apart from the label's own text, which holds the cut version after a
    // resize. The tooltip shows all of it.
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setMinimumWidth(0);
        // With the Ignored policy a layout disregards the text's width, so a long subtitle can't
        // widen the page.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_full);
        QLabel::setText(m_full);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        // Cuts from m_full and not from the current text, so widening the window brings the
        // missing words back.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// The header: the title, the subtitle cut to fit and the actions at the right end. When the
// width cannot hold them on one line (a phone), the actions go under the title instead, as many
// on a line as fit, so the page never grows wider than the window.
class LedgerHeaderRow : public QWidget {
public:
    explicit LedgerHeaderRow(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on the width, since actions may wrap; without this flag a layout
        // would not ask heightForWidth and wrapped lines could be cut off.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Must run before the row is measured, because the title is used without a null check. The
    // subtitle may be null. The row only points to the parts and doesn't reparent them, so the
    // caller makes them its children first.
    void setParts(QLabel* title, QLabel* subtitle, QList<QWidget*> actions)
    {
        m_title = title;
        m_subtitle = subtitle;
        m_actions = std::move(actions);
        updateGeometry();
    }

    // The width at which nothing is cut. A title of 200, a subtitle of 300 and actions of 230 give
    // 200 + 310 + 240 = 750.
    QSize sizeHint() const override
    {
        int w = hintOf(m_title).width();
        if (m_subtitle) {
            w += kGap + m_subtitle->sizeHint().width();
        }
        const int actions = actionsWidth();
        if (actions > 0) {
            w += kGap + actions;
        }
        return {w, arrange(w, false)};
    }

    QSize minimumSizeHint() const override
    {
        // The title asks for at most 160, and the widest single action must fit on a line of its
        // own. With a title of 200 and an action of 180 the minimum is 180. The subtitle doesn't
        // count, as it may shrink to nothing.
        int w = std::min(hintOf(m_title).width(), kNarrowestTitle);
        for (const QWidget* a : shownActions()) {
            w = std::max(w, hintOf(a).width());
        }
        return {w, arrange(w, false)};
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange(width(), true);
    }

    bool event(QEvent* event) override
    {
        // An action's text or size changed (its parent has no layout to tell).
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            // The row's size may stay the same after such a change, and then no resize event would
            // come to move the parts.
            arrange(width(), true);
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kGap = 10;
    static constexpr int kShortestSubtitle = 80;
    static constexpr int kNarrowestTitle = 160;

    // What a part takes, as a layout would give it: its hint within its own limits.
    static QSize hintOf(const QWidget* part)
    {
        // The order matters: the maximum is applied last and wins over a larger hint or minimum.
        return part->sizeHint()
            .expandedTo(part->minimumSizeHint())
            .expandedTo(part->minimumSize())
            .boundedTo(part->maximumSize());
    }

    QList<QWidget*> shownActions() const
    {
        QList<QWidget*> shown;
        for (QWidget* a : m_actions) {
            // isHidden() is true only for actions that were themselves hidden. isVisible() would
            // be false for all of them before the window is shown, and the header would be
            // measured as if it had none.
            if (a && !a->isHidden()) {
                shown.append(a);
            }
        }
        return shown;
    }

    int actionsWidth() const
    {
        int w = 0;
        for (const QWidget* a : shownActions()) {
            // The gap goes only between actions: widths of 100 and 120 give 230.
            w += (w > 0 ? kGap : 0) + hintOf(a).width();
        }
        return w;
    }

    // Places the parts for `width` when `apply`; the height they take either way.
    int arrange(int width, bool apply) const
    {
        const QList<QWidget*> actions = shownActions();
        const QSize title = hintOf(m_title);
        const int actionsW = actionsWidth();
        int lineH = title.height();
        for (const QWidget* a : actions) {
            lineH = std::max(lineH, hintOf(a).height());
        }
        // One line needs the title, at least 80 for a subtitle and all actions, with gaps. A title
        // of 200, a subtitle and actions of 230 need 200 + 90 + 240 = 530.
        const int needed = title.width() + (m_subtitle ? kGap + kShortestSubtitle : 0) +
                           (actionsW > 0 ? kGap + actionsW : 0);
        const bool oneLine = needed <= width;
        const int titleW = std::min(title.width(), width);
        const int titleLineH = oneLine ? lineH : title.height();
        if (apply) {
            m_title->setGeometry(0, (titleLineH - title.height()) / 2, titleW, title.height());
        }
        // At a width of 600 with those parts the subtitle runs from 210 to 360, leaving a gap
        // before the actions at 370. When the actions wrap, it may use the line up to the right
        // edge.
        const int subtitleEnd = oneLine && actionsW > 0 ? width - actionsW - kGap : width;
        if (apply && m_subtitle) {
            const int x = titleW + kGap;
            const int h = m_subtitle->sizeHint().height();
            // The width is held at zero or more, since in a narrow window the title may already
            // reach past the subtitle's end.
            m_subtitle->setGeometry(x, (titleLineH - h) / 2, std::max(0, subtitleEnd - x), h);
        }
        if (oneLine) {
            // Starting at width minus actionsW puts the last action flush with the right edge.
            int x = width - actionsW;
            for (QWidget* a : actions) {
                const QSize s = hintOf(a);
                if (apply) {
                    a->setGeometry(x, (lineH - s.height()) / 2, s.width(), s.height());
                }
                x += s.width() + kGap;
            }
            return lineH;
        }
        // Under the title, left to right, a new line when the next one does not fit.
        int x = 0;
        int y = titleLineH + kGap;
        int rowH = 0;
        for (QWidget* a : actions) {
            const QSize s = hintOf(a);
            // An action wider than the whole row is narrowed to it, so nothing sticks out.
            const int w = std::min(s.width(), width);
            // The x > 0 test keeps a wide first action from opening another line and leaving an
            // empty one above. Actions of 100 and 120 share a line at width 300, since 110 + 120 =
            // 230, but break at width 220.
            if (x > 0 && x + w > width) {
                x = 0;
                y += rowH + kGap;
                rowH = 0;
            }
            if (apply) {
                a->setGeometry(x, y, w, s.height());
            }
            x += w + kGap;
            rowH = std::max(rowH, s.height());
        }
        // Without actions the gap below the title is left out. With a title 28 high and actions 32
        // high, one wrapped line gives 28 + 10 + 32 = 70 and two give 112.
        return actions.isEmpty() ? titleLineH : y + rowH;
    }

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<QWidget*> m_actions;
};

} // namespace

QWidget* ledgerStaleBox(QWidget* parent)
{
    const QColor amber = r_kit::amber();
    return ledgerBox(QStringLiteral("ledgerStale"), QStringLiteral("warning"), amber,
                     withAlpha(amber, 0.10), withAlpha(amber, 0.50),
                     QString::fromUtf8(kLedgerStaleText), false, parent)
        .box;
}

// Hiding comes first because deleteLater removes the frame only once control returns to the event
// loop, and until then it would stay on screen. Deferring the deletion also lets a handler of the
// frame's own button call this. A null frame is accepted.
void dropLedgerFrame(QLayout* layout, QWidget* frame)
{
    if (!frame) {
        return;
    }
    frame->hide();
    layout->removeWidget(frame);
    frame->deleteLater();
}

QWidget* ledgerSpinner(QWidget* parent)
{
    auto* spin = new QWidget(parent);
    spin->setObjectName(QStringLiteral("ledgerSpinner"));
    auto* c = new QVBoxLayout(spin);
    auto* bar = new QProgressBar(spin);
    // A range from 0 to 0 makes Qt show a busy bar without a percentage, as the length of a load
    // isn't known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    c->addStretch(1);
    c->addWidget(bar, 0, Qt::AlignCenter);
    c->addStretch(1);
    return spin;
}

// Returns pointers to the parts so the caller can keep them. The holder has no parent yet and must
// be placed by the caller. A notice shows just its text under an information icon; a failure adds
// a heading made from the title and may offer a retry.
LedgerErrorPanel ledgerErrorPanel(const QString& title, const QString& error,
                                  std::function<void()> onRetry, bool isNotice,
                                  const QList<QWidget*>& actions)
{
    LedgerErrorPanel e;
    e.holder = new QWidget;
    auto* outer = new QVBoxLayout(e.holder);
    outer->addStretch(1);
    e.panel = new QWidget(e.holder);
    e.panel->setObjectName(QStringLiteral("ledgerError"));
    e.panel->setMaximumWidth(620);
    auto* panel = new QVBoxLayout(e.panel);
    panel->setSpacing(8);
    if (isNotice) {
        panel->addWidget(iconLabel(QStringLiteral("info"), r_kit::mutedText(), 36, e.panel));
        e.text = new QLabel(error, e.panel);
    } else {
        panel->addWidget(iconLabel(QStringLiteral("cloud"), r_kit::danger(), 36, e.panel));
        e.heading = new QLabel(QStringLiteral("Could not load ") + title + QLatin1Char('.'), e.panel);
        e.heading->setObjectName(QStringLiteral("ledgerErrorHeading"));
        e.heading->setAlignment(Qt::AlignCenter);
        e.heading->setWordWrap(true);
        e.heading->setStyleSheet(QStringLiteral("font-weight:600; color:%1;").arg(r_kit::mainText().name()));
        panel->addWidget(e.heading);
        e.text = new QLabel(error, e.panel);
        e.text->setStyleSheet(QStringLiteral("font-size:12px; color:%1;").arg(r_kit::mutedText().name()));
    }
    e.text->setObjectName(QStringLiteral("ledgerErrorText"));
    e.text->setAlignment(Qt::AlignCenter);
    e.text->setWordWrap(true);
    panel->addWidget(e.text);
    if (!actions.isEmpty()) {
        auto* row = new QWidget(e.panel);
        auto* actionRow = new QHBoxLayout(row);
        actionRow->setContentsMargins(0, 0, 0, 0);
        actionRow->addStretch(1);
        // Null entries are skipped. The others become children of the row and are deleted with the
        // panel.
        for (QWidget* a : actions) {
            if (a) {
                a->setParent(row);
                actionRow->addWidget(a);
            }
        }
        actionRow->addStretch(1);
        panel->addWidget(row);
    }
    // A notice gets no retry button even when a callback was given.
    if (onRetry && !isNotice) {
        e.retry = new QPushButton(QStringLiteral("Try again"), e.panel);
        e.retry->setObjectName(QStringLiteral("ledgerRetry"));
        // The callback is copied into the connection, and the panel as context object ends the
        // connection when the panel is deleted.
        QObject::connect(e.retry, &QPushButton::clicked, e.panel, [onRetry] { onRetry(); });
        panel->addWidget(e.retry, 0, Qt::AlignCenter);
    }
    outer->addWidget(e.panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return e;
}

AccountingPage::AccountingPage(Params p, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountingPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(0);

    // 1. Header row.
    auto* header = new LedgerHeaderRow(this);
    m_header = header;
    m_title = new QLabel(p.title, m_header);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size:20px; font-weight:700; color:%1;")
                               .arg(r_kit::mainText().name()));
    if (p.subtitle) {
        auto* sub = new ElidedLabel(*p.subtitle, m_header);
        sub->setObjectName(QStringLiteral("pageSubtitle"));
        sub->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
        m_subtitle = sub;
    }
    QList<QWidget*> actions;
    for (QWidget* action : p.actions) {
        if (action) {
            // Actions become children of the header before setParts, because LedgerHeaderRow has
            // no layout that would adopt them.
            action->setParent(m_header);
            actions.append(action);
        }
    }
    header->setParts(m_title, m_subtitle, actions);
    column->addWidget(m_header);

    // 2. Intro.
    if (p.intro) {
        column->addSpacing(6);
        m_intro = new QLabel(*p.intro, this);
        m_intro->setObjectName(QStringLiteral("pageIntro"));
        m_intro->setWordWrap(true);
        m_intro->setStyleSheet(QStringLiteral("font-size:12px; color:%1;").arg(r_kit::mutedText().name()));
        column->addWidget(m_intro);
    }

    // 3. Stale banner, only over a body that is actually shown.
    if (p.stale && !p.loading && !p.error) {
        column->addSpacing(8);
        m_staleBanner = ledgerStaleBox(this);
        column->addWidget(m_staleBanner);
    }

    // 4. The ledger health banner, always.
    column->addSpacing(8);
    m_health = new LedgerHealthBanner(this);
    column->addWidget(m_health);
    column->addSpacing(8);

    // 5. Content.
    if (p.loading) {
        m_spinner = ledgerSpinner(this);
        column->addWidget(m_spinner, 1);
        // The page owns the body it was handed, so an unused one is deleted here and callers must
        // not touch it afterwards. Deleting null does nothing.
        delete p.body;
    } else if (!p.error) {
        // A missing body is replaced by an empty widget, which keeps the header and banners at the
        // top.
        m_body = p.body ? p.body : new QWidget;
        m_body->setParent(this);
        column->addWidget(m_body, 1);
    } else {
        delete p.body;
        const LedgerErrorPanel e =
            ledgerErrorPanel(p.title, *p.error, p.onRetry, p.errorIsNotice, p.errorActions);
        m_errorPanel = e.panel;
        m_errorHeading = e.heading;
        m_errorText = e.text;
        m_retry = e.retry;
        e.holder->setParent(this);
        column->addWidget(e.holder, 1);
    }
}

AccountingProofBanner::AccountingProofBanner(bool passed, QString proofText, QString problemText,
                                             QWidget* parent)
    : QWidget(parent), m_passed(passed)
{
    setObjectName(QStringLiteral("proofBanner"));
    // One flag picks the colour, the icon and which of the two texts is shown, so they can't
    // disagree. The text not chosen is dropped.
    const QColor colour = passed ? r_kit::success() : r_kit::danger();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const LedgerBox b = ledgerBox(QStringLiteral("proofBox"),
                                  passed ? QStringLiteral("check_circle") : QStringLiteral("warning"),
                                  colour, withAlpha(colour, 0.08), withAlpha(colour, 0.35),
                                  passed ? proofText : problemText, false, this);
    m_text = b.text;
    outer->addWidget(b.box);
}

PeriodButton::PeriodButton(QDate start, QDate end, std::optional<QString> title,
                           std::function<void(RPeriodRange)> onChanged, QWidget* parent)
    : QWidget(parent), m_start(start), m_end(end), m_title(std::move(title)),
      m_onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QPointer<PeriodButton> self(this);
    m_button = new RButton(
        QStringLiteral("Period"),
        [self] {
            if (self) {
                diagnostics::safeRun([self]() -> QCoro::Task<void> {
                    // Tested again inside the task, at the moment the button is actually used.
                    if (self) {
                        co_await self->press();
                    }
                });
            }
        },
        RButton::Options{.icon = QStringLiteral("date_range")}, this);
    m_button->setObjectName(QStringLiteral("periodButton"));
    row->addWidget(m_button);
}

// Asks for a period and passes it to the callback. m_start and m_end are not changed here, so the
// owner has to take up the new range, for instance by building the button anew.
QCoro::Task<void> PeriodButton::press()
{
    // Copied before the first suspension: the button may be deleted while the picker is open, and
    // its members can't be read after that.
    const auto onChanged = m_onChanged;
    // Both ends are the first moment of their day, so the end marks the start of the last day and
    // not its close.
    const RPeriodRange initial{m_start.startOfDay(), m_end.startOfDay()};
    std::optional<RPeriodRange> chosen;
    if (m_title) {
        const QString title = *m_title;
        chosen = co_await showPeriodPicker(QPointer<QWidget>(this), initial, title);
    } else {
        chosen = co_await showPeriodPicker(QPointer<QWidget>(this), initial);
    }
    // The owner guards its own life; a rebuilt button still hands the choice over.
    if (chosen && onChanged) {
        onChanged(*chosen);
    }
}

IlvyButton::IlvyButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("ilvyButton"));
    setText(QStringLiteral("Ilvy"));
    setToolTip(QStringLiteral("Ilvy"));
    connect(this, &QToolButton::clicked, this, &IlvyButton::tap);
}

void IlvyButton::tap()
{
    // The panel runs on its own; the button neither waits for it nor reads what it answers.
    QPointer<QWidget> context(this);
    diagnostics::safeRun([context]() -> QCoro::Task<void> { co_await showIlvyPanel(context); });
}
