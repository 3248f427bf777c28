/*
 * Lets the user choose a range of days on a scrolling wall of painted month cards and returns it
 * from a coroutine. A card turns a mouse release into a day and hands it to the dialog's clickDay,
 * which checks the limits, updates the shared RDateRangeChoice and refreshes the summary, buttons
 * and cards. The cards hold no selection of their own but read the dialog's choice while painting.
 * Resizes of the scroll area's viewport drive the layout, and the first one also scrolls to the
 * relevant month. Save passes two dates through the modal route to showDateRangeGrid, which takes
 * anything else as no choice.
 */
#include "retail/widgets/r_date_range_grid.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/theme/retail_theme.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString fmt(const QDate& d)
{
    // The C locale keeps month names in English whatever the system language: "Mar 5, 2024".
    return QLocale::c().toString(d, QStringLiteral("MMM d, yyyy"));
}

QDate today()
{
    // The platform clock decides which day gets the outline and where the grid first scrolls when
    // there is no start.
    return platform::clock().now().date();
}

} // namespace

RDateRangeChoice::RDateRangeChoice(const std::optional<RDateRange>& initial)
{
    if (initial) {
        start = initial->start;
        end = initial->end;
    }
}

// The first tap sets the start and the second closes the range in either direction; a tap on a
// closed range begins a new one. Tapping March 10, 5 and 20 gives 10 alone, then 5 to 10, then 20
// alone. Tapping one day twice closes a range of that single day.
void RDateRangeChoice::_tapDay(const QDate& day)
{
    if (!start || end) {
        start = day;
        end.reset();
    } else if (day < *start) {
        // The old start has to move to the end before it is overwritten.
        end = start;
        start = day;
    } else {
        end = day;
    }
}

bool RDateRangeChoice::_isEdge(const QDate& day) const
{
    // An empty optional compares unequal to every day, so no separate test for a missing start or
    // end is needed.
    return start == day || end == day;
}

bool RDateRangeChoice::_inRange(const QDate& day) const
{
    // False until both ends are set, so a lone start is drawn as an edge with no band.
    return start && end && day >= *start && day <= *end;
}

void RDateRangeChoice::clear()
{
    start.reset();
    end.reset();
}

std::optional<RDateRange> RDateRangeChoice::result() const
{
    if (!start) {
        return std::nullopt;
    }
    return RDateRange{*start, end.value_or(*start)};
}

QString RDateRangeChoice::_summary() const
{
    if (!start) {
        return QStringLiteral("Click a day to start, then another to close the range.");
    }
    if (!end) {
        return fmt(*start)
               + QStringLiteral(" \u2014 click another day to close the range, or Save for that single day.");
    }
    // Calendar days, both ends included: never a difference of clock times.
    const qint64 days = start->daysTo(*end) + 1;
    // March 5 to March 10 is daysTo 5, plus 1, shown as 6 day(s).
    return fmt(*start) + QStringLiteral("  \u2192  ") + fmt(*end) + QStringLiteral("   \u00b7   ")
           + QString::number(days) + QStringLiteral(" day(s)");
}

int rRangeGridColumns(double width)
{
    // The division is cut to a whole number: 1000 / 232 gives 4 columns. The lower bound of 1
    // matters because layoutFor divides by the result.
    return std::clamp(int(width / 232), 1, 6);
}

int rMonthCount(const QDate& first, const QDate& last)
{
    // November 2023 to February 2024 is 12 + 2 - 11 + 1 = 4 months. The days of the month play no
    // part.
    return (last.year() - first.year()) * 12 + last.month() - first.month() + 1;
}

QDate rMonthAt(const QDate& first, int index)
{
    // Counting from the 1st stops addMonths from shortening the day, as January 31 would become
    // February 28 or 29. The cards also rely on it, since offset() takes m_month to be the first
    // day.
    return QDate(first.year(), first.month(), 1).addMonths(index);
}

