// The classic trade invoice. Everything it prints besides the sale map is read here: the seller
// and the invoice layout from the local file, the invoice texts from the preferences, the
// customer through the contact resolver, and the tax rows and taxable amount from the document
// totals over the loaded tax catalogue (so a group's rows are its own members).
#include "retail/print/invoice_templates/classic_trade_pdf.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/print/label_preview.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/books_country.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <QDebug>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include <cmath>
#include <exception>

namespace {

// The one grey shared by the box borders and the table grids, so that the stacked parts read as a
// single form.
const QColor kCtRule{0x44, 0x44, 0x44};
// Variation ids per IN list, well under SQLite's bound-parameter limit.
constexpr int kCtIdsPerQuery = 500;
// Both the height that the QR item reserves in the flow and the side of the square painted in it;
// the two must stay equal or the code would overlap or leave a gap.
constexpr qreal kCtQrSide = 52;

QString ctClean(const QJsonValue& value)
{
    return cleanedText(value.toVariant());
}

double ctNumber(const QJsonValue& value)
{
    return taxvalues::numberOf(value).value_or(0);
}

// A figure of this design: two decimals, no grouping, "-" before a negative.
QString n2(double value)
{
    double rounded = money::roundCents(value);
    if (rounded == 0) {
        // A value such as -0.004 rounds to negative zero, which compares equal to 0. Assigning the
        // plain 0 drops its sign.
        rounded = 0; // no "-0.00"
    }
    return QString::number(rounded, 'f', 2);
}

// The text of this page is made here, so its colour is plain black whatever theme the flow is
// given.
PdfText ctText(const QString& text, qreal size, bool bold = false, bool italic = false,
               bool underline = false)
{
    return PdfText(text).size(size).bold(bold).italic(italic).underline(underline).colour(
        Qt::black);
}

PdfBox ctBox(const PdfItem& child, QMarginsF padding = QMarginsF(6, 6, 6, 6))
{
    return PdfBox(child).border(0.8, kCtRule).padding(padding);
}

// The Tax % label of a rate: a group with members lists its own members ("5% + 7%").
QString rateLabelOf(const TaxRateInfo& rate)
{
    // An empty label leaves the Tax % cell blank instead of printing "0%".
    if (rate.percent <= 0) {
        return {};
    }
    // A group whose members are not known falls through to the label of its own combined
    // percentage.
    if (rate.isGroup && !rate.members.isEmpty()) {
        QStringList parts;
        for (const TaxRateInfo& member : rate.members) {
            parts << invoicePercentText(member.percent) + QLatin1Char('%');
        }
        return parts.join(QStringLiteral(" + "));
    }
    return invoicePercentText(rate.percent) + QLatin1Char('%');
}

// Blank lines are dropped here because the terms are numbered by their position in this list;
// keeping them would print numbers with no text.
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines << line.trimmed();
        }
    }
    return lines;
}

// The seller's side of the page. A default stays when the matching row or column is blank, and an
// empty field means that its part of the page is left out.
struct Seller {
    QString name;
    QString taxLabel = QStringLiteral("GST");
    QString taxNumber;
    QString addressLine;
    QString contactLine;
    QString heading = QStringLiteral("Invoice");
    QString notice;
    QStringList terms;
    QStringList bank;
};

// Four lookups keyed by variation id as text, the same form the sale lines are searched with. A
// variation that was not found simply gives a blank code and unit. In `productTax` the text "0"
// stands for no tax.
struct Items {
    QHash<QString, QString> names;
    QHash<QString, QString> codes;
    QHash<QString, QString> productTax;
    QHash<QString, QString> units;
};

// One read of the local file; a failing or empty one gives no rows.
QCoro::Task<DbRows> ctRows(LocalDB* db, QString sql, QVariantList args)
{
    // Either a failure flag or an error text discards the rows. Callers cannot tell a failed read
    // from one without matches, and fall back to their defaults in both cases.
    const DbResult<DbRows> rows = co_await db->getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        co_return DbRows();
    }
    co_return rows.value;
}

