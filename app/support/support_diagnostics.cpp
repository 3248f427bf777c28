/*
 * Builds the JSON report that support receives about this computer: settings, table rows and
 * counts, card log, network reach and recent activity. Collection first lists the tables the
 * database has, then adds a meta section, then runs the requested probes one after another on a
 * single Collector. Rows pass through redactRow, which masks secret columns and shortens long
 * text, and the finished report goes through scrubCardNumbers before it is returned. Failures stay
 * local: a probe that throws leaves an error entry under its own name and the rest still run.
 */
#include "support/support_diagnostics.h"

#include "Local_db/discovery_settings.h"
#include "Local_db/local_db.h"
#include "functions/batch_close_log.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "helpers/secure_database_helper.h"
#include "platform/clock.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/beep_service.h"
#include "services/books_server.h"
#include "services/error_report_redaction.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <stdexcept>
#include <variant>

namespace {

using Json = OrderedJson;

// Matches anywhere in a column name and in any letter case, so it hides more than exact names:
// api_key matches, and so does author_id, because it contains "auth".
const QRegularExpression& secretColumn()
{
    static const QRegularExpression re(QStringLiteral("api|key|token|secret|password|auth"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Capture group 1 is the bare name without its quote, so FROM "roles" and from roles both give
// roles. Only the first table of a statement is found this way; a joined table is not looked at.
const QRegularExpression& fromTable()
{
    // Our own statements double-quote the names they read.
    static const QRegularExpression re(QStringLiteral("from\\s+\"?([a-zA-Z_][a-zA-Z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Only the row counts of these tables go into the report, not their contents. The names are placed
// into SQL text, so each must be a plain identifier.
const QStringList kCountedTables = {
    QStringLiteral("products"),          QStringLiteral("variations"),
    QStringLiteral("product_variations"), QStringLiteral("categories"),
    QStringLiteral("contacts"),          QStringLiteral("users"),
    QStringLiteral("res_tables"),        QStringLiteral("floor_plans"),
    QStringLiteral("pos_menus"),         QStringLiteral("pos_menu_categories"),
    QStringLiteral("kds_data"),          QStringLiteral("kots"),
    QStringLiteral("warranty"),          QStringLiteral("units"),
    QStringLiteral("local_invoice_json"), QStringLiteral("hold_sales_local"),
    QStringLiteral("hold"),              QStringLiteral("line_voids"),
    QStringLiteral("permissions"),
};

// Preferences outside this list are not copied by dirarizi. Values are copied under their own key
// without the column-name masking that rows get, so a key that holds a secret must not be added
// here.
const QStringList kCopiedPrefs = {
    QStringLiteral("business_id"),       QStringLiteral("location_id"),
    QStringLiteral("app_type"),          QStringLiteral("customer_id"),
    QStringLiteral("_name"),             QStringLiteral("selected_waiter_id"),
    QStringLiteral("types_of_service_id"), QStringLiteral("table_id"),
    QStringLiteral("isRetail"),          QStringLiteral("isQsrMode"),
    QStringLiteral("isKiosk"),           QStringLiteral("index"),
    QStringLiteral("isServerMode"),      QStringLiteral("isClientMode"),
    QStringLiteral("method"),            QStringLiteral("PAY_HOLD"),
    QStringLiteral("order_id"),          QStringLiteral("invoice_no"),
    QStringLiteral("kds_invoice_no"),    LocalInvoiceNo::kOrderInvoiceNoKey,
    QStringLiteral("is_partial_paid"),   QStringLiteral("DiscountType"),
    QStringLiteral("onboarding_pending"), QStringLiteral("last_sync_time"),
    QStringLiteral("isPrintEnabled"),    QStringLiteral("enableCartPrint"),
    QStringLiteral("isGlobalEnabled"),   QStringLiteral("isMonerisEnabled"),
    QStringLiteral("isGravityEnabled"),
};

// The limit for one attempt. Attempts run in turn, so a silent server and three silent printers
// hold the network probe for about 4 x 5 = 20 seconds.
constexpr std::chrono::seconds kReachTimeout{5};

// These are read with all their columns, so a new entry exposes every column whose name
// secretColumn does not match.
const QStringList kConfigTables = {
    QStringLiteral("business"),          QStringLiteral("business_locations"),
    QStringLiteral("tax_rates"),         QStringLiteral("types_of_services"),
    QStringLiteral("discounts"),         QStringLiteral("qsr_settings"),
};

// Probe key → table.
const QList<std::pair<QString, QString>> kTerminalTables = {
    {QStringLiteral("global_setting"), QStringLiteral("global_payment_setting")},
    {QStringLiteral("moneris_setting"), QStringLiteral("moneris_payment_setting")},
    {QStringLiteral("gravity_setting"), QStringLiteral("gravity_payment_setting")},
    {QStringLiteral("card_surcharges"), QStringLiteral("card_surcharges")},
};

// Activity key → mark, read in this order.
const QList<std::pair<QString, QString>> kMarks = {
    {QStringLiteral("last_batch_close"), QStringLiteral("batch_closed")},
    {QStringLiteral("app_started_at"), QStringLiteral("app_start")},
};

// Gives JSON null for a key that is not stored. Text, alone or in a list, is shortened by
// safeValue; other types keep their JSON type, so a flag stays a flag and does not become text.
Json prefValue(const PreferenceStore& prefs, const QString& key)
{
    const auto v = prefs.value(key);
    if (!v) {
        return Json();
    }
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            // The branch is chosen at compile time for each type the preference variant can hold,
            // so a type added there must be convertible to Json or this stops compiling.
            if constexpr (std::is_same_v<T, QStringList>) {
                Json list = Json::array();
                for (const QString& s : x) {
                    list.append(SupportDiagnostics::safeValue(s));
                }
                return list;
            } else if constexpr (std::is_same_v<T, QString>) {
                return SupportDiagnostics::safeValue(x);
            } else {
                return Json(x);
            }
        },
        *v);
}

// A missing preference reads as false, so off and never set look alike here. The prefs section of
// dirarizi tells them apart, since it leaves missing keys out.
bool prefFlag(const QString& key)
{
    return platform::preferences().getBool(key).value_or(false);
}

// Every text, at any depth, loses its card numbers; so does a number that is one.
void scrubCardNumbers(Json& value)
{
    switch (value.type()) {
    case Json::Type::String: {
        const QString clean = error_redaction::redactText(value.toString());
        if (clean != value.toString()) {
            value = Json(clean);
        }
        break;
    }
    // A card number may be stored as an integer, which the text case would miss. The sign is
    // dropped before the test, and the number is replaced only when its digits as a whole are
    // redacted; the member then changes from a number to text.
    case Json::Type::Int: {
        const QString digits = QString::number(qAbs(value.parseInt().value_or(0)));
        if (error_redaction::redactText(digits) == error_redaction::kRedacted) {
            value = Json(error_redaction::kRedacted);
        }
        break;
    }
    case Json::Type::Array:
        for (Json& item : value.items()) {
            scrubCardNumbers(item);
        }
        break;
    case Json::Type::Object: {
        // The scrubbed members go into a copy, so the object being walked does not change under
        // the loop.
        Json copy = value;
        for (const auto& [key, member] : value.members()) {
            Json inner = member;
            scrubCardNumbers(inner);
            copy.insert(key, inner);
        }
        value = copy;
        break;
    }
    // Null, true or false, and fractional numbers are left as they are.
    default:
        break;
    }
}

// An exception_ptr cannot be read directly, so it is thrown again and caught by type. Anything not
// derived from std::exception has no text to give and ends as "unknown error".
QString exceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// One TCP connection attempt, ended by the connection or by its first error.
class ReachAttempt final : public QObject {
    Q_OBJECT
public:
    // Both outcomes lead to the same slot, so done() says only that the attempt is over. tcpReach
    // reads the socket state to learn which way it ended.
    ReachAttempt()
    {
        connect(&socket, &QAbstractSocket::connected, this, &ReachAttempt::finish);
        connect(&socket, &QAbstractSocket::errorOccurred, this, &ReachAttempt::finish);
    }
    QTcpSocket socket;
    // Stays set after the signal, so a waiter that was not yet listening when done() fired can
    // still see that the attempt ended.
    bool finished = false;

signals:
    void done();

private:
    // A socket can connect and later report an error as well; only the first event counts, so
    // done() is emitted at most once.
    void finish()
    {
        if (!finished) {
            finished = true;
            emit done();
        }
    }
};

// One collection: the tables known at its start and where it reads.
class Collector {
public:
    explicit Collector(SupportDiagnostics::Sources sources) : m_sources(std::move(sources)) {}

    // Must run before the other reads, which ask isKnown first. If it fails the set stays empty,
    // and then tables come out as empty lists, counts as null, and the offline queue is left out.
    QCoro::Task<void> loadKnownTables()
    {
        m_known.clear();
        LocalDB db;
        const QString sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'");
        // Goes straight to the database and not through table(), which would refuse it:
        // sqlite_master does not list itself, so it is not a known table.
        const DbResult<DbRows> r = co_await db.getDataTable(sql);
        if (r.ok() && r.error.isEmpty()) {
            for (const DbRow& row : r.value) {
                m_known.insert(row.value(QStringLiteral("name")).toString());
            }
        }
    }

    // The comparison is case-sensitive, unlike SQLite's own, so names in the lists above must be
    // spelled as the table was created. Views are not in the set and count as unknown.
    bool isKnown(const QString& table) const { return m_known.contains(table); }

    // Redacted rows of a fixed statement; none when it reads a table this database lacks.
    QCoro::Task<Json> table(QString sql)
    {
        Json out = Json::array();
        const QRegularExpressionMatch m = fromTable().match(sql);
        // A statement in which no table name is found is run without this check.
        if (m.hasMatch() && !isKnown(m.captured(1))) {
            co_return out;
        }
        try {
            LocalDB db;
            const DbResult<DbRows> r = co_await db.getDataTable(sql);
            // A failed read, a missing table and an empty table all give an empty list, so the
            // report does not tell them apart.
            if (!r.ok()) {
                co_return out;
            }
            // The limit cuts what is reported, not what is read: the statement has already loaded
            // its rows by now.
            for (qsizetype i = 0; i < r.value.size() && i < SupportDiagnostics::kRowLimit; ++i) {
                out.append(SupportDiagnostics::redactRow(r.value.at(i)));
            }
        } catch (...) {
        }
        co_return out;
    }

    // SQL cannot bind a table name as a parameter, so the name is written into the statement, and
    // only after it has proved to be a valid identifier and an existing table.
    QCoro::Task<Json> wholeTable(QString name)
    {
        if (!SecureDatabaseHelper::isValidIdentifier(name) || !isKnown(name)) {
            co_return Json::array();
        }
        Json rows = co_await table(QStringLiteral("SELECT * FROM \"%1\"").arg(name));
        co_return rows;
    }

    // A missing table gives null while an empty one gives 0, so the two stay distinct in the
    // report.
    QCoro::Task<Json> count(QString name)
    {
        if (!SecureDatabaseHelper::isValidIdentifier(name) || !isKnown(name)) {
            co_return Json();
        }
        Json c = co_await countOf(QStringLiteral("SELECT COUNT(*) AS c FROM \"%1\"").arg(name));
        co_return c;
    }

    // The statement must name its result column c, as count() does; under another name the value
    // is not found and the answer is null.
    QCoro::Task<Json> countOf(QString sql)
    {
        try {
            LocalDB db;
            const DbResult<DbRows> r = co_await db.getDataTable(sql);
            if (!r.ok() || !r.error.isEmpty() || r.value.isEmpty()) {
                co_return Json();
            }
            const QVariant c = r.value.first().value(QStringLiteral("c"));
            bool ok = false;
            // The count is read through its text form, so it does not matter whether the driver
            // returns a number or a string: "12" gives 12, and an empty text fails to parse and
            // gives null.
            const qint64 n = c.toString().trimmed().toLongLong(&ok);
            co_return ok ? Json(n) : Json();
        } catch (...) {
        }
        co_return Json();
    }

    // Reports whether a TCP connection opens, with the milliseconds it took or an error text. No
    // data is sent to the other side, so a positive answer shows that the port accepts
    // connections, not that the device works.
    static QCoro::Task<Json> tcpReach(QString host, int port)
    {
        // The permission check comes before the socket is created, so a refused target is reported
        // without any network traffic.
        if (!NetworkTargets::permit(host, port)) {
            co_return Json::object({{QStringLiteral("reachable"), false},
                                    {QStringLiteral("error"),
                                     QStringLiteral("target not permitted: ") + host}});
        }
        auto attempt = std::make_unique<ReachAttempt>();
        QElapsedTimer timer;
        timer.start();
        attempt->socket.connectToHost(host, static_cast<quint16>(port));
        // Waits in slices of 250 ms and checks the flag again after each, so a missed signal costs
        // one slice at most. The limit is tested only between slices: a check at 4.9 seconds still
        // allows one more wait, ending near 5.15.
        while (!attempt->finished && timer.elapsed() < kReachTimeout.count() * 1000) {
            // A refusal ends the attempt at once; silence ends it at the limit.
            co_await qCoro(attempt.get(), &ReachAttempt::done, std::chrono::milliseconds(250));
        }
        // State, time and error text are taken before abort(), which resets the socket and would
        // make a good connection look closed.
        const bool connected =
            attempt->socket.state() == QAbstractSocket::ConnectedState;
        const qint64 ms = timer.elapsed();
        QString error = attempt->socket.errorString();
        // An unfinished attempt has no real error yet, and Qt may still return a generic text for
        // it, so the flag decides and not the text alone.
        if (!attempt->finished || error.isEmpty()) {
            error = QStringLiteral("Connection timed out");
        }
        attempt->socket.abort();
        attempt.release()->deleteLater(); // its signal handlers may still be on the stack
        if (connected) {
            co_return Json::object(
                {{QStringLiteral("reachable"), true}, {QStringLiteral("ms"), ms}});
        }
        co_return Json::object(
            {{QStringLiteral("reachable"), false}, {QStringLiteral("error"), error}});
    }

    // Added to each report whatever probes were asked for, so support can tell which app build and
    // business it came from.
    QCoro::Task<Json> meta()
    {
        const PackageInfoResult package = platform::packageInfo().read();
        const PreferenceStore& prefs = platform::preferences();
        Json businessId = prefValue(prefs, QStringLiteral("business_id"));
        // The stored preference wins. When it is missing or an empty text, the id of the first
        // business row is used, and with no row the value is null.
        if (businessId.isNull() || (businessId.isString() && businessId.toString().isEmpty())) {
            const Json rows = co_await table(QStringLiteral("SELECT id FROM business LIMIT 1"));
            businessId = rows.items().empty() ? Json()
                                              : rows.items().front().value(QStringLiteral("id"));
        }
        // The version and build are empty texts when the package information cannot be read; the
        // report is still made.
        co_return Json::object({
            {QStringLiteral("collected_at"),
             platform::clock().now().toLocalTime().toString(Qt::ISODateWithMs)},
            {QStringLiteral("app_version"), package.ok ? package.version : QString()},
            {QStringLiteral("app_build"), package.ok ? package.buildNumber : QString()},
            {QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("business_id"), businessId},
            {QStringLiteral("location_id"), prefValue(prefs, QStringLiteral("location_id"))},
        });
    }

    QCoro::Task<Json> dirarizi()
    {
        const PreferenceStore& prefs = platform::preferences();
        Json copied = Json::object();
        for (const QString& key : kCopiedPrefs) {
            // A key that was never stored is left out and not written as null.
            if (prefs.contains(key)) {
                copied.insert(key, prefValue(prefs, key));
            }
        }
        // Nothing catches a failure here, so if the outbox cannot be read the whole probe is
        // replaced by an error entry, prefs and counts included.
        const DbRows outbox = co_await m_sources.outboxRows();
        Json outboxRows = Json::array();
        for (const DbRow& row : outbox) {
            outboxRows.append(SupportDiagnostics::redactRow(row));
        }
        Json counts = Json::object();
        for (const QString& name : kCountedTables) {
            const Json c = co_await count(name);
            counts.insert(name, c);
        }
        const Json lastSync = co_await table(QStringLiteral("SELECT * FROM tabel_last_sync"));
        co_return Json::object({
            {QStringLiteral("prefs"), copied},
            {QStringLiteral("payment_outbox"), outboxRows},
            {QStringLiteral("counts"), counts},
            {QStringLiteral("last_sync"), lastSync},
        });
    }

    static Json system()
    {
        return Json::object({
            {QStringLiteral("os"), QStringLiteral("macos")},
            {QStringLiteral("os_version"), QSysInfo::productVersion()},
            {QStringLiteral("locale"), QLocale::system().name()},
            {QStringLiteral("processors"), QThread::idealThreadCount()},
            {QStringLiteral("qt_version"), QStringLiteral("Qt ") + QString::fromLatin1(qVersion())},
        });
    }

    QCoro::Task<Json> printer()
    {
        // The NULL test is needed because in SQL NULL != 1 is not true: without it, printers whose
        // is_deleted was never set would drop out.
        const Json printers = co_await table(QStringLiteral(
            "SELECT id, name, connection_type, is_default, address, port, path, char_per_line, "
            "capability_profile FROM printers WHERE (is_deleted IS NULL OR is_deleted != 1)"));
        const Json layouts = co_await count(QStringLiteral("invoice_layouts"));
        co_return Json::object({
            {QStringLiteral("receipt_print_enabled"), prefFlag(QStringLiteral("isPrintEnabled"))},
            {QStringLiteral("cart_print_enabled"), prefFlag(QStringLiteral("enableCartPrint"))},
            {QStringLiteral("configured_printers"), printers},
            {QStringLiteral("invoice_layout_count"), layouts},
        });
    }

    // Takes entries from the front of the list. A negative limit, the default, means no limit.
    static Json entries(const CardLogEntries& list, int limit = -1)
    {
        Json out = Json::array();
        for (qsizetype i = 0; i < list.size() && (limit < 0 || i < limit); ++i) {
            out.append(SupportDiagnostics::redactRow(list.at(i)));
        }
        return out;
    }

    QCoro::Task<Json> terminal()
    {
        DbRows batches;
        CardLogEntries recent;
        CardLogEntries archived;
        // Each source has its own try, so an unreadable batch log does not cost the card log. The
        // source that failed shows up as an empty list, the same as one with no entries.
        try {
            batches = co_await m_sources.batchCloses();
        } catch (...) {
        }
        try {
            recent = co_await m_sources.cardLog();
        } catch (...) {
        }
        try {
            archived = co_await m_sources.cardLogArchived();
        } catch (...) {
        }
        Json batchRows = Json::array();
        for (const DbRow& row : batches) {
            batchRows.append(SupportDiagnostics::redactRow(row));
        }
        Json out = Json::object({
            {QStringLiteral("global_enabled"), prefFlag(QStringLiteral("isGlobalEnabled"))},
            {QStringLiteral("moneris_enabled"), prefFlag(QStringLiteral("isMonerisEnabled"))},
            {QStringLiteral("gravity_enabled"), prefFlag(QStringLiteral("isGravityEnabled"))},
            {QStringLiteral("batch_closes"), batchRows},
            {QStringLiteral("card_log_recent"), entries(recent)},
            {QStringLiteral("card_log_archived"),
             entries(archived, SupportDiagnostics::kArchivedLimit)},
            {QStringLiteral("pending_payment_slot"),
             prefValue(platform::preferences(), QStringLiteral("gp_pending_payment_slot"))},
        });
        // Each settings table goes under its probe key, not its table name: rows of
        // global_payment_setting appear as global_setting.
        for (const auto& [key, name] : kTerminalTables) {
            const Json rows = co_await wholeTable(name);
            out.insert(key, rows);
        }
        co_return out;
    }

    QCoro::Task<Json> tables(QStringList names)
    {
        Json out = Json::object();
        for (const QString& name : names) {
            const Json rows = co_await wholeTable(name);
            out.insert(name, rows);
        }
        co_return out;
    }

    QCoro::Task<Json> access()
    {
        const Json roles = co_await wholeTable(QStringLiteral("roles"));
        const Json permissions = co_await count(QStringLiteral("permissions"));
        const Json roleHas = co_await wholeTable(QStringLiteral("role_has_permissions"));
        const Json modelHas = co_await wholeTable(QStringLiteral("model_has_roles"));
        co_return Json::object({
            {QStringLiteral("roles"), roles},
            {QStringLiteral("permission_count"), permissions},
            {QStringLiteral("role_has_permissions"), roleHas},
            {QStringLiteral("model_has_roles"), modelHas},
        });
    }

    // Takes base by value, so the caller's object is unchanged, and adds the members of extra
    // after its own. Here it joins a device's name, address and port with its tcpReach result,
    // which share no keys.
    static Json merged(Json base, const Json& extra)
    {
        for (const auto& [key, value] : extra.members()) {
            base.insert(key, value);
        }
        return base;
    }

    // Tests the server first, then the network printers, then the card terminals, each finished
    // before the next starts. The addresses come from rows that redactRow has already handled, so
    // a column used here must not have a name that secretColumn matches, or the mask would be
    // taken for the address.
    QCoro::Task<Json> network()
    {
        const QString host = SupportDiagnostics::reachHost();
        const Json server = co_await tcpReach(host, m_sources.serverPort);
        Json printers = Json::array();
        const Json printerRows = co_await table(QStringLiteral(
            "SELECT name, address, port FROM printers WHERE connection_type='network' AND "
            "(is_deleted IS NULL OR is_deleted != 1)"));
        for (const Json& row : printerRows.items()) {
            const QString address = row.value(QStringLiteral("address")).text();
            // A printer with no address has nothing to test and gets no entry, so this list can be
            // shorter than configured_printers.
            if (row.value(QStringLiteral("address")).isNull() || address.trimmed().isEmpty()) {
                continue;
            }
            // A port that is missing or not a number falls back to the default printer port.
            const int port = static_cast<int>(
                row.value(QStringLiteral("port")).parseInt().value_or(
                    SupportDiagnostics::kDefaultPrinterPort));
            // Connects to the trimmed address, while the entry below shows it as stored, so stray
            // spaces in the setting remain visible.
            const Json reach = co_await tcpReach(address.trimmed(), port);
            printers.append(merged(Json::object({{QStringLiteral("name"),
                                                  row.value(QStringLiteral("name"))},
                                                 {QStringLiteral("address"), address},
                                                 {QStringLiteral("port"), port}}),
                                   reach));
        }
        Json terminals = Json::array();
        const Json terminalRows =
            co_await table(QStringLiteral("SELECT ipAddress, port FROM global_payment_setting"));
        for (const Json& row : terminalRows.items()) {
            const Json ip = row.value(QStringLiteral("ipAddress"));
            const QString address = ip.isNull() ? QString() : ip.text().trimmed();
            // Terminals have no default port, unlike printers: a missing one becomes 0 and the row
            // is skipped by the test below.
            const int port =
                static_cast<int>(row.value(QStringLiteral("port")).parseInt().value_or(0));
            if (address.isEmpty() || port < 1) {
                continue;
            }
            const Json reach = co_await tcpReach(address, port);
            terminals.append(merged(Json::object({{QStringLiteral("type"), QStringLiteral("global")},
                                                  {QStringLiteral("address"), address},
                                                  {QStringLiteral("port"), port}}),
                                    reach));
        }
        co_return Json::object({
            {QStringLiteral("server"), server},
            {QStringLiteral("printers"), printers},
            {QStringLiteral("card_terminal"), terminals},
        });
    }

    // Each part has its own try, so one failing source does not remove the others. Counters and
    // the card log leave an error text under their own key; the remaining parts are just absent or
    // incomplete.
    QCoro::Task<Json> activity()
    {
        Json out = Json::object();
        try {
            Json days = Json::object();
            // The days are gathered first and inserted once, so a failure halfway leaves
            // counters_error and no partial counters.
            for (const DiagCounterDay& d : m_sources.counters()) {
                days.insert(d.day, Json::fromVariant(d.counters.toVariantMap()));
            }
            out.insert(QStringLiteral("counters"), days);
        } catch (...) {
            out.insert(QStringLiteral("counters_error"), exceptionText(std::current_exception()));
        }
        try {
            for (const auto& [key, mark] : kMarks) {
                const std::optional<QString> at = m_sources.readMark(mark);
                out.insert(key, at ? Json(*at) : Json());
            }
        } catch (...) {
            // The failing mark and any later one stay out.
        }
        try {
            const CardLogEntries log = co_await m_sources.cardLog();
            int voided = 0;
            int unverified = 0;
            for (const CardLogEntry& e : log) {
                // A true comparison adds 1. The status must be exactly VOIDED, while UNVERIFIED
                // may stand anywhere in the response text; both tests are case-sensitive.
                voided += e.value(QStringLiteral("status")).toString() == QStringLiteral("VOIDED");
                unverified +=
                    e.value(QStringLiteral("responseText")).toString().contains(QStringLiteral("UNVERIFIED"));
            }
            const auto ts = [](const CardLogEntry& e) {
                return SupportDiagnostics::safeValue(e.value(QStringLiteral("ts")));
            };
            // The oldest and newest times are taken by position, last and first, without comparing
            // them, so this relies on the log arriving newest first. An empty log gives null for
            // both.
            out.insert(QStringLiteral("card_log"),
                       Json::object({
                           {QStringLiteral("entries"), static_cast<int>(log.size())},
                           {QStringLiteral("near_cap"), log.size() > SupportDiagnostics::kNearCapEntries},
                           {QStringLiteral("oldest_ts"), log.isEmpty() ? Json() : ts(log.last())},
                           {QStringLiteral("newest_ts"), log.isEmpty() ? Json() : ts(log.first())},
                           {QStringLiteral("voided"), voided},
                           {QStringLiteral("unverified"), unverified},
                       }));
        } catch (...) {
            out.insert(QStringLiteral("card_log_error"), exceptionText(std::current_exception()));
        }
        try {
            const BeepService& beep = BeepService::instance();
            out.insert(QStringLiteral("beep"),
                       Json::object({{QStringLiteral("sound_available"), beep.soundAvailable()},
                                     {QStringLiteral("failures"), beep.failures()},
                                     {QStringLiteral("rebuilds"), beep.rebuilds()}}));
        } catch (...) {
        }
        // offlineQueue does not go through table(), so the check for the table is made here.
        // Without the table, both queue keys are absent.
        if (isKnown(QStringLiteral("local_invoice_json"))) {
            co_await offlineQueue(out);
        }
        co_return out;
    }

    // Writes into the caller's object by reference, so it must be awaited, as activity() does,
    // while that object is alive. Both keys are inserted at the end, after both queries have
    // succeeded, so a count does not appear without its rows.
    QCoro::Task<void> offlineQueue(Json& out)
    {
        try {
            LocalDB db;
            // COALESCE makes an invoice whose is_sent was never set count as pending, where a
            // plain comparison with 0 would miss it.
            const DbResult<DbRows> pending = co_await db.getDataTable(QStringLiteral(
                "SELECT COUNT(*) AS c FROM local_invoice_json WHERE COALESCE(is_sent, 0) = 0"));
            if (!pending.ok() || !pending.error.isEmpty() || pending.value.isEmpty()) {
                co_return;
            }
            // Lists the latest rows by rowid, sent or not, so the list and the pending count
            // measure different things: 3 pending among 200 invoices gives a count of 3 and a list
            // that mostly holds sent ones.
            const QString sql =
                QStringLiteral("SELECT rowid AS row_id, invoice_token_no, cashier, invoice_date, "
                               "total_amount, COALESCE(is_sent, 0) AS is_sent, "
                               "COALESCE(attempts, 0) AS attempts, last_error, next_attempt_at, "
                               "queued_at, terminal_id FROM local_invoice_json "
                               "ORDER BY rowid DESC LIMIT ?");
            QVariantList args;
            args << SupportDiagnostics::kOfflineRowLimit;
            const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
            if (!rows.ok() || !rows.error.isEmpty()) {
                co_return;
            }
            bool ok = false;
            const qint64 c =
                pending.value.first().value(QStringLiteral("c")).toString().toLongLong(&ok);
            Json list = Json::array();
            for (const DbRow& row : rows.value) {
                list.append(SupportDiagnostics::redactRow(row));
            }
            out.insert(QStringLiteral("offline_queue_pending"), ok ? Json(c) : Json());
            out.insert(QStringLiteral("offline_queue_rows"), list);
        } catch (...) {
        }
    }

    // Any name not matched above ends in activity(), so collect() must filter names first. A new
    // probe needs both a branch here and an entry in kProbeNames: without the entry it is skipped,
    // without the branch it returns the activity data.
    QCoro::Task<Json> run(QString name)
    {
        Json out;
        if (name == QLatin1String("dirarizi")) {
            out = co_await dirarizi();
        } else if (name == QLatin1String("system")) {
            out = system();
        } else if (name == QLatin1String("printer")) {
            out = co_await printer();
        } else if (name == QLatin1String("terminal")) {
            out = co_await terminal();
        } else if (name == QLatin1String("config")) {
            out = co_await tables(kConfigTables);
        } else if (name == QLatin1String("access")) {
            out = co_await access();
        } else if (name == QLatin1String("network")) {
            out = co_await network();
        } else {
            out = co_await activity();
        }
        co_return out;
    }

private:
    SupportDiagnostics::Sources m_sources;
    // Filled once per collection, so a table created while the probes run still counts as missing.
    QSet<QString> m_known;
};

const QStringList kProbeNames = {
    QStringLiteral("dirarizi"), QStringLiteral("system"), QStringLiteral("printer"),
    QStringLiteral("terminal"), QStringLiteral("config"), QStringLiteral("access"),
    QStringLiteral("network"),  QStringLiteral("activity"),
};

} // namespace

// A preference that is not blank overrides the configured server. Otherwise only the host part of
// the base URL is used; its scheme, port and path are dropped, and the port comes from Sources.
QString SupportDiagnostics::reachHost()
{
    const QString set = platform::preferences().getString(kReachHostKey).value_or(QString());
    if (!set.trimmed().isEmpty()) {
        return set.trimmed();
    }
    return QUrl(BooksServer::baseUrl()).host();
}

// Binds the report to the app's real logs and counters. The calls are wrapped in functions, so
// nothing is read until a probe asks for it, and a caller of the other collect() can supply its
// own.
SupportDiagnostics::Sources SupportDiagnostics::defaultSources()
{
    Sources s;
    s.outboxRows = [] { return PaymentOutbox::diagnosticRows(); };
    s.cardLog = [] { return GlobalCardLog::all(); };
    s.cardLogArchived = [] { return GlobalCardLog::archived(); };
    s.batchCloses = [] { return BatchCloseLog::recent(); };
    s.counters = [] { return DiagCounters::all(); };
    s.readMark = [](const QString& name) { return DiagCounters::readMark(name); };
    return s;
}

// Text longer than kLongText is cut to its first kCutText characters and marked with a tail; text
// of exactly kLongText stays whole. Only QString values are cut, and other types are converted as
// they are.
OrderedJson SupportDiagnostics::safeValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.size() > kLongText) {
            return OrderedJson(text.left(kCutText) + kTruncatedTail);
        }
        return OrderedJson(text);
    }
    return OrderedJson::fromVariant(value);
}

// Masks by column name, not by content. A row with name "Front" and api_key "abc" keeps the name
// and shows the mask for the key. A QVariantMap is sorted by key, so columns appear in key order
// and not in the order of the query.
OrderedJson SupportDiagnostics::redactRow(const QVariantMap& row)
{
    OrderedJson out = OrderedJson::object();
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        if (secretColumn().match(it.key()).hasMatch()) {
            // An empty or null secret becomes null and not the mask, so support can see whether a
            // secret is set without seeing it.
            const bool present = !it.value().isNull() && !it.value().toString().isEmpty();
            out.insert(it.key(), present ? OrderedJson(kRedactedValue) : OrderedJson());
        } else {
            out.insert(it.key(), safeValue(it.value()));
        }
    }
    return out;
}

