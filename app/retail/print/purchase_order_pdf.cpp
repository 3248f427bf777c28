/*
 * Turns a purchase payload into an A4 PDF, worded as an order or as a supplier invoice depending
 * on is_po. The builder reads the payload, looks up the delivery locations its lines name, and
 * then adds sections to one PdfFlow from the letterhead down to the closing sentence. The order of
 * the add() and space() calls is therefore the order on paper. The looked-up locations feed the
 * delivery panel, the split notice and the text under each item. Amounts come from the payload as
 * given; only the discount per unit is worked out here.
 */
#include "retail/print/purchase_order_pdf.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/retail_fmt.h"

#include <QSet>

namespace purchase_order_pdf {

using namespace pdf_read;
using namespace pdf_frame;

namespace {

// Printed only on orders; it points back to the reference in the letterhead and details panel and
// says that no stock moves, unlike the invoice sentence below.
const QString kOrderClosing = QStringLiteral(
    "This order moves no stock. Please quote the reference above on your delivery note and "
    "invoice, and advise immediately if any line cannot be supplied at the price shown.");
const QString kInvoiceClosing =
    QStringLiteral("This document records goods taken into stock and the amount payable for "
                   "them. Retain for supplier reconciliation.");

// Without a discount note the cell is an ordinary table cell; with one, the net cost sits above a
// smaller, muted note, both right-aligned to stay in line with the other figures of the column.
PdfItem costCellItem(const CostCell& cell)
{
    if (cell.less.isEmpty()) {
        return _td(cell.unit);
    }
    return PdfColumn({PdfText(cell.unit).size(9).colour(pdfcolour::ink).align(Qt::AlignRight),
                      PdfText(cell.less).size(7).colour(pdfcolour::muted).align(Qt::AlignRight)});
}

// Stacks the item name, the SKU if there is one, and the destination if one was found. The
// destination is printed on unsplit documents too, but turns bold and dark when split is true,
// because the address then differs between lines and must not be overlooked.
PdfItem lineItemCell(const QJsonObject& line, const std::optional<Destination>& dest, bool split)
{
    PdfColumn cell;
    cell.add(PdfText(_itemName(line)).size(9).bold().colour(pdfcolour::ink));
    const QString sku = text(line.value(QStringLiteral("sku")));
    if (!sku.isEmpty()) {
        cell.add(PdfText(QStringLiteral("SKU ") + sku).size(7.5).colour(pdfcolour::muted));
    }
    if (dest) {
        QString where = QStringLiteral("Deliver to: ") + dest->name;
        if (!dest->address.isEmpty()) {
            where += QStringLiteral(", ") + dest->address;
        }
        cell.space(2);
        cell.add(
            PdfText(where).size(7.5).bold(split).colour(split ? pdfcolour::ink : pdfcolour::muted));
    }
    return cell;
}

// Each return and each of its lines flows on its own, so a long list breaks between them.
void addReturns(PdfFlow& flow, const QList<QJsonObject>& returns)
{
    flow.space(14);
    flow.add(PdfText("RETURNED TO SUPPLIER").size(7.5).bold().colour(pdfcolour::muted));
    flow.space(4);
    for (const QJsonObject& ret : returns) {
        const QString by = text(ret.value(QStringLiteral("by")));
        // The label is trimmed so that a return without a reference reads "Debit note" with no
        // trailing space. The "by" part is left wholly empty without a name, so the word never
        // stands alone.
        const QString head = joinNonEmpty(
            {(QStringLiteral("Debit note ") + text(ret.value(QStringLiteral("ref_no")))).trimmed(),
             dateText(date(ret.value(QStringLiteral("date"))), QStringLiteral("MMM d, yyyy")),
             by.isEmpty() ? QString() : QStringLiteral("by ") + by},
            QStringLiteral("  \u00B7  "));
        PdfRow top;
        top.flex(1, PdfText(head).size(8.5).bold().colour(pdfcolour::ink));
        // The minus is put in front as text, so the total is expected as a positive amount.
        top.natural(PdfText(QStringLiteral("- ") +
                            RetailFmt::money(number(ret.value(QStringLiteral("total")))))
                        .size(9)
                        .bold()
                        .colour(pdfcolour::ink)
                        .align(Qt::AlignRight));
        flow.add(PdfBox(top).fill(pdfcolour::shade).padding(6));
        for (const QJsonObject& l : maps(ret.value(QStringLiteral("lines")))) {
            const QString what = RetailFmt::qty(number(l.value(QStringLiteral("qty")))) +
                                 QStringLiteral(" x ") + text(l.value(QStringLiteral("name")));
            const QString why = joinNonEmpty(
                {text(l.value(QStringLiteral("reason"))), text(l.value(QStringLiteral("note")))},
                QStringLiteral(" \u2014 "));
            PdfRow row;
            row.flex(1, PdfText(what).size(8).colour(pdfcolour::ink));
            row.flex(1, PdfText(why).size(8).colour(pdfcolour::muted));
            // The margins are left, top, right and bottom: 8 on the left sets the lines slightly
            // further in than their shaded heading, which has 6.
            flow.add(PdfBox(row).padding(QMarginsF(8, 3, 6, 0)));
        }
        flow.space(6);
    }
}

} // namespace

// Tests the JSON type first, because the flag may arrive as a boolean, number or string. The
// number must equal 1, so 2 is not an order. Text is trimmed but compared with case, so " 1 "
// counts and "TRUE" does not. Null, a missing key, an array or an object gives false.
bool isPurchaseOrder(const QJsonValue& flag)
{
    if (flag.isBool()) {
        return flag.toBool();
    }
    if (flag.isDouble()) {
        return flag.toDouble() == 1;
    }
    if (flag.isString()) {
        const QString t = flag.toString().trimmed();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    return false;
}

// Collects the distinct numeric ids, fetches them in one query and indexes the rows by id text.
// The lines are taken by value because the coroutine suspends at the query, and a reference could
// outlive the caller's list.
QCoro::Task<Destinations> _loadDestinations(QList<QJsonObject> lines)
{
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QJsonObject& line : lines) {
        bool whole = false;
        // The conversion clears whole for empty or non-integer text, so such lines add no id; they
        // can still get a destination from location_name in _lineDest().
        const qint64 id = text(line.value(QStringLiteral("location_id"))).toLongLong(&whole);
        if (whole && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    Destinations out;
    if (ids.isEmpty()) {
        co_return out;
    }
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    QStringList marks;
    // The business id comes first because its placeholder comes first in the SQL; the location ids
    // follow in the order of their marks. Ids 4 and 9 give "IN (?, ?)" with the arguments
    // business, 4, 9.
    QVariantList args{business};
    for (qint64 id : ids) {
        marks << QStringLiteral("?");
        args << id;
    }
    // Only the placeholder marks are inserted into the SQL, while the ids themselves are bound.
    // The business_id condition keeps out locations of other businesses even when a line names
    // one.
    const QString sql =
        QStringLiteral("SELECT id, name, landmark, city, state, zip_code, country FROM "
                       "business_locations WHERE business_id = ? AND id IN (%1)")
            .arg(marks.join(QStringLiteral(", ")));
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed lookup does not stop the document: with an empty result the lines fall back to
    // their own location_name and the delivery panel to the business's address.
    if (rows.failed || !rows.error.isEmpty()) {
        co_return out;
    }
    for (const DbRow& row : rows.value) {
        // Goes through QJsonValue so that text() forms the key just as _lineDest() does from a
        // line's location_id; a different conversion here could make the lookups miss.
        auto col = [&row](const char* name) {
            return text(QJsonValue::fromVariant(row.value(QString::fromLatin1(name))));
        };
        const QString key = col("id");
        if (key.isEmpty() || out.byId.contains(key)) {
            continue;
        }
        out.ids << key;
        // Destination is filled by position, address first and name second. Both are QString, so
        // swapping them would still compile.
        out.byId.insert(key, Destination{joinNonEmpty({col("landmark"), col("city"), col("state"),
                                                       col("zip_code"), col("country")},
                                                      QStringLiteral(", ")),
                                         col("name")});
    }
    co_return out;
}

// The looked-up location wins over the line's own name because it also carries an address. An
// empty optional makes lineItemCell() leave out the delivery text.
std::optional<Destination> _lineDest(const QJsonObject& line, const Destinations& destinations)
{
    const auto found = destinations.byId.constFind(text(line.value(QStringLiteral("location_id"))));
    if (found != destinations.byId.cend()) {
        return *found;
    }
    const QString own = text(line.value(QStringLiteral("location_name")));
    if (!own.isEmpty()) {
        return Destination{QString(), own};
    }
    return std::nullopt;
}

QString _itemName(const QJsonObject& line, const QString& joiner)
{
    const QString product = plain(line.value(QStringLiteral("product_name")));
    const QString variation = text(line.value(QStringLiteral("variation_name")));
    // "default" is matched anywhere in the variation, so "Default size" is dropped as well, while
    // "dummy" has to be the whole text. The lower-case copy serves only these tests; a variation
    // that is kept prints in its own case, as in "Shirt - Large".
    const QString lower = variation.toLower();
    if (variation.isEmpty() || lower.contains(QLatin1String("default")) ||
        lower == QLatin1String("dummy")) {
        return product;
    }
    return product + joiner + variation;
}

QString _statusLabel(const QString& status)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("ordered"), QStringLiteral("Ordered")},
        {QStringLiteral("partial"), QStringLiteral("Partially received")},
        {QStringLiteral("completed"), QStringLiteral("Fully received")},
        {QStringLiteral("received"), QStringLiteral("Received")},
        {QStringLiteral("pending"), QStringLiteral("Pending")},
    };
    // The lookup ignores case, but the fallback is the original text, so an unknown status prints
    // exactly as it came.
    return words.value(status.toLower(), status);
}