// Gathers the seller from three tables and the preferences. Each read is independent, so a missing
// location or layout row does not cost the values found in the others.
QCoro::Task<Seller> sellerOf(LocalDB* db, qint64 business, qint64 location)
{
    Seller s;
    const QVariantList businessArgs{business};
    const DbRows businessRows = co_await ctRows(
        db, QStringLiteral("SELECT * FROM business WHERE id = ? LIMIT 1"), businessArgs);
    if (!businessRows.isEmpty()) {
        const QVariantMap& row = businessRows.first();
        s.name = cleanedText(row.value(QStringLiteral("name")));
        const QString label = cleanedText(row.value(QStringLiteral("tax_label_1")));
        // The label is replaced only by a real text, so a blank column keeps "GST".
        if (!label.isEmpty()) {
            s.taxLabel = label;
        }
        s.taxNumber = cleanedText(row.value(QStringLiteral("tax_number_1")));
    }
    const QVariantList locationArgs{location, business};
    const DbRows locationRows = co_await ctRows(
        db,
        QStringLiteral("SELECT * FROM business_locations WHERE id = ? AND business_id = ? LIMIT 1"),
        locationArgs);
    if (!locationRows.isEmpty()) {
        const QVariantMap& row = locationRows.first();
        const auto text = [&row](const char* key) {
            return cleanedText(row.value(QLatin1String(key)));
        };
        QStringList address;
        // Blank parts are skipped before joining, so an address without a landmark does not begin
        // with a comma.
        for (const char* key : {"landmark", "city", "state", "zip_code"}) {
            if (!text(key).isEmpty()) {
                address << text(key);
            }
        }
        s.addressLine = address.join(QStringLiteral(", "));
        QStringList contact;
        if (!text("mobile").isEmpty()) {
            contact << QStringLiteral("Tel. : ") + text("mobile");
        }
        if (!text("email").isEmpty()) {
            contact << QStringLiteral("email : ") + text("email");
        }
        s.contactLine = contact.join(QStringLiteral("   "));
        // The location's name only stands in for a missing business name; it never replaces one.
        if (s.name.isEmpty()) {
            s.name = text("name");
        }
    }
    QString headerText;
    QString footerText;
    const DbRows layoutRows = co_await ctRows(
        db, QStringLiteral("SELECT * FROM invoice_layouts WHERE business_id = ? LIMIT 1"),
        businessArgs);
    if (!layoutRows.isEmpty()) {
        const QVariantMap& row = layoutRows.first();
        const QString heading = cleanedText(row.value(QStringLiteral("invoice_heading")));
        if (!heading.isEmpty()) {
            s.heading = heading;
        }
        headerText = cleanedText(row.value(QStringLiteral("header_text")));
        footerText = cleanedText(row.value(QStringLiteral("footer_text")));
    }
    const PreferenceStore& prefs = platform::preferences();
    const QString note =
        prefs.getString(QStringLiteral("retail_invoice_note")).value_or(QString()).trimmed();
    const QString terms =
        prefs.getString(QStringLiteral("retail_invoice_terms")).value_or(QString()).trimmed();
    // The texts set in the preferences take precedence over the layout's header and footer. They
    // are chosen separately, so a note from the preferences can appear with terms from the footer.
    s.notice = note.isEmpty() ? headerText : note;
    s.terms = nonEmptyLines(terms.isEmpty() ? footerText : terms);
    s.bank =
        nonEmptyLines(prefs.getString(QStringLiteral("retail_bank_details")).value_or(QString()));
    co_return s;
}

// Names, codes, product taxes and units of the sale's variations, a few reads for the whole
// sale whatever its length.
QCoro::Task<Items> itemsOf(LocalDB* db, QStringList ids)
{
    // The ids are read in slices with two queries each: 1,200 ids make slices of 500, 500 and 200,
    // hence six reads. An empty list makes none.
    Items items;
    for (qsizetype start = 0; start < ids.size(); start += kCtIdsPerQuery) {
        const QStringList chunk = ids.mid(start, kCtIdsPerQuery);
        QVariantList args;
        for (const QString& id : chunk) {
            args << id.toLongLong();
        }
        // One placeholder per id of this slice, "?,?,?" for three. The count must match `args`,
        // and the ids themselves are bound and never written into the SQL text.
        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QLatin1Char(','));
        const DbRows named = co_await ctRows(
            db,
            QStringLiteral("SELECT v.id AS id, v.name AS name, v.sub_sku AS sub_sku, p.name AS "
                           "product_name, COALESCE(p.tax, 0) AS product_tax FROM variations v "
                           "JOIN products p ON p.id = v.product_id WHERE v.id IN (") +
                marks + QLatin1Char(')'),
            args);
        for (const QVariantMap& row : named) {
            const QString id = row.value(QStringLiteral("id")).toString();
            const QString variation = cleanedText(row.value(QStringLiteral("name")));
            const QString product = cleanedText(row.value(QStringLiteral("product_name")));
            // These variation names carry nothing worth printing, so only the product name is
            // shown. "default" is matched anywhere in the name and in any case, "dummy" only as
            // the whole name. A variation "Red" of "Shirt" prints as "Shirt — Red".
            const bool plain = variation.isEmpty() ||
                               variation.contains(QLatin1String("default"), Qt::CaseInsensitive) ||
                               variation.compare(QLatin1String("dummy"), Qt::CaseInsensitive) == 0;
            items.names.insert(id,
                               plain ? product : product + QStringLiteral(" \u2014 ") + variation);
            items.codes.insert(id, cleanedText(row.value(QStringLiteral("sub_sku"))));
            // No tax is stored as "0", the value that the line loop tests for when it looks for
            // the tax in use.
            const QString tax = cleanedText(row.value(QStringLiteral("product_tax")));
            items.productTax.insert(id, tax.isEmpty() ? QStringLiteral("0") : tax);
        }
        // The LEFT JOIN keeps a variation whose product has no unit; its unit is then the empty
        // text.
        const DbRows units = co_await ctRows(
            db,
            QStringLiteral("SELECT v.id AS id, COALESCE(u.actual_name, '') AS actual_name FROM "
                           "variations v JOIN products p ON p.id = v.product_id LEFT JOIN units u "
                           "ON u.id = p.unit_id WHERE v.id IN (") +
                marks + QLatin1Char(')'),
            args);
        for (const QVariantMap& row : units) {
            items.units.insert(row.value(QStringLiteral("id")).toString(),
                               cleanedText(row.value(QStringLiteral("actual_name"))));
        }
    }
    co_return items;
}

