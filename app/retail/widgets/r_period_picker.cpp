/*
 * Lets the user choose a period as whole months of one year, as a ready-made chip or as exact
 * dates, and hands it back as a start and end time. RPeriodPickerState does the date arithmetic
 * against a "now" fixed when the dialog is made; the dialog draws that state and rebuilds all its
 * widgets after each change of year or month. Chips, Apply and the exact-date grid close the route
 * with a list of two date-times, while Cancel and the cross close it with an empty value.
 * showPeriodPicker awaits the route and turns anything but a pair into no choice.
 */
#include "retail/widgets/r_period_picker.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_date_range_grid.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString monthShort(int month)
{
    return QLocale::c().monthName(month, QLocale::ShortFormat);
}

// The fiscal quarter holding `day`: its first day.
QDate quarterStart(int fy, const QDate& day)
{
    // The added 12 keeps the offset positive for months before the fiscal start. With an April
    // start, February gives -2, then 10; 10 % 3 is 1, so the quarter began one month back, on 1
    // January.
    const int offset = ((day.month() - fy) % 12 + 12) % 12; // months since the year began
    return QDate(day.year(), day.month(), 1).addMonths(-(offset % 3));
}

QDate fiscalYearStart(int fy, const QDate& day)
{
    // A month before the fiscal start belongs to the year that began in the previous calendar
    // year: with an April start, February 2025 gives 1 April 2024 and May 2025 gives 1 April 2025.
    return QDate(day.month() >= fy ? day.year() : day.year() - 1, fy, 1);
}

QString span(const QDate& from, const QDate& to)
{
    return monthShort(from.month()) + QStringLiteral("\u2013") + monthShort(to.month());
}

QDateTime endOfDay(const QDate& d)
{
    return QDateTime(d, QTime(23, 59, 59));
}

} // namespace

QString rMonthName(int month)
{
    // The C locale keeps month names English whatever the system language is.
    return QLocale::c().monthName(month, QLocale::LongFormat);
}

// A fiscal start month outside 1 to 12 falls back to January, which also turns the fiscal wording
// off.
RPeriodPickerState::RPeriodPickerState(std::optional<RPeriodRange> range, int fiscalStartMonth,
                                       QDateTime now)
    : m_fy(fiscalStartMonth >= 1 && fiscalStartMonth <= 12 ? fiscalStartMonth : 1),
      m_now(std::move(now))
{
    _year = range ? range->start.date().year() : m_now.date().year();
    // The month grid shows a single year, so a range that crosses into another one opens at its
    // start year with no month marked. Within one year the range is widened to whole months: 10
    // March to 5 May marks March to May, and Apply would then give 1 March to 31 May.
    if (range && range->start.date().year() == range->end.date().year()) {
        _firstMonth = range->start.date().month() - 1;
        _lastMonth = range->end.date().month() - 1;
    }
}

QDateTime RPeriodPickerState::_start() const
{
    // Months are held as 0-11 and QDate wants 1-12, hence the + 1. Without a chosen month the span
    // would be the whole year, but Apply is disabled then.
    return QDate(_year, _firstMonth.value_or(0) + 1, 1).startOfDay();
}

QDateTime RPeriodPickerState::_end() const
{
    // A single chosen month is its own end. With only February chosen (index 1) in 2024, month is
    // 2 and the end is 29 February at 23:59:59.
    const int month = _lastMonth.value_or(_firstMonth.value_or(11)) + 1;
    const QDate first(_year, month, 1);
    // The whole last day: a screen that compares times must not lose it.
    return endOfDay(QDate(_year, month, first.daysInMonth()));
}

