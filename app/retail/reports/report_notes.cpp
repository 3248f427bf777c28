/*
 * Sorts what a report says beside its rows into an alarm, alert cards and notes, and builds the
 * widgets for them. ReportViewer::_showNotes feeds two panels, one on the table page and one on
 * the message page. Each showReport call condenses the report into a Shown value, and rebuild runs
 * only when that differs from the last one. Clicks travel back through two callbacks the viewer
 * sets: a drill goes to _drillTo, and the fold line flips the viewer's own _notesOpen flag. The
 * panel itself keeps no open or closed state beyond what it last showed.
 */
#include "retail/reports/report_notes.h"

#include "retail/reports/report_viewer.h"

#include "retail/payments/payment_form_parts.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_widgets.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTransform>
#include <QVBoxLayout>

namespace {

const QColor kRed(0xC2, 0x2F, 0x2F);
const QColor kPaleRed(0xFC, 0xEB, 0xEB);
const QColor kAmber(0xB4, 0x53, 0x09);
const QColor kPaleAmber(0xFD, 0xF3, 0xE4);
const QColor kNearBlack(0x14, 0x1A, 0x2E);
const QColor kGrey(0x6B, 0x72, 0x80);

QString rgba(const QColor& c, double opacity)
{
    // The style sheet gets the alpha on a scale of 0 to 255: an opacity of 0.45 is 114.75 and
    // becomes 115.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(int(std::lround(opacity * 255)));
}

// A box in the level's colour: the border at 45 % opacity on the pale fill.
void paintBox(QWidget* box, const QColor& colour, const QColor& fill)
{
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the box must be named before this call. The selector
    // also keeps the border and fill off the labels inside the box.
    box->setStyleSheet(
        QStringLiteral("#%1 { background:%2; border:1px solid %3; border-radius:8px; }")
            .arg(box->objectName(), fill.name(), rgba(colour, 0.45)));
}

// The caller's layout takes ownership of the label. Flipping turns the picture by 180 degrees, so
// one downward arrow also serves as the upward one.
QLabel* iconLabel(const QString& name, const QColor& colour, int side, bool flipped = false)
{
    auto* label = new QLabel;
    QPixmap pixmap = asset_icons::icon(name, colour, side).pixmap(side, side);
    if (flipped) {
        pixmap = pixmap.transformed(QTransform().rotate(180));
    }
    label->setPixmap(pixmap);
    label->setFixedSize(side, side);
    return label;
}

QLabel* textLabel(const QString& text, double px, int weight, const QColor& colour)
{
    auto* label = new QLabel(text);
    label->setFont(kitFont(QString(), px, weight));
    label->setWordWrap(true);
    // Titles, bodies and notes come from the report, so any markup in them is shown as typed
    // instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A box that answers a click (a chip with a drill, the notes' fold line).
class ClickBox : public QFrame {
public:
    explicit ClickBox(std::function<void()> onClick) : m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click counts on release and only inside the box, so a press can still be called off
        // by dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onClick) {
            // The handler may rebuild the panel holding this box.
            const std::function<void()> run = m_onClick;
            run();
            // No member and no base handler is used after the call, since the box may no longer
            // exist by then.
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// Compares in order, so the same items in another sequence count as a change and lead to a
// rebuild.
bool sameItems(const QList<ReportAlertItem>& a, const QList<ReportAlertItem>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].label != b[i].label || a[i].amount != b[i].amount || a[i].drill != b[i].drill) {
            return false;
        }
    }
    return true;
}

