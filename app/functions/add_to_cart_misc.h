#pragma once

#include "functions/add_to_cart_line.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class LocalDB;
class QWidget;

// Adds an open-price item: a catalogue product named "Miscellaneous…" at the price the cashier
// typed. Always a new line; no customer group, category discount, modifier dialog or weighing.
// Keep the object alive while its adds run.
class AddToCartMisc {
public:
    AddToCartMisc();
    ~AddToCartMisc();

    // `price` is the typed text. A price that is not a number or a missing product fails before
    // the cart is touched (the variation id has already joined `variation`).
    QCoro::Task<AddToCartResult> addToCartMiscProduct(CartProductRef product, QString price,
                                                      QString variationId, QWidget* context,
                                                      std::function<void()> repaint);

private:
    QCoro::Task<AddToCartResult> addInTurn(qint64 generation, CartProductRef product,
                                           QString price, QString variationId, QWidget* context,
                                           std::function<void()> repaint);

    std::unique_ptr<LocalDB> m_db;
};
