// A client till sells from its server till's catalogue: the server till is a child process with
// its own home, and this process pairs with it over loopback, then adds from the grid and the
// search bar.

#include "Local_db/database_server.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "add_to_cart_support.h"
#include "child_process.h"
#include "server_till_child.h"
#include "diagnostics/breadcrumbs.h"
#include "functions/add_product_to_cart.h"
#include "functions/add_product_to_cart_from_search_bar.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "register_fixture.h"
#include "services/terminal_identity.h"

namespace {

const char* const kRoleVar = "KB_CLIENT_TILL_CHILD";

// On the server till only: untaxed, in the 10 % discount's category, at 30.
const QStringList kServerOnlyProduct = {
    QStringLiteral("INSERT INTO products (id, business_id, name, type, unit_id, category_id, tax, "
                   "tax_type, warranty_id, enable_weight) VALUES "
                   "(17, 1, 'Lamb wrap', 'single', 1, 6, 0, 'exclusive', NULL, 0)"),
    QStringLiteral("INSERT INTO product_variations (id, name, product_id) VALUES "
                   "(1710, 'DUMMY', 17)"),
    QStringLiteral("INSERT INTO variations (id, name, product_id, product_variation_id, "
                   "default_sell_price, sell_price_inc_tax, deleted_at) VALUES "
                   "(171, 'DUMMY', 17, 1710, 30, 30, 'null')"),
};

void execLocal(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

TEST(ClientTillChild, ServerTill)
{
    if (!kbtest::isChild(kRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of ClientTill";
    }
    const QString error = servertill::prepare();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const QString& sql : kServerOnlyProduct) {
        execLocal(sql);
    }
    ASSERT_TRUE(servertill::serveAndAnnounce());
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));
}

// This till's own company file holds a stale copy of the catalogue from before it was paired:
// the register fixture with the burger at 99 and another default tax, and no lamb wrap.
class ClientTill : public atc::CatalogueTest {
protected:
    void SetUp() override
    {
        if (kbtest::isAnyChild(kRoleVar)) {
            GTEST_SKIP();
        }
        atc::CatalogueTest::SetUp();
        exec(QStringLiteral("UPDATE variations SET default_sell_price = 99, "
                            "sell_price_inc_tax = 108.9 WHERE id = 101"));
        exec(QStringLiteral("UPDATE business SET default_sales_tax = 3 WHERE id = 1"));
    }
};

TEST_F(ClientTill, AddsFromTheServerTillsCatalogueOverLoopback)
{
    kbtest::ChildProcess server("ClientTillChild.ServerTill", {{kRoleVar, "server"}});
    const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
    ASSERT_TRUE(ready && ready->size() == 2) << server.tail();
    const QString url = QStringLiteral("https://127.0.0.1:") + ready->at(0);
    const QString token = ready->at(1);

    // Paired as the cashier pairs: the server proves it holds the token, then this till
    // forwards to it.
    installDatabaseLink();
    const LanPairing::Outcome paired = kbtest::wait(LanPairing::check(url, token));
    ASSERT_EQ(paired.result, LanPairing::Result::Paired) << paired.message.toStdString();
    ASSERT_TRUE(kbtest::wait(LanPairing::save(url, token, paired.certificate)));
    ASSERT_TRUE(LocalDbManager::instance().serverMode());
    ASSERT_EQ(LocalDbManager::instance().serverUrl(), url);

    // Every statement this till's own engine runs from here on.
    auto ownFileStatements = std::make_shared<QStringList>();
    diagnostics::setBreadcrumbSink(
        [ownFileStatements](const QString& kind, const QString& text, std::optional<qint64>) {
            if (kind.startsWith(QLatin1String("DB"))) {
                ownFileStatements->append(text);
            }
        });
    // A member of the +10 % group.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), QStringLiteral("2")));

    // Grid: 30 on the server, +10 % group → 33, 10 % category discount → 29.70; untaxed, so the
    // server's business default (5 %) rather than this file's (15 %).
    AddProductToCart grid;
    const CartProductRef wrap{QStringLiteral("17"), QStringLiteral("Lamb wrap")};
    const AddToCartResult fromGrid =
        kbtest::wait(grid.addToCart(6, wrap, QStringLiteral("171"), nullptr, {}));
    ASSERT_TRUE(fromGrid.ok()) << fromGrid.message().toStdString();

    // Search bar: the burger at the server's 20, +10 % → 22 (this file would give 108.90).
    AddProductToCartFromSearchBar search;
    const CartProductRef burger{QStringLiteral("10"), QStringLiteral("Burger")};
    const AddToCartResult fromSearch =
        kbtest::wait(search.addToCart(burger, 1, QStringLiteral("101"), nullptr, {}));
    ASSERT_TRUE(fromSearch.ok()) << fromSearch.message().toStdString();

    const CartState cart = atc::storedCart();
    ASSERT_EQ(cart.lines.size(), 2);
    const CartLine& w = cart.lines[0];
    EXPECT_EQ(w.cartLineId, *fromGrid.serial);
    EXPECT_EQ(w.productId, 17);
    EXPECT_EQ(w.variationId, 171);
    EXPECT_EQ(w.productName, QStringLiteral("Lamb wrap"));
    EXPECT_DOUBLE_EQ(w.quantity, 1);
    EXPECT_DOUBLE_EQ(w.baseUnitPrice, 29.7);
    EXPECT_EQ(w.taxId, 1);
    EXPECT_DOUBLE_EQ(w.taxRate, 5);
    const CartLine& b = cart.lines[1];
    EXPECT_EQ(b.cartLineId, *fromSearch.serial);
    EXPECT_EQ(b.productId, 10);
    EXPECT_DOUBLE_EQ(b.baseUnitPrice, 22);
    EXPECT_EQ(b.taxId, 2);
    EXPECT_DOUBLE_EQ(b.taxRate, 10);
    atc::expectCartForms("after both adds");
    EXPECT_TRUE(ownFileStatements->isEmpty()) << ownFileStatements->join('\n').toStdString();

    server.requestStop();
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(30))) << server.tail();
}

} // namespace
