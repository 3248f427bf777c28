/*
 * Checks how a toast is sorted by its wording, where it sits, how long it lives and what its
 * Report button sends. toastMsg either drops a message or shows it as a card, and the tests fetch
 * that card through currentToast, which is shared by the whole program, so a new toast takes the
 * place of the old one. Lifetimes run on the harness's clock, which the tests move by hand. The
 * report tests click the button on the card and read the resulting mail from a test SMTP server.
 */
#include "../error_reporting/reporting_fixture.h"
#include "diagnostics/error_report_diagnostics.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "widgets/overlay_layer.h"
#include "widgets/toast_card.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Dropped means that no card appears, Amber a card in the notice colour without a Report button,
// and RedWithReport a card in the bug colour with one.
enum class Kind { Dropped, Amber, RedWithReport };

struct ToastCase {
    const char* message;
    Kind kind;
};

class ToastKinds : public ::testing::TestWithParam<ToastCase> {};

struct ToastWindow {
    ToastWindow()
    {
        window.resize(1000, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    // Null when no toast is up or when the current one is not a ToastCard. The card is not owned
    // here and can go away as the clock moves on.
    ToastCard* card() const { return qobject_cast<ToastCard*>(CommonFunctions::currentToast()); }
};

TEST_P(ToastKinds, ShowOrDropByTheirWords)
{
    const ToastCase& c = GetParam();
    ToastWindow w;
    CommonFunctions::toastMsg(QString::fromUtf8(c.message), &w.window);
    ToastCard* card = w.card();
    // Handled first, because a dropped message leaves no card for the checks below to read.
    if (c.kind == Kind::Dropped) {
        EXPECT_EQ(card, nullptr);
        return;
    }
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accent(),
              c.kind == Kind::RedWithReport ? ToastCard::kBugAccent : ToastCard::kNoticeAccent);
    EXPECT_EQ(card->reportButton() != nullptr, c.kind == Kind::RedWithReport);
    // At the bottom, centred, clear of the register's bar, at most 520 wide.
    const QRect g = card->geometry();
    EXPECT_LE(g.width(), 520);
    // The window is 1000 wide, so the card's middle must be at 500; a card of the full 520 would
    // start at 240.
    EXPECT_EQ(g.left() + g.width() / 2, w.window.width() / 2);
    // QRect's bottom is the last row inside the rectangle, one less than the edge, hence the added
    // 1. With a height of 800 the edge is at 680 and bottom() gives 679.
    EXPECT_EQ(g.bottom() + 1, w.window.height() - 120);
}

// The word "failed" does not decide by itself: a refused login is a notice for the cashier, while
// a failed hold counts as an error worth reporting. The dash in one message is why the text is
// read as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Messages, ToastKinds,
    ::testing::Values(ToastCase{"Item added to cart", Kind::Dropped},
                      ToastCase{"Done", Kind::Dropped},
                      ToastCase{"Please add products first.", Kind::Amber},
                      ToastCase{"Refund not completed — nothing was refunded.", Kind::Amber},
                      ToastCase{"Please Empty Cart to Select Customer", Kind::Amber},
                      ToastCase{"Can't change! Item is in Process.", Kind::Amber},
                      ToastCase{"Login failed: The user credentials were incorrect.", Kind::Amber},
                      ToastCase{"Something went wrong", Kind::RedWithReport},
                      ToastCase{"Hold failed: Server error", Kind::RedWithReport}));

TEST(Toast, NoDefaultPrinterShowsOnlyOnATillThatPrints)
{
    ToastWindow w;
    CommonFunctions::toastMsg(QStringLiteral("No Default Printer"), &w.window);
    EXPECT_EQ(w.card(), nullptr);
    // The same message is dropped before this setting and shown after it, so the wording is not
    // the sole thing that decides.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isPrintEnabled"), true));
    CommonFunctions::toastMsg(QStringLiteral("No Default Printer"), &w.window);
    ASSERT_NE(w.card(), nullptr);
    EXPECT_EQ(w.card()->accent(), ToastCard::kNoticeAccent);
}

