#pragma once

// The frame of the built-in invoice designs: one call turns template data into the pages of a
// chosen design; a form template's settings rename labels and hide fields, columns and company
// parts through InvoiceDesignOptions.

#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/print/invoice_templates/invoice_template_kit.h"
#include "retail/print/pdf_flow.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The settings of a form template as decoded from its JSON, read defensively: a section or entry
// of the wrong type reads as missing, a missing switch as shown, and only the boolean false
// hides.
class InvoiceDesignOptions {
public:
    InvoiceDesignOptions() = default;
    explicit InvoiceDesignOptions(QVariantMap settings) : m_settings(std::move(settings)) {}

    const QVariantMap& settings() const { return m_settings; }

    // settings[section] when it is a map, else empty.
    QVariantMap section(const QString& name) const;
    // The template's own label for a key, trimmed; none when it is empty or the stock label.
    std::optional<QString> renamed(const QString& section, const QString& key = {}) const;
    bool field(const QString& key) const;
    bool column(const QString& key) const; // always true for "amount"
    bool footer(const QString& key) const;
    bool company(const QString& key) const;
    QString fob() const;
    QString longText() const;

    // The form templates' default label for "section.key" (or "title"); none when it has none.
    static std::optional<QString> stockLabel(const QString& key);

private:
    QVariantMap m_settings;
};

// Each channel c of `colour` becomes 1 − (1 − c) × factor; opaque.
QColor tintOf(const QColor& colour, qreal factor);

// `data` in `design`. Without `into` the finished PDF (titled "<title> <number>"); with it the
// pages are added to that document and the answer is empty.
QCoro::Task<QByteArray> buildInvoiceTemplate(InvoiceDesign design, InvoiceTemplateData data,
                                             std::optional<QColor> color,
                                             std::optional<PdfTheme> theme,
                                             PdfDocument* into = nullptr,
                                             std::optional<InvoiceDesignOptions> options = {});

// What the designs share to read the options of their run (none: the design's own wording and
// everything shown).
namespace invoice_design {

using Options = std::optional<InvoiceDesignOptions>;

// The page size of the latest build: A4 or US Letter (its margins are each design's own).
PdfPage currentPage();

QString _l(const Options& options, const QString& section, const QString& key,
           const QString& fallback, bool upper = false);
bool _field(const Options& options, const QString& key);
bool _footer(const Options& options, const QString& key);
PdfItem _logo(const Options& options, const InvoiceCompany& company, const QColor& colour,
              qreal size);
PdfItem _copy(const InvoiceTemplateData& data, const QColor& colour);
QList<invoice_kit::TaxRow> _taxRows(const Options& options, const InvoiceTemplateData& data,
                                    bool withBase = true);
InvoiceTemplateData _withOptions(const Options& options, const InvoiceTemplateData& data);

// The title a design prints by default: its own word for an invoice, else the data's title
// (a credit note is never headed as an invoice).
QString defaultTitle(const InvoiceTemplateData& data, const QString& designWord);

// A column of a design's line table: its key (the options' `columns` key, or one of the
// design's own that no option hides), header, width and, when it has one, alignment.
struct DesignColumn {
    QString key;
    QString header;
    PdfWidth width;
    std::optional<Qt::Alignment> align;
};

// The columns the options keep, in their order: headers, rows cut to the kept cells, widths and
// the alignments of the kept columns that have one, keyed by the kept column's index.
struct DesignColumns {
    QStringList headers;
    QList<QStringList> rows;
    QList<PdfWidth> widths;
    QHash<int, Qt::Alignment> aligns;
};

// Keeps the columns whose key passes the options' column switch (all of them without options;
// "amount" always). `rows` hold one text per column, in column order.
DesignColumns _cols(const Options& options, const QList<DesignColumn>& columns,
                    const QList<QStringList>& rows);

// The designs' text shorthand: `text` at `size`, bold when `bold`, in `colour` (else ink).
PdfText s(qreal size, const QString& text, bool bold = false,
          const std::optional<QColor>& colour = std::nullopt);
// Above zero once taken to cents: a fraction of a cent prints no money row.
bool aboveZero(double amount);

// The delivery and packing design's flow, and its goods table (grid lines `border` wide).
void _deliveryPacking(PdfDocument& document, const InvoiceTemplateData& data,
                      const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                      const Options& options, const PdfPage& page);
PdfItem _deliveryTable(const Options& options, const InvoiceTemplateData& data,
                       const QColor& accent, qreal border, const QColor& borderColour);

// The modern design's flow, and its line table.
void _modern(PdfDocument& document, const InvoiceTemplateData& data,
             const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
             const Options& options, const PdfPage& page);
PdfItem _modernTable(const Options& options, const InvoiceTemplateData& data, const QColor& accent);

// The tax invoice design's flow: the data as given, in `colour`; of the options only the title.
void _taxInvoice(PdfDocument& document, const InvoiceTemplateData& data,
                 const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                 const Options& options, const PdfPage& page);

// The classic trade design's flow: the data as given, black on white; of the options only the
// title.
void _classicTrade(PdfDocument& document, const InvoiceTemplateData& data,
                   const std::optional<PdfTheme>& theme, const Options& options,
                   const PdfPage& page);

// The professional design's flow.
void _professional(PdfDocument& document, const InvoiceTemplateData& data,
                   const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                   const Options& options, const PdfPage& page);

} // namespace invoice_design