// One month card: the month's name, the weekday letters and the day cells, painted.
class RMonthCardWidget : public QWidget {
public:
    RMonthCardWidget(RDateRangeGridDialog* dialog, QDate month, QWidget* parent)
        : QWidget(parent), m_dialog(dialog), m_month(month)
    {
        setObjectName(QStringLiteral("rrange-month"));
    }

protected:
    // Slots run row by row from the Sunday of the first week, below the 52 pixels kept for the
    // month's name and the letters. In a card 226 wide a cell is 30 wide and about 26 high, so
    // slot 9 (row 1, column 2) starts at x 68, y 78. Painting and hit testing both use this, which
    // keeps clicks on the cell the user sees.
    QRectF cellRect(int slot) const
    {
        const double w = (width() - 16) / 7.0;
        const double h = w / 1.15;
        return QRectF(8 + (slot % 7) * w, 52 + (slot / 7) * h, w, h);
    }
    // Empty slots before the 1st. dayOfWeek gives Sunday as 7, which becomes 0; a month starting
    // on Friday, such as March 2024, puts day 1 in slot 5.
    int offset() const { return m_month.dayOfWeek() % 7; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0xE5, 0xE7, 0xEB));
        p.setBrush(Qt::white);
        p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 8, 8);
        QFont f = font();
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(QColor(0x11, 0x18, 0x27));
        p.drawText(QRect(10, 6, width() - 20, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QLocale::c().toString(m_month, QStringLiteral("MMMM yyyy")));
        const char* letters[] = {"S", "M", "T", "W", "T", "F", "S"};
        f.setWeight(QFont::Normal);
        p.setFont(f);
        p.setPen(QColor(0x6B, 0x72, 0x80));
        for (int i = 0; i < 7; ++i) {
            // Borrows the horizontal place of the first row's cells so each letter stands over its
            // column, then moves up to the strip from 30 to 50.
            QRectF r = cellRect(i);
            r.moveTop(30);
            r.setHeight(20);
            p.drawText(r, Qt::AlignCenter, QString::fromLatin1(letters[i]));
        }
        const RDateRangeChoice& c = m_dialog->m_choice;
        for (int d = 1; d <= m_month.daysInMonth(); ++d) {
            const QDate day(m_month.year(), m_month.month(), d);
            const QRectF r = cellRect(offset() + d - 1).adjusted(1, 1, -1, -1);
            const bool disabled = day < m_dialog->m_first || day > m_dialog->m_last;
            QColor text(0x11, 0x18, 0x27);
            // A fresh font for each day, so the bold of an edge doesn't carry over to the next
            // one.
            QFont df = font();
            // Edges are tested first because _inRange is true for them as well; the paler band is
            // left for the days between.
            if (c._isEdge(day)) {
                p.setPen(Qt::NoPen);
                p.setBrush(RetailTheme::primary());
                p.drawRoundedRect(r, 6, 6);
                text = Qt::white;
                df.setWeight(QFont::Bold);
            } else {
                if (c._inRange(day)) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(RetailTheme::primary50());
                    p.drawRoundedRect(r, 6, 6);
                }
                // Drawn without a brush so the band underneath stays visible when today lies
                // inside the range.
                if (day == today()) {
                    p.setPen(QPen(RetailTheme::primary(), 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawRoundedRect(r, 6, 6);
                }
            }
            // Comes last so that grey replaces whichever text colour was set above.
            if (disabled) {
                text = QColor(0xC0, 0xC4, 0xCC);
            }
            p.setFont(df);
            p.setPen(text);
            p.drawText(r, Qt::AlignCenter, QString::number(d));
        }
    }

    // Tests the whole cell, including the one-pixel margin left unpainted around it. Slots outside
    // the month match no day and are ignored; days beyond the limits are left for clickDay to
    // refuse.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        for (int d = 1; d <= m_month.daysInMonth(); ++d) {
            if (cellRect(offset() + d - 1).contains(e->position())) {
                m_dialog->clickDay(QDate(m_month.year(), m_month.month(), d));
                return;
            }
        }
    }

private:
    RDateRangeGridDialog* m_dialog;
    QDate m_month;
};

