// The shell's key rules in their order, with the shell's hooks recorded: menus by mnemonic, the
// save keys, module digits and the quick keys behind them, the palette, help, Escape over an open
// menu, and the keys a tool window swallows.

#include "../retail_widgets/keyboard_fixture.h"
#include "harness.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/retail_shell_help.h"
#include "retail/retail_shell_keys.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class ShellKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QbMenus::reset();
        // Handlers are held in a process-wide registry, so leftovers from another test could
        // answer a key here.
        RetailShortcuts::instance().clearAll();
        auto* col = new QVBoxLayout(w.outside);
        bar = new QbMenuBar(w.outside);
        col->addWidget(bar);
        field = new QLineEdit(w.outside);
        col->addWidget(field);
        QbMenuBarInputs in;
        in.menus = qbMenus({});
        in.moduleVisible = [](RetailModule) { return true; };
        in.canOpen = [](RetailModule, const QString&) { return true; };
        in.commandVisible = [](const QString&) { return true; };
        in.isChecked = [](const QString&) { return false; };
        in.quickKeyFor = [](RetailModule, const QString&) { return std::optional<QString>(); };
        in.onPick = [](const QbItem&) {};
        bar->setInputs(in);
        bar->show();
        field->show();

        keys = std::make_unique<RetailShellKeys>(&w.root);
        RetailShellKeys::Hooks hooks;
        // Read through the fixture at the time of the call, so a test can change modules between
        // two key presses without setting the hooks again.
        hooks.visibleModuleCount = [this] { return modules; };
        hooks.pick = [this](const QbItem& item) { log << "pick " + item.page.value_or("-"); };
        hooks.goModuleAt = [this](int i) { log << QString("module %1").arg(i); };
        hooks.goSubTabByLetter = [this](QChar c) {
            log << QString("subtab ") + c;
            // F alone counts as a sub-tab letter that was taken; other letters are logged but
            // reported as not handled.
            return c == QLatin1Char('F');
        };
        hooks.openHelp = [this] { log << "help"; };
        hooks.openPalette = [this] { log << "palette"; };
        hooks.newDocument = [this] { log << "new"; };
        hooks.quickKey = [this](int key, bool inText, bool shift) {
            // Qt's key codes for letters and digits equal their character codes, so Key_H is
            // logged as H. With the line edit focused and Shift held, Ctrl+Shift+A reads "quick A
            // text shift".
            log << QString("quick %1%2%3")
                       .arg(QChar(key))
                       .arg(inText ? " text" : "")
                       .arg(shift ? " shift" : "");
            return true;
        };
        keys->setHooks(hooks);
        keys->setMenuCloser([] {
            // The state is read before closing, since afterwards it would be false. The return
            // value tells the key rules whether Escape was used up by a menu.
            const bool open = QbMenus::anyOpen();
            QbMenus::close();
            return open;
        });
        keys->install();
        for (RetailAction a : {RetailAction::save, RetailAction::charge, RetailAction::print}) {
            RetailShortcuts::instance().registerHandler(
                a, this, [this, a] { log << "action " + retailActionName(a); }, w.outside);
        }
        // No window of the fixture is active and the focus is in a text field, the starting point
        // of every test here; it is why quick keys log " text".
        w.activate("");
        field->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The key handler goes while the bar and the field it was used with still exist; the
        // shared menu state is cleared after it.
        keys.reset();
        QbMenus::close();
        QbMenus::reset();
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(field, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }

    keystest::TwoWindows w;
    QbMenuBar* bar = nullptr;
    QLineEdit* field = nullptr;
    std::unique_ptr<RetailShellKeys> keys;
    // Above one, so by default the shell counts as showing its menu bar.
    int modules = 5;
    QStringList log;
};

