#pragma once

#include "functions/add_to_cart_line.h"
#include "functions/modifier_sheet_flow.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <memory>

class LocalDB;
class QWidget;

// Adds the product the cashier picked in the product search (the register's search bar, phone
// ordering's search). Like the grid road, but every read goes to the catalogue (no cache), a
// product without tax stays untaxed, the modifier dialog is offered only outside quick-service,
// and the variation id joins `variation` on every pick. Keep the object alive while its adds run.
class AddProductToCartFromSearchBar {
public:
    AddProductToCartFromSearchBar();
    ~AddProductToCartFromSearchBar();

    // `displayName`, when it trims to text, names the line (the product and a short variation
    // name); the dialog and the note show the suggestion's own name.
    QCoro::Task<AddToCartResult> addToCart(CartProductRef suggestion, QVariant categoryId,
                                           QString variationId, QWidget* context,
                                           std::function<void()> repaint,
                                           ModifierSheetFlow::After onAfterModifiers = {},
                                           QString displayName = QString());

private:
    QCoro::Task<AddToCartResult> addInTurn(qint64 generation, CartProductRef suggestion,
                                           QVariant categoryId, QString variationId,
                                           QWidget* context, std::function<void()> repaint,
                                           ModifierSheetFlow::After onAfterModifiers,
                                           QString displayName);

    std::unique_ptr<LocalDB> m_db;
};
