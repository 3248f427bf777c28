/*
 * Reads typed shorthand as dates and keeps one committed date in step with a text field and a
 * calendar. Typed text goes through _commit to parseQuickDate, which resolves partial dates and
 * shortcuts against m_value. A calendar day goes from the dialog's choose through the modal route
 * to pickIntoField and on to _picked. Both paths store midnight in m_value, write the date out in
 * full and report through m_onChanged. The first and last dates limit the calendar, while typed
 * dates are bounded by rBuildDate.
 */
#include "retail/widgets/r_date_field.h"

#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFormat = QStringLiteral("MM/dd/yyyy");

QDateTime midnight(const QDate& d)
{
    return d.startOfDay();
}

} // namespace

std::optional<QDate> rBuildDate(int year, int month, int day)
{
    // The year bounds also turn away slips such as year 202, which QDate itself would accept.
    if (year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const QDate d(year, month, day);
    // Catches days the month lacks: 2/30 passes the bounds above but makes an invalid QDate, as
    // does 2/29 outside a leap year.
    if (!d.isValid() || d.month() != month || d.day() != day) {
        return std::nullopt;
    }
    return d;
}

// Tries runs of signs, then single letters, then year-first dates, then digit groups read month
// first. The signs must come before the split, which takes "-" as a separator and would leave no
// parts of it.
std::optional<QDateTime> parseQuickDate(const QString& raw, const QDateTime& base, const QDate& today)
{
    const QString text = raw.trimmed().toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QDate b = base.date();
    static const QRegularExpression plus(QStringLiteral("^\\++$"));
    static const QRegularExpression minus(QStringLiteral("^-+$"));
    // Each sign counts one day from the base: "+++" on 03/30/2024 gives 04/02/2024.
    if (plus.match(text).hasMatch()) {
        return midnight(b.addDays(text.size()));
    }
    if (minus.match(text).hasMatch()) {
        return midnight(b.addDays(-text.size()));
    }
    // The month and year letters stay inside the base's own month or year, so repeating one
    // doesn't move the date on. A lone digit matches no case and goes on to be read as a day of
    // the month.
    if (text.size() == 1) {
        switch (text.at(0).unicode()) {
        case 't': return midnight(today);
        case 'm': return midnight(QDate(b.year(), b.month(), 1));
        case 'h': return midnight(QDate(b.year(), b.month(), b.daysInMonth()));
        case 'y': return midnight(QDate(b.year(), 1, 1));
        case 'r': return midnight(QDate(b.year(), 12, 31));
        // dayOfWeek runs from Monday 1 to Sunday 7, so % 7 turns Sunday into 0. From a Wednesday,
        // w goes back 3 days and k goes on (6 - 3 + 7) % 7 = 3; from a Saturday k gives 7 % 7 = 0
        // and stays.
        case 'w': return midnight(b.addDays(-(b.dayOfWeek() % 7)));        // Sunday on or before
        case 'k': return midnight(b.addDays((6 - b.dayOfWeek() % 7 + 7) % 7)); // Saturday on or after
        default: break;
        }
    }
    auto built = [](int y, int m, int d) -> std::optional<QDateTime> {
        if (const auto date = rBuildDate(y, m, d)) {
            return midnight(*date);
        }
        return std::nullopt;
    };
    static const QRegularExpression isoLike(
        QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})$"));
    // Four leading digits mean the year comes first: 2024-3-5 is March 5. This has to precede the
    // split below, which would take 2024 for a month.
    if (const auto m = isoLike.match(text); m.hasMatch()) {
        return built(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    static const QRegularExpression separators(QStringLiteral("[-/. ]+"));
    // Mixed and repeated separators count as one, so "3 / 5" gives 3 and 5. Text of separators
    // alone leaves no parts and ends in the default case.
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (const QString& p : parts) {
        if (!digits.match(p).hasMatch()) {
            return std::nullopt;
        }
    }
    // Parts are digits only; anything longer than a year is not a date (and never overflows).
    for (const QString& p : parts) {
        if (p.size() > 8) {
            return std::nullopt;
        }
    }
    switch (parts.size()) {
    case 1: {
        const QString& p = parts.first();
        // A day in the base's month: "15" on 03/02/2024 gives 03/15/2024, while "31" in April
        // gives none.
        if (p.size() <= 2) {
            return built(b.year(), b.month(), p.toInt());
        }
        // Digits run together are month, day, year: "031524" is month 03, day 15, year 2000 + 24.
        if (p.size() == 6) {
            return built(2000 + p.mid(4, 2).toInt(), p.left(2).toInt(), p.mid(2, 2).toInt());
        }
        if (p.size() == 8) {
            return built(p.mid(4, 4).toInt(), p.left(2).toInt(), p.mid(2, 2).toInt());
        }
        return std::nullopt;
    }
    case 2:
        return built(b.year(), parts.at(0).toInt(), parts.at(1).toInt());
    case 3: {
        int year = parts.at(2).toInt();
        // 3/5/24 means 2024 and 3/5/99 means 2099. A year such as 150 is left as it is and refused
        // by rBuildDate.
        if (year < 100) {
            year += 2000;
        }
        return built(year, parts.at(0).toInt(), parts.at(1).toInt());
    }
    default:
        return std::nullopt;
    }
}

RDateField::RDateField(QDateTime value, std::function<void(const QDateTime&)> onChanged, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_onChanged(std::move(onChanged))
{
    const int year = QDate::currentDate().year();
    // The calendar's limits until setRange replaces them: in 2024 they run from 01/01/2014 to
    // 01/01/2029.
    m_first = QDate(year - 10, 1, 1);
    m_last = QDate(year + 5, 1, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    m_label = new QLabel(this);
    m_label->setStyleSheet(QStringLiteral("color:#6B7280;font-size:11px;"));
    m_label->hide();
    v->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("r-date-field"));
    m_field->setMaxLength(12);
    m_field->setFixedWidth(148);
    m_field->setToolTip(QStringLiteral(
        "Type a date, or t today \u00b7 + and - a day \u00b7 m and h the month \u00b7 y and r the year"));
    m_field->setText(m_value.toString(kFormat));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &RDateField::_commit);
    row->addWidget(m_field);
    m_calendar = new QToolButton(this);
    m_calendar->setIcon(asset_icons::icon(QStringLiteral("calendar"), QColor(0x37, 0x41, 0x51), 18));
    m_calendar->setToolTip(QStringLiteral("Pick a date"));
    m_calendar->setFocusPolicy(Qt::NoFocus); // Tab skips it
    connect(m_calendar, &QToolButton::clicked, this, &RDateField::_pick);
    row->addWidget(m_calendar);
    v->addLayout(row);
}

void RDateField::setLabel(const QString& label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
}

void RDateField::setFieldWidth(int width)
{
    m_field->setFixedWidth(width);
}

void RDateField::setEnabledField(bool enabled)
{
    m_field->setEnabled(enabled);
    m_calendar->setEnabled(enabled);
}

void RDateField::setRange(const QDate& first, const QDate& last)
{
    m_first = first;
    m_last = last;
}

void RDateField::setValue(const QDateTime& value)
{
    m_value = value;
    // Text being typed is left alone, but m_value has already changed, so a shortcut entered now
    // counts from the new value. m_onChanged is not called.
    if (!m_field->hasFocus()) {
        m_field->setText(m_value.toString(kFormat));
    }
}

void RDateField::_commit()
{
    const auto parsed = parseQuickDate(m_field->text(), m_value);
    if (!parsed) {
        // Empty or unreadable text brings back the last date and reports nothing.
        m_field->setText(m_value.toString(kFormat));
        return;
    }
    // Written out in full so a shortcut takes effect once: if "+" stayed in the field, the focus
    // leaving after Enter would add a second day.
    m_field->setText(parsed->toString(kFormat));
    if (*parsed != m_value) {
        // Stored before the callback runs, so value() already gives the new date there.
        m_value = *parsed;
        if (m_onChanged) {
            m_onChanged(*parsed);
        }
    }
}

bool RDateField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut) {
        _commit();
    }
    return QWidget::eventFilter(watched, event);
}

