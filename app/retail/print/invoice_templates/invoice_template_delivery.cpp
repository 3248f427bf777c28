// The delivery and packing design: an invoice that travels with the goods as their packing list.
// The ship-to panel comes first and stronger, the packing facts are blank rows to fill in by
// hand, the goods table numbers its lines and has a tick box per line, and a goods-received block
// takes three signatures.

#include "retail/print/invoice_templates/invoice_template_designs.h"

#include "utils/money.h"

namespace invoice_design {

// Without a colour the text keeps PdfText's own default.
PdfText s(qreal size, const QString& text, bool bold, const std::optional<QColor>& colour)
{
    PdfText out = PdfText(text).size(size).bold(bold);
    if (colour) {
        out.colour(*colour);
    }
    return out;
}

// Decides on the rounded amount, so 0.004 does not bring up a row that would read "$0.00".
// Negative amounts count as absent too.
bool aboveZero(double amount)
{
    return money::roundCents(amount) > 0;
}

// Drops the columns that the options switch off, from headers, widths, alignments and cells alike.
// The surviving source indexes are collected first and then drive both the column loop and the row
// loop, which keeps cells under their headers. Without options, every column stays.
DesignColumns _cols(const Options& options, const QList<DesignColumn>& columns,
                    const QList<QStringList>& rows)
{
    QList<int> kept;
    for (int i = 0; i < columns.size(); ++i) {
        if (!options || options->column(columns.at(i).key)) {
            kept.append(i);
        }
    }
    DesignColumns out;
    for (int at = 0; at < kept.size(); ++at) {
        const DesignColumn& column = columns.at(kept.at(at));
        out.headers.append(column.header);
        out.widths.append(column.width);
        // Alignments are keyed by the position after the cut, not the source index: if source
        // columns 0, 2 and 3 stay, the alignment of column 3 is stored under 2. A column without
        // one gets no entry, which the table builder tells apart from left alignment.
        if (column.align) {
            out.aligns.insert(at, *column.align);
        }
    }
    for (const QStringList& row : rows) {
        QStringList cut;
        for (const int i : kept) {
            // value() gives empty text past the end, so a row shorter than the column list still
            // yields a full row.
            cut.append(row.value(i));
        }
        out.rows.append(cut);
    }
    return out;
}

} // namespace invoice_design

