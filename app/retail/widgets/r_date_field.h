#pragma once

// The back office's date input: a short field showing MM/dd/yyyy that takes typed dates in
// short forms and one-letter shortcuts, with a calendar button.

#include <QDate>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

// The date `text` stands for, at midnight, with `base` the field's current value; none when it
// is not a date. `today` is the current local date ("t").
std::optional<QDateTime> parseQuickDate(const QString& text, const QDateTime& base,
                                        const QDate& today = QDate::currentDate());

// A real date from 1900 to 2200, or none.
std::optional<QDate> rBuildDate(int year, int month, int day);

class RDateField : public QWidget {
    Q_OBJECT
public:
    RDateField(QDateTime value, std::function<void(const QDateTime&)> onChanged,
               QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setFieldWidth(int width);
    void setEnabledField(bool enabled);
    void setRange(const QDate& first, const QDate& last);
    // The calendar's heading; by default the label, else "Date".
    void setCalendarHeading(const QString& heading) { m_heading = heading; }
    // A rebuild with a new value: the text follows unless the field has the focus.
    void setValue(const QDateTime& value);
    QDateTime value() const { return m_value; }
    QLineEdit* field() const { return m_field; }

    // Reads the text and applies it (Enter, or the focus leaving).
    void _commit();
    // Opens the calendar over the window (the calendar button).
    void _pick();
    // A day chosen in the calendar.
    void _picked(const QDate& day);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateTime m_value;
    std::function<void(const QDateTime&)> m_onChanged;
    QLineEdit* m_field = nullptr;
    QToolButton* m_calendar = nullptr;
    class QLabel* m_label = nullptr;
    QDate m_first;
    QDate m_last;
    QString m_heading;
};

class QCalendarWidget;

// The calendar the field opens: its heading, the month grid between the first and last date,
// Cancel and OK. Closes with the chosen day, or with nothing.
class RDatePickerDialog : public QWidget {
    Q_OBJECT
public:
    RDatePickerDialog(const QDate& initial, const QDate& first, const QDate& last,
                      const QString& heading, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    void choose(const QDate& day);
    QCalendarWidget* m_calendar = nullptr;
};
