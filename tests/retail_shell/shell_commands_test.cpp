// The shell's commands: the messages of Clear and of the reopened documents, what the menus offer,
// the single-flight quick runs, the journal-entry command with and without home, the
// one-transaction report's empty answer, Clear over the till and over a list module, and
// sign-out keeping the session when the user keeps editing.

#include "../retail/books_fixture.h"
#include "workspace_fixture.h"
#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "platform/preference_store.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_shell.h"
#include "retail/retail_shell_commands.h"
#include "retail/services/books_access.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_windows.h"
#include "services/app_product_service.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QCoroTimer>

#include <memory>

namespace {

TEST(ShellCommandTexts, DocumentNounsAndClearedMessages)
{
    // The last row pairs an id that opens no new document with the invoice noun, so it pins the
    // fallback as well as the listed names.
    const QList<QPair<const char*, const char*>> nouns{
        {"new_sales_order", "sales order"}, {"new_estimate", "estimate"}, {"new_purchase", "bill"},
        {"new_po", "purchase order"},       {"new_expense", "expense"},   {"new_transfer", "transfer"},
        {"new_invoice", "invoice"},         {"coa", "invoice"}};
    for (const auto& [sub, noun] : nouns) {
        EXPECT_EQ(_newDocumentName(QLatin1String(sub)), QLatin1String(noun)) << sub;
    }
    const QString invoice = QStringLiteral("invoice");
    // The first argument chooses between "Cleared" and "Till cleared". The detail text is set
    // after the dash, and the noun ends the sentence as the document that is now ready.
    EXPECT_EQ(_clearedMessage(true, QStringLiteral("3 line(s) cleared"), invoice),
              QStringLiteral("Cleared — 3 line(s) cleared. New invoice ready."));
    EXPECT_EQ(_clearedMessage(false, QString(), invoice),
              QStringLiteral("Till cleared — new invoice ready."));
    // Nothing to write here: no noun is promised.
    EXPECT_EQ(_clearedMessage(true, QString(), std::nullopt), QStringLiteral("Cleared."));
    EXPECT_EQ(_clearedMessage(false, QString(), std::nullopt), QStringLiteral("Till cleared."));
}

TEST(ShellCommandTexts, RestoredDocumentsShareOneMessage)
{
    // The first list holds invoice numbers, the second holds nouns of other documents. Two numbers
    // give a count, a plural verb and both numbers in brackets, and the one noun adds a second
    // sentence in the singular.
    EXPECT_EQ(_restoredMessage({QStringLiteral("INV-7"), QStringLiteral("INV-9")}, {QStringLiteral("estimate")}),
              QStringLiteral("2 invoices were open when KavroBooks closed (INV-7, INV-9) — they are "
                             "back, with your unsaved changes. The estimate you were writing when "
                             "KavroBooks closed is back in its window."));
    // A single number is named in the sentence itself with no count, and the empty second list
    // adds nothing.
    EXPECT_EQ(_restoredMessage({QStringLiteral("INV-7")}, {}),
              QStringLiteral("Invoice INV-7 was open when KavroBooks closed — it is back, with your "
                             "unsaved changes."));
    // Without invoices the message starts at the other documents. Two nouns are joined by "and"
    // and turn the verb and the windows plural.
    EXPECT_EQ(_restoredMessage({}, {QStringLiteral("bill"), QStringLiteral("transfer")}),
              QStringLiteral("The bill and transfer you were writing when KavroBooks closed are "
                             "back in their windows."));
}

// Fixture for tests on a live shell. SetUp leaves the shell unbuilt, so a test can choose the
// edition or the window mode before it calls open(). The window manager, window mode, menus and
// permissions live outside the fixture, so they are put back to a known state around each test.
class ShellCommands : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        RWindowManager::instance().reset();
        RetailWindowMode::set(false);
        QbMenus::reset();
        edition(QStringLiteral("Both"));
        shelltest::signInOwner();
        PosPermissions::instance().invalidate();
    }

    // The shell goes first, while the window manager and the base fixture still stand. Events are
    // processed next, so that work queued by its closing runs before the rest is reset.
    void TearDown() override
    {
        shell.reset();
        kbtest::processEvents();
        RetailWindowMode::set(false);
        RWindowManager::instance().reset();
        BooksTest::TearDown();
    }

    // Waits until the preference is stored. A test that changes the edition midway drops its shell
    // first and opens a new one afterwards, so that the new shell loads under the new value.
    void edition(const QString& appType)
    {
        kbtest::wait(kbtest::prefs().setString(AppProductService::kBusinessAppTypeKey, appType));
    }

    // Builds and shows a shell, then waits for its locks and availability, because what the
    // commands offer is checked right after. The assignment constructs the new shell before it
    // destroys an old one, so a test that opens twice must call shell.reset() first and take the
    // newly returned reference.
    RetailShellCommands& open()
    {
        shell = std::make_unique<RetailShell>();
        shell->resize(1200, 800);
        shell->show();
        // EXPECT is used here because ASSERT cannot be used in a function that returns a value. A
        // load that times out is therefore reported, but the test runs on.
        EXPECT_TRUE(kbtest::waitUntil([&] { return shell->locksLoaded(); }));
        EXPECT_TRUE(kbtest::waitUntil([&] { return shell->availabilityLoaded(); }));
        return *RetailShellCommands::of(shell.get());
    }

    // Dereferences the shell, so it may be called only after open().
    RetailNavState& nav() { return *shell->nav(); }

    std::unique_ptr<RetailShell> shell;
};

