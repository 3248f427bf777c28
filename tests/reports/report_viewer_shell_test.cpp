// The report viewer in the back-office shell: a quick key opens the demo receivables in its
// window, the search narrows it, and the shell's keys reach the viewer's commands.
//
// A screenshot of the viewer after the search is saved when KB_REPORT_VIEWER_SCREENSHOT names a
// file (the command is in the README's report viewer section).

#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "admin/services/pos_permissions.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/reports/report_search_bar.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/retail_shell.h"
#include "retail/retail_shell_commands.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "services/app_product_service.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Looks through every widget of the application, not only the shell's children, so the viewer is
// found whichever window holds it. Null means none exists yet, which the tests poll on. With two
// viewers alive it returns whichever comes first, so a test should keep one open at a time.
ReportViewer* openViewer()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* v = qobject_cast<ReportViewer*>(w)) {
            return v;
        }
    }
    return nullptr;
}

// The shell is left to each test to build, because SetUp must first put the business type, the
// sign-in and the receivables in place for the shell to read as it starts.
class ViewerInShell : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The window manager and the window mode are shared by the whole process, so what an
        // earlier test left in them would carry into this one. TearDown resets both again.
        RWindowManager::instance().reset();
        RetailWindowMode::set(false);
        QbMenus::reset();
        kbtest::wait(kbtest::prefs().setString(AppProductService::kBusinessAppTypeKey,
                                               QStringLiteral("Both")));
        shelltest::signInOwner();
        // Comes after the sign-in, so permissions held from before the owner signed in are not
        // used.
        PosPermissions::instance().invalidate();
        // Amounts are in cents: 125050 is 1,250.50. Two of the three names hold "Harbour", which
        // gives the search below its count of 2.
        for (const auto& [contact, cents] :
             QList<std::pair<QString, qint64>>{{QStringLiteral("Harbour Bakery"), 125050},
                                               {QStringLiteral("Mill Lane Deli"), 48000},
                                               {QStringLiteral("Harbour Fish Co"), 9925}}) {
            backend->ledger().openReceivable(contact, cents);
        }
    }

    void TearDown() override
    {
        // The shell goes first, while the backend it talks to still stands; the events pass then
        // runs what its destruction queued before the window state is reset.
        shell.reset();
        kbtest::processEvents();
        RetailWindowMode::set(false);
        RWindowManager::instance().reset();
        BooksTest::TearDown();
    }

    std::unique_ptr<RetailShell> shell;
};

TEST_F(ViewerInShell, TheMoneyToCollectKeyOpensTheReportAndASearchNarrowsIt)
{
    shell = std::make_unique<RetailShell>();
    shell->resize(1280, 860);
    shell->show();
    // The key is pressed only after both loads have ended, so its outcome does not hang on the
    // timing of their answers.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return shell->locksLoaded() && shell->availabilityLoaded(); }));
    shell->activateWindow();
    QTest::keyClick(shell.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(kbtest::waitUntil([] { return openViewer() != nullptr; }));
    ReportViewer* viewer = openViewer();
    EXPECT_EQ(viewer->info().id, QStringLiteral("receivables_by_due_date"));
    // The viewer exists before its report does: the id can be read at once, the rows only after
    // the run has answered.
    ASSERT_TRUE(kbtest::waitUntil([&] { return viewer->report().has_value(); }));
    // As of today: one date for both ends.
    const QUrlQuery sent(
        backend->exchanges(QStringLiteral("reports/run/receivables_by_due_date")).last().query);
    // Compared with each other rather than with a fixed day, as this test does not set the clock.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("start_date")),
              sent.queryItemValue(QStringLiteral("end_date")));
    // Every customer who owes (the three above among them), and the total.
    const int owing = int(backend->ledger().receivables().size());
    // The expected count comes from the ledger, so further customers in the demo books do not
    // break it; the one added is the total's row.
    EXPECT_EQ(viewer->tableModel()->rowCount(), owing + 1);

    ASSERT_NE(viewer->searchBar(), nullptr);
    QLineEdit* field = viewer->searchBar()->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("harbour"));
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return viewer->lens().query == QLatin1String("harbour"); }));
    auto* footer = viewer->findChild<QLabel*>(QStringLiteral("report-footer-count"));
    // The total's row is left out of both numbers: with five customers owing, the text is "2 of 5
    // row(s)".
    EXPECT_EQ(footer->text(), QStringLiteral("2 of %1 row(s)").arg(owing));
    QStringList shown;
    // These are the rows left after the search. Their first cell puts "Customer " before the
    // ledger's name, hence the longer texts expected below.
    for (const FoldedRow& row : viewer->foldedRows()) {
        shown << row.row.cells.value(0).toString();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Customer Harbour Bakery")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Customer Mill Lane Deli")));

    const QString shot = qEnvironmentVariable("KB_REPORT_VIEWER_SCREENSHOT");
    if (!shot.isEmpty()) {
        kbtest::processEvents();
        EXPECT_TRUE(shell->grab().save(shot)) << shot.toStdString();
    }

    // F5 on a report without sections runs it again.
    const auto runs =
        backend->exchanges(QStringLiteral("reports/run/receivables_by_due_date")).size();
    // Sent to whatever holds the focus, as a real key press would be, so the key has to find its
    // own way to the viewer's command.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return backend->exchanges(QStringLiteral("reports/run/receivables_by_due_date")).size() ==
               runs + 1;
    }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));

    // F3 goes back to the search from the table; F7 opens the Filters menu.
    viewer->tableView()->setFocus();
    // The search field had the focus until now; had it not moved to the table first, the check
    // would hold even if F3 did nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Looked up afresh on each poll, since the menu need not exist until F7 has been handled.
        auto* menu = viewer->searchBar()->findChild<QMenu*>(QStringLiteral("report-filters-menu"));
        return menu && menu->isVisible();
    }));
    // An open menu takes the keys for itself, so it must be gone before Escape is tried.
    viewer->searchBar()->findChild<QMenu*>(QStringLiteral("report-filters-menu"))->close();
    kbtest::processEvents();

    // Escape is not the viewer's while its summary is off: the window's own back step closes it.
    QPointer<ReportViewer> alive(viewer);
    shell->activateWindow();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    // The pointer clears itself when the viewer is deleted, so the check holds whether closing
    // destroys the viewer or only hides it, and a freed object is not read.
    EXPECT_TRUE(kbtest::waitUntil([&] { return !alive || !alive->isVisible(); }));
}

