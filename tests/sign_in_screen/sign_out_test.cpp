/*
 * Checks what signing out keeps and what it erases, in the plain form and in the wiping form that
 * also puts the local databases back to the bundled reference. The fixture fills the preferences,
 * the secret store, the company registry and one sale already marked as sent; the tests then sign
 * out and compare the stores, the files on disk and the order in which the registered reset steps
 * ran. A wipe has to be refused, with a message and before anything is erased, while a sale is
 * unsent in the company's file or in the shared default file. The step record is one process-wide
 * list, so the fixture empties it before a test starts.
 */
#include "retail/services/retail_locations.h"
#include "retail/services/retail_stock_service.h"
#include "../retail/books_fixture.h"
#include "database_helper/local_db_engine.h"
#include "drawer/main_drawer.h"
#include "functions/common_functions.h"
#include "functions/sign_out_hooks.h"
#include "harness.h"
#include "navigator.h"
#include "screens/login.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_fmt.h"
#include "services/company_registry.h"

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include "database_helper/sqlite_connection.h"
#include "services/company_files.h"
#include "platform/app_folders.h"
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The steps whose registered resets ran, in order.
QList<int> g_stepsRun;

// A hook is registered as a bare function and gets no argument telling it which step it serves, so
// the number is baked in as a template parameter and every step gets a function of its own.
template <int Step> QCoro::Task<void> recordStep()
{
    // The number is added when the body runs, not when the hook is registered, so the list shows
    // the order of execution.
    g_stepsRun.append(Step);
    // This makes the function a coroutine, which the Task return type needs; nothing is awaited,
    // so the step finishes without suspending.
    co_return;
}

// Runs once during static initialisation, so the recorders stay registered for all tests of the
// program. They are added as 9, 6, 2, 5 on purpose out of step order: the tests expect 2, 5, 6, 9,
// which shows that the step decides the order and not the registration.
const bool kRecordersAdded = [] {
    sign_out_hooks::add(sign_out_hooks::Step::Rights, &recordStep<9>);
    sign_out_hooks::add(sign_out_hooks::Step::Services, &recordStep<6>);
    sign_out_hooks::add(sign_out_hooks::Step::Timers, &recordStep<2>);
    sign_out_hooks::add(sign_out_hooks::Step::Caches, &recordStep<5>);
    return true;
}();

