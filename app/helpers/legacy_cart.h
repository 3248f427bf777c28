#pragma once

#include "utils/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>

// One item of the older in-memory cart list.
struct CartItem {
    QString uuid;
    qint64 productId = 0; // the line serial
    QString productName;
    double unitPrice = 0;
    double subTotal = 0;
    std::optional<qint64> uniqueCheck; // the serial for items built from the canonical cart
    double quantity = 0;
    int itemCartIndex = -1; // position last found by getSpecificItemFromCart
    std::optional<QString> productDetails;

    OrderedJson toMap() const;
    QString toJson() const;
};

// The register's older in-memory view of the cart, kept for the screens that still read it. Its
// list is rebuilt from CartRuntime::currentState whenever it is read through cartItem(); the other
// operations work on the list as it stands.
class LegacyCart {
public:
    static LegacyCart& instance();

    // How many lines the cart holds: those of the canonical cart once it is loaded or saved, else
    // the entries of the `products` preference (anything unreadable counts as empty).
    int itemCount() const;

    const QList<CartItem>& cartItem();
    // The list as it stands, without resynchronising.
    const QList<CartItem>& cartItemList() const { return m_cartItemList; }
    OrderedJson addToCart(qint64 productId, const QString& productName, double unitPrice,
                          double quantity = 1);
    int getCartItemCount() const { return static_cast<int>(m_cartItemList.size()); }
    double getTotalAmount() const;
    // The first item of that serial (remembering its position in the item), or null.
    CartItem* getSpecificItemFromCart(qint64 productId);
    std::optional<int> findItemIndexFromCart(qint64 productId) const;
    OrderedJson deleteItemFromCart(int index);
    void deleteAllCart();

private:
    LegacyCart() = default;
    void syncFromCanonicalState();
    void reset();

    QList<CartItem> m_cartItemList;
    QStringList m_uuid;
};