// The buyer as printed. Only the name has a default; the other fields stay blank when the contact
// is not found.
struct Customer {
    QString name = QStringLiteral("Walk-In Customer");
    QString mobile;
    QString email;
    QString taxNumber;
};

// The name comes from the resolved contact, then from the name stored on the sale, then from the
// walk-in default. Phone, email and tax number come from the contact alone.
QCoro::Task<Customer> customerOf(QJsonObject sale)
{
    Customer c;
    const QVariantMap map = sale.toVariantMap();
    const std::optional<RetailContact> contact = co_await resolveTxContact(map);
    QString name;
    if (contact) {
        name = contactDisplayName(contact->businessName, contact->isCompany, contact->name);
        c.mobile = contact->mobile;
        c.email = contact->email;
        c.taxNumber = contact->taxNumber;
    }
    if (name.isEmpty()) {
        name = ctClean(sale.value(QStringLiteral("contact_name")));
    }
    if (!name.isEmpty()) {
        c.name = name;
    }
    co_return c;
}

// The five tenders in print order.
enum Tender { cash, debitCard, creditCard, cheque, other, tenderCount };
// Indexed by `Tender`, as are the arrays in `Payments`, so a new tender must be added at the same
// position in the enum and here, and the initialiser of the amounts kept in step.
const char* const kTenderNames[tenderCount] = {"Cash", "Debit Card", "Credit Card", "Cheque/Draft",
                                               "Other"};

// Sums per tender with refunds already taken off, so an amount can be negative. `net` is the sum
// of the amounts and is what the balance is worked out from.
struct Payments {
    double amounts[tenderCount] = {0, 0, 0, 0, 0};
    QString approvals[tenderCount];
    double net = 0;
};

// Sorts each payment into one tender and adds it up with its sign. Cash of 50 and a cash refund of
// 10 leave 40 under Cash and 40 in `net`.
Payments paymentsOf(const QJsonArray& lines)
{
    Payments p;
    for (const QJsonValue& v : lines) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject line = v.toObject();
        double amount = ctNumber(line.value(QStringLiteral("amount")));
        // A payment of zero is passed over entirely, so its approval code is not printed either.
        if (amount == 0) {
            continue;
        }
        const bool refund =
            invoice_doc_totals::isRefundFlag(line.value(QStringLiteral("is_return")));
        if (refund) {
            amount = -amount;
        }
        const QString method = ctClean(line.value(QStringLiteral("method"))).toLower();
        // A method that matches none of the names below is still counted, under Other, so `net`
        // includes each payment with an amount.
        Tender tender = other;
        if (method == QLatin1String("cash")) {
            tender = cash;
        } else if (method == QLatin1String("cheque")) {
            tender = cheque;
        } else if (method == QLatin1String("card") || method == QLatin1String("credit") ||
                   method == QLatin1String("debit")) {
            // The three texts are searched as one, so "debit" in any of them makes it a debit
            // card. A method "card" with an account type of "Debit" is a debit card; "card" with
            // nothing else counts as credit.
            const QString kind =
                (ctClean(line.value(QStringLiteral("account_type"))) + QLatin1Char(' ') +
                 ctClean(line.value(QStringLiteral("credit_card_type"))) + QLatin1Char(' ') +
                 method)
                    .toLower();
            tender = kind.contains(QLatin1String("debit")) ? debitCard : creditCard;
        }
        p.amounts[tender] += amount;
        p.net += amount;
        const QString approval = ctClean(line.value(QStringLiteral("approval_code")));
        // One code is kept per tender: a later payment by the same tender replaces it, and a
        // refund's code is ignored.
        if (!refund && !approval.isEmpty()) {
            p.approvals[tender] = approval;
        }
    }
    return p;
}

// The payment texts, kept whole when the line wraps: the blanks inside one text do not break.
PdfText paymentTexts(const Payments& p)
{
    QStringList texts;
    for (int i = 0; i < tenderCount; ++i) {
        // The four named tenders print even at 0.00, as on a fixed form; Other appears only when
        // it holds an amount.
        if (i == other && p.amounts[i] == 0) {
            continue;
        }
        QString text =
            QString::fromLatin1(kTenderNames[i]) + QStringLiteral(" - ") + n2(p.amounts[i]);
        if (!p.approvals[i].isEmpty()) {
            text += QLatin1Char('(') + p.approvals[i] + QLatin1Char(')');
        }
        // Only the ordinary blanks of the separator are left as places to break, so a line never
        // ends between "Credit Card" and its amount.
        texts << pdfSafeText(text).replace(QLatin1Char(' '), QChar(0x00A0));
    }
    // About 22 pt between two texts at this size.
    return ctText(texts.join(QStringLiteral("         ")), 9, true).lineSpacing(2).raw();
}

