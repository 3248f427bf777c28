// The modern design: a thin accent bar across the top of every page, a large title, the bill-to,
// ship-to and details blocks side by side, a line table ruled only between its rows, and the
// totals on a tinted panel with rounded corners.

#include "retail/print/invoice_templates/invoice_template_designs.h"
namespace invoice_design {

namespace {

// The accent when the caller passes no colour; kDefaultTint is its partner, and the two are
// replaced together.
const QColor kDefaultAccent{0x0F, 0x76, 0x6E};
const QColor kDefaultTint{0xF0, 0xF7, 0xF6};
const QColor kSecondary{0x64, 0x74, 0x8B};
const QColor kRowRule{0xEE, 0xEE, 0xEE};

// Lays the seller out at the left, where it takes the free width, and the title, number, copy mark
// and dates at the right in their natural width. A long title therefore narrows the seller's side.
PdfItem sellerAndTitle(const Options& options, const InvoiceTemplateData& data,
                       const QColor& accent, const QString& title)
{
    const InvoiceCompany& c = data.company;
    PdfColumn seller;
    seller.add(_logo(options, c, accent, 44));
    seller.add(s(12, c.name, true));
    for (const QString& line : c.addressLines) {
        seller.add(s(8.5, line, false, kSecondary));
    }

    const QString fields = QStringLiteral("fields");
    PdfColumn heading;
    heading.add(s(30, title, true, accent).align(Qt::AlignRight));
    heading.add(s(11, data.number, true).align(Qt::AlignRight));
    heading.add(PdfBox(_copy(data, accent)).shrink().align(Qt::AlignRight));
    // The issue date follows its field switch; the due line below is decided by the data instead.
    if (_field(options, QStringLiteral("date"))) {
        heading.add(s(9,
                      _l(options, fields, QStringLiteral("date"), QStringLiteral("Issued")) +
                          QLatin1Char(' ') + tplDate(data.date),
                      false, kSecondary)
                        .align(Qt::AlignRight));
    }
    // Without options this line is printed for every invoice. With options it needs a due date or
    // terms, and either one is enough; the dot between them is printed in both cases.
    if (!options || data.dueDate || !data.terms.isEmpty()) {
        heading.add(s(9,
                      _l(options, fields, QStringLiteral("due_date"), QStringLiteral("Due")) +
                          QLatin1Char(' ') + tplDate(data.dueDate) + QStringLiteral("  \u00B7  ") +
                          data.terms,
                      false, kSecondary)
                        .align(Qt::AlignRight));
    }

    PdfRow row;
    row.flex(1, seller);
    row.gap(12);
    row.natural(heading);
    return row;
}

PdfItem caption(const QString& text, const QColor& accent)
{
    return s(7.5, text, true, accent);
}

// Three blocks share the row: bill-to and ship-to split the free width evenly and the details keep
// 150 pt. On a page 612 pt wide with the 40 pt side margins, 532 less the two gaps and the details
// leaves 362, or 181 for each party.
PdfItem partiesAndDetails(const Options& options, const InvoiceTemplateData& data,
                          const QColor& accent)
{
    using invoice_kit::kv;
    const QString fields = QStringLiteral("fields");
    PdfRow row;
    // A block switched off is replaced by an empty item in the same flexible cell, so the other
    // blocks stay in their places.
    row.flex(1, _field(options, QStringLiteral("bill_to"))
                    ? PdfItem(PdfColumn({caption(_l(options, fields, QStringLiteral("bill_to"),
                                                    QStringLiteral("BILL TO"), /*upper=*/true),
                                                 accent),
                                         PdfSpace(3), invoice_kit::partyBlock(data.billTo, 9)}))
                    : PdfItem(PdfSpace(0)));
    row.gap(10);
    // An invoice without a ship-to party repeats the bill-to party here, so the block is never
    // left with a caption alone.
    row.flex(
        1, _field(options, QStringLiteral("ship_to"))
               ? PdfItem(PdfColumn({caption(_l(options, fields, QStringLiteral("ship_to"),
                                               QStringLiteral("SHIP TO"), /*upper=*/true),
                                            accent),
                                    PdfSpace(3),
                                    invoice_kit::partyBlock(data.shipTo.value_or(data.billTo), 9)}))
               : PdfItem(PdfSpace(0)));
    row.gap(10);
    PdfColumn details;
    details.add(caption(QStringLiteral("DETAILS"), accent));
    details.add(PdfSpace(3));
    // The details rows appear only with a value, but the DETAILS caption above is printed even
    // when none follows. Keys are 44 pt wide in all of them, which keeps the values in one line.
    if (!data.poNumber.isEmpty()) {
        details.add(kv(_l(options, fields, QStringLiteral("po_number"), QStringLiteral("P.O.")),
                       data.poNumber, 44, false, std::nullopt, 9));
    }
    if (!data.shipVia.isEmpty()) {
        details.add(kv(_l(options, fields, QStringLiteral("ship_via"), QStringLiteral("Ship via")),
                       data.shipVia, 44, false, std::nullopt, 9));
    }
    // The FOB text is taken from the options rather than the invoice data, so without options
    // there is no row. The test of `options` has to come first because the rest reads through it.
    if (options && options->field(QStringLiteral("fob")) && !options->fob().isEmpty()) {
        details.add(kv(_l(options, fields, QStringLiteral("fob"), QStringLiteral("FOB")),
                       options->fob(), 44, false, std::nullopt, 9));
    }
    row.fixed(150, details);
    return row;
}

// The default total label names the business's home currency, when it is known.
QString totalLabel(const InvoiceTemplateData& data)
{
    // With the currency "CAD" this gives "Total CAD". It is only the fallback handed to _l for the
    // total row.
    return data.currency.isEmpty() ? QStringLiteral("Total")
                                   : QStringLiteral("Total ") + data.currency;
}

// Stacks the money rows in reading order, from the subtotal through deductions, charges and taxes
// to the total, then what was paid and what is left. Nothing is added up here: each figure is read
// ready-made from InvoiceMoney, so hiding a row through the options does not change the others.
PdfItem moneyPanel(const Options& options, const InvoiceTemplateData& data, const QColor& accent,
                   const QColor& tint)
{
    using invoice_kit::kv;
    const QString footer = QStringLiteral("footer");
    const InvoiceMoney& m = data.money;
    // Fixes the key width at 110 for the whole panel, so the values start at the same place in
    // every row, also in the larger total row.
    const auto row = [](const QString& key, const QString& value, bool bold = false, qreal size = 9,
                        const std::optional<QColor>& keyColour = std::nullopt) {
        return kv(key, value, 110, bold, keyColour, size);
    };
    PdfColumn rows;
    if (_footer(options, QStringLiteral("subtotal"))) {
        rows.add(
            row(_l(options, footer, QStringLiteral("subtotal_label"), QStringLiteral("Subtotal")),
                tplMoney(m.subtotal)));
    }
    // Discount and freight depend on their amounts alone and have fixed labels. The stored
    // discount is positive, and the minus sign is put in front as text.
    if (aboveZero(m.discount)) {
        rows.add(row(QStringLiteral("Discount"), QStringLiteral("-") + tplMoney(m.discount)));
    }
    if (aboveZero(m.shipping)) {
        rows.add(row(QStringLiteral("Freight"), tplMoney(m.shipping)));
    }
    if (_footer(options, QStringLiteral("tax"))) {
        // The rows come from _taxRows, which gets the options too, so taxes are listed without
        // their base amounts in this design.
        for (const invoice_kit::TaxRow& tax : _taxRows(options, data, /*withBase=*/false)) {
            rows.add(row(tax.first, tax.second));
        }
    }
    for (const auto& extra : m.extras) {
        rows.add(row(extra.first, tplMoney(extra.second)));
    }
    // The accent rule closes the sum with 5.5 pt on either side, 12 pt in all. It does not depend
    // on the total row's switch.
    rows.add(PdfSpace(5.5));
    rows.add(PdfRule(1, accent));
    rows.add(PdfSpace(5.5));
    if (_footer(options, QStringLiteral("total"))) {
        rows.add(row(_l(options, footer, QStringLiteral("total_label"), totalLabel(data)),
                     tplMoney(m.total), true, 12, accent));
    }
    // Paid and balance each need two things: a payment above zero and their own footer switch. An
    // unpaid invoice thus ends with the total, which is then also the amount due.
    if (aboveZero(m.paid) && _footer(options, QStringLiteral("payments"))) {
        rows.add(row(_l(options, footer, QStringLiteral("payments_label"), QStringLiteral("Paid")),
                     QStringLiteral("-") + tplMoney(m.paid)));
    }
    if (aboveZero(m.paid) && _footer(options, QStringLiteral("balance"))) {
        rows.add(
            row(_l(options, footer, QStringLiteral("balance_label"), QStringLiteral("Balance due")),
                tplMoney(m.balanceDue), true, 10));
    }
    // The width has to stay equal to the 210 pt cell that notesAndMoney reserves for the panel.
    return PdfBox(rows).width(210).padding(12).fill(tint).radius(8);
}

// Puts the notes at the left in the free width and the money panel at the right.
PdfItem notesAndMoney(const Options& options, const InvoiceTemplateData& data, const QColor& accent,
                      const QColor& tint)
{
    PdfColumn notes;
    if (!data.notes.isEmpty()) {
        notes.add(caption(_l(options, QStringLiteral("footer"), QStringLiteral("message_label"),
                             QStringLiteral("NOTE"), /*upper=*/true),
                          accent));
        notes.add(PdfSpace(3));
        notes.add(s(8.5, data.notes));
    }
    PdfRow row;
    // Without notes an empty item still fills the flexible cell, which keeps the panel against the
    // right edge.
    row.flex(1, notes.isEmpty() ? PdfItem(PdfSpace(0)) : PdfItem(notes));
    row.gap(16);
    row.fixed(210, moneyPanel(options, data, accent, tint));
    return row;
}

} // namespace

// Builds every row with all five cells first and lets _cols pick the columns to keep, so widths,
// headings, alignments and cells are narrowed together. The cells appended for a line must follow
// the order of `all`; a new column needs its entry and its cell at the same position.
PdfItem _modernTable(const Options& options, const InvoiceTemplateData& data, const QColor& accent)
{
    const QString columns = QStringLiteral("columns");
    const auto header = [&](const char* key, const char* fallback) {
        return _l(options, columns, QLatin1String(key), QLatin1String(fallback), /*upper=*/true);
    };
    const QList<DesignColumn> all = {
        {QStringLiteral("item"), header("item", "ITEM"), PdfWidth::flex(1), Qt::AlignLeft},
        {QStringLiteral("qty"), header("qty", "QTY"), PdfWidth::fixed(44), Qt::AlignRight},
        {QStringLiteral("rate"), header("rate", "RATE"), PdfWidth::fixed(62), Qt::AlignRight},
        {QStringLiteral("tax"), header("tax", "TAX"), PdfWidth::fixed(70), Qt::AlignHCenter},
        {QStringLiteral("amount"), header("amount", "AMOUNT"), PdfWidth::fixed(70), Qt::AlignRight},
    };
    // The description is not a column of its own but a second line in the item cell, so its switch
    // is read here rather than left to _cols. Without options it is shown.
    const bool description = !options || options->column(QStringLiteral("description"));
    QList<QStringList> rows;
    for (const InvoiceLine& line : data.lines) {
        // A line named "Widget" with SKU "W-1" reads "Widget  ·  W-1", and a description follows
        // after a line break. The parts are joined into one text because a row is a plain list of
        // strings.
        QString item = line.name;
        if (!line.sku.isEmpty()) {
            item += QStringLiteral("  \u00B7  ") + line.sku;
        }
        if (description && !line.description.isEmpty()) {
            item += QLatin1Char('\n') + line.description;
        }
        rows.append({item, tplQty(line.qty), tplMoney(line.rate, false), line.taxLabel,
                     tplMoney(line.amount(), false)});
    }
    // From here on only `kept` is used; `all` and `rows` still hold the columns that were switched
    // off.
    const DesignColumns kept = _cols(options, all, rows);

    PdfTable table(kept.widths);
    table.cellPadding(QMarginsF(4, 3.2, 4, 3.2));
    PdfTableRow head;
    for (qsizetype c = 0; c < kept.headers.size(); ++c) {
        // Heading and cells read the same alignment entry, so they line up; a column without an
        // entry falls back to left.
        head.cell(PdfCell(s(7.5, kept.headers.at(c), true, accent)
                              .raw()
                              .align(kept.aligns.value(int(c), Qt::AlignLeft)))
                      .valign(Qt::AlignVCenter));
    }
    head.bottomRule(1.2, accent);
    table.header(head, /*repeat=*/true);
    for (qsizetype r = 0; r < kept.rows.size(); ++r) {
        const QStringList& cells = kept.rows.at(r);
        PdfTableRow row;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            row.cell(PdfCell(s(8.6, cells.at(c)).align(kept.aligns.value(int(c), Qt::AlignLeft)))
                         .valign(Qt::AlignVCenter));
        }
        // Faint rules between the rows only: the last one closes with the panel below.
        if (r + 1 < kept.rows.size()) {
            // With three rows, r + 1 is 1, 2 and 3, so the first two get a rule; a single row gets
            // none.
            row.bottomRule(0.5, kRowRule);
        }
        table.row(row);
    }
    return table;
}