// The wall of month cards: as many columns as the width holds (`rRangeGridColumns`), each card
// 1.02 times as wide as high, laid out again whenever the width changes.
class RMonthGridWidget : public QWidget {
public:
    using QWidget::QWidget;
    int columns() const { return m_columns; }

    // Lays the cards out for `width` and takes the height they need.
    void layoutFor(int width)
    {
        // Children come back in the order they were created, which is month order, so the position
        // in this list is the month index.
        const QList<QWidget*> cards = findChildren<QWidget*>(QStringLiteral("rrange-month"),
                                                             Qt::FindDirectChildrenOnly);
        m_columns = rRangeGridColumns(width);
        // At a width of 1000 there are 4 columns, and each card gets (1000 - 28 - 30) / 4 = 235.5,
        // about 231 high. The floor of 1 keeps the size positive in a very narrow viewport.
        const double cardW = std::max(1.0, (width - 2 * kSide - kGap * (m_columns - 1)) / double(m_columns));
        const double cardH = cardW / 1.02;
        for (int i = 0; i < cards.size(); ++i) {
            const int row = i / m_columns;
            const int col = i % m_columns;
            cards.at(i)->setGeometry(qRound(kSide + col * (cardW + kGap)), qRound(kTop + row * (cardH + kGap)),
                                     qRound(cardW), qRound(cardH));
        }
        // Rounds up so a part-filled last row counts: 25 cards in 4 columns need (25 + 3) / 4 = 7
        // rows.
        const int rows = (int(cards.size()) + m_columns - 1) / m_columns;
        // The scroll area isn't set to resize its widget, so the grid must take its full height
        // here for there to be anything to scroll.
        resize(width, qRound(2 * kTop + rows * cardH + std::max(0, rows - 1) * kGap));
    }

private:
    static constexpr int kSide = 14;
    static constexpr int kTop = 12;
    static constexpr int kGap = 10;
    int m_columns = 1;
};

RDateRangeGridDialog::RDateRangeGridDialog(QDate first, QDate last, std::optional<RDateRange> initial,
                                           QString title, QWidget* parent)
    : QWidget(parent), m_first(first), m_last(last), m_title(std::move(title)), m_choice(initial)
{
    setObjectName(QStringLiteral("rrange-dialog"));
    // A white card over the scrim, whatever the window behind it paints.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rrange-dialog{background:white;border:1px solid #E5E7EB;border-radius:10px;}"));
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* titleLabel = new QLabel(m_title.toUpper(), this);
    titleLabel->setStyleSheet(QStringLiteral("color:#6B7280;font-weight:bold;letter-spacing:1px;"));
    titles->addWidget(titleLabel);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("rrange-summary"));
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    auto* close = new QPushButton(QStringLiteral("\u00d7"), this);
    close->setToolTip(QStringLiteral("Close"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* route = ModalRoute::of(this)) {
            route->pop();
        }
    });
    header->addWidget(close);
    v->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so its coming and going never changes the width the months are laid out in.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid = new RMonthGridWidget(m_scroll);
    // Whole months are shown even when a limit falls inside one; the days beyond it are greyed.
    // The grid, as parent, owns the cards.
    for (int i = 0; i < rMonthCount(m_first, m_last); ++i) {
        new RMonthCardWidget(this, rMonthAt(m_first, i), m_grid);
    }
    m_scroll->setWidget(m_grid);
    // The viewport is watched rather than the dialog because its width, without the scroll bar, is
    // what the cards must fit.
    m_scroll->viewport()->installEventFilter(this);
    v->addWidget(m_scroll, 1);

    auto* footer = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_choice.clear();
        refresh();
    });
    footer->addWidget(m_clear);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* route = ModalRoute::of(this)) {
            route->pop();
        }
    });
    footer->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("rrange-save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        const auto range = m_choice.result();
        if (!range) {
            return;
        }
        if (auto* route = ModalRoute::of(this)) {
            // Two dates in a list are the form showDateRangeGrid expects; the close and Cancel
            // buttons pop without a value.
            route->pop(QVariantList{range->start, range->end});
        }
    });
    footer->addWidget(m_save);
    v->addLayout(footer);
    // Has to come after the labels, buttons and grid exist, since it touches them all.
    refresh();
}

