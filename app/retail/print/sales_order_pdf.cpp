/*
 * Lays out a sales order on A4 from one JSON map and returns the finished PDF bytes.
 * buildSalesOrderPdf loads the business and theme, reads the map into plain values, then adds the
 * letterhead, party panel, lines, totals, optional stamp and notes, signatures and closing
 * sentence in the order they are printed. The outstanding quantity summed while the lines are
 * added decides, together with the status, whether the stamp appears. The money totals come from
 * the map and are not added up from the lines.
 */
#include "retail/print/sales_order_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/sales_doc_pdf_common.h"
#include "retail/services/retail_fmt.h"

namespace sales_order_pdf {

using namespace pdf_read;
using namespace pdf_frame;
using namespace sales_doc_pdf;

namespace {

const QString kDateFormat = QStringLiteral("MMM d, yyyy");

// The order's totals rows are lighter than the other documents': plain ink values, and a larger
// final row.
PdfItem _totalRow(const QString& label, const QString& value, bool bold = false)
{
    // Passed by address to totalsRows, so the parameters have to keep matching TotalRowFn; the
    // default for `bold` plays no part in that call. Bottom alignment keeps label and value on one
    // foot line in the final row, where their sizes differ (9.5 and 10.5).
    PdfRow row;
    row.align(Qt::AlignBottom);
    row.flex(1, PdfText(label)
                    .size(bold ? 9.5 : 8.5)
                    .bold(bold)
                    .colour(bold ? pdfcolour::ink : pdfcolour::muted));
    row.natural(PdfText(value)
                    .size(bold ? 10.5 : 8.5)
                    .bold(bold)
                    .colour(pdfcolour::ink)
                    .align(Qt::AlignRight));
    return PdfBox(row).padding(0, 1.5);
}

// A signature line and its caption; the gap above the row is the room to sign in.
PdfItem _signature(const QString& caption)
{
    // The rule comes first so that the caption stands under the line; the item itself leaves no
    // room above it.
    return PdfColumn({PdfRule(0.7, pdfcolour::rule), PdfSpace(3),
                      PdfText(caption).size(7.5).colour(pdfcolour::muted)});
}

} // namespace

// Compares exactly, so the status must be lower-cased first: "Partial" would fall through to the
// awaiting-delivery text.
QString statusText(const QString& status)
{
    if (status.isEmpty()) {
        return {};
    }
    if (status == QLatin1String("completed")) {
        return QStringLiteral("Delivered in full");
    }
    if (status == QLatin1String("partial")) {
        return QStringLiteral("Part delivered");
    }
    return QStringLiteral("Ordered \u2014 awaiting delivery");
}

QCoro::Task<QByteArray> buildSalesOrderPdf(QJsonObject document)
{
    // Both are awaited before the flow is opened, because openedFlow needs them for the pages and
    // the letterhead.
    const PdfBusiness business = co_await PdfBusiness::load();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    const QJsonObject customerMap = map(document.value(QStringLiteral("customer")));
    // The raw value is kept beside the converted list, because the test for an order without items
    // looks at it.
    const QJsonValue linesValue = document.value(QStringLiteral("lines"));
    const QList<QJsonObject> lines = maps(linesValue);
    const QJsonObject totals = map(document.value(QStringLiteral("totals")));
    const QString ref = text(document.value(QStringLiteral("ref_no")));
    const QString when = dateText(date(document.value(QStringLiteral("date"))), kDateFormat);
    const QString shipBy = dateText(date(document.value(QStringLiteral("ship_by"))), kDateFormat);
    // Lower-cased once here, for statusText as well as for the stamp test further down.
    const QString status = text(document.value(QStringLiteral("status"))).toLower();
    const QString channel = text(document.value(QStringLiteral("channel")));
    const QString terms = text(document.value(QStringLiteral("terms")));
    const QString notes = text(document.value(QStringLiteral("notes")));
    const SalesDocCustomer customer = customerOf(customerMap);

    // Without a customer name the heading falls back to "Sales order", so it never ends in a bare
    // "Order for".
    PdfFlow flow = openedFlow(theme, business, QStringLiteral("SALES ORDER"),
                              customer.displayName.isEmpty()
                                  ? QStringLiteral("Sales order")
                                  : QStringLiteral("Order for ") + customer.displayName,
                              when, ref);

    DetailLines details;
    details.add(QStringLiteral("Order: "), ref);
    details.add(QStringLiteral("Date: "), when);
    details.add(QStringLiteral("Ship by: "), shipBy);
    details.add(QStringLiteral("Status: "), statusText(status));
    details.add(QStringLiteral("Received via: "), channel);
    details.add(QStringLiteral("Terms: "), terms);
    // No label is given, as businessTaxLine already starts with the business's own tax label.
    details.add(QString(), businessTaxLine(business));
    // The customer goes in the left, wider cell, where names and addresses need the room.
    flow.add(partyBlock(
        _panel(QStringLiteral("ORDERED BY"), customer.lines, true, PanelBlanks::drop, 7.5),
        _panel(QStringLiteral("DETAILS"), details.lines, false, PanelBlanks::drop, 7.5)));

    flow.space(12);
    double outstandingSum = 0;
    // Anything but a filled array, a missing `lines` key included, gives the notice in place of a
    // table that has only headings.
    if (!linesValue.isArray() || linesValue.toArray().isEmpty()) {
        flow.add(noticeBox(QStringLiteral("This order has no items.")));
    } else {
        // Widths, headings and the cells of each row are matched by position, six of each, so a
        // new column has to be added in all three places. The widths add up to 7.4, which gives
        // ITEM 3.0 of 7.4, about 41%.
        PdfTable table =
            linesTable({PdfWidth::flex(3.0), PdfWidth::flex(0.75), PdfWidth::flex(0.85),
                        PdfWidth::flex(0.7), PdfWidth::flex(1.0), PdfWidth::flex(1.1)},
                       {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
                        _th(QStringLiteral("ORDERED"), Qt::AlignRight),
                        _th(QStringLiteral("DELIVERED"), Qt::AlignRight),
                        _th(QStringLiteral("TO GO"), Qt::AlignRight),
                        _th(QStringLiteral("UNIT"), Qt::AlignRight),
                        _th(QStringLiteral("AMOUNT"), Qt::AlignRight)});
        for (const QJsonObject& line : lines) {
            const double outstanding = number(line.value(QStringLiteral("outstanding")));
            // Quantities are added across different items: 3 to go on one line and 2 on another
            // make 5 for the stamp.
            outstandingSum += outstanding;
            table.row(PdfTableRow(
                {itemCell(text(line.value(QStringLiteral("name"))),
                          text(line.value(QStringLiteral("sku")))),
                 _td(RetailFmt::qty(number(line.value(QStringLiteral("qty"))))),
                 _td(RetailFmt::qty(number(line.value(QStringLiteral("delivered"))))),
                 _td(RetailFmt::qty(outstanding), outstanding > 0),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("unit_price"))))),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("line_total")))), true)}));
        }
        flow.add(table);
    }

    flow.space(10);
    // These rows are built from the `totals` map alone, so they are printed for an order without
    // items too.
    const QList<PdfItem> rows = totalsRows(totals, QStringLiteral("ORDER TOTAL"), &_totalRow);
    flow.add(totalsBox(rows, 250));

    // Both conditions are needed: a partial order whose lines show nothing outstanding must not
    // claim units still to go, and an order with another status gets no stamp however large the
    // sum. worthARow keeps a floating-point remainder such as 0.004 from counting as a unit.
    if (status == QLatin1String("partial") && worthARow(outstandingSum)) {
        flow.space(10);
        flow.add(stampBox(QStringLiteral("PART DELIVERED \u2014 ") +
                              RetailFmt::qty(outstandingSum) +
                              QStringLiteral(" unit(s) still to go. Only the outstanding quantity "
                                             "will be invoiced next."),
                          kPartDelivered));
    }
    // Notes bring no heading or box of their own when they are empty.
    if (!notes.isEmpty()) {
        flow.add(notesBlock(notes));
    }

    // This space is the room to sign in above the two lines, so it is not just decoration and
    // should not be tightened.
    flow.space(22);
    PdfRow signatures;
    // Two equal shares with a gap of 22 between them, so both signature lines have the same
    // length.
    signatures.flex(1, _signature(QStringLiteral("Confirmed by")));
    signatures.gap(22);
    signatures.flex(1, _signature(forBusinessCaption(business)));
    flow.add(signatures);
    flow.space(8);
    flow.add(closingSentence(QStringLiteral(
        "This is a sales order, not a tax invoice. No payment is due on this document and no "
        "stock is reserved by it. An invoice follows for the goods actually delivered.")));
    co_return finishOrThrow(flow);
}

} // namespace sales_order_pdf