// Prepares the colours and the title, sets the header and footer on the flow, adds the body blocks
// from top to bottom and writes the flow into the document.
void _modern(PdfDocument& document, const InvoiceTemplateData& data,
             const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
             const Options& options, const PdfPage& page)
{
    const QColor accent = colour.value_or(kDefaultAccent);
    // A chosen colour gets a tint made from itself, so panel and accent stay in one hue; the fixed
    // tint belongs to the default accent only.
    const QColor tint = colour ? tintOf(*colour, 0.07) : kDefaultTint;
    const QString title = _l(options, QStringLiteral("title"), QString(),
                             defaultTitle(data, QStringLiteral("Invoice")));

    // The top margin is zero because the header itself starts with the accent bar, which has to
    // touch the page's upper edge. The header therefore also provides the space above the body.
    PdfFlow flow(theme, page.withMargins(QMarginsF(40, 0, 40, 30)));
    const QString continued = title + QLatin1Char(' ') + data.number;
    const QString customer = data.billTo.name;
    flow.header([accent, continued, customer](const PdfPageInfo& info) -> PdfItem {
        PdfColumn top;
        top.add(PdfBox(PdfSpace(6)).fill(accent));
        // The first page gets only the 6 pt bar and 18 pt of space, since the large title follows
        // in the body. Later pages repeat the title, number and customer so that a loose sheet can
        // be matched to its invoice.
        if (info.number <= 1) {
            top.add(PdfSpace(18));
            return top;
        }
        top.add(PdfSpace(12));
        PdfRow row;
        row.align(Qt::AlignBottom);
        row.flex(1, s(10, continued, true, accent));
        row.natural(s(9, customer, false, kSecondary).align(Qt::AlignRight));
        top.add(row);
        top.add(PdfSpace(10));
        return top;
    });
    const InvoiceCompany& c = data.company;
    // Empty parts keep their separators, so the facts always sit in the same places.
    const QString left = c.name + QStringLiteral("  \u00B7  ") + c.taxLabel + QLatin1Char(' ') +
                         c.taxNumber + QStringLiteral("  \u00B7  ") + c.email;
    flow.footer([data, left](const PdfPageInfo& info) -> PdfItem {
        // Passing `left` replaces the kit's default footer text with the seller's facts; the page
        // count at the right stays the kit's.
        return invoice_kit::pageFooter(info, data, kSecondary, left);
    });

    flow.add(sellerAndTitle(options, data, accent, title));
    flow.space(16);
    flow.add(partiesAndDetails(options, data, accent));
    flow.space(16);
    flow.add(_modernTable(options, data, accent));
    flow.space(14);
    flow.add(notesAndMoney(options, data, accent, tint));
    // The space goes in together with the text, so an invoice without footer text leaves no double
    // gap before the signatures.
    if (!data.footerText.isEmpty()) {
        flow.space(12);
        flow.add(s(7.3, data.footerText, false, kSecondary));
    }
    flow.space(18);
    flow.add(invoice_kit::standardSignatures(data, accent));

    // Comes last: it takes the header, the footer and all blocks collected above.
    flow.into(document);
}

} // namespace invoice_design
