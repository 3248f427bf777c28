#pragma once

#include "tab/product_suggestions.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class RegisterController;

// How a cashier puts a product into the order on the classic register: a card tap, a search
// suggestion, a scanned code, and the weighed-item step of the quick-service tap.
namespace register_selection {

using Controller = std::shared_ptr<RegisterController>;

// Every variation of a product (bound product id) with its product's name and type: the rows of
// the variation picker and of the open-price dialog.
QString variationsOfProductSql();
// A tap on the card at `index` of the grid.
QCoro::Task<void> handleProductSelection(Controller c, QPointer<QWidget> context, int index);
// Adds a chosen suggestion; the search field (`clearSearch`) is emptied at once.
QCoro::Task<void> addToCardSearch(Controller c, QPointer<QWidget> context,
                                  register_search::Customer suggestion,
                                  std::function<void()> clearSearch);
// The one-letter short name of a variation ("Large" → "L"); empty for default-like names.
QString cartVariationAbbr(const QString& variationName);
// "Scan Barcode": the camera scanner, then the backend's product of that code.
QCoro::Task<void> scanQR(Controller c, QPointer<QWidget> context);
// Looks a scanned code up at the backend and puts the product into the cart (used by scanQR).
QCoro::Task<bool> addScannedCode(Controller c, QPointer<QWidget> context, QString code);
// The scale's settled weight as the quantity of line `serial`; false when none came.
QCoro::Task<bool> applyScaleWeight(Controller c, QPointer<QWidget> context, qint64 serial);

} // namespace register_selection
