#pragma once

// What leaves a report viewer: the table that export, e-mail and print are built from (what is
// on screen, after the lens and folding), the print of it, memorizing it and commenting on it.
// Free functions over what the viewer holds, so that the viewer only passes its state.

#include "retail/reports/report_format.h"
#include "retail/reports/report_info.h"
#include "retail/reports/report_lens.h"
#include "retail/services/retail_export.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// A cell as exported: "" for none, a non-number's text, int cut toward zero, qty 4 decimals and
// pct 3 decimals without trailing zeros (pct with "%"), anything else 2 decimals.
QString _exportText(const QVariant& value, RFormat format);
// Trailing zeros after a decimal point, then a bare point, removed.
QString _trimZeros(const QString& text);
// "Cash basis", "Accrual basis" or none.
std::optional<QString> _basisLabel(const Report& report);
// The warning under a filtered or grouped report whose totals of some columns are not sums.
std::optional<QString> _lensNote(const Report& report, const ReportLensState& lens,
                                 const ReportLensResult* result);

struct ReportExportOptions {
    bool printed = false;
    QString company;
};

// What a viewer shows: the report (none before the first), the lens, its result and the rows on
// screen after folding.
struct ReportOnScreen {
    const Report* report = nullptr;
    ReportLensState lens;
    const ReportLensResult* lensResult = nullptr;
    QList<FoldedRow> rows;
};

// The table of what is on screen; none without a report. `format` is read only when printed.
std::optional<RetailExportTable>
_exportTable(const ReportOnScreen& shown, const ReportExportOptions& options = {},
             const ReportFormat& format = ReportFormat::current().value());

// Builds the table at the moment it is needed (the viewer's state then).
using ReportTableBuilder =
    std::function<std::optional<RetailExportTable>(const ReportExportOptions& options)>;

// One print: the company from the business when the format asks, the table built printed, its
// PDF through printPdfDocument, then a snack bar of the outcome over `context`. Stops when
// `context` is gone or there is no table.
QCoro::Task<void> _printOnce(QPointer<QWidget> context, ReportTableBuilder build);

// The print of one viewer: a request while one runs is dropped; printing is exporting, so it
// needs the export right of the report centre.
class ReportPrintAction {
public:
    bool printing() const { return *m_printing; }
    QCoro::Task<void> _print(QPointer<QWidget> context, ReportTableBuilder build);

private:
    // Outlives the viewer while a print finishes.
    std::shared_ptr<bool> m_printing = std::make_shared<bool>(false);
};

// The parameters a memorized (or commented) report keeps: "basis" cash, "contact_id",
// "location_id" where the entry takes them and they are set, then every entry of `params`.
QJsonObject reportEffectiveParams(const ReportInfo& info, const std::optional<QString>& basis,
                                  const std::optional<QString>& contactId, qint64 locationId,
                                  const QJsonObject& params);

// Asks the memorize dialog for `params`; when saved, the green "Memorized. …" snack bar.
QCoro::Task<void> _memorize(QPointer<QWidget> context, ReportInfo info,
                            std::optional<QString> shownTitle, QJsonObject params);

// Pushes the "Comment on Report · <title>" drill page with a commented report of `report` (as
// shown) and the effective parameters; false without rows.
bool _commentOnReport(QWidget* context, const ReportInfo& info, const Report& report,
                      const QJsonObject& params);
