/*
 * Carries one service command at a time to a LAN terminal and turns its framed JSON answers into a
 * GlobalTerminalResult. A call to run waits for the turn queued before it, reserves the terminal,
 * and goes through runWithRetry and runOnce to a CommandRun, which reads the settings, connects,
 * sends and waits. Incoming text passes from onChunk to handleFrame, and finish stores the one
 * result that execute is waiting for. The queue tail and the kept isEnabled answer are
 * process-wide statics used without a lock, so callers belong on one thread.
 */
#include "functions/global_terminal_service.h"

#include "Local_db/local_db.h"
#include "functions/global_terminal_link.h"
#include "functions/terminal_connection.h"
#include "functions/terminal_frames.h"
#include "functions/terminal_plus.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <QCoroSignal>
#include <QDebug>
#include <QJsonArray>
#include <QPointer>

#include <exception>
#include <memory>

namespace {

// --- settings and the kept answer of isEnabled ------------------------------------------------

struct SettingsRead {
    // None together with an empty error means not configured: no row, or a row with a blank
    // address or port.
    std::optional<GlobalTerminalSettings> settings;
    QString error; // the table could not be read
};

// A NULL or invalid cell becomes an empty text, so the emptiness test in readSettings treats it
// like a blank one.
QString cellText(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

QCoro::Task<SettingsRead> readSettings()
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT * FROM global_payment_setting");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    SettingsRead out;
    if (!rows.ok()) {
        out.error = rows.error;
        co_return out;
    }
    if (rows.value.isEmpty()) {
        co_return out;
    }
    // Further rows are ignored.
    const DbRow& row = rows.value.first();
    GlobalTerminalSettings s{cellText(row.value(QStringLiteral("ipAddress"))),
                             cellText(row.value(QStringLiteral("port"))),
                             cellText(row.value(QStringLiteral("ecrId")))};
    // The ecrId may be empty: address and port alone decide whether the settings are usable.
    // Nothing is trimmed here, so a port of one space passes and is turned down later, when
    // execute converts it to a number.
    if (!s.ip.isEmpty() && !s.port.isEmpty()) {
        out.settings = s;
    }
    co_return out;
}

struct EnabledAnswer {
    bool value = false;
    // None means that nothing is kept, whatever value holds.
    std::optional<qint64> computedAt;
};

// A function-local static is built on first use, so it is ready even for code that runs while
// other statics are still being initialised.
EnabledAnswer& enabledAnswer()
{
    static EnabledAnswer a;
    return a;
}

// --- the queue ---------------------------------------------------------------------------------

class CommandTurn final : public QObject {
    Q_OBJECT
public:
    // Stays true after the signal has gone out, so a command that looks late does not wait for a
    // signal it has already missed.
    bool done = false;
    void finish()
    {
        // Set before the signal, because a waiter woken by it tests done again before going on.
        done = true;
        emit finished();
    }
signals:
    void finished();
};

// The QPointer turns null when the turn is deleted, so a tail whose command ended earlier reads as
// an empty queue.
QPointer<CommandTurn>& queueTail()
{
    static QPointer<CommandTurn> tail;
    return tail;
}

// The bool exists only so that its initialiser registers the reset handler when the program
// starts.
const bool g_terminalServiceReset = [] {
    platform::onReset([] {
        enabledAnswer() = {};
        // Drops the pointer without deleting the turn; a waiting run holds its own pointer to its
        // predecessor and still sees that one finish.
        queueTail().clear();
    });
    return true;
}();

// --- one run -----------------------------------------------------------------------------------

class CommandRun final : public QObject {
    Q_OBJECT
public:
    // The LL suffix makes the conversion to milliseconds 64-bit. The start time is taken here, so
    // the logged times include the settings read and the connect, which the cap does not.
    CommandRun(QString command, int capSeconds, int idleSeconds)
        : m_command(std::move(command)), m_capMs(capSeconds * 1000LL), m_idleMs(idleSeconds * 1000LL),
          m_startedAt(platform::clock().monotonicMs())
    {
    }

    // The timer handlers capture this, so none may stay armed once the run is gone.
    ~CommandRun() override { cancelTimers(); }

