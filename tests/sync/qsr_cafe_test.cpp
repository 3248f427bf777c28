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
    EXPECT_EQ(count("products WHERE business_id = 3"), 42);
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

} // namespace
