// The register page on the offscreen platform at 1280×800: rail taps, the product grid in its
// width bands, the classic cart panel and how little it redraws.

#include "books_backend/books_backend.h"
#include "harness.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "register_support.h"
#include "drawer/main_drawer.h"
#include "tab/category_rail.h"
#include "tab/classic_cart_panel.h"
#include "ui_widgets/pos_menu_chips.h"
#include "tab/product_grid.h"
#include "tab/register_seams.h"
#include "services/url_controller.h"
#include "tab/tabscreen.h"
#include "widgets/product_network_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using regtest::RegisterTest;

// Each test seeds the database and preferences first and then calls open(), which builds a window
// round a real TabScreen. What a test changes after open() reaches the screen only through a tap,
// a mode switch or a reload.
class Screen : public RegisterTest {
protected:
    void TearDown() override
    {
        // The window goes first, and TabScreen with it as its child, so no widget is left when the
        // base fixture takes down what it set up.
        window.reset();
        RegisterTest::TearDown();
    }

    // Returns once the screen has finished its start-up load. The wait is for four rail tiles, so
    // the catalogue a test opens with must show four categories. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value; a timeout is
    // recorded and the test runs on.
    TabScreen* open(int width = 1280, int height = 800)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto* layout = new QVBoxLayout(window.get());
        // Without the layout's default margins the screen is exactly as wide as the window, so a
        // test's width is the width the screen gets.
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new TabScreen(window.get());
        layout->addWidget(screen);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(kbtest::waitUntil([this] {
            return screen->rail()->tiles().size() == 4 && !screen->showsProgress();
        }));
        settle();
        return screen;
    }

    // With KB_REGISTER_SHOTS set, the window as drawn goes to <folder>/<name>.png.
    void shoot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("KB_REGISTER_SHOTS");
        if (folder.isEmpty() || !window) {
            return;
        }
        // Saving a pixmap does not create missing folders, so the folder is made first.
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    // Gives queued events, layouts and repaints at least 100 ms of real time, in five rounds so
    // that work queued by one round runs in the next. It waits for no condition, so tests use
    // waitUntil for the state they need and settle() for what follows from it.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            kbtest::processEvents();
            QTest::qWait(20);
        }
    }

    // Owns the screen through Qt's parent and child tree.
    std::unique_ptr<QWidget> window;
    // Borrowed from the window: it dangles after window.reset() until the next open() sets it
    // again.
    TabScreen* screen = nullptr;
};

TEST_F(Screen, CategoryTapShowsItsNameAndCards)
{
    open();
    EXPECT_EQ(screen->productTitle()->text(), "Products - Burgers");
    CategoryTile* bakery = screen->rail()->tiles().at(2);
    QTest::mouseClick(bakery, Qt::LeftButton);
    // Waits for the title and the row count together, so a title that changes ahead of the grid
    // does not end the wait early.
    ASSERT_TRUE(kbtest::waitUntil([this] {
        return screen->productTitle()->text() == "Products - Bakery" &&
               screen->grid()->gridModel()->rowCount() == 4;
    }));
    settle();
    // Both tiles are checked: the tap has to select the new tile and also release the first one,
    // which was selected at the start.
    EXPECT_TRUE(screen->rail()->tiles().at(2)->look().selected);
    EXPECT_FALSE(screen->rail()->tiles().at(0)->look().selected);
    EXPECT_TRUE(screen->grid()->isVisible());
    EXPECT_FALSE(screen->emptyState()->isVisible());
    // The rail keeps the classic colours: the selected tile in the primary colour.
    EXPECT_EQ(screen->rail()->tiles().at(2)->look().labelColor, QColor(Qt::white));
    // The coach key belongs to quick service, where the same property reads "coachCategory"; the
    // classic rail must not carry it.
    EXPECT_FALSE(screen->rail()->property("coachKey").isValid());
    shoot(QStringLiteral("register_bakery_1280x800"));
}

TEST_F(Screen, AnEmptyCategoryShowsTheEmptyState)
{
    // Category 1 is Burgers, the one the screen opens on. The update runs before open(), so the
    // first load already finds nothing to sell there.
    regtest::exec("UPDATE products SET not_for_selling = 1 WHERE category_id = 1");
    open();
    EXPECT_TRUE(screen->emptyState()->isVisible());
    const QList<QLabel*> labels = screen->emptyState()->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* l : labels) {
        texts << l->text();
    }
    EXPECT_TRUE(texts.contains("No products found"));
    EXPECT_TRUE(texts.contains("Select a category to view products"));
}

