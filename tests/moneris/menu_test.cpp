// The Moneris terminal menu: history and reprint, a sync behind the busy view, a reboot asked
// first.

#include "moneris_fixture.h"

#include "dialog/global_pay_history_dialog.h"
#include "dialog/moneris_menu_dialog.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using monerytest::MonerisTest;

namespace {

class MonerisMenuTest : public MonerisTest {
protected:
    void SetUp() override
    {
        MonerisTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        OverlayLayer::attach(window.get());
        window->show();
        MonerisMenuDialog::open(window.get());
        ASSERT_TRUE(kbtest::waitUntil([&] { return menu() != nullptr; }));
    }

    void TearDown() override
    {
        // Every modal resolves before its window goes, so no awaiting code outlives the test.
        OverlayLayer::of(window.get())->closeAll();
        // The condition never holds, so this simply gives the event loop 50 ms for the closed
        // modals to unwind while the window still exists.
        kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        window.reset();
        MonerisTest::TearDown();
    }

    bool menuClosed() const { return OverlayLayer::of(window.get())->routes().isEmpty(); }
    MonerisMenuDialog* menu() const { return window->findChild<MonerisMenuDialog*>(); }
    ResponsiveDialog* frame() const { return window->findChild<ResponsiveDialog*>(); }
    // Needs an open menu and an exact label, because neither lookup is checked for null before the
    // click.
    void press(const QString& label) { qobject_cast<QAbstractButton*>(menu()->buttonFor(label))->click(); }
    QString snack() const
    {
        // With no bar showing the text is empty, so waiting for a non-empty snack means waiting
        // for the bar to appear.
        QWidget* bar = OverlayLayer::of(window.get())->snackBar();
        if (!bar) {
            return {};
        }
        QStringList texts;
        for (QLabel* l : bar->findChildren<QLabel*>()) {
            texts << l->text();
        }
        return texts.join(" ");
    }
    // The confirm modal's button with this label.
    QAbstractButton* modalButton(const QString& label) const
    {
        // Returns null until a visible button carries the label, which lets callers poll it while
        // the modal is being built.
        for (KitButton* b : window->findChildren<KitButton*>()) {
            if (b->labelWidget() && b->labelWidget()->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(MonerisMenuTest, FourEntriesUnderItsTitle)
{
    EXPECT_EQ(frame()->title(), "Moneris Terminal");
    EXPECT_TRUE(frame()->closeButton());
    EXPECT_EQ(menu()->buttonLabels(),
              (QStringList{"Card Transaction History", "Print Last Card Receipt",
                           "Sync Terminal with Moneris", "Reboot Terminal"}));
}

TEST_F(MonerisMenuTest, PrintWithAnEmptyLogSaysNothingToPrint)
{
    press("Print Last Card Receipt");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), MonerisMenuDialog::kNothingToPrintText);
    EXPECT_TRUE(menuClosed());
}

TEST_F(MonerisMenuTest, HistoryClosesTheMenuAndOpensOverTheWindow)
{
    press("Card Transaction History");
    ASSERT_TRUE(kbtest::waitUntil([&] { return window->findChild<GlobalPayHistoryDialog*>() != nullptr; }));
    // A count of one shows that the history took the menu's place; stacking it on top would give
    // two.
    EXPECT_EQ(OverlayLayer::of(window.get())->routes().size(), 1);
    // The closed menu may already be deleted or only hidden, and either is accepted.
    EXPECT_FALSE(menu() && menu()->isVisible());
}

TEST_F(MonerisMenuTest, ACancelledRebootSendsNothing)
{
    press("Reboot Terminal");
    ASSERT_TRUE(kbtest::waitUntil([&] { return modalButton("Cancel") != nullptr; }));
    modalButton("Cancel")->click();
    // Something that should not happen cannot be waited for, so the loop gets a fixed 200 ms in
    // which a stray request would show up.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(menu()->isBusy());
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(MonerisMenuTest, ARefusedRebootShowsTheStartsText)
{
    // An empty terminal id makes the settings incomplete, so the confirmed reboot is refused
    // before anything is sent.
    configure("store-5", "", monerytest::kApiToken);
    press("Reboot Terminal");
    ASSERT_TRUE(kbtest::waitUntil([&] { return modalButton("Reboot") != nullptr; }));
    modalButton("Reboot")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), MonerisCloudService::kNotConfiguredText);
    EXPECT_FALSE(menu()->isBusy());
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(MonerisMenuTest, SyncHidesTheCloseButtonAndTheMenuUntilItEnds)
{
    gateway->queueVerdict(moneris::Verdict::pending());
    press("Sync Terminal with Moneris");
    // Checked straight after the click with no wait between, so the busy view has to be set within
    // the click itself.
    EXPECT_TRUE(menu()->isBusy());
    EXPECT_EQ(menu()->busyText(), MonerisMenuDialog::kSyncBusyText);
    EXPECT_TRUE(menu()->buttonLabels().isEmpty());
    EXPECT_FALSE(frame()->closeButton()->isVisible());
    // Each move advances the fake clock by 2 s, so the sync may use up to 142 s of fake time
    // before it has to give up.
    ASSERT_TRUE(pump([&] { return !menu()->isBusy(); }, std::chrono::seconds(2), 70));
    EXPECT_EQ(snack(),
              "The terminal did not report back. Check it is on and connected, then try again.");
    EXPECT_TRUE(frame()->closeButton()->isVisible());
    EXPECT_EQ(menu()->buttonLabels().size(), 4);
}
