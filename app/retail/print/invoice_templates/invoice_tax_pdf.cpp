// The dedicated tax invoice of a saved sale: gathered from the sale map, the till's location
// row and the document totals, then laid out as one A4 flow.
#include "retail/print/invoice_templates/invoice_tax_pdf.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/invoice_templates/invoice_foreign_figures.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/sales/sales_names.h"
#include "retail/services/business_currencies.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QLocale>

#include <cmath>
#include <exception>

namespace {

const QColor kDark{0x1B, 0x24, 0x39};
const QColor kBody{0x1F, 0x2A, 0x44};
const QColor kMuted{0x6B, 0x74, 0x90};
const QColor kBorder{0xC9, 0xCF, 0xDF};
const QColor kBand{0xED, 0xF0, 0xF7};
const QColor kWhite{0xFF, 0xFF, 0xFF};

// The number of table rows an invoice is filled up to. A sale of three lines gets five blank rows,
// while one with eight or more gets none. Component lines count as rows too.
constexpr int kMinRows = 8;
constexpr qreal kLogoHeight = 48;
constexpr qreal kLogoMaxWidth = 200;
// A logo handed in is already checked by the template data; these keep a stray one harmless.
constexpr qsizetype kLogoMaxBytes = 2 * 1024 * 1024;
constexpr int kLogoMaxSide = 4096;

QString cleaned(const QJsonValue& value)
{
    return cleanedText(value.toVariant());
}

// Reads a JSON number without ever returning NaN or infinity: a value that cannot be read as a
// number, or is not finite, becomes 0. Quantities and prices pass through here before they are
// multiplied, so one bad field gives a zero amount and cannot spoil the arithmetic after it.
double num(const QJsonValue& value)
{
    const std::optional<double> v = taxvalues::numberOf(value);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// Joins the parts that have text, so a missing field leaves no doubled separator. The list is
// taken by value because the empty entries are removed from it. For example "Leeds", "" and "LS1"
// with ", " give "Leeds, LS1".
QString joined(QStringList parts, const QString& separator)
{
    parts.removeAll(QString());
    return parts.join(separator);
}

// A rate as the shortest decimal that reads back the same, always with a fraction ("2.0").
QString rateText(double rate)
{
    // The C locale keeps the decimal point a full stop whatever the device language, which the
    // test below relies on. A rate of 2 comes out as "2" and becomes "2.0", while 1.25 already has
    // its point and stays as it is.
    QString text = QLocale::c().toString(rate, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

bool isRefund(const QJsonObject& payment)
{
    return invoice_doc_totals::isRefundFlag(payment.value(QStringLiteral("is_return")));
}

// Turns the optional bytes into an image, with a null image as the one answer for every refusal:
// no bytes, too many bytes, undecodable data or a side that is too long. header() tests for that
// null image and then leaves the logo out, so a bad logo does not stop the invoice.
QImage logoImage(const std::optional<QByteArray>& bytes)
{
    // The byte limit is tested before decoding, so an oversized input costs nothing to refuse. The
    // side limits have to wait until the picture has been decoded.
    if (!bytes || bytes->isEmpty() || bytes->size() > kLogoMaxBytes) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(*bytes) || image.width() > kLogoMaxSide ||
        image.height() > kLogoMaxSide) {
        return {};
    }
    return image;
}

// ---- gathered values -----------------------------------------------------------------------

struct Seller {
    QString name;
    QString addressLine;
    QString contactLine;
};

// Everything the page prints, filled completely by buildTaxInvoicePdf before any layout starts.
// Page reads it through a reference and does no lookups of its own, so a new printed value needs a
// field here and an assignment there.
struct Gathered {
    Seller seller;
    QString number;
    QDateTime date;
    QString customerName;
    // The lines under the customer's name, separated by newlines. It is empty when no contact was
    // resolved, and parties() then prints the name alone.
    QString customerBlock;
    QString shipTo;
    QJsonArray payments;
    QString status;
    QString notes;
    // Empty when the sale's reference does not yield an order, in which case build() leaves out
    // the whole strip.
    QString amazonOrder;
    invoice_doc_totals::InvoiceDocTotals totals;
    QList<TaxInvoiceLine> lines;
    // Set when the sale is billed in a foreign currency. Its presence switches the amounts in the
    // items, payments and totals to that currency, so test it before reading any foreign figure.
    std::optional<FxFigures> fx;
    QString homeCode;
    QString payLabels; // the business's custom pay-method labels
    int fillerRows = 0;
    QString copyLabel;
    QImage logo;
};

// Reads the letterhead from the till's location row. The query needs both ids to match, so a
// location id belonging to another business finds nothing. A failed query or a missing row returns
// an empty Seller, and the invoice is still produced without those details.
QCoro::Task<Seller> sellerOf(qint64 location, qint64 business)
{
    Seller s;
    LocalDB db;
    const QVariantList args{location, business};
    const QString sql =
        QStringLiteral("SELECT name, mobile, email, landmark, city, state, zip_code, country FROM "
                       "business_locations WHERE id = ? AND business_id = ? LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty() || rows.value.isEmpty()) {
        co_return s;
    }
    const QVariantMap row = rows.value.first();
    // This lambda refers to the local row, so it must be used while that row is alive. It cleans
    // each column in the same way, which lets joined() drop the blank ones.
    const auto text = [&row](const char* key) {
        return cleanedText(row.value(QLatin1String(key)));
    };
    s.name = text("name");
    s.addressLine =
        joined({text("landmark"), text("city"), text("state"), text("zip_code"), text("country")},
               QStringLiteral(", "));
    const QString mobile = text("mobile");
    s.contactLine =
        joined({mobile.isEmpty() ? QString() : QStringLiteral("Mobile: ") + mobile, text("email")},
               QStringLiteral("  |  "));
    co_return s;
}

QString customerNameOrEmpty(const RetailContact& contact)
{
    return contactDisplayName(contact.businessName, contact.isCompany, contact.name);
}

// Builds the customer's details in a fixed order: business name, address, mobile, tax number.
// Blank entries are added freely, because joined() drops them at the end.
QString customerBlockOf(const RetailContact& c)
{
    QStringList lines;
    // The business name gets its own line here only if it differs from the name already printed in
    // bold above this block. Without the comparison a company would appear twice.
    if (!c.businessName.isEmpty() && c.businessName != customerNameOrEmpty(c)) {
        lines << c.businessName;
    }
    QStringList address;
    for (const QString& part :
         {c.addressLine1, c.addressLine2,
          joined({c.city, c.state, c.zipCode}, QStringLiteral(", ")), c.country}) {
        if (!part.trimmed().isEmpty()) {
            address << part;
        }
    }
    // The single shipping address stands in when none of the structured address parts has text.
    // One filled part, even just the country, is enough to make the structured address win.
    lines << (address.isEmpty() ? c.shippingAddress.trimmed() : address.join(QLatin1Char('\n')));
    lines << c.mobile;
    if (!c.taxNumber.isEmpty()) {
        lines << QStringLiteral("Tax No: ") + c.taxNumber;
    }
    return joined(lines, QStringLiteral("\n"));
}

// Makes the STATUS text from the sale's payment state and the methods used. Known states map to
// fixed words. For an unknown or missing state the word depends on whether any payment rows exist.
QString statusOf(const QJsonObject& sale, const QJsonArray& payments, const QString& labels)
{
    const QString key = cleaned(sale.value(QStringLiteral("payment_status"))).toLower();
    QString word;
    if (key == QLatin1String("paid")) {
        word = QStringLiteral("Paid");
    } else if (key == QLatin1String("partial")) {
        word = QStringLiteral("Partially paid");
    } else if (key == QLatin1String("due")) {
        word = QStringLiteral("Payment due");
    } else if (key == QLatin1String("overdue")) {
        word = QStringLiteral("Overdue");
    } else {
        word = payments.isEmpty() ? QStringLiteral("Unpaid") : QStringLiteral("Paid");
    }
    QStringList methods;
    for (const QJsonValue& v : payments) {
        const QJsonObject p = v.toObject();
        // Refunds are skipped so that the status names the methods the customer paid with, not
        // those used to give money back.
        if (!v.isObject() || isRefund(p)) {
            continue;
        }
        const QString label = payMethodLabel(
            taxvalues::textOf(p.value(QStringLiteral("method"))).value_or(QString()), labels);
        // Each label is listed once, in the order of first use. Two card payments and one in cash
        // name the card method once and then cash.
        if (!label.isEmpty() && !methods.contains(label)) {
            methods << label;
        }
    }
    return methods.isEmpty() ? word
                             : word + QStringLiteral(" - ") + methods.join(QStringLiteral(", "));
}

// Converts the sale's lines into printable ones, skipping entries that are not objects. The result
// keeps component lines in place, because the foreign prices are later looked up by position in
// this same list.
QList<TaxInvoiceLine> printedLines(const QJsonArray& saleLines,
                                   const QHash<QString, QString>& variationNames,
                                   const QDateTime& date)
{
    QList<TaxInvoiceLine> lines;
    int parents = 0;
    for (const QJsonValue& v : saleLines) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject l = v.toObject();
        TaxInvoiceLine line;
        // Any non-blank children_type marks a component of the item above it. Such a line is
        // printed indented, with a quantity but no number or prices.
        line.isChild = !cleaned(l.value(QStringLiteral("children_type"))).isEmpty();
        if (!line.isChild) {
            ++parents;
        }
        // Only parent lines advance the number, so a parent, its component and another parent get
        // 1, 1 and 2. The component's number is not printed, and the customer sees an unbroken 1,
        // 2.
        line.no = parents;
        line.qty = num(l.value(QStringLiteral("quantity")));
        line.unitPrice = num(l.value(QStringLiteral("unit_price")));
        // The amount is worked out from quantity and unit price, so 3 at 2.50 gives 7.50. Since
        // num() turns unreadable input into 0, either field being unreadable gives an amount of 0.
        line.amount = line.qty * line.unitPrice;
        line.name = invoice_pdf::lineItemName(l, variationNames) +
                    invoice_pdf::traceabilityLinesFor(l, date);
        lines << line;
    }
    return lines;
}

// The width of a text in points, as the PDF (72 dpi) lays it out.
qreal pointsWide(const QFont& font, const QString& text)
{
    // This one-pixel image is never drawn on. It exists to carry the resolution: at 72 dots per
    // inch one pixel equals one point, so the advance needs no conversion. Measured against the
    // screen instead, the width would change with the display's density.
    QImage device(1, 1, QImage::Format_Mono);
    const int dotsPerMeter = qRound(72 / 0.0254);
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return QFontMetricsF(font, &device).horizontalAdvance(text);
}

// ---- blocks --------------------------------------------------------------------------------

PdfStyle labelStyle()
{
    PdfStyle s;
    s.size = 7.5;
    s.bold = true;
    s.colour = kWhite;
    s.letterSpacing = 0.4;
    return s;
}

PdfItem boxLabel(const QString& text)
{
    return PdfBox(PdfText(text, labelStyle()).noWrap()).fill(kDark).padding(QMarginsF(6, 4, 6, 4));
}

PdfItem boxValue(const QString& text, bool bold = false)
{
    return PdfBox(PdfText(text).size(8.5).bold(bold).colour(kBody)).padding(QMarginsF(7, 4, 7, 4));
}

PdfItem panel(const QString& title, const PdfItem& content, std::optional<qreal> height = {})
{
    // The height is the least the panel takes: a long address or note makes it grow.
    PdfBox box(PdfColumn({boxLabel(title), PdfBox(content).padding(7)}));
    box.border(0.5, kBorder);
    if (height) {
        box.minHeight(*height);
    }
    return box;
}

PdfCell th(const QString& text, Qt::Alignment align = Qt::AlignLeft)
{
    return PdfCell(PdfText(text, labelStyle()).align(align)).padding(QMarginsF(6, 5, 6, 5));
}

// A price column keeps its width unless its heading (with a currency code) needs more: the
// heading stays on one line.
qreal headingWidth(const QString& heading, qreal width)
{
    // The measured glyphs do not include letter spacing, so 0.4 pt is added for each character,
    // then 14 pt for the 12 pt of side padding in th() and a little slack. For "UNIT PRICE EUR",
    // 14 characters, that is 5.6 + 14 = 19.6 pt on top of the text. The size, weight and spacing
    // here must match labelStyle(), or the heading may wrap.
    const qreal needed = pointsWide(pdfFont(7.5, true), heading) + 0.4 * qreal(heading.size()) + 14;
    return std::max(width, std::ceil(needed));
}

PdfCell td(const QString& text, Qt::Alignment align = Qt::AlignLeft, bool bold = false)
{
    return PdfCell(PdfText(text).size(8.5).bold(bold).colour(kBody).align(align))
        .padding(QMarginsF(6, 5, 6, 5));
}

struct TotalRow {
    QString label;
    QString value;
    QString prefix; // shown after the label when set
    bool strong = false;
};

// Draws one line of the totals box: the label takes the free width, and the sign and value keep
// their natural width at the right. A strong row has white text, which needs the dark fill added
// below to be readable. Each row brings its own rule underneath.
PdfItem totalRowItem(const TotalRow& r)
{
    PdfRow row;
    row.align(Qt::AlignVCenter);
    if (r.strong) {
        row.flex(1, PdfText(r.label).size(9.5).bold().colour(kWhite));
    } else {
        row.flex(1, PdfText(r.label).size(8.5).colour(kBody));
    }
    if (!r.prefix.isEmpty()) {
        row.natural(PdfText(r.prefix).size(7.5).colour(kMuted).noWrap());
    }
    row.gap(3);
    if (r.strong) {
        row.natural(PdfText(r.value).size(10.5).bold().colour(kWhite).noWrap());
    } else {
        row.natural(PdfText(r.value).size(8.5).colour(kBody).noWrap());
    }
    PdfBox box(row);
    box.padding(QMarginsF(8, 4.5, 8, 4.5));
    if (r.strong) {
        box.fill(kDark);
    }
    return PdfColumn({box, PdfRule(0.5, kBorder)});
}

// ---- the page ------------------------------------------------------------------------------

class Page {
public:
    explicit Page(const Gathered& g) : g(g) {}

    void build(PdfFlow& flow) const
    {
        flow.add(header());
        flow.space(10);
        flow.add(infoBox());
        if (!g.amazonOrder.isEmpty()) {
            flow.space(4);
            flow.add(PdfBox(PdfRow()
                                .align(Qt::AlignVCenter)
                                .stretch()
                                .natural(boxLabel(QStringLiteral("AMAZON ORDER")))
                                .flex(1, boxValue(g.amazonOrder, true)))
                         .border(0.5, kBorder));
        }
        flow.space(8);
        flow.add(parties());
        flow.space(8);
        flow.add(itemsTable());
        flow.space(8);
        // Payments, notes and signatures are stacked in one column beside the totals, sharing the
        // width five to four after the gap. A long payment list therefore pushes the notes and
        // signatures down without moving the totals.
        flow.add(PdfRow()
                     .flex(5, PdfColumn({paymentsPanel(), PdfSpace(6), notesPanel(), PdfSpace(22),
                                         signatures()}))
                     .gap(8)
                     .flex(4, totalsBox()));
        flow.space(14);
        flow.add(
            PdfBox(PdfText(QStringLiteral("Thank you for your business.")).size(8).colour(kMuted))
                .fill(kBand)
                .padding(QMarginsF(8, 5, 8, 5)));
    }

private:
    // Picks the figure for the currency the invoice is printed in. Callers work out both arguments
    // up front, so they pass 0 as the foreign one when there is no foreign currency; that 0 is
    // then ignored.
    QString money(double home, double foreign) const
    {
        return g.fx ? g.fx->money(foreign) : RetailFmt::money(home);
    }

    PdfItem header() const
    {
        PdfColumn left;
        if (!g.logo.isNull()) {
            const QSizeF natural(g.logo.width(), g.logo.height());
            // The smaller of the two ratios keeps the proportions and respects both limits. A 400
            // by 100 logo gives min(0.48, 0.5) and prints at 192 by 48 pt; a 600 by 100 one is
            // held by its width and prints at 200 by about 33. Smaller pictures are enlarged by
            // the same rule. The sides cannot be zero, since a null image was ruled out above.
            const qreal scale =
                std::min(kLogoHeight / natural.height(), kLogoMaxWidth / natural.width());
            left.add(PdfImage(g.logo, natural * scale).align(Qt::AlignLeft));
            left.add(PdfSpace(4));
        }
        left.add(PdfText(g.seller.name).size(22).bold().colour(kDark));
        if (!g.seller.addressLine.isEmpty()) {
            left.add(PdfText(g.seller.addressLine).size(8).colour(kMuted));
        }
        if (!g.seller.contactLine.isEmpty()) {
            left.add(PdfText(g.seller.contactLine).size(8).bold().colour(kBody));
        }
        PdfStyle word;
        word.size = 24;
        word.bold = true;
        word.colour = kBody;
        word.letterSpacing = 1;
        PdfColumn right({PdfText(QStringLiteral("INVOICE"), word).align(Qt::AlignRight).noWrap()});
        if (!g.copyLabel.isEmpty()) {
            // The stamp draws from its left edge, so it gets a slot as wide as its box.
            const QString label = g.copyLabel.toUpper();
            const qreal width = pointsWide(pdfFont(7.5, true), label) + 1.2 * label.size() + 14;
            // The empty flexible cell takes up the spare width and pushes the stamp's slot to the
            // right, under the word above it.
            right.add(PdfRow().flex(1, PdfSpace(0)).fixed(width, pdfCopyStamp(g.copyLabel)));
        }
        return PdfRow().flex(1, left).natural(right);
    }

    PdfItem infoBox() const
    {
        // A dash keeps the cell from looking blank when there is no status text.
        const QString status = g.status.isEmpty() ? QStringLiteral("-") : g.status;
        return PdfBox(PdfRow()
                          .align(Qt::AlignVCenter)
                          .stretch()
                          .natural(boxLabel(QStringLiteral("INVOICE NO.")))
                          .flex(3, boxValue(g.number, true))
                          .natural(boxLabel(QStringLiteral("DATE")))
                          .flex(4, boxValue(g.date.toString(QStringLiteral("dd/MM/yyyy HH:mm"))))
                          .natural(boxLabel(QStringLiteral("STATUS")))
                          .flex(3, boxValue(status)))
            .border(0.5, kBorder);
    }

    PdfItem parties() const
    {
        PdfColumn customer({PdfText(g.customerName).size(9).bold().colour(kBody)});
        if (!g.customerBlock.isEmpty()) {
            customer.add(PdfText(g.customerBlock).size(8).colour(kBody));
        }
        return PdfRow()
            .stretch()
            .flex(1, panel(QStringLiteral("CUSTOMER"), customer, 62))
            .gap(8)
            .flex(1,
                  panel(QStringLiteral("SHIP TO"), PdfText(g.shipTo).size(8).colour(kMuted), 62));
    }

    PdfItem itemsTable() const
    {
        // With a foreign currency its code goes into the two price headings, and the cells below
        // carry bare numbers. The same heading text has to be used for measuring the column and
        // for printing it.
        const QString code = g.fx ? QLatin1Char(' ') + g.fx->currency : QString();
        const QString unitHeading = QStringLiteral("UNIT PRICE") + code;
        const QString amountHeading = QStringLiteral("SUBTOTAL") + code;
        PdfTable table({PdfWidth::fixed(24), PdfWidth::flex(1), PdfWidth::fixed(78),
                        PdfWidth::fixed(headingWidth(unitHeading, 72)),
                        PdfWidth::fixed(headingWidth(amountHeading, 76))});
        table.grid(0.5, kBorder).cellPadding(6, 5);
        table.header(
            PdfTableRow({th(QStringLiteral("#"), Qt::AlignHCenter), th(QStringLiteral("PRODUCT")),
                         th(QStringLiteral("QUANTITY"), Qt::AlignRight),
                         th(QStringLiteral("UNIT PRICE") + code, Qt::AlignRight),
                         th(QStringLiteral("SUBTOTAL") + code, Qt::AlignRight)})
                .fill(kDark),
            /*repeat=*/true);
        for (qsizetype i = 0; i < g.lines.size(); ++i) {
            const TaxInvoiceLine& line = g.lines[i];
            const QString qty = RetailFmt::qty(line.qty);
            // A component leaves its price cells empty, even though printedLines() worked out an
            // amount for it. The loop still advances i, which keeps the following lines matched
            // with their foreign prices.
            if (line.isChild) {
                table.row(PdfTableRow({td(QString()), td(QStringLiteral("   + ") + line.name),
                                       td(qty, Qt::AlignRight), td(QString()), td(QString())}));
                continue;
            }
            // The foreign lists are read by the line's position in g.lines, components included.
            // QList::value() returns 0 for a position past the end, so a short list prints a zero
            // instead of reading out of bounds.
            const double unit = g.fx ? g.fx->unitPrices.value(i) : line.unitPrice;
            const double amount = g.fx ? g.fx->lineAmounts.value(i) : line.amount;
            table.row(PdfTableRow({td(QString::number(line.no), Qt::AlignHCenter),
                                   td(line.name, Qt::AlignLeft, true), td(qty, Qt::AlignRight),
                                   td(RetailFmt::amount(unit), Qt::AlignRight),
                                   td(RetailFmt::amount(amount), Qt::AlignRight, true)}));
        }
        // Blank rows have the same five cells as the real ones, so the grid stays complete down to
        // the minimum length.
        for (int i = 0; i < g.fillerRows; ++i) {
            table.row(PdfTableRow(
                {td(QString()), td(QString()), td(QString()), td(QString()), td(QString())}));
        }
        return table;
    }

    PdfItem paymentsPanel() const
    {
        PdfColumn rows;
        rows.spacing(2);
        for (const QJsonValue& v : g.payments) {
            const QJsonObject p = v.toObject();
            // Refunds stay in this list, unlike in the status text. They are told apart by the
            // word after the label and the minus sign in front of the amount.
            const bool refund = isRefund(p);
            QString label = payMethodLabel(
                taxvalues::textOf(p.value(QStringLiteral("method"))).value_or(QString()),
                g.payLabels);
            const QString reference = paymentReferenceOf(p);
            if (!reference.isEmpty()) {
                label += QStringLiteral(" #") + reference;
            }
            if (refund) {
                label += QStringLiteral(" (refund)");
            }
            const std::optional<QDateTime> paidOn =
                invoiceDateTimeOf(cleaned(p.value(QStringLiteral("paid_on"))));
            if (paidOn) {
                label += QStringLiteral("  ") + paidOn->toString(QStringLiteral("MM/dd/yyyy"));
            }
            // A foreign invoice converts each payment with the invoice's own rate and writes the
            // currency code in front. Otherwise the stored amount is printed as home money.
            const QString amount = g.fx ? g.fx->currency + QLatin1Char(' ') +
                                              RetailFmt::amount(fxPaymentAmount(p, g.fx->rate))
                                        : RetailFmt::money(num(p.value(QStringLiteral("amount"))));
            rows.add(PdfRow()
                         .flex(1, PdfText(label).size(8).colour(kBody))
                         .natural(PdfText((refund ? QStringLiteral("-") : QString()) + amount)
                                      .size(8.5)
                                      .bold()
                                      .colour(kBody)
                                      .noWrap()));
        }
        if (g.payments.isEmpty()) {
            rows.add(PdfText(QStringLiteral("No payments recorded")).size(8).colour(kMuted));
        }
        return panel(QStringLiteral("PAYMENTS RECEIVED"), rows);
    }

    PdfItem notesPanel() const
    {
        return panel(QStringLiteral("NOTES & TERMS"), PdfText(g.notes).size(8).colour(kBody), 66);
    }

    static PdfItem signature(const QString& caption)
    {
        return PdfColumn(
            {PdfRule(0.6, kBorder), PdfSpace(3), PdfText(caption).size(8).colour(kMuted)});
    }

    static PdfItem signatures()
    {
        return PdfRow()
            .flex(1, signature(QStringLiteral("Authorized Signatory")))
            .gap(24)
            .flex(1, signature(QStringLiteral("Customer Signature (goods received)")));
    }

    // Builds the rows first and draws them afterwards. Each optional row is decided by the
    // home-currency figures in t, with the foreign figure merely replacing what is printed; the
    // balance is the exception and is tested in the printed currency.
    PdfItem totalsBox() const
    {
        const invoice_doc_totals::InvoiceDocTotals& t = g.totals;
        const FxFigures* fx = g.fx ? &*g.fx : nullptr;
        const QString plus = QStringLiteral("(+)");
        const QString minus = QStringLiteral("(-)");
        QList<TotalRow> rows;
        rows << TotalRow{QStringLiteral("Subtotal (excl. tax)"),
                         money(t.subtotal, fx ? fx->subtotal : 0),
                         {},
                         false};
        // Half a cent is the cut-off for the optional rows: a discount of 0.004 would print as
        // zero and is left out, while 0.01 is shown.
        if (t.discount > 0.005) {
            rows << TotalRow{QStringLiteral("Discount"), money(t.discount, fx ? fx->discount : 0),
                             minus, false};
        }
        // When the totals can be split there is one row per tax rate, each naming the amount it
        // was charged on. Otherwise line and shipping tax are added into a single Tax row, which
        // is dropped when it comes to nothing.
        if (t.canSplitTax()) {
            for (qsizetype i = 0; i < t.taxRows.size(); ++i) {
                const TaxBreakdownRow& row = t.taxRows[i];
                const QString base = money(row.base, fx ? fx->taxBases.value(i) : 0);
                const QString label =
                    std::abs(row.tax) >= 0.005
                        ? row.name + QLatin1Char(' ') + invoicePercentText(row.percent) +
                              QStringLiteral("% on ") + base
                        : QStringLiteral("0% tax on ") + base + QStringLiteral(" (tax exempt)");
                rows << TotalRow{label, money(row.tax, fx ? fx->taxes.value(i) : 0), plus, false};
            }
        } else if (t.lineTax + t.shippingTax > 0.005) {
            rows << TotalRow{QStringLiteral("Tax"),
                             money(t.lineTax + t.shippingTax, fx ? fx->tax : 0), plus, false};
        }
        if (t.shipping > 0.005) {
            rows << TotalRow{QStringLiteral("Shipping charges"),
                             money(t.shipping, fx ? fx->shipping : 0), plus, false};
        }
        if (t.surcharge > 0.005) {
            rows << TotalRow{QStringLiteral("Surcharge"),
                             money(t.surcharge, fx ? fx->surcharge : 0), plus, false};
        }
        if (t.tip > 0.005) {
            rows << TotalRow{QStringLiteral("Tip"), money(t.tip, fx ? fx->tip : 0), plus, false};
        }
        // An adjustment can go either way, so its size is tested and printed without a sign and
        // the prefix shows the direction. For example -0.03 prints as (-) with 0.03.
        if (std::abs(t.adjustment) > 0.005) {
            rows << TotalRow{QStringLiteral("Adjustment"),
                             money(std::abs(t.adjustment), fx ? std::abs(fx->adjustment) : 0),
                             t.adjustment >= 0 ? plus : minus, false};
        }
        rows << TotalRow{fx ? QStringLiteral("TOTAL ") + fx->currency : QStringLiteral("TOTAL"),
                         money(t.total, fx ? fx->total : 0),
                         {},
                         true};
        rows << TotalRow{QStringLiteral("Total paid"), money(t.paid, fx ? fx->paid : 0), {}, false};
        if (t.returned > 0.005) {
            rows << TotalRow{QStringLiteral("Refunded"), money(t.returned, fx ? fx->refunded : 0),
                             minus, false};
        }
        const double balance = fx ? fx->balance() : t.balanceDue();
        if (std::abs(balance) > 0.005) {
            // The balance was already taken from the right currency above, so the same number is
            // passed for both arguments of money() and whichever it picks is correct.
            rows << TotalRow{QStringLiteral("Balance due"), money(balance, balance), {}, false};
        }

        PdfColumn column;
        for (const TotalRow& r : rows) {
            column.add(totalRowItem(r));
        }
        if (fx) {
            const QString home =
                g.homeCode.isEmpty() ? QStringLiteral("Home-currency") : g.homeCode;
            // This line calls RetailFmt::money directly because money() would return the foreign
            // figure here, and the purpose of the line is to show the home total.
            column.add(
                PdfBox(PdfText(home + QStringLiteral(" equivalent at rate ") + rateText(fx->rate) +
                               QStringLiteral(": ") + RetailFmt::money(t.total))
                           .size(7.5)
                           .colour(kMuted))
                    .padding(QMarginsF(8, 4, 8, 4)));
        }
        return PdfBox(column).border(0.5, kBorder);
    }

    const Gathered& g;
};

struct Ids {
    qint64 location = 0;
    qint64 business = 0;
};

// Reads the till's ids and loads the shared catalogues before anything is gathered. An exception
// is logged and not passed on, so the invoice continues with whatever was set by then. The ids are
// read first, so a failing load does not lose them.
QCoro::Task<Ids> prepare()
{
    Ids ids;
    try {
        ids.location = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
        ids.business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
        co_await TaxCatalog::instance().load();
        // The invoice is foreign only against a known home currency.
        co_await BusinessCurrencies::load();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PDF] tax invoice setup failed: ") +
                                    QString::fromUtf8(e.what());
    }
    co_return ids;
}

} // namespace