    QCoro::Task<GlobalTerminalResult> execute();

signals:
    void completed();

private:
    qint64 elapsedMs() const { return platform::clock().monotonicMs() - m_startedAt; }
    QString logPrefix() const { return QStringLiteral("[GLOBAL_TERMINAL] ") + m_command; }

    void armIdle();
    void cancelTimers();
    void onChunk(const QString& chunk);
    void handleFrame(const QJsonObject& frame);
    void finishAfterReply();
    void abortCleanly(const QString& text);
    void finish(GlobalTerminalResult result);
    void sendQuietly(const QString& json);
    void cleanUp();

    static GlobalTerminalResult failure(const QString& text)
    {
        GlobalTerminalResult r;
        r.errorMessage = text;
        return r;
    }

    QString m_command;
    qint64 m_capMs;
    qint64 m_idleMs;
    qint64 m_startedAt;
    GlobalTerminalSettings m_settings;
    std::shared_ptr<TerminalConnection> m_connection;
    TerminalFrameSplitter m_splitter;
    // For these three handles 0 means not armed; each handler zeroes its own handle when it fires,
    // so a spent one is not cancelled later.
    int m_idleTimer = 0;
    int m_capTimer = 0;
    int m_replyTimer = 0;
    bool m_finished = false;
    // Set once a limit has struck; frames that arrive while the cancel is being handled are then
    // ignored.
    bool m_aborting = false;
    // The first successful part's payload with the records of later parts merged in; none until
    // such a part arrives.
    std::optional<QJsonObject> m_accumulated;
    // An answer already received but held until READY, the reply timer or a socket error ends the
    // run.
    std::optional<GlobalTerminalResult> m_pending;
    // Written once, by finish; the loop in execute ends when it is filled.
    std::optional<GlobalTerminalResult> m_result;
};

void CommandRun::cancelTimers()
{
    for (int* id : {&m_idleTimer, &m_capTimer, &m_replyTimer}) {
        if (*id) {
            platform::clock().cancel(*id);
            *id = 0;
        }
    }
}

// Restarts the silence limit. Without the cancel the old timer would still strike at its first
// deadline: with 90 s of idle time and text arriving at 60 s, the limit has to move from 90 s to
// 150 s.
void CommandRun::armIdle()
{
    if (m_idleTimer) {
        platform::clock().cancel(m_idleTimer);
    }
    m_idleTimer = platform::clock().singleShot(std::chrono::milliseconds(m_idleMs), this, [this] {
        m_idleTimer = 0;
        abortCleanly(GlobalTerminalService::kIdle);
    });
}

// Used for acknowledgements and cancels, whose failure must not replace the command's own result.
void CommandRun::sendQuietly(const QString& json)
{
    if (!m_connection) {
        return;
    }
    try {
        m_connection->send(GlobalTerminalService::frame(json));
    } catch (const std::exception&) {
        // a reply the terminal cannot take changes nothing here
    }
}

void CommandRun::onChunk(const QString& chunk)
{
    if (m_finished) {
        return;
    }
    // Comes before the splitting, so text that completes no frame also counts as a sign of life.
    armIdle();
    QList<QJsonObject> frames;
    m_splitter.drain(chunk, frames);
    // One chunk may give no frame or several. If one of them ends the run, handleFrame drops the
    // rest.
    for (const QJsonObject& f : std::as_const(frames)) {
        handleFrame(f);
    }
}

void CommandRun::handleFrame(const QJsonObject& frame)
{
    if (m_aborting || m_finished) {
        return;
    }
    const QString message = frame.value(QStringLiteral("message")).toString();
    // READY counts only after a result: it then ends the run without waiting out the reply timer.
    // Before a result it is ignored.
    if (message == QLatin1String("READY")) {
        if (m_pending) {
            finish(*m_pending);
        }
        return;
    }
    if (message == QLatin1String("ACK")) {
        return;
    }
    // Ends the run at once, without the CancelTransaction that a limit would send.
    if (message == QLatin1String("BUSY")) {
        finish(failure(GlobalTerminalService::kBusy));
        return;
    }
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (!data.isObject()) {
        return;
    }
    const QJsonValue cmdResult = data.toObject().value(QStringLiteral("cmdResult"));
    // toObject on a value of another type gives an empty object, so a missing cmdResult leads to
    // an undefined result here and the frame is skipped below.
    const QJsonValue result = cmdResult.toObject().value(QStringLiteral("result"));
    if (!cmdResult.isObject() || result.isUndefined()) {
        return;
    }
    // Each result frame is acknowledged, failed ones and single parts of a longer answer included.
    sendQuietly(GlobalTerminalService::ackBody());
    // Only the exact text "Failed" is a failure; other values go on as a success, even with no
    // payload, which then counts as an empty object.
    if (result.toString() == QLatin1String("Failed")) {
        const QJsonValue error = cmdResult.toObject().value(QStringLiteral("errorMessage"));
        m_pending = failure(error.isString() ? error.toString() : GlobalTerminalService::kRequestFailed);
        finishAfterReply();
        return;
    }
    const QJsonValue payloadValue = data.toObject().value(QStringLiteral("data"));
    const QJsonObject payload = payloadValue.isObject() ? payloadValue.toObject() : QJsonObject();
    // The first part is kept whole, while later ones add only their batch records, so the other
    // fields of the final data come from the first part.
    if (!m_accumulated) {
        m_accumulated = payload;
    } else {
        GlobalTerminalService::mergeBatchRecords(*m_accumulated, payload);
    }
    // The key is accepted in two spellings; the second is looked up only when the first is absent.
    QJsonValue more = payload.value(QStringLiteral("multipleMessage"));
    if (more.isUndefined()) {
        more = payload.value(QStringLiteral("multiplemessage"));
    }
    // Brings the marker to one text form: absent or null becomes "0", the number 1 becomes "1",
    // and the text "1" stays as it is.
    const QString moreMarker =
        more.isUndefined() || more.isNull()
            ? QStringLiteral("0")
            : (more.isDouble() ? QString::number(more.toDouble()) : more.toString());
    qInfo().noquote() << logPrefix() + QStringLiteral(" part at %1ms more=%2 totalRecords=%3")
                                           .arg(elapsedMs())
                                           .arg(moreMarker)
                                           .arg(GlobalTerminalService::recordCount(*m_accumulated));
    if (moreMarker == QLatin1String("1")) {
        return; // the idle timer keeps running for the next part
    }
    GlobalTerminalResult ok;
    ok.success = true;
    ok.data = *m_accumulated;
    m_pending = ok;
    finishAfterReply();
}

// Keeps the connection open for up to 3 s after the result so that READY can still arrive, and
// delivers the held answer if it does not. Another result frame restarts the wait.
void CommandRun::finishAfterReply()
{
    if (m_replyTimer) {
        platform::clock().cancel(m_replyTimer);
    }
    m_replyTimer =
        platform::clock().singleShot(GlobalTerminalService::kFinishAfterReply, this, [this] {
            m_replyTimer = 0;
            if (m_pending) {
                finish(*m_pending);
            }
        });
}

// Ends a run whose idle time or cap has run out. The failure is delivered 1.5 s after the cancel
// is sent, so the connection is not closed right behind it; with no connection, or for
// EODProcessing, it is delivered at once.
void CommandRun::abortCleanly(const QString& text)
{
    if (m_finished || m_aborting) {
        return;
    }
    // Set before sending, so the other limit striking during the delay cannot send a second
    // cancel.
    m_aborting = true;
    if (m_command == QLatin1String("EODProcessing") || !m_connection) {
        finish(failure(text)); // a batch close is never cancelled
        return;
    }
    sendQuietly(GlobalTerminalService::cancelBody(m_settings.ecrId, GlobalTerminalService::requestId()));
    qInfo().noquote() << logPrefix() +
                             QStringLiteral(" aborting at %1ms — CancelTransaction sent to release "
                                            "the terminal")
                                 .arg(elapsedMs());
    platform::clock().singleShot(GlobalTerminalService::kAfterCancel, this,
                                 [this, text] { finish(failure(text)); });
}

// The first caller wins; later calls from timers, frames or socket errors change nothing. The
// result is stored before the signal, since execute tests it when it wakes.
void CommandRun::finish(GlobalTerminalResult result)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    cancelTimers();
    if (!m_result) {
        m_result = std::move(result);
    }
    emit completed();
}