TEST_F(Screen, SeededCartShowsItsCountAndAmount)
{
    regtest::saveCart({regtest::cartLine(1, "Burger", 10, 2), regtest::cartLine(2, "Juice", 5, 1)});
    PreferenceStore& prefs = kbtest::prefs();
    // The modifier prices are one comma-separated text, tied to the cart line by its serial
    // number. The second entry has none, so a missing price must count as nothing.
    kbtest::wait(prefs.setString(
        "products", R"([{"product_sr_no":1,"modifier_price":"1.50,0.50"},{"product_sr_no":2}])"));
    kbtest::wait(prefs.setBool("cash_register_permission", true));
    kbtest::wait(prefs.setString("customer_name", "Ada"));
    open();
    ClassicCartPanel* panel = screen->cartPanel();
    ASSERT_TRUE(kbtest::waitUntil([panel] { return panel->payButton()->text() == "PAY:$29.00"; }));
    EXPECT_EQ(panel->badge()->text(), "2 items");
    EXPECT_EQ(panel->itemsInCart()->text(), "2 items");
    EXPECT_EQ(panel->totalAmount()->text(), "$29.00");
    EXPECT_TRUE(panel->customer()->text().contains("Ada"));
    EXPECT_EQ(panel->title()->text(), "Order Cart");
    EXPECT_EQ(panel->lines()->count(), 2);

    // From here the open panel has to change in place: without the cash register permission the
    // button reads BILL in place of PAY, and retail mode changes the title.
    kbtest::wait(prefs.setBool("cash_register_permission", false));
    // The KOT button is switched on by preference so that its absence below is down to retail mode
    // alone.
    kbtest::wait(prefs.setBool("show_kot_button", true));
    AppState::instance().setRetailMode(true);
    ASSERT_TRUE(kbtest::waitUntil([panel] { return panel->payButton()->text() == "BILL $29.00"; }));
    settle();
    EXPECT_EQ(panel->title()->text(), "Cart");
    EXPECT_FALSE(panel->kotButton()->isVisible()); // no KOT on a retail till
    EXPECT_TRUE(panel->holdButton()->isVisible());
    shoot(QStringLiteral("register_cart_1280x800"));

    // The panel hands its presses on: a double tap on the customer, then BILL.
    QStringList pressed;
    register_seams::hooks().classicAction = [&pressed](register_seams::Controller, QWidget*,
                                                       QString action) { pressed << action; };
    // A double click also delivers ordinary press and release events, so the single "customer" in
    // the expected list shows that the row reports the gesture once.
    QTest::mouseDClick(panel->findChild<QWidget*>(QStringLiteral("cartCustomerRow")), Qt::LeftButton);
    QTest::mouseClick(panel->payButton(), Qt::LeftButton);
    EXPECT_EQ(pressed, (QStringList{"customer", "BILL"}));
}

TEST_F(Screen, APanelAtRestIsNotRebuilt)
{
    open();
    // Two counters are compared: the rebuilds the screen carried out and those the controller
    // asked for. A request that led to no redraw would still show in the second. open() has
    // settled by now, so start-up work is not counted.
    const int rebuilds = screen->rebuilds();
    const int asked = screen->controller()->rebuildsAsked();
    QTest::qWait(300);
    settle();
    EXPECT_EQ(screen->rebuilds(), rebuilds);
    EXPECT_EQ(screen->controller()->rebuildsAsked(), asked);
}

TEST_F(Screen, FiveThousandProductsPaintOnlyTheCardsInView)
{
    // Products 1001 to 6000 all go into category 1, the one shown first. The second insert gives
    // product 1000 + i the variation 100000 + i at 2.5.
    regtest::exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO products (id, business_id, name, category_id, tax, not_for_selling, image) "
        "SELECT 1000 + i, 1, 'Item ' || i, 1, 0, 0, 'item' || i || '.png' FROM n");
    regtest::exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO variations (id, name, product_id, product_variation_id, default_sell_price, "
        "deleted_at) SELECT 100000 + i, 'DUMMY', 1000 + i, 1010, 2.5, 'null' FROM n");
    QStringList fetched;
    // Records the address and answers with no picture, so nothing touches the network. It is
    // installed before open() because the first cards are painted there.
    CardPictures::instance().setFetch([&fetched](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
        fetched << url.toString();
        co_return std::nullopt;
    });
    open();
    ProductGridView* grid = screen->grid();
    // The 5000 new products and the one Burgers already had.
    ASSERT_TRUE(kbtest::waitUntil([grid] { return grid->gridModel()->rowCount() == 5001; }));
    // Forgets the cards painted during opening, so the set read below comes from the full repaint
    // that follows.
    grid->cardDelegate()->resetPainted();
    grid->viewport()->repaint();
    settle();
    const QSet<int> painted = grid->cardDelegate()->paintedRows();
    // The division drops a part row, and the 2 leaves room for rows cut off at the top and bottom.
    // With a viewport 600 high and cards 188 high that is 600 / 200 + 2 = 5 rows, or 20 cards on 4
    // columns.
    const int rowsInView = grid->viewport()->height() / (grid->cardSize().height() + 12) + 2;
    const int inView = rowsInView * grid->spec().columns;
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_LE(painted.size(), inView);
    EXPECT_LE(CardPictures::instance().requested().size(), inView);
    // Guards the upper bounds above against passing merely because no picture was asked for.
    EXPECT_GE(fetched.size(), 1);
}

