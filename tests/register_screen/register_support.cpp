/*
 * Prepares the ground for the register tests: fixture rows in the local database, a controller
 * marked as shown, and helpers that add menus, cart lines and categories. SetUp fills the database
 * before a test asks for its controller, and TearDown disposes that controller. Catalogue rows are
 * written as raw SQL through exec(), while carts go through the cart service. Each helper waits
 * for its work to finish, so a test can read the result on the next line.
 */
#include "register_support.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "register_fixture.h"

#include <QJsonDocument>

namespace regtest {

void RegisterTest::SetUp()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
    const QString error = kbtest::wait(regfix::applyRegisterScreenFixture());
    // A failed assertion leaves this function alone; a derived SetUp that called it carries on.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

void RegisterTest::TearDown()
{
    // A test that never asked for a controller has none to dispose.
    if (controller) {
        controller->dispose();
    }
    kbtest::processEvents();
}

std::shared_ptr<RegisterController> RegisterTest::shownController()
{
    controller = RegisterController::create();
    // The fixture keeps its own reference as well, which is what TearDown disposes.
    controller->setShown(true);
    return controller;
}

void RegisterTest::loadCatalogue(const std::shared_ptr<RegisterController>& c)
{
    kbtest::wait(c->initPosMenus());
    kbtest::wait(c->fetch());
}

// Runs one statement and fails the test with the database's message and the SQL. It returns
// nothing because the fatal assertion needs a void function.
void exec(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

// The name is put between quotes here, so it must not contain an apostrophe. deletedAt goes in as
// it is, so the caller passes a complete SQL value, quotes included.
void addMenu(qint64 id, const QString& name, int isDefault, int sortOrder,
             const QList<qint64>& categories, const QString& deletedAt)
{
    exec(QStringLiteral("INSERT INTO pos_menus (id, business_id, name, is_default, sort_order, "
                        "deleted_at) VALUES (%1, 1, '%2', %3, %4, %5)")
             .arg(id)
             .arg(name)
             .arg(isDefault)
             .arg(sortOrder)
             .arg(deletedAt));
    for (const qint64 c : categories) {
        exec(QStringLiteral("INSERT INTO pos_menu_categories (pos_menu_id, category_id) VALUES (%1, %2)")
                 .arg(id)
                 .arg(c));
    }
}

// Derives the ids from the serial: 3 gives product 30 and variation 300. Base and effective price
// are equal and the total is price times quantity, so 2.5 and 4 make 10.
CartLine cartLine(qint64 serial, const QString& name, double price, double quantity)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = serial * 10;
    l.variationId = serial * 100;
    l.productName = name;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.quantity = quantity;
    l.lineTotal = price * quantity;
    return l;
}

void saveCart(const QList<CartLine>& lines)
{
    // The highest line id is handed over with the lines: ids 2, 5 and 3 give 5, and an empty cart
    // gives 0.
    qint64 last = 0;
    for (const CartLine& l : lines) {
        last = std::max(last, l.cartLineId);
    }
    const CartChange change = kbtest::wait(CartRuntime::service().replaceLines(lines, last));
    ASSERT_FALSE(change.failed());
}

QString toJson(const QVariantList& list)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact));
}

QStringList names(const QList<product>& products)
{
    QStringList out;
    for (const product& p : products) {
        out << p.name;
    }
    return out;
}

QStringList categoryNames(const RegisterState& s)
{
    QStringList out;
    for (const DbRow& r : s.categories) {
        out << r.value(QStringLiteral("name")).toString();
    }
    return out;
}

// Coffee (10): P Small 4, Medium 5, Large 6 and Q Regular 3. Tea (11): R with two variations
// both named "Default".
void addQsrCategories()
{
    // The deleted_at value is the text 'null', not an SQL NULL.
    exec(QStringLiteral(
        "INSERT INTO categories (id, name, business_id, parent_id, hide_in_pos, qsr_sort_order, "
        "deleted_at) VALUES (10, 'Coffee', 1, 0, 0, 10, 'null'), (11, 'Tea', 1, 0, 0, 11, 'null')"));
    // The fourth product is marked not_for_selling, so it exists in Coffee without being among its
    // offered products.
    exec(QStringLiteral(
        "INSERT INTO products (id, business_id, name, type, category_id, tax, not_for_selling, "
        "color, is_double_size) VALUES (40, 1, 'P', 'variable', 10, 2, 0, '#1565C0', 1), "
        "(41, 1, 'Q', 'single', 10, 0, 0, '', 0), (42, 1, 'R', 'variable', 11, 0, 0, '', 0), "
        "(43, 1, 'Hidden', 'single', 10, 0, 1, '', 0)"));
    // "Huge" carries a deletion date where the others have 'null', which is why it is missing from
    // the sizes listed above.
    exec(QStringLiteral(
        "INSERT INTO variations (id, name, product_id, default_sell_price, deleted_at, color, "
        "is_double_size, qsr_grid_row, qsr_grid_col) VALUES "
        "(401, 'Small', 40, 4, 'null', '', -1, -1, -1), "
        "(402, 'Medium', 40, 5, 'null', '#FFF0A5', 0, -1, -1), "
        "(403, 'Large', 40, 6, 'null', '', -1, -1, -1), "
        "(404, 'Huge', 40, 9, '2024-01-01', '', -1, -1, -1), "
        "(411, 'Regular', 41, 3, 'null', '', -1, NULL, -1), "
        "(421, 'Default', 42, 2, 'null', '', -1, -1, -1), "
        "(422, 'Default', 42, 1, 'null', '', -1, -1, -1), "
        "(431, 'DUMMY', 43, 1, 'null', '', -1, -1, -1)"));
}

} // namespace regtest