QList<RPeriodChip> RPeriodPickerState::chips() const
{
    // Periods still running end at the current moment, finished ones at the last second of their
    // final day. All steps start from the first of a month, so addMonths has no day to clip. With
    // an April start, 15 February 2025 gives this quarter from 1 January 2025, last quarter
    // October to December 2024, this year from 1 April 2024 and last year 1 April 2023 to 31 March
    // 2024.
    const QDate today = m_now.date();
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate lastMonthStart = monthStart.addMonths(-1);
    const QDate thisQuarter = quarterStart(m_fy, today);
    const QDate lastQuarter = thisQuarter.addMonths(-3);
    const QDate lastQuarterEnd = thisQuarter.addDays(-1);
    const QDate thisYear = fiscalYearStart(m_fy, today);
    const QDate lastYear = thisYear.addYears(-1);
    const QDate lastYearEnd = thisYear.addDays(-1);
    const bool fiscal = _fiscal();
    return {
        {QStringLiteral("This month"), {monthStart.startOfDay(), m_now}},
        {QStringLiteral("Last month"),
         {lastMonthStart.startOfDay(), endOfDay(monthStart.addDays(-1))}},
        {fiscal ? QStringLiteral("This quarter to date \u00b7 ") +
                      span(thisQuarter, thisQuarter.addMonths(2))
                : QStringLiteral("This quarter"),
         {thisQuarter.startOfDay(), m_now}},
        {fiscal ? QStringLiteral("Last quarter \u00b7 ") + span(lastQuarter, lastQuarterEnd)
                : QStringLiteral("Last quarter"),
         {lastQuarter.startOfDay(), endOfDay(lastQuarterEnd)}},
        {fiscal ? QStringLiteral("Year to date \u00b7 from ") + rMonthName(m_fy)
                : QStringLiteral("Year to date"),
         {thisYear.startOfDay(), m_now}},
        {fiscal ? QStringLiteral("Last year \u00b7 ") + span(lastYear, lastYearEnd)
                : QStringLiteral("Last year"),
         {lastYear.startOfDay(), endOfDay(lastYearEnd)}},
    };
}

QString RPeriodPickerState::fiscalNote() const
{
    if (!_fiscal()) {
        return {};
    }
    return QStringLiteral("Quarters and years follow this business's financial year, which starts in ")
           + rMonthName(m_fy) + QLatin1Char('.');
}

QString RPeriodPickerState::explainLine() const
{
    // The three texts follow the steps of _tapMonth: nothing chosen, one month, and a closed range
    // shown with its real first and last day.
    if (!_firstMonth) {
        return QStringLiteral("Click a month, or two months for a range.");
    }
    if (!_lastMonth) {
        return QStringLiteral("Click another month for a range, or Apply for just ")
               + rMonthName(*_firstMonth + 1) + QLatin1Char('.');
    }
    const QString f = QStringLiteral("MMM d, yyyy");
    return QLocale::c().toString(_start().date(), f) + QStringLiteral(" \u2192 ")
           + QLocale::c().toString(_end().date(), f);
}

void RPeriodPickerState::_tapMonth(int index)
{
    if (monthInFuture(index)) {
        return;
    }
    // The first tap starts a range, the second closes it in either direction, and a third starts
    // over. Taps on 5 and then 2 give 2 to 5; a tap on 8 then leaves 8 alone. Tapping the same
    // month twice closes a range of that one month.
    if (!_firstMonth || _lastMonth) {
        _firstMonth = index;
        _lastMonth.reset();
    } else if (index < *_firstMonth) {
        _lastMonth = _firstMonth;
        _firstMonth = index;
    } else {
        _lastMonth = index;
    }
}

bool RPeriodPickerState::monthChosen(int index) const
{
    if (!_firstMonth) {
        return false;
    }
    return index >= *_firstMonth && index <= _lastMonth.value_or(*_firstMonth);
}

bool RPeriodPickerState::monthInFuture(int index) const
{
    const QDate today = m_now.date();
    // The current month can still be chosen: in June 2025 index 5 gives 6 > 6, false, while July's
    // index 6 gives true.
    return _year > today.year() || (_year == today.year() && index + 1 > today.month());
}

