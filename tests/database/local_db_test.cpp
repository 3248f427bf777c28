/*
 * Checks which backend a LocalDB facade uses and what it passes on to it. The stored role, server
 * mode and address feed LocalDbManager, and a facade picks its backend from the manager on first
 * use, then keeps it until closed. The fixture swaps in a client backend that records calls, so
 * that client behaviour is tested without a network, while engine cases work on a real file in the
 * support folder. The last cases cover batches, row ids, reopening and the overlay for terminal
 * settings.
 */
#include "Local_db/local_db.h"
#include "Local_db/local_db_backend.h"
#include "db_fixtures.h"
#include "harness.h"
#include "platform/folder_services.h"
#include "services/terminal_identity.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Only stored and compared; the recording backend never connects to it.
const QString kServerUrl = QStringLiteral("http://127.0.0.1:19091");

struct Sent {
    QString op;
    QString sql;
    QVariantList args;
};

// What the client backends made in a test received, in order.
struct Wire {
    QStringList urls;
    QList<Sent> sent;
    // Inserts are counted from 0, so -1 matches none and every insert succeeds.
    int failInsertAt = -1; // the index (among inserts) that fails
    int inserts = 0;
};

// A client backend that records every statement and answers one row saying so.
class RecordingClient final : public ClientDbBackend {
public:
    explicit RecordingClient(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {}

    QCoro::Task<DbResult<DbRows>> getDataTable(QString sql, QVariantList args) override
    {
        co_return record(QStringLiteral("getDataTable"), sql, args);
    }
    QCoro::Task<DbResult<DbRows>> getTextTable(QString sql, QVariantList args) override
    {
        co_return record(QStringLiteral("getTextTable"), sql, args);
    }
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString sql, QVariantList args) override
    {
        // Recorded before the failure check, so a failing insert still shows up in `sent`.
        record(QStringLiteral("insertToDB"), sql, args);
        // Compares the index first and then moves it on: with failInsertAt at 1, the first insert
        // succeeds, the second fails and the third succeeds.
        if (m_wire->inserts++ == m_wire->failInsertAt) {
            co_return DbResult<std::optional<qint64>>::failure(
                QStringLiteral("Server error: 500 - Database error: x"));
        }
        // Success without a row id, which the facade must pass on as an empty optional.
        co_return DbResult<std::optional<qint64>>::success(std::nullopt);
    }
    QCoro::Task<DbResult<DbNothing>> updateTable(QString sql, QVariantList args) override
    {
        record(QStringLiteral("updateTable"), sql, args);
        co_return DbResult<DbNothing>::success();
    }
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString sql, QVariantList args) override
    {
        record(QStringLiteral("emptyTable"), sql, args);
        co_return DbResult<DbNothing>::success();
    }
    QCoro::Task<DbResult<bool>> checkDB() override
    {
        record(QStringLiteral("checkDB"), {}, {});
        co_return DbResult<bool>::success(true);
    }

private:
    DbResult<DbRows> record(const QString& op, const QString& sql, const QVariantList& args)
    {
        m_wire->sent.append({op, sql, args});
        // The marker row lets a test see that the answer came from here and not from a real
        // database.
        return DbResult<DbRows>::success({DbRow{{QStringLiteral("from"), QStringLiteral("client")}}});
    }

    // Shared with the fixture, so the record can still be read after a facade has dropped its
    // backend.
    std::shared_ptr<Wire> m_wire;
};

enum class Backend { Engine, Client, NoServer };

