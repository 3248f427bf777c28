/*
 * Turns the report on screen into a table of plain texts for files and paper, and carries out
 * printing, memorizing and commenting. _exportTable is the core: it takes the visible rows,
 * formats each cell and gathers subtitle parts and notes, with `printed` deciding whether the
 * print preferences apply. ReportPrintAction::_print lets one print run at a time and asks for the
 * export right before _printOnce loads the company name, has the table built, makes the PDF and
 * reports the outcome. The remaining functions reduce the viewer's settings to a parameter object
 * and pass reports with their parameters on. Widgets are held by QPointer and tested again after
 * waits, since the user may close them meanwhile.
 */
#include "retail/reports/report_export.h"

#include "retail/nav/retail_nav.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/reports/report_centre.h"
#include "retail/services/books_access.h"

#include "widgets/overlay_layer.h"

#include <QColor>
#include <QRegularExpression>

#include <chrono>
#include <cmath>

namespace {

using retail_pdf_open::lastPrintMessage;
using retail_pdf_open::RetailPrintOutcome;
using retail_pdf_open::RetailPrintResult;

const QColor kGreen = QColor::fromRgba(0xFF15803D);
const QColor kRed = QColor::fromRgba(0xFFB91C1C);

// Decided by the stored type, not by the content: a text such as "12" is no number here and is
// exported unchanged.
bool isNumber(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
           type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
}

// "prepared …" of the subtitle: the stamp without its fraction, shortened to what the print shows.
QString preparedStamp(const QString& generatedAt, bool printed, const ReportFormat& format)
{
    QString stamp = generatedAt;
    // "2024-05-01T09:30:15.123" becomes "2024-05-01 09:30:15". On paper with only the date wanted
    // it is cut to "2024-05-01", with only the time to "09:30:15".
    stamp.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        stamp.truncate(dot);
    }
    if (!printed || (format.datePrepared && format.timePrepared)) {
        return stamp;
    }
    const QStringList parts = stamp.split(QLatin1Char(' '));
    if (format.datePrepared) {
        return parts.first();
    }
    // Reached with the time alone wanted, because the caller adds no stamp on paper when both
    // parts are off. A stamp without a space has no separate time and is kept whole.
    return parts.size() >= 2 ? parts.at(1) : stamp;
}

RetailExportRowStyle styleOf(RRowKind kind)
{
    switch (kind) {
    case RRowKind::section:
        return RetailExportRowStyle::section;
    case RRowKind::subtotal:
        return RetailExportRowStyle::subtotal;
    case RRowKind::total:
        return RetailExportRowStyle::total;
    case RRowKind::grandTotal:
        return RetailExportRowStyle::grand;
    default:
        return RetailExportRowStyle::normal;
    }
}

} // namespace

QString _trimZeros(const QString& text)
{
    // Without a point the zeros are significant, so "100" must stay as it is. "2.5000" becomes
    // "2.5", and "3.0000" first becomes "3." and then loses the point.
    if (!text.contains(QLatin1Char('.'))) {
        return text;
    }
    static const QRegularExpression zeros(QStringLiteral("0+$"));
    QString out = text;
    out.remove(zeros);
    if (out.endsWith(QLatin1Char('.'))) {
        out.chop(1);
    }
    return out;
}

QString _exportText(const QVariant& value, RFormat format)
{
    // A missing value gives an empty cell, which keeps it distinct from a real zero, shown as
    // "0.00" or "0".
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    if (!isNumber(value)) {
        return value.toString();
    }
    const double v = value.toDouble();
    switch (format) {
    case RFormat::integer:
        // Cuts toward zero instead of rounding: 2.9 gives 2 and -2.9 gives -2.
        return QString::number(qint64(std::trunc(v)));
    case RFormat::qty:
        return _trimZeros(QString::number(v, 'f', 4));
    case RFormat::pct:
        // The value is already in percent and is not multiplied: 12.5 gives "12.5%".
        return _trimZeros(QString::number(v, 'f', 3)) + QLatin1Char('%');
    default:
        // Money and the remaining formats get two decimals and no grouping, so 1234.5 is
        // "1234.50".
        return QString::number(v, 'f', 2);
    }
}

std::optional<QString> _basisLabel(const Report& report)
{
    if (report.basis == QLatin1String("cash")) {
        return QStringLiteral("Cash basis");
    }
    if (report.basis == QLatin1String("accrual")) {
        return QStringLiteral("Accrual basis");
    }
    return std::nullopt;
}