// What the line loop collects for the totals. `singleTaxId` is the first tax id charged, and
// `mixed` turns true once a different one follows; together they decide whether a single rate may
// head the tax table.
struct LineTaxes {
    double totalQuantity = 0;
    QString singleTaxId;
    bool mixed = false;
};

// Gives the empty text both for an id that is not a number and for a rate the catalogue does not
// hold, so the catalogue must have been loaded before the lines are built.
QString taxColumnLabel(const QString& id)
{
    const std::optional<qint64> key = taxvalues::idOf(QJsonValue(id));
    if (!key) {
        return {};
    }
    const auto found = TaxCatalog::instance().rates().constFind(*key);
    return found == TaxCatalog::instance().rates().constEnd() ? QString() : rateLabelOf(*found);
}

// Kept apart from `taxColumnLabel`, whose empty answer can also mean a known rate of 0 %.
bool inCatalogue(const QString& id)
{
    const std::optional<qint64> key = taxvalues::idOf(QJsonValue(id));
    return key && TaxCatalog::instance().rates().contains(*key);
}

// Stacks the heading, logo, name, address and contact line in one frame. Parts without content are
// not added, so they leave no empty rows.
PdfItem headerBox(const Seller& seller, const std::optional<QByteArray>& logo, qreal width)
{
    PdfColumn head;
    const PdfText heading = ctText(seller.heading, 11, true, false, true).align(Qt::AlignHCenter);
    if (seller.taxNumber.isEmpty()) {
        head.add(heading);
    } else {
        // The registration sits in the top-left corner, the heading stays centred on the page.
        const qreal side = 150;
        // The empty cell on the right is as wide as the registration on the left. Without it the
        // heading would be centred in the remaining space and sit too far right.
        head.add(PdfRow()
                     .fixed(side, ctText(seller.taxLabel + QStringLiteral(" : ") + seller.taxNumber,
                                         10, true))
                     .flex(1, heading)
                     .fixed(side, PdfSpace(0)));
    }
    if (logo) {
        const QImage image = QImage::fromData(*logo);
        // Bytes that do not decode give a null image and the letterhead simply goes without a
        // logo. The height test also guards the division below.
        if (!image.isNull() && image.height() > 0) {
            // The logo is 48 high and keeps its proportions: 200 × 100 pixels become 96 × 48. A
            // very wide logo is capped at the width of the frame.
            const qreal w = std::min<qreal>(width, 48.0 * image.width() / image.height());
            head.space(4);
            head.add(PdfImage(image, QSizeF(w, 48)).align(Qt::AlignLeft));
        }
    }
    head.add(ctText(seller.name, 17, true).align(Qt::AlignHCenter));
    if (!seller.addressLine.isEmpty()) {
        head.add(ctText(seller.addressLine, 9.5).align(Qt::AlignHCenter));
    }
    if (!seller.contactLine.isEmpty()) {
        head.add(ctText(seller.contactLine, 9, true, true).align(Qt::AlignHCenter));
    }
    return ctBox(head, QMarginsF(8, 6, 8, 8));
}

PdfItem detailsRow(const Customer& customer, const Seller& seller, const QString& number,
                   const std::optional<QDateTime>& date)
{
    // Both labels are padded to 13 characters before the colon, "EIN" with ten blanks and the
    // longer one with two, to bring it near the colons of the rows above.
    const QString taxLabel =
        (CountryVocabulary::current().code == QLatin1String("US") ? QStringLiteral("EIN")
                                                                  : QStringLiteral("GST/PST No."))
            .leftJustified(13, QLatin1Char(' '));
    const PdfColumn left({ctText(QStringLiteral("Customer Details :"), 9.5, true, true),
                          ctText(customer.name, 10), PdfSpace(8),
                          ctText(QStringLiteral("E-Mail ID        :  ") + customer.email, 8.5),
                          ctText(QStringLiteral("Mobile No.      :  ") + customer.mobile, 8.5),
                          ctText(taxLabel + QStringLiteral(":  ") + customer.taxNumber, 8.5)});
    const PdfStyle plain{9.5, false, false, Qt::black};
    PdfStyle strong = plain;
    strong.bold = true;
    PdfColumn right;
    // The label cells of both rows are 70 wide, so the colons of the number and the date start at
    // the same place.
    right.add(PdfRow()
                  .fixed(70, ctText(QStringLiteral("Invoice No."), 9.5))
                  .flex(1, PdfText(QStringLiteral(":  "), plain).span(number, strong)));
    right.add(PdfRow()
                  .fixed(70, ctText(QStringLiteral("Dated"), 9.5))
                  .flex(1, ctText(QStringLiteral(":  ") +
                                      (date ? date->toString(QStringLiteral("MM-dd-yyyy"))
                                            : QStringLiteral("\u2014")),
                                  9.5)));
    if (!seller.notice.isEmpty()) {
        right.space(10);
        right.add(ctText(QStringLiteral("**") + seller.notice + QStringLiteral("**"), 10.5, true)
                      .align(Qt::AlignHCenter));
    }
    // Two equal columns in a one-row table, so the grid draws the frame and the line between
    // customer and invoice details.
    PdfTable details({PdfWidth::flex(1), PdfWidth::flex(1)});
    details.grid(0.6, kCtRule).cellPadding(6, 6);
    details.row(PdfTableRow({PdfBox(left).minHeight(66), PdfBox(right).minHeight(66)}));
    return details;
}

