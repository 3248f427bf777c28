#pragma once

// A small register catalogue over the reference schema, shared by the register tests. Apply it
// with applyRegisterFixture() after setting `bid` to kBusiness; every add road then finds:
//
//   taxes            1 "VAT 5" (5 %, the business default), 2 "Tax 10", 3 "Tax 15"
//   business 1       default tax 1; business 2 is another company
//   products (bid 1) variation ids are product id × 10 + n, all on product_variations rows
//     10 Burger        exclusive, tax 2 (10 %), category 1, var 101 at 20 (22 incl.)
//     11 Juice         inclusive, tax 3 (15 %), category 2, var 111 at 10 (11.5 incl.)
//     12 Bread         untaxed (tax 0), category 3, var 121 at 5
//     13 Cheese wheel  sold by weight, untaxed, category 3, var 131 at 12
//     14 T-shirt       variable: 141 Small at 15, 142 Large at 18, 143 XL deleted
//     15 Miscellaneous open price, tax 2, var 151 at 0
//     16 Pizza         two modifier sets (30 Toppings, 31 Sauces), category 4, var 161 at 20
//     30 Toppings      options 301 Cheese 1.5, 302 Bacon 2
//     31 Sauces        options 311 Cheese 1 (same name as 301), 312 Garlic 0.5 (deleted)
//   product (bid 2)  20 Other shop item, var 201 at 9
//   customer groups  1: +10 %, 2: −10 % (bid 1); 3: +50 % (bid 2)
//   contacts         1 walk-in (no group), 2 in group 1, 3 in group 2, 4 in group 3
//   discounts (bid 1) category 5 fixed 5, category 6 percentage 10, category 7 fixed 25
//   service types    1 Dine In, 2 Delivery, 3 Take Away
//
// The register screen's rail and grid add (applyRegisterScreenFixture):
//   currency 1 "$"; business 1 rounds to 0.05 (pos_settings)
//   categories (bid 1, top level, on the register) in rail order:
//     1 Burgers (sort 0), 2 Iced Coffee (sort 1), 3 Bakery (sort 2), 4 Pizza (sort 3)
//   kept off the rail: 5 Staff meals (hide_in_pos 1), 6 Gone (deleted_at SQL NULL),
//     9 Sauces (a sub-category), 8 Elsewhere (bid 2)
//   every product of bid 1 is for sale (not_for_selling 0); Bread has the picture "bread.png"
//   and Burger "http://127.0.0.1:9/burger.png"

#include "Local_db/local_db.h"

#include <QString>
#include <QStringList>

