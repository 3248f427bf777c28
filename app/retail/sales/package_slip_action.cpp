/*
 * Builds the package slip of one transaction and either draws it into a given document or prints
 * it. printPackageSlipForTx() is the entry: it hands over to slipFor(), which gathers the
 * transaction, customer and lines and then makes the PDF. Lines come from the warehouse pick list,
 * or from the transaction's own sell lines with names from the local database. The outcome comes
 * back as a message to show, and an empty message means there is nothing to tell.
 */
#include "retail/sales/package_slip_action.h"

#include "Local_db/local_db.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/sales/retail_customer.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_share_service.h"
#include "retail/services/tax_values.h"
#include "retail/services/warehouse_api.h"

#include <QHash>
#include <QJsonArray>

#include <exception>

namespace package_slip_action {

namespace {

QString cleaned(const QJsonValue& value)
{
    return retail_customer::clean(value.toVariant());
}

double quantityOf(const QJsonValue& value)
{
    // A value that is no number counts as 0, so the line still appears on the slip.
    return taxvalues::numberOf(value).value_or(0);
}

// The sale's date as the backend writes it ("yyyy-MM-dd HH:mm:ss" or ISO); none otherwise.
std::optional<QDateTime> saleDate(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The second format is tried only when the first fails. Text that fits neither gives a slip
    // without a date, not an error.
    if (!when.isValid()) {
        when = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when;
}

QList<PackageSlipLine> linesFromPickList(const QJsonArray& list)
{
    QList<PackageSlipLine> lines;
    for (const QJsonValue& v : list) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject item = v.toObject();
        PackageSlipLine line;
        line.sku = cleaned(item.value(QStringLiteral("sub_sku")));
        line.name = _lineName(cleaned(item.value(QStringLiteral("product_name"))),
                              cleaned(item.value(QStringLiteral("variation_name"))));
        // The presence of the key decides, not its value: once "need" is there, "quantity" is not
        // consulted, even if "need" holds no number.
        line.quantity = quantityOf(item.contains(QStringLiteral("need"))
                                       ? item.value(QStringLiteral("need"))
                                       : item.value(QStringLiteral("quantity")));
        // A missing "bins", or one that is not an array, reads as an empty array, so the line
        // simply has no bins.
        for (const QJsonValue& bin : item.value(QStringLiteral("bins")).toArray()) {
            if (bin.isObject()) {
                line.bins << warehouse_api::binPickLine(bin.toObject());
            }
        }
        lines << line;
    }
    return lines;
}

} // namespace

QString _lineName(const QString& name, const QString& variationName)
{
    // Placeholder variation names are left out. "Shirt" with "Red" gives "Shirt - Red", while
    // "Default" or "DUMMY" gives just "Shirt". Any name containing "default" is dropped, but
    // "dummy" must be the whole name.
    const QString lower = variationName.toLower();
    if (variationName.isEmpty() || lower.contains(QStringLiteral("default")) ||
        lower == QStringLiteral("dummy")) {
        return name;
    }
    return name + QStringLiteral(" - ") + variationName;
}

// The transaction is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<QList<PackageSlipLine>> _linesFromTx(QJsonObject tx)
{
    const QJsonArray sold = tx.value(QStringLiteral("sell_lines")).toArray();
    QStringList ids;
    for (const QJsonValue& v : sold) {
        const std::optional<qint64> id = taxvalues::idOf(v.toObject().value(QStringLiteral("variation_id")));
        // Each variation is asked for once, however many lines sell it.
        if (id && !ids.contains(QString::number(*id))) {
            ids << QString::number(*id);
        }
    }
    QHash<QString, QString> names;
    QHash<QString, QString> skus;
    // With no usable id the query is skipped, and the lines below fall back to their defaults.
    if (!ids.isEmpty()) {
        QStringList marks;
        QVariantList args;
        for (const QString& id : ids) {
            // One mark and one argument are added together, so their numbers agree. Three ids give
            // "?,?,?", and the ids themselves are bound, not written into the SQL.
            marks << QStringLiteral("?");
            args << id.toLongLong();
        }
        LocalDB db;
        co_await db.getDB();
        const auto rows = co_await db.getDataTable(
            QStringLiteral("SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
                           "p.name AS pname FROM variations v JOIN products p ON p.id = v.product_id "
                           "WHERE v.id IN (") +
                marks.join(QLatin1Char(',')) + QLatin1Char(')'),
            args);
        // A failing look-up leaves the names and SKUs unknown.
        if (rows.ok()) {
            for (const auto& row : rows.value) {
                // The hashes are keyed by the id as text, which has to match the QString::number()
                // form used when the lines are built.
                const QString id = retail_customer::clean(row.value(QStringLiteral("var_id")));
                names.insert(id, _lineName(retail_customer::clean(row.value(QStringLiteral("pname"))),
                                           retail_customer::clean(row.value(QStringLiteral("var_name")))));
                skus.insert(id, retail_customer::clean(row.value(QStringLiteral("sub_sku"))));
            }
        }
    }
    QList<PackageSlipLine> lines;
    // The slip follows the order of the sell lines, and a variation sold on two lines gives two
    // slip lines.
    for (const QJsonValue& v : sold) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject sellLine = v.toObject();
        const std::optional<qint64> id = taxvalues::idOf(sellLine.value(QStringLiteral("variation_id")));
        // A line without a variation id gets an empty key. That key, like an id the query did not
        // find, gives an empty SKU and the name "Item".
        const QString key = id ? QString::number(*id) : QString();
        PackageSlipLine line;
        line.sku = skus.value(key);
        line.name = names.value(key, QStringLiteral("Item"));
        line.quantity = quantityOf(sellLine.value(QStringLiteral("quantity")));
        lines << line;
    }
    co_return lines;
}