RDatePickerDialog::RDatePickerDialog(const QDate& initial, const QDate& first, const QDate& last,
                                     const QString& heading, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("rdate-picker"));
    // A white card over the scrim, whatever the window behind it paints.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this widget alone, which keeps the border and background off its
    // children.
    setStyleSheet(QStringLiteral("#rdate-picker{background:white;border:1px solid #E5E7EB;border-radius:10px;}"));
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("rdate-picker-heading"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    v->addWidget(title);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setDateRange(first, last);
    // QCalendarWidget holds its selection inside the range, so an initial date outside it becomes
    // the nearest limit, and that is the day OK then returns.
    m_calendar->setSelectedDate(initial);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setFirstDayOfWeek(Qt::Sunday); // as the range grid and the quick dates count weeks
    m_calendar->setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar{background:%1;}"
                                             "QWidget#qt_calendar_navigationbar QToolButton{color:white;"
                                             "font-weight:bold;background:transparent;}")
                                  .arg(RetailTheme::primary().name()));
    m_calendar->setProperty("kbAutofocus", true);
    // A double click or Enter on a day picks it, as OK does.
    connect(m_calendar, &QCalendarWidget::activated, this, &RDatePickerDialog::choose);
    v->addWidget(m_calendar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("rdate-picker-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* route = ModalRoute::of(this)) {
            route->pop();
        }
    });
    buttons->addWidget(cancel);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("rdate-picker-ok"));
    connect(ok, &QPushButton::clicked, this, [this] { choose(m_calendar->selectedDate()); });
    buttons->addWidget(ok);
    v->addLayout(buttons);
}

