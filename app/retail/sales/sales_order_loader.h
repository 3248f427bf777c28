#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

// What the sales-order loader answers when it loaded nothing (none means the order is now the
// "new_invoice" document).
namespace sales_order_texts {
inline const QString kAllInvoiced = QStringLiteral("Every line on this order has already been invoiced.");
inline const QString kClaimEmpty = QStringLiteral(
    "That claim comes to nothing — the lines it names have already been invoiced in full.");
inline const QString kNoneInCatalogue =
    QStringLiteral("None of this order's items are in this till's catalogue.");
inline const QString kCancelled = QStringLiteral("Cancelled.");
inline const QString kQuantitiesNotSet =
    QStringLiteral("Line quantities could not be set on this till — nothing was loaded.");
// The detail of the question asked before a loader replaces a New Invoice that holds lines.
inline const QString kReplaceNewInvoiceDetail = QStringLiteral(
    "An invoice is already being written in New Invoice. Loading this one there discards it.");
} // namespace sales_order_texts

// Before a loader replaces "new_invoice": when that document holds lines and no correction, asks
// the user whether to discard it. True when the load may go on.
QCoro::Task<bool> mayReplaceNewInvoice(QWidget* context);

// Turns a sales order, or a claim against some of its lines (order line id → quantity claimed
// now), into the "new_invoice" document for what is still to be invoiced, each invoice line
// linked to the order line it fulfils. None when loaded; else the reason, for the caller to show.
// Runs through the sales load queue.
QCoro::Task<std::optional<QString>> loadSalesOrderForFulfilment(
    QWidget* context, QVariantMap order,
    std::optional<QMap<qint64, double>> claimQuantities = std::nullopt);

// Writes the order line links (cart line serial → order line id) into both forms of the live cart.
QCoro::Task<void> _stampSoLines(QMap<qint64, qint64> soLineIds);