TEST_F(ShellCommands, WhatTheMenusOfferFollowsThePlacesAndTheWindowMode)
{
    RetailShellCommands& c = open();
    // The estimate command needs both the quotations list and the invoice screen to be open to the
    // user. The separate check that this is true keeps the comparison from passing with both sides
    // false.
    const bool estimates = c._qbCanOpen(RetailModule::sales, QStringLiteral("quotations"))
                           && c._qbCanOpen(RetailModule::sales, QStringLiteral("new_invoice"));
    EXPECT_EQ(c._qbCommandVisible(QStringLiteral("create_estimate")), estimates);
    EXPECT_TRUE(estimates);
    EXPECT_FALSE(c._qbCanOpen(RetailModule::sales, QStringLiteral("no_such_tab")));

    // Arranging windows is offered only with several windows.
    for (const char* id : {"close_all", "tile_vertical", "tile_horizontal", "cascade"}) {
        EXPECT_FALSE(c._qbCommandVisible(QLatin1String(id))) << id;
    }
    // The mode changes under a shell that is already open, and the next query must follow it
    // without a reopening.
    RetailWindowMode::set(true);
    EXPECT_TRUE(c._qbCommandVisible(QStringLiteral("cascade")));

    EXPECT_FALSE(c._qbCommandVisible(QStringLiteral("weighing_scale")));
    c.setScaleEnabled(true);
    EXPECT_TRUE(c._qbCommandVisible(QStringLiteral("weighing_scale")));
    EXPECT_TRUE(c._qbCommandVisible(QStringLiteral("stretch_monitors")));

    // A submenu is reachable through any child; a heading never.
    QbItem heading;
    // This item has a label but neither a command nor children, which is what makes it a heading.
    heading.label = QStringLiteral("Heading");
    EXPECT_FALSE(c._qbReachable(heading));
    QbItem submenu;
    QbItem hidden;
    hidden.command = QStringLiteral("close_all");
    QbItem shown;
    shown.command = QStringLiteral("about");
    submenu.children = {hidden};
    // With a single window "close_all" is hidden again, so the submenu's only child cannot be
    // reached and neither can the submenu. Adding the visible "about" is enough to bring it back.
    RetailWindowMode::set(false);
    EXPECT_FALSE(c._qbReachable(submenu));
    submenu.children.append(shown);
    EXPECT_TRUE(c._qbReachable(submenu));

    // The menu bar now shows command entries.
    ASSERT_NE(shell->menuBar(), nullptr);
    shell->menuBar()->refresh();
    bool anyCommand = false;
    for (const QbFlatItem& flat : qbAllItems(shell->menuBar()->shownContent().menus)) {
        anyCommand = anyCommand || flat.item.command.has_value();
    }
    EXPECT_TRUE(anyCommand);
}