TEST_F(Screen, GridBandsFollowTheWindowWidth)
{
    struct Band {
        int width, columns;
        double aspect;
    };
    // The last two widths sit on either side of a band's edge: 1400 is still 4 columns and 1401 is
    // already 5.
    for (const Band& b : {Band{650, 3, 0.72}, Band{1100, 4, 0.8}, Band{1400, 4, 0.8},
                          Band{1401, 5, 0.75}}) {
        open(b.width, 800);
        const QSize card = screen->grid()->cardSize();
        EXPECT_EQ(screen->grid()->spec().columns, b.columns) << b.width;
        // Card sides are whole pixels, so the ratio can only come near the band's value.
        EXPECT_NEAR(double(card.width()) / card.height(), b.aspect, 0.02) << b.width;
        // The band's columns share one row: the bakery's four cards wrap only on 3 columns.
        QTest::mouseClick(screen->rail()->tiles().at(2), Qt::LeftButton);
        ProductGridView* grid = screen->grid();
        ASSERT_TRUE(kbtest::waitUntil([grid] { return grid->gridModel()->rowCount() == 4; }));
        settle();
        const auto top = [grid](int row) { return grid->visualRect(grid->gridModel()->index(row)).top(); };
        EXPECT_EQ(top(2), top(0)) << b.width;
        // On 3 columns the fourth card starts a second row, so its top differs from the first
        // card's; on 4 or 5 columns the two are level.
        EXPECT_EQ(top(3) == top(0), b.columns > 3) << b.width;
        // The window and then the fixture's controller are dropped, so the next width opens with
        // neither left over from this one.
        window.reset();
        controller.reset();
    }
}

TEST_F(Screen, PicturesAreAskedOnlyForCardsWithAnAddress)
{
    QStringList fetched;
    CardPictures::instance().setFetch([&fetched](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
        fetched << url.toString();
        co_return std::nullopt;
    });
    // Opening shows Burgers, so the burger's picture is the first address fetched; the tap on
    // Bakery below adds the bread's.
    open();
    QTest::mouseClick(screen->rail()->tiles().at(2), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([this] { return screen->grid()->gridModel()->rowCount() == 4; }));
    settle();
    // The burger's address of the first category and the bread's upload: no request for the
    // cards without a picture.
    ASSERT_EQ(fetched.size(), 2);
    EXPECT_EQ(fetched.at(0), "http://127.0.0.1:9/burger.png");
    EXPECT_TRUE(fetched.at(1).endsWith("uploads/bread.png"));
    // Prices are held as text. The label has two decimals whatever the text had, and the word
    // "null" gives an empty label and not a zero price.
    product p;
    p.defaultSellPrice = "12.5";
    EXPECT_EQ(ProductCardDelegate::priceLabel("$", p), "$12.50");
    p.defaultSellPrice = "3";
    EXPECT_EQ(ProductCardDelegate::priceLabel("$", p), "$3.00");
    p.defaultSellPrice = "null";
    EXPECT_EQ(ProductCardDelegate::priceLabel("$", p), "");
}

TEST_F(Screen, PicturesComeFromTheMediaHostsUploads)
{
    books::BooksBackend backend;
    ASSERT_NE(backend.start(), 0);
    // Removing the path takes its leading slash too, so the slash before "uploads" in the address
    // below has to come from mediaHost().
    const QString root = QUrl(backend.baseUrl()).adjusted(QUrl::RemovePath).toString();
    // Both addresses are stored before open(), so the first pictures are already asked of the
    // local backend.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
    kbtest::wait(kbtest::prefs().setString(UrlController::kMediaHostKey, root));
    open();
    QTest::mouseClick(screen->rail()->tiles().at(2), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([this] { return screen->grid()->gridModel()->rowCount() == 4; }));
    const QString address = UrlController::mediaHost() + QStringLiteral("uploads/bread.png");
    // Pictures are asked for as cards are painted, so each poll repaints the grid before it looks
    // for the bread's picture.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        screen->grid()->viewport()->repaint();
        return ProductImageMemory::instance().get(address).has_value();
    }));
    EXPECT_FALSE(CardPictures::instance().picture(address).isNull());
    shoot(QStringLiteral("register_pictures_1280x800"));
}