std::optional<QString> _lensNote(const Report& report, const ReportLensState& lens,
                                 const ReportLensResult* result)
{
    // The note explains totals left out because of a filter or grouping, so without either, or
    // without a lens result, there is nothing to explain.
    if (!result || !(lens.isFiltering() || lens.groupBy)) {
        return std::nullopt;
    }
    QList<int> columns = result->unsummedColumns.values();
    // Sorted so that the labels appear in the order of the report's columns.
    std::sort(columns.begin(), columns.end());
    QStringList labels;
    for (int c : columns) {
        if (c >= 0 && c < report.columns.size()) {
            labels.append(report.columns.at(c).label);
        }
    }
    if (labels.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("No filtered total for ") + labels.join(QStringLiteral(", ")) +
           QStringLiteral(": on this report that figure is not a plain sum of its lines, so "
                          "adding up the lines shown would give a wrong number.");
}

std::optional<RetailExportTable> _exportTable(const ReportOnScreen& shown,
                                              const ReportExportOptions& options,
                                              const ReportFormat& format)
{
    if (!shown.report) {
        return std::nullopt;
    }
    const Report& report = *shown.report;
    const bool printed = options.printed;
    RetailExportTable table;
    table.title = report.title;

    QStringList subtitle;
    const QString company = options.company.trimmed();
    // The subtitle parts are added in a fixed order: company, report subtitle, basis, prepared
    // stamp, row limit, filter. Only paper carries the company; the basis and the stamp can be
    // switched off on paper but are kept in files.
    if (printed && !company.isEmpty()) {
        subtitle.append(company);
    }
    if (report.subtitle && !report.subtitle->isEmpty()) {
        subtitle.append(*report.subtitle);
    }
    if (const std::optional<QString> basis = _basisLabel(report);
        basis && (!printed || format.basis)) {
        subtitle.append(*basis);
    }
    if (report.generatedAt && !report.generatedAt->isEmpty() &&
        (!printed || format.datePrepared || format.timePrepared)) {
        subtitle.append(QStringLiteral("prepared ") +
                        preparedStamp(*report.generatedAt, printed, format));
    }
    if (report.truncated) {
        subtitle.append(QStringLiteral("INCOMPLETE \u2014 row limit reached"));
    }
    const QString lens = describeReportLens(report, shown.lens);
    if (!lens.isEmpty()) {
        // Gives for example " (12 of 40 lines)" after the description of the filter; without a
        // lens result both counts are 0.
        const int shownCount = shown.lensResult ? shown.lensResult->shownCount : 0;
        const int totalCount = shown.lensResult ? shown.lensResult->totalCount : 0;
        subtitle.append(lens + QStringLiteral(" (%1 of %2 lines)").arg(shownCount).arg(totalCount));
    }
    table.subtitle = subtitle.join(QStringLiteral(" \u00b7 "));

    for (const ReportColumn& column : report.columns) {
        table.columns.append(column.label);
    }
    const QString indent = QStringLiteral("    ");
    for (const FoldedRow& folded : shown.rows) {
        const ReportRow& row = folded.row;
        if (row.kind == RRowKind::blank) {
            continue;
        }
        QStringList cells;
        for (int c = 0; c < report.columns.size(); ++c) {
            const RFormat f = report.columns.at(c).format;
            // value() yields an invalid QVariant for a column the row has no cell for. That
            // becomes an empty text, so each exported row has as many cells as there are columns.
            const QVariant value = row.cells.value(c);
            // Only printed money goes through the user's number format. Files get the plain
            // two-decimal text from _exportText.
            QString text = printed && f == RFormat::money && isNumber(value)
                               ? format.money(value.toDouble())
                               : _exportText(value, f);
            if (c == 0) {
                // Four spaces per level, so depth 2 puts eight in front of the first column. A
                // negative depth is treated as 0 because a repeat count must not be negative.
                text = indent.repeated(std::max(0, row.depth)) + text;
            }
            cells.append(text);
        }
        // rows, rowStyles and depths run in parallel: entry i of each describes the same row. A
        // blank row is skipped before all three, which keeps them aligned.
        table.rows.append(cells);
        table.rowStyles.append(styleOf(row.kind));
        table.depths.append(row.depth);
    }

    table.notes = report.notes;
    if (const std::optional<QString> note = _lensNote(report, shown.lens, shown.lensResult)) {
        table.notes.append(*note);
    }
    if (printed && format.thousands) {
        table.notes.append(QStringLiteral("All figures in thousands."));
    }
    if (printed && !format.footer.trimmed().isEmpty()) {
        table.notes.append(format.footer.trimmed());
    }
    if (report.subject) {
        table.partyLabel = report.subject->label;
        table.partyName = report.subject->name;
        table.partyLines = report.subject->lines;
    }
    return table;
}

QCoro::Task<void> _printOnce(QPointer<QWidget> context, ReportTableBuilder build)
{
    ReportExportOptions options;
    options.printed = true;
    // The business is loaded only when the company name is to be printed; otherwise
    // options.company stays empty and _exportTable leaves it out.
    if (ReportFormat::current().value().companyName) {
        const PdfBusiness business = co_await PdfBusiness::load();
        options.company = business.name;
    }
    if (!context) {
        co_return;
    }
    // The builder needs the finished options, so it runs after the company name is known. No table
    // means nothing to print, and the run ends without a message.
    const std::optional<RetailExportTable> table = build(options);
    if (!table) {
        co_return;
    }
    const RetailExportFormat pdf = RetailExportFormat::pdf;
    const QByteArray bytes = co_await RetailExport::bytesFor(pdf, *table);
    const QString fileName = RetailExport::fileNameFor(pdf, table->title);
    const RetailPrintResult result = co_await retail_pdf_open::printPdfDocument(bytes, fileName);
    if (!context) {
        co_return;
    }
    QString text;
    switch (result.outcome) {
    case RetailPrintOutcome::printed:
        // lastPrintMessage() completes the sentence when the outcome is printed, but stands as the
        // whole text when it is skipped or failed. A failure without a message gets a general
        // text.
        text = QStringLiteral("Sent to ") + lastPrintMessage() + QLatin1Char('.');
        break;
    case RetailPrintOutcome::opened:
        text = QStringLiteral("Opened to print.");
        break;
    case RetailPrintOutcome::skipped:
        text = lastPrintMessage();
        break;
    case RetailPrintOutcome::failed:
        text =
            lastPrintMessage().isEmpty() ? QStringLiteral("Printing failed.") : lastPrintMessage();
        break;
    }
    // Only a failure is red; a skipped print is shown in green like a successful one.
    const bool failed = result.outcome == RetailPrintOutcome::failed;
    showSnackBar(context, text, std::chrono::seconds(4), failed ? kRed : kGreen);
}

QCoro::Task<void> ReportPrintAction::_print(QPointer<QWidget> context, ReportTableBuilder build)
{
    // The coroutine keeps its own share of the flag, so the flag can still be cleared if the
    // action object is destroyed during the print.
    const std::shared_ptr<bool> printing = m_printing;
    if (*printing) {
        co_return;
    }
    *printing = true;
    // Cleared however the print ends, also when it throws.
    struct Clear {
        std::shared_ptr<bool> flag;
        ~Clear() { *flag = false; }
    } clear{printing};
    // A printed report is an export of it: the same right as e-mail and Excel.
    const QString module = QStringLiteral("reports");
    const QString subTab = QStringLiteral("report_centre");
    const QString action = QStringLiteral("export");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    if (!allowed || !context) {
        co_return;
    }
    // Awaited rather than started and left, so that the flag stays set until the print has ended
    // and a second request meanwhile returns at once.
    co_await _printOnce(context, std::move(build));
}

QJsonObject reportEffectiveParams(const ReportInfo& info, const std::optional<QString>& basis,
                                  const std::optional<QString>& contactId, qint64 locationId,
                                  const QJsonObject& params)
{
    QJsonObject out;
    // Only a choice that departs from the default is written: accrual or no basis, an empty
    // contact and location -1 leave no entry. A setting the report does not offer is dropped as
    // well.
    if (info.hasBasis() && basis == QLatin1String("cash")) {
        out.insert(QStringLiteral("basis"), QStringLiteral("cash"));
    }
    if (info.hasContact() && contactId && !contactId->isEmpty()) {
        out.insert(QStringLiteral("contact_id"), *contactId);
    }
    if (info.hasLocation() && locationId != -1) {
        out.insert(QStringLiteral("location_id"), locationId);
    }
    // Inserted last because insert() replaces an existing key: with locationId 3 and a
    // `location_id` of 7 in `params`, the result holds 7.
    for (auto it = params.begin(); it != params.end(); ++it) {
        out.insert(it.key(), it.value());
    }
    return out;
}

QCoro::Task<void> _memorize(QPointer<QWidget> context, ReportInfo info,
                            std::optional<QString> shownTitle, QJsonObject params)
{
    const QString title = shownTitle.value_or(info.name);
    // The dialog may outlast the widget that opened it, so the confirmation needs both a saved
    // report and a living context.
    const bool saved = co_await showMemorizeReportDialog(context, params, info.id, title);
    if (saved && context) {
        showSnackBar(context,
                     QStringLiteral("Memorized. It is in Reports \u25b8 Memorized Reports."),
                     std::chrono::seconds(4), kGreen);
    }
}

bool _commentOnReport(QWidget* context, const ReportInfo& info, const Report& report,
                      const QJsonObject& params)
{
    // False tells the caller that no page was opened, here for a report without rows and below
    // when no navigation surrounds `context`.
    if (report.rows.isEmpty()) {
        return false;
    }
    RetailNavState* nav = RetailNavScope::maybeOf(context);
    if (!nav) {
        return false;
    }
    const QString id = info.id;
    // The page is created later by the callback, so the report, id and parameters are captured by
    // value and do not depend on the caller's references.
    nav->pushDrill(RetailDrillPage(
        QStringLiteral("Comment on Report \u00b7 ") + report.title, [report, id, params] {
            return new CommentedReportPage(report, id, params, std::nullopt, std::nullopt,
                                           QJsonArray());
        }));
    return true;
}