void CommandRun::cleanUp()
{
    cancelTimers();
    if (m_connection) {
        // Disconnected before closing, so signals raised by the close cannot reach this run's
        // handlers.
        m_connection->disconnect(this);
        m_connection->close();
    }
}

// Goes from settings to connection to command, and leaves with a failure at the first step that
// does not work. Up to the connect there is nothing to close; after it, both ways out go through
// cleanUp.
QCoro::Task<GlobalTerminalResult> CommandRun::execute()
{
    const SettingsRead read = co_await readSettings();
    if (!read.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[GLOBAL_TERMINAL] settings unreadable: ") + read.error;
        co_return failure(QStringLiteral("Could not read the terminal settings: ") + read.error);
    }
    if (!read.settings) {
        co_return failure(GlobalTerminalService::kNotConfigured);
    }
    m_settings = *read.settings;
    bool portOk = false;
    // Spaces around the number are accepted, so " 8080 " works while "80a" fails.
    const int port = m_settings.port.trimmed().toInt(&portOk);
    if (!portOk) {
        co_return failure(QStringLiteral("Invalid terminal port: ") + m_settings.port);
    }
    const TerminalConnectOutcome outcome =
        co_await TerminalSockets::open(m_settings.ip, port, GlobalTerminalService::kConnectTimeout);
    if (outcome.kind == TerminalConnectOutcome::Kind::TimedOut) {
        co_return failure(GlobalTerminalService::kConnectTimedOut);
    }
    if (outcome.kind == TerminalConnectOutcome::Kind::Error) {
        co_return failure(outcome.error);
    }
    if (outcome.kind != TerminalConnectOutcome::Kind::Connected) {
        // For the remaining outcomes, a message from TerminalPlus for this address takes
        // precedence over the general refusal text.
        co_return failure(TerminalPlus::connectFailureMessage(m_settings.ip)
                              .value_or(GlobalTerminalService::kRefused));
    }
    m_connection = outcome.connection;
    qInfo().noquote() << logPrefix() + QStringLiteral(" connected in %1ms").arg(elapsedMs());
    // Both handlers are in place before the command goes out, so an early answer or error is not
    // missed.
    connect(m_connection.get(), &TerminalConnection::textReceived, this, &CommandRun::onChunk);
    connect(m_connection.get(), &TerminalConnection::streamError, this, [this](const QString& e) {
        qInfo().noquote() << logPrefix() + QStringLiteral(" socket error: ") + e;
        m_connection->disconnect(this); // the subscription ends at its first error
        // A terminal that drops the socket after giving its answer has still answered, so the held
        // result is preferred to the error.
        finish(m_pending ? *m_pending : failure(GlobalTerminalService::kSocketError));
    });
    try {
        m_connection->send(GlobalTerminalService::frame(GlobalTerminalService::commandBody(
            m_command, m_settings.ecrId, GlobalTerminalService::requestId())));
    } catch (const std::exception& e) {
        cleanUp();
        co_return failure(QString::fromUtf8(e.what()));
    }
    armIdle();
    // Unlike the idle timer, the cap is not re-armed. With 25 s and 15 s, text at 14 s moves the
    // idle limit to 29 s, but the cap still strikes at 25 s.
    m_capTimer = platform::clock().singleShot(std::chrono::milliseconds(m_capMs), this, [this] {
        m_capTimer = 0;
        abortCleanly(GlobalTerminalService::kCapped);
    });
    // The stored result ends the loop, not the signal; waking after one second merely leads to
    // another look.
    while (!m_result) {
        // Each run ends by its own timers; the limit only guards the wait against a lost wake-up.
        co_await qCoro(this, &CommandRun::completed, std::chrono::seconds(1));
    }
    cleanUp();
    co_return *m_result;
}