namespace invoice_design {

namespace {

// The accent and tint used when the caller passes no colour. They are a fixed pair; with a given
// colour the tint is computed from it instead.
const QColor kDefaultAccent{0x1E, 0x3A, 0x5F};
const QColor kDefaultTint{0xE8, 0xF0, 0xF8};
const QColor kGrid{0x9E, 0x9E, 0x9E};

// A framed box with its title over the child: a strong one is tinted and framed in the accent.
PdfItem panel(const QString& title, const PdfItem& child, const QColor& accent, const QColor& tint,
              bool strong = false)
{
    PdfBox box(PdfColumn({s(8, title, true, accent).raw(), PdfSpace(3), child}));
    box.padding(8, 6);
    if (strong) {
        box.fill(tint).border(1.2, accent);
    } else {
        box.border(0.6, kGrid);
    }
    return box;
}

// The top of the first page: logo, seller details and document heading side by side. The data has
// already passed through _withOptions, so seller details that are switched off arrive empty here.
PdfItem sellerRow(const Options& options, const InvoiceTemplateData& data, const QColor& accent,
                  const QString& title)
{
    const InvoiceCompany& c = data.company;
    PdfColumn seller;
    seller.add(s(13, c.name, true, accent));
    for (const QString& line : c.addressLines) {
        seller.add(s(8.3, line));
    }
    // Always printed, so with neither a phone nor an e-mail only the separator shows.
    seller.add(s(8.3, c.phone + QStringLiteral("  \u00B7  ") + c.email));

    PdfColumn heading;
    // The heading runs over two lines: "INVOICE &" and then "PACKING LIST", or "CREDIT NOTE &" for
    // a credit note.
    heading.add(s(15, title.toUpper() + QStringLiteral(" &"), true, accent).align(Qt::AlignRight));
    heading.add(s(15, QStringLiteral("PACKING LIST"), true, accent).align(Qt::AlignRight));
    heading.add(s(10, QStringLiteral("No. ") + data.number, true).align(Qt::AlignRight));
    heading.add(s(9, tplDate(data.date)).align(Qt::AlignRight));
    heading.add(PdfBox(_copy(data, accent)).shrink().align(Qt::AlignRight));

    PdfRow row;
    // The logo goes through _logo because its on/off setting is applied there; _withOptions copies
    // the logo whatever that setting says.
    row.natural(_logo(options, c, accent, 48));
    row.gap(10);
    row.flex(1, seller);
    row.gap(10);
    row.natural(heading);
    return row;
}

// Sets the delivery party beside the billing party. The delivery party is chosen by the caller, so
// this row does not need to know whether the invoice has a separate ship-to.
PdfItem partiesRow(const Options& options, const InvoiceTemplateData& data,
                   const InvoiceParty& delivery, const QColor& accent, const QColor& tint)
{
    const QString fields = QStringLiteral("fields");
    PdfRow row;
    row.stretch();
    row.flex(5, panel(_l(options, fields, QStringLiteral("ship_to"), QStringLiteral("SHIP TO"),
                         /*upper=*/true),
                      invoice_kit::partyBlock(delivery, 10), accent, tint, /*strong=*/true));
    row.gap(8);
    // With the bill-to panel switched off, an empty item still takes its flex share of 4, so the
    // ship-to panel does not grow across the row.
    row.flex(4, _field(options, QStringLiteral("bill_to"))
                    ? panel(_l(options, fields, QStringLiteral("bill_to"),
                               QStringLiteral("BILL TO"), /*upper=*/true),
                            invoice_kit::partyBlock(data.billTo, 8.5), accent, tint)
                    : PdfItem(PdfSpace(0)));
    return row;
}

// The packing facts are left blank to be filled in by hand; only the carrier and the terms
// come from the invoice.
PdfItem packingPanel(const Options& options, const InvoiceTemplateData& data, const QColor& accent,
                     const QColor& tint)
{
    using invoice_kit::kv;
    // Builds one of the three columns of label and value pairs; an empty value leaves the space
    // beside its label blank.
    const auto column = [](const QList<QPair<QString, QString>>& rows) {
        PdfColumn out;
        for (const auto& [key, value] : rows) {
            out.add(kv(key, value, 70));
        }
        return out;
    };
    PdfRow row;
    row.spacing(8);
    row.flex(1, column({{QStringLiteral("Packages"), {}},
                        {QStringLiteral("Gross weight"), {}},
                        {QStringLiteral("Packed by"), {}}}));
    // If the settings hide the carrier or the terms, _withOptions has emptied the value, but the
    // row stays and can be filled in by hand like its neighbours.
    row.flex(1, column({{QStringLiteral("Transporter"), data.shipVia},
                        {QStringLiteral("Vehicle no."), {}},
                        {QStringLiteral("Tracking no."), {}}}));
    row.flex(1, column({{QStringLiteral("Ship date"), {}},
                        {QStringLiteral("Delivery date"), {}},
                        {_l(options, QStringLiteral("fields"), QStringLiteral("terms"),
                            QStringLiteral("Terms")),
                         data.terms}}));
    return panel(QStringLiteral("PACKING & TRANSPORT"), row, accent, tint);
}

// Puts the quantity total and the notes on the left and the money rows on the right. Some money
// rows depend on the footer settings, others on whether there is an amount to show, and the
// balance on both.
PdfItem quantityAndMoney(const Options& options, const InvoiceTemplateData& data,
                         const QColor& accent)
{
    using invoice_kit::kv;
    // Quantities are added across lines whatever their units: 2.5 and 3 read "Total quantity: 5.5
    // in 2 lines".
    double quantity = 0;
    for (const InvoiceLine& line : data.lines) {
        quantity += line.qty;
    }
    PdfColumn left;
    left.add(s(8.5,
               QStringLiteral("Total quantity: %1 in %2 lines")
                   .arg(tplQty(quantity))
                   .arg(data.lines.size()),
               true));
    // The notes are also empty when the footer message is switched off, since _withOptions does
    // not copy them then.
    if (!data.notes.isEmpty()) {
        left.add(PdfSpace(4));
        left.add(s(8, data.notes));
    }

    const QString footer = QStringLiteral("footer");
    const InvoiceMoney& m = data.money;
    PdfColumn right;
    if (_footer(options, QStringLiteral("subtotal"))) {
        right.add(
            kv(_l(options, footer, QStringLiteral("subtotal_label"), QStringLiteral("Subtotal")),
               tplMoney(m.subtotal), 100));
    }
    // The discount is stored as a positive number, so the minus is added here: 10 reads "-$10.00".
    // Unlike the subtotal, this row and the freight row have no setting of their own.
    if (aboveZero(m.discount)) {
        right.add(kv(QStringLiteral("Discount"), QStringLiteral("-") + tplMoney(m.discount), 100));
    }
    if (aboveZero(m.shipping)) {
        right.add(kv(QStringLiteral("Freight"), tplMoney(m.shipping), 100));
    }
    if (_footer(options, QStringLiteral("tax"))) {
        // The rows come from _taxRows, which folds them into one when the settings rename the tax
        // label.
        for (const invoice_kit::TaxRow& tax : _taxRows(options, data, /*withBase=*/false)) {
            right.add(kv(tax.first, tax.second, 100));
        }
    }
    // Extras carry their own sign, so an adjustment of -2 reads "-$2.00".
    for (const auto& extra : m.extras) {
        right.add(kv(extra.first, tplMoney(extra.second), 100));
    }
    right.add(PdfSpace(2.6));
    right.add(PdfRule(0.8, accent));
    right.add(PdfSpace(2.6));
    if (_footer(options, QStringLiteral("total"))) {
        right.add(kv(_l(options, footer, QStringLiteral("total_label"), QStringLiteral("TOTAL"),
                        /*upper=*/true),
                     tplMoney(m.total), 100, /*bold=*/true, std::nullopt, 10));
    }
    // The balance needs both a payment and the footer setting; an invoice with nothing paid ends
    // at the total.
    if (aboveZero(m.paid) && _footer(options, QStringLiteral("balance"))) {
        right.add(
            kv(_l(options, footer, QStringLiteral("balance_label"), QStringLiteral("Balance due")),
               tplMoney(m.balanceDue), 100, /*bold=*/true));
    }

    PdfRow row;
    row.flex(1, left);
    row.gap(12);
    // The money column keeps a fixed width, so long notes wrap in the flexible left column and do
    // not push the amounts aside.
    row.fixed(190, right);
    return row;
}

// A framed block with the receipt statement, a hint about damage and three signature boxes. The
// box widths add up to 470, and the two flexible spacers share what is left of the row, so
// widening a box takes room from them.
PdfItem goodsReceived(const InvoiceTemplateData& data, const QColor& accent)
{
    using invoice_kit::signatureBox;
    PdfRow signatures;
    signatures.align(Qt::AlignBottom);
    signatures.fixed(200, signatureBox(QStringLiteral("Receiver's Signature"), accent, 200,
                                       /*nameAndDate=*/true));
    signatures.flex(1, PdfSpace(0));
    signatures.fixed(110, signatureBox(QStringLiteral("Checked by"), accent, 110));
    signatures.flex(1, PdfSpace(0));
    // This caption can be changed through the footer's signature_label, which _withOptions puts
    // into the data; the other two captions are fixed here.
    signatures.fixed(160, signatureBox(data.signatures.authorised, accent, 160, false,
                                       QStringLiteral("For ") + data.company.name));
    return PdfBox(PdfColumn(
                      {s(8, QStringLiteral("RECEIVED THE GOODS ABOVE IN GOOD ORDER AND CONDITION"),
                         true, accent),
                       PdfSpace(2),
                       s(7.5,
                         QStringLiteral("Note any shortage or damage on this copy before signing."),
                         false, invoice_kit::grey::secondary),
                       signatures}))
        .border(0.8, accent)
        .padding(10, 8);
}

} // namespace

// Builds the goods table in full first, then lets _cols remove hidden columns, so the row loop
// needs no checks of its own. Line width and colour of the grid come from the caller.
PdfItem _deliveryTable(const Options& options, const InvoiceTemplateData& data,
                       const QColor& accent, qreal border, const QColor& borderColour)
{
    const QString columns = QStringLiteral("columns");
    // The fallbacks are this design's own words. A setting that still holds the stock label counts
    // as not renamed, so "Item" saved for the item column prints as "Code" here.
    const auto label = [&](const char* key, const char* fallback) {
        return _l(options, columns, QLatin1String(key), QLatin1String(fallback));
    };
    // The order here must match the order of the cells appended for each line below, since _cols
    // pairs them by index. The description key carries the line's name, and the item key its SKU.
    // The amount column cannot be switched off, because InvoiceDesignOptions::column answers true
    // for it.
    const QList<DesignColumn> all = {
        {QStringLiteral("#"), QStringLiteral("#"), PdfWidth::fixed(22), Qt::AlignHCenter},
        {QStringLiteral("item"), label("item", "Code"), PdfWidth::fixed(62), std::nullopt},
        {QStringLiteral("description"), label("description", "Item"), PdfWidth::flex(1),
         std::nullopt},
        {QStringLiteral("qty"), label("qty", "Qty"), PdfWidth::fixed(40), Qt::AlignRight},
        {QStringLiteral("unit"), label("unit", "U/M"), PdfWidth::fixed(28), std::nullopt},
        {QStringLiteral("#chk"), QStringLiteral("Chk"), PdfWidth::fixed(34), Qt::AlignHCenter},
        {QStringLiteral("rate"), label("rate", "Rate"), PdfWidth::fixed(54), Qt::AlignRight},
        {QStringLiteral("amount"), label("amount", "Amount"), PdfWidth::fixed(62), Qt::AlignRight},
    };
    QList<QStringList> rows;
    for (qsizetype i = 0; i < data.lines.size(); ++i) {
        const InvoiceLine& line = data.lines.at(i);
        // Rate and amount are printed without the dollar sign, and the brackets form the tick box
        // of the Chk column.
        rows.append({QString::number(i + 1), line.sku, line.name, tplQty(line.qty), line.unit,
                     QStringLiteral("[   ]"), tplMoney(line.rate, false),
                     tplMoney(line.amount(), false)});
    }
    const DesignColumns kept = _cols(options, all, rows);

    PdfTable table(kept.widths);
    table.grid(border, borderColour).cellPadding(QMarginsF(4, 3, 4, 3));
    PdfTableRow header;
    for (qsizetype c = 0; c < kept.headers.size(); ++c) {
        // A column without an alignment has its header centred.
        const Qt::Alignment align = kept.aligns.value(int(c), Qt::AlignHCenter);
        header.cell(PdfCell(s(8, kept.headers.at(c), true, Qt::white).raw().align(align))
                        .valign(Qt::AlignVCenter));
    }
    header.fill(accent);
    // The header row repeats on each page the table runs onto, so a long goods list stays
    // readable.
    table.header(header, /*repeat=*/true);
    for (const QStringList& cells : kept.rows) {
        PdfTableRow row;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // A missing entry means two things: the text goes left, and the cell keeps its default
            // vertical placement. Columns with an alignment are also centred vertically.
            const auto align = kept.aligns.constFind(int(c));
            PdfCell cell(s(8.3, cells.at(c))
                             .align(align == kept.aligns.constEnd() ? Qt::AlignLeft : *align));
            if (align != kept.aligns.constEnd()) {
                cell.valign(Qt::AlignVCenter);
            }
            row.cell(cell);
        }
        table.row(row);
    }
    return table;
}

