#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace product_editor_dialog {

// What the new-product dialog asks: the product's name, SKU, selling and purchase prices.
struct NewProduct {
    QString name;
    QString sku;
    double sellPrice = 0;
    double purchasePrice = 0;
};

// The error that keeps a filled-in form from saving ("" when it may be saved).
QString validate(const NewProduct& product);

// Saves one single-variation product into the till's local catalogue for the business and
// location of the preference store; the variation id, or an error text.
struct SaveResult {
    qint64 variationId = 0;
    QString error;
};
QCoro::Task<SaveResult> saveNewProduct(NewProduct product);

// The dialog's form (fields named productName, productSku, productSellPrice,
// productPurchasePrice; the button productSave), for the modal and the gallery.
QWidget* buildNewProductForm(const QString& seedName, const std::optional<QVariantMap>& copyFrom);

// Opens the product editor with the name filled in (or copied from `copyFrom`); true when a
// product was saved.
QCoro::Task<bool> showNewProductDialog(QWidget* context, QString seedName = {},
                                       std::optional<QVariantMap> copyFrom = std::nullopt);

} // namespace product_editor_dialog
