// The tax invoice design, in one accent colour: the logo, the company and a large title; a
// ruled table of the document facts; bill-to and ship-to boxes under coloured strips; the ruled
// line grid under a coloured header; a tax summary with the amount in words beside a ruled
// totals table; then the terms, if any, and the two signature boxes.
//
// The design takes the accent colour but prints the data as given: the template's options do
// not reach it, except for a template's own title (a credit note must not be headed as an
// invoice either).

#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/print/invoice_templates/invoice_template_grid.h"

#include "utils/money.h"

namespace invoice_design {

namespace {

// Used only together with the tint below, when the caller gives no colour. Changing this accent
// leaves the default tint as it is, because that one is a fixed value and not worked out from the
// accent.
const QColor kDefaultAccent{0x2B, 0x3A, 0x67};
const QColor kDefaultTint{0xE9, 0xED, 0xF6};
const QColor kRule{0x75, 0x75, 0x75};
const QColor kHeading{0x1F, 0x2A, 0x44};
const QColor kTerms{0x42, 0x42, 0x42};

// Shared by the boxes and all the tables so that their rules come out equally heavy. box() also
// uses it as padding, so a wider rule moves the panel's content inwards by the same amount.
constexpr qreal kRuleWidth = 0.6;
constexpr qreal kTotalsWidth = 200;

// The two colours that change with the caller's choice. _taxInvoice fills it once and each section
// that needs colour takes it by reference: accent for strips, titles and the line grid, tint for
// the small table headers and the emphasised totals.
struct Look {
    QColor accent;
    QColor tint;
};

// A panel ruled on all sides: the title on an accent strip across its top, the content under it.
PdfItem box(const QString& title, const PdfItem& content, const Look& look)
{
    // The strip sits beside the padded content in the column, not inside its padding of 6, so its
    // fill runs the whole inner width while the content stays inset.
    const PdfItem strip =
        PdfBox(s(8, title, true).colour(Qt::white)).fill(look.accent).padding(6, 3);
    // The inner padding keeps the strip's fill off the border.
    return PdfBox(PdfColumn({strip, PdfBox(content).padding(6)}))
        .border(kRuleWidth, kRule)
        .padding(kRuleWidth);
}

// The logo and the heading take their natural widths and the company column takes what is left, so
// a long title narrows the company block and not the logo.
PdfItem letterhead(const InvoiceTemplateData& data, const QString& title, const Look& look)
{
    const InvoiceCompany& c = data.company;
    PdfColumn company;
    company.add(s(15, c.name, true).colour(kHeading));
    for (const QString& line : c.addressLines) {
        company.add(s(8.5, line));
    }
    QStringList contact;
    // Empty parts are dropped before the join, so a company without an email gets one separator
    // between phone and website and not two.
    for (const QString& part : {c.phone, c.email, c.website}) {
        if (!part.isEmpty()) {
            contact << part;
        }
    }
    company.add(s(8.5, contact.join(QStringLiteral("  \u00B7  "))));

    PdfColumn heading;
    heading.add(s(20, title, true).colour(look.accent).align(Qt::AlignRight));
    heading.add(PdfBox(_copy(data, look.accent)).shrink().align(Qt::AlignRight));
    heading.add(s(8.5, c.taxLabel + QLatin1Char(' ') + c.taxNumber, true).align(Qt::AlignRight));

    PdfRow row;
    row.natural(invoice_kit::logoSlot(c, look.accent));
    row.gap(12);
    row.flex(1, company);
    row.natural(heading);
    return row;
}

// Headings and values are two lists matched by position. A fact added to one needs its partner at
// the same index in the other, since the loop counts the headings and reads both lists.
PdfItem factsTable(const InvoiceTemplateData& data, const Look& look)
{
    const QStringList headings = {QStringLiteral("Invoice #"), QStringLiteral("Date"),
                                  QStringLiteral("Due date"),  QStringLiteral("Terms"),
                                  QStringLiteral("P.O. No."),  QStringLiteral("Rep")};
    // The Rep cell stays empty: no sale carries a rep.
    const QStringList values = {data.number, tplDate(data.date), tplDate(data.dueDate),
                                data.terms,  data.poNumber,      QString()};
    PdfTableRow head;
    PdfTableRow row;
    for (qsizetype i = 0; i < headings.size(); ++i) {
        head.cell(s(7.5, headings[i], true));
        row.cell(s(8.5, values[i]));
    }
    head.fill(look.tint);
    // One equal share per heading, so the column count follows the list by itself.
    PdfTable table(QList<PdfWidth>(headings.size(), PdfWidth::flex(1)));
    table.grid(kRuleWidth, kRule).cellPadding(3, 3);
    table.header(head, /*repeat=*/false);
    table.row(row);
    return table;
}

PdfItem parties(const InvoiceTemplateData& data, const Look& look)
{
    PdfRow row;
    row.spacing(8);
    row.flex(1, box(QStringLiteral("BILL TO"), invoice_kit::partyBlock(data.billTo, 8.5), look));
    // A sale without a ship-to party repeats the bill-to party here, which keeps the two boxes
    // side by side at equal widths.
    row.flex(1, box(QStringLiteral("SHIP TO"),
                    invoice_kit::partyBlock(data.shipTo.value_or(data.billTo), 8.5), look));
    return row;
}

PdfItem lineGrid(const InvoiceTemplateData& data, const Look& look)
{
    // The fixed widths add up to 324, and Description takes whatever remains between the page
    // margins, so widening any fixed column makes the description wrap sooner. Built once and
    // shared by later calls.
    static const QList<RuledColumn> columns = {
        {"#", PdfWidth::fixed(22), Qt::AlignHCenter},
        {"Code", PdfWidth::fixed(62), Qt::AlignLeft},
        {"Description", PdfWidth::flex(1), Qt::AlignLeft},
        {"Qty", PdfWidth::fixed(38), Qt::AlignRight},
        {"U/M", PdfWidth::fixed(26), Qt::AlignLeft},
        {"Rate", PdfWidth::fixed(56), Qt::AlignRight},
        {"Tax", PdfWidth::fixed(56), Qt::AlignLeft},
        {"Amount", PdfWidth::fixed(64), Qt::AlignRight},
    };
    QList<QStringList> rows;
    int number = 0;
    for (const InvoiceLine& line : data.lines) {
        // The cells must stand in the order of the columns above, eight of each. The number is
        // raised before use, so the first line prints 1. A description goes under the name on its
        // own line, and without one no line break is added.
        rows.append({
            QString::number(++number),
            line.sku,
            line.description.isEmpty() ? line.name
                                       : line.name + QLatin1Char('\n') + line.description,
            tplQty(line.qty),
            line.unit,
            tplMoney(line.rate, /*sign=*/false),
            line.taxLabel,
            tplMoney(line.amount(), /*sign=*/false),
        });
    }
    return ruledGrid(columns, rows,
                     {kRuleWidth, kRule, QMarginsF(4, 3, 4, 3), look.accent, Qt::white, 8.3});
}

// Shows the base of each tax beside its amount. totalsTable lists the same taxes by amount alone,
// and both read data.money.taxes, so the two tables agree. Without taxes only the header row
// remains.
PdfItem taxSummary(const InvoiceTemplateData& data, const Look& look)
{
    PdfTable table({PdfWidth::flex(1), PdfWidth::natural(), PdfWidth::natural()});
    table.grid(kRuleWidth, kRule).cellPadding(3, 3);
    table.header(PdfTableRow({s(7.5, QStringLiteral("Tax"), true),
                              s(7.5, QStringLiteral("Taxable"), true).align(Qt::AlignRight),
                              s(7.5, QStringLiteral("Tax amount"), true).align(Qt::AlignRight)})
                     .fill(look.tint),
                 /*repeat=*/false);
    for (const InvoiceTax& tax : data.money.taxes) {
        table.row(PdfTableRow({s(8, tax.label), s(8, tplMoney(tax.base)).align(Qt::AlignRight),
                               s(8, tplMoney(tax.amount)).align(Qt::AlignRight)}));
    }
    return table;
}

// Nothing is added up here: each figure is printed as InvoiceMoney holds it, so the rows agree
// with the total only if the caller's figures do.
PdfItem totalsTable(const InvoiceTemplateData& data, const Look& look)
{
    const InvoiceMoney& m = data.money;
    PdfTable table({PdfWidth::flex(1), PdfWidth::natural()});
    table.grid(kRuleWidth, kRule).cellPadding(3.5, 3.5);
    // Adds one row to the table captured by reference. An emphasised row is bold, a size larger
    // and tinted, which marks out TOTAL and BALANCE DUE.
    const auto add = [&table, &look](const QString& label, const QString& amount,
                                     bool emphasised = false) {
        const qreal size = emphasised ? 9.5 : 8.5;
        PdfTableRow row(
            {s(size, label, emphasised), s(size, amount, emphasised).align(Qt::AlignRight)});
        if (emphasised) {
            row.fill(look.tint);
        }
        table.row(row);
    };
    add(QStringLiteral("Subtotal"), tplMoney(m.subtotal));
    // Discount and paid are held as positive amounts, and the minus is put in front as text. A
    // zero amount leaves the row out.
    if (aboveZero(m.discount)) {
        add(QStringLiteral("Discount"), QStringLiteral("-") + tplMoney(m.discount));
    }
    if (aboveZero(m.shipping)) {
        add(QStringLiteral("Freight"), tplMoney(m.shipping));
    }
    // Unlike discount and freight, taxes and extras are not tested for zero, so a tax of 0 still
    // gets its row.
    for (const InvoiceTax& tax : m.taxes) {
        add(tax.label, tplMoney(tax.amount));
    }
    for (const auto& extra : m.extras) {
        add(extra.first, tplMoney(extra.second));
    }
    add(QStringLiteral("TOTAL"), tplMoney(m.total), true);
    // The balance appears only once something has been paid. With 1000 in total and nothing paid,
    // TOTAL is the last row; with 400 paid, Paid and the balance held in InvoiceMoney follow it.
    if (aboveZero(m.paid)) {
        add(QStringLiteral("Paid"), QStringLiteral("-") + tplMoney(m.paid));
        add(QStringLiteral("BALANCE DUE"), tplMoney(m.balanceDue), true);
    }
    return table;
}

PdfItem bottomRow(const InvoiceTemplateData& data, const Look& look)
{
    PdfColumn left;
    left.add(taxSummary(data, look));
    left.add(PdfSpace(6));
    // Spells out the full total, not the balance, even when part of it has been paid.
    left.add(
        s(8, QStringLiteral("Amount in words: ") + tplAmountInWords(data.money.total)).italic());
    if (!data.notes.isEmpty()) {
        left.add(PdfSpace(6));
        left.add(s(8, data.notes));
    }
    PdfRow row;
    row.flex(1, left);
    row.gap(12);
    row.fixed(kTotalsWidth, totalsTable(data, look));
    return row;
}

} // namespace

// Settles colours and title first, since the letterhead and the page header share them, then adds
// the sections from top to bottom. The order of the add calls is the order on paper.
void _taxInvoice(PdfDocument& document, const InvoiceTemplateData& data,
                 const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                 const Options& options, const PdfPage& page)
{
    // A given colour gets a tint worked out from itself; without one, the fixed default pair is
    // used.
    const Look look{colour.value_or(kDefaultAccent), colour ? tintOf(*colour, 0.12) : kDefaultTint};
    const QString title = _l(options, QStringLiteral("title"), QString(),
                             defaultTitle(data, QStringLiteral("Tax Invoice")))
                              .toUpper();

    PdfFlow flow(theme, page.withMargins(QMarginsF(36, 34, 36, 30)));
    // The title is already in capitals here, so a title TAX INVOICE with number 17 reads "TAX
    // INVOICE 17 (continued)".
    const QString continued =
        title + QLatin1Char(' ') + data.number + QStringLiteral(" (continued)");
    // Page 1 opens with the letterhead and so gets no running header. Both page callbacks capture
    // copies, so they do not depend on how long the caller's data lives.
    flow.header([continued](const PdfPageInfo& info) -> PdfItem {
        if (info.number <= 1) {
            return {};
        }
        return PdfColumn({s(9, continued, true).colour(kHeading), PdfSpace(6)});
    });
    flow.footer(
        [data](const PdfPageInfo& info) -> PdfItem { return invoice_kit::pageFooter(info, data); });

    flow.add(letterhead(data, title, look));
    flow.space(10);
    flow.add(factsTable(data, look));
    flow.space(8);
    flow.add(parties(data, look));
    flow.space(10);
    flow.add(lineGrid(data, look));
    flow.space(8);
    flow.add(bottomRow(data, look));
    if (!data.footerText.isEmpty()) {
        flow.space(8);
        flow.add(PdfColumn({s(8, QStringLiteral("Terms & conditions"), true),
                            s(7.5, data.footerText).colour(kTerms)}));
    }
    flow.space(16);
    flow.add(invoice_kit::standardSignatures(data));
    // Comes last, once the header, the footer and all sections are in the flow.
    flow.into(document);
}

} // namespace invoice_design