class Facade : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager keeps these callbacks outside the fixture, so they capture copies of the
        // shared pointers and not `this`. They stay valid even if called after the fixture has
        // gone.
        LocalDbManager::setClientBackendFactory([wire = wire](const QString& url) {
            wire->urls << url;
            return std::make_shared<RecordingClient>(wire);
        });
        LocalDbManager::setDatabaseServerStopper([stops = stops] {
            ++*stops;
            return noWait();
        });
    }

    // A task with nothing to do, because the stopper has to return one.
    static QCoro::Task<void> noWait() { co_return; }

    // Writes the preferences only. The manager does not act on them until it is initialized, as
    // the first row of the choice table shows.
    static void storeRole(const QString& role, bool serverMode, const QString& url)
    {
        kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, role));
        kbtest::wait(kbtest::prefs().setBool(AppTypeDetector::kServerModeKey, serverMode));
        kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, url));
    }

    // Which backend answers a read on `db`, checked by what each one gives back.
    Backend answeredBy(LocalDB& db)
    {
        // A growing record means the client answered. An empty result must carry the no-server
        // text, and otherwise the engine must have evaluated the query and returned the bound 7.
        // The read is not neutral: it makes an unused facade pick its backend, and a client answer
        // adds an entry to `sent`.
        const qsizetype before = wire->sent.size();
        const auto r = kbtest::wait(db.getDataTable(QStringLiteral("SELECT ? AS v"), {7}));
        if (wire->sent.size() > before) {
            EXPECT_EQ(r.value.first().value(QStringLiteral("from")), QStringLiteral("client"));
            return Backend::Client;
        }
        if (r.value.isEmpty()) {
            EXPECT_EQ(r.error, NoServerBackend::kNoServerText);
            return Backend::NoServer;
        }
        EXPECT_EQ(r.value.first().value(QStringLiteral("v")), 7);
        return Backend::Engine;
    }

    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::shared_ptr<int> stops = std::make_shared<int>(0);
};

struct ChoiceCase {
    const char* name;
    const char* role;
    bool serverMode;
    const char* url;
    // Whether the manager loads the stored settings before the facade is first used.
    bool initialized;
    Backend expected;
};

// Joins the shared fixture with the table's parameter, so the choice cases get the same recording
// backend.
class BackendChoice : public Facade, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BackendChoice, FollowsRoleAndTheManagersMemory)
{
    const ChoiceCase& c = GetParam();
    storeRole(QString::fromUtf8(c.role), c.serverMode, QString::fromUtf8(c.url));
    if (c.initialized) {
        LocalDbManager::instance().initialize();
    }
    LocalDB db;
    // Constructing a facade chooses nothing; the first read does.
    EXPECT_FALSE(db.isInitialised());
    EXPECT_EQ(answeredBy(db), c.expected);
    EXPECT_TRUE(db.isInitialised());
    if (c.expected == Backend::Client) {
        // An exact match of the list also proves that only one client backend was made.
        EXPECT_EQ(wire->urls, QStringList{QString::fromUtf8(c.url)});
    }
}

