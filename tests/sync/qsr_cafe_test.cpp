// The quick-service demo café downloads as its own company: the menu with its button look and
// saved positions, and the settings that turn quick-service mode on.

#include "sync_fixture.h"

namespace {

const QString kCafeToken = QStringLiteral("Bearer latte-lane");

class QsrCafe : public synctest::Download {
protected:
    void SetUp() override
    {
        synctest::Download::SetUp();
        backend.addCredential(kCafeToken, {books::kQsrCafe});
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), books::kQsrCafe));
        kbtest::wait(SecureAuthHelper::saveToken(kCafeToken));
    }
};

TEST_F(QsrCafe, ItsMenuArrivesWithTheButtonLookAndQuickServiceOn)
{
    download();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    // The menu's 42 products and the two modifier sets.
    EXPECT_EQ(count("products WHERE business_id = 3"), 44);
    EXPECT_EQ(count("products WHERE business_id = 1"), 0);
    EXPECT_EQ(count("categories WHERE business_id = 3 AND parent_id = 0 AND hide_in_pos = 0"), 5);
    EXPECT_EQ(rows("SELECT name FROM business WHERE id = 3").first().value("name").toString(),
              "Latte Lane Café");

    const DbRows latte = rows("SELECT v.name, v.color FROM variations v JOIN products p ON "
                              "p.id = v.product_id WHERE p.name = 'Latte' ORDER BY v.id");
    ASSERT_EQ(latte.size(), 3);
    EXPECT_EQ(latte.at(0).value("name").toString(), "Small");
    EXPECT_EQ(latte.at(2).value("name").toString(), "Large");
    EXPECT_EQ(latte.at(2).value("color").toString(), "#4E342E");
    EXPECT_EQ(count("variations WHERE is_double_size = 1"), 1);
    // The cold drinks all have a saved cell, none twice.
    EXPECT_EQ(count("variations v JOIN products p ON p.id = v.product_id WHERE p.category_id = 3 "
                    "AND v.qsr_grid_row >= 0 AND v.qsr_grid_col BETWEEN 1 AND 3"),
              17);
    EXPECT_EQ(count("(SELECT DISTINCT qsr_grid_row, qsr_grid_col FROM variations "
                    "WHERE qsr_grid_row >= 0)"),
              17);
    EXPECT_EQ(rows("SELECT is_qsr_enabled FROM qsr_settings WHERE business_id = 3")
                  .first()
                  .value("is_qsr_enabled")
                  .toInt(),
              1);
    EXPECT_EQ(kbtest::prefs().getBool("isQsrMode"), true);
}

// The coffees' "Milk" and the teas' "Tea Extras" are the café's own sets, each with an "Oat":
// a latte and a chai latte offer options of one name that are different records.
TEST_F(QsrCafe, ALatteAndAChaiOfferAnOatOptionEachFromTheirOwnSet)
{
    download();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    const auto options = [this](const char* product) {
        QStringList out;
        for (const DbRow& r : rows(QStringLiteral(
                 "SELECT s.name AS set_name, v.name, v.id, v.default_sell_price FROM products p "
                 "JOIN res_product_modifier_sets m ON m.product_id = p.id "
                 "JOIN products s ON s.id = m.modifier_set_id JOIN variations v ON v.product_id = s.id "
                 "WHERE p.business_id = 3 AND s.business_id = 3 AND s.type = 'modifier' AND "
                 "v.deleted_at = 'null' AND p.name = '%1' ORDER BY v.id").arg(QLatin1String(product)))) {
            out << QStringLiteral("%1/%2/%3/%4").arg(r.value("set_name").toString(), r.value("name").toString(),
                                                    r.value("id").toString(),
                                                    QString::number(r.value("default_sell_price").toDouble(), 'f', 2));
        }
        return out;
    };
    EXPECT_EQ(options("Latte"),
              QStringList({"Milk/Oat/9001/0.60", "Milk/Almond/9002/0.70", "Milk/Soy/9003/0.50"}));
    EXPECT_EQ(options("Chai Latte"), QStringList({"Tea Extras/Oat/9011/0.60", "Tea Extras/Honey/9012/0.40",
                                                  "Tea Extras/Vanilla/9013/0.50"}));
    // The sets are not sold from the grid: no category.
    EXPECT_EQ(count("products WHERE business_id = 3 AND type = 'modifier' AND category_id = 0"), 2);
}

} // namespace