TEST_F(ShellCommands, ASecondQuickRunWhileOneRunsIsIgnored)
{
    RetailShellCommands& c = open();
    QStringList runs;
    bool release = false;
    c.setQuickRunner([&](QString id) -> QCoro::Task<void> {
        runs << id;
        while (!release) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
    });
    // A QCoro task starts running when it is called and returns at its first suspension, so the
    // running flag can be checked without waiting.
    auto first = c._runQuick(QStringLiteral("customer_ledger"));
    EXPECT_TRUE(c.quickRunning());
    // This wait must end while release is still false. A second run that queued behind the first,
    // instead of being dropped, would never finish here.
    kbtest::wait(c._runQuick(QStringLiteral("trial_balance")));
    EXPECT_EQ(runs, QStringList{QStringLiteral("customer_ledger")});
    release = true;
    kbtest::wait(std::move(first));
    EXPECT_FALSE(c.quickRunning());
    // Once the first run has ended the flag is free, so a new id is accepted and leads to the
    // chart of accounts.
    kbtest::wait(c._runQuick(QStringLiteral("chart_of_accounts")));
    EXPECT_EQ(nav().module(), RetailModule::accounting);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("coa"));
}

TEST_F(ShellCommands, GeneralEntryOpensOverHomeWithBooksAndAsksTheJournalWithout)
{
    RetailShellCommands& c = open();
    ASSERT_TRUE(shell->homeAvailable());
    kbtest::wait(c._qbCommand(QStringLiteral("general_entry"), true));
    // The place underneath stays home, and the entry is only a drill on top of it.
    EXPECT_EQ(nav().module(), RetailModule::dashboard);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("home"));
    EXPECT_EQ(nav().topDrill().title(), QStringLiteral("General Entry"));

    shell.reset();
    edition(QStringLiteral("DirarIZI"));
    RetailShellCommands& till = open();
    ASSERT_FALSE(shell->homeAvailable());
    // The counter outlives a single shell, so the test compares against its value before the
    // command and not against zero.
    const int ticks = JournalEntryRequests::instance().ticks();
    kbtest::wait(till._qbCommand(QStringLiteral("general_entry"), true));
    ASSERT_TRUE(till._qbCanOpen(RetailModule::accounting, QStringLiteral("journal")));
    EXPECT_EQ(nav().module(), RetailModule::accounting);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("journal"));
    EXPECT_EQ(JournalEntryRequests::instance().ticks(), ticks + 1);
    // The journal screen serves the request once: the new entry opens over it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !nav().drill().isEmpty(); }));
    EXPECT_EQ(nav().topDrill().title(), QStringLiteral("General Entry"));
    EXPECT_EQ(nav().drill().size(), 1);
    // Nothing is left to take, which shows that the screen consumed the request when it opened the
    // entry.
    EXPECT_FALSE(JournalEntryRequests::instance().take());

    // "Create Estimates" opens the estimate editor.
    kbtest::wait(till._qbCommand(QStringLiteral("create_estimate"), true));
    EXPECT_EQ(nav().module(), RetailModule::sales);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("new_estimate"));
}

TEST_F(ShellCommands, ABlankTransactionNumberOpensNothing)
{
    RetailShellCommands& c = open();
    QStringList asked;
    // Three spaces are an answer that is present but blank, which differs from a cancelled
    // question with no value. It must be treated as no number at all.
    QString answer = QStringLiteral("   ");
    // The answer is read through a reference each time the question is asked, so changing the
    // variable later changes the reply without installing a new question.
    c.setNumberQuestion([&](QString title) -> QCoro::Task<std::optional<QString>> {
        asked << title;
        std::optional<QString> a = answer;
        co_return a;
    });
    const auto before = nav().drill().size();
    kbtest::wait(c._qbCommand(QStringLiteral("transaction_history"), true));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Transaction History")});
    EXPECT_EQ(nav().drill().size(), before);

    // The blanks around the number are trimmed: " INV-12 " appears in the title as "INV-12".
    answer = QStringLiteral(" INV-12 ");
    kbtest::wait(c._qbCommand(QStringLiteral("transaction_journal"), true));
    EXPECT_EQ(nav().topDrill().title(), QStringLiteral("Transaction Journal · INV-12"));
}