// Only an initialized client with an address forwards its calls. Without an address it gets the
// no-server backend, not its own engine, while the server and standalone roles use the engine even
// when an address is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, BackendChoice,
    ::testing::Values(
        ChoiceCase{"ClientPrefsBeforeInitialize", "client", true, "http://127.0.0.1:19091", false,
                   Backend::Engine},
        ChoiceCase{"ServerRoleWithModeAndUrl", "server", true, "http://127.0.0.1:19091", true,
                   Backend::Engine},
        ChoiceCase{"ClientWithUrl", "client", true, "http://127.0.0.1:19091", true,
                   Backend::Client},
        ChoiceCase{"ClientWithoutUrl", "client", true, "", true, Backend::NoServer},
        ChoiceCase{"StandaloneModeOff", "standalone", false, "http://127.0.0.1:19091", true,
                   Backend::Engine}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Facade, AFacadeInUseKeepsItsEngineUntilClosedWhileNewOnesForward)
{
    storeRole(AppTypeDetector::kClient, false, QString());
    LocalDB inUse;
    ASSERT_EQ(answeredBy(inUse), Backend::Engine);

    // One call stores both preferences, stops the database server and changes what later facades
    // choose.
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(true, kServerUrl)));
    EXPECT_EQ(*stops, 1);
    EXPECT_EQ(kbtest::prefs().getBool(AppTypeDetector::kServerModeKey), true);
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kServerUrlKey), kServerUrl);
    // The switch must not move a facade already in use, or its work would be split between two
    // databases.
    EXPECT_EQ(answeredBy(inUse), Backend::Engine);

    LocalDB fresh;
    // A quote, comment marks and a null would change or break the statement if spliced into the
    // text. They must arrive as separate arguments, unchanged.
    const QVariantList args = {1, QStringLiteral("O'Brien; --"), QVariant()};
    const QString sql = QStringLiteral("UPDATE users SET first_name = ? WHERE id = ? OR ? IS NULL");
    const auto read = kbtest::wait(fresh.getDataTable(sql, args));
    const auto text = kbtest::wait(fresh.getTextTable(sql, args));
    const auto inserted = kbtest::wait(fresh.insertToDB(sql, args));
    ASSERT_TRUE(kbtest::wait(fresh.updateTable(sql, args)).ok());
    ASSERT_TRUE(kbtest::wait(fresh.emptyTable(sql, args)).ok());
    EXPECT_TRUE(kbtest::wait(fresh.checkDB()).value);
    const auto handle = kbtest::wait(fresh.getDB());
    ASSERT_TRUE(inserted.ok());
    EXPECT_FALSE(inserted.value.has_value());
    EXPECT_FALSE(handle.value.has_value());
    EXPECT_EQ(read.value.size(), 1);
    EXPECT_EQ(text.value.size(), 1);
    const QStringList ops = {QStringLiteral("getDataTable"), QStringLiteral("getTextTable"),
                             QStringLiteral("insertToDB"), QStringLiteral("updateTable"),
                             QStringLiteral("emptyTable")};
    // The extra entry is the checkDB call. getDB sends nothing and gives no handle, since a client
    // has no file of its own to offer.
    ASSERT_EQ(wire->sent.size(), ops.size() + 1);
    for (int i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(wire->sent[i].op, ops[i]);
        EXPECT_EQ(wire->sent[i].sql, sql);
        EXPECT_EQ(wire->sent[i].args, args);
    }
    // All of these calls share one backend, and `inUse` has made none.
    EXPECT_EQ(wire->urls, QStringList{kServerUrl});

    // Closing drops the backend, so the next read chooses again and now follows the manager to the
    // client.
    kbtest::wait(inUse.closeDataBase());
    EXPECT_FALSE(inUse.isInitialised());
    EXPECT_EQ(answeredBy(inUse), Backend::Client);
}

TEST_F(Facade, AClientTillWithoutServerNeitherServesNorSells)
{
    storeRole(AppTypeDetector::kClient, false, QString());
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(true, QString())));
    // The stopper runs even though no server address was given.
    EXPECT_EQ(*stops, 1);
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("Database server started")));

    LocalDB db;
    EXPECT_EQ(answeredBy(db), Backend::NoServer);
    // Having no server is an answer here, not an error: the check succeeds with false, while the
    // writes below fail.
    const auto check = kbtest::wait(db.checkDB());
    EXPECT_TRUE(check.ok());
    EXPECT_FALSE(check.value);
    const auto insert = kbtest::wait(
        db.insertToDB(QStringLiteral("INSERT INTO business (id) VALUES (?)"), {1}));
    EXPECT_TRUE(insert.failed);
    EXPECT_EQ(insert.error, QStringLiteral("No server till found — connect this till before selling"));
    EXPECT_TRUE(kbtest::wait(db.updateTable(QStringLiteral("UPDATE business SET name = 'x'"))).failed);
    const auto batch = kbtest::wait(db.insertBatch(
        {{QStringLiteral("INSERT INTO business (id) VALUES (1)"), {}},
         {QStringLiteral("INSERT INTO business (id) VALUES (2)"), {}}}));
    // The batch reports its failures as a count, and both statements failed.
    EXPECT_EQ(batch.value, 2);
    EXPECT_TRUE(wire->sent.isEmpty());
    // Nothing was written to this till's own file either.
    EXPECT_FALSE(QFileInfo::exists(dbfix::support(QStringLiteral("dirarizi.sqlite"))));

    // Turning the mode off brings the engine back although the stored role is still client. It
    // also calls the stopper again, hence 2.
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(false, QString())));
    EXPECT_EQ(*stops, 2);
    EXPECT_EQ(kbtest::prefs().getBool(AppTypeDetector::kServerModeKey), false);
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kServerUrlKey), QString());
    LocalDB standalone;
    EXPECT_EQ(answeredBy(standalone), Backend::Engine);
}