// Covers the fields alertCard and alertItem draw from. A field newly drawn there must be compared
// here too, or a change in it alone would leave the old cards standing.
bool sameAlerts(const QList<ReportAlert>& a, const QList<ReportAlert>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].level != b[i].level || a[i].title != b[i].title || a[i].body != b[i].body ||
            a[i].actionLabel != b[i].actionLabel || a[i].actionDrill != b[i].actionDrill ||
            !sameItems(a[i].items, b[i].items)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool reportNoteIsLoud(const QString& text)
{
    // The comparison is case sensitive and looks only at the start: "WARNING: two entries" is
    // loud, while "Warning: two entries" and "See WARNING" are quiet.
    for (const char* start :
         {"WARNING", "THIS", "WORSE", "NOT CLASSIFIED", "DOES NOT", "INCOMPLETE"}) {
        if (text.startsWith(QLatin1String(start))) {
            return true;
        }
    }
    return false;
}

bool reportShowsBalanceAlarm(const Report& report)
{
    if (report.balances != false) {
        return false;
    }
    // An error alert already brings a red card with the same icon, so the general alarm would say
    // it twice. Warnings and infos don't silence the alarm.
    for (const ReportAlert& alert : report.alerts) {
        if (alert.level == ReportAlertLevel::error) {
            return false;
        }
    }
    return true;
}

ReportNoteLines reportNoteLines(const Report& report)
{
    ReportNoteLines lines;
    for (const QString& note : report.notes) {
        (reportNoteIsLoud(note) ? lines.loud : lines.quiet).append(note);
    }
    // This can only be decided after the loop, once it is known whether a loud note was found. A
    // truncated report with quiet notes alone gets this line as its one loud entry.
    if (report.truncated && lines.loud.isEmpty()) {
        lines.loud.append(QStringLiteral("This report hit its row limit and is incomplete."));
    }
    return lines;
}

// What the cards were last built from.
struct ReportNotesPanel::Shown {
    bool alarm = false;
    QList<ReportAlert> alerts;
    ReportNoteLines lines;
    bool notesOpen = false;

    // Must cover everything rebuild reads, because equality here means the widgets on screen are
    // kept as they are.
    bool operator==(const Shown& o) const
    {
        return alarm == o.alarm && sameAlerts(alerts, o.alerts) && lines.loud == o.lines.loud &&
               lines.quiet == o.lines.quiet && notesOpen == o.notesOpen;
    }
};

ReportNotesPanel::ReportNotesPanel(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("report-cards"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel may be squeezed below its size hint but doesn't grow past it, which leaves spare
    // height to the rest of the page.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    viewport()->setAutoFillBackground(false);
    // Stays hidden until a rebuild finds at least one card to show.
    hide();
}

QSize ReportNotesPanel::sizeHint() const
{
    if (!m_content) {
        return {0, 0};
    }
    // Before the first layout the viewport may have no width yet; the widget's own width then
    // serves for measuring the wrapped text.
    const int w = viewport()->width() > 0 ? viewport()->width() : width();
    const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                                 : m_content->sizeHint().height();
    // Content 500 high under a maximum of 320 asks for 320 and scrolls the rest; content 100 high
    // asks for just 100.
    return {QScrollArea::sizeHint().width(), std::min(h, maximumHeight())};
}

QSize ReportNotesPanel::minimumSizeHint() const
{
    // Lets a tight page squeeze the panel to 60 and no further, while content of 40 keeps its full
    // 40.
    return {0, std::min(sizeHint().height(), 60)};
}

void ReportNotesPanel::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Height changes alone are ignored: the wrapped height depends only on the width, so they
    // would ask for a new layout to no purpose.
    if (event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
}

void ReportNotesPanel::showReport(const Report* report, bool withRows, bool notesOpen)
{
    // Without a report this stays at its defaults, with no alarm, no alerts and no notes, and the
    // rebuild then hides the panel.
    auto shown = std::make_shared<Shown>();
    if (report) {
        shown->lines = reportNoteLines(*report);
        // Without rows only the notes stand above the empty message. A truncated report shows
        // its row-limit line even when it sent no notes at all: an incomplete report is never
        // shown without saying so.
        if (withRows) {
            shown->alarm = reportShowsBalanceAlarm(*report);
            shown->alerts = report->alerts;
        }
        shown->notesOpen = notesOpen;
    }
    // Compared by content, not by the report's address, so loading a report that says the same
    // keeps the widgets and the scroll position. On the first call m_shown is null and the panel
    // is built in any case.
    if (m_shown && *m_shown == *shown) {
        return;
    }
    m_shown = shown;
    rebuild(*shown);
}

void ReportNotesPanel::rebuild(const Shown& shown)
{
    if (m_content) {
        // Not at once: the click that asked for this may still be running in a chip.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("report-cards-content"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 10);
    m_column->setSpacing(8);
    // The order of these steps is the order on screen: alarm, alerts, then notes.
    if (shown.alarm) {
        m_column->addWidget(alarm());
    }
    for (const ReportAlert& alert : shown.alerts) {
        m_column->addWidget(alertCard(alert));
    }
    if (!shown.lines.loud.isEmpty() || !shown.lines.quiet.isEmpty()) {
        m_column->addWidget(notes(shown.lines, shown.notesOpen));
    }
    // Counted from the column itself, so a new kind of card added above is taken into account
    // without a further test.
    const bool any = m_column->count() > 0;
    // The column is filled before the content is handed over, so the scroll area meets a finished
    // layout. It owns the content from here on.
    setWidget(m_content);
    setVisible(any);
    // The size hint is measured from m_content, so the parent layout has to ask for it again after
    // the swap.
    updateGeometry();
}

QWidget* ReportNotesPanel::alarm()
{
    auto* box = new QFrame;
    // Named first, because paintBox builds its selector from the object name.
    box->setObjectName(QStringLiteral("report-alarm"));
    paintBox(box, kRed, kPaleRed);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("error"), kRed, 20), 0, Qt::AlignTop);
    QLabel* text = textLabel(QStringLiteral("This report does not balance. Do not file from it."),
                             13, 700, kRed);
    text->setObjectName(QStringLiteral("report-alarm-text"));
    row->addWidget(text, 1);
    return box;
}

