/*
 * Builds the two sides of a cart benchmark: rows in the local database and an in-memory cart that
 * refers to them by id. fillCatalogue collects every row first and hands them over as one batch.
 * cartOf never touches the database and repeats the numbering by hand, so a change to the ids in
 * one has to be made in the other.
 */
#pragma once

// The benchmarks' shop: a local catalogue of single products with two variations each, and
// stored carts of a given number of lines drawn from it.

#include "Local_db/local_db.h"
#include "cart/models/cart_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace benchcart {

// Product p has variations p * 2 ("Small") and p * 2 + 1 ("Large"), category p % 40 + 1.
inline QCoro::Task<bool> fillCatalogue(int products)
{
    LocalDB db;
    QList<DbStatement> rows;
    rows.append({QStringLiteral("INSERT INTO business (id, name, is_active, default_sales_tax) "
                                "VALUES (1, 'Bench', 1, 1)"),
                 {}});
    rows.append({QStringLiteral("INSERT INTO tax_rates (id, business_id, name, amount) VALUES "
                                "(1, 1, 'VAT', 5), (2, 1, 'Tax 10', 10)"),
                 {}});
    const QString product = QStringLiteral(
        "INSERT INTO products (id, business_id, name, type, unit_id, category_id, tax, tax_type, "
        "enable_weight) VALUES (?, 1, ?, 'single', 1, ?, ?, 'exclusive', 0)");
    const QString productVariation =
        QStringLiteral("INSERT INTO product_variations (id, name, product_id) VALUES (?, 'DUMMY', ?)");
    const QString variation = QStringLiteral(
        "INSERT INTO variations (id, name, product_id, product_variation_id, default_sell_price, "
        "sell_price_inc_tax, deleted_at) VALUES (?, ?, ?, ?, ?, ?, 'null')");
    for (int p = 1; p <= products; ++p) {
        rows.append({product, {p, QStringLiteral("Product %1").arg(p), p % 40 + 1, p % 3 ? 2 : 0}});
        rows.append({productVariation, {p, p}});
        for (int v = 0; v < 2; ++v) {
            const int id = p * 2 + v;
            // Prices repeat every 500 ids and run from 1.0 to 50.9. Product 3 gets ids 6 and 7, at
            // 1.6 and 1.7.
            const double price = 1 + (id % 500) / 10.0;
            rows.append({variation, {id, v ? QStringLiteral("Large") : QStringLiteral("Small"), p,
                                     p, price, price * 1.1}});
        }
    }
    const DbResult<int> r = co_await db.insertBatch(rows);
    // A batch that ran but returned a value other than 0 also counts as failure.
    co_return r.ok() && r.value == 0;
}

// A cart of products 1 .. lines, one "Small" each.
inline CartState cartOf(int lines)
{
    CartState state;
    for (int i = 1; i <= lines; ++i) {
        CartLine l;
        l.cartLineId = i;
        l.productId = i;
        // The "Small" id of fillCatalogue, so the catalogue needs at least `lines` products for
        // each line to exist there.
        l.variationId = i * 2;
        l.productName = QStringLiteral("Product %1").arg(i);
        l.variationName = QStringLiteral("Small");
        l.quantity = 1;
        l.baseUnitPrice = l.effectiveUnitPrice = l.lineTotal = 1 + (i % 50);
        l.taxId = 2;
        l.taxRate = 10;
        state.lines << l;
    }
    // Equals the highest cartLineId given out above.
    state.lastCartSerialNumber = lines;
    return state;
}

} // namespace benchcart