// Does nothing when the dialog isn't inside a modal route.
void RDatePickerDialog::choose(const QDate& day)
{
    if (auto* route = ModalRoute::of(this)) {
        route->pop(day);
    }
}

namespace {

// The field may be destroyed while the dialog is open, hence the QPointer, tested again after the
// wait. The other arguments are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<void> pickIntoField(QPointer<RDateField> field, QDate initial, QDate first, QDate last,
                                QString heading)
{
    QWidget* context = field.data();
    QWidget* dialog = new RDatePickerDialog(initial, first, last, heading);
    const ModalOptions options;
    const QVariant picked = co_await showOverlayDialog(context, dialog, options);
    // No valid result counts as no choice: the field keeps its date and m_onChanged isn't called.
    if (!field || !picked.isValid()) {
        co_return;
    }
    field->_picked(picked.toDate());
}

} // namespace

void RDateField::_pick()
{
    // _pick is public, so a call that doesn't come from the button must respect setEnabledField
    // too.
    if (!m_calendar->isEnabled()) {
        return;
    }
    const QString heading = m_heading.isEmpty() ? (m_label->text().isEmpty() ? QStringLiteral("Date") : m_label->text())
                                                : m_heading;
    // A QCoro task starts at once and runs on after this handle is dropped, so _pick returns while
    // the dialog is still open.
    auto task = pickIntoField(QPointer<RDateField>(this), m_value.date(), m_first, m_last, heading);
}

void RDateField::_picked(const QDate& day)
{
    // Also when it is the date already shown: the user chose it.
    m_value = day.startOfDay();
    // Replaces the text even if the field has the focus, unlike setValue. Otherwise a half-typed
    // entry would be committed over the chosen day when the focus leaves.
    m_field->setText(m_value.toString(kFormat));
    if (m_onChanged) {
        m_onChanged(m_value);
    }
}
