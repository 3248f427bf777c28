#pragma once

// A report the books backend ran, as the program holds it: built once from the run's `data`
// object (or by a reshaping of another report) and never changed afterwards, so any number of
// holders may share one. Read by the viewer, the lens and folding, export, the notes and alerts
// cards, the month bars and the commented reports (which store `toSnapshot` and read it back
// with `fromJson`).

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

struct ReportInfo;
struct ReportSearchMemo;

// How a column's cells are written. `integer` is stored and sent as "int".
enum class RFormat { text, money, qty, pct, date, integer };

// "money", "qty", "pct", "date" and "int" give their member; anything else, none included, text.
RFormat reportFormatOf(const std::optional<QString>& text);
// The stored name: "text", "money", "qty", "pct", "date" or "int".
QString reportFormatName(RFormat format);
// money, qty, pct and int.
bool isNumericFormat(RFormat format);

enum class RRowKind { section, detail, subtotal, total, grandTotal, blank };

// "section", "subtotal", "total", "grand_total" and "blank" give their member; anything else,
// none included, detail.
RRowKind reportRowKindOf(const std::optional<QString>& text);
// "section", "detail", "subtotal", "total", "grand_total" or "blank".
QString reportRowKindName(RRowKind kind);

// A JSON value as text the way the report reads it: a string as it is, a whole number without
// a fraction, true/false, "null" for null; none for a missing value.
std::optional<QString> reportValueText(const QJsonValue& value);
// The value as text parsed as a whole number ("12" and 12 give 12; "12.5", "" and none give none).
std::optional<qint64> reportWholeNumber(const QJsonValue& value);

// Where a row, a cell, an alert or an alert item leads.
struct ReportDrill {
    std::optional<QString> report; // another report to open
    std::optional<QJsonObject> params;
    std::optional<qint64> document;
    std::optional<qint64> product;
    std::optional<qint64> variation;
    std::optional<qint64> contact;
    std::optional<qint64> journal;
    std::optional<qint64> physicalCount;
    std::optional<qint64> payment;

    // No report and none of the seven ids.
    bool isEmpty() const;
    // None unless the value is an object that leads somewhere (params alone lead nowhere).
    static std::optional<ReportDrill> fromJson(const QJsonValue& value);

    friend bool operator==(const ReportDrill&, const ReportDrill&) = default;
};

struct ReportColumn {
    QString key;
    QString label; // through reportWords
    RFormat format = RFormat::text;
    bool alignRight = false; // `align` exactly "right"

    static ReportColumn fromJson(const QJsonObject& map);
    friend bool operator==(const ReportColumn&, const ReportColumn&) = default;
};

// One row. A cell is whatever the backend sent: a QString, a qint64 (a JSON whole number; Qt's
// JSON reader keeps no fraction on one, so 3.0 arrives as 3), a double, a bool, or a null QVariant.
// Cell i belongs to column i; a row may have fewer cells than the report has columns.
struct ReportRow {
    RRowKind kind = RRowKind::detail;
    int depth = 0; // nesting level, 0 at the top
    QVariantList cells;
    std::optional<ReportDrill> drill;
    QMap<int, ReportDrill> cellDrills; // column index → drill

    // The list of cells must be a list; a row whose `cells` is anything else has no cells.
    static ReportRow fromJson(const QJsonObject& map);
    // A JSON value as a cell, and back.
    static QVariant cellOf(const QJsonValue& value);
    static QJsonValue cellJson(const QVariant& cell);
    // A row made here (a lens heading or total): no drills.
    static ReportRow of(RRowKind kind, int depth, QVariantList cells);
    // A copy at another depth; everything else unchanged.
    ReportRow atDepth(int newDepth) const;
};

enum class ReportAlertLevel { error, warning, info };

struct ReportAlertItem {
    QString label;
    std::optional<QVariant> amount; // a qint64 or a double
    std::optional<ReportDrill> drill;
};

struct ReportAlert {
    ReportAlertLevel level = ReportAlertLevel::warning;
    QString title; // trimmed, never empty
    QString body;
    QList<ReportAlertItem> items;
    std::optional<QString> actionLabel;
    std::optional<ReportDrill> actionDrill;

    // None when the title is blank; an error (in `error`) when `items` is neither a list, null nor
    // missing.
    static std::optional<ReportAlert> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// The bar chart the backend asks for above the table.
struct ReportChart {
    int labelColumn = 0;
    QList<int> seriesColumns;

    static std::optional<ReportChart> fromJson(const QJsonValue& value, QString* error = nullptr);
    friend bool operator==(const ReportChart&, const ReportChart&) = default;
};

// The party or thing the report is about.
struct ReportSubject {
    QString label; // "For" when none was sent; through reportWords
    QString name;
    QStringList lines; // the non-blank ones, unchanged

    static std::optional<ReportSubject> fromJson(const QJsonValue& value, QString* error = nullptr);
    friend bool operator==(const ReportSubject&, const ReportSubject&) = default;
};

struct Report {
    QString id;
    QString title = QStringLiteral("Report");
    std::optional<QString> subtitle;
    QList<ReportColumn> columns;
    QList<ReportRow> rows;
    QStringList notes;
    bool truncated = false;       // the backend cut the rows short
    std::optional<bool> balances; // false: the report does not balance
    std::optional<ReportSubject> subject;
    std::optional<QString> basis;       // "cash" or "accrual" as the backend ran it
    std::optional<QString> generatedAt; // as sent, not parsed
    bool signedTotals = false;          // the lens adds no totals of its own
    QList<ReportAlert> alerts;
    std::optional<ReportChart> chart;

    // What the lens works out once for these rows (section paths, search texts), so that a search
    // keystroke does not write every cell again. Shared by copies; a copy whose rows or columns
    // are replaced works it out afresh. Not part of the value.
    mutable std::shared_ptr<const ReportSearchMemo> searchMemo;

    int detailRowCount() const;

    // The report of a run's `data` object. Fails (none, with the reason in `error`) only when a key
    // that must hold a list (`columns`, `rows`, `meta.alerts`, `meta.notes`, an alert's `items`, a
    // subject's `lines`, a chart's `series`) holds something else; missing or null is an empty
    // list.
    static std::optional<Report> fromJson(const QJsonObject& data, QString* error = nullptr);
    // id, title, subtitle, columns, rows (kind, depth, cells) and meta (notes, basis,
    // generated_at): what a commented report keeps. Drills, alerts and the chart are not kept.
    QJsonObject toSnapshot() const;
};

// The display wording of a report's title, column labels and subject label: vendorWords today.
QString reportWords(const QString& text);
// Every whole word "Supplier", "supplier", "Suppliers", "suppliers" becomes "Vendor", "vendor",
// "Vendors", "vendors"; capitals and longer words stay as they are.
QString vendorWords(const QString& text);
// Whether the report centre lists the entry in this edition: the books edition leaves out
// "register_closing_summary".
bool reportOfferedHere(const ReportInfo& info);
