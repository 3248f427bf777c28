/*
 * Builds the pieces of an invoice page that a design places in its flow, from signature boxes and
 * key-value rows to the logo and the page footer. Most functions return a PdfItem put together
 * from columns, rows and boxes, which the caller nests or adds like any other item. The logo is
 * drawn by hand through a QPainter, either directly into a rectangle or wrapped as an item for the
 * flow. No invoice data is kept between calls, and hand painting restores the painter state it
 * changes.
 */
#include "retail/print/invoice_templates/invoice_template_kit.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace invoice_kit {

namespace {

PdfText styled(const QString& text, qreal size, const QColor& colour, bool bold = false)
{
    return PdfText(text).size(size).colour(colour).bold(bold);
}

// A rule 0.5 pt thick, `below` points under the slot's top, from `from` to `to` short of the
// slot's ends.
PdfItem slotRule(qreal from, qreal to, qreal below)
{
    // The item takes 10 pt of height. In the 60 pt Date slot, with 4 and 0 cut off the ends and 8
    // below the top, the line runs from x = 4 to x = 60 at y = 8. A slot too narrow for its cuts
    // draws nothing.
    return PdfPaint(
        10,
        [from, to, below](QPainter& p, const QRectF& r) {
            const qreal x1 = r.left() + from;
            const qreal x2 = r.right() - to;
            if (x2 <= x1) {
                return;
            }
            p.save();
            p.setPen(QPen(grey::nameDate, 0.5));
            p.drawLine(QPointF(x1, r.top() + below), QPointF(x2, r.top() + below));
            p.restore();
        },
        0);
}

} // namespace

PdfItem signatureBox(const QString& caption, const QColor& line, qreal width, bool nameAndDate,
                     const std::optional<QString>& over)
{
    PdfColumn column;
    // The test is for a value, not for text: an empty string still takes this branch. The gap is
    // 20 pt here instead of 28 because the text above it already takes some height.
    if (over) {
        column.add(PdfText(*over).size(8.5).bold());
        column.add(PdfSpace(20));
    } else {
        column.add(PdfSpace(28));
    }
    column.add(PdfRule(0.8, line));
    column.add(PdfSpace(3));
    column.add(styled(caption, 8, grey::caption));
    if (nameAndDate) {
        column.add(PdfSpace(10));
        PdfRow row;
        row.natural(styled(QStringLiteral("Name:"), 7.5, grey::secondary));
        row.flex(1, slotRule(4, 10, 8));
        row.natural(styled(QStringLiteral("Date:"), 7.5, grey::secondary));
        row.fixed(60, slotRule(4, 0, 8));
        column.add(row);
    }
    return PdfBox(column).width(width);
}

// With the base, label "GST" on a base of 100 reads "GST on " and the formatted 100. Amounts are
// formatted here, so callers get finished texts and cannot sum them.
QList<TaxRow> taxLines(const InvoiceTemplateData& data, bool withBase)
{
    QList<TaxRow> rows;
    for (const InvoiceTax& tax : data.money.taxes) {
        const QString label =
            withBase ? tax.label + QStringLiteral(" on ") + tplMoney(tax.base) : tax.label;
        rows.append({label, tplMoney(tax.amount)});
    }
    return rows;
}

PdfItem kv(const QString& key, const QString& value, qreal width, bool bold,
           const std::optional<QColor>& kColor, qreal size)
{
    PdfRow row;
    row.fixed(width, styled(key, size, kColor.value_or(grey::secondary)));
    // The value takes what the fixed key cell leaves, so pairs stacked with the same key width
    // line up their values.
    row.flex(1, PdfText(value).size(size).bold(bold));
    return PdfBox(row).padding(0, 1.2);
}

PdfItem partyBlock(const InvoiceParty& party, qreal size, bool boldName)
{
    PdfColumn column;
    column.add(PdfText(party.name).size(size + 0.5).bold(boldName));
    for (const QString& line : party.lines) {
        column.add(PdfText(line).size(size));
    }
    // Only phone and e-mail are skipped when empty; the address lines above are added as they
    // come, so blank ones have to be dropped before the party gets here.
    for (const QString& text : {party.phone, party.email}) {
        if (!text.isEmpty()) {
            column.add(PdfText(text).size(size));
        }
    }
    return column;
}

