#pragma once

#include "retail/sales/invoice_line_rules.h"
#include "retail/sales/retail_line.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class RetailCheckout;

// The editor's answers the line edits need. The screen fills them in; tests give their own.
struct InvoiceLineHost {
    // The editor is still on screen (every step after a wait checks it).
    std::function<bool()> shown;
    // The live lines as the last cart refresh read them.
    std::function<QList<RetailLine>()> lines;
    std::function<QCoro::Task<void>()> refreshCart;
    std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
    std::function<void(QString)> toast;
    // Rights: the price override (books right with the register fallback) and the line discount.
    std::function<QCoro::Task<bool>()> canOverridePrice;
    std::function<QCoro::Task<bool>()> ensureOverridePrice;
    std::function<QCoro::Task<bool>()> ensureDiscount;
    // The line discount dialog (none: cancelled).
    std::function<QCoro::Task<std::optional<struct LineDiscount>>(const RetailLine&)> askDiscount;
    // The return question of a saved line removed in a correction: "restock", "damaged" or none
    // (kept on the invoice).
    std::function<QCoro::Task<std::optional<QString>>(const RetailLine&)> askDisposition;
};

// What a price or quantity commit did (the field shows the line's value again unless Applied).
enum class LineCommit { Skipped, Restored, Applied, Unchanged };

// The line table's edits of the editor's slot: quantities, prices, discounts, taxes, locations,
// notes and removals, each followed by the cart refresh.
// Owned through a shared pointer (as the editor does), a running edit keeps the actions alive
// until it ends, even when the editor closes meanwhile.
class InvoiceLineActions : public std::enable_shared_from_this<InvoiceLineActions> {
public:
    InvoiceLineActions(RetailCheckout* checkout, InvoiceLineHost host);
    InvoiceLineActions(const InvoiceLineActions&) = delete;
    InvoiceLineActions& operator=(const InvoiceLineActions&) = delete;

    // Editor data read by the decisions.
    QHash<qint64, double> costByVariation;
    QSet<qint64> serialVariations;
    // The LOCATION cell's choices since the document was loaded (`_lineLocations`): the editor's
    // own map when it hands one, else the actions' own.
    QMap<qint64, qint64> ownLineLocations;
    QMap<qint64, qint64>* lineLocations = &ownLineLocations;
    QHash<qint64, QString> incTaxOwn;          // `_incTaxOwn`: serial → "inclusive" / "exclusive"
    invoice_lines::DocCurrency currency;
    invoice_lines::LineCommitGate gate;

    std::optional<RetailLine> lineFor(qint64 serial) const;
    RetailCheckout* checkout() const { return m_checkout; }

    QCoro::Task<LineCommit> applyQtyFromField(qint64 serial, QString text,
                                             invoice_lines::LineCommitGate::Via via);
    QCoro::Task<void> setQty(RetailLine line, double quantity);
    // The minus (-1) and plus (+1) buttons; minus at 1 or less does nothing.
    QCoro::Task<void> stepQty(RetailLine line, int step);
    QCoro::Task<LineCommit> applyPriceFromField(qint64 serial, QString text,
                                               invoice_lines::LineCommitGate::Via via);
    QCoro::Task<void> applyPrice(RetailLine line, double price);
    QCoro::Task<bool> allowBelowCost(RetailLine line, double price);
    QCoro::Task<void> editLineDiscount(RetailLine line);
    QCoro::Task<void> setLineTax(RetailLine line, std::optional<qint64> taxId, double rate);
    QCoro::Task<void> setLineLocation(qint64 serial, std::optional<qint64> locationId);
    QCoro::Task<void> setLineNote(qint64 serial, QString text);
    QCoro::Task<void> removeLine(RetailLine line);

private:
    bool shown() const;
    std::shared_ptr<InvoiceLineActions> keepAlive();
    QCoro::Task<void> refresh();
    static QCoro::Task<void> updateQuantity(qint64 serial, double quantity);
    // The record of a saved line removed as damaged; none when its legacy map names no item.
    // Throws when the legacy list cannot be read.
    std::optional<QVariantMap> damagedRecord(const RetailLine& line) const;

    RetailCheckout* m_checkout;
    InvoiceLineHost m_host;
};

// Removes a cart line by its serial through the cart service (the legacy list follows); false
// when the cart could not be stored.
namespace KioskCartOps {
QCoro::Task<bool> removeLineBySerial(qint64 serial);
}