QCoro::Task<GlobalTerminalResult> runOnce(QString command, int capSeconds, int idleSeconds)
{
    auto run = std::make_unique<CommandRun>(command, capSeconds, idleSeconds);
    GlobalTerminalResult result = co_await run->execute();
    run.release()->deleteLater(); // its timers' handlers may still be on the stack
    co_return result;
}

// Tries a second time, once, when the error text contains "connection" in any case. kRefused and
// kSocketError match; kIdle, kBusy and kConnectTimedOut do not. Rewording those texts can
// therefore change what is retried.
QCoro::Task<GlobalTerminalResult> runWithRetry(QString command, int capSeconds, int idleSeconds)
{
    GlobalTerminalResult first = co_await runOnce(command, capSeconds, idleSeconds);
    if (first.success || !first.errorMessage.value_or(QString()).toLower().contains(
                             QLatin1String("connection"))) {
        co_return first;
    }
    co_await platform::clock().sleep(GlobalTerminalService::kRetryAfter);
    GlobalTerminalResult second = co_await runOnce(command, capSeconds, idleSeconds);
    co_return second;
}

// Hands the result out through a shared pointer, because the exclusive action returns nothing. As
// a plain function it keeps its parameters in its own coroutine frame and does not depend on the
// captures of the lambda that calls it.
QCoro::Task<void> runExclusiveInto(QString command, int capSeconds, int idleSeconds,
                                   std::shared_ptr<GlobalTerminalResult> into)
{
    *into = co_await runWithRetry(command, capSeconds, idleSeconds);
}

} // namespace