void RPeriodPickerState::nextYear()
{
    // The chosen months are plain indexes and move with the year, so March to May 2024 becomes
    // March to May 2025. The year stops at the one the dialog was opened in.
    if (nextYearEnabled()) {
        ++_year;
    }
}

RPeriodPickerDialog::RPeriodPickerDialog(std::optional<RPeriodRange> range, QString title,
                                         int fiscalStartMonth, QWidget* parent)
    : QWidget(parent), m_state(range, fiscalStartMonth, platform::clock().now()), m_range(range),
      m_title(std::move(title))
{
    setObjectName(QStringLiteral("rperiod-picker"));
    // A white card over the scrim, whatever the window behind it paints.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rperiod-picker{background:white;border:1px solid #E5E7EB;border-radius:10px;}"));
    setAutoFillBackground(true);
    setMaximumWidth(560);
    // The layout must exist before the first rebuild, which casts layout() and fills it, and it is
    // kept through later ones.
    new QVBoxLayout(this);
    rebuild();
}

// Draws the whole dialog again from m_state. It runs inside click handlers of the very buttons it
// replaces, so old widgets go through deleteLater and not delete.
void RPeriodPickerDialog::rebuild()
{
    auto* v = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = v->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        if (item->layout()) {
            // a nested layout's widgets are children of this dialog and go with deleteLater below
        }
        delete item;
    }
    // Buttons and labels in nested rows are direct children of the dialog, and the loop above
    // meets only their layouts. This pass must come before new widgets are made, or it would
    // remove them too. A second deleteLater on the same widget does no harm.
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->deleteLater();
        }
    }
    const auto pop = [this](const QVariant& value) {
        if (auto* route = ModalRoute::of(this)) {
            route->pop(value);
        }
    };
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(m_title, this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(13);
    title->setFont(tf);
    head->addWidget(title, 1);
    auto* cross = new QPushButton(QStringLiteral("\u00d7"), this);
    cross->setFlat(true);
    connect(cross, &QPushButton::clicked, this, [pop] { pop({}); });
    head->addWidget(cross);
    v->addLayout(head);

    auto* chipGrid = new QGridLayout;
    int i = 0;
    for (const RPeriodChip& chip : m_state.chips()) {
        auto* b = new QPushButton(chip.text, this);
        b->setObjectName(QStringLiteral("rperiod-chip"));
        const RPeriodRange range = chip.range;
        // A chip closes the dialog at once with its own range and leaves the chosen months out of
        // account.
        connect(b, &QPushButton::clicked, this, [pop, range] { pop(QVariantList{range.start, range.end}); });
        // Three chips to a row: the fifth, i = 4, lands in row 1, column 1.
        chipGrid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    v->addLayout(chipGrid);
    if (m_state._fiscal()) {
        auto* note = new QLabel(m_state.fiscalNote(), this);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color:#6B7280;"));
        v->addWidget(note);
    }
    auto* yearRow = new QHBoxLayout;
    auto* prev = new QPushButton(QStringLiteral("\u2039"), this);
    prev->setToolTip(QStringLiteral("Previous year"));
    connect(prev, &QPushButton::clicked, this, [this] {
        m_state.previousYear();
        rebuild();
    });
    auto* year = new QLabel(QString::number(m_state._year), this);
    year->setFont(tf);
    auto* next = new QPushButton(QStringLiteral("\u203a"), this);
    next->setToolTip(QStringLiteral("Next year"));
    next->setEnabled(m_state.nextYearEnabled());
    connect(next, &QPushButton::clicked, this, [this] {
        m_state.nextYear();
        rebuild();
    });
    yearRow->addWidget(prev);
    yearRow->addStretch(1);
    yearRow->addWidget(year);
    yearRow->addStretch(1);
    yearRow->addWidget(next);
    v->addLayout(yearRow);

    auto* months = new QGridLayout;
    for (int m = 0; m < 12; ++m) {
        auto* card = new QPushButton(monthShort(m + 1), this);
        card->setObjectName(QStringLiteral("rperiod-month"));
        card->setMinimumHeight(40);
        const bool chosen = m_state.monthChosen(m);
        const bool future = m_state.monthInFuture(m);
        card->setEnabled(!future);
        card->setStyleSheet(chosen ? QStringLiteral("QPushButton{background:%1;border:1px solid %2;color:%2;"
                                                    "font-weight:bold;border-radius:6px;}")
                                         .arg(RetailTheme::primary50().name(), RetailTheme::primary().name())
                                   : QStringLiteral("QPushButton{background:white;border:1px solid #E5E7EB;"
                                                    "border-radius:6px;} QPushButton:disabled{color:#9CA3AF;}"));
        connect(card, &QPushButton::clicked, this, [this, m] {
            m_state._tapMonth(m);
            rebuild();
        });
        // Four months to a row: August, m = 7, lands in row 1, column 3.
        months->addWidget(card, m / 4, m % 4);
    }
    v->addLayout(months);
    auto* explain = new QLabel(m_state.explainLine(), this);
    explain->setObjectName(QStringLiteral("rperiod-explain"));
    v->addWidget(explain);

    auto* buttons = new QHBoxLayout;
    auto* exact = new QPushButton(QStringLiteral("\U0001F4C5 Exact dates\u2026"), this);
    exact->setObjectName(QStringLiteral("rperiod-exact"));
    connect(exact, &QPushButton::clicked, this,
            [this] { diagnostics::safeRun([this] { return _exactDates(); }); });
    buttons->addWidget(exact);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [pop] { pop({}); });
    buttons->addWidget(cancel);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    // One month is enough for Apply, since _end falls back to the first month.
    apply->setEnabled(m_state.applyEnabled());
    connect(apply, &QPushButton::clicked, this, [this, pop] {
        pop(QVariantList{m_state._start(), m_state._end()});
    });
    buttons->addWidget(apply);
    v->addLayout(buttons);
}

