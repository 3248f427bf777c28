#pragma once

// The editable product behind the product forms (the catalogue's new-product editor and the
// admin product form): what the user typed, as text, and the choices made; the checks before a
// create and the fields that go to the books backend. No widgets: a form binds its fields to the
// texts here and calls back when they change.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One row of a product with variations: a value of the chosen variation group.
struct ProductVariationDraft {
    std::optional<qint64> valueId;
    QString valueName;
    QString seededSku; // the SKU last generated for this row from the base SKU
    QString skuText;
    QString costText;
    QString priceText;

    // {variation_value_id, value, sub_sku, default_purchase_price, dpp_inc_tax, profit_percent
    // "0", default_sell_price, sell_price_inc_tax}; texts trimmed, none id as null.
    QJsonObject toJson() const;
};

class ProductDraft {
public:
    QString nameText;
    QString skuText;
    QString sellText;
    QString costText;
    QString alertQtyText;
    QString reorderQtyText;
    QString leadTimeText;
    QString productType = QStringLiteral("single"); // "single", "variable" or "combo"
    std::optional<qint64> unitId;
    std::optional<qint64> categoryId;
    std::optional<qint64> taxId;
    bool taxInclusive = false;
    bool trackSerials = false;
    std::optional<qint64> variationGroupId;
    QList<ProductVariationDraft> variationRows;
    // {variation_id, name, quantity} (the admin form adds `price`).
    QList<QJsonObject> groupParts;

    // Trimmed text in plain decimal notation (sign, fraction, exponent); none otherwise.
    static std::optional<double> decimalOf(const QString& text);

    double costPrice() const;
    double sellPrice() const;
    // (sell − cost) / sell × 100, unrounded; none while the selling price is not above 0.
    std::optional<double> margin() const;
    // The first failing check's message; none when the draft may be sent.
    std::optional<QString> validate() const;
    // One row per value map ({id, name}) in order, SKUs generated from the base SKU.
    void setVariationValues(const QJsonArray& values);
    // Regenerates the SKUs the user has not typed over; true when a row's SKU changed.
    bool reseedVariationSkus();

    // The wire fields of the admin form's create and update requests (texts as typed, trimmed).
    // A none id is a null entry, which the sender leaves out.
    QJsonObject createFields() const;
    std::optional<QJsonArray> variationPayload() const;
    std::optional<QJsonArray> comboPayload() const;
    QJsonObject updatePriceFields() const;
    QJsonObject updateGroupPriceFields(const QList<qint64>& variationIds) const;

private:
    static QString generatedSku(const QString& base, int n);
};