// Runs of white space count as one separator and empty parts are skipped, so every word has a
// first character to read. "Sample Customer Ltd." gives "SC", "acme" gives "A", and a blank name
// gives an empty string.
QString logoInitials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.split(blanks, Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        initials += words.at(i).at(0);
    }
    return initials.toUpper();
}

void paintLogo(QPainter& p, const QRectF& rect, const InvoiceCompany& company, const QColor& colour,
               qreal size)
{
    p.save();
    if (company.logo) {
        const QImage image = QImage::fromData(*company.logo);
        if (!image.isNull()) {
            // The picture keeps its shape inside the 2.4 to 1 box, at the left and centred in
            // height. With size 44 the box is 105.6 by 44; a 400 by 100 image becomes 105.6 by
            // 26.4 and starts 8.8 below the top.
            const QSizeF fitted =
                QSizeF(image.size()).scaled(QSizeF(2.4 * size, size), Qt::KeepAspectRatio);
            const QRectF target(rect.left(), rect.top() + (size - fitted.height()) / 2,
                                fitted.width(), fitted.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image);
            // This early return needs its own restore to match the save at the top.
            p.restore();
            return;
        }
    }
    // Reached both without logo data and when the data does not decode.
    const QRectF circle(rect.left(), rect.top(), size, size);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(circle);
    const QString initials = pdfSafeText(logoInitials(company.name));
    // A blank company name leaves a plain coloured circle.
    if (!initials.isEmpty()) {
        p.setFont(pdfFont(0.36 * size, /*bold=*/true));
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter, initials);
    }
    p.restore();
}

PdfItem logoSlot(const InvoiceCompany& company, const QColor& colour, qreal size)
{
    // A logo that does not decode draws the initials, like no logo at all.
    const bool image = company.logo && !QImage::fromData(*company.logo).isNull();
    // The last argument follows what paintLogo will draw: the wide box for a picture, a square for
    // the circle. Both decide by the same decoding test and must keep doing so.
    return PdfPaint(
        size,
        [company, colour, size](QPainter& p, const QRectF& r) {
            paintLogo(p, r, company, colour, size);
        },
        image ? 2.4 * size : size);
}

PdfItem pageFooter(const PdfPageInfo& page, const InvoiceTemplateData& data, const QColor& color,
                   const std::optional<QString>& left)
{
    // Only an absent `left` gives the default; an empty string passed in stays empty.
    const QString leftText = left.value_or(data.title + QLatin1Char(' ') + data.number +
                                           QStringLiteral("  \u00B7  ") + data.company.name);
    PdfRow row;
    row.flex(1, styled(leftText, 7.5, color));
    row.natural(styled(QStringLiteral("Page %1 of %2").arg(page.number).arg(page.count), 7.5, color)
                    .align(Qt::AlignRight));
    return PdfColumn({PdfSpace(8), row});
}

PdfItem standardSignatures(const InvoiceTemplateData& data, const QColor& line)
{
    PdfRow row;
    // The two boxes differ in height, since only the customer's has the Name and Date row, so they
    // are lined up at their lower edges.
    row.align(Qt::AlignBottom);
    row.fixed(210, signatureBox(QStringLiteral("Customer Signature (goods received)"), line, 210,
                                /*nameAndDate=*/true));
    row.flex(1, PdfSpace(0));
    row.fixed(190, signatureBox(data.signatures.authorised, line, 190, false,
                                QStringLiteral("For ") + data.company.name));
    return row;
}

PdfItem itemCell(const InvoiceLine& line)
{
    const QString head = line.sku.isEmpty()
                             ? line.name
                             : QStringLiteral("[") + line.sku + QStringLiteral("] ") + line.name;
    PdfColumn column;
    column.add(PdfText(head).size(8.5).bold());
    if (!line.description.isEmpty()) {
        column.add(styled(line.description, 7.5, grey::secondary));
    }
    return column;
}

} // namespace invoice_kit
