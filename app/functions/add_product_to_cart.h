#pragma once

#include "functions/add_to_cart_line.h"
#include "functions/modifier_sheet_flow.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <memory>

class LocalDB;
class QWidget;

// The main road by which a chosen product becomes a cart line: the product grid, the
// quick-service buttons, phone ordering, the kiosk and the sales editor. Prices, tax and
// discounts come from the catalogue through LocalDB (the server till's on a client till); the
// line goes through the cart manager and the cart service as one turn of the cart's write queue,
// so two quick taps never lose a line. Keep the object alive while its adds run.
class AddProductToCart {
public:
    AddProductToCart();
    ~AddProductToCart();

    // Adds one unit of the variation; answers the serial of the line now holding it. A product
    // with modifier sets opens the modifier dialog first (not awaited). `repaint` is called once
    // the line is saved; `onAfterModifiers` (else `repaint`) runs when the dialog closes.
    QCoro::Task<AddToCartResult> addToCart(QVariant categoryId, CartProductRef product,
                                           QString variationId, QWidget* context,
                                           std::function<void()> repaint,
                                           bool forceNewRow = false,
                                           ModifierSheetFlow::After onAfterModifiers = {});

    // Forgets the lookup cache, the weighed set and the remembered take-away id (sign-out).
    static void forgetSessionCaches();

private:
    QCoro::Task<AddToCartResult> addInTurn(qint64 generation, QVariant categoryId,
                                           CartProductRef product, QString variationId,
                                           QWidget* context, std::function<void()> repaint,
                                           bool forceNewRow,
                                           ModifierSheetFlow::After onAfterModifiers);

    std::unique_ptr<LocalDB> m_db;
};
