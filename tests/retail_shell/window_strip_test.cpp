/*
 * Checks that the one-window or multiple-windows setting is read, stored and announced, and that
 * the strip of window tabs follows the window manager. The setting and the manager are shared by
 * the whole process, so the tests that touch them start from the reset hooks, and the fixture
 * empties the manager around its tests. Those tests send real mouse clicks to the strip and read
 * the result back from the manager, the setting or the preference store. How a tab looks comes
 * from a plain function, checked without a widget.
 */
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_window_strip.h"
#include "retail/windows/r_windows.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kPref = QString::fromLatin1(RetailWindowMode::kPreference);

TEST(WindowMode, AbsentPreferenceReadsMultipleAndOnlyChangesNotifyAndStore)
{
    // Drops what earlier tests in this process left behind; the next line depends on the
    // preference being absent, not merely true.
    platform::runResetHooks();
    ASSERT_FALSE(kbtest::prefs().contains(kPref));
    kbtest::wait(RetailWindowMode::load());
    EXPECT_TRUE(RetailWindowMode::loaded());
    EXPECT_TRUE(RetailWindowMode::multiple());

    int heard = 0;
    const int id = RetailWindowMode::listen([&] { ++heard; });
    // Setting the value already in force must neither call listeners nor write, so the store still
    // holds nothing afterwards.
    kbtest::wait(RetailWindowMode::set(true)); // already multiple
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(kbtest::prefs().contains(kPref));

    kbtest::wait(RetailWindowMode::set(false));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(RetailWindowMode::multiple());
    EXPECT_EQ(kbtest::prefs().getBool(kPref), std::optional<bool>(false));
    RetailWindowMode::unlisten(id);

    // A stored one-window mode is read once per process.
    platform::runResetHooks();
    // Written straight to the store, so only load() can carry the value into the mode.
    kbtest::wait(kbtest::prefs().setBool(kPref, false));
    kbtest::wait(RetailWindowMode::load());
    EXPECT_FALSE(RetailWindowMode::multiple());
    kbtest::wait(kbtest::prefs().setBool(kPref, true));
    // The store now says true, but the mode has already been loaded since the reset, so this
    // second load() leaves it at false.
    kbtest::wait(RetailWindowMode::load());
    EXPECT_FALSE(RetailWindowMode::multiple());
}

TEST(WindowStrip, TabLooks)
{
    // One character past the longest subtitle a tab shows: 34 characters appear whole, 35 are left
    // out entirely rather than shortened. The tooltip carries the full text either way.
    const QString subtitle35(35, QLatin1Char('s'));
    struct Case {
        QString subtitle;
        bool active;
        bool minimised;
        QString shownSubtitle;
        RWindowTabLook::Kind kind;
        QString tooltip;
    };
    const Case cases[] = {
        {QStringLiteral("Sales"), true, false, QStringLiteral("Sales"), RWindowTabLook::Kind::active,
         QStringLiteral("Invoices — Sales\nClick to minimise")},
        {subtitle35, false, false, QString(), RWindowTabLook::Kind::other,
         QStringLiteral("Invoices — ") + subtitle35 + QStringLiteral("\nClick to bring to the front")},
        {subtitle35.left(34), false, true, subtitle35.left(34), RWindowTabLook::Kind::minimised,
         QStringLiteral("Invoices — ") + subtitle35.left(34) + QStringLiteral("\nClick to show it again")},
        // A minimised window stays minimised-looking even when it was the active one.
        {QString(), true, true, QString(), RWindowTabLook::Kind::minimised,
         QStringLiteral("Invoices\nClick to show it again")},
    };
    for (const Case& c : cases) {
        const RWindowTabLook look = rWindowTabLook(QStringLiteral("Invoices"), c.subtitle, c.active, c.minimised);
        EXPECT_EQ(look.subtitle, c.shownSubtitle) << c.tooltip.toStdString();
        EXPECT_EQ(look.kind, c.kind) << c.tooltip.toStdString();
        EXPECT_EQ(look.italic, c.minimised);
        EXPECT_EQ(look.tooltip, c.tooltip);
        // Minimised wins over active: the last case is both, so its kind is minimised and a click
        // must restore it, not minimise it.
        EXPECT_EQ(look.clickMinimises, c.kind == RWindowTabLook::Kind::active);
    }
    EXPECT_EQ(rWindowModeLook(true).label, QStringLiteral("Multiple windows"));
    EXPECT_EQ(rWindowModeLook(false).tooltip,
              QStringLiteral("One page at a time. Switch to a window per page."));
}