QWidget* ReportNotesPanel::alertCard(const ReportAlert& alert)
{
    // The level settles all three together. The text and icon take the strong colour, the card's
    // background the pale one.
    QColor colour;
    QColor fill;
    QString icon;
    switch (alert.level) {
    case ReportAlertLevel::error:
        colour = kRed;
        fill = kPaleRed;
        icon = QStringLiteral("error");
        break;
    case ReportAlertLevel::warning:
        colour = kAmber;
        fill = kPaleAmber;
        icon = QStringLiteral("warning");
        break;
    case ReportAlertLevel::info:
        colour = RetailTheme::primary();
        fill = RetailTheme::primary50();
        icon = QStringLiteral("info");
        break;
    }
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("report-alert"));
    // The icon's name doubles as the level's name here: "error", "warning" or "info".
    card->setProperty("level", icon);
    paintBox(card, colour, fill);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(icon, colour, 20), 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel* title = textLabel(alert.title, 13, 700, colour);
    title->setObjectName(QStringLiteral("report-alert-title"));
    text->addWidget(title);
    if (!alert.body.isEmpty()) {
        QLabel* body = textLabel(alert.body, 12, 400, kGrey);
        body->setObjectName(QStringLiteral("report-alert-body"));
        text->addWidget(body);
    }
    if (!alert.items.isEmpty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("report-alert-items"));
        auto* flow = new payform::FlowLayout(chips, 6, 6);
        for (const ReportAlertItem& item : alert.items) {
            flow->addWidget(alertItem(item));
        }
        text->addWidget(chips);
    }
    row->addLayout(text, 1);

    // A button needs both its text and a target; with just one of them the card has no button.
    if (alert.actionLabel && alert.actionDrill) {
        // Copied into the handler, because the alert belongs to a Shown value that the next report
        // replaces.
        const ReportDrill drill = *alert.actionDrill;
        // Every alert action drills with the one empty row: one guard key for all of them.
        static const ReportRow actionRow;
        // The static row lives as long as the program, so its address stays valid and is the same
        // for each alert card.
        const ReportRow* shared = &actionRow;
        auto* action = new RButton(
            *alert.actionLabel,
            [this, drill, shared] {
                // Looked up at the click and not when the card is built, so a callback set later
                // still works and an unset one does nothing.
                if (m_drill) {
                    m_drill(drill, shared);
                }
            },
            RButton::Options{QStringLiteral("window")});
        action->setObjectName(QStringLiteral("report-alert-action"));
        row->addWidget(action, 0, Qt::AlignTop);
    }
    return card;
}

