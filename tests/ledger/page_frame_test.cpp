/*
 * Builds the accounting page frame and its companion widgets from plain parameters and reads back
 * which parts exist. Accessors return null for parts that are not shown, so the flag tests check
 * for presence and absence alike. Layout tests show the window and process events before they read
 * any geometry. The overlay tests start an action, process events until the overlay is up, click
 * inside it and then check what was reported or left behind.
 */
#include "harness.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/ledger_health.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// What the frame's content area shows for one combination of its flags.
struct FrameCase {
    // Becomes the end of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool loading;
    bool hasError;
    bool stale;
    bool notice;
    // Whether the page is given a retry callback. A callback alone does not bring the button, as
    // the notice case shows.
    bool retry;
    // expected
    const char* shows; // "spinner", "body" or "error"
    bool staleBanner;
    bool tryAgain;
};

// Without this the framework would print the raw bytes of the struct for a failing case.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameContentTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameContentTest, ShowsOneOfSpinnerBodyOrError)
{
    const FrameCase& c = GetParam();
    AccountingPage::Params p;
    p.title = QStringLiteral("Journal");
    p.body = new QLabel(QStringLiteral("the figures"));
    p.loading = c.loading;
    if (c.hasError) {
        p.error = QStringLiteral("Network error: refused");
    }
    p.stale = c.stale;
    p.errorIsNotice = c.notice;
    // Declared before the page, because the callback keeps a reference to it.
    int retried = 0;
    if (c.retry) {
        p.onRetry = [&retried] { ++retried; };
    }
    AccountingPage page(p);

    const QString shows = QString::fromLatin1(c.shows);
    // The three checks run for every case, so a part that appears beside the expected one fails as
    // surely as a missing one.
    EXPECT_EQ(page.spinner() != nullptr, shows == QLatin1String("spinner"));
    EXPECT_EQ(page.body() != nullptr, shows == QLatin1String("body"));
    EXPECT_EQ(page.errorPanel() != nullptr, shows == QLatin1String("error"));
    EXPECT_EQ(page.staleBanner() != nullptr, c.staleBanner);
    EXPECT_EQ(page.retryButton() != nullptr, c.tryAgain);
    // The health banner does not depend on the flags; it must be there even while the page loads
    // or has failed.
    EXPECT_NE(qobject_cast<LedgerHealthBanner*>(page.healthBanner()), nullptr);
    if (page.errorPanel()) {
        EXPECT_EQ(page.errorText()->text(), QStringLiteral("Network error: refused"));
        // A notice is an explanation and not a failed load, so its text stands without the "Could
        // not load" heading.
        if (c.notice) {
            EXPECT_EQ(page.errorHeading(), nullptr);
        } else {
            ASSERT_NE(page.errorHeading(), nullptr);
            EXPECT_EQ(page.errorHeading()->text(), QStringLiteral("Could not load Journal."));
        }
    }
    if (page.retryButton()) {
        page.retryButton()->click();
        EXPECT_EQ(retried, 1);
    }
}

