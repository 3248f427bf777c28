// A layout saved from a client till is written on the server till whole or not at all: the
// server till is a child process whose database refuses one of the positions until told not to.

#include "Local_db/lan_pairing.h"
#include "Local_db/local_db.h"
#include "child_process.h"
#include "register_b_support.h"
#include "server_till_child.h"
#include "tab/qsr_layout_editor.h"

#include <gtest/gtest.h>

namespace {

// Runs a save of the quick-service layout across two processes and checks that a refused write
// changes no position on the server till. The client test starts this same test program again,
// with an environment variable selecting the server role, and waits for its READY line before
// pairing. The server's trigger refuses one product as long as a lock row exists. The client saves
// once against the lock, deletes the row through the database link, and saves again. Each side
// skips itself when it runs in the wrong process.
const char* const kRoleVar = "KB_QSR_LAYOUT_CHILD";

QMap<QString, QPair<int, int>> storedCells(const QStringList& ids)
{
    LocalDB db;
    QMap<QString, QPair<int, int>> out;
    // An id whose query returns no row is left out of the map, so the size of the result tells how
    // many positions were really read.
    for (const QString& id : ids) {
        const QVariantList args{id};
        const DbResult<DbRows> r = kbtest::wait(
            db.getDataTable("SELECT qsr_grid_row, qsr_grid_col FROM variations WHERE id = ?", args));
        if (!r.value.isEmpty()) {
            out.insert(id, {r.value.first().value("qsr_grid_row").toInt(),
                            r.value.first().value("qsr_grid_col").toInt()});
        }
    }
    return out;
}

TEST(QsrLayoutChild, ServerTill)
{
    if (!kbtest::isChild(kRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of QsrLayoutClientTill";
    }
    const QString error = servertill::prepare();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString screen = kbtest::wait(regfix::applyStatements(regfix::registerScreenStatements()));
    ASSERT_TRUE(screen.isEmpty()) << screen.toStdString();
    regtest::addQsrCategories();
    // A position that only the server process writes. The client later reads 5, 1 back, which
    // shows that its queries reach the server's database and not its own.
    regtest::exec("UPDATE variations SET qsr_grid_row = 5, qsr_grid_col = 1 WHERE id = 401");
    regtest::exec("CREATE TABLE layout_lock (id INTEGER)");
    regtest::exec("INSERT INTO layout_lock VALUES (1)");
    // In SQLite, ABORT undoes only the statement that failed; earlier updates in the same
    // transaction stay until it is rolled back. Refusing one of four products therefore exposes a
    // save that keeps part of its work.
    regtest::exec("CREATE TRIGGER layout_fails BEFORE UPDATE OF qsr_grid_row ON variations "
                  "WHEN NEW.id = 411 AND EXISTS (SELECT 1 FROM layout_lock) "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // Comes after all the setup, since the client starts pairing as soon as it sees the
    // announcement.
    ASSERT_TRUE(servertill::serveAndAnnounce());
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));
}

class QsrLayoutClientTill : public regtest::RegisterBTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp: the skip returns at once, so a child process never
        // builds the register fixture.
        if (kbtest::isAnyChild(kRoleVar)) {
            GTEST_SKIP();
        }
        RegisterBTest::SetUp();
    }
};

TEST_F(QsrLayoutClientTill, AFailedWriteOnTheServerTillLeavesItsLayoutWhole)
{
    kbtest::ChildProcess server("QsrLayoutChild.ServerTill", {{kRoleVar, "server"}});
    const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
    ASSERT_TRUE(ready && ready->size() == 2) << server.tail();
    const QString url = QStringLiteral("https://127.0.0.1:") + ready->at(0);
    installDatabaseLink();
    const LanPairing::Outcome paired = kbtest::wait(LanPairing::check(url, ready->at(1)));
    ASSERT_EQ(paired.result, LanPairing::Result::Paired) << paired.message.toStdString();
    ASSERT_TRUE(kbtest::wait(LanPairing::save(url, ready->at(1), paired.certificate)));

    loadCatalogue(controller);
    controller->state().isQsrMode = true;
    // The category is looked up by name because its index depends on the loaded list. The check
    // below catches the -1 of a missing name before it is used as an index.
    const int coffee = regtest::categoryNames(controller->state()).indexOf("Coffee");
    ASSERT_GE(coffee, 0);
    kbtest::wait(controller->handleCategorySelection(coffee));
    ASSERT_EQ(controller->state().qsrProducts.size(), 4);

    const QStringList ids{"401", "402", "403", "411"};
    const auto before = storedCells(ids);
    EXPECT_EQ(before.value("401"), (QPair<int, int>{5, 1}));
    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    qsr_layout_editor::onQsrDrop(controller, "401", 0, 0);
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));
    EXPECT_EQ(storedCells(ids), before);
    // Drag mode and the dropped position survive the failure, so the second save below needs no
    // new drop.
    EXPECT_TRUE(controller->state().qsrDragMode);
    EXPECT_TRUE(controller->state().qsrLayoutError.startsWith("Layout not saved: "));
    // The backend must not hear of a layout that the server till refused.
    EXPECT_TRUE(backend.exchanges("update-qsr-layout").isEmpty());

    // Without this row the trigger's EXISTS condition is false, and the update of 411 goes
    // through.
    regtest::exec("DELETE FROM layout_lock");
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));
    const auto after = storedCells(ids);
    EXPECT_EQ(after.value("401"), (QPair<int, int>{0, 0}));
    EXPECT_EQ(after.size(), 4);
    for (const auto& cell : after) {
        EXPECT_GE(cell.first, 0);
    }
    EXPECT_FALSE(controller->state().qsrDragMode);
    // Counts both attempts: the failed one sent nothing, so exactly one request belongs to the
    // save that succeeded.
    EXPECT_EQ(backend.exchanges("update-qsr-layout").size(), 1);

    server.requestStop();
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(30))) << server.tail();
}

} // namespace