// The note needs both a discount and a list cost above the net cost; the small margins keep
// rounding remainders from producing one. A line discount of 10 on 2 units, listed at 25 and
// costing 20, gives 10 / 2 = 5, so the note reads 25 less 5 in money format.
CostCell _costCell(double lineDiscount, double listCost, double unitCost, double quantity)
{
    CostCell cell{RetailFmt::money(unitCost), QString()};
    if (lineDiscount > 0.004 && listCost > unitCost + 0.0001) {
        // A zero or negative quantity is replaced by 1, which avoids dividing by zero and shows
        // the whole line discount.
        const double perUnit = lineDiscount / (quantity > 0 ? quantity : 1);
        cell.less =
            RetailFmt::money(listCost) + QStringLiteral(" less ") + RetailFmt::money(perUnit);
    }
    return cell;
}

// The payload is taken by value so that it stays alive in the coroutine across the awaits below.
QCoro::Task<QByteArray> buildPurchaseOrderPdf(QJsonObject payload)
{
    const PdfBusiness business = co_await PdfBusiness::load();

    const bool order = isPurchaseOrder(payload.value(QStringLiteral("is_po")));
    const QString title =
        order ? QStringLiteral("PURCHASE ORDER") : QStringLiteral("PURCHASE INVOICE");
    const QString ref = text(payload.value(QStringLiteral("ref_no")));
    const QString when =
        dateText(date(payload.value(QStringLiteral("date"))), QStringLiteral("MMM d, yyyy"));
    const QString deliverBy = dateText(date(payload.value(QStringLiteral("expected_delivery"))),
                                       QStringLiteral("MMM d, yyyy"));
    const QString terms = text(payload.value(QStringLiteral("pay_term")));
    const QString status = _statusLabel(text(payload.value(QStringLiteral("status"))));
    const QString notes = text(payload.value(QStringLiteral("notes")));
    const QJsonObject supplier = map(payload.value(QStringLiteral("supplier")));
    const QList<QJsonObject> lines = maps(payload.value(QStringLiteral("lines")));
    const QJsonObject totals = map(payload.value(QStringLiteral("totals")));
    const QList<QJsonObject> returns = maps(payload.value(QStringLiteral("returns")));
    const QString company = text(supplier.value(QStringLiteral("company")));
    // The company name takes precedence; the contact's name is used only when there is no company.
    const QString supplierName =
        company.isEmpty() ? text(supplier.value(QStringLiteral("name"))) : company;

    const Destinations destinations = co_await _loadDestinations(lines);
    // Counts only distinct locations found in the database. Lines that merely carry a
    // location_name do not make the document split.
    const bool split = destinations.size() >= 2;

    const std::optional<PdfTheme> theme = co_await pdfTheme();
    PdfFlow flow = documentFlow(theme, titled(title, ref));
    footerOnEveryPage(flow, titled(title, ref));

    const QString headline =
        supplierName.isEmpty()
            ? title
            : (order ? QStringLiteral("Order to ") : QStringLiteral("Bill from ")) + supplierName;
    flow.add(pdfLetterhead(business, title, headline, PdfLetterheadOptions{when, ref}));

    // Who, where to, and the document's details.
    QStringList deliver;
    // Walks the id list rather than the hash, whose iteration order is unspecified, so the
    // addresses keep the order of the query result.
    for (const QString& id : destinations.ids) {
        const Destination& d = destinations.byId[id];
        deliver << d.name;
        if (!d.address.isEmpty()) {
            deliver << d.address;
        }
        deliver << QString(); // a gap before the next address
    }
    // Reached when no line has a usable id, and also when the lookup found nothing or failed.
    if (destinations.isEmpty()) {
        deliver << (business.name.isEmpty() ? QStringLiteral("See below") : business.name)
                << business.addressLine;
    }
    DetailLines details;
    details.add(QStringLiteral("Reference: "), ref);
    details.add(QStringLiteral("Date: "), when);
    details.add(QStringLiteral("Deliver by: "), deliverBy);
    details.add(QStringLiteral("Terms: "), terms);
    details.add(QStringLiteral("Status: "), status);
    if (!business.taxNumber.isEmpty()) {
        details.lines << business.taxLabel + QLatin1Char(' ') + business.taxNumber;
    }
    PdfTable parties({PdfWidth::flex(1.15), PdfWidth::flex(1.15), PdfWidth::flex(0.9)});
    parties.grid(0.5, pdfcolour::rule).cellPadding(0, 0);
    parties.row(PdfTableRow(
        {_panel(order ? QStringLiteral("ORDER TO") : QStringLiteral("SUPPLIER"),
                supplierLines(supplier), true, PanelBlanks::separate),
         _panel(split ? QStringLiteral("DELIVER TO (SPLIT)") : QStringLiteral("DELIVER TO"),
                deliver, !split, PanelBlanks::separate),
         _panel(QStringLiteral("DETAILS"), details.lines, false, PanelBlanks::separate)}));
    flow.add(parties);

    if (split) {
        flow.space(6);
        flow.add(PdfBox(PdfText(QStringLiteral("This order is split across %1 delivery addresses. "
                                               "Every line below states the address it is to be "
                                               "delivered to.")
                                    .arg(destinations.size()))
                            .size(8)
                            .colour(pdfcolour::ink))
                     .fill(pdfcolour::shade)
                     .padding(7));
    }

    flow.space(12);
    PdfTable table = linesTable({PdfWidth::flex(3.8), PdfWidth::flex(0.85), PdfWidth::flex(1.1),
                                 PdfWidth::flex(0.9), PdfWidth::flex(1.2)},
                                {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
                                 _th(QStringLiteral("QTY"), Qt::AlignRight),
                                 _th(QStringLiteral("UNIT COST"), Qt::AlignRight),
                                 _th(QStringLiteral("TAX"), Qt::AlignRight),
                                 _th(QStringLiteral("LINE TOTAL"), Qt::AlignRight)});
    for (const QJsonObject& line : lines) {
        const double qty = number(line.value(QStringLiteral("qty")));
        const QString tax = text(line.value(QStringLiteral("tax_name")));
        // The quantity is used twice: printed in its own column and passed to _costCell() to
        // spread the line discount over the units. A line without a tax name shows "-" so the
        // column is not left blank.
        table.row(PdfTableRow(
            {lineItemCell(line, _lineDest(line, destinations), split), _td(RetailFmt::qty(qty)),
             costCellItem(_costCell(number(line.value(QStringLiteral("line_discount"))),
                                    number(line.value(QStringLiteral("list_cost"))),
                                    number(line.value(QStringLiteral("unit_cost"))), qty)),
             _td(tax.isEmpty() ? QStringLiteral("-") : tax),
             _td(RetailFmt::money(number(line.value(QStringLiteral("line_total")))), true)}));
    }
    flow.add(table);

    flow.space(10);
    // Subtotal and TOTAL are printed whatever their value, while discount, freight and tax appear
    // only when above zero. The figures are the payload's own and are not added up from the lines.
    QList<PdfItem> rows{
        _totalRow(QStringLiteral("Subtotal"),
                  RetailFmt::money(number(totals.value(QStringLiteral("subtotal")))))};
    const double discount = number(totals.value(QStringLiteral("discount")));
    const double shipping = number(totals.value(QStringLiteral("shipping")));
    const double tax = number(totals.value(QStringLiteral("tax")));
    if (discount > 0) {
        rows << _totalRow(QStringLiteral("Discount"),
                          QStringLiteral("- ") + RetailFmt::money(discount));
    }
    if (shipping > 0) {
        rows << _totalRow(QStringLiteral("Freight"), RetailFmt::money(shipping));
    }
    if (tax > 0) {
        rows << _totalRow(QStringLiteral("Tax"), RetailFmt::money(tax));
    }
    rows << totalsDivider()
         << _totalRow(QStringLiteral("TOTAL"),
                      RetailFmt::money(number(totals.value(QStringLiteral("total")))), true);
    flow.add(totalsBox(rows, 250));

    if (!returns.isEmpty()) {
        addReturns(flow, returns);
    }
    if (!notes.isEmpty()) {
        flow.add(notesBlock(notes));
    }
    flow.space(26);
    // An order is signed by the buyer's side and acknowledged by the supplier; an invoice gets two
    // internal signatures, for checking and accounts.
    flow.add(order ? signatureRow({QStringLiteral("Authorised by"),
                                   QStringLiteral("Supplier acknowledgement")},
                                  22)
                   : signatureRow({QStringLiteral("Checked by"), QStringLiteral("Accounts")}, 22));
    flow.space(8);
    flow.add(closingSentence(order ? kOrderClosing : kInvoiceClosing));
    co_return finishOrThrow(flow);
}

} // namespace purchase_order_pdf
