// Ranking sorts and the report format: the amount column, the two orders and their memory per
// report, company and user; money in every form, the stored format and the customize dialog.
#include "harness.h"
#include "retail/reports/ranking_sort.h"
#include "retail/reports/report_format.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts from a default lens, so a test names only the fields that matter to it.
ReportLensState lensWith(const std::function<void(ReportLensState&)>& edit)
{
    ReportLensState s;
    edit(s);
    return s;
}

// No rows are filled in: finding the amount column and applying a sort need only labels and
// formats here.
Report columnsOnly(const QList<std::pair<const char*, RFormat>>& columns)
{
    Report r;
    for (const auto& [label, format] : columns) {
        r.columns.append(ReportColumn{QString::fromUtf8(label).toLower(), QString::fromUtf8(label),
                                      format, false});
    }
    return r;
}

TEST(RankingSorts, TheAmountColumn)
{
    const Report grossProfit = columnsOnly(
        {{"Total", RFormat::money}, {"Customer", RFormat::text}, {"Gross profit", RFormat::money}});
    // Columns 0 and 2 both hold money, and the later one is taken.
    EXPECT_EQ(RankingSorts::amountColumn(grossProfit), 2);
    const Report lastMoney = columnsOnly({{"Total", RFormat::text},
                                          {"Name", RFormat::text},
                                          {"A", RFormat::money},
                                          {"B", RFormat::qty},
                                          {"C", RFormat::money}});
    // The quantity at 3 is passed over although it is a number; of the money columns 2 and 4 the
    // last one wins.
    EXPECT_EQ(RankingSorts::amountColumn(lastMoney), 4);
    // A lone money column in first place does not count, since the first column is the one the
    // name order sorts by.
    EXPECT_FALSE(RankingSorts::amountColumn(columnsOnly({{"Amount", RFormat::money}})));
}

TEST(RankingSorts, ChoicesAreSortsOfTheLensAndAreRemembered)
{
    // Company and user end the key under which a choice is stored, so both must be set before
    // anything is remembered or read back. Here the key ends in _1_5.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 5));
    const Report abc = columnsOnly(
        {{"Item", RFormat::text}, {"Class", RFormat::text}, {"Sales excl. tax", RFormat::money}});
    // Nothing stored: ABC analysis opens by amount, highest first; others by name.
    const RankingSort first =
        kbtest::wait(RankingSorts::remembered(QStringLiteral("abc_analysis")));
    EXPECT_EQ(first, RankingSort::amountHighLow);
    ReportLensState lens;
    // Query and grouping are filled in to show that applying a sort leaves the rest of the lens
    // alone.
    lens.query = QStringLiteral("x");
    lens.groupBy = QStringLiteral("class");
    // The choice is turned into a plain column sort: the amount sits at index 2 of this report,
    // and high to low means descending.
    const ReportLensState sorted = RankingSorts::apply(lens, abc, first);
    EXPECT_EQ(sorted.sortColumn, 2);
    EXPECT_FALSE(sorted.sortAscending);
    EXPECT_EQ(sorted.query, "x");
    EXPECT_EQ(sorted.groupBy, "class");
    // Reading a lens back is the reverse of apply, so the same choice comes out again.
    EXPECT_EQ(RankingSorts::of(sorted, abc), RankingSort::amountHighLow);
    // A default lens sorts ascending, so naming column 0 is enough to make it the name order.
    EXPECT_EQ(RankingSorts::of(lensWith([&](ReportLensState& s) { s.sortColumn = 0; }), abc),
              RankingSort::nameAZ);
    // Column 1 is neither the name nor the amount, so no ranking choice describes it.
    EXPECT_FALSE(RankingSorts::of(lensWith([&](ReportLensState& s) { s.sortColumn = 1; }), abc));
    EXPECT_FALSE(RankingSorts::of(lensWith([&](ReportLensState& s) { s.sortColumn = 2; }),
                                  abc)); // ascending amounts
    // The lens passed in still sorts by column 2, descending. With a single text column there is
    // no amount to sort by, so both column and direction have to be cleared, or the sort would
    // point past the last column.
    const ReportLensState noAmount = RankingSorts::apply(
        sorted, columnsOnly({{"Item", RFormat::text}}), RankingSort::amountHighLow);
    EXPECT_FALSE(noAmount.sortColumn);
    EXPECT_TRUE(noAmount.sortAscending);
    EXPECT_EQ(rankingSortLabel(RankingSort::amountHighLow), "Amount high→low");

    kbtest::wait(RankingSorts::remember(QStringLiteral("abc_analysis"), RankingSort::nameAZ));
    // The choice is stored under its own spelling as plain text, which makes that spelling part of
    // the stored format.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("report_rank_sort_abc_analysis_1_5")),
              "nameAZ");
    EXPECT_EQ(kbtest::wait(RankingSorts::remembered(QStringLiteral("abc_analysis"))),
              RankingSort::nameAZ);
    // Another user of the company keeps their own choice; near-misses read as the default.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 6));
    // Nothing is stored under the key ending in _1_6 yet, so user 5's choice must not show
    // through.
    EXPECT_EQ(kbtest::wait(RankingSorts::remembered(QStringLiteral("abc_analysis"))),
              RankingSort::amountHighLow);
    // One value has a trailing space and the other the wrong case. Both would come back as the
    // name order if reading trimmed or ignored case, and this report's default is the other order,
    // so the check can tell them apart.
    for (const char* stored : {"nameAZ ", "NAMEAZ"}) {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("report_rank_sort_abc_analysis_1_6"),
                                               QString::fromLatin1(stored)));
        EXPECT_EQ(kbtest::wait(RankingSorts::remembered(QStringLiteral("abc_analysis"))),
                  RankingSort::amountHighLow)
            << stored;
    }
    EXPECT_TRUE(RankingSorts::offeredOn(QStringLiteral("sales_by_customer_group")));
    EXPECT_FALSE(RankingSorts::offeredOn(QStringLiteral("profit_loss")));
}