TEST_F(ShellCommands, ClearNamesTheClearedLinesAndAListModuleNamesNoDocument)
{
    RetailShellCommands& c = open();
    // Reports three lines whatever the checkout holds, so the message can be checked without
    // filling a sale.
    c.setLineCounter([](RetailCheckout*) -> QCoro::Task<int> { co_return 3; });
    kbtest::wait(shell->goModule(RetailModule::sales, QStringLiteral("new_invoice")));
    kbtest::wait(c._clearSession());
    EXPECT_EQ(c.lastMessage(), QStringLiteral("Cleared — 3 line(s) cleared. New invoice ready."));
    EXPECT_EQ(nav().subTabId(), QStringLiteral("new_invoice"));

    // The chart of accounts has no new document: the till is not promised over it.
    kbtest::wait(shell->goModule(RetailModule::accounting, QStringLiteral("coa")));
    // The counter would still answer 3, yet the message names no lines, so the count must not leak
    // into a Clear over a list module.
    kbtest::wait(c._clearSession());
    EXPECT_EQ(c.lastMessage(), QStringLiteral("Cleared."));
    EXPECT_EQ(nav().module(), RetailModule::accounting);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("coa"));
}

TEST_F(ShellCommands, SignOutWithAnUnsavedWindowAsksAndKeepEditingKeepsTheSession)
{
    RetailWindowMode::set(true);
    open();
    auto* frame = new QWidget(shell.get());
    auto entry = std::make_shared<RWindowEntry>(QStringLiteral("page:sales:invoices"), frame, true);
    // Always reports unsaved work, which forces sign-out to ask before it closes the window.
    entry->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    RWindowManager::instance().open(entry);

    // The hook gives nothing to wait on, and sign-out stands still at its question, so the test
    // polls for the button.
    RetailNavHooks::retailMenuCommand(QStringLiteral("sign_out"));
    QAbstractButton* keep = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Searches every widget of the application, since the test holds no pointer to the dialog.
        // The visibility check skips buttons that are not on screen.
        for (QWidget* w : QApplication::allWidgets()) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            if (b && b->isVisible() && b->text() == QLatin1String("Keep editing")) {
                keep = b;
                return true;
            }
        }
        return false;
    }));
    keep->click();
    kbtest::processEvents();
    // Keeping means three things together: the window is still registered, the same shell is
    // current, and the books shell is still active.
    EXPECT_TRUE(RWindowManager::instance().find(QStringLiteral("page:sales:invoices")));
    EXPECT_EQ(RetailShell::current(), shell.get());
    EXPECT_TRUE(RetailShell::booksShellActive());
}

TEST_F(ShellCommands, NewInQuotationsAsksAboutTheEstimateBeingWrittenAndKeepsItWhenDeclined)
{
    RetailShellCommands& c = open();
    // Two counted lines stand for an estimate being written, which is what makes the command ask.
    c.setLineCounter([](RetailCheckout*) -> QCoro::Task<int> { co_return 2; });
    QStringList asked;
    bool discard = false;
    // Records the wording and answers with the current value of discard, so one question serves
    // both the refusal and the consent.
    RWindowManager::instance().setDiscardQuestion([&](QWidget*, QString detail) -> QCoro::Task<bool> {
        asked << detail;
        co_return discard;
    });
    kbtest::wait(shell->goModule(RetailModule::sales, QStringLiteral("quotations")));
    kbtest::wait(c._newInCurrentModule());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Starting a new one discards the estimate being written.")});
    // After a refusal the list stays in front and no message is shown, so nothing claims that the
    // work was cleared.
    EXPECT_EQ(nav().subTabId(), QStringLiteral("quotations"));
    EXPECT_TRUE(c.lastMessage().isEmpty());

    discard = true;
    kbtest::wait(c._newInCurrentModule());
    // The earlier refusal is not remembered: the same command asks again, and this time it goes on
    // to the editor.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("new_estimate"));
    EXPECT_EQ(c.lastMessage(), QStringLiteral("Cleared — 2 line(s) cleared. New quotation ready."));
}

