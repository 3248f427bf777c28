#pragma once

#include "retail/sales/retail_checkout.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class LocalDB;
class QWidget;

// A catalogue variation as a stored sale's line is rebuilt from it: its product, the name the
// register shows ("Product — Variation", or the product's name alone for a default or dummy
// variation) and its category ("0" when it has none).
struct CatalogueRow {
    QString productId;
    QString name;
    QString categoryId;
};
// None when this till's catalogue does not hold the variation or cannot be read.
QCoro::Task<std::optional<CatalogueRow>> catalogueRowOf(LocalDB* db, qint64 variationId);

// Writes a loaded sale's id, local number and invoice number under the document's keys
// ("order_id", "resumed_order_id", "flutter_invoice_no", "invoice_no") and, when the sale has a
// contact that is not the walk-in one, the customer's id and name.
QCoro::Task<void> writeLoadedSaleKeys(QString id, QString localNo, QString number,
                                      QString contactId, QString customerName);

// What one stored sell line says about the price it was sold at. Built only by `of`.
struct SoldLinePrice {
    double base = 0;       // before the line discount: "unit_price_before_discount", else "unit_price"
    double unitPrice = 0;  // "unit_price", else `base`
    bool discounted = false;
    QString discountType;  // "percentage" or "fixed" when discounted
    double discountAmount = 0;
    bool known = false;    // the sold price can be put back on a cart line

    static SoldLinePrice of(const QVariantMap& sellLine);
    // The unit price before the line discount that the restored cart line must show.
    double expectedBase() const { return discounted ? base : unitPrice; }
};

// Why a restore put nothing back.
enum class RestoreRefusal {
    None,      // restored
    NoLines,   // no line of the sale is in this till's catalogue (or it has none)
    Price,     // a line's sold price is unknown or could not be reproduced
    Quantity,  // a line's sold quantity could not be set
    Closed,    // the asking screen was closed during the restore
};

// The cart lines a restore made: serial of the cart line → the stored sell line as received.
struct RestoredLines {
    QMap<qint64, QVariantMap> soldLines;
    RestoreRefusal refusal = RestoreRefusal::None;
};

// The stored sale's note; none on a held sale (its "additional_notes" is the held name) or when
// the sale has no "additional_notes".
std::optional<QString> documentNoteOf(const QVariantMap& sale);

// Rebuilds the sale's top-level lines in the live slot's cart from the local catalogue, each at
// the price and quantity it was sold at. Empty when refused; the caller then resets the slot.
QCoro::Task<QMap<qint64, QVariantMap>> restoreSellLines(QWidget* context, QVariantList sellLines);
// The same, telling why nothing came back.
QCoro::Task<RestoredLines> restoreSellLinesChecked(QWidget* context, QVariantList sellLines);

// Gives one restored cart line the tax of its sell line.
QCoro::Task<void> restoreLineTax(RetailCheckout* checkout, qint64 serial, QVariantMap sellLine);

// True when every restored line shows its sold unit price (within 0.005, after one retry).
QCoro::Task<bool> _verifyRestoredPrices(RetailCheckout* checkout,
                                        QMap<qint64, QVariantMap> soldLines);
// True when every restored line holds its sold quantity to 4 decimals (a sold 0 or less: 1).
QCoro::Task<bool> _verifyRestoredQuantities(RetailCheckout* checkout,
                                            QMap<qint64, QVariantMap> soldLines);

// Restores the live slot's header and money from the sale (discount, shipping and its tax,
// shipment details, currency, class, project, note); answers the surcharge on its payments.
QCoro::Task<double> restoreDocumentMoney(QVariantMap sale, QVariantList sellLines,
                                         bool includeShipping = true);

// The net amount paid on these payment lines, money paid back counting negative; 2 decimals.
double paidOf(const QVariantList& paymentLines);
// The recorded payments in the form a correction sends them back.
QList<QVariantMap> paymentLinesForUpdate(const QVariantList& paymentLines);
// Takes the sale's current payments onto the slot's invoice under correction; true when they
// differed and were taken over.
bool adoptFreshPayments(RetailCheckout* checkout, const QVariantMap& sale);

// Loads a stored invoice (holding "sell_lines") into its edit slot for correction. False when
// refused; no half-loaded document is left behind. Runs through the sales load queue.
QCoro::Task<bool> loadInvoiceForEditing(QWidget* context, QVariantMap sale);

// Brings a held sale back into "new_invoice" to be finished. Runs through the sales load queue.
QCoro::Task<bool> loadHeldSaleForResume(QWidget* context, QVariantMap heldSale);

// The one process-wide queue every load onto the live cart goes through: loading an invoice for
// correction, resuming a held sale, fulfilling a sales order and duplicating a sale each run
// alone, in the order they asked. Never run a queued load from inside another queued task.
class SalesLoadQueue {
public:
    template <typename T>
    static QCoro::Task<T> run(std::function<QCoro::Task<T>()> task)
    {
        std::shared_ptr<Turn> turn = co_await waitTurn();
        T value = co_await task();
        co_return value;
    }
    // A load is running.
    static bool busy();
    // Loads waiting behind the running one.
    static int waiting();

    struct Turn;

private:
    // Completes when every turn taken before has ended; the turn ends when the pointer dies.
    static QCoro::Task<std::shared_ptr<Turn>> waitTurn();
};