QCoro::Task<bool> GlobalTerminalService::isEnabled()
{
    EnabledAnswer& kept = enabledAnswer();
    const qint64 now = platform::clock().monotonicMs();
    // An answer computed at 100000 ms serves up to 129999 ms and is worked out again from 130000
    // ms. The monotonic clock keeps changes of the wall time out of this.
    if (kept.computedAt && now - *kept.computedAt < kCacheFor.count()) {
        co_return kept.value;
    }
    bool on = false;
    // The table is read only when the preference is on. A table that cannot be read counts as off,
    // and that answer is kept for the same 30 s.
    if (platform::preferences().getBool(kEnabledKey).value_or(false)) {
        const std::optional<GlobalTerminalSettings> settings = co_await loadSettings();
        on = settings.has_value();
    }
    EnabledAnswer& after = enabledAnswer();
    after.value = on;
    after.computedAt = platform::clock().monotonicMs();
    co_return on;
}

void GlobalTerminalService::clearEnabledCache()
{
    enabledAnswer().computedAt.reset();
}

QCoro::Task<GlobalTerminalResult> GlobalTerminalService::getBatchReport()
{
    // The cap is 180 s and the idle time 90 s.
    return run(QStringLiteral("GetBatchReport"), 180, 90);
}

QCoro::Task<GlobalTerminalResult> GlobalTerminalService::restartApp()
{
    return run(QStringLiteral("Restart"), 25, 15);
}

QCoro::Task<GlobalTerminalResult> GlobalTerminalService::run(QString command, int capSeconds,
                                                             int idleSeconds)
{
    // The old tail is read and replaced with no co_await between, so two callers cannot end up
    // behind the same turn. With A running, B waits for A's turn and C, asked next, for B's.
    const QPointer<CommandTurn> previous = queueTail();
    auto* mine = new CommandTurn;
    queueTail() = mine;
    // A null pointer means the earlier turn is finished and already deleted.
    while (previous && !previous->done) {
        co_await qCoro(previous.data(), &CommandTurn::finished, std::chrono::seconds(1));
    }
    auto result = std::make_shared<GlobalTerminalResult>();
    const std::function<QCoro::Task<void>()> action = [command, capSeconds, idleSeconds, result] {
        return runExclusiveInto(command, capSeconds, idleSeconds, result);
    };
    // Exceptions become failed results here, so that the turn below is always finished; otherwise
    // the next command in the queue would wait without end.
    try {
        co_await GlobalTerminalLink::withExclusive(action);
    } catch (const std::exception& e) {
        result->success = false;
        result->errorMessage = QString::fromUtf8(e.what());
        result->data = {};
    } catch (...) {
        result->success = false;
        result->errorMessage = kRequestFailed;
        result->data = {};
    }
    mine->finish();
    // Deleted from the event loop rather than at once, since the turn has only just emitted its
    // signal. The deletion also empties the queue tail if no one has queued since.
    mine->deleteLater();
    co_return *result;
}

// Puts the command, EcrId and requestId inside data, beside the message MSG; handleFrame reads
// answers from the same two outer keys.
QString GlobalTerminalService::commandBody(const QString& command, const QString& ecrId,
                                           const QString& requestId)
{
    return OrderedJson::object({{QStringLiteral("message"), OrderedJson(QStringLiteral("MSG"))},
                                {QStringLiteral("data"),
                                 OrderedJson::object({{QStringLiteral("command"), OrderedJson(command)},
                                                      {QStringLiteral("EcrId"), OrderedJson(ecrId)},
                                                      {QStringLiteral("requestId"),
                                                       OrderedJson(requestId)}})}})
        .toJson();
}

