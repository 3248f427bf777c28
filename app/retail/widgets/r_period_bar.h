#pragma once

// The period bar of the back-office lists: all dates, one of seven quick periods or a custom
// range, remembered per screen until sign-out.

#include "retail/reports/report_period.h"

#include <QPushButton>

#include <functional>
#include <optional>

// The period a screen opens with: its remembered period brought to today, or none.
std::optional<ReportPeriod> openingPeriod(const QString& memoryKey);
// Today's quick preset with the period's label, or none.
std::optional<ReportPeriod> _refresh(const ReportPeriod& period);
// The quick presets for today and the company's fiscal start month.
QList<ReportPeriod> rQuickPresetsNow();

class QMenu;

class RPeriodBar : public QPushButton {
    Q_OBJECT
public:
    RPeriodBar(std::optional<ReportPeriod> period,
               std::function<void(const std::optional<ReportPeriod>&)> onChanged,
               QString memoryKey, bool compact = false, QWidget* parent = nullptr);

    void setPeriod(const std::optional<ReportPeriod>& period);
    const std::optional<ReportPeriod>& period() const { return m_period; }

    // Remembers the choice for the screen, then tells the screen.
    void _choose(const std::optional<ReportPeriod>& period);
    void _custom();
    QMenu* buildMenu();

private:
    std::optional<ReportPeriod> m_period;
    std::function<void(const std::optional<ReportPeriod>&)> m_onChanged;
    QString m_memoryKey;
    bool m_compact;
};