// One column per tax beside the rate and the taxable amount. Headings and values are separate
// rows, so each pair of cells must be given the same fixed width to line up.
PdfItem taxMiniTable(const QList<QPair<QString, double>>& rows, const QString& rateLabel,
                     double taxable)
{
    // The caller always places this item in its row, so with no taxes it gets an empty space and
    // the totals keep their place on the right.
    if (rows.isEmpty()) {
        return PdfSpace(0);
    }
    PdfRow heads;
    heads.fixed(60, ctText(QStringLiteral("Tax Rate"), 8, true, false, true))
        .fixed(76,
               ctText(QStringLiteral("Taxable Amt."), 8, true, false, true).align(Qt::AlignRight));
    PdfRow values;
    values.fixed(60, ctText(rateLabel, 8.5))
        .fixed(76, ctText(n2(taxable), 8.5).align(Qt::AlignRight));
    // Each tax adds 66 to the starting 60 + 76, so two taxes make the table 268 wide.
    for (const auto& [label, amount] : rows) {
        heads.fixed(66, ctText(label, 8, true, false, true).align(Qt::AlignRight));
        values.fixed(66, ctText(n2(amount), 8.5).align(Qt::AlignRight));
    }
    return PdfColumn({heads, values}).spacing(2);
}

// Everything the two blocks under the goods table need, filled once in `buildClassicTradePdf`.
// `rows` feeds both the small tax table and the totals on the right, so the two show the same
// taxes.
struct TotalsFigures {
    double discount = 0;
    QString discountType;
    double discountValue = 0;
    double totalQuantity = 0;
    double taxable = 0;
    QString symbol;
    QList<QPair<QString, double>> rows;   // the taxes
    QList<QPair<QString, double>> others; // shipping and the rest of the total
};

// Prints the discount, the total after it, the taxes, and then shipping and the other parts, in
// the order in which they lead to the grand total.
PdfItem totalsRight(const TotalsFigures& f)
{
    PdfColumn column;
    // The flexible space takes up the free width and pushes the rest to the right. With the
    // 70-wide amount cell that ends each row, the figures form one column.
    const auto pushed = [] { return PdfRow().flex(1, PdfSpace(0)).align(Qt::AlignVCenter); };
    if (f.discount > 0) {
        PdfRow row = pushed();
        row.natural(ctText(QStringLiteral("Less : Discount"), 9, false, true)).gap(14);
        // A percentage discount shows its rate and its money: 15 % on 200 prints "15.00 %" and
        // 30.00. A fixed discount shows the money alone.
        if (f.discountType == QLatin1String("percentage")) {
            row.natural(ctText(QStringLiteral("@   ") + n2(f.discountValue) + QStringLiteral(" %"),
                               9, false, true))
                .gap(14);
        }
        row.fixed(70, ctText(n2(f.discount), 9).align(Qt::AlignRight));
        column.add(row);
        column.space(2);
    }
    // This total is the goods after the discount and before tax. The quantity beside it counts the
    // main lines only.
    column.add(pushed()
                   .natural(ctText(QStringLiteral("Total"), 9.5, true))
                   .gap(14)
                   .natural(ctText(n2(f.totalQuantity), 9.5, true))
                   .gap(14)
                   .natural(ctText(f.symbol, 9.5, true))
                   .gap(8)
                   .fixed(70, ctText(n2(f.taxable), 10, true).align(Qt::AlignRight)));
    for (const QList<QPair<QString, double>>* list : {&f.rows, &f.others}) {
        for (const auto& [label, amount] : *list) {
            column.add(pushed()
                           .natural(ctText(label + QLatin1Char(':'), 9))
                           .gap(8)
                           .fixed(70, ctText(n2(amount), 9).align(Qt::AlignRight)));
        }
    }
    return column;
}

PdfItem qrCode(const QString& content)
{
    // The content is captured by value because the painting happens later, when this function and
    // its argument are gone.
    return PdfPaint(
        kCtQrSide,
        [content](QPainter& painter, const QRectF& rect) {
            // The cell can be wider than the code, so the square is centred across it and starts
            // at its top edge.
            const QRectF square(rect.center().x() - kCtQrSide / 2, rect.top(), kCtQrSide,
                                kCtQrSide);
            label_draw::paintBarcode(painter, square, LabelSymbology::qr, content, false, 0,
                                     QFont());
        },
        kCtQrSide);
}

} // namespace