// A signed-in standalone till of business 1 with its company file, till settings and the
// signed-in user's entries.
class SignOutTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // The list is global and still holds the steps of the test before; without this the exact
        // comparisons would see both runs.
        g_stepsRun.clear();
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setString(QStringLiteral("server_url"), QStringLiteral("http://127.0.0.1:1")));
        kbtest::wait(prefs.setString(QStringLiteral("app_type"), QStringLiteral("standalone")));
        kbtest::wait(prefs.setString(QStringLiteral("printer_name"), QStringLiteral("Front")));
        // Every user key gets a value first, so that its absence after a sign-out proves a removal
        // and not that it was never there.
        for (const QString& key : CommonFunctions::kUserKeys) {
            kbtest::wait(prefs.setString(key, QStringLiteral("x")));
        }
        // Gives the plain sign-out a remembered password to keep and the wipe one to delete.
        kbtest::wait(SecureAuthHelper::setRememberMe(true));
        kbtest::wait(SecureAuthHelper::saveCredentials(QStringLiteral("owner@demo.test"),
                                                       QStringLiteral("demo-owner-1")));
        kbtest::wait(CompanyRegistry::record(1, QStringLiteral("Demo"), QStringLiteral("owner")));
        kbtest::wait(CompanyRegistry::savePassword(1, QStringLiteral("demo-owner-1")));
        const auto db = kbtest::wait(engine.getDB());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an open
        // company file.
        ASSERT_TRUE(db.ok()) << db.error.toStdString();
        companyFile = db.value.path;
        // The sale is marked as sent, so it does not block a wipe. It also makes the file differ
        // from the bundled reference, which gives the later byte comparisons their meaning.
        const auto sale = kbtest::wait(engine.insertToDB(
            QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, is_sent) "
                           "VALUES ('INV-1', '{}', 1)")));
        ASSERT_TRUE(sale.ok()) << sale.error.toStdString();
    }

    // Reads the main database file from disk, past the engine; its -wal companion is not included.
    // A file that cannot be opened gives an empty array.
    QByteArray companyBytes() const
    {
        QFile f(companyFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Looks straight into the harness's secret store instead of asking the helpers under test.
    bool secretKept(const QString& key) const
    {
        return kbtest::secureStore().values.contains(key);
    }

    LocalDbEngine engine;
    QString companyFile;
};

TEST_F(SignOutTest, PlainSignOutKeepsTheTillAndForgetsTheUser)
{
    // Any symbol other than the dollar would do: the sign-out has to put it back to "$", which
    // could not be seen if it started there.
    RetailFmt::symbol = QStringLiteral("€");
    kbtest::wait(RetailLocationScope::instance().load());
    // The loaded state is asserted before signing out, since the later checks for "not loaded"
    // would otherwise hold without any reset.
    ASSERT_TRUE(RetailLocationScope::instance().loaded());
    kbtest::wait(RetailStockService::instance().refresh(true));
    ASSERT_TRUE(RetailStockService::instance().fullyLoaded());
    const QString result = kbtest::wait(CommonFunctions::logoutFunc(false));
    // An empty result means that the sign-out went through; a refusal returns the text to show.
    EXPECT_TRUE(result.isEmpty());
    const PreferenceStore& prefs = kbtest::prefs();
    for (const char* kept : {"server_url", "app_type", "printer_name", "bid"}) {
        EXPECT_TRUE(prefs.contains(QString::fromLatin1(kept))) << kept;
    }
    for (const QString& key : CommonFunctions::kUserKeys) {
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    }
    // Comparing with a filled optional tells a stored true apart from a key that is missing.
    EXPECT_EQ(prefs.getBool(LastActiveRecorder::kIsLogoutKey), std::optional<bool>(true));
    EXPECT_EQ(g_stepsRun, QList<int>({2, 5, 6, 9}));
    EXPECT_EQ(RetailFmt::symbol, "$");
    EXPECT_FALSE(RetailLocationScope::instance().loaded());
    // The live stock forgets the company's figures: quantities are not known until a full poll.
    EXPECT_FALSE(RetailStockService::instance().fullyLoaded());
    // The answer has to be "unknown" and not zero, because a zero would read as sold out.
    EXPECT_EQ(RetailStockService::instance().qtyAt(5, 1), std::nullopt);
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_FALSE(secretKept(SecureAuthHelper::kTokenKey));
    // The remembered sign-in and the company's sales stay.
    EXPECT_TRUE(secretKept(SecureAuthHelper::kPasswordKey));
    EXPECT_TRUE(secretKept(CompanyRegistry::kPasswordKeyPrefix + QStringLiteral("1")));
    // The file still holds the sale from SetUp, so it must not equal the reference that a wipe
    // would have copied over it.
    EXPECT_NE(companyBytes(), platform::assets().read(LocalDbEngine::kReferenceAsset));
}

TEST_F(SignOutTest, WipeLeavesOnlyTheSignedOutMarkAndTheEmptyDatabase)
{
    const QString result = kbtest::wait(CommonFunctions::logoutFunc(true));
    EXPECT_TRUE(result.isEmpty());
    // The whole key list is compared, so till settings such as the printer name must be gone too,
    // and the signed-out mark must outlive the clearing.
    EXPECT_EQ(kbtest::prefs().keys(), QStringList({LastActiveRecorder::kIsLogoutKey}));
    EXPECT_EQ(kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey), std::optional<bool>(true));
    // The company's password is stored under a prefix plus the company id, here "1" as recorded in
    // SetUp, so it has to be deleted besides the three fixed keys.
    for (const QString& key : {SecureAuthHelper::kUsernameKey, SecureAuthHelper::kPasswordKey,
                               SecureAuthHelper::kTokenKey,
                               CompanyRegistry::kPasswordKeyPrefix + QStringLiteral("1")}) {
        EXPECT_FALSE(secretKept(key)) << key.toStdString();
    }
    EXPECT_EQ(companyBytes(), platform::assets().read(LocalDbEngine::kReferenceAsset));
    EXPECT_EQ(g_stepsRun, QList<int>({2, 5, 6, 9}));
}