namespace regfix {

inline constexpr qint64 kBusiness = 1;

inline QStringList registerCatalogueStatements()
{
    return {
        QStringLiteral("INSERT INTO business (id, name, is_active, default_sales_tax) VALUES "
                       "(1, 'Corner Shop', 1, 1), (2, 'Other Shop', 1, 3)"),
        QStringLiteral("INSERT INTO tax_rates (id, business_id, name, amount) VALUES "
                       "(1, 1, 'VAT 5', 5), (2, 1, 'Tax 10', 10), (3, 1, 'Tax 15', 15)"),
        QStringLiteral(
            "INSERT INTO products (id, business_id, name, type, unit_id, category_id, tax, "
            "tax_type, warranty_id, enable_weight) VALUES "
            "(10, 1, 'Burger', 'single', 1, 1, 2, 'exclusive', NULL, 0), "
            "(11, 1, 'Juice', 'single', 1, 2, 3, 'inclusive', NULL, 0), "
            "(12, 1, 'Bread', 'single', 2, 3, 0, 'exclusive', 7, 0), "
            "(13, 1, 'Cheese wheel', 'single', 3, 3, 0, 'exclusive', NULL, 1), "
            "(14, 1, 'T-shirt', 'variable', 1, 3, 2, 'exclusive', NULL, 0), "
            "(15, 1, 'Miscellaneous', 'single', 1, 3, 2, 'exclusive', NULL, 0), "
            "(16, 1, 'Pizza', 'single', 1, 4, 2, 'exclusive', NULL, 0), "
            "(30, 1, 'Toppings', 'modifier', 1, 0, 0, 'exclusive', NULL, 0), "
            "(31, 1, 'Sauces', 'modifier', 1, 0, 0, 'exclusive', NULL, 0), "
            "(20, 2, 'Other shop item', 'single', 1, 1, 0, 'exclusive', NULL, 0)"),
        QStringLiteral(
            "INSERT INTO product_variations (id, name, product_id) VALUES "
            "(1010, 'DUMMY', 10), (1110, 'DUMMY', 11), (1210, 'DUMMY', 12), (1310, 'DUMMY', 13), "
            "(1410, 'Size', 14), (1510, 'DUMMY', 15), (1610, 'DUMMY', 16), (3010, 'DUMMY', 30), "
            "(3110, 'DUMMY', 31), (2010, 'DUMMY', 20)"),
        QStringLiteral(
            "INSERT INTO variations (id, name, product_id, product_variation_id, "
            "default_sell_price, sell_price_inc_tax, deleted_at) VALUES "
            "(101, 'DUMMY', 10, 1010, 20, 22, 'null'), "
            "(111, 'DUMMY', 11, 1110, 10, 11.5, 'null'), "
            "(121, 'DUMMY', 12, 1210, 5, 5, 'null'), "
            "(131, 'DUMMY', 13, 1310, 12, 12, 'null'), "
            "(141, 'Small', 14, 1410, 15, 16.5, 'null'), "
            "(142, 'Large', 14, 1410, 18, 19.8, 'null'), "
            "(143, 'XL', 14, 1410, 21, 23.1, '2024-01-02 10:00:00'), "
            "(151, 'DUMMY', 15, 1510, 0, 0, 'null'), "
            "(161, 'DUMMY', 16, 1610, 20, 22, 'null'), "
            "(301, 'Cheese', 30, 3010, 1.5, 1.5, 'null'), "
            "(302, 'Bacon', 30, 3010, 2, 2, 'null'), "
            "(311, 'Cheese', 31, 3110, 1, 1, 'null'), "
            "(312, 'Garlic', 31, 3110, 0.5, 0.5, '2024-01-02 10:00:00'), "
            "(201, 'DUMMY', 20, 2010, 9, 9, 'null')"),
        QStringLiteral("INSERT INTO res_product_modifier_sets (product_id, modifier_set_id) "
                       "VALUES (16, 30), (16, 31)"),
        QStringLiteral("INSERT INTO customer_groups (id, business_id, name, amount, "
                       "price_calculation_type) VALUES (1, 1, 'Plus ten', 10, 'percentage'), "
                       "(2, 1, 'Minus ten', -10, 'percentage'), "
                       "(3, 2, 'Elsewhere', 50, 'percentage')"),
        QStringLiteral("INSERT INTO contacts (id, business_id, type, name, customer_group_id) "
                       "VALUES (1, 1, 'customer', 'Walk-In Customer', NULL), "
                       "(2, 1, 'customer', 'Gold member', 1), "
                       "(3, 1, 'customer', 'Staff', 2), "
                       "(4, 1, 'customer', 'Other shop group', 3)"),
        QStringLiteral("INSERT INTO discounts (id, name, business_id, category_id, "
                       "discount_type, discount_amount, is_active) VALUES "
                       "(1, 'Five off', 1, 5, 'fixed', '5', 1), "
                       "(2, 'Ten percent', 1, 6, 'percentage', '10', 1), "
                       "(3, 'Big fixed', 1, 7, 'fixed', '25', 1)"),
        QStringLiteral("INSERT INTO types_of_services (id, business_id, name) VALUES "
                       "(1, 1, 'Dine In'), (2, 1, 'Delivery'), (3, 1, 'Take Away')"),
    };
}

inline QStringList registerScreenStatements()
{
    return {
        QStringLiteral("INSERT INTO currencies (id, currency, code, symbol) VALUES "
                       "(1, 'Dollar', 'USD', '$')"),
        QStringLiteral("UPDATE business SET currency_id = 1, pos_settings = "
                       "'{\"amount_rounding_method\":\"0.05\"}' WHERE id = 1"),
        QStringLiteral(
            "INSERT INTO categories (id, name, business_id, parent_id, hide_in_pos, "
            "qsr_sort_order, deleted_at) VALUES "
            "(1, 'Burgers', 1, 0, 0, 0, 'null'), (2, 'Iced Coffee', 1, 0, 0, 1, 'null'), "
            "(3, 'Bakery', 1, 0, 0, 2, 'null'), (4, 'Pizza', 1, 0, 0, 3, 'null'), "
            "(5, 'Staff meals', 1, 0, 1, 4, 'null'), (6, 'Gone', 1, 0, 0, 5, NULL), "
            "(9, 'Sauces', 1, 4, 0, 6, 'null'), (8, 'Elsewhere', 2, 0, 0, 0, 'null')"),
        QStringLiteral("UPDATE products SET not_for_selling = 0 WHERE business_id = 1"),
        QStringLiteral("UPDATE products SET image = 'bread.png' WHERE id = 12"),
        QStringLiteral("UPDATE products SET image = 'http://127.0.0.1:9/burger.png' "
                       "WHERE id = 10"),
    };
}

// Runs the fixture through a facade; the first failing statement's error, or empty.
inline QCoro::Task<QString> applyStatements(QStringList statements)
{
    LocalDB db;
    for (const QString& sql : statements) {
        const QVariantList noArgs;
        const DbResult<DbNothing> r = co_await db.updateTable(sql, noArgs);
        if (r.failed) {
            co_return r.error + QStringLiteral(" in ") + sql;
        }
    }
    co_return QString();
}

inline QCoro::Task<QString> applyRegisterFixture()
{
    const QStringList statements = registerCatalogueStatements();
    const QString error = co_await applyStatements(statements);
    co_return error;
}

// The catalogue above with the register screen's categories, currency and rounding step.
inline QCoro::Task<QString> applyRegisterScreenFixture()
{
    const QStringList catalogue = registerCatalogueStatements();
    QString error = co_await applyStatements(catalogue);
    if (error.isEmpty()) {
        const QStringList screen = registerScreenStatements();
        error = co_await applyStatements(screen);
    }
    co_return error;
}

} // namespace regfix
