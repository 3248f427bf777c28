#pragma once

#include "tab/plain_page.h"

// The phone shell's cart tab (built with phone ordering).
class CartScreen final : public PlainPage {
    Q_OBJECT
public:
    explicit CartScreen(QWidget* parent = nullptr);

    // The customer and table shown over the phone cart; the register reset empties them.
    static QString cartCustomerName;
    static QString cartTableName;
};