QCoro::Task<void> RPeriodPickerDialog::_exactDates()
{
    const QPointer<RPeriodPickerDialog> self(this);
    std::optional<RDateRange> initial;
    if (m_range) {
        // The grid starts from the range the dialog was opened with, not from months tapped since.
        // The times are dropped here and whole days put back on the way out.
        initial = RDateRange{m_range->start.date(), m_range->end.date()};
    }
    const QDate first(2015, 1, 1);
    const QDate last = platform::clock().now().date().addDays(1);
    const QPointer<QWidget> context(this);
    const QString title = QStringLiteral("Exact dates");
    const std::optional<RDateRange> exact =
        co_await showDateRangeGrid(context, first, initial, last, title);
    // Cancelled, or this dialog went meanwhile: it stays as it was.
    if (!exact || !self) {
        co_return;
    }
    if (auto* route = ModalRoute::of(this)) {
        // Same shape as the answer from Apply, so showPeriodPicker handles both alike.
        route->pop(QVariantList{exact->start.startOfDay(), endOfDay(exact->end)});
    }
}

QCoro::Task<std::optional<RPeriodRange>>
showPeriodPicker(QPointer<QWidget> context, std::optional<RPeriodRange> initial, QString title)
{
    if (!context) {
        co_return std::nullopt;
    }
    const int fy = RetailApi::instance().fiscalYearStartMonth();
    auto* dialog = new RPeriodPickerDialog(initial, title, fy);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    const QVariantList pair = v.toList();
    // Cancelling pops an empty value, whose list has no entries, so it ends here as no choice.
    if (pair.size() != 2) {
        co_return std::nullopt;
    }
    const std::optional<RPeriodRange> chosen = RPeriodRange{pair.at(0).toDateTime(), pair.at(1).toDateTime()};
    co_return chosen;
}
