#pragma once

// The small dialog the search bar's Filters menu opens for one field of a loaded report: a
// condition and, where it needs one, a value (ticked values, a date or a typed value). It gives
// back a list of conditions, or nothing.

#include "retail/reports/report_lens.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The operators a field of this type offers, in menu order.
QList<RFilterOp> reportConditionOperators(RFieldType type);

class _ConditionDialog : public QWidget {
    Q_OBJECT
public:
    _ConditionDialog(Report report, ReportField field, QWidget* parent = nullptr);

    const ReportField& field() const { return m_field; }
    RFilterOp op() const { return m_op; }
    // As the Condition drop-down does: the ticks, typed value and date are kept.
    void setOp(RFilterOp op);
    const QList<ReportFieldValue>& values() const { return m_values; }

    bool _needsValue() const;
    bool _usesTicks() const;

    // The conditions to give back, or none while the entry is not complete.
    std::optional<QList<RFilter>> _result() const;
    // Closes the dialog with _result() when there is one; otherwise stays open, silently.
    void _apply();
    RFilter _one(const QString& value) const;

    // The entry controls; null while not shown.
    QComboBox* conditionBox() const { return m_condition; }
    QLineEdit* valueField() const { return m_value; }
    QLineEdit* findField() const { return m_find; }
    QPushButton* dateButton() const { return m_dateButton; }
    // The check rows shown (those matching the find text), in value order.
    QList<QCheckBox*> tickRows() const;

    void setTicked(const QString& value, bool ticked);
    QStringList ticked() const { return m_ticked; }
    void setChosenDate(const QDate& date);
    std::optional<QDate> chosenDate() const { return m_date; }

signals:
    // _apply found a complete entry.
    void applied(const QList<RFilter>& filters);

private:
    void rebuild();
    void rebuildTicks();
    QCoro::Task<void> pickDate();

    Report m_report;
    ReportField m_field;
    QList<ReportFieldValue> m_values;
    RFilterOp m_op = RFilterOp::contains;
    QStringList m_ticked; // in the order ticked
    std::optional<QDate> m_date;
    QString m_valueText;
    QString m_findText;

    QVBoxLayout* m_body = nullptr;
    QWidget* m_entry = nullptr;
    QComboBox* m_condition = nullptr;
    QLineEdit* m_value = nullptr;
    QLineEdit* m_find = nullptr;
    QPushButton* m_dateButton = nullptr;
    QWidget* m_tickList = nullptr;
    QVBoxLayout* m_tickLayout = nullptr;
};

// Shows the dialog over `context` for the field: its conditions, or none when cancelled or
// dismissed.
QCoro::Task<std::optional<QList<RFilter>>> showConditionDialog(QPointer<QWidget> context,
                                                               Report report, ReportField field);
