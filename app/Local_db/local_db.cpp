/*
 * Routes each database call of a facade to a backend picked on first use, and holds the
 * process-wide settings that decide the pick. A LocalDB method calls initializeDB, which asks
 * LocalDbManager::createDB when it needs a backend, and passes the result to a free coroutine that
 * owns everything it works on. The manager's fields and hooks live in function-local statics
 * shared by all facades. Changing the link moves a generation counter on, which facades compare
 * with the value they noted when they picked.
 */
#include "Local_db/local_db.h"

#include "Local_db/local_db_backend.h"
#include "functions/card_terminal_binding.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "services/terminal_identity.h"

#include <QDebug>

#include <exception>

namespace {

struct ManagerFields {
    bool serverMode = false;
    QString serverUrl;
    // Moves on at every change of the link, so a facade left without a server till picks its
    // backend anew once one is known (a facade in use keeps its own until it is closed).
    quint64 generation = 0;
};

// The fields live outside LocalDbManager, in a static created on first use, so they are ready
// however early a caller arrives.
ManagerFields& managerFields()
{
    static ResetValue<ManagerFields> fields;
    return *fields;
}

// Default client factory: until a real one is set, a client till with a URL still gets a backend
// that answers "no server".
std::shared_ptr<ClientDbBackend> noServerFor(const QString&)
{
    return std::make_shared<NoServerBackend>();
}

QCoro::Task<void> noServerToStop()
{
    co_return;
}

LocalDbManager::ClientBackendFactory& clientFactory()
{
    static ResetValue<LocalDbManager::ClientBackendFactory> factory(&noServerFor);
    return *factory;
}

LocalDbManager::ServerStopper& serverStopper()
{
    static ResetValue<LocalDbManager::ServerStopper> stopper(&noServerToStop);
    return *stopper;
}

// Looked up again on each overlaid read, so a replaced overlay takes effect without reopening a
// facade.
LocalDbManager::TerminalOverlay& terminalOverlay()
{
    static ResetValue<LocalDbManager::TerminalOverlay> overlay(&CardTerminalBinding::applyTo);
    return *overlay;
}

using Backend = std::shared_ptr<LocalDbBackend>;

// The operations run as free coroutines holding the backend, so a facade may go while a call
// of its own is still running.
QCoro::Task<DbResult<DbRows>> overlaidRead(Backend backend, QString sql, QVariantList args)
{
    DbResult<DbRows> r = co_await backend->getDataTable(sql, args);
    // Only getDataTable passes through here; textRead returns its rows without the overlay, even
    // for a terminal settings query.
    if (CardTerminalBinding::isTerminalSettingsQuery(sql)) {
        r.value = LocalDbManager::applyTerminalOverlay(sql, r.value);
    }
    co_return r;
}

QCoro::Task<DbResult<DbRows>> textRead(Backend backend, QString sql, QVariantList args)
{
    const DbResult<DbRows> r = co_await backend->getTextTable(sql, args);
    co_return r;
}

QCoro::Task<DbResult<std::optional<qint64>>> insertOn(Backend backend, QString sql,
                                                      QVariantList args)
{
    const DbResult<std::optional<qint64>> r = co_await backend->insertToDB(sql, args);
    co_return r;
}

QCoro::Task<DbResult<int>> batchOn(Backend backend, QList<DbStatement> statements)
{
    // An empty batch is answered without touching the backend, so it succeeds with 0 failures even
    // when there is no server till.
    if (statements.isEmpty()) {
        co_return DbResult<int>::success(0);
    }
    const DbResult<int> r = co_await backend->insertBatch(statements);
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> updateOn(Backend backend, QString sql, QVariantList args)
{
    const DbResult<DbNothing> r = co_await backend->updateTable(sql, args);
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> emptyOn(Backend backend, QString sql, QVariantList args)
{
    const DbResult<DbNothing> r = co_await backend->emptyTable(sql, args);
    co_return r;
}

QCoro::Task<DbResult<DbNothing>> transactionOn(Backend backend, QList<DbStatement> pairs)
{
    // As with batches, nothing to do counts as success, even on a backend that refuses
    // transactions.
    if (pairs.isEmpty()) {
        co_return DbResult<DbNothing>::success();
    }
    const DbResult<DbNothing> r = co_await backend->runInTransaction(pairs);
    co_return r;
}

QCoro::Task<DbResult<bool>> checkOn(Backend backend)
{
    const DbResult<bool> r = co_await backend->checkDB();
    co_return r;
}

QCoro::Task<DbResult<std::optional<LocalDbHandle>>> openOn(Backend backend)
{
    const DbResult<std::optional<LocalDbHandle>> r = co_await backend->getDB();
    co_return r;
}

} // namespace

// ---- LocalDB ----

struct LocalDB::State {
    // Held through a shared pointer so that closeOn can still update it after the facade itself is
    // gone.
    Backend backend;
    bool initialised = false;
    // The manager's generation at the time `backend` was picked; meaningful only while
    // `initialised` is true.
    quint64 generation = 0;
};

namespace {

// Forgets the backend only once its close has finished. `backend` is a separate reference, so it
// stays alive throughout even if the state moves to another one.
QCoro::Task<void> closeOn(std::shared_ptr<LocalDB::State> state, Backend backend)
{
    co_await backend->closeDataBase();
    // A call that chose again meanwhile keeps its choice.
    if (state->backend == backend) {
        state->backend.reset();
        state->initialised = false;
    }
}

} // namespace

LocalDB::LocalDB() : m_state(std::make_shared<State>()) {}

LocalDB::~LocalDB() = default;

bool LocalDB::isInitialised() const
{
    return m_state->initialised;
}

std::shared_ptr<LocalDbBackend> LocalDB::initializeDB()
{
    // Example: a facade picks NoServerBackend at generation 1, then setServerMode stores a URL and
    // moves to 2. On the next call 1 differs from 2 and the backend is a NoServerBackend, so it
    // picks again and notes 2. A facade holding an engine or a real client keeps it through the
    // same change, so its work is not split between two databases.
    const quint64 generation = managerFields().generation;
    const bool stranded = m_state->initialised && m_state->generation != generation &&
                          std::dynamic_pointer_cast<NoServerBackend>(m_state->backend);
    if (!m_state->initialised || stranded) {
        m_state->backend = LocalDbManager::instance().createDB();
        m_state->initialised = true;
        m_state->generation = generation;
    }
    return m_state->backend;
}

// Like its siblings below, this is a plain function returning another coroutine's task, not a
// coroutine itself: the backend is chosen during the call, and nothing in the running task refers
// to `this`.
QCoro::Task<DbResult<DbRows>> LocalDB::getDataTable(QString queryForDB, QVariantList args)
{
    return overlaidRead(initializeDB(), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbRows>> LocalDB::getTextTable(QString queryForDB, QVariantList args)
{
    return textRead(initializeDB(), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<std::optional<qint64>>> LocalDB::insertToDB(QString queryForDB,
                                                                 QVariantList args)
{
    return insertOn(initializeDB(), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<int>> LocalDB::insertBatch(QList<DbStatement> statements)
{
    return batchOn(initializeDB(), std::move(statements));
}

QCoro::Task<DbResult<DbNothing>> LocalDB::updateTable(QString queryForDB, QVariantList args)
{
    return updateOn(initializeDB(), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> LocalDB::emptyTable(QString queryForDB, QVariantList args)
{
    return emptyOn(initializeDB(), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> LocalDB::runInTransaction(QList<DbStatement> pairs)
{
    return transactionOn(initializeDB(), std::move(pairs));
}

QCoro::Task<DbResult<bool>> LocalDB::checkDB()
{
    return checkOn(initializeDB());
}

QCoro::Task<DbResult<std::optional<LocalDbHandle>>> LocalDB::getDB()
{
    return openOn(initializeDB());
}

// On a facade not yet used, this first picks a backend and then closes it.
QCoro::Task<void> LocalDB::closeDataBase()
{
    Backend backend = initializeDB();
    return closeOn(m_state, std::move(backend));
}

// ---- LocalDbManager ----

LocalDbManager& LocalDbManager::instance()
{
    static LocalDbManager manager;
    return manager;
}

// Missing preferences read as server mode off and an empty URL. The generation moves on even if
// the values are unchanged, which at most makes facades without a server pick again.
void LocalDbManager::initialize()
{
    const PreferenceStore& prefs = platform::preferences();
    ManagerFields& f = managerFields();
    f.serverMode = prefs.getBool(AppTypeDetector::kServerModeKey).value_or(false);
    f.serverUrl = prefs.getString(AppTypeDetector::kServerUrlKey).value_or(QString());
    ++f.generation;
}

QCoro::Task<bool> LocalDbManager::setServerMode(bool flag, QString url)
{
    // A copy, so the function and whatever it captured stay alive across the await even if the
    // hook is replaced meanwhile.
    const ServerStopper stop = serverStopper();
    co_await stop();
    // The fields change only after the server has stopped, and before the preferences are written.
    // New picks therefore follow the new link at once, even if saving fails and the result is
    // false.
    ManagerFields& f = managerFields();
    f.serverMode = flag;
    f.serverUrl = url;
    ++f.generation;
    PreferenceStore& prefs = platform::preferences();
    const bool modeSaved = co_await prefs.setBool(AppTypeDetector::kServerModeKey, flag);
    // Attempted even when the mode could not be saved; the result still needs both.
    const bool urlSaved = co_await prefs.setString(AppTypeDetector::kServerUrlKey, url);
    co_return modeSaved&& urlSaved;
}

// The app type outranks the setting: a server till uses its engine even with server mode on. With
// it on elsewhere, an empty URL gives NoServerBackend and any other URL goes to the factory.
std::shared_ptr<LocalDbBackend> LocalDbManager::createDB() const
{
    const ManagerFields& f = managerFields();
    if (AppTypeDetector::instance().currentAppType() == AppTypeDetector::kServer || !f.serverMode) {
        return std::make_shared<EngineBackend>();
    }
    if (f.serverUrl.isEmpty()) {
        return std::make_shared<NoServerBackend>();
    }
    std::shared_ptr<ClientDbBackend> client = clientFactory()(f.serverUrl);
    // A factory may decline by returning null; callers still get a usable object, since the facade
    // calls through the pointer unchecked.
    if (!client) {
        return std::make_shared<NoServerBackend>();
    }
    return client;
}

bool LocalDbManager::serverMode() const
{
    return managerFields().serverMode;
}

QString LocalDbManager::serverUrl() const
{
    return managerFields().serverUrl;
}

// Does not move the generation on, so a facade already holding a NoServerBackend keeps it until
// the link changes or it is closed.
void LocalDbManager::setClientBackendFactory(ClientBackendFactory factory)
{
    clientFactory() = factory ? std::move(factory) : ClientBackendFactory(&noServerFor);
}

// The default stands in for an empty function because setServerMode calls the stopper without
// testing it.
void LocalDbManager::setDatabaseServerStopper(ServerStopper stopper)
{
    serverStopper() = stopper ? std::move(stopper) : ServerStopper(&noServerToStop);
}

void LocalDbManager::setTerminalOverlay(TerminalOverlay overlay)
{
    terminalOverlay() =
        overlay ? std::move(overlay) : TerminalOverlay(&CardTerminalBinding::applyTo);
}

// A failing overlay must not cost the caller the settings already read, so an exception is logged
// and the rows go back as they came.
DbRows LocalDbManager::applyTerminalOverlay(const QString& statement, const DbRows& rows)
{
    try {
        return terminalOverlay()(statement, rows);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[CardBinding] applyTo failed, using shared settings: " +
                                    QString::fromUtf8(e.what());
        return rows;
    }
}