// Loading beats an error, and an error beats the body. The stale banner appears with the body
// alone, since it speaks of figures that must be on view. Retry needs three things: an error, a
// callback, and an error that is not a notice.
INSTANTIATE_TEST_SUITE_P(
    Flags, FrameContentTest,
    ::testing::Values(
        FrameCase{"Body", false, false, false, false, true, "body", false, false},
        FrameCase{"StaleBody", false, false, true, false, true, "body", true, false},
        FrameCase{"LoadingWinsOverError", true, true, false, false, true, "spinner", false, false},
        FrameCase{"LoadingHidesStale", true, false, true, false, true, "spinner", false, false},
        FrameCase{"ErrorHidesStale", false, true, true, false, true, "error", false, true},
        FrameCase{"ErrorWithoutRetry", false, true, false, false, false, "error", false, false},
        FrameCase{"NoticeNeverRetries", false, true, false, true, true, "error", false, false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// On a phone the actions go under the title, as many on a line as fit, and the page stays as
// narrow as the window; on a desktop they stay at the right end of the title's line.
TEST(AccountingPageTest, ANarrowHeaderPutsItsActionsUnderTheTitle)
{
    // Hands the buttons back through the reference so that the test can measure them once the page
    // has laid them out. The fixed minimum of 150 makes it predictable how many fit on a line.
    const auto build = [](QList<QPushButton*>& buttons) {
        AccountingPage::Params p;
        p.title = QStringLiteral("Register · Operating Chequing");
        p.subtitle = QStringLiteral("Bank · Balance $12,400.00 on 15 Jan 2026");
        for (const char* text : {"1 Jan 2026 – 15 Jan 2026", "Reclassify (2)", "Refresh"}) {
            auto* b = new QPushButton(QString::fromUtf8(text));
            b->setMinimumWidth(150);
            buttons.append(b);
            p.actions.append(b);
        }
        return p;
    };
    QList<QPushButton*> narrowButtons;
    AccountingPage narrow(build(narrowButtons));
    // Checked before the resize: a page with a larger minimum could not be made as narrow as a
    // phone.
    EXPECT_LE(narrow.minimumSizeHint().width(), 360);
    narrow.resize(360, 700);
    narrow.show();
    // Positions are settled only once the pending layout events have run.
    kbtest::processEvents();
    QWidget* header = narrow.headerRow();
    const int titleBottom = narrow.titleLabel()->geometry().bottom();
    for (const QPushButton* b : narrowButtons) {
        EXPECT_GT(b->geometry().top(), titleBottom);
        EXPECT_LE(b->geometry().right(), header->width());
        EXPECT_LE(b->geometry().bottom(), header->height());
    }
    // Two of 150 fit on a line of 328; the third starts the next one.
    EXPECT_EQ(narrowButtons[0]->geometry().top(), narrowButtons[1]->geometry().top());
    EXPECT_GT(narrowButtons[2]->geometry().top(), narrowButtons[1]->geometry().bottom());
    // The taller header must push down what follows it. With no intro label, the window height of
    // 700 is the limit.
    EXPECT_LT(header->geometry().bottom(), narrow.introLabel() ? narrow.introLabel()->y() : 700);

    QList<QPushButton*> wideButtons;
    AccountingPage wide(build(wideButtons));
    wide.resize(1200, 700);
    wide.show();
    kbtest::processEvents();
    for (const QPushButton* b : wideButtons) {
        // A top edge no lower than the title's bottom means the button shares the title's line.
        EXPECT_LE(b->geometry().top(), wide.titleLabel()->geometry().bottom());
    }
    // QRect::right() is left + width - 1, so a button flush with the end of the row is at width -
    // 1.
    EXPECT_EQ(wideButtons.last()->geometry().right(), wide.headerRow()->width() - 1);
}

TEST(AccountingPageTest, HeaderKeepsItsActionsAndLeavesNoGapsForMissingTexts)
{
    AccountingPage::Params p;
    p.title = QStringLiteral("Cash flow");
    // Far wider than the 500 pixel window, so the text has to be shortened.
    p.subtitle = QString(400, QLatin1Char('x'));
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    p.actions = {refresh};
    AccountingPage page(p);
    page.resize(500, 400);
    page.show();
    kbtest::processEvents();
    // A very long subtitle is cut, and the action stays inside the row.
    EXPECT_TRUE(page.subtitleLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(refresh->geometry().right(), page.headerRow()->width());
    EXPECT_TRUE(refresh->isVisible());
    // A missing text gives no label at all, where an empty one could still take up space in the
    // layout.
    EXPECT_EQ(page.introLabel(), nullptr);

    AccountingPage::Params bareParams;
    bareParams.title = QStringLiteral("Classes");
    AccountingPage bare(bareParams);
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    EXPECT_EQ(bare.introLabel(), nullptr);
}

// Unlike retry, which a notice never offers, the caller's own error actions sit in the panel in
// both cases.
TEST(AccountingPageTest, ErrorActionsShowForNoticesAndFailuresAlike)
{
    for (const bool notice : {true, false}) {
        AccountingPage::Params p;
        p.title = QStringLiteral("Payroll");
        p.error = QStringLiteral("Set up payroll first.");
        p.errorIsNotice = notice;
        auto* setup = new QPushButton(QStringLiteral("Setup"));
        p.errorActions = {setup};
        AccountingPage page(p);
        EXPECT_TRUE(page.errorPanel()->isAncestorOf(setup)) << notice;
    }
}

TEST(AccountingProofBannerTest, ShowsTheProofOrTheProblem)
{
    // The arguments are the outcome, the text for success and the text for a problem. The outcome
    // alone picks the text: the failing banner below does not fall back to "Ties out." when its
    // problem is empty.
    AccountingProofBanner ok(true, QStringLiteral("Ties out."), QString());
    EXPECT_EQ(ok.textLabel()->text(), QStringLiteral("Ties out."));
    EXPECT_TRUE(ok.passed());

    // An empty problem still draws the red box, with no text.
    AccountingProofBanner problem(false, QStringLiteral("Ties out."), QString());
    EXPECT_FALSE(problem.passed());
    EXPECT_TRUE(problem.textLabel()->text().isEmpty());
    EXPECT_TRUE(problem.findChild<QFrame*>(QStringLiteral("proofBox"))->styleSheet().contains(
        QStringLiteral("#59c22f2f")));
}

class PeriodButtonTest : public ::testing::Test {
protected:
    // Searches under the window, where the picker opens as a child. The visibility check keeps a
    // hidden button with the same text from being picked. Returns null when there is none, so
    // callers assert before they click.
    QPushButton* dialogButton(const QString& text)
    {
        for (QPushButton* b : window.findChildren<QPushButton*>()) {
            if (b->text() == text && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    QWidget window;
};

// Opens the picker twice on one button, first to cancel and then to apply without touching the
// dates. An unchanged range is still reported, so the callback cannot be read as meaning that the
// period changed.
TEST_F(PeriodButtonTest, CancelCallsNothingAndApplyHandsTheRangeEvenWhenUnchanged)
{
    window.resize(1000, 700);
    QList<RPeriodRange> told;
    const QDate start(2026, 1, 1);
    const QDate end(2026, 1, 15);
    auto* button = new PeriodButton(start, end, QStringLiteral("Statement period"),
                                    [&](RPeriodRange r) { told.append(r); }, &window);
    window.show();
    auto* face = qobject_cast<RButton*>(button->button());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->label(), QStringLiteral("Period"));
    EXPECT_FALSE(face->isPrimary());

    // The task ends when the dialog closes. It is kept and awaited after the click, since waiting
    // here would block with nobody to press a button.
    auto first = button->press();
    kbtest::processEvents();
    auto* picker = window.findChild<RPeriodPickerDialog*>();
    ASSERT_NE(picker, nullptr);
    bool titled = false;
    for (QLabel* l : picker->findChildren<QLabel*>()) {
        titled = titled || l->text() == QStringLiteral("Statement period");
    }
    EXPECT_TRUE(titled);
    ASSERT_NE(dialogButton(QStringLiteral("Cancel")), nullptr);
    dialogButton(QStringLiteral("Cancel"))->click();
    kbtest::wait(std::move(first));
    // Checked after the task has ended, so a late report could not slip past.
    EXPECT_TRUE(told.isEmpty());

    auto second = button->press();
    kbtest::processEvents();
    ASSERT_NE(dialogButton(QStringLiteral("Apply")), nullptr);
    dialogButton(QStringLiteral("Apply"))->click();
    kbtest::wait(std::move(second));
    // Counts the reports over both rounds: one in all, from Apply.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().start.date(), start);
}

// Here tap() gives nothing to await, in contrast to the period button's press(), so the test goes
// straight on to inspect the open panel.
TEST(IlvyButtonTest, ATapOpensTheAssistantOverItsBarrierWithoutWaiting)
{
    QWidget window;
    window.resize(900, 600);
    auto* button = new IlvyButton(&window);
    window.show();
    button->tap();
    kbtest::processEvents();
    // The topmost overlay of the window, or null when none is open, which is also how the end of
    // the test shows that closing removed the panel.
    ModalRoute* route = OverlayLayer::of(&window)->top();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->accessibleName(), QStringLiteral("Ilvy"));
    EXPECT_TRUE(route->isOpen());
    // The tap returned while the panel is open; closing it leaves nothing behind.
    auto* close = route->findChild<QPushButton*>(QStringLiteral("ilvyClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    kbtest::processEvents();
    EXPECT_EQ(OverlayLayer::of(&window)->top(), nullptr);
}

} // namespace