QWidget* ReportNotesPanel::alertItem(const ReportAlertItem& item)
{
    QFrame* chip = nullptr;
    // Only an item with a drill becomes a ClickBox, with the hand cursor and the tooltip; the
    // others are plain frames that look alike but don't react.
    if (item.drill) {
        // Each chip drills with a row of its own, whose one cell names the item.
        auto row = std::make_shared<const ReportRow>(
            ReportRow::of(RRowKind::detail, 0, QVariantList{item.label}));
        const ReportDrill drill = *item.drill;
        chip = new ClickBox([this, drill, row] {
            if (m_drill) {
                m_drill(drill, row.get());
            }
        });
        chip->setToolTip(QStringLiteral("Open"));
    } else {
        chip = new QFrame;
    }
    chip->setObjectName(QStringLiteral("report-alert-item"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(
        QStringLiteral("#report-alert-item { background:#FFFFFF; border:1px solid #DFE3EF; "
                       "border-radius:6px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(8);
    // The theme's primary colour marks a label that can be clicked, near black one that can't.
    QLabel* label =
        textLabel(item.label, 12, 600, item.drill ? RetailTheme::primary() : kNearBlack);
    label->setObjectName(QStringLiteral("report-alert-item-label"));
    // textLabel wraps by default; a chip stays on one line and takes the width its text needs.
    label->setWordWrap(false);
    row->addWidget(label);
    // An item without an amount shows its label alone. With one, −12.5 is drawn red, while 0 and
    // 12.5 are near black.
    if (item.amount) {
        const double amount = item.amount->toDouble();
        QLabel* money =
            textLabel(RetailFmt::money(amount), 12, 600, amount < 0 ? kRed : kNearBlack);
        money->setObjectName(QStringLiteral("report-alert-item-amount"));
        money->setWordWrap(false);
        row->addWidget(money);
    }
    return chip;
}

QWidget* ReportNotesPanel::notes(const ReportNoteLines& lines, bool open)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("report-notes"));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    // Loud notes are built whatever `open` says, so folding never hides them.
    if (!lines.loud.isEmpty()) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("report-notes-loud"));
        paintBox(box, kAmber, kPaleAmber);
        auto* boxCol = new QVBoxLayout(box);
        boxCol->setContentsMargins(12, 8, 12, 8);
        boxCol->setSpacing(4);
        for (const QString& note : lines.loud) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(iconLabel(QStringLiteral("warning"), kAmber, 16), 0, Qt::AlignTop);
            QLabel* text = textLabel(note, 12.5, 600, kAmber);
            text->setObjectName(QStringLiteral("report-note-loud"));
            line->addWidget(text, 1);
            boxCol->addLayout(line);
        }
        col->addWidget(box);
    }
    if (!lines.quiet.isEmpty()) {
        // The click changes nothing in this block. It only tells the owner, and the fold appears
        // when showReport is called again with the other value of `notesOpen`.
        auto* toggle = new ClickBox([this] {
            if (m_toggle) {
                m_toggle();
            }
        });
        toggle->setObjectName(QStringLiteral("report-notes-toggle"));
        auto* line = new QHBoxLayout(toggle);
        line->setContentsMargins(2, 2, 2, 2);
        line->setSpacing(6);
        line->addWidget(open ? iconLabel(QStringLiteral("expand_more"), kGrey, 16, true)
                             : iconLabel(QStringLiteral("info"), kGrey, 16));
        // While folded, the line says how much is hidden: three quiet notes give "About this
        // report (3)". Once open, the count is dropped, as the notes can be seen below.
        QLabel* text =
            textLabel(open ? QStringLiteral("About this report")
                           : QStringLiteral("About this report (") +
                                 QString::number(lines.quiet.size()) + QStringLiteral(")"),
                      12, 600, kGrey);
        text->setObjectName(QStringLiteral("report-notes-toggle-text"));
        text->setWordWrap(false);
        line->addWidget(text);
        line->addStretch(1);
        col->addWidget(toggle);
        // The quiet notes get their labels only when open, so a folded panel carries no hidden
        // widgets that could add to its measured height.
        if (open) {
            auto* box = new QFrame;
            box->setObjectName(QStringLiteral("report-notes-quiet"));
            box->setAttribute(Qt::WA_StyledBackground);
            box->setStyleSheet(QStringLiteral(
                "#report-notes-quiet { background:#F4F5F9; border:1px solid #E4E7EF; "
                "border-radius:6px; }"));
            auto* boxCol = new QVBoxLayout(box);
            boxCol->setContentsMargins(12, 8, 12, 8);
            boxCol->setSpacing(3);
            for (const QString& note : lines.quiet) {
                QLabel* text = textLabel(QStringLiteral("•  ") + note, 11.5, 400, kGrey);
                text->setObjectName(QStringLiteral("report-note-quiet"));
                boxCol->addWidget(text);
            }
            col->addWidget(box);
        }
    }
    return block;
}