QCoro::Task<QList<PackageSlipLine>> slipLinesFor(QString transactionId, QJsonObject tx)
{
    QList<PackageSlipLine> lines;
    const std::optional<qint64> id = taxvalues::idOf(QJsonValue(transactionId));
    // The pick list is asked for only with a numeric id of at least 1. Any other id goes straight
    // to the sell lines.
    if (id && *id >= 1) {
        // A failing pick list is no error: the sale's own lines stand in.
        const WarehouseApi::PickList pick =
            co_await WarehouseApi::instance().pickList(QString::number(*id));
        if (pick.ok && !pick.list.isEmpty()) {
            lines = linesFromPickList(pick.list);
        }
    }
    // This covers a failed call, an empty list and a list without a single usable entry alike.
    if (lines.isEmpty()) {
        lines = co_await _linesFromTx(tx);
    }
    co_return lines;
}

} // namespace package_slip_action

using namespace package_slip_action;

namespace {

QCoro::Task<QString> slipFor(QString transactionId, std::optional<QJsonObject> given,
                             PdfDocument* into)
{
    QJsonObject tx;
    // A transaction passed in saves the fetch and is used as it stands.
    if (given) {
        tx = *given;
    } else {
        const std::optional<QJsonObject> fetched =
            co_await RetailShareService::instance().transactionById(transactionId);
        if (!fetched) {
            co_return QStringLiteral("Could not fetch the invoice for the package slip.");
        }
        tx = *fetched;
    }
    const QString invoiceNo = taxvalues::textOf(tx.value(QStringLiteral("invoice_no"))).value_or(QString());
    const std::optional<QDateTime> date =
        saleDate(cleaned(tx.value(QStringLiteral("transaction_date"))));
    const QString customer = co_await resolveTxCustomerName(tx.toVariantMap());
    const QString shipTo = cleaned(tx.value(QStringLiteral("shipping_address")));

    const QList<PackageSlipLine> lines = co_await slipLinesFor(transactionId, tx);
    // This is checked before the PDF is built, so an empty slip is neither drawn nor printed.
    if (lines.isEmpty()) {
        co_return QStringLiteral("This invoice has no lines to pack.");
    }
    // The slip needs some number to be found by, so a transaction without an invoice number is
    // labelled with its id.
    const QString number = invoiceNo.isEmpty() ? transactionId : invoiceNo;
    const QByteArray bytes =
        co_await package_slip_pdf::buildPackageSlipPdf(customer, date, into, number, lines, shipTo);
    // The slip is already in the caller's document at this point, so the printing below is left
    // out and the empty message means success.
    if (into) {
        co_return QString();
    }
    const retail_pdf_open::RetailPrintResult printed =
        co_await retail_pdf_open::printPdfDocument(bytes, QStringLiteral("Package slip ") + number);
    const QString head = QStringLiteral("Package slip ") + invoiceNo;
    // A skipped print says nothing. A failed one leaves the switch and gets the message at the
    // end, with the printer's detail as the reason.
    switch (printed.outcome) {
    case retail_pdf_open::RetailPrintOutcome::printed:
        co_return head + QStringLiteral(" sent to ") + printed.detail + QLatin1Char('.');
    case retail_pdf_open::RetailPrintOutcome::opened:
        co_return head + QStringLiteral(" opened.");
    case retail_pdf_open::RetailPrintOutcome::skipped:
        co_return QString();
    case retail_pdf_open::RetailPrintOutcome::failed:
        break;
    }
    co_return head + QStringLiteral(" did not print \u2014 ") + printed.detail;
}

} // namespace

QCoro::Task<QString> printPackageSlipForTx(QString transactionId, std::optional<QJsonObject> tx,
                                           PdfDocument* into)
{
    // A sale without an id cannot be looked up yet, so it is answered before any request is made.
    if (transactionId.isEmpty()) {
        co_return QStringLiteral("Sale saved offline \u2014 the package slip prints once it syncs.");
    }
    // An exception thrown anywhere in slipFor(), also after it was suspended, comes out of this
    // co_await. It is turned into a message, so the caller handles failures and results in the
    // same way.
    try {
        const QString message = co_await slipFor(transactionId, tx, into);
        co_return message;
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Package slip failed: ") + QString::fromUtf8(e.what());
        co_return message;
    }
}
