#pragma once

// The export and e-mail buttons above back-office tables and reports: what is on screen saved
// as CSV, Excel or PDF, or e-mailed through the report e-mail dialog. Both need the report
// centre's export right: without its view right they take no room at all.

#include "retail/services/retail_export.h"
#include "retail/widgets/r_widgets.h"

#include <QPushButton>

#include <functional>
#include <optional>

class QMenu;

using RExportTableBuilder = std::function<std::optional<RetailExportTable>()>;

// The view right both buttons need to show.
inline const QString kReportExportRight = QStringLiteral("reports.report_centre.export");

class RExportButton : public QPushButton {
    Q_OBJECT
public:
    RExportButton(RExportTableBuilder build, bool compact = false, QWidget* parent = nullptr);
    void setExportEnabled(bool enabled);
    bool exportEnabled() const { return m_enabled; }
    // The format menu as it opens (the caller owns it); none while disabled.
    QMenu* buildMenu();
    // Checks the right, builds the table and exports it.
    QCoro::Task<void> _run(RetailExportFormat format);

private:
    RExportTableBuilder m_build;
    bool m_compact;
    bool m_enabled = true;
};

class REmailButton : public RButton {
    Q_OBJECT
public:
    REmailButton(RExportTableBuilder build, std::optional<QString> title = std::nullopt,
                 std::optional<QString> subtitle = std::nullopt, bool compact = false,
                 QWidget* parent = nullptr);
    void setEmailEnabled(bool enabled);
    QCoro::Task<void> _open();

private:
    RExportTableBuilder m_build;
    std::optional<QString> m_title;
    std::optional<QString> m_subtitle;
    bool m_compact;
};
