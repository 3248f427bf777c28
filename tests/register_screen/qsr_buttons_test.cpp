// The quick-service button faces, the colour picker's painters, and the saves of a button's and
// a category's look: local rows first, then the copies to the books stand-in.

#include "Local_db/local_db.h"
#include "register_b_support.h"
#include "tab/qsr_buttons.h"
#include "tab/qsr_grid.h"
#include "tab/register_seams.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
using regtest::exec;

TEST(QsrFace, AutomaticLabelSizeByWidthAndColumns)
{
    struct Case {
        int width, columns, size;
    };
    // At a width of 1000, going from 4 to 5 columns lowers the size from 11 to 10. With 6 columns,
    // 1400 still gives 9 and 1401 gives 10, the same width edge that the grid bands have.
    const QList<Case> cases{{600, 8, 8},  {1500, 3, 13}, {1000, 5, 10}, {1000, 4, 11},
                            {649, 3, 11}, {1400, 6, 9},  {1401, 6, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(qsr_grid::productFontSize(c.width, c.columns), c.size) << c.width << "/" << c.columns;
    }
}

TEST(QsrFace, ColoursSizesDotsAndThePrice)
{
    const AppTheme& theme = ThemeApplier::current();
    RegisterState s;
    s.qsrProductColumns = 5;
    s.currencySymbol = "$";
    const QVariantMap plain{{"display_name", "Latte S"}, {"color", ""}, {"price", "4"}};

    // A width of 1000 and the 5 columns set above give the automatic label size of 10, the same
    // figure as in the table of the previous test. With an empty colour the face uses the theme's
    // surface.
    qsr_buttons::FaceLook f = qsr_buttons::faceLook(plain, theme, s, 1000);
    EXPECT_EQ(f.background, theme.surface);
    EXPECT_EQ(f.label, textRoles(theme).onSurface);
    EXPECT_EQ(f.text, "LATTE S");
    EXPECT_EQ(f.labelSize, 10);
    EXPECT_EQ(f.weight, 400);
    EXPECT_FALSE(f.dot);

    QVariantMap light = plain;
    light.insert("color", "#FFF0A5");
    light.insert("font_color", "white");
    // A forced label colour wins even on a light button, where white is hard to read. Once
    // font_color is empty, the background decides: the theme's text colour on light, white on
    // dark.
    EXPECT_EQ(qsr_buttons::faceLook(light, theme, s, 1000).label, QColor(Qt::white));
    light.insert("font_color", "");
    EXPECT_EQ(qsr_buttons::faceLook(light, theme, s, 1000).label, textRoles(theme).onSurface);
    QVariantMap dark = plain;
    dark.insert("color", "#1565C0");
    EXPECT_EQ(qsr_buttons::faceLook(dark, theme, s, 1000).label, QColor(Qt::white));
    // Two digits cannot be read as a colour. The background becomes transparent and does not fall
    // back to the theme's surface, as it does for empty text.
    dark.insert("color", "#12");
    EXPECT_EQ(qsr_buttons::faceLook(dark, theme, s, 1000).background.alpha(), 0); // unreadable

    s.qsrShowProductImage = true;
    s.qsrProductCaps = false;
    QVariantMap big = plain;
    // A stored size replaces the automatic 10 whatever the width and columns.
    big.insert("btn_font_size", 22);
    big.insert("is_bold", 1);
    f = qsr_buttons::faceLook(big, theme, s, 1000);
    EXPECT_EQ(f.text, "Latte S");
    EXPECT_EQ(f.labelSize, 22);
    EXPECT_EQ(f.priceSize, 20);
    EXPECT_EQ(f.weight, 800);
    EXPECT_EQ(f.priceText, "$4.00");
    EXPECT_EQ(f.priceColor, theme.primary);
    big.insert("price", "n/a");
    // A price that is no number is shown as zero with the currency symbol, so the label keeps its
    // form.
    EXPECT_EQ(qsr_buttons::faceLook(big, theme, s, 1000).priceText, "$0.00");

    s.qsrShowFoodDots = true;
    // Food type 1 gets the green dot and type 4 has none. The empty text means that the loop
    // leaves the key out, and a product without a type gets the grey dot.
    const QList<std::pair<QString, std::optional<QColor>>> dots{
        {"1", QColor(0x2E, 0x7D, 0x32)}, {"4", std::nullopt}, {"", QColor(0x9E, 0x9E, 0x9E)}};
    for (const auto& [food, dot] : dots) {
        QVariantMap r = plain;
        if (!food.isEmpty()) {
            r.insert("food_type", food);
        }
        EXPECT_EQ(qsr_buttons::faceLook(r, theme, s, 1000).dot, dot) << food.toStdString();
    }
}

TEST(QsrPainters, HueStripAndSaturationSquare)
{
    QImage strip(600, 22, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it first is what makes the alpha check on the
    // rounded corner meaningful.
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        // The inner block ends the painter before the pixels are read.
        qsr_buttons::HueSliderPainter().paint(p, QRectF(0, 0, 600, 22));
    }
    // Allows a difference below 12 in each channel, because a gradient sampled at a pixel rarely
    // hits the pure colour exactly.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(strip.pixelColor(1, 11), Qt::red));
    // The strip spreads 360 degrees over 600 pixels, 0.6 a pixel: x = 100 is 60, yellow, and x =
    // 300 is 180, cyan.
    EXPECT_TRUE(near(strip.pixelColor(100, 11), Qt::yellow));
    EXPECT_TRUE(near(strip.pixelColor(300, 11), Qt::cyan));
    EXPECT_EQ(strip.pixelColor(0, 0).alpha(), 0); // the rounded corner
    EXPECT_FALSE(qsr_buttons::HueSliderPainter().shouldRepaint(qsr_buttons::HueSliderPainter()));

    QImage square(200, 200, QImage::Format_ARGB32);
    {
        QPainter p(&square);
        qsr_buttons::SvSquarePainter(120).paint(p, QRectF(0, 0, 200, 200));
    }
    // The corners show the axes: white at the left, the pure hue at the right, black along the
    // bottom. Hue 120 makes the top right corner green.
    EXPECT_TRUE(near(square.pixelColor(0, 0), Qt::white));
    EXPECT_TRUE(near(square.pixelColor(199, 0), Qt::green));
    EXPECT_TRUE(near(square.pixelColor(100, 199), Qt::black));
    // Only another hue asks for a repaint of the square. The strip has nothing that can change, so
    // it asks for none.
    EXPECT_TRUE(qsr_buttons::SvSquarePainter(120).shouldRepaint(qsr_buttons::SvSquarePainter(0)));
    EXPECT_FALSE(qsr_buttons::SvSquarePainter(120).shouldRepaint(qsr_buttons::SvSquarePainter(120)));
}

// ---- saves against the stand-in ----

class QsrSave : public RegisterBTest {
protected:
    // The order matters: the categories must be in the database before the catalogue is loaded,
    // and the catalogue must be loaded before the index of "Coffee" can be looked up. The logs are
    // cleared last, so that the tests see only lines from their own actions.
    void SetUp() override
    {
        RegisterBTest::SetUp();
        regtest::addQsrCategories();
        loadCatalogue(controller);
        controller->state().isQsrMode = true;
        controller->state().selectedCategoryIndex =
            regtest::categoryNames(controller->state()).indexOf("Coffee");
        kbtest::wait(qsr_grid::loadQsrProducts(controller, 1, "10"));
        // Stands in for the dialog: it notes the request and at once returns whatever the test put
        // into answer. Left empty, answer plays a dismissed dialog.
        register_seams::hooks().presentProductStyle =
            [this](QWidget*, register_seams::ProductStyleRequest r)
            -> QCoro::Task<std::optional<QVariantMap>> {
            asked = r;
            co_return answer;
        };
        kbtest::clearLogs();
    }

    // Reads the button as the grid holds it in memory, in contrast to row, which reads the
    // database. An unknown id gives an empty map.
    QVariantMap record(const QString& vid) const
    {
        for (const QVariant& v : controller->state().qsrProducts) {
            if (v.toMap().value("var_id").toString() == vid) {
                return v.toMap();
            }
        }
        return {};
    }

    // Reads the stored row directly, so a check does not depend on a reload having happened. No
    // match gives an empty row, whose values then read as 0 or empty text.
    static DbRow row(const QString& sql)
    {
        LocalDB db;
        const DbResult<DbRows> r = kbtest::wait(db.getDataTable(sql));
        return r.value.isEmpty() ? DbRow{} : r.value.first();
    }

    // Runs the whole long press and returns only when the flow has ended, so the rows, the copies
    // and the logs can be checked right afterwards.
    void press(const QString& vid)
    {
        kbtest::wait(qsr_buttons::longPressProduct(controller, &window, record(vid), 1280));
    }

    // Empty as long as no dialog was asked for, which is how a test can tell a dismissed dialog
    // from one that did not open.
    std::optional<register_seams::ProductStyleRequest> asked;
    std::optional<QVariantMap> answer;
};

TEST_F(QsrSave, DialogAnswersAreWrittenThenCopiedVariationFirst)
{
    answer = QVariantMap{{"color", "#00AA00"}, {"font_color", "black"}, {"is_double", true},
                         {"font_size", 18},     {"is_bold", true},       {"sort_order", 7},
                         {"ask_quantity", true}};
    // 402 is a variation of product 40. The look is stored on the variation, but the sort order on
    // the product, so one answer leads to two local writes and two copies.
    press("402");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->label, "P M");
    EXPECT_EQ(asked->color, "#FFF0A5");
    EXPECT_EQ(asked->autoLabelSize, 10); // 1280 wide, 5 columns
    EXPECT_TRUE(asked->showAskQuantity);

    const DbRow v = row("SELECT * FROM variations WHERE id = 402");
    EXPECT_EQ(v.value("color").toString(), "#00AA00");
    EXPECT_EQ(v.value("font_color").toString(), "black");
    EXPECT_EQ(v.value("is_double_size").toInt(), 1);
    EXPECT_EQ(v.value("btn_font_size").toInt(), 18);
    EXPECT_EQ(v.value("ask_quantity").toInt(), 1);
    EXPECT_EQ(row("SELECT qsr_sort_order FROM products WHERE id = 40").value("qsr_sort_order").toInt(), 7);
    // The product's order reaches every one of its buttons; the reload kept the look.
    for (const QString vid : {"401", "402", "403"}) {
        // The records are read again from memory, so this also shows that the grid was reloaded
        // after the save. 401 and 403 were not pressed, yet they share the product's new order.
        EXPECT_EQ(record(vid).value("qsr_sort_order").toInt(), 7) << vid.toStdString();
    }
    EXPECT_EQ(record("402").value("color").toString(), "#00AA00");

    const QList<books::Exchange> all = backend.exchanges();
    QStringList paths;
    for (const books::Exchange& e : all) {
        paths << e.path;
    }
    // The variation's copy has to go out before the product's, so the paths are compared as an
    // ordered list.
    EXPECT_EQ(paths, (QStringList{"update-variation-color", "update-product-color"}));
    // The body is compared as exact text, which fixes the order of the keys, the id as text, and
    // true written as 1.
    EXPECT_EQ(all.at(0).body,
              R"({"variation_id":"402","color":"#00AA00","font_color":"black","is_double_size":1,)"
              R"("btn_font_size":18,"is_bold":1,"ask_quantity":1})");
    EXPECT_EQ(all.at(1).body, R"({"product_id":"40","qsr_sort_order":7})");
    EXPECT_EQ(all.at(0).header("Content-Type"), "application/json");
    EXPECT_EQ(all.at(0).header("Authorization"), regtest::kSession.toUtf8());
    const QStringList lines = kbtest::logs();
    const QStringList wanted{"=== PRODUCT SAVE API CALL ===", "VAR RESPONSE STATUS: 200",
                             "SORT RESPONSE STATUS: 200", "=== END PRODUCT SAVE ==="};
    // Each search starts behind the previous hit, so the lines must appear in this order; other
    // lines may stand between them. A line that is not found gives −1 and fails.
    int at = -1;
    for (const QString& w : wanted) {
        const int next = lines.indexOf(w, at + 1);
        EXPECT_GT(next, at) << w.toStdString();
        at = next;
    }
    EXPECT_TRUE(kbtest::loggedContaining("URL: " + backend.baseUrl() + "update-variation-color"));
    for (const QString& line : lines) {
        // The request carries the session token in its Authorization header, but the log must not
        // repeat it, and every line is checked.
        EXPECT_FALSE(line.contains("register-b")) << line.toStdString(); // the session token
    }
}

