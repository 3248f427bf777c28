// The professional design: the company's default invoice. A tinted corner behind the
// letterhead, the customer blocks, a large title, a framed row of key dates, the line table with
// a shaded amount column, the totals with a solid total band, and two signature boxes.

#include "retail/print/invoice_templates/invoice_template_designs.h"

#include "utils/money.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace invoice_design {

namespace {

// The accent when the caller passes no colour. It goes with kDefaultTint; a chosen colour replaces
// both.
const QColor kDefaultAccent{0x7A, 0x1F, 0x2B};
const QColor kDefaultTint{0xF7, 0xEC, 0xEE};
const QColor kSlate{0x5B, 0x5F, 0x6B};
const QColor kFrame{0xBD, 0xBD, 0xBD};
const QColor kRowRule{0xE0, 0xE0, 0xE0};
const QColor kAmountFill{0xF3, 0xF3, 0xF5};

// Shared by the height and the painting of the letterhead, which must use the same size or the
// logo would run out of its row.
constexpr qreal kLogoSize = 56;

// The letterhead row with the tint panel behind it. The panel sits against the page's top and
// right edges on the first page (34 pt above and 36 pt right of the row) and only its overlap
// with the row shows, so the row paints it itself, clipped to its own box.
class Letterhead : public PdfBlock {
public:
    Letterhead(InvoiceCompany company, QColor accent, QColor tint, bool logo)
        : m_company(std::move(company)), m_accent(accent), m_tint(tint), m_logo(logo)
    {
    }

    qreal heightFor(qreal /*width*/, QPaintDevice* device) const override
    {
        return std::max(m_logo ? kLogoSize : 0, textHeight(device));
    }

    void paint(QPainter& p, const QRectF& rect) const override
    {
        p.save();
        // The offsets 36 and 34 are the page's right and top margins, so the panel reaches the
        // paper's corner. On a page 612 pt wide the row ends at 576 and the panel spans x from 312
        // to 612 and y from 0 to 118. Changing the margins in _professional means changing them
        // here as well.
        const QRectF panel(rect.right() + 36 - 300, rect.top() - 34, 300, 118);
        QPainterPath path;
        const qreal r = 90;
        path.moveTo(panel.topLeft());
        path.lineTo(panel.topRight());
        path.lineTo(panel.bottomRight());
        path.lineTo(panel.left() + r, panel.bottom());
        // Rounds the lower left corner: the arc starts at the bottom of a 180 pt circle and turns
        // clockwise to its left side. It ends 90 pt above the panel's bottom, from where closing
        // the path leads up to the start.
        path.arcTo(QRectF(panel.left(), panel.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        path.closeSubpath();
        // Cut to the row by geometry: the writer's clip does not reach every fill.
        QPainterPath row;
        row.addRect(rect);
        path = path.intersected(row);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path, m_tint);
        // Ends the tint's own painter state before logo and text are drawn over it, so the order
        // of these three steps matters.
        p.restore();

        if (m_logo) {
            invoice_kit::paintLogo(p, rect, m_company, m_accent, kLogoSize);
        }
        p.save();
        qreal y = rect.top();
        // Draws one right-aligned line and moves `y` down by the line's height, rounded up.
        // textHeight rounds in the same way; if the two differed, the last lines could leave the
        // row.
        const auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
            const qreal h = std::ceil(QFontMetricsF(font, p.device()).height());
            p.setFont(font);
            p.setPen(colour);
            p.drawText(QRectF(rect.left(), y, rect.width(), h), Qt::AlignRight | Qt::AlignTop,
                       pdfSafeText(text));
            y += h;
        };
        // An empty name takes no line at all here, just as textHeight adds nothing for it.
        if (!m_company.name.isEmpty()) {
            line(m_company.name, pdfFont(12, true), m_accent);
        }
        for (const QString& address : m_company.addressLines) {
            line(address, pdfFont(8.5), pdfcolour::ink);
        }
        p.restore();
    }

