#pragma once

// Export of a back-office table (a list, a report run, a statement) as CSV, an XLSX workbook or
// a PDF: built in memory, saved where the user chooses, opened, and reported in a snack bar.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

enum class RetailExportFormat { csv, excel, pdf };

enum class RetailExportRowStyle { normal, section, subtotal, total, grand };

// The table exactly as the screen shows it, cells already formatted as text.
struct RetailExportTable {
    QString title;
    QString subtitle;
    QStringList columns;
    QList<QStringList> rows;                // a row may be shorter than `columns`
    QList<QPair<QString, QString>> summary; // (label, value)
    QList<RetailExportRowStyle> rowStyles;  // parallel to rows; missing means normal
    QList<int> depths;                      // parallel to rows; missing means 0
    std::optional<QString> partyLabel;      // "For" when absent
    std::optional<QString> partyName;       // the party block exists only when non-empty
    QStringList partyLines;
    QStringList notes;
};

class RetailExport {
public:
    // The file's extension: "csv", "xlsx" or "pdf".
    static QString extension(RetailExportFormat format);

    // Builds, saves, opens and reports; a cancelled save dialog ends it silently.
    static QCoro::Task<void> run(QPointer<QWidget> context, RetailExportFormat format,
                                 RetailExportTable table);

    // The file's bytes (CSV as UTF-8).
    static QCoro::Task<QByteArray> bytesFor(RetailExportFormat format, RetailExportTable table);

    // The proposed file name: the title's safe stem, "-", the local time and the extension.
    static QString fileNameFor(RetailExportFormat format, const QString& title);

    // Asks where to save `bytes` and writes them there. The path written; none when the user
    // cancelled or the write failed.
    static QCoro::Task<std::optional<QString>>
    saveBytes(QByteArray bytes, QString fileName, QString extension,
              QString dialogTitle = QStringLiteral("Save export"));

    // The number a cell's text shows, or none.
    static std::optional<double> asNumber(const QString& text);

    // Text made drawable by the PDF fonts.
    static QString pdfSafe(const QString& text);

    // The builders behind bytesFor, exposed for the checks of each format.
    static QByteArray csvBytes(const RetailExportTable& table);
    static QByteArray xlsxBytes(const RetailExportTable& table);
    static QCoro::Task<QByteArray> pdfBytes(RetailExportTable table);

    static bool columnIsNumeric(const RetailExportTable& table, int column);
    static QString safeName(const QString& title);
    static QString sheetName(const QString& title);
    static QString colName(int column);
};