// The id belongs to the cancel itself: abortCleanly makes a new one and does not repeat that of
// the command being cancelled.
QString GlobalTerminalService::cancelBody(const QString& ecrId, const QString& requestId)
{
    const OrderedJson params = OrderedJson::object(
        {{QStringLiteral("params"),
          OrderedJson::object({{QStringLiteral("displayOption"), OrderedJson(QStringLiteral("1"))}})}});
    return OrderedJson::object(
               {{QStringLiteral("message"), OrderedJson(QStringLiteral("MSG"))},
                {QStringLiteral("data"),
                 OrderedJson::object(
                     {{QStringLiteral("command"), OrderedJson(QStringLiteral("CancelTransaction"))},
                      {QStringLiteral("EcrId"), OrderedJson(ecrId)},
                      {QStringLiteral("requestId"), OrderedJson(requestId)},
                      {QStringLiteral("data"), params}})}})
        .toJson();
}

QString GlobalTerminalService::ackBody()
{
    return OrderedJson::object({{QStringLiteral("message"), OrderedJson(QStringLiteral("ACK"))},
                                {QStringLiteral("data"), OrderedJson(QString())}})
        .toJson();
}

QString GlobalTerminalService::frame(const QString& json)
{
    return terminal_frames::frame(json);
}

// 09:05:07.042 gives 9, 5, 7 and 42, so "95742"; the length varies with the time. handleFrame does
// not compare ids when an answer comes in.
QString GlobalTerminalService::requestIdAt(const QTime& t)
{
    return QString::number(t.hour()) + QString::number(t.minute()) + QString::number(t.second()) +
           QString::number(t.msec());
}

QString GlobalTerminalService::requestId()
{
    return requestIdAt(platform::clock().now().time());
}

QCoro::Task<std::optional<GlobalTerminalSettings>> GlobalTerminalService::loadSettings()
{
    const SettingsRead read = co_await readSettings();
    if (!read.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[GLOBAL_TERMINAL] settings unreadable: ") + read.error;
    }
    co_return read.settings;
}

// Counts batchDetailRecords alone, not batchTransactions, and gives 0 when the record or its list
// is missing or of another type.
int GlobalTerminalService::recordCount(const QJsonObject& payload)
{
    const QJsonValue record = payload.value(QStringLiteral("batchRecord"));
    if (!record.isObject()) {
        return 0;
    }
    const QJsonValue details = record.toObject().value(QStringLiteral("batchDetailRecords"));
    return details.isArray() ? static_cast<int>(details.toArray().size()) : 0;
}

// Appends the part's two lists to those gathered so far, in order of arrival: 50 records and a
// part with 20 give 70. Unless both sides hold a batchRecord object, nothing changes.
void GlobalTerminalService::mergeBatchRecords(QJsonObject& accumulated, const QJsonObject& part)
{
    const QJsonValue accRecord = accumulated.value(QStringLiteral("batchRecord"));
    const QJsonValue partRecord = part.value(QStringLiteral("batchRecord"));
    if (!accRecord.isObject() || !partRecord.isObject()) {
        return;
    }
    QJsonObject merged = accRecord.toObject();
    const QJsonObject partObject = partRecord.toObject();
    for (const QString& key : {QStringLiteral("batchDetailRecords"), QStringLiteral("batchTransactions")}) {
        const QJsonValue more = partObject.value(key);
        if (!more.isArray()) {
            continue;
        }
        const QJsonValue existing = merged.value(key);
        if (existing.isArray()) {
            QJsonArray list = existing.toArray();
            for (const QJsonValue& v : more.toArray()) {
                list.append(v);
            }
            merged.insert(key, list);
        } else {
            // The gathered record has no such list yet, so the part's list becomes its start.
            merged.insert(key, more);
        }
    }
    // merged is a copy, as Qt's JSON objects are values, so it has to be written back to take
    // effect.
    accumulated.insert(QStringLiteral("batchRecord"), merged);
}

#include "global_terminal_service.moc"