bool RDateRangeGridDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        m_grid->layoutFor(m_scroll->viewport()->width());
        if (!m_scrolledToStart) {
            // Once, at the first layout: the row holding the start's month (or today's) on top.
            m_scrolledToStart = true;
            // Waits for the event loop because a scroll bar limits its value to its current range,
            // which has to match the new grid height first. Later resizes leave the user's scroll
            // position alone.
            QTimer::singleShot(0, this, [this] {
                // Rounds down to the first card of the row: month 14 in 4 columns gives 3 * 4 =
                // 12. Taking 12 off its y keeps the grid's top margin in view, so the first row
                // scrolls to 0.
                const int index = (firstMonthIndex() / m_grid->columns()) * m_grid->columns();
                m_scroll->verticalScrollBar()->setValue(monthCardGeometry(index).y() - 12);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRect RDateRangeGridDialog::placeIn(const QSize& area)
{
    // An area of 1280 by 800 gives 1100 by 752 at (90, 24). The floors of 1 keep the size positive
    // in a tiny window.
    const int w = std::max(1, std::min(area.width() - 48, 1100));
    const int h = std::max(1, area.height() - 48);
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

int RDateRangeGridDialog::gridColumns() const
{
    return m_grid->columns();
}

QRect RDateRangeGridDialog::monthCardGeometry(int index) const
{
    const QList<QWidget*> cards =
        m_grid->findChildren<QWidget*>(QStringLiteral("rrange-month"), Qt::FindDirectChildrenOnly);
    // An index without a card gives a null rectangle.
    return index >= 0 && index < cards.size() ? cards.at(index)->geometry() : QRect();
}

int RDateRangeGridDialog::firstMonthIndex() const
{
    const QDate target = m_choice.start.value_or(today());
    // With a first date in January 2023, a start in March 2024 gives 12 + 3 - 1 = 14. A start
    // outside the limits is drawn to the nearest month shown.
    const int index = (target.year() - m_first.year()) * 12 + target.month() - m_first.month();
    return std::clamp(index, 0, rMonthCount(m_first, m_last) - 1);
}

void RDateRangeGridDialog::clickDay(const QDate& day)
{
    if (day < m_first || day > m_last) {
        return;
    }
    m_choice._tapDay(day);
    refresh();
}

QString RDateRangeGridDialog::summaryText() const
{
    return m_summary->text();
}

// Must follow each change of m_choice, since the cards repaint from it and Save is enabled under
// the same condition that lets result() return a range.
void RDateRangeGridDialog::refresh()
{
    m_summary->setText(m_choice._summary());
    m_summary->setStyleSheet(m_choice.start ? QStringLiteral("color:#111827;font-weight:bold;")
                                            : QStringLiteral("color:#6B7280;"));
    m_clear->setEnabled(m_choice.start || m_choice.end);
    m_save->setEnabled(m_choice.start.has_value());
    m_grid->update();
    for (QWidget* w : m_grid->findChildren<QWidget*>()) {
        w->update();
    }
}

QCoro::Task<std::optional<RDateRange>> showDateRangeGrid(QPointer<QWidget> context, QDate first,
                                                         std::optional<RDateRange> initial,
                                                         QDate last, QString title)
{
    // The context may be gone by the time this runs; no dialog is created then.
    if (!context) {
        co_return std::nullopt;
    }
    auto* dialog = new RDateRangeGridDialog(first, last, initial, title);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    const QVariantList pair = v.toList();
    // A dismissed dialog yields no list of two, so the caller gets none and can keep its earlier
    // range.
    if (pair.size() != 2) {
        co_return std::nullopt;
    }
    const std::optional<RDateRange> range = RDateRange{pair.at(0).toDate(), pair.at(1).toDate()};
    co_return range;
}