TEST_F(ViewerInShell, TheOneTransactionReportRunsForTheNumberAsked)
{
    shell = std::make_unique<RetailShell>();
    shell->resize(1280, 860);
    shell->show();
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return shell->locksLoaded() && shell->availabilityLoaded(); }));
    RetailShellCommands& commands = *RetailShellCommands::of(shell.get());
    // Stands in for asking the user, so no dialog blocks the test. The spaces around the number
    // are deliberate: the run below must carry it trimmed.
    commands.setNumberQuestion([](QString) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> answer = QStringLiteral(" INV-1043 ");
        co_return answer;
    });
    kbtest::wait(commands._qbCommand(QStringLiteral("transaction_history"), true));
    ASSERT_TRUE(kbtest::waitUntil([] { return openViewer() != nullptr; }));
    ReportViewer* viewer = openViewer();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    EXPECT_FALSE(viewer->state()._error.has_value())
        << viewer->state()._error.value_or(QString()).toStdString();
    const QUrlQuery sent(
        backend->exchanges(QStringLiteral("reports/run/transaction_history")).last().query);
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("ref")), QStringLiteral("INV-1043"));
    // The report is about one transaction, so no period may go out with it.
    EXPECT_FALSE(sent.hasQueryItem(QStringLiteral("end_date")));
}

} // namespace

TEST_F(ViewerInShell, TheBillsToPayKeyOpensTheBillsOwedRatherThanAFailure)
{
    // The demo bills are dated back from today.
    kbtest::clock().setWallTime(QDateTime(QDate::currentDate(), QTime(10, 0)));
    shell = std::make_unique<RetailShell>();
    shell->resize(1280, 860);
    shell->show();
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return shell->locksLoaded() && shell->availabilityLoaded(); }));
    shell->activateWindow();
    QTest::keyClick(shell.get(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(kbtest::waitUntil([] { return openViewer() != nullptr; }));
    ReportViewer* viewer = openViewer();
    EXPECT_EQ(viewer->info().id, QStringLiteral("payables_by_due_date"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    // Loading also ends when a run fails. The report is then absent and the body's message holds
    // the reason, so it is printed with the failure.
    ASSERT_TRUE(viewer->report().has_value()) << viewer->bodyMessage().toStdString();
    EXPECT_TRUE(viewer->bodyMessage().isEmpty()) << viewer->bodyMessage().toStdString();
    QStringList refs;
    // The bill's reference is in the third cell of a row.
    for (const FoldedRow& row : viewer->foldedRows()) {
        refs << row.row.cells.value(2).toString();
    }
    EXPECT_TRUE(refs.contains(QStringLiteral("B-9101"))) << refs.join(", ").toStdString();
    EXPECT_GT(viewer->tableModel()->rowCount(), 0);
}