// Gives each test an empty window manager and a shown host widget that parents the windows.
// TearDown runs before the host member is destroyed, so the entries are closed while their parent
// still exists.
class StripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::runResetHooks();
        RWindowManager::instance().reset();
        host.resize(1000, 600);
        host.show();
    }
    void TearDown() override
    {
        RWindowManager::closeAll();
        RWindowManager::instance().reset();
    }
    std::shared_ptr<RWindowEntry> window(const QString& id, const QString& title)
    {
        // The title is set before open(), so the entry already carries it when the manager first
        // receives it.
        auto entry = std::make_shared<RWindowEntry>(id, new QWidget(&host), true);
        entry->title = title;
        RWindowManager::instance().open(entry);
        return entry;
    }
    QWidget host;
};

TEST_F(StripTest, TabsFollowTheWindowsAndAClickMinimisesOrBringsBack)
{
    RWindowStrip strip(&host);
    EXPECT_TRUE(strip.modeOnly());
    // isVisibleTo() asks whether the button would show if the strip did; the strip itself is never
    // shown here, so isVisible() would be false for both buttons.
    EXPECT_FALSE(strip.closeAllButton()->isVisibleTo(&strip));
    EXPECT_TRUE(strip.modeButton()->isVisibleTo(&strip));

    window(QStringLiteral("a"), QStringLiteral("Invoices"));
    const auto b = window(QStringLiteral("b"), QStringLiteral("Bills"));
    EXPECT_FALSE(strip.modeOnly());
    ASSERT_NE(strip.tabFor(QStringLiteral("a")), nullptr);
    ASSERT_NE(strip.tabFor(QStringLiteral("b")), nullptr);
    EXPECT_EQ(strip.tabFor(QStringLiteral("b"))->accessibleName(), QStringLiteral("Bills"));

    // The active window's tab minimises it; a second click shows it and makes it active again.
    QTest::mouseClick(strip.tabFor(QStringLiteral("b")), Qt::LeftButton);
    // Window b was opened last and is therefore the active one, which is why the first click
    // minimises it. The tab is looked up again at each step instead of keeping a pointer that a
    // rebuilt strip could leave dangling.
    EXPECT_TRUE(b->minimized);
    EXPECT_NE(RWindowManager::instance().active(), b.get());
    EXPECT_TRUE(strip.tabFor(QStringLiteral("b"))->font().italic());
    QTest::mouseClick(strip.tabFor(QStringLiteral("b")), Qt::LeftButton);
    EXPECT_FALSE(b->minimized);
    ASSERT_NE(RWindowManager::instance().active(), nullptr);
    EXPECT_EQ(RWindowManager::instance().active()->id, QStringLiteral("b"));
    // Another window's tab brings it to the front.
    QTest::mouseClick(strip.tabFor(QStringLiteral("a")), Qt::LeftButton);
    EXPECT_EQ(RWindowManager::instance().active()->id, QStringLiteral("a"));

    // The close marks close clean windows at once; the last one leaves the button alone.
    for (const char* id : {"a", "b"}) {
        // The close button is found by a name ending in the window's id, such as
        // "rwindow-tab-close-a".
        auto* close = strip.findChild<QToolButton*>(QStringLiteral("rwindow-tab-close-") + QLatin1String(id));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        kbtest::processEvents();
    }
    EXPECT_TRUE(RWindowManager::instance().windows().isEmpty());
    EXPECT_TRUE(strip.modeOnly());
    EXPECT_EQ(strip.tabFor(QStringLiteral("a")), nullptr);
}

TEST_F(StripTest, ModeButtonFlipsTheModeAndCloseAllClosesCleanWindows)
{
    RWindowStrip strip(&host);
    // The click below flips whatever mode is in force, so the later checks make sense only from
    // this starting point.
    ASSERT_TRUE(RetailWindowMode::multiple());
    EXPECT_EQ(strip.modeButton()->text(), QStringLiteral("Multiple windows"));
    QTest::mouseClick(strip.modeButton(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_FALSE(RetailWindowMode::multiple());
    EXPECT_EQ(strip.modeButton()->text(), QStringLiteral("One window"));
    EXPECT_EQ(kbtest::prefs().getBool(kPref), std::optional<bool>(false));

    // These are opened directly through the manager, so three windows can be open although the
    // mode is now one window.
    window(QStringLiteral("a"), QStringLiteral("Invoices"));
    window(QStringLiteral("b"), QStringLiteral("Bills"));
    window(QStringLiteral("c"), QStringLiteral("Items"));
    QTest::mouseClick(strip.closeAllButton(), Qt::LeftButton);
    // Polled rather than checked at once, so that closing may take several turns of the event
    // loop.
    EXPECT_TRUE(kbtest::waitUntil([] { return RWindowManager::instance().windows().isEmpty(); }));
    EXPECT_TRUE(strip.modeOnly());
}

} // namespace
