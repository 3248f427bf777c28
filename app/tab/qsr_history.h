#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <memory>
#include <optional>

class RegisterController;
struct RegisterState;

// The quick-service order history: one step back at a time through the location's recorded
// sales, newest first, each recalled into the compact cart for viewing and reprinting; and the
// way out of a recalled sale when the cashier rings a new item.
namespace qsr_history {

using Controller = std::shared_ptr<RegisterController>;

inline const QString kNoMoreHistoryText = QStringLiteral("No more invoice history.");
inline const QString kLoadFailedText = QStringLiteral("Could not load invoice history.");
inline const QString kFreshOrderText = QStringLiteral("Previous order closed — starting a new order.");
// A recalled sale is only shown and reprinted: taking money or holding it again would record
// the sale a second time.
inline const QString kPastSaleText = QStringLiteral("This is a past sale — start a new order first.");
inline const QString kWalkIn = QStringLiteral("Walk-In");

// One sale line's quantity: 1 when missing, a number as it is, text trimmed and parsed (1 when
// empty or unreadable); kept to 4 decimals.
double recalledQuantity(const QJsonValue& value);

// What the catalogue knows of a recalled main line's product.
struct CatalogueEntry {
    QString productName;
    QString variationName;
    double taxRate = 0;
    QString taxType;
};

// The legacy line map of a recalled main line at position `serial` (from 1).
OrderedJson recalledLine(const QJsonObject& sellLine, const CatalogueEntry& entry, int serial);
// Adds one modifier (its name and the sale line's price) to its main line's map.
void addRecalledModifier(OrderedJson& mainLine, const QString& name, const QJsonValue& unitPrice);

// What a fetched sale turns into on the register.
struct RecalledView {
    QVariantList lines;   // the rebuilt legacy line maps
    QString invoiceNo;    // empty when the sale has none
    QString customerName; // the contact's name, or "Walk-In"
    double tip = 0;
    bool delivery = false;
};
// The register state of a recalled sale, for use inside an update: its lines, no discount or
// points, its tip, its delivery mode, the "#" label and the customer shown (none for the walk-in
// customer), the history view on and the step counter one further.
void applyRecalledSale(RegisterState& s, const RecalledView& view);

// The compact cart's back control: the next older sale of the location, or the end of the
// history.
QCoro::Task<void> qsrGoBack(Controller c, QPointer<QWidget> context);

// Before a new item is rung: a recalled sale on show is closed and a fresh order started.
QCoro::Task<void> qsrStartFreshIfViewingHistory(Controller c, QPointer<QWidget> context);

// The guard of everything that would record or hold the order: true (and the cashier told)
// while a recalled past sale is on show.
bool refusePastSale(const Controller& c, QWidget* context);

} // namespace qsr_history