// ---- the viewer's cards -------------------------------------------------------------------------

void ReportViewer::_showNotes()
{
    // Both panels are made together on the first call, so testing one of them is enough. The pages
    // are their parents and own them.
    if (!m_notesPanel) {
        const auto wire = [this](ReportNotesPanel* panel) {
            panel->setDrill(
                [this](const ReportDrill& drill, const ReportRow* row) { _drillTo(drill, row); });
            panel->setOnToggleNotes([this] {
                // The flag lives in the viewer's state and is passed to both panels, so the notes
                // stay open or folded when the view changes between the table and the message
                // page.
                m_state._notesOpen = !m_state._notesOpen;
                _rebuild();
            });
        };
        m_notesPanel = new ReportNotesPanel(m_tablePage);
        wire(m_notesPanel);
        // The cast relies on the page having a QVBoxLayout. Index 0 puts the panel above
        // everything already on the page.
        static_cast<QVBoxLayout*>(m_tablePage->layout())->insertWidget(0, m_notesPanel);
        m_emptyNotes = new ReportNotesPanel(m_messagePage);
        // The constructor gives each panel the same object name; this one is renamed so that the
        // two can be told apart.
        m_emptyNotes->setObjectName(QStringLiteral("report-cards-empty"));
        wire(m_emptyNotes);
        static_cast<QVBoxLayout*>(m_messagePage->layout())->insertWidget(0, m_emptyNotes);
    }
    const auto& report = m_state._report;
    // A report still held from before doesn't count while a new one is loading or after an error;
    // both panels then get null and hide.
    const bool shown = report && !m_state._loading && !m_state._error;
    const bool rows = shown && !report->rows.isEmpty();
    // With rows, both panels get the report in full. With an empty report, the table page's panel
    // gets null and the message page's panel gets the notes alone.
    m_notesPanel->showReport(rows ? &*report : nullptr, true, m_state._notesOpen);
    // The message page stands for an empty report, or for a search that matches nothing.
    m_emptyNotes->showReport(shown ? &*report : nullptr, rows, m_state._notesOpen);
    // A window 900 high allows 360. One of 150 would allow 60, which is raised to 80 so that a
    // card can still be read.
    const int cap = std::max(80, int(window()->height() * 0.4));
    m_notesPanel->setMaximumHeight(cap);
    m_emptyNotes->setMaximumHeight(cap);
}