// Covers how scaling, rounding and the negative sign combine, one table row for each form.
TEST(ReportFormat, MoneyInEveryForm)
{
    // The symbol is a static shared by all formatting, so the expected texts hold only once it is
    // set.
    RetailFmt::symbol = QStringLiteral("$");
    // The first three fields go into the format, then come the amount to print and the text
    // expected for it.
    struct Case {
        const char* negative;
        bool thousands;
        bool noCents;
        double amount;
        const char* text;
    };
    // Thousands divides first and rounds after: -1234567.89 becomes -1234.56789, shown as
    // 1,234.57, or as 1,235 without cents. The sign is decided on the rounded figure, so -0.004
    // and -0.4 lose it, and so does -4.99 in thousands, which is -0.00499. A half rounds away from
    // zero, so -0.5 without cents gives -$1.
    for (const Case& c :
         {Case{"minus", false, false, -1234567.89, "-$1,234,567.89"},
          Case{"brackets", false, false, -1234567.89, "($1,234,567.89)"},
          Case{"trailing", false, false, -1234567.89, "$1,234,567.89-"},
          Case{"minus", true, false, -1234567.89, "-$1,234.57"},
          Case{"minus", false, true, -1234567.89, "-$1,234,568"},
          Case{"minus", true, true, -1234567.89, "-$1,235"},
          Case{"brackets", false, false, 5, "$5.00"},
          Case{"trailing", false, false, -0.004, "$0.00"}, Case{"minus", false, true, -0.4, "$0"},
          Case{"minus", false, true, -0.5, "-$1"}, Case{"minus", true, false, -4.99, "$0.00"}}) {
        // Built anew for each row, so no setting carries over from the row before.
        ReportFormat f;
        f.negative = QString::fromLatin1(c.negative);
        f.thousands = c.thousands;
        f.noCents = c.noCents;
        EXPECT_EQ(f.money(c.amount), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(ReportFormat, StoredFormAndDefaults)
{
    // A sign style that is not known falls back to the default instead of being kept.
    ReportFormat f = ReportFormat::fromJson(QJsonObject{{"negative", "sideways"}});
    EXPECT_EQ(f, ReportFormat{});
    // Only real booleans are taken: the text "no" leaves red on and the number 1 leaves thousands
    // off, both as by default, while basis and no_cents are read as given.
    f = ReportFormat::fromJson(QJsonObject{{"red", "no"},
                                           {"basis", false},
                                           {"thousands", 1},
                                           {"no_cents", true},
                                           {"footer", "Draft"}});
    EXPECT_TRUE(f.red);
    EXPECT_FALSE(f.basis);
    EXPECT_FALSE(f.thousands);
    EXPECT_TRUE(f.noCents);
    EXPECT_EQ(f.footer, "Draft");
    // Three fields differ from the defaults at this point, so the round trip would show if one of
    // them were not written.
    EXPECT_EQ(ReportFormat::fromJson(f.toJson()), f);
    // Colour, footer and company name may all differ and the format still counts as default.
    ReportFormat quiet;
    quiet.red = false;
    quiet.footer = QStringLiteral("x");
    quiet.companyName = false;
    EXPECT_TRUE(quiet.isDefault());

    // Bad JSON leaves the format in force; a good one replaces it and is announced.
    int told = 0;
    // The count runs over both steps below, so the single announcement checked later also shows
    // that the unreadable text announced nothing.
    QObject::connect(&ReportFormat::current(), &ReportFormatNotifier::changed, [&] { ++told; });
    kbtest::wait(kbtest::prefs().setString(ReportFormat::kPrefsKey, QStringLiteral("{oops")));
    ReportFormat::load();
    EXPECT_EQ(ReportFormat::current().value(), ReportFormat{});
    kbtest::wait(ReportFormat::save(f));
    EXPECT_EQ(told, 1);
    // Puts the defaults back in memory, so that the load below can only get f from the stored
    // text.
    ReportFormat::current().setValue(ReportFormat{});
    ReportFormat::load();
    EXPECT_EQ(ReportFormat::current().value(), f);
    // The notifier outlives this test and the slot holds a reference to the local counter, so the
    // connection has to end here.
    QObject::disconnect(&ReportFormat::current(), nullptr, nullptr, nullptr);
}

// Runs the dialog in a visible window and finds its parts by object name beneath that window.
class CustomizeDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        RetailFmt::symbol = QStringLiteral("$");
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }

    // Both the class and the object name have to match; a miss fails the test and prints the name.
    template <typename T> T* find(const char* name)
    {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QWidget window;
};

TEST_F(CustomizeDialog, TheSampleFollowsAndOkSavesTheTrimmedFooter)
{
    // The result is kept because it finishes only when the dialog closes; until then the test
    // works the widgets.
    auto shown = showCustomizeReport(&window);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return window.findChild<QWidget*>(QStringLiteral("customize-report-dialog")) != nullptr;
    }));
    auto* sample = find<ThemedLabel>("report-format-sample");
    EXPECT_EQ(sample->styledText(), "Example: -$1,234,567.89");
    // With red on by default, the negative sample takes the theme's error text colour.
    EXPECT_EQ(sample->textStyle().color, textRoles(ThemeApplier::current()).errorText);
    // Entry 1 of the sign list is brackets, as the saved format confirms below.
    find<QComboBox>("report-format-negative")->setCurrentIndex(1);
    find<QCheckBox>("report-format-no-cents")->click();
    find<QCheckBox>("report-format-red")->click();
    // Without cents 1,234,567.89 rounds up to 1,234,568.
    EXPECT_EQ(sample->styledText(), "Example: ($1,234,568)");
    EXPECT_NE(sample->textStyle().color, textRoles(ThemeApplier::current()).errorText);
    // The spaces around the text are typed on purpose and must be gone from the saved footer.
    QTest::keyClicks(find<QLineEdit>("report-format-footer"), QStringLiteral("  Draft copy "));
    find<QCheckBox>("report-format-time")->click();
    find<KitButton>("report-format-ok")->click();
    // Waits for the dialog's own work to end, so the format and the preference are read after
    // saving.
    kbtest::wait(std::move(shown));
    const ReportFormat saved = ReportFormat::current().value();
    EXPECT_EQ(saved.negative, "brackets");
    EXPECT_TRUE(saved.noCents);
    EXPECT_FALSE(saved.red);
    EXPECT_FALSE(saved.timePrepared);
    EXPECT_EQ(saved.footer, "Draft copy");
    const auto stored = kbtest::prefs().getString(ReportFormat::kPrefsKey);
    ASSERT_TRUE(stored);
    // Memory and storage are checked apart: the stored text must parse back to the same format.
    EXPECT_EQ(ReportFormat::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object()), saved);
}

