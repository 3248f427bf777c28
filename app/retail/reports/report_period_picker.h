#pragma once

// A compact period chooser: the rolling windows as chips (7d, 30d, 90d) and a menu of the
// months, quarters and fiscal years one can file from; and the ask for two exact dates.

#include "retail/reports/report_period.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;
class RFilterChip;

class ReportPeriodPicker : public QWidget {
    Q_OBJECT
public:
    // `onChanged` gets the preset chosen, or none when the user asks for two dates (the owner
    // then calls pickCustomPeriod and, when that gives a period, takes it).
    using OnChanged = std::function<void(std::optional<ReportPeriod>)>;

    ReportPeriodPicker(ReportPeriods periods, ReportPeriod value, OnChanged onChanged,
                       QWidget* parent = nullptr);

    // The owner keeps the period: it hands the new one back here, which redraws the chips and
    // the menu's face.
    void setValue(const ReportPeriod& value);
    const ReportPeriod& value() const { return m_value; }

    // A preset's chip text: "Last " dropped, " days" as "d", "12 months" as "1y".
    static QString chipText(const QString& label);

    QList<RFilterChip*> chips() const { return m_chips; }
    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }

private:
    void rebuild();

    ReportPeriods m_periods;
    ReportPeriod m_value;
    OnChanged m_onChanged;
    QList<RFilterChip*> m_chips;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
};

// Asks for two dates (from 1 January 2015 to 31 December of next year), starting from
// `current`; a custom period of them, or none when cancelled.
QCoro::Task<std::optional<ReportPeriod>> pickCustomPeriod(QPointer<QWidget> context,
                                                          ReportPeriod current);