TEST_F(SignOutTest, AFailedDatabaseReplacementIsLoggedAndTheSignOutCompletes)
{
    // An empty folder serves as the assets directory, so the reference database cannot be read and
    // the replacement fails.
    QTemporaryDir noAssets;
    kbtest::useAssetsDir(noAssets.path());
    const QString result = kbtest::wait(CommonFunctions::logoutFunc(true));
    EXPECT_TRUE(result.isEmpty());
    // The result above is empty as on success, so the log line is what tells of the failed
    // replacement.
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("clearLocalDB error (ignored, logout will still proceed): ")));
    EXPECT_TRUE(QFile::exists(companyFile));
    EXPECT_EQ(kbtest::prefs().keys(), QStringList({LastActiveRecorder::kIsLogoutKey}));
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());

    // A file that cannot be written over gives its error too.
    QTemporaryDir dir;
    const QString error = kbtest::wait(main_drawer::clearLocalDB(dir.path()));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SignOutTest, WipeIsRefusedWhileASaleHasNotReachedTheServer)
{
    // The upload that the wipe tries first gets a 500 answer, so the sale stays unsent.
    backend->script(QStringLiteral("sell"), {books::Answer::json(500, QJsonObject{})});
    // The is_sent column is left out, and the row then counts as unsent.
    const auto sale = kbtest::wait(engine.insertToDB(
        QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json) VALUES (?, ?)"),
        {QStringLiteral("INV-2"),
         QStringLiteral(R"({"sells":[{"location_id":1,"final_total":"1.00","products":[]}]})")}));
    ASSERT_TRUE(sale.ok()) << sale.error.toStdString();
    const QStringList keysBefore = kbtest::prefs().keys();
    const QByteArray before = companyBytes();

    const QString result = kbtest::wait(CommonFunctions::logoutFunc(true));
    // The count is 1 although the file holds two sales: INV-1 from SetUp is marked as sent and
    // INV-2 is not.
    EXPECT_EQ(result, QStringLiteral("Clear & Log out is blocked: 1 sale(s) and 0 held order(s) "
                                     "have not reached the server yet."));
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 1); // one upload pass was tried
    EXPECT_EQ(kbtest::prefs().keys(), keysBefore);
    EXPECT_TRUE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_TRUE(secretKept(SecureAuthHelper::kPasswordKey));
    // The refusal comes before the reset steps, so a blocked wipe leaves the running session as it
    // was.
    EXPECT_TRUE(g_stepsRun.isEmpty());
    EXPECT_EQ(companyBytes().size(), before.size());
}

