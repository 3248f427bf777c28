#pragma once

// The demo café's purchase documents (routes in books_purchases.cpp): its suppliers, bills with
// item lines (`purchase_lines`) and expense lines (`account_lines`), and purchase orders. Dates
// are counted back from the day the documents are made.

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

namespace books::purchasedemo {

// Suppliers (contacts of type "supplier" among the café's contacts).
inline constexpr int kBeanRoasters = 401; // Pacific Bean Roasters: 15 days
inline constexpr int kCupSupplier = 402;  // Cascade Cup & Lid Co.: billed in USD, 30 days
inline constexpr int kBakery = 403;       // Fraser Valley Bakery: due on receipt

// Bills (type "purchase").
inline constexpr qint64 kPaidBill = 7001;     // FVB-2201, paid in full; items and an expense line
inline constexpr qint64 kPendingBill = 7002;  // PBR-118, pending; a fixed line discount
inline constexpr qint64 kReceivedBill = 7003; // FVB-2209, from goods-received note GRN-7003
inline constexpr qint64 kUsdBill = 7004;      // CC-5521, USD at 1.36, unpaid; a non-stock line
// Purchase orders (type "purchase_order").
inline constexpr qint64 kOpenOrder = 7101; // PO-7101, ordered, to be delivered in 5 days
inline constexpr qint64 kUsdOrder = 7102;  // PO-7102, USD at 1.36

// Variations bought in the documents (the café's catalogue).
inline constexpr int kCroissant = 53;   // Butter Croissant (stock, GST + PST BC)
inline constexpr int kMuffin = 55;      // Blueberry Muffin
inline constexpr int kBananaBread = 56; // Banana Bread
inline constexpr int kSparkling = 51;   // Sparkling Water (no stock, GST)
// Expense accounts of the stand-in's chart.
inline constexpr int kCogsAccount = 21;      // 5000 · Cost of Goods Sold
inline constexpr int kUtilitiesAccount = 26; // 6300 · Utilities

// The suppliers, appended to the café's contacts.
void addDemoSuppliers(QJsonArray& contacts);
// The bills and orders by id, with their totals worked out from their lines.
QMap<qint64, QJsonObject> demoDocuments();

} // namespace books::purchasedemo
