// The LAN terminal's menu: its entries, each closing the menu before its own dialogs open, the
// last-receipt reprint with an empty card log, and the restart of the terminal's payment app
// against the stand-in.

#include "lan_fixture.h"

#include "dialog/global_pay_day_end.h"
#include "dialog/day_end_printouts.h"
#include "dialog/global_pay_menu_dialog.h"
#include "functions/global_card_log.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

using lanterm::CommandScript;

// Each test starts with an emptied card log and the menu already open on a window of its own. The
// helpers search that window anew on each call, because a pressed entry closes the menu and other
// dialogs take its place.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(GlobalCardLog::clear());
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        // routes(), snack() and TearDown find the layer through the window, so it is attached
        // before anything opens.
        OverlayLayer::attach(window.get());
        window->show();
        GlobalPayMenuDialog::open(window.get());
        // A fatal failure here makes gtest skip the test body, so no test runs against a menu that
        // did not open.
        ASSERT_TRUE(kbtest::waitUntil([&] { return menu() != nullptr; }));
    }
    void TearDown() override
    {
        OverlayLayer::of(window.get())->closeAll();
        // The condition is never true, so this waits out its 50 ms and gives the closing dialogs
        // time to finish while their window still exists.
        kbtest::waitUntil([] { return false; }, 50ms);
        window.reset();
    }

    GlobalPayMenuDialog* menu() const { return window->findChild<GlobalPayMenuDialog*>(); }
    int routes() const { return static_cast<int>(OverlayLayer::of(window.get())->routes().size()); }
    // Needs an open menu with an entry of this label, because neither lookup is checked for null.
    void press(const QString& label)
    {
        qobject_cast<QAbstractButton*>(menu()->buttonFor(label))->click();
    }
    // Null until a button with this label is visible, so tests poll it through waitUntil before
    // they click.
    QAbstractButton* modalButton(const QString& label) const
    {
        for (KitButton* b : window->findChildren<KitButton*>()) {
            if (b->labelWidget() && b->labelWidget()->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    // Joins the texts of the bar's labels with spaces. It is empty without a bar too, so an empty
    // result means that no message is up yet.
    QString snack() const
    {
        QWidget* bar = OverlayLayer::of(window.get())->snackBar();
        QStringList texts;
        if (bar) {
            for (QLabel* l : bar->findChildren<QLabel*>()) {
                texts << l->text();
            }
        }
        return texts.join(" ");
    }
    // A missing label and a blank one both give an empty string, which restart() uses to wait for
    // the outcome.
    QString labelText(const char* name) const
    {
        auto* l = window->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(MenuTest, FiveEntriesUnderItsTitle)
{
    EXPECT_EQ(window->findChild<ResponsiveDialog*>()->title(), "Global Pay Terminal");
    EXPECT_EQ(menu()->buttonLabels(),
              (QStringList{"Card Transaction History", "Print Last Card Receipt",
                           "Print Batch Summary (no close)", "Close Batch & Print Day-End Report",
                           "Restart Terminal App"}));
}

TEST_F(MenuTest, CloseBatchClosesTheMenuBeforeItsQuestion)
{
    press("Close Batch & Print Day-End Report");
    ASSERT_TRUE(kbtest::waitUntil([&] { return modalButton("Close Batch") != nullptr; }));
    // A menu still open under the question would make this 2.
    EXPECT_EQ(routes(), 1) << "only the question is open";
    // The closed menu may still exist as a hidden child of the window, so absent and hidden both
    // pass.
    EXPECT_FALSE(menu() && menu()->isVisible());
    modalButton("Cancel")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return routes() == 0; }));
    EXPECT_FALSE(GlobalPayDayEnd::running());
}

TEST_F(MenuTest, LastReceiptWithAnEmptyLogSaysSo)
{
    press("Print Last Card Receipt");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "No card transaction recorded yet — the receipt log starts with the next card payment.");
    EXPECT_EQ(routes(), 0);
}

class RestartTest : public MenuTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(terminal.start(), 0);
        dialer = std::make_unique<lantest::LoopbackDialer>(terminal.port());
        lantest::writeTerminalSettings(lantest::kShopAddress, "8600");
        MenuTest::SetUp();
    }
    // Confirms the restart and waits for the outcome's modal.
    void restart()
    {
        press("Restart Terminal App");
        ASSERT_TRUE(kbtest::waitUntil([&] { return modalButton("Restart") != nullptr; }));
        modalButton("Restart")->click();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !labelText("infoTitle").isEmpty(); }, 5s));
    }
    lanterm::LanTerminal terminal;
    std::unique_ptr<lantest::LoopbackDialer> dialer;
};

TEST_F(RestartTest, AnAcceptedRestartSaysTheTerminalIsRestarting)
{
    restart();
    EXPECT_EQ(labelText("infoTitle"), "Terminal is restarting");
    // Exactly one frame: an accepted restart is not sent a second time.
    EXPECT_EQ(terminal.framesOf("MSG", "Restart").size(), 1);
    modalButton("OK")->click();
    EXPECT_TRUE(kbtest::waitUntil([&] { return routes() == 0; }));
}

TEST_F(RestartTest, ARefusedRestartShowsTheFailureAndTheManualSteps)
{
    CommandScript refused;
    refused.kind = CommandScript::Kind::Failed;
    refused.errorMessage = "Restart not allowed now";
    terminal.setScript("Restart", refused);
    restart();
    EXPECT_EQ(labelText("infoTitle"), "Could not reach the terminal");
    const QString text = labelText("infoMessage");
    EXPECT_TRUE(text.startsWith("The restart command did not get through (")) << text.toStdString();
    EXPECT_TRUE(text.contains("Restart not allowed now)."));
    EXPECT_TRUE(text.endsWith("4. Run the card sale again."));
    // The first 52 characters end just after the reason, so this checks that an empty reason
    // becomes "no response" inside the bracket.
    EXPECT_EQ(GlobalPayMenuDialog::unreachableMessage("").left(52),
              "The restart command did not get through (no response");
}

} // namespace