    // Lists the texts that paint draws, in its order: initials, name, address lines. The initials
    // appear only when the circle is drawn, as a picture has no text. A text added to paint needs
    // its entry here too.
    QStringList texts() const override
    {
        QStringList out;
        // A logo that does not decode is drawn as the initials, like none at all.
        if (m_logo && (!m_company.logo || QImage::fromData(*m_company.logo).isNull())) {
            out << invoice_kit::logoInitials(m_company.name);
        }
        if (!m_company.name.isEmpty()) {
            out << pdfSafeText(m_company.name);
        }
        for (const QString& address : m_company.addressLines) {
            out << pdfSafeText(address);
        }
        return out;
    }

private:
    // Measures against the given device with the same fonts paint uses, 12 pt bold for the name
    // and 8.5 pt for the address. The address line is measured once and multiplied by the number
    // of lines.
    qreal textHeight(QPaintDevice* device) const
    {
        qreal h = 0;
        if (!m_company.name.isEmpty()) {
            h += std::ceil(QFontMetricsF(pdfFont(12, true), device).height());
        }
        const qreal address = std::ceil(QFontMetricsF(pdfFont(8.5), device).height());
        h += address * qreal(m_company.addressLines.size());
        return h;
    }

    InvoiceCompany m_company;
    QColor m_accent;
    QColor m_tint;
    // When false, neither the picture nor the circle with initials is drawn, and the row can be
    // lower than kLogoSize.
    bool m_logo;
};

PdfText slate(const QString& text, qreal size)
{
    return PdfText(text).size(size).colour(kSlate);
}

// A cell of the key dates box: the label over the value.
PdfItem dateCell(const QString& label, const QString& value, const QColor& accent)
{
    return PdfColumn({PdfText(label).size(8).bold().colour(accent), PdfText(value).size(9.5)});
}

// Collects the dates and references that exist into equal cells of one framed row, so three cells
// take a third of the width each and no place is held for a missing one.
PdfItem keyDates(const Options& options, const InvoiceTemplateData& data, const QColor& accent)
{
    const QString fields = QStringLiteral("fields");
    PdfRow row;
    bool any = false;
    // Adds a cell and notes that there is one. Both `row` and `any` are changed through the
    // capture, so cells should be added only by way of this lambda.
    const auto cell = [&](const char* key, const char* fallback, const QString& value) {
        row.flex(1, dateCell(_l(options, fields, QLatin1String(key), QLatin1String(fallback)),
                             value, accent));
        any = true;
    };
    if (_field(options, QStringLiteral("date"))) {
        cell("date", "Invoice Date", tplDate(data.date));
    }
    // Due date and purchase order number are shown whenever the data has them; no field switch is
    // asked.
    if (data.dueDate) {
        cell("due_date", "Due Date", tplDate(data.dueDate));
    }
    if (!data.poNumber.isEmpty()) {
        cell("po_number", "Customer P.O.", data.poNumber);
    }
    // Ship via and FOB need options to be present, so the plain design leaves them out even if the
    // invoice names a carrier.
    if (options && !data.shipVia.isEmpty()) {
        cell("ship_via", "Ship Via", data.shipVia);
    }
    if (options && options->field(QStringLiteral("fob")) && !options->fob().isEmpty()) {
        cell("fob", "FOB", options->fob());
    }
    // With no cell the frame is still drawn, around an empty item instead of an empty row.
    const PdfItem inside = any ? PdfItem(row) : PdfItem(PdfSpace(0));
    return PdfBox(inside).border(0.7, kFrame).radius(8).padding(QMarginsF(12, 8, 12, 8));
}

struct ColumnSpec {
    // Names the column in the options and also selects the branch that fills its cells in
    // lineTable, so the two must agree.
    const char* key;
    const char* header;
    PdfWidth width;
    // Aligns the heading only; the cells set their own alignment where they are built.
    bool right;
};

// Filters the columns first and then builds widths, header and every row by walking the same
// `shown` list, which keeps them in step. The fixed columns take 278 pt together; on a page 612 pt
// wide with 36 pt side margins the description gets the other 262, or 338 when the tax column is
// off.
PdfItem lineTable(const Options& options, const InvoiceTemplateData& data, const QColor& accent)
{
    static const QList<ColumnSpec> all = {
        {"item", "DESCRIPTION", PdfWidth::flex(1), false},
        {"qty", "QUANTITY", PdfWidth::fixed(58), true},
        {"rate", "UNIT PRICE", PdfWidth::fixed(66), true},
        {"tax", "TAXES", PdfWidth::fixed(76), false},
        {"amount", "AMOUNT", PdfWidth::fixed(78), true},
    };
    QList<ColumnSpec> shown;
    for (const ColumnSpec& c : all) {
        // Without options all five columns stay.
        if (!options || options->column(QLatin1String(c.key))) {
            shown.append(c);
        }
    }
    QList<PdfWidth> widths;
    PdfTableRow header;
    for (const ColumnSpec& c : shown) {
        widths.append(c.width);
        header.cell(PdfText(_l(options, QStringLiteral("columns"), QLatin1String(c.key),
                               QLatin1String(c.header), /*upper=*/true))
                        .size(7.8)
                        .bold()
                        .colour(Qt::white)
                        .align(c.right ? Qt::AlignRight : Qt::AlignLeft));
    }
    header.fill(accent);
    PdfTable table(widths);
    table.rowRules(0.5, kRowRule).cellPadding(6, 5);
    table.header(header, /*repeat=*/true);

    // Description and unit are switches for parts of a cell, not columns: the first belongs to the
    // item cell, the second to the quantity.
    const bool description = !options || options->column(QStringLiteral("description"));
    const bool unit = !options || options->column(QStringLiteral("unit"));
    // Taken by value on purpose: the description may be cleared below, and the invoice data must
    // stay as it is.
    for (InvoiceLine line : data.lines) {
        if (!description) {
            line.description.clear();
        }
        PdfTableRow row;
        for (const ColumnSpec& c : shown) {
            const QString key = QLatin1String(c.key);
            if (key == QLatin1String("item")) {
                row.cell(PdfCell(invoice_kit::itemCell(line)).valign(Qt::AlignVCenter));
            } else if (key == QLatin1String("qty")) {
                const QString qty =
                    tplQty(line.qty) + QLatin1Char(' ') + (unit ? line.unit : QString());
                row.cell(
                    PdfCell(PdfText(qty).size(8.5).align(Qt::AlignRight)).valign(Qt::AlignVCenter));
            } else if (key == QLatin1String("rate")) {
                row.cell(
                    PdfCell(PdfText(tplMoney(line.rate, false)).size(8.5).align(Qt::AlignRight))
                        .valign(Qt::AlignVCenter));
            } else if (key == QLatin1String("tax")) {
                row.cell(PdfCell(PdfText(line.taxLabel).size(8)).valign(Qt::AlignVCenter));
            } else {
                // The last branch serves the amount column, but it would also catch any new key
                // added to `all` without a branch of its own. The product is rounded to cents
                // before formatting: 3 at 3.333 is 9.999 and prints as 10.00.
                row.cell(PdfCell(PdfText(tplMoney(money::roundCents(line.qty * line.rate)))
                                     .size(8.8)
                                     .bold()
                                     .align(Qt::AlignRight))
                             .valign(Qt::AlignVCenter)
                             .fill(kAmountFill));
            }
        }
        // The row has one cell for each shown column, which is what the widths given to the table
        // expect.
        table.row(row);
    }
    return table;
}

// Stacks the untaxed amount, taxes, extras, the total band and the payments. The figures come
// ready-made from the data, so a switched-off row changes nothing in the rest.
PdfItem totals(const Options& options, const InvoiceTemplateData& data, const QColor& accent)
{
    using invoice_kit::kv;
    const QString footer = QStringLiteral("footer");
    const InvoiceMoney& m = data.money;
    PdfColumn column;
    if (_footer(options, QStringLiteral("subtotal"))) {
        column.add(kv(
            _l(options, footer, QStringLiteral("subtotal_label"), QStringLiteral("Untaxed Amount")),
            tplMoney(data.untaxed()), 130, false, std::nullopt, 9));
    }
    // Discount and freight are indented, smaller and marked "incl." because they explain the
    // amount above them; they are not further steps towards the total. They show whenever they are
    // above zero, even if the untaxed row is off.
    if (m.discount > 0) {
        column.add(kv(QStringLiteral("  incl. discount"),
                      QStringLiteral("-") + tplMoney(m.discount), 130, false, kSlate, 8));
    }
    if (m.shipping > 0) {
        column.add(
            kv(QStringLiteral("  incl. freight"), tplMoney(m.shipping), 130, false, kSlate, 8));
    }
    if (_footer(options, QStringLiteral("tax"))) {
        // In this design each tax label also names the amount the tax was charged on.
        for (const invoice_kit::TaxRow& tax : _taxRows(options, data, /*withBase=*/true)) {
            column.add(kv(tax.first, tax.second, 130, false, std::nullopt, 8.8));
        }
    }
    for (const auto& extra : m.extras) {
        column.add(kv(extra.first, tplMoney(extra.second), 130, false, std::nullopt, 8.8));
    }
    column.add(PdfSpace(4));
    if (_footer(options, QStringLiteral("total"))) {
        // White text needs the accent fill of the box below it, so the band's colours belong
        // together.
        PdfRow band;
        band.align(Qt::AlignVCenter);
        band.flex(
            1, PdfText(_l(options, footer, QStringLiteral("total_label"), QStringLiteral("Total")))
                   .size(11)
                   .bold()
                   .colour(Qt::white));
        band.natural(
            PdfText(tplMoney(m.total)).size(12).bold().colour(Qt::white).align(Qt::AlignRight));
        column.add(PdfBox(band).fill(accent).radius(6).padding(QMarginsF(8, 6, 8, 6)));
    }
    // Without a payment neither row is printed, whatever the switches say, and the total band
    // closes the column. With one, each row still follows its own switch.
    if (m.paid > 0) {
        column.add(PdfSpace(4));
        if (_footer(options, QStringLiteral("payments"))) {
            column.add(
                kv(_l(options, footer, QStringLiteral("payments_label"), QStringLiteral("Paid")),
                   QStringLiteral("-") + tplMoney(m.paid), 130, false, std::nullopt, 9));
        }
        if (_footer(options, QStringLiteral("balance"))) {
            column.add(kv(
                _l(options, footer, QStringLiteral("balance_label"), QStringLiteral("Amount Due")),
                tplMoney(m.balanceDue), 130, true, accent, 10));
        }
    }
    return column;
}

// The left side of the closing row: terms, payment reference and conditions, each group with its
// own spacing so that a missing one leaves no gap.
PdfItem closingLeft(const Options& options, const InvoiceTemplateData& data, const QColor& accent)
{
    PdfColumn column;
    // Terms of "Net 30" read "Payment terms: Net 30" under the default label.
    if (!data.terms.isEmpty()) {
        column.add(PdfText(_l(options, QStringLiteral("fields"), QStringLiteral("terms"),
                              QStringLiteral("Payment terms")) +
                           QStringLiteral(": ") + data.terms)
                       .size(8.5)
                       .bold());
        column.add(PdfSpace(3));
    }
    // Printed on every invoice, since the document number is the reference a payment is matched
    // by.
    column.add(PdfText(QStringLiteral("Please use the following communication for your payment: ") +
                       data.number)
                   .size(8.3));
    if (!data.footerText.isEmpty()) {
        column.add(PdfSpace(8));
        column.add(PdfText(QStringLiteral("Terms & Conditions")).size(8).bold().colour(accent));
        column.add(slate(data.footerText, 7.3));
    }
    return column;
}

// Joins the company facts that are present, so no separator stands without a neighbour. Label
// "GST" and number "123" give "GST 123"; without a label the number stands alone, and a label
// without a number is dropped.
QString footerFacts(const InvoiceCompany& c)
{
    QStringList facts;
    const QString tax =
        c.taxLabel.isEmpty() ? c.taxNumber : c.taxLabel + QLatin1Char(' ') + c.taxNumber;
    if (!c.taxNumber.isEmpty()) {
        facts << tax;
    }
    if (!c.email.isEmpty()) {
        facts << c.email;
    }
    if (!c.phone.isEmpty()) {
        facts << QStringLiteral("P# ") + c.phone;
    }
    if (!c.website.isEmpty()) {
        facts << c.website;
    }
    return facts.join(QStringLiteral("   |   "));
}

} // namespace