TEST_F(ShellKeysTest, AltLettersOpenMenusButAltSAndAltShiftNever)
{
    press(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QbMenus::open(), "File") << log.join(", ").toStdString();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    QbMenus::close();

    // Alt+S belongs to save, so it is taken before menu mnemonics are looked at and no menu opens.
    press(Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_EQ(log, QStringList{"action save"});

    log.clear();
    press(Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_EQ(log, QStringList{"subtab F"});

    // With one module the bar is not shown: Alt+F is a sub-tab letter only.
    modules = 1;
    log.clear();
    press(Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_EQ(log, QStringList{"subtab F"});
}

TEST_F(ShellKeysTest, EscapeClosesAnOpenMenuOverAFocusedFieldButCtrlEscapeDoesNot)
{
    field->setText("typed");
    ASSERT_TRUE(QbMenus::openByMnemonic("F"));
    keys->handleEscape(true); // Ctrl+Escape leaves the menu alone
    EXPECT_TRUE(QbMenus::anyOpen());
    // Handed straight to handleKey so that its result can be checked: true means the key was
    // consumed and does not reach the focused field.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(keys->handleKey(escape));
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_EQ(field->text(), "typed");
}

// One row of the key table: how many modules are visible during the press, the key with its
// modifiers, and the complete log afterwards. An empty list means that no hook or action may run.
struct KeyCase {
    const char* name;
    int modules;
    int key;
    Qt::KeyboardModifiers mods;
    QStringList expected;
};

TEST_F(ShellKeysTest, CtrlKeysReachTheShellBeforeTheQuickKeys)
{
    // A digit selects a module by its position, counted from 0 in the hook: with two modules
    // Ctrl+2 gives index 1, while Ctrl+3 would be index 2, past the end, and falls through to the
    // quick keys. Ctrl+H depends on the count too, since its menu command needs the bar.
    const KeyCase cases[] = {
        {"Ctrl+2 goes to the second module", 2, Qt::Key_2, Qt::ControlModifier, {"module 1"}},
        {"Ctrl+3 with two modules is a quick key", 2, Qt::Key_3, Qt::ControlModifier,
         {"quick 3 text"}},
        {"Ctrl+K opens the palette", 2, Qt::Key_K, Qt::ControlModifier, {"palette"}},
        {"Command+K opens the palette", 2, Qt::Key_K, Qt::MetaModifier, {"palette"}},
        {"Ctrl+N is a new document", 2, Qt::Key_N, Qt::ControlModifier, {"new"}},
        {"F2 is a new document", 2, Qt::Key_F2, Qt::NoModifier, {"new"}},
        {"Ctrl+P prints", 2, Qt::Key_P, Qt::ControlModifier, {"action print"}},
        {"Ctrl+H with the bar is Transaction History", 2, Qt::Key_H, Qt::ControlModifier,
         {"pick transaction_history"}},
        {"Ctrl+Y with the bar is Transaction Journal", 2, Qt::Key_Y, Qt::ControlModifier,
         {"pick transaction_journal"}},
        {"Ctrl+H without the bar is a quick key", 1, Qt::Key_H, Qt::ControlModifier,
         {"quick H text"}},
        {"Ctrl+Shift+A is a quick key with Shift", 2, Qt::Key_A,
         Qt::ControlModifier | Qt::ShiftModifier, {"quick A text shift"}},
        {"F1 opens help", 2, Qt::Key_F1, Qt::NoModifier, {"help"}},
        {"F9 charges", 2, Qt::Key_F9, Qt::NoModifier, {"action charge"}},
        {"Ctrl+Alt+K is nothing of the shell's", 2, Qt::Key_K,
         Qt::ControlModifier | Qt::AltModifier, {}},
    };
    for (const KeyCase& c : cases) {
        // Adds the row's name to a failure message, as the rows share the same check.
        SCOPED_TRACE(c.name);
        modules = c.modules;
        log.clear();
        press(c.key, c.mods);
        EXPECT_EQ(log, c.expected) << log.join(", ").toStdString();
    }
}

TEST_F(ShellKeysTest, AQuickKeyDialogKeepsItsKeysAndAToolWindowSwallowsF9)
{
    bool dialogUp = true;
    keys->setQuickKeyDialogOpen([&] { return dialogUp; });
    QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    // False leaves the key to the open dialog, even for F9 and Ctrl+N, which the shell otherwise
    // takes.
    EXPECT_FALSE(keys->handleKey(f9));
    EXPECT_FALSE(keys->handleKey(ctrlN));
    EXPECT_TRUE(log.isEmpty());
    dialogUp = false;

    // "A" is a tool window: F9 and the new-document keys end there with no effect.
    w.activate("A");
    // True with an empty log: the key is consumed without an effect, so it cannot charge or start
    // a document behind the tool window.
    EXPECT_TRUE(keys->handleKey(f9));
    EXPECT_TRUE(keys->handleKey(ctrlN));
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();

    // In a page window F9 goes on to the form kit.
    w.a->isPage = true;
    // A second charge handler, tied to this window's frame. The single log line shows that one
    // handler ran and that the one registered for w.outside did not answer as well.
    RetailShortcuts::instance().registerHandler(
        RetailAction::charge, this, [this] { log << "action charge"; }, w.frameA);
    EXPECT_TRUE(keys->handleKey(f9));
    EXPECT_EQ(log, QStringList{"action charge"});
}

TEST_F(ShellKeysTest, RepeatsAndAHiddenShellAreNotHandled)
{
    // The last argument marks the event as an auto-repeat, so holding F1 down does not open help
    // again and again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(keys->handleKey(repeat));
    w.root.hide();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_FALSE(keys->handleKey(f1));
    EXPECT_TRUE(log.isEmpty());
}

} // namespace

namespace {

TEST(ShellHelpScreens, DrillPagesComeFirstThenHomeThenThePlace)
{
    RetailNavState shell;
    shell.go(RetailModule::reports, "report_centre");
    // The same state is passed as page and as shell, and its place is listed once. A drill page
    // with a help id gives two entries, the id and then the title.
    shell.pushDrill(RetailDrillPage("Aged receivables", {}, "report:ar_aging_detail"));
    EXPECT_EQ(kbScreensOf(shell, shell),
              (QStringList{"report:ar_aging_detail", "title:Aged receivables",
                           "reports/report_centre"}));

    // A page window's drill pages (top first) before the shell's own place; a page without a
    // help id gives its title only.
    RetailNavState page;
    page.go(RetailModule::sales, "invoices");
    page.pushDrill(RetailDrillPage("Lower", {}, "page:lower"));
    // Pushed last, so it is on top and comes first in the list; with no help id it adds
    // "title:Upper" alone.
    page.pushDrill(RetailDrillPage("Upper", {}));
    RetailNavState home;
    home.go(RetailModule::dashboard, "home");
    // The page window's own place, sales/invoices, is not in the list: after the drill pages comes
    // the shell's place, here home, which adds "page:home" ahead of "dashboard/home".
    EXPECT_EQ(kbScreensOf(page, home), (QStringList{"title:Upper", "page:lower", "title:Lower",
                                                     "page:home", "dashboard/home"}));
}

} // namespace