TEST_F(QsrSave, AFailedFirstCopySendsNoSecondAndKeepsTheLook)
{
    // The server fails on the first of the two copies. The local rows are written before it, so
    // they must survive, and the product's copy must not be sent.
    backend.setAnswer("update-variation-color", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    answer = QVariantMap{{"color", "#123456"}, {"font_color", ""}, {"is_double", false},
                         {"font_size", 0},      {"is_bold", false}, {"sort_order", 0}};
    press("401");
    // Exactly one request: the failed copy is not tried again within the same press.
    EXPECT_EQ(backend.exchanges("update-variation-color").size(), 1);
    EXPECT_TRUE(backend.exchanges("update-product-color").isEmpty());
    EXPECT_TRUE(kbtest::logged("=== PRODUCT SAVE ERROR ==="));
    EXPECT_TRUE(kbtest::logged("ERROR: HTTP 500"));
    EXPECT_TRUE(kbtest::logged("=== END PRODUCT SAVE ERROR ==="));
    EXPECT_EQ(row("SELECT color FROM variations WHERE id = 401").value("color").toString(), "#123456");
    // The grid shows the new colour as well, so what the user sees agrees with the local row even
    // though the copy failed.
    EXPECT_EQ(record("401").value("color").toString(), "#123456");
}

TEST_F(QsrSave, DismissedOrIdlessPressesWriteNothing)
{
    press("401"); // dismissed: no answer
    ASSERT_TRUE(asked);
    QVariantMap noId = record("401");
    // Without a variation id there is no row to write to, so the press must end before the dialog
    // is even asked for.
    noId.remove("var_id");
    // The first press filled this. Without the reset, the check below would see the old request.
    asked.reset();
    kbtest::wait(qsr_buttons::longPressProduct(controller, &window, noId, 1280));
    EXPECT_FALSE(asked);
    EXPECT_EQ(row("SELECT color FROM variations WHERE id = 401").value("color").toString(), "");
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

TEST_F(QsrSave, QuantityFirstHidesTheSwitchAndKeepsTheStoredChoice)
{
    exec("UPDATE variations SET ask_quantity = 1 WHERE id = 403");
    // The row was changed behind the grid's back. The press takes its record from memory, so the
    // grid has to be loaded again to know the 1.
    kbtest::wait(qsr_grid::loadQsrProducts(controller, 1, "10"));
    controller->state().qsrQuantityFirst = true;
    // Like the real dialog with its switch hidden, the answer has no ask_quantity key.
    answer = QVariantMap{{"color", ""}, {"font_color", ""}, {"is_double", false},
                         {"font_size", 0}, {"is_bold", false}, {"sort_order", 0}};
    press("403");
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->showAskQuantity);
    // The request still carries the stored choice although the switch is hidden.
    EXPECT_TRUE(asked->askQuantity);
    // A missing key must not be read as false, or each save in this mode would switch the question
    // off. The copy below has to carry the same 1.
    EXPECT_EQ(row("SELECT ask_quantity FROM variations WHERE id = 403").value("ask_quantity").toInt(), 1);
    EXPECT_TRUE(backend.exchanges("update-variation-color").at(0).body.endsWith(R"("ask_quantity":1})"));
}

TEST_F(QsrSave, CategoryLookIsWrittenAndCopied)
{
    const QVariantMap values{{"color", "#00AA00"}, {"font_color", "white"}, {"font_size", 14},
                             {"is_bold", true},     {"qsr_columns", 3},      {"qsr_rows", 2},
                             {"sort_order", 4},     {"sorting", "price_high"}};
    // Calls the save directly, without a dialog, so the values arrive just as a dialog would
    // return them.
    kbtest::wait(qsr_buttons::saveQsrCategorySettings(controller, "10", values));
    const DbRow c = row("SELECT * FROM categories WHERE id = 10");
    EXPECT_EQ(c.value("sorting").toString(), "price_high");
    EXPECT_EQ(c.value("qsr_columns").toInt(), 3);
    EXPECT_EQ(c.value("qsr_rows").toInt(), 2);
    ASSERT_EQ(backend.exchanges("update-category-color").size(), 1);
    // Some keys change their names on the way out: font_size becomes btn_font_size and sort_order
    // becomes qsr_sort_order. The true becomes 1 here as well.
    EXPECT_EQ(backend.exchanges("update-category-color").at(0).body,
              R"({"category_id":"10","color":"#00AA00","font_color":"white","btn_font_size":14,)"
              R"("is_bold":1,"sorting":"price_high","qsr_columns":3,"qsr_rows":2,"qsr_sort_order":4})");
    EXPECT_TRUE(kbtest::logged("=== END CATEGORY SAVE ==="));
    // The catalogue reload that follows brings the new grid in.
    ASSERT_TRUE(kbtest::waitUntil([this] {
        return qsr_grid::categoryColumnsForIndex(controller->state(),
                                                 controller->state().selectedCategoryIndex) == 3;
    }));

    backend.setAnswer("update-category-color", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    // The second save meets a failing server. The wait still returns normally, and the failure is
    // reported in the log.
    kbtest::wait(qsr_buttons::saveQsrCategorySettings(controller, "10", values));
    EXPECT_TRUE(kbtest::logged("=== CATEGORY SAVE ERROR ==="));
    EXPECT_TRUE(kbtest::logged("=== END CATEGORY SAVE ERROR ==="));
}

} // namespace
