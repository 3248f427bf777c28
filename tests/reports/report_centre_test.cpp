// The report centre's catalogue cache and pinned reports, against the books stand-in.
#include "../retail/books_fixture.h"
#include "retail/reports/report_centre.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The cache is one object for the whole process and fills only while empty, so it is emptied
// before and after each test to keep a catalogue from reaching the next.
class ReportCentreTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        ReportCentreCache::instance().setAll({});
    }
    void TearDown() override
    {
        ReportCentreCache::instance().setAll({});
        BooksTest::TearDown();
    }
};

} // namespace

TEST_F(ReportCentreTest, TheCacheFillsOnceFromTheCatalogue)
{
    ReportCentreCache& cache = ReportCentreCache::instance();
    EXPECT_FALSE(cache.find(QStringLiteral("profit_loss")));
    kbtest::wait(cache.ensureLoaded());
    const std::optional<ReportInfo> ageing = cache.find(QStringLiteral("receivables_ageing"));
    ASSERT_TRUE(ageing);
    EXPECT_EQ(ageing->dateMode, ReportDateMode::asOf);
    EXPECT_TRUE(ageing->hasBasis());
    EXPECT_TRUE(ageing->hasContact());
    EXPECT_FALSE(ageing->hasLocation());
    const qsizetype loaded = cache.all().size();
    EXPECT_GE(loaded, 9);

    // Filled once: a failing catalogue later changes nothing, and an empty cache stays empty.
    backend.reset();
    kbtest::wait(cache.ensureLoaded());
    EXPECT_EQ(cache.all().size(), loaded);
    cache.setAll({});
    kbtest::wait(cache.ensureLoaded());
    EXPECT_TRUE(cache.all().isEmpty());
}

TEST_F(ReportCentreTest, PinnedReportsAreStoredPerBusiness)
{
    ReportFavourites& pins = ReportFavourites::instance();
    QSignalSpy changed(&pins, &ReportFavourites::changed);
    kbtest::wait(pins.toggle(QStringLiteral("profit_loss")));
    kbtest::wait(pins.toggle(QStringLiteral("balance_sheet")));
    // The second toggle of the same report unpins it, leaving balance_sheet alone, yet all three
    // toggles are announced.
    kbtest::wait(pins.toggle(QStringLiteral("profit_loss")));
    EXPECT_EQ(changed.size(), 3);
    EXPECT_FALSE(pins.isPinned(QStringLiteral("profit_loss")));
    EXPECT_TRUE(pins.isPinned(QStringLiteral("balance_sheet")));
    // The key ends in the business id, 1 here.
    EXPECT_EQ(kbtest::prefs().getStringList(ReportFavourites::kPrefsKey + ".1"),
              QStringList{"balance_sheet"});
    // Another business reads its own set; nothing stored keeps what is held.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    kbtest::wait(pins.load());
    EXPECT_TRUE(pins.isPinned(QStringLiteral("balance_sheet")));
    // A stored list replaces the pins held and is not merged with them: balance_sheet is gone
    // after the next load.
    kbtest::wait(kbtest::prefs().setStringList(ReportFavourites::kPrefsKey + ".2",
                                               {QStringLiteral("abc_analysis")}));
    kbtest::wait(pins.load());
    EXPECT_EQ(pins.pinned(), QSet<QString>{"abc_analysis"});
    // Unpins the last report, so the shared object is left empty.
    kbtest::wait(pins.toggle(QStringLiteral("abc_analysis")));
}