TEST_F(SignOutTest, SigningOutToTheSignInScreenLeavesItAsTheOnlyPage)
{
    QStackedWidget window;
    window.resize(800, 600);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    Navigator& nav = navigatorKey();
    nav.attach(&window);
    nav.registerRoute(Login::kRoute, [](const QVariantMap&) { return new Login; });
    // Home and the pushed report make a stack of two pages, the number that must be left after the
    // refused wipe.
    nav.replaceAll([] { return new QLabel(QStringLiteral("home")); });
    nav.push([] { return new QLabel(QStringLiteral("report")); });
    // A guarded pointer, because the second sign-out replaces the pages; it turns null if the
    // screen is deleted.
    QPointer<QWidget> caller = nav.currentScreen();

    // A refused wipe stays where it is and says why.
    backend->script(QStringLiteral("sell"), {books::Answer::json(500, QJsonObject{})});
    const auto sale = kbtest::wait(engine.insertToDB(
        QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json) VALUES (?, ?)"),
        {QStringLiteral("INV-3"), QStringLiteral("{}")}));
    ASSERT_TRUE(sale.ok());
    kbtest::wait(CommonFunctions::logoutAndNavigateToLogin(caller, true));
    EXPECT_EQ(nav.screens().size(), 2);
    ASSERT_NE(CommonFunctions::currentToast(), nullptr);

    // The unsent sale is still there, but a plain sign-out keeps the database and so is not held
    // up by it.
    kbtest::wait(CommonFunctions::logoutAndNavigateToLogin(caller, false));
    ASSERT_EQ(nav.screens().size(), 1);
    EXPECT_NE(qobject_cast<Login*>(nav.currentScreen()), nullptr);
    EXPECT_EQ(kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey), std::optional<bool>(true));
}

// The shared default file beside the open company's, with a sale in the state given and a
// journal companion.
void makeDefaultFile(bool sent)
{
    const QString path = main_drawer::defaultDbPath();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Starting from a copy of the reference gives the file the table that the insert below needs.
    out.write(*platform::assets().read(LocalDbEngine::kReferenceAsset));
    // Closing flushes the copy to disk before SQLite opens the same path.
    out.close();
    QString error;
    SqliteConnection db = SqliteConnection::open(path, false, &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, "
                                       "sell_json, is_sent) VALUES ('OLD-1', '{}', %1)")
                            .arg(sent ? 1 : 0),
                        &error))
        << error.toStdString();
    // The connection is closed before the companion is written, so SQLite does not handle or
    // remove it while closing.
    db.close();
    QFile wal(path + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write("stale");
}

TEST_F(SignOutTest, WipeResetsTheDefaultFileTooAndLeavesOtherCompanies)
{
    // Marked as sent, since an unsent sale here would block the wipe.
    makeDefaultFile(true);
    const QString other = CompanyFiles::dbPath(platform::appFolders().support(), 2);
    {
        // The block closes the file, and so flushes it, before the wipe runs.
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another company's books");
    }
    QFile companyWal(companyFile + QStringLiteral("-wal"));
    // Were both paths the same, the checks below would look at one file twice and prove nothing
    // about the second.
    ASSERT_NE(main_drawer::defaultDbPath(), companyFile);

    const QString result = kbtest::wait(CommonFunctions::logoutFunc(true));
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
    const QByteArray reference = *platform::assets().read(LocalDbEngine::kReferenceAsset);
    EXPECT_EQ(companyBytes(), reference);
    QFile shared(main_drawer::defaultDbPath());
    ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
    EXPECT_EQ(shared.readAll(), reference);
    // A write-ahead file belongs to the database it was written for, so it must not stay beside
    // the fresh copy.
    EXPECT_FALSE(QFile::exists(main_drawer::defaultDbPath() + QStringLiteral("-wal")));
    EXPECT_FALSE(companyWal.exists());
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("another company's books"));
}

TEST_F(SignOutTest, AnUnsentSaleInTheDefaultFileBlocksTheWipe)
{
    makeDefaultFile(false);
    const QByteArray before = companyBytes();
    const QString result = kbtest::wait(CommonFunctions::logoutFunc(true));
    // The company's own file holds just the sent INV-1, so the one sale counted here is OLD-1 from
    // the default file.
    EXPECT_EQ(result, QStringLiteral("Clear & Log out is blocked: 1 sale(s) and 0 held order(s) "
                                     "have not reached the server yet."));
    EXPECT_EQ(companyBytes(), before);
    EXPECT_TRUE(QFile::exists(main_drawer::defaultDbPath() + QStringLiteral("-wal")));
    EXPECT_TRUE(SecureAuthHelper::memoryToken().has_value());
}

} // namespace