// Reads everything first and lays out the page afterwards. The arguments are held by value across
// the waits, but `into` is a plain pointer, so the caller must keep that document alive until the
// task has finished.
QCoro::Task<QByteArray> buildClassicTradePdf(QJsonObject sale, QString copyLabel,
                                             std::optional<QString> hostedUrl, PdfDocument* into,
                                             std::optional<QByteArray> logo)
{
    // 1. Session.
    const PreferenceStore& prefs = platform::preferences();
    const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    const qint64 business = prefs.getInt(QStringLiteral("bid")).value_or(0);

    // The reads borrow this object by pointer; each is awaited here, so it outlives them.
    LocalDB db;
    try {
        co_await db.getDB();
    } catch (const std::exception& e) {
        // The reads below then give nothing and every value keeps its default.
        qWarning().noquote() << QStringLiteral("[PDF] classic trade: local file not open: ") +
                                    QString::fromUtf8(e.what());
    }
    // 2.-3. Seller, layout and the invoice texts.
    const Seller seller = co_await sellerOf(&db, business, location);
    // 4. The tax catalogue the document totals and the Tax % labels read.
    co_await TaxCatalog::instance().load();

    // 5. Items of the whole sale at once.
    const QJsonArray saleLines = sale.value(QStringLiteral("sell_lines")).toArray();
    const QStringList ids = invoice_pdf::saleVariationIds(saleLines);
    Items items;
    // A sale of free-text lines has no variation ids and needs no item reads; the maps stay empty
    // and the names come from the lines.
    if (!ids.isEmpty()) {
        items = co_await itemsOf(&db, ids);
    }

    // 6. Header values.
    QString number = ctClean(sale.value(QStringLiteral("invoice_no")));
    // The dash also appears in the QR text and the document title, so neither is left with a hole
    // where the number belongs.
    if (number.isEmpty()) {
        number = QStringLiteral("\u2014");
    }
    const std::optional<QDateTime> date =
        invoiceDateTimeOf(ctClean(sale.value(QStringLiteral("transaction_date"))));
    // The stored total is printed as it is, not summed up from the lines. Any difference shows as
    // Adjustment or as tax on shipping in the totals.
    const double grandTotal = ctNumber(sale.value(QStringLiteral("final_total")));
    const QString symbol = RetailFmt::symbol;

    // 7. Customer.
    const Customer customer = co_await customerOf(sale);

    // 8. Lines.
    PdfTable goods({PdfWidth::flex(0.55), PdfWidth::flex(3.6), PdfWidth::flex(1.5),
                    PdfWidth::flex(1.1), PdfWidth::flex(0.95), PdfWidth::flex(0.75),
                    PdfWidth::flex(0.75), PdfWidth::flex(1.0), PdfWidth::flex(1.15)});
    goods.grid(0.6, kCtRule).cellPadding(QMarginsF(3, 2.5, 3, 2.5));
    // Widths, alignments, headers and the cells of each line are matched by position; a column
    // added or moved must change in all four and in the loops that count to nine.
    const Qt::Alignment alignments[9] = {Qt::AlignLeft, Qt::AlignLeft,  Qt::AlignLeft,
                                         Qt::AlignLeft, Qt::AlignLeft,  Qt::AlignRight,
                                         Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
    const QStringList headers{QStringLiteral("S.N."),
                              QStringLiteral("Description of Goods"),
                              QStringLiteral("Item Code"),
                              QStringLiteral("Item Sr.No."),
                              QStringLiteral("Tax %"),
                              QStringLiteral("Qty."),
                              QStringLiteral("Unit"),
                              QStringLiteral("Price"),
                              QStringLiteral("Amount (") + symbol + QLatin1Char(')')};
    PdfTableRow headerRow;
    for (int i = 0; i < 9; ++i) {
        headerRow.cell(ctText(headers[i], 8, true).align(alignments[i]));
    }
    goods.header(headerRow, /*repeat=*/false);

    LineTaxes lineTaxes;
    int serial = 0;
    for (const QJsonValue& v : saleLines) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject line = v.toObject();
        const QString variation = taxvalues::textOf(line.value(QStringLiteral("variation_id")))
                                      .value_or(QString())
                                      .trimmed();
        // A child line prints only its indented name. It takes no serial number and adds nothing
        // to the quantity, in step with `invoiceDocTotals`, which skips the same lines.
        const bool child = !ctClean(line.value(QStringLiteral("children_type"))).isEmpty();
        const double quantity = ctNumber(line.value(QStringLiteral("quantity")));
        const double price = ctNumber(line.value(QStringLiteral("unit_price")));
        const double itemTax = ctNumber(line.value(QStringLiteral("item_tax")));
        QString taxId = ctClean(line.value(QStringLiteral("tax_id")));
        // A line without its own tax id borrows the product's, but only for the label and the
        // single-rate test. The tax amounts come from the document totals, which read the line's
        // id alone.
        if (taxId.isEmpty() || taxId == QLatin1String("0")) {
            taxId = items.productTax.value(variation, QStringLiteral("0"));
        }
        QStringList cells(9);
        if (child) {
            cells[1] = QStringLiteral("   + ") + invoice_pdf::lineItemName(line, items.names);
        } else {
            lineTaxes.totalQuantity += quantity;
            // Lines that were charged no tax do not count as another rate: ids 1, untaxed, 1 stay
            // a single rate, while 1 and 2 are mixed.
            if (itemTax > 0 && taxId != QLatin1String("0")) {
                if (lineTaxes.singleTaxId.isEmpty()) {
                    lineTaxes.singleTaxId = taxId;
                } else if (lineTaxes.singleTaxId != taxId) {
                    lineTaxes.mixed = true;
                }
            }
            // Counted here and not from the loop position, so child lines and skipped entries
            // leave no gaps in the numbering.
            ++serial;
            cells[0] = QString::number(serial) + QLatin1Char('.');
            cells[1] = invoice_pdf::lineItemName(line, items.names) +
                       invoice_pdf::traceabilityLinesFor(line, date);
            cells[2] = items.codes.value(variation);
            // The note goes into the serial number column only when the product tracks serials;
            // otherwise it is a description and the column stays blank.
            if (!invoice_pdf::lineNoteIsDescription(line)) {
                QString serials = ctClean(line.value(QStringLiteral("sell_line_note")));
                serials.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                cells[3] = serials.replace(QLatin1Char('\n'), QStringLiteral(", "));
            }
            cells[4] = itemTax > 0 ? taxColumnLabel(taxId) : QString();
            cells[5] = n2(quantity);
            cells[6] = items.units.value(variation);
            cells[7] = n2(price);
            // Price before tax times quantity, with no document discount taken off, so the column
            // adds up to `subtotal` apart from rounding.
            cells[8] = n2(quantity * price);
        }
        PdfTableRow row;
        for (int i = 0; i < 9; ++i) {
            row.cell(ctText(cells[i], 8.5).align(alignments[i]));
        }
        goods.row(row);
    }

    // 9. Tax figures from the document totals: the rows are the rates' own (a group's members),
    // and the taxable amount is the goods after the discount (shipping is shown beside it).
    const invoice_doc_totals::InvoiceDocTotals totals = invoice_doc_totals::invoiceDocTotals(sale);
    TotalsFigures figures;
    figures.discount = totals.discount;
    figures.discountType = ctClean(sale.value(QStringLiteral("discount_type")));
    figures.discountValue = ctNumber(sale.value(QStringLiteral("discount_amount")));
    figures.totalQuantity = lineTaxes.totalQuantity;
    // A subtotal of 200 with a discount of 20 gives 180. This is the taxable amount in the small
    // table and the figure beside "Total".
    figures.taxable = money::roundCents(totals.subtotal - totals.discount);
    figures.symbol = symbol;
    const double charged = totals.lineTax + totals.shippingTax;
    // Below half a cent no tax is printed, and with `rows` empty the small tax table disappears
    // too.
    if (charged > 0.005) {
        // The taxes are listed by rate only when the rows add up to the amount charged. With 10.50
        // charged and rows of 7.00 and 2.00 a single "Tax" of 10.50 is printed, so the page still
        // adds up.
        if (totals.canSplitTax()) {
            for (const TaxBreakdownRow& row : totals.taxRows) {
                figures.rows.append({row.name, row.tax});
            }
        } else {
            figures.rows.append({QStringLiteral("Tax"), money::roundCents(charged)});
        }
    }
    const QList<QPair<QString, double>> others{{QStringLiteral("Shipping"), totals.shipping},
                                               {QStringLiteral("Surcharge"), totals.surcharge},
                                               {QStringLiteral("Tip"), totals.tip},
                                               {QStringLiteral("Adjustment"), totals.adjustment}};
    for (const auto& other : others) {
        // The absolute value lets a negative adjustment through, while parts that round to nothing
        // are left out.
        if (std::abs(other.second) > 0.005) {
            figures.others.append(other);
        }
    }
    // A rate is named only if all taxed lines share one id that the catalogue knows. Otherwise the
    // table shows a dash, since no single percentage would be true of the whole taxable amount.
    const bool oneRate =
        !lineTaxes.singleTaxId.isEmpty() && !lineTaxes.mixed && inCatalogue(lineTaxes.singleTaxId);
    const QString miniRate =
        oneRate ? taxColumnLabel(lineTaxes.singleTaxId) : QStringLiteral("\u2014");

    // 10.-11. Payments.
    const Payments payments = paymentsOf(sale.value(QStringLiteral("payment_lines")).toArray());
    // `net` already has the refunds taken off, so this follows the same rule as `balanceDue`. An
    // overpaid sale shows a negative balance.
    const double balance = money::roundCents(grandTotal - payments.net);

    // 12. The page.
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    const PdfPage page = PdfPage::a4().withMargins(QMarginsF(30, 28, 30, 30));
    // The 16 is the side padding of `headerBox`, 8 on each side, so a logo capped at this width
    // stays inside the frame.
    const qreal contentWidth = page.body().width() - 16;
    PdfFlow flow(theme, page);
    const QString note = copyLabel.toUpper();
    // Runs once per page as the flow lays them out, which is why the note is captured by value and
    // the page number and count come from `info`.
    flow.footer([note](const PdfPageInfo& info) {
        return PdfItem(
            PdfColumn({PdfSpace(6), PdfItem(pdfFooter({info.number, info.count}, note))}));
    });

    // A refund is headed as what it is, never as an invoice.
    Seller shown = seller;
    if (ctClean(sale.value(QStringLiteral("type"))) == QLatin1String("sell_return")) {
        shown.heading = QStringLiteral("Credit Note");
    }
    flow.add(headerBox(shown, logo, contentWidth));
    flow.add(detailsRow(customer, seller, number, date));
    flow.space(6);
    flow.add(goods);
    flow.space(4);
    // The bottom alignment sets the last row of the small tax table level with the last row of the
    // taller totals.
    flow.add(ctBox(PdfRow()
                       .natural(taxMiniTable(figures.rows, miniRate, figures.taxable))
                       .flex(1, PdfSpace(0))
                       .natural(totalsRight(figures))
                       .align(Qt::AlignBottom),
                   QMarginsF(8, 8, 8, 8)));
    flow.add(ctBox(PdfRow()
                       .flex(1, PdfSpace(0))
                       .natural(ctText(QStringLiteral("Grand Total"), 11, true))
                       .gap(24)
                       .natural(ctText(symbol, 11, true))
                       .gap(10)
                       .natural(ctText(n2(grandTotal), 13, true))
                       .align(Qt::AlignBottom),
                   QMarginsF(10, 6, 10, 6)));
    flow.add(ctBox(PdfColumn(
        {ctText(QStringLiteral("Payment Details:"), 9, true, false, true), PdfSpace(3),
         paymentTexts(payments), PdfSpace(4),
         ctText(QStringLiteral("Balance Payable -   ") + n2(balance), 10.5, true, false, true)
             .align(Qt::AlignHCenter)})));
    if (!seller.terms.isEmpty()) {
        PdfColumn odd;
        PdfColumn even;
        // The terms are dealt out in turn, so they read across the page: 1, 3 and 5 on the left, 2
        // and 4 on the right.
        for (qsizetype i = 0; i < seller.terms.size(); ++i) {
            const PdfText term =
                ctText(QString::number(i + 1) + QStringLiteral(". ") + seller.terms[i], 8.5);
            (i % 2 == 0 ? odd : even).add(term);
        }
        flow.add(
            ctBox(PdfColumn({ctText(QStringLiteral("Terms & Conditions"), 9, true, false, true),
                             PdfSpace(3), PdfRow().flex(1, odd).gap(14).flex(1, even)})));
    }
    const QString url = hostedUrl.value_or(QString()).trimmed();
    // Without an online address the code holds the number, seller and total as plain text, so the
    // square is never empty.
    const QString qrContent =
        !url.isEmpty() ? url
                       : QStringLiteral("Invoice ") + number + QStringLiteral(" \u00B7 ") +
                             seller.name + QStringLiteral(" \u00B7 ") + symbol + n2(grandTotal);
    const PdfColumn receiver(
        {PdfSpace(6), ctText(QStringLiteral("Receiver's Name  ______________________"), 8.5, true),
         PdfSpace(16),
         ctText(QStringLiteral("Receiver's Signature  __________________"), 8.5, true)});
    // The outer cells have the same share of the width, which keeps the QR code in the middle
    // between the receiver and the signatory.
    const PdfColumn signatory(
        {ctText(QStringLiteral("For ") + seller.name, 10.5, true).align(Qt::AlignRight),
         PdfSpace(22),
         ctText(QStringLiteral("Authorised Signatory"), 10, true).align(Qt::AlignRight)});
    flow.add(ctBox(PdfRow().flex(3, receiver).flex(1, qrCode(qrContent)).flex(3, signatory),
                   QMarginsF(8, 8, 8, 8)));
    // Printed last and only when bank details are set, one row for each line that is not blank.
    if (!seller.bank.isEmpty()) {
        PdfColumn bank({ctText(QStringLiteral("Please transfer money to the account below:"), 8.5,
                               true, false, true),
                        PdfSpace(3)});
        for (const QString& line : seller.bank) {
            bank.add(ctText(line, 8.5));
        }
        bank.add(PdfSpace(2));
        bank.add(ctText(
            QStringLiteral("Please use the invoice number as the reference while making payments."),
            8, false, true));
        flow.add(ctBox(bank));
    }

    // The pages join the caller's document, which may hold other pages too, so no title is set and
    // nothing is finished here.
    if (into) {
        flow.into(*into);
        co_return QByteArray();
    }
    flow.title(QStringLiteral("Invoice ") + number);
    const QByteArray bytes = flow.finish();
    co_return bytes;
}
