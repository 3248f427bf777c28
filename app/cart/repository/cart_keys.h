#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The preference keys of the cart, declared once.
struct CartKeys {
    static inline const QString cartState = QStringLiteral("cart_state_v2");
    static inline const QString products = QStringLiteral("products");
    static inline const QString variation = QStringLiteral("variation");
    static inline const QString modifiers = QStringLiteral("modifiers");
    static inline const QString total = QStringLiteral("total");
    static inline const QString lastCartSerialNumber = QStringLiteral("last_cart_serial_number");

    // Removed with the cart when it is cleared: the cart's own keys and the order's side keys.
    static const QStringList& clearedWithCart();

    // The per-line modifier keys: the serial ("12") and the serial followed by "price".
    static QString serialKey(qint64 serial) { return QString::number(serial); }
    static QString serialPriceKey(qint64 serial)
    {
        return QString::number(serial) + QLatin1String("price");
    }
    // True for keys made only of decimal digits, optionally followed by "price".
    static bool isSerialKey(QStringView key);
};