TEST(Toast, ANewToastReplacesTheOldAndLivesFiveSeconds)
{
    ToastWindow w;
    CommonFunctions::toastMsg(QStringLiteral("Please select a table"), &w.window);
    QPointer<ToastCard> first = w.card();
    ASSERT_NE(first, nullptr);
    // The second toast starts at 1 s, so the two timers fall due at 5 s and at 6 s.
    kbtest::clock().advance(std::chrono::seconds(1));
    CommonFunctions::toastMsg(QStringLiteral("Please enter an amount"), &w.window);
    QPointer<ToastCard> second = w.card();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Both outcomes are accepted, since a replaced card may be hidden first and deleted later.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // The first toast's timer, due now, leaves the second alone.
    kbtest::clock().advance(std::chrono::milliseconds(4'999));
    // The clock now stands at 5.999 s: past the end of the first toast and one millisecond short
    // of the second's.
    EXPECT_EQ(w.card(), second);
    EXPECT_TRUE(second->isVisible());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(w.card(), nullptr);
}

class ToastReport : public ReportingTest {};

TEST_F(ToastReport, ReportSendsOneUserReportAndThanks)
{
    startSmtp();
    configure();
    // This name has to come back in the mail as the cashier.name value.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("_name"), QStringLiteral("Sam")));
    ToastWindow w;
    CommonFunctions::toastMsg(QStringLiteral("Hold failed: Server error"), &w.window);
    ASSERT_NE(w.card(), nullptr);
    QTest::mouseClick(w.card()->reportButton(), Qt::LeftButton);
    // The mail goes out in the background, so the test waits for it to arrive before reading it.
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.card() == nullptr; }));
    const QString body = smtp().messages().first().body;
    for (const char* part : {"User-reported UI Error", "Hold failed: Server error",
                             "Reported via Report button in SnackBar", "cashier.name", "Sam",
                             "User tapped Report from bottom toast/snackbar after seeing this "
                             "error message.",
                             "diagnostics.screen"}) {
        EXPECT_TRUE(body.contains(QString::fromUtf8(part))) << part;
    }
    // The data keys come in the report's own order, not sorted: the register's state first,
    // then the screen's diagnostics.
    const QString data = body.section(QStringLiteral("Additional Data: "), 1).section(QLatin1Char('\n'), 0, 0);
    // Stops here with the whole mail printed if the data line is missing, instead of failing once
    // for each key below.
    ASSERT_FALSE(data.isEmpty()) << qPrintable(body);
    // The quotes are part of the search text, so a key is matched as a whole and not inside a
    // longer one.
    const QStringList inOrder{"\"business.name\"", "\"business.id\"", "\"cashier.name\"",
                              "\"diagnostics.source\"", "\"diagnostics.captured_at\"",
                              "\"diagnostics.message\"", "\"diagnostics.screen\""};
    // Starts at -1, the value indexOf gives for a missing key, so even a missing first key fails
    // the "greater than" check.
    qsizetype at = -1;
    for (const QString& key : inOrder) {
        const qsizetype found = data.indexOf(key);
        EXPECT_GT(found, at) << qPrintable(key) << " in " << qPrintable(data);
        // Keeps the furthest position reached: a missing key gives -1, which must not lower the
        // bar for the keys after it.
        at = std::max(at, found);
    }
    OverlayLayer* layer = OverlayLayer::of(&w.window);
    ASSERT_NE(layer->snackBar(), nullptr);
    // Searches at any depth, so the check does not depend on how the snack bar nests its labels.
    const auto labels = layer->snackBar()->findChildren<QLabel*>();
    bool thanked = false;
    for (QLabel* l : labels) {
        thanked = thanked ||
                  l->text() == QStringLiteral("Report sent to our support team. Thank you.");
    }
    EXPECT_TRUE(thanked);
}


TEST_F(ToastReport, ReportCarriesTheOrderSnapshotAndTheScreenshot)
{
    startSmtp();
    configure();
    // The window as the root view builds it: the page inside the root boundary.
    QWidget window;
    auto* page = new QWidget;
    auto* boundary = new RootBoundary(page, &window);
    window.resize(800, 600);
    // The boundary sits in no layout, so resizing the window alone would not size it.
    boundary->resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CommonFunctions::toastMsg(QStringLiteral("Hold failed: Server error"), page);
    auto* card = qobject_cast<ToastCard*>(CommonFunctions::currentToast());
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->reportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMessages(1));
    const auto& attachments = smtp().messages().first().attachments;
    // The order counts as well: the snapshot comes first and the screenshot second, and the checks
    // below go by index.
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_TRUE(attachments[0].fileName.startsWith(QStringLiteral("error_snapshot_")));
    EXPECT_TRUE(attachments[0].data.contains("\"diagnostics.source\": \"snackbar_report\""));
    EXPECT_TRUE(attachments[1].fileName.startsWith(QStringLiteral("error_screenshot_")));
    // The picture is 1.5 times the 800 by 600 boundary in each direction.
    EXPECT_EQ(QImage::fromData(attachments[1].data).size(), QSize(1200, 900));
    EXPECT_TRUE(smtp().messages().first().body.contains(QStringLiteral("Artifacts: error_snapshot_")));
}

} // namespace
