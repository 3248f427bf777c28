// The classic trade design: a ruled paper trade invoice in black on white. A boxed letterhead
// with the company centred in capitals, the banner between two rules, the parties beside the
// document facts, a fully ruled line grid with serial numbers, a ruled totals table with the
// amount in words, and a ruled box for the terms and the two signatures.
//
// The design prints the data as given: the template's options and colour do not reach it, except
// for a template's own title (a credit note must not be headed as an invoice either).

#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/print/invoice_templates/invoice_template_grid.h"

#include "utils/money.h"

#include <QPainter>

namespace invoice_design {

namespace {

const QColor kRule{Qt::black};
const QColor kGridHead{0xE0, 0xE0, 0xE0};
const QColor kFooter{0x42, 0x42, 0x42};
const QColor kDisc{0x21, 0x21, 0x21};

constexpr qreal kLogoSize = 46;
constexpr qreal kFactsWidth = 160;
constexpr qreal kFactsKey = 64;
constexpr qreal kTotalsWidth = 184;
constexpr qreal kTotalsKey = 90;
constexpr qreal kGap = 6;

PdfItem centred(const QString& value, qreal size, bool bold = false)
{
    return s(size, value, bold).align(Qt::AlignHCenter);
}

// Stacks the letterhead, the banner between its rules, and the parties beside the invoice facts,
// all inside one border. The facts have a fixed width, and the two addresses share what is left
// equally.
PdfItem letterheadBox(const InvoiceTemplateData& data, const QString& banner)
{
    const InvoiceCompany& c = data.company;
    PdfColumn company;
    company.add(centred(c.name.toUpper(), 16, true));
    for (const QString& line : c.addressLines) {
        company.add(centred(line, 8.5));
    }
    company.add(
        centred(QStringLiteral("Ph: ") + c.phone + QStringLiteral("   Email: ") + c.email, 8.5));
    company.add(centred(c.taxLabel + QLatin1Char(' ') + c.taxNumber, 8.5, true));

    PdfRow head;
    head.align(Qt::AlignVCenter);
    head.natural(invoice_kit::logoSlot(c, kDisc, kLogoSize));
    head.flex(1, company);
    // This blank cell is as wide as the logo's size and balances the logo on the other side.
    // Without it the company lines would be centred in the remaining space and sit to the right of
    // the middle.
    head.fixed(kLogoSize, PdfSpace(0));

    const PdfItem bannerRow =
        PdfColumn({PdfRule(0.7, kRule), PdfBox(centred(banner, 12, true)).padding(0, 3),
                   PdfRule(0.7, kRule)});

    PdfColumn facts;
    facts.add(invoice_kit::kv(QStringLiteral("Invoice No."), data.number, kFactsKey, true));
    facts.add(invoice_kit::kv(QStringLiteral("Date"), tplDate(data.date), kFactsKey));
    facts.add(invoice_kit::kv(QStringLiteral("Due date"), tplDate(data.dueDate), kFactsKey));
    facts.add(invoice_kit::kv(QStringLiteral("Terms"), data.terms, kFactsKey));
    facts.add(invoice_kit::kv(QStringLiteral("P.O. No."), data.poNumber, kFactsKey));
    facts.add(invoice_kit::kv(QStringLiteral("Ship via"), data.shipVia, kFactsKey));

    PdfRow parties;
    parties.spacing(8);
    parties.flex(1, PdfColumn({s(8, QStringLiteral("Billed to:")),
                               invoice_kit::partyBlock(data.billTo, 8.5)}));
    parties.flex(1, PdfColumn({s(8, QStringLiteral("Shipped to:")),
                               invoice_kit::partyBlock(data.shipTo.value_or(data.billTo), 8.5)}));
    parties.fixed(kFactsWidth, facts);

    PdfColumn inside;
    inside.add(head);
    inside.add(PdfSpace(kGap));
    inside.add(bannerRow);
    inside.add(PdfSpace(kGap));
    inside.add(parties);
    return PdfBox(inside).border(0.9, kRule).padding(8);
}

// Prints the goods as a ruled grid of plain strings. The cells of each row are matched to the
// columns by position, so adding, removing or moving a column means making the same change in the
// row built below.
PdfItem lineGrid(const InvoiceTemplateData& data)
{
    // Built once and reused by later invoices, which works because nothing in it depends on the
    // data. The fixed columns add up to 312 pt and the description takes the rest: on a 595 pt
    // wide A4 page with 36 pt side margins that is 523 - 312 = 211 pt.
    static const QList<RuledColumn> columns = {
        {"S.N.", PdfWidth::fixed(24), Qt::AlignHCenter},
        {"Item Code", PdfWidth::fixed(64), Qt::AlignLeft},
        {"Description of Goods", PdfWidth::flex(1), Qt::AlignLeft},
        {"Qty", PdfWidth::fixed(40), Qt::AlignRight},
        {"Unit", PdfWidth::fixed(28), Qt::AlignLeft},
        {"Rate", PdfWidth::fixed(54), Qt::AlignRight},
        {"Tax %", PdfWidth::fixed(38), Qt::AlignHCenter},
        {"Amount", PdfWidth::fixed(64), Qt::AlignRight},
    };
    QList<QStringList> rows;
    int serial = 0;
    for (const InvoiceLine& line : data.lines) {
        rows.append({
            QString::number(++serial) + QLatin1Char('.'),
            line.sku,
            line.name,
            tplQty(line.qty),
            line.unit,
            tplMoney(line.rate, /*sign=*/false),
            // A rate that prints as zero reads as no tax.
            money::roundCents(line.taxRate) == 0 ? QStringLiteral("-") : tplQty(line.taxRate),
            tplMoney(line.amount(), /*sign=*/false),
        });
    }
    return ruledGrid(columns, rows,
                     {0.7, kRule, QMarginsF(3, 2.5, 3, 2.5), kGridHead, pdfcolour::ink, 8.3});
}

// A 0.7 pt rule across the middle of a 6 pt space.
PdfItem divider()
{
    return PdfPaint(6, [](QPainter& p, const QRectF& r) {
        // Saving and restoring the painter keeps this pen from affecting whatever is drawn next.
        p.save();
        p.setPen(QPen(kRule, 0.7));
        p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        p.restore();
    });
}

// One table row with two cells: the total in words on the left and the figures on the right. Both
// the words and the Grand Total come from m.total, so they cannot disagree about the amount.
PdfItem totalsTable(const InvoiceTemplateData& data)
{
    using invoice_kit::kv;
    const InvoiceMoney& m = data.money;
    PdfColumn words;
    words.add(s(8, QStringLiteral("Amount in words:")));
    words.add(s(9, tplAmountInWords(m.total), true));

    PdfColumn rows;
    rows.add(kv(QStringLiteral("Sub total"), tplMoney(m.subtotal), kTotalsKey));
    // Discount and freight appear only when above zero, and the discount gets its minus sign here.
    // The taxes and extras below have no such test: each entry in the data becomes a row.
    if (aboveZero(m.discount)) {
        rows.add(kv(QStringLiteral("Less discount"), QStringLiteral("-") + tplMoney(m.discount),
                    kTotalsKey));
    }
    if (aboveZero(m.shipping)) {
        rows.add(kv(QStringLiteral("Add freight"), tplMoney(m.shipping), kTotalsKey));
    }
    for (const InvoiceTax& tax : m.taxes) {
        rows.add(kv(tax.label, tplMoney(tax.amount), kTotalsKey));
    }
    for (const auto& extra : m.extras) {
        rows.add(kv(extra.first, tplMoney(extra.second), kTotalsKey));
    }
    rows.add(divider());
    rows.add(
        kv(QStringLiteral("Grand Total"), tplMoney(m.total), kTotalsKey, true, std::nullopt, 10));
    // Received and Balance appear together and only once something has been paid. On an unpaid
    // invoice the Grand Total is the last figure.
    if (aboveZero(m.paid)) {
        rows.add(
            kv(QStringLiteral("Received"), QStringLiteral("-") + tplMoney(m.paid), kTotalsKey));
        rows.add(kv(QStringLiteral("Balance"), tplMoney(m.balanceDue), kTotalsKey, true));
    }

    PdfTable table({PdfWidth::flex(1), PdfWidth::fixed(kTotalsWidth)});
    table.grid(0.7, kRule).cellPadding(QMarginsF(3, 2.5, 3, 2.5));
    table.row(PdfTableRow({words, rows}));
    return table;
}

PdfItem termsBox(const InvoiceTemplateData& data)
{
    const InvoiceSignatures& signatures = data.signatures;
    PdfColumn terms;
    terms.add(s(8, QStringLiteral("Terms & Conditions"), true));
    // The customary "errors and omissions excepted" note fills the space when the data has no
    // footer text of its own.
    terms.add(s(7.5, data.footerText.isEmpty() ? QStringLiteral("E. & O.E.") : data.footerText));
    terms.add(PdfSpace(16));
    terms.add(s(8.5, signatures.receiverName + QStringLiteral("  ______________________")));
    terms.add(PdfSpace(14));
    terms.add(s(8.5, QStringLiteral("Receiver's Signature  ___________________")));

    // The stock caption is spelt the way this design's customers write it.
    const QString signatory = signatures.authorised == QLatin1String("Authorized Signatory")
                                  ? QStringLiteral("Authorised Signatory")
                                  : signatures.authorised;
    PdfColumn sign;
    sign.add(s(9, QStringLiteral("For ") + data.company.name, true).align(Qt::AlignRight));
    // The empty space leaves room for a signature or stamp between the company name and the
    // caption.
    sign.add(PdfSpace(42));
    sign.add(s(9, signatory, true).align(Qt::AlignRight));

    PdfRow row;
    row.flex(1, terms);
    row.gap(12);
    row.natural(sign);
    return PdfBox(row).border(0.7, kRule).padding(6);
}

} // namespace

// Draws the invoice into the caller's document: it settles the title, registers the running header
// and footer, then adds the four boxes from top to bottom. The document is only filled here, and
// finishing it is left to the caller.
void _classicTrade(PdfDocument& document, const InvoiceTemplateData& data,
                   const std::optional<PdfTheme>& theme, const Options& options,
                   const PdfPage& page)
{
    const QString title = _l(options, QStringLiteral("title"), QString(),
                             defaultTitle(data, QStringLiteral("Invoice")));
    // The copy label joins the title in capitals, so "Invoice" with the label "Duplicate" gives
    // "INVOICE - DUPLICATE". The header of later pages uses the title as written, without the
    // label.
    const QString banner = data.copyLabel.isEmpty()
                               ? title.toUpper()
                               : title.toUpper() + QStringLiteral(" - ") + data.copyLabel.toUpper();

    PdfFlow flow(theme, page.withMargins(QMarginsF(36, 34, 36, 30)));
    const QString continued = data.company.name + QStringLiteral(" \u2014 ") + title +
                              QLatin1Char(' ') + data.number + QStringLiteral(" (continued)");
    flow.header([continued](const PdfPageInfo& info) -> PdfItem {
        // The first page already has the full letterhead, so it gets an empty header. From page
        // two on, a single line names the company and the invoice, so a loose sheet can be matched
        // to its document.
        if (info.number <= 1) {
            return {};
        }
        return PdfColumn({s(9, continued, true), PdfSpace(kGap)});
    });
    // The footer keeps its own copy of the data, so it does not depend on the caller's reference
    // when each page is drawn.
    flow.footer([data](const PdfPageInfo& info) -> PdfItem {
        return invoice_kit::pageFooter(info, data, kFooter);
    });

    flow.add(letterheadBox(data, banner));
    flow.space(kGap);
    flow.add(lineGrid(data));
    flow.space(kGap);
    flow.add(totalsTable(data));
    flow.space(kGap);
    flow.add(termsBox(data));
    flow.into(document);
}

} // namespace invoice_design