TEST_F(ShellCommands, AClassicPageOpensAtItsMenuPlaceAndAnUnlistedOneOpensNothing)
{
    RetailShellCommands& c = open();
    RetailNavHooks::retailPage(QStringLiteral("report:ar_aging_summary"), QString());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !nav().drill().isEmpty(); }));
    EXPECT_EQ(nav().topDrill().title(), QStringLiteral("A/R Aging Summary"));

    const auto before = nav().drill().size();
    // Called directly and waited for, so the attempt is over when the depth is compared. The
    // report opened above is still there, which is why the depth is checked against its earlier
    // value and not against empty.
    kbtest::wait(c._qbOpenPageNow(QStringLiteral("report:no_such_report"), QString()));
    EXPECT_EQ(nav().drill().size(), before);
}

TEST_F(ShellCommands, TheInventorySiteListPageIsTheLocationList)
{
    open();
    RetailNavHooks::retailPage(QStringLiteral("location_list"), QStringLiteral("Sites"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !nav().drill().isEmpty(); }));
    // The title is the menu's own, not the "Sites" passed with the request.
    EXPECT_EQ(nav().topDrill().title(), QStringLiteral("Inventory Site List"));
    // Builds the page a second time outside the shell to identify it by object name. The
    // unique_ptr owns this copy and deletes it at the end of the test.
    std::unique_ptr<QWidget> page(nav().topDrill().build());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("LocationListPage"));
}

TEST_F(ShellCommands, MemorizeWithNothingToMemorizeSaysSoAndAWindowsHandlerRunsInstead)
{
    RetailShellCommands& c = open();
    kbtest::wait(c._qbCommand(QStringLiteral("memorize"), true));
    EXPECT_EQ(c.lastMessage(),
              QStringLiteral("Open a transaction first — a bill, cheque, invoice, sales receipt, "
                             "deposit or General Journal — then memorize it."));

    RetailWindowMode::set(true);
    auto* frame = new QWidget(shell.get());
    auto entry = std::make_shared<RWindowEntry>(QStringLiteral("quick:Memo"), frame);
    int memorized = 0;
    RWindowManager::instance().open(entry);
    // The entry is shared with the manager, so a handler added after opening is still found
    // through it.
    entry->keys.insert(RetailAction::memorize, [&] { ++memorized; });
    kbtest::processEvents();
    RWindowManager::instance().focus(entry->id);
    // The handler is expected to run only for the active window, so a failed focus stops the test
    // here and is not mistaken for a lost command.
    ASSERT_EQ(RWindowManager::instance().active(), entry.get());
    RetailNavHooks::retailCommand(QStringLiteral("memorize"));
    EXPECT_TRUE(kbtest::waitUntil([&] { return memorized == 1; }));
}

TEST_F(ShellCommands, ChequeSetupOpensTheSetupDialogAndItsTestOpensInTheViewer)
{
    RetailShellCommands& c = open();
    // The list of opened addresses is shared between tests. Clearing it makes the first one found
    // below belong to this dialog.
    kbtest::urlOpener().opened.clear();
    // The task is kept and not waited for, because it stays pending while the dialog is open. It
    // is waited for at the end, after Cancel has closed the dialog.
    auto done = c._qbCommand(QStringLiteral("cheque_setup"), true);
    // The overlay may not exist yet or may hold nothing, so both are checked before its content is
    // searched for the setup body.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* layer = OverlayLayer::of(shell.get());
        return layer && layer->top() &&
               layer->top()->content()->findChild<QWidget*>(QStringLiteral("cheque-setup-body"));
    }));
    QWidget* dialog = OverlayLayer::of(shell.get())->top()->content();
    dialog->findChild<QAbstractButton*>(QStringLiteral("cheque-setup-test"))->click();
    ASSERT_TRUE(kbtest::waitUntil([] { return !kbtest::urlOpener().opened.isEmpty(); }));
    EXPECT_TRUE(kbtest::urlOpener().opened.first().fileName().startsWith("Cheque alignment test"))
        << kbtest::urlOpener().opened.first().toString().toStdString();
    dialog->findChild<QAbstractButton*>(QStringLiteral("cheque-setup-cancel"))->click();
    kbtest::wait(std::move(done));
}

} // namespace

