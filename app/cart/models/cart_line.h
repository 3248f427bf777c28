#pragma once

#include "cart/models/cart_modifier_selection.h"
#include "utils/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>

// The changes CartLine::copyWith applies; a member left empty keeps the line's value.
struct CartLineChanges {
    std::optional<double> quantity{};
    std::optional<double> baseUnitPrice{};
    std::optional<double> effectiveUnitPrice{};
    std::optional<qint64> taxId{};
    std::optional<QString> taxType{};
    std::optional<double> taxRate{};
    std::optional<QString> note{};
    std::optional<QString> discountType{};
    std::optional<QString> discountAmount{};
    std::optional<double> lineTotal{};
    std::optional<bool> isReturn{};
    std::optional<qint64> lineLocationId{};
    // True makes the location empty whatever lineLocationId says.
    bool clearLineLocation = false;
    std::optional<qint64> soLineId{};
    std::optional<bool> noTax{};
    std::optional<qint64> lotNoLineId{};
    bool clearLotNoLine = false;
    std::optional<QList<CartModifierSelection>> modifiers{};
    std::optional<qint64> classId{};
};

// One line of the canonical cart, identified everywhere by its serial (cartLineId).
struct CartLine {
    qint64 cartLineId = 0;
    qint64 productId = 0;
    qint64 variationId = 0;
    QString productName;
    QString variationName;
    double quantity = 0;
    double baseUnitPrice = 0;      // before the line discount
    double effectiveUnitPrice = 0; // after the line discount
    qint64 taxId = 0;
    QString taxType = QStringLiteral("exclusive");
    double taxRate = 0; // percent
    QString note;
    QString discountType;
    QString discountAmount; // exactly as entered
    double lineTotal = 0;
    std::optional<qint64> warrantyId{};
    bool isReturn = false;
    std::optional<qint64> holdQty{};
    bool weighed = false;
    std::optional<qint64> lineLocationId{};
    std::optional<qint64> soLineId{};
    bool noTax = false;
    std::optional<qint64> lotNoLineId{};
    std::optional<double> paidProduct{};
    std::optional<qint64> classId{};
    QList<CartModifierSelection> modifiers;

    // Tolerant: scalars that do not parse take their defaults. None only when `modifiers` is
    // present but not a list.
    static std::optional<CartLine> fromMap(const OrderedJson& map);
    OrderedJson toMap() const;
    // Serial, product, variation, names, warranty, held quantity, weighed mark and paid-product
    // amount cannot change: a new line is made for that.
    CartLine copyWith(const CartLineChanges& c) const;

    // Reads the text fields whose keys the canonical and the legacy line maps share: both names,
    // note, discount type and amount (empty when null) and tax type ("exclusive" when null).
    void readSharedTexts(const OrderedJson& map);

    // The money the modifiers add to one unit of the line.
    double modifierSumPerUnit() const;

    bool operator==(const CartLine&) const = default;
};