TEST_F(CustomizeDialog, RevertThenCancelChangesNothing)
{
    // Two fields differ from the defaults, one of them visible in the sample, so a revert has
    // something to undo.
    ReportFormat before;
    before.thousands = true;
    before.footer = QStringLiteral("Kept");
    ReportFormat::current().setValue(before);
    auto shown = showCustomizeReport(&window);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return window.findChild<QWidget*>(QStringLiteral("customize-report-dialog")) != nullptr;
    }));
    // The dialog starts from the format in force, here thousands: 1,234,567.89 shows as 1,234.57.
    EXPECT_EQ(find<ThemedLabel>("report-format-sample")->styledText(), "Example: -$1,234.57");
    find<KitButton>("report-format-revert")->click();
    // Revert changes what the dialog shows, sample included; the format in force stays untouched
    // until OK.
    EXPECT_FALSE(find<QCheckBox>("report-format-thousands")->isChecked());
    EXPECT_TRUE(find<QLineEdit>("report-format-footer")->text().isEmpty());
    EXPECT_EQ(find<ThemedLabel>("report-format-sample")->styledText(), "Example: -$1,234,567.89");
    find<KitButton>("report-format-cancel")->click();
    kbtest::wait(std::move(shown));
    EXPECT_EQ(ReportFormat::current().value(), before);
    // The starting format was set in memory only, so a stored value here could only come from the
    // dialog.
    EXPECT_FALSE(kbtest::prefs().getString(ReportFormat::kPrefsKey));
}

} // namespace