// Composes the document from top to bottom: seller, parties, packing facts, goods, totals and the
// receipt block. The caller passes data that has been through _withOptions, while the options are
// still needed for labels, columns and footer switches.
void _deliveryPacking(PdfDocument& document, const InvoiceTemplateData& data,
                      const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                      const Options& options, const PdfPage& page)
{
    const QColor accent = colour.value_or(kDefaultAccent);
    const QColor tint = colour ? tintOf(*colour, 0.1) : kDefaultTint;
    // Without a ship-to, the goods go to the billing party. That also happens when the ship_to
    // field is switched off, because _withOptions then leaves shipTo unset.
    const InvoiceParty delivery = data.shipTo.value_or(data.billTo);
    // A credit note is never headed as an invoice; this design reads no template title.
    const QString title = defaultTitle(data, QStringLiteral("Invoice"));

    PdfFlow flow(theme, page.withMargins(QMarginsF(36, 34, 36, 30)));
    const QString continued = title + QStringLiteral(" & Packing List ") + data.number +
                              QStringLiteral(" (continued) \u2014 ship to ") + delivery.name;
    // The first page has the full heading from sellerRow, so this short line starts on page two.
    // It repeats the number and the recipient so that loose pages can be matched. The text and
    // colour are captured by value, so the callback does not depend on this function's locals.
    flow.header([continued, accent](const PdfPageInfo& info) -> PdfItem {
        if (info.number <= 1) {
            return {};
        }
        return PdfColumn({s(9, continued, true, accent), PdfSpace(8)});
    });
    // The callback holds its own copy of the invoice data and not a reference.
    flow.footer(
        [data](const PdfPageInfo& info) -> PdfItem { return invoice_kit::pageFooter(info, data); });

    flow.add(sellerRow(options, data, accent, title));
    flow.space(12);
    flow.add(partiesRow(options, data, delivery, accent, tint));
    flow.space(8);
    flow.add(packingPanel(options, data, accent, tint));
    flow.space(10);
    flow.add(_deliveryTable(options, data, accent, 0.6, kGrid));
    flow.space(10);
    flow.add(quantityAndMoney(options, data, accent));
    flow.space(14);
    flow.add(goodsReceived(data, accent));

    // The items are gathered in the flow first; this call puts them into the document.
    flow.into(document);
}

} // namespace invoice_design