QCoro::Task<OrderedJson> SupportDiagnostics::collect(QStringList probes)
{
    OrderedJson out = co_await collect(std::move(probes), defaultSources());
    co_return out;
}

// Both arguments are taken by value because the coroutine can suspend, and references to the
// caller's objects might not outlive that.
QCoro::Task<OrderedJson> SupportDiagnostics::collect(QStringList probes, Sources sources)
{
    Collector collector(std::move(sources));
    OrderedJson out = OrderedJson::object();
    // A failure here is ignored on purpose of the flow: the probes that need no table can still
    // answer, and the others report empty results.
    try {
        co_await collector.loadKnownTables();
    } catch (...) {
    }
    try {
        const OrderedJson meta = co_await collector.meta();
        out.insert(QStringLiteral("meta"), meta);
    } catch (...) {
        out.insert(QStringLiteral("meta"),
                   OrderedJson::object({{QStringLiteral("error"),
                                         exceptionText(std::current_exception())}}));
    }
    for (const QString& name : probes) {
        // Unknown names are skipped without an entry, so a request for a probe this build lacks
        // still returns the rest.
        if (!kProbeNames.contains(name)) {
            continue;
        }
        try {
            const OrderedJson probe = co_await collector.run(name);
            out.insert(name, probe);
        } catch (...) {
            out.insert(name, OrderedJson::object({{QStringLiteral("error"),
                                                   exceptionText(std::current_exception())}}));
        }
    }
    // Has to come last, when the meta section, the probes and the error texts are all in place;
    // anything inserted after it would miss the card number check.
    scrubCardNumbers(out);
    co_return out;
}

#include "support_diagnostics.moc"