TEST_F(Facade, BatchesOnAClientTillGoPairByPairAndCountFailures)
{
    storeRole(AppTypeDetector::kClient, true, kServerUrl);
    LocalDbManager::instance().initialize();
    LocalDB db;
    EXPECT_EQ(kbtest::wait(db.insertBatch({})).value, 0);
    EXPECT_TRUE(wire->sent.isEmpty());

    // Fails the second of the three inserts. The third must still be sent, so the record holds
    // three entries and the failure count is 1.
    wire->failInsertAt = 1;
    const QString sql = QStringLiteral("INSERT INTO units (id, actual_name) VALUES (?, ?)");
    const auto r = kbtest::wait(db.insertBatch({{sql, {1, QStringLiteral("kg")}},
                                                {sql, {2, QStringLiteral("g")}},
                                                {sql, {3, QStringLiteral("lb")}}}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, 1);
    ASSERT_EQ(wire->sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wire->sent[i].op, QStringLiteral("insertToDB"));
        // The first arguments 1, 2, 3 prove that the pairs were sent in their given order.
        EXPECT_EQ(wire->sent[i].args.first(), i + 1);
    }
}

TEST_F(Facade, EngineFacadeGivesRowIdsAndAnEmptyBatchOpensNothing)
{
    LocalDB db;
    // An empty batch returns before any database is opened, so no file may appear in the support
    // folder.
    EXPECT_EQ(kbtest::wait(db.insertBatch({})).value, 0);
    EXPECT_TRUE(QDir(kbtest::appFolders().support())
                    .entryList({QStringLiteral("*.sqlite")}, QDir::Files)
                    .isEmpty());

    const auto id = kbtest::wait(db.insertToDB(
        QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"), {12, QStringLiteral("A")}));
    ASSERT_TRUE(id.ok()) << id.error.toStdString();
    // The engine reports the new row's id, which here is the 12 given in the insert.
    EXPECT_EQ(id.value, 12);
    EXPECT_TRUE(kbtest::wait(db.checkDB()).value);
    const auto handle = kbtest::wait(db.getDB());
    ASSERT_TRUE(handle.value.has_value());
    EXPECT_EQ(handle.value->path, dbfix::support(QStringLiteral("dirarizi.sqlite")));

    kbtest::wait(db.closeDataBase());
    EXPECT_FALSE(db.isInitialised());
    // The closed facade opens the file again by itself, and the row written before the close is
    // still there.
    const auto rows =
        kbtest::wait(db.getDataTable(QStringLiteral("SELECT name FROM business WHERE id = ?"), {12}));
    ASSERT_EQ(rows.value.size(), 1);
    EXPECT_EQ(rows.value.first().value(QStringLiteral("name")), QStringLiteral("A"));
}

TEST_F(Facade, TerminalSettingsReadsPassTheOverlayOnDataTablesOnly)
{
    QStringList overlaid;
    // Adds a row to whatever was read, so even an empty settings table comes back with one row.
    LocalDbManager::setTerminalOverlay([&overlaid](const QString& sql, const DbRows& rows) {
        overlaid << sql;
        DbRows out = rows;
        out.append(DbRow{{QStringLiteral("terminal_id"), QStringLiteral("this till")}});
        return out;
    });
    LocalDB db;
    const QString settings = QStringLiteral("SELECT * FROM moneris_payment_setting");
    const auto data = kbtest::wait(db.getDataTable(settings));
    ASSERT_EQ(data.value.size(), 1);
    EXPECT_EQ(data.value.first().value(QStringLiteral("terminal_id")), QStringLiteral("this till"));
    EXPECT_EQ(overlaid, QStringList{settings});

    // The same query read as a text table, and a data read of another table, must both bypass the
    // overlay. The list of overlaid queries therefore stays at one.
    EXPECT_TRUE(kbtest::wait(db.getTextTable(settings)).value.isEmpty());
    EXPECT_EQ(kbtest::wait(db.getDataTable(QStringLiteral("SELECT * FROM business"))).value.size(), 0);
    EXPECT_EQ(overlaid, QStringList{settings});
    // The overlay holds a reference to the local `overlaid`, so it has to be removed before that
    // list is destroyed.
    LocalDbManager::setTerminalOverlay({});
}

} // namespace
