/*
 * Checks a filter bar from its text helpers up to real mouse clicks. The first test feeds
 * hand-built facets to the caption, count and map functions and to the menu's state and placement,
 * with no window involved. The second puts a bar in a shown window and opens the same facet three
 * times, ending with cancel, apply and a click outside. One counter runs through all three, so
 * each step depends on what the earlier ones left chosen.
 */
#include "harness.h"
#include "retail/widgets/r_filter_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Options are lettered from 'A' by adding the index to the character, so 3 gives Option A, Option
// B and Option C. Keep counts within 26 to stay on letters. With 0 the facet has nothing to
// choose.
RFacet facetOf(const QString& key, int options)
{
    RFacet f;
    f.key = key;
    f.label = key.left(1).toUpper() + key.mid(1);
    for (int i = 0; i < options; ++i) {
        f.options.append(QStringLiteral("Option %1").arg(QChar('A' + i)));
    }
    return f;
}

} // namespace

TEST(FacetBar, CaptionsCountsAndNewMaps)
{
    const RFacet category = facetOf(QStringLiteral("category"), 3);
    EXPECT_EQ(rFacetSummary(category, {}), QStringLiteral("Category"));
    EXPECT_EQ(rFacetSummary(category, {QStringLiteral("Drinks")}), QStringLiteral("Category: Drinks"));
    // One choice is shown by name, several by their number, so three values give "Category: 3".
    EXPECT_EQ(rFacetSummary(category, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("Category: 3"));
    const RFacetSelection sel{{QStringLiteral("brand"), {QStringLiteral("Acme")}}, {QStringLiteral("stock"), {}}};
    // An entry with an empty list is not active: brand counts, stock does not.
    EXPECT_EQ(_activeCount(sel), 1);
    const auto cleared = _set(sel, QStringLiteral("brand"), {});
    EXPECT_FALSE(cleared.contains(QStringLiteral("brand")));
    EXPECT_TRUE(sel.contains(QStringLiteral("brand"))); // never changed in place
    // Empty entries still take a place in the map: brand, stock and the new category make 3.
    EXPECT_EQ(_set(sel, QStringLiteral("category"), {QStringLiteral("x")}).size(), 3);

    RFacetMenuState menu(facetOf(QStringLiteral("size"), 9), {QStringLiteral("Option A")});
    EXPECT_TRUE(menu.hasFind());
    menu.find = QStringLiteral("option b");
    // The search ignores case, as "option b" finds "Option B".
    EXPECT_EQ(menu._shown(), QStringList{"Option B"});
    menu.find = QStringLiteral("zzz");
    EXPECT_TRUE(menu._shown().isEmpty());
    // The footer counts ticked options, not shown ones, so a search without matches leaves it at
    // 1.
    EXPECT_EQ(menu.footer(), QStringLiteral("1 selected"));
    EXPECT_FALSE(RFacetMenuState(facetOf(QStringLiteral("x"), 8), {}).hasFind());

    // Left-aligned at 900 a menu 260 wide would end at 1160, past the window's 1000, so x is
    // pulled back to 728. The y is 100 + 28 plus a gap of 4.
    EXPECT_EQ(RFacetMenu::placeFor(QRect(900, 100, 80, 28), QSize(1000, 800)), QPoint(1000 - 260 - 12, 132));
    EXPECT_EQ(RFacetMenu::placeFor(QRect(10, 700, 80, 28), QSize(1000, 800)), QPoint(10, 460));
    // Opening 240 above the anchor, as in the case before, would give 100 - 240 = -140, so y stops
    // at 0.
    EXPECT_EQ(RFacetMenu::placeFor(QRect(10, 100, 80, 28), QSize(1000, 300)), QPoint(10, 0));
}

TEST(FacetBar, FindBoxFocusAndClearThenCancel)
{
    QWidget window;
    window.resize(1000, 700);
    int changes = 0;
    RFacetSelection last;
    const RFacetSelection chosen{{QStringLiteral("size"), {QStringLiteral("Option C")}}};
    auto* bar = new RFilterBar({facetOf(QStringLiteral("size"), 9), facetOf(QStringLiteral("empty"), 0)}, chosen,
                               [&](const RFacetSelection& s) {
                                   ++changes;
                                   last = s;
                               },
                               &window);
    window.show();
    QApplication::setActiveWindow(&window);
    kbtest::processEvents();
    // Only size gets a chip, since the other facet has no options.
    EXPECT_EQ(bar->findChildren<QPushButton*>(QStringLiteral("rfacet-chip")).size(), 1);
    EXPECT_EQ(bar->findChild<QPushButton*>(QStringLiteral("rfilter-clear"))->text(), QStringLiteral("\u00d7 Clear filter"));
    RFacetMenu* menu = bar->openFacet(QStringLiteral("size"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->findBox());
    EXPECT_TRUE(menu->findBox()->hasFocus());
    QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("rfacet-clear")), Qt::LeftButton);
    // Clearing changes the menu's own state only. The bar's callback waits for apply, which is why
    // the count is still 0 after cancel.
    EXPECT_TRUE(menu->state()._sel.isEmpty());
    QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("rfacet-cancel")), Qt::LeftButton);
    EXPECT_EQ(changes, 0);

    menu = bar->openFacet(QStringLiteral("size"));
    // Cancel kept Option C chosen, so this toggle unticks it and leaves the selection empty.
    menu->state().toggle(QStringLiteral("Option C"));
    QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("rfacet-apply")), Qt::LeftButton);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(last.contains(QStringLiteral("size"))); // unticked all: the entry goes

    // A click outside the menu lands on its transparent barrier: closed, nothing chosen.
    QPointer<RFacetMenu> outside = bar->openFacet(QStringLiteral("size"));
    ASSERT_TRUE(outside);
    outside->state().toggle(QStringLiteral("Option A"));
    ModalRoute* barrier = ModalRoute::of(outside);
    ASSERT_TRUE(barrier);
    EXPECT_EQ(barrier->geometry(), window.rect());
    const QPoint away(window.width() - 5, window.height() - 5);
    // The click must really miss the menu, or the barrier would not be what is tested.
    ASSERT_FALSE(outside->geometry().contains(away));
    QTest::mouseClick(barrier, Qt::LeftButton, {}, away);
    kbtest::processEvents();
    // The QPointer turns null only when the menu is destroyed, so this proves more than hiding.
    EXPECT_FALSE(outside);
    EXPECT_EQ(changes, 1);

    RFilterBar none({facetOf(QStringLiteral("empty"), 0)}, chosen, {});
    EXPECT_TRUE(none.isHidden());
}
