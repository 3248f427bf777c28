#pragma once

// The month-based period dialog: whole months of one year, quick chips for this and last
// month, quarter and year on the company's financial year, and a way out to exact dates.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

struct RPeriodRange {
    QDateTime start;
    QDateTime end;
    friend bool operator==(const RPeriodRange&, const RPeriodRange&) = default;
};

struct RPeriodChip {
    QString text;
    RPeriodRange range;
};

// The dialog's state and everything it shows, without widgets.
class RPeriodPickerState {
public:
    RPeriodPickerState(std::optional<RPeriodRange> range, int fiscalStartMonth, QDateTime now);

    int _year = 0;
    std::optional<int> _firstMonth; // 0-11
    std::optional<int> _lastMonth;

    QDateTime _start() const;
    // The last day of the last chosen month, at 23:59:59.
    QDateTime _end() const;
    bool _fiscal() const { return m_fy != 1; }
    // The six chips, in order.
    QList<RPeriodChip> chips() const;
    // Only with a financial year that does not start in January.
    QString fiscalNote() const;
    QString explainLine() const;
    void _tapMonth(int index);
    bool monthChosen(int index) const;
    bool monthInFuture(int index) const;
    bool nextYearEnabled() const { return _year < m_now.date().year(); }
    void previousYear() { --_year; }
    void nextYear();
    bool applyEnabled() const { return _firstMonth.has_value(); }

private:
    int m_fy = 1;
    QDateTime m_now;
};

QString rMonthName(int month); // 1-12, English

class RPeriodPickerDialog : public QWidget {
    Q_OBJECT
public:
    RPeriodPickerDialog(std::optional<RPeriodRange> range, QString title, int fiscalStartMonth,
                        QWidget* parent = nullptr);
    RPeriodPickerState& state() { return m_state; }

private:
    void rebuild();
    // "Exact dates…": the day grid over this dialog; a range chosen there closes this one.
    QCoro::Task<void> _exactDates();
    RPeriodPickerState m_state;
    std::optional<RPeriodRange> m_range;
    QString m_title;
};

// Opens the dialog with the company's fiscal start month; the chosen range, or none.
QCoro::Task<std::optional<RPeriodRange>>
showPeriodPicker(QPointer<QWidget> context, std::optional<RPeriodRange> initial,
                 QString title = QStringLiteral("Choose a period"));