TEST_F(Screen, QuickServiceHidesTheSearchBarUnlessAsked)
{
    open();
    // isHidden() reads the widget's own flag, whatever its parents do, so it tells a slot switched
    // off from one that is merely not on show.
    EXPECT_FALSE(screen->searchSlot()->isHidden());
    // Stored before the mode is switched, so the switch itself finds the search turned off.
    kbtest::wait(kbtest::prefs().setBool("qsr_show_search", false));
    AppState::instance().setQsrMode(true);
    ASSERT_TRUE(kbtest::waitUntil([this] { return screen->controller()->state().isQsrMode; }));
    settle();
    EXPECT_TRUE(screen->searchSlot()->isHidden());
    EXPECT_FALSE(screen->cartPanel()->isVisible());
    EXPECT_EQ(screen->rail()->property("coachKey").toString(), "coachCategory");
    kbtest::wait(kbtest::prefs().setBool("qsr_show_search", true));
    // The mode is already on, so no switch will read the changed preference; the settings are
    // reloaded by hand.
    kbtest::wait(screen->controller()->reloadQsrSettings());
    settle();
    EXPECT_FALSE(screen->searchSlot()->isHidden());
}

TEST_F(Screen, PullingTheGridDownReloadsAndKeepsTheCategory)
{
    open();
    QTest::mouseClick(screen->rail()->tiles().at(3), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([this] { return screen->productTitle()->text() == "Products - Pizza"; }));
    // Changed in the database only. The screen holds the old name until it loads again, so the new
    // name proves that the pull caused a reload.
    regtest::exec("UPDATE products SET name = 'Pizza Grande' WHERE id = 16");
    QWidget* vp = screen->grid()->viewport();
    const QPoint from(vp->width() / 2, 10);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    // Built by hand so that the left button is reported as held during the move: the fourth
    // argument is the button that changed, none here, and the fifth the buttons that are down. The
    // pull runs 120 pixels, from y = 10 to y = 130.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 120)), vp->mapToGlobal(QPointF(from + QPoint(0, 120))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(0, 120));
    ASSERT_TRUE(kbtest::waitUntil([this] {
        const auto& p = screen->controller()->state().products;
        return !p.isEmpty() && p.constFirst().name == "Pizza Grande";
    }));
    // A reload that began again at the first category would leave 0 here.
    EXPECT_EQ(screen->controller()->state().selectedCategoryIndex, 3);
}

TEST_F(Screen, TheSideMenuReloadsTheCatalogue)
{
    open();
    // An ASSERT, because the reload called further down depends on this action being there.
    ASSERT_TRUE(screen->drawer()->hasReloadAction());
    EXPECT_EQ(screen->menuChips(), nullptr); // no menus, no chips
    regtest::exec("UPDATE products SET name = 'Double Burger' WHERE id = 10");
    screen->drawer()->reloadCatalogue();
    ASSERT_TRUE(kbtest::waitUntil([this] {
        const auto& p = screen->controller()->state().products;
        return !p.isEmpty() && p.constFirst().name == "Double Burger";
    }));
}

TEST_F(Screen, MenuChipsSwitchTheRail)
{
    // The default menu holds all four categories, which lets the wait for four tiles in open()
    // succeed. The second holds categories 2 and 3, so the rail shrinks to two tiles and the first
    // of them, Iced Coffee, becomes the title.
    regtest::addMenu(1, "All day", 1, 0, {1, 2, 3, 4});
    regtest::addMenu(2, "Breakfast", 0, 1, {2, 3});
    open();
    ASSERT_NE(screen->menuChips(), nullptr);
    const QList<QPushButton*> chips = screen->menuChips()->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips.at(0)->isChecked());
    QTest::mouseClick(chips.at(1), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([this] { return screen->rail()->tiles().size() == 2; }));
    settle();
    EXPECT_EQ(screen->productTitle()->text(), "Products - Iced Coffee");
    // The chips are asked for again, so the check does not depend on the earlier buttons surviving
    // the switch.
    EXPECT_TRUE(screen->menuChips()->chips().at(1)->isChecked());
}

} // namespace