// Picks the colours, sets the running header and footer, adds the numbered sections in printed
// order and hands the flow to the document at the end.
void _professional(PdfDocument& document, const InvoiceTemplateData& data,
                   const std::optional<QColor>& colour, const std::optional<PdfTheme>& theme,
                   const Options& options, const PdfPage& page)
{
    const QColor accent = colour.value_or(kDefaultAccent);
    // A chosen colour is lightened into its own tint; the fixed tint is used only with the default
    // accent.
    const QColor tint = colour ? tintOf(*colour, 0.09) : kDefaultTint;
    const QString titleText = _l(options, QStringLiteral("title"), QString(),
                                 defaultTitle(data, QStringLiteral("Invoice")));

    // The top margin of 34 and the right margin of 36 are repeated as offsets in Letterhead::paint
    // and have to be changed together with it.
    PdfFlow flow(theme, page.withMargins(QMarginsF(36, 34, 36, 30)));
    flow.header([data, accent, titleText](const PdfPageInfo& info) -> PdfItem {
        // The first page has no running header, so the letterhead starts right at the top margin,
        // which its corner panel counts on. Later pages show title, number and company instead.
        if (info.number <= 1) {
            return {};
        }
        PdfRow row;
        row.align(Qt::AlignBottom);
        row.flex(
            1, PdfText(titleText + QLatin1Char(' ') + data.number).size(11).bold().colour(accent));
        row.natural(slate(data.company.name, 8.5).align(Qt::AlignRight));
        return PdfColumn({row, PdfSpace(8)});
    });
    const QString facts = footerFacts(data.company);
    flow.footer([accent, facts](const PdfPageInfo& info) -> PdfItem {
        PdfRow row;
        row.flex(1, slate(facts, 7.5));
        row.natural(slate(QStringLiteral("Page %1 / %2").arg(info.number).arg(info.count), 7.5)
                        .align(Qt::AlignRight));
        // A slot 8 pt high with the accent line in its middle, which separates the footer text
        // from the body.
        const PdfItem rule = PdfPaint(8, [accent](QPainter& p, const QRectF& r) {
            p.save();
            p.setPen(QPen(accent, 0.8));
            p.drawLine(QPointF(r.left(), r.top() + 4), QPointF(r.right(), r.top() + 4));
            p.restore();
        });
        return PdfColumn({rule, row});
    });

    // 1. Letterhead.
    const bool logo = !options || options->company(QStringLiteral("logo"));
    // Letterhead is a block of its own rather than a row of items because the tint has to lie
    // behind both logo and text.
    flow.add(PdfItem(std::make_shared<Letterhead>(data.company, accent, tint, logo)));
    flow.space(14);

    // 3. Parties.
    PdfRow parties;
    // When bill-to is switched off, an empty item keeps the left half, so a shipping address stays
    // at the right.
    parties.flex(1, _field(options, QStringLiteral("bill_to"))
                        ? invoice_kit::partyBlock(data.billTo, 9)
                        : PdfItem(PdfSpace(0)));
    // The second block exists only when the invoice has its own ship-to party. Otherwise the
    // customer has the full width; the bill-to address is not repeated.
    if (data.shipTo) {
        parties.flex(
            1, PdfColumn({PdfText(_l(options, QStringLiteral("fields"), QStringLiteral("ship_to"),
                                     QStringLiteral("Shipping address")))
                              .size(8)
                              .bold()
                              .colour(accent),
                          invoice_kit::partyBlock(*data.shipTo, 9, false)}));
    }
    flow.add(parties);
    flow.space(12);

    // 5-6. Title and copy stamp.
    flow.add(PdfText(titleText + QLatin1Char(' ') + data.number).size(21).bold().colour(accent));
    flow.add(_copy(data, accent));
    flow.space(8);

    // 8. Key dates.
    flow.add(keyDates(options, data, accent));
    flow.space(14);

    // 10. Lines.
    flow.add(lineTable(options, data, accent));
    flow.space(14);

    // 12. Closing row.
    PdfRow closing;
    closing.flex(1, closingLeft(options, data, accent));
    closing.gap(16);
    // The totals keep 220 pt, of which their keys take 130; the notes at the left wrap in what
    // remains after the 16 pt gap.
    closing.fixed(220, totals(options, data, accent));
    flow.add(closing);
    flow.space(12);

    // 14. Signatures.
    flow.add(invoice_kit::standardSignatures(data, accent));

    // Has to follow every add above, because the flow is written out as it stands here.
    flow.into(document);
}

} // namespace invoice_design