// Gathers all values, then lays them out in one pass. The sale, label and logo are taken by value
// because the coroutine suspends several times and the caller's own objects may be gone by then.
// The document behind `into` is held by pointer and must stay alive until the task finishes.
QCoro::Task<QByteArray> buildTaxInvoicePdf(QJsonObject sale, QString copyLabel, PdfDocument* into,
                                           std::optional<QByteArray> logo)
{
    const Ids ids = co_await prepare();
    Gathered g;
    g.seller = co_await sellerOf(ids.location, ids.business);

    const QJsonValue linesValue = sale.value(QStringLiteral("sell_lines"));
    const QJsonArray saleLines = linesValue.isArray() ? linesValue.toArray() : QJsonArray();
    QStringList variationIds;
    for (const QJsonValue& v : saleLines) {
        const std::optional<qint64> id =
            v.isObject() ? taxvalues::idOf(v.toObject().value(QStringLiteral("variation_id")))
                         : std::nullopt;
        // Each variation is asked for once, however many lines use it. Lines without a readable id
        // are skipped, and if no ids remain the lookup is not made.
        if (id && !variationIds.contains(QString::number(*id))) {
            variationIds << QString::number(*id);
        }
    }
    QHash<QString, QString> variationNames;
    if (!variationIds.isEmpty()) {
        variationNames = co_await invoiceVariationNames(variationIds);
    }

    const QString number =
        taxvalues::textOf(sale.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("-"));
    g.number = number;
    // A missing or unreadable date falls back to the present moment. The date must be set before
    // printedLines() runs, since it is passed on for the traceability text.
    g.date = invoiceDateTimeOf(cleaned(sale.value(QStringLiteral("transaction_date"))))
                 .value_or(QDateTime::currentDateTime());

    const QVariantMap saleMap = sale.toVariantMap();
    const std::optional<RetailContact> contact = co_await resolveTxContact(saleMap);
    // The resolved contact's name comes first, then the name stored in the sale, then the walk-in
    // wording. A contact without a usable name still supplies the address block below.
    if (contact && !customerNameOrEmpty(*contact).isEmpty()) {
        g.customerName = customerNameOrEmpty(*contact);
    } else {
        const QString name = cleaned(sale.value(QStringLiteral("contact_name")));
        g.customerName = name.isEmpty() ? QStringLiteral("Walk-In Customer") : name;
    }
    g.customerBlock = contact ? customerBlockOf(*contact) : QString();
    // The address stored with the sale takes priority over the contact's own shipping address,
    // because it belongs to this delivery. The fixed sentence appears when both are blank.
    g.shipTo = cleaned(sale.value(QStringLiteral("shipping_address")));
    if (g.shipTo.isEmpty()) {
        g.shipTo = contact && !contact->shippingAddress.trimmed().isEmpty()
                       ? contact->shippingAddress.trimmed()
                       : QStringLiteral("Same as billing address");
    }

    const QJsonValue paymentsValue = sale.value(QStringLiteral("payment_lines"));
    for (const QJsonValue& v : paymentsValue.isArray() ? paymentsValue.toArray() : QJsonArray()) {
        // Entries that are not objects are dropped here, so the status, the payments panel and the
        // foreign figures all work from the same list.
        if (v.isObject()) {
            g.payments << v;
        }
    }
    const std::optional<QString> labels = co_await readCustomLabelsJson();
    g.payLabels = labels.value_or(QString());
    g.status = statusOf(sale, g.payments, g.payLabels);
    g.amazonOrder =
        amazonOrderRef(taxvalues::textOf(sale.value(QStringLiteral("ref_no"))).value_or(QString()))
            .value_or(QString());
    // The notes print as stored (their own line breaks and spacing) unless they are blank.
    g.notes =
        cleaned(sale.value(QStringLiteral("additional_notes"))).isEmpty()
            ? QString()
            : taxvalues::textOf(sale.value(QStringLiteral("additional_notes"))).value_or(QString());
    g.totals = invoice_doc_totals::invoiceDocTotals(sale);
    g.lines = printedLines(saleLines, variationNames, g.date);
    g.homeCode = BusinessCurrencies::home();
    // The foreign figures are derived from the totals, lines and payments, so this must come after
    // all three are filled. Changing g.lines later would break the match by position that
    // itemsTable() depends on. With no foreign invoice g.fx stays empty and everything prints in
    // home currency.
    if (const std::optional<ForeignInvoice> foreign = foreignInvoiceOf(sale, g.homeCode)) {
        g.fx = FxFigures::of(*foreign, g.totals, g.lines, g.payments);
    }
    g.fillerRows = g.lines.size() < kMinRows ? kMinRows - int(g.lines.size()) : 0;
    g.copyLabel = copyLabel;
    g.logo = logoImage(logo);

    const std::optional<PdfTheme> theme = co_await pdfTheme();
    PdfFlow flow(theme, PdfPage::a4(28));
    if (!into) {
        // A document handed in keeps its own title.
        flow.title(QStringLiteral("Invoice ") + number);
    }
    QString note = QStringLiteral("Invoice ") + number;
    if (!copyLabel.isEmpty()) {
        note += QStringLiteral("  -  ") + copyLabel.toUpper();
    }
    // The footer is drawn when the pages are made, so it keeps its own copy of the note.
    flow.footer([note](const PdfPageInfo& page) {
        return PdfItem(PdfColumn({PdfSpace(6), pdfFooter({page.number, page.count}, note)}));
    });
    Page(g).build(flow);
    if (into) {
        // Adds the pages to the caller's document, which the caller then has to finish. The empty
        // result means the output is there, not that the build failed.
        flow.into(*into);
        co_return QByteArray();
    }
    const QByteArray bytes = flow.finish();
    co_return bytes;
}
