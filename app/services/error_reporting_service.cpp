#include "services/error_reporting_service.h"

#include "config/error_reporting_config.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/error_report_redaction.h"
#include "services/smtp_mail_sender.h"
#include "utils/curl_multi.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <exception>

namespace {

// Compact JSON of `data` with the keys named in `order` first, in that order, then the rest
// sorted as a JSON object keeps them.
QString orderedCompactJson(const QJsonObject& data, const QStringList& order)
{
    const auto compact = [](const QJsonValue& v) {
        const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    };
    QStringList keys;
    for (const QString& k : order) {
        if (data.contains(k) && !keys.contains(k)) {
            keys << k;
        }
    }
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (!keys.contains(it.key())) {
            keys << it.key();
        }
    }
    QStringList members;
    for (const QString& k : keys) {
        members << compact(QJsonValue(k)) + QLatin1Char(':') + compact(data.value(k));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Session values the sign-in writes; read here for the report's context.
const QString kBidKey = QStringLiteral("bid");
const QString kLocationIdKey = QStringLiteral("location_id");
const QString kBusinessNameKey = QStringLiteral("business_name");
const QString kUsernameKey = QStringLiteral("username");
const QString kFirstNameKey = QStringLiteral("_name");

const QString kUnknown = QStringLiteral("Unknown");
const QString kFrameworkErrorType = QStringLiteral("Qt Error");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

ErrorReportingService::ContextQuery& contextQuery()
{
    static ErrorReportingService::ContextQuery query;
    return query;
}

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

QRegularExpression caseless(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

QList<QRegularExpression> caselessAll(std::initializer_list<const char*> patterns)
{
    QList<QRegularExpression> out;
    for (const char* p : patterns) {
        out.append(caseless(QString::fromUtf8(p)));
    }
    return out;
}

bool matchesAny(const QList<QRegularExpression>& patterns, const QString& text)
{
    for (const QRegularExpression& re : patterns) {
        if (re.match(text).hasMatch()) {
            return true;
        }
    }
    return false;
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* p : parts) {
        if (text.contains(QLatin1String(p))) {
            return true;
        }
    }
    return false;
}

// A preference as text whatever type it was stored with; none when absent or blank.
std::optional<QString> preferenceText(const QString& key)
{
    const auto v = platform::preferences().value(key);
    if (!v) {
        return std::nullopt;
    }
    QString text;
    if (const auto* i = std::get_if<qint64>(&*v)) {
        text = QString::number(*i);
    } else if (const auto* d = std::get_if<double>(&*v)) {
        text = *d == static_cast<double>(static_cast<qint64>(*d))
                   ? QString::number(static_cast<qint64>(*d))
                   : QString::number(*d);
    } else if (const auto* s = std::get_if<QString>(&*v)) {
        text = s->trimmed();
    }
    if (text.isEmpty() || text == QLatin1String("null")) {
        return std::nullopt;
    }
    return text;
}

// A positive id from the preferences.
std::optional<qint64> preferenceId(const QString& key)
{
    const auto text = preferenceText(key);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = text->toLongLong(&ok);
    if (!ok || id <= 0) {
        return std::nullopt;
    }
    return id;
}

QCoro::Task<QString> firstRowText(QString sql, QVariantList args, QStringList columns)
{
    const auto& query = contextQuery();
    if (!query) {
        co_return QString();
    }
    std::optional<QList<QVariantMap>> rows;
    try {
        rows = co_await query(sql, args);
    } catch (...) {
        rows.reset();
    }
    if (!rows || rows->isEmpty()) {
        co_return QString();
    }
    const QVariantMap& row = rows->first();
    const QString first = row.value(columns.value(0)).toString().trimmed();
    if (first.isEmpty() || columns.size() < 2) {
        co_return first;
    }
    co_return first + QStringLiteral(" (") + row.value(columns[1]).toString().trimmed() +
        QLatin1Char(')');
}

QString jsonAsText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

bool isTransientKind(NetworkFailureKind kind)
{
    switch (kind) {
    case NetworkFailureKind::ConnectionError:
    case NetworkFailureKind::ConnectionTimeout:
    case NetworkFailureKind::ReceiveTimeout:
    case NetworkFailureKind::SendTimeout:
    case NetworkFailureKind::Timeout:
        return true;
    default:
        return false;
    }
}

// --- The hooks -------------------------------------------------------------------------------

QtMessageHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;
thread_local bool t_inMessageHook = false;
std::terminate_handler g_previousTerminate = nullptr;

QString messageContextText(const QMessageLogContext& ctx)
{
    if (!ctx.file) {
        return ctx.function ? QString::fromUtf8(ctx.function) : QString();
    }
    const QString where = QStringLiteral("%1:%2").arg(QString::fromUtf8(ctx.file)).arg(ctx.line);
    if (!ctx.function) {
        return where;
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(ctx.function), where);
}

void forwardMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (g_previousHandler) {
        g_previousHandler(type, ctx, msg);
    } else {
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, ctx, msg)));
    }
}

void reportFrameworkErrorOnUiThread(FrameworkErrorDetails details)
{
    ErrorReportingService::instance().reportFrameworkError(details);
}

void errorMessageHook(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // A critical logged while a critical is being handled on this thread is only passed on.
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !t_inMessageHook) {
        t_inMessageHook = true;
        FrameworkErrorDetails details{msg, QString(), messageContextText(ctx),
                                      QString::fromUtf8(ctx.category ? ctx.category : "")};
        QObject* receiver = &ErrorReportingService::instance();
        if (type == QtFatalMsg && QThread::currentThread() == receiver->thread()) {
            // The process ends when this returns: queue it now.
            reportFrameworkErrorOnUiThread(details);
        } else {
            // The reporter's state lives on the UI thread; other threads hand over a copy.
            QMetaObject::invokeMethod(
                receiver, [details] { reportFrameworkErrorOnUiThread(details); },
                Qt::QueuedConnection);
        }
        t_inMessageHook = false;
    }
    forwardMessage(type, ctx, msg);
}

void terminateHook()
{
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (std::exception_ptr e = std::current_exception()) {
            diagnostics::reportEscapedException(e, std::source_location::current());
        }
    }
    if (g_previousTerminate) {
        g_previousTerminate();
    }
    std::abort();
}

} // namespace

bool ErrorReport::isCritical() const
{
    const QString lower = message.toLower();
    return containsAny(lower, {"crash", "fatal", "assertion", "segmentation fault", "out of memory",
                               "null pointer", "database corruption"});
}

ErrorReportingService& ErrorReportingService::instance()
{
    static ErrorReportingService* service = [] {
        // Made first so that its reset runs after ours: an aborted send then finds our state
        // already gone.
        CurlMulti::instance();
        auto* s = new ErrorReportingService;
        platform::onReset([s] { s->resetState(); });
        return s;
    }();
    return *service;
}

ErrorReportingService::ErrorReportingService() = default;

void ErrorReportingService::setContextQuery(ContextQuery query)
{
    contextQuery() = std::move(query);
}

const char* ErrorReportingService::kindName(NetworkFailureKind kind)
{
    switch (kind) {
    case NetworkFailureKind::ConnectionError:
        return "connection error";
    case NetworkFailureKind::ConnectionTimeout:
        return "connect timeout";
    case NetworkFailureKind::ReceiveTimeout:
        return "receive timeout";
    case NetworkFailureKind::SendTimeout:
        return "send timeout";
    case NetworkFailureKind::Timeout:
        return "timeout";
    case NetworkFailureKind::BadResponse:
        return "bad response";
    case NetworkFailureKind::Cancelled:
        return "cancelled";
    case NetworkFailureKind::Other:
        return "other";
    }
    return "other";
}

void ErrorReportingService::initialize()
{
    if (m_initialized) {
        return;
    }
    m_initialized = true;
    if (!g_handlerInstalled) {
        g_previousHandler = qInstallMessageHandler(errorMessageHook);
        g_handlerInstalled = true;
        g_previousTerminate = std::set_terminate(terminateHook);
    }
    armPeriodicTimer();
}

void ErrorReportingService::resetState()
{
    ++m_generation;
    if (g_handlerInstalled) {
        qInstallMessageHandler(g_previousHandler);
        std::set_terminate(g_previousTerminate);
        g_handlerInstalled = false;
    }
    if (m_periodicTimer) {
        platform::clock().cancel(m_periodicTimer);
    }
    if (m_cooldownTimer) {
        platform::clock().cancel(m_cooldownTimer);
    }
    m_periodicTimer = 0;
    m_cooldownTimer = 0;
    m_queue.clear();
    m_queueIds.clear();
    m_tallies.clear();
    m_lastSentAtMs.reset();
    m_initialized = false;
    m_sending = false;
    m_followUp = false;
    m_notConfiguredLogged = false;
    m_lastKnownContext.reset();
    contextQuery() = nullptr;
}

void ErrorReportingService::armPeriodicTimer()
{
    m_periodicTimer =
        platform::clock().singleShot(std::chrono::milliseconds(kPeriodMs), this, [this] {
            m_periodicTimer = 0;
            if (!m_queue.isEmpty()) {
                startSend();
            }
            armPeriodicTimer();
        });
}

// --- Filters ---------------------------------------------------------------------------------

bool ErrorReportingService::isCriticalError(const QString& message, const QString& stack)
{
    static const QList<QRegularExpression> noise = caselessAll({
        "Hero.*cannot be the descendant of another Hero",
        "There are multiple heroes that share the same tag",
        "RenderFlex overflowed",
        "RenderBox was not laid out",
        "Incorrect use of ParentDataWidget",
        "hasSize is not true",
        "RenderBox",
        "parentDataDirty",
        "_RenderObjectSemantics",
        "flushSemantics",
        "renderObject._needsLayout",
        "setState\\(\\) called after dispose",
        "setState\\(\\) or markNeedsBuild\\(\\) called during build",
        "Looking up a deactivated widget",
        "A RenderFlex overflowed by",
        "The overflowing RenderFlex has an orientation",
        "Vertical viewport was given unbounded",
        "Horizontal viewport was given unbounded",
        "Failed to load image",
        "Unable to load asset",
        "Network image failed",
        "semaphore timeout",
        "connection timeout",
        "receive timeout",
        "send timeout",
        "connection errored",
        "MissingPluginException",
        "AnimationController",
        "Ticker was disposed",
        "FocusNode was used after being disposed",
        "TextEditingController was used after being disposed",
        "_pressedKeys.containsKey",
        "_keysPressed.isNotEmpty",
        "Alt Left",
        "PhysicalKeyboardKey",
        "KeyDownEvent is dispatched",
        "KeyUpEvent is dispatched",
        "Navigator operation requested with a context",
        "This widget has been unmounted",
    });
    static const QList<QRegularExpression> critical = caselessAll({
        "DatabaseException",
        "SqliteException",
        "HandshakeException",
        "Payment.*[Ff]ailed",
        "Transaction.*[Ff]ailed",
        "Order.*[Ff]ailed",
        "Invoice.*[Ff]ailed",
        "Unauthorized",
        "Authentication failed",
        "Token expired",
        "Null.*not.*expected",
        "Type.*not.*subtype",
        "NoSuchMethodError",
        "LateInitializationError",
        "Bad state",
        "FileSystemException",
        "PathNotFoundException",
    });

    if (matchesAny(noise, message)) {
        return false;
    }
    if (matchesAny(critical, message)) {
        return true;
    }
    const QString lowerMessage = message.toLower();
    if (containsAny(lowerMessage,
                    {"socketexception", "errno = 10053", "errno = 10054", "errno = 1225",
                     "connection refused", "connection reset", "connection closed", "tcpnotready",
                     "software caused connection abort"})) {
        return false;
    }
    if (containsAny(stack.toLower(),
                    {"payment", "transaction", "order", "invoice", "authentication", "database"})) {
        return true;
    }
    return !containsAny(message, {"Widget", "Render", "Hero"});
}

QString ErrorReportingService::signature(const QString& message, const QString& stack)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    static const QRegularExpression location(QStringLiteral("\\(([^()]*?:\\d+)(?::\\d+)?\\)"));
    const QString line = firstLine(message);
    const QString kind = line.section(QLatin1Char(':'), 0, 0).trimmed();
    QString shape = line;
    shape.replace(digits, QStringLiteral("#"));
    QString where;
    const auto m = location.match(stack);
    if (m.hasMatch()) {
        where = m.captured(1);
    }
    return kind + QLatin1Char('|') + shape + QLatin1Char('|') + where;
}

bool ErrorReportingService::shouldEmail(const QString& message, const QString& stack,
                                        int& occurrences)
{
    const QString key = signature(message, stack);
    const qint64 now = platform::clock().monotonicMs();
    auto it = m_tallies.find(key);
    if (it == m_tallies.end()) {
        m_tallies.insert(key, Tally{1, now});
        occurrences = 1;
        return true;
    }
    Tally& t = it.value();
    ++t.count;
    if (now - t.lastEmailedAtMs < kRepeatWindowMs) {
        qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Suppressed repeat (%1x): %2")
                                 .arg(t.count)
                                 .arg(firstLine(message));
        return false;
    }
    t.lastEmailedAtMs = now;
    occurrences = t.count;
    return true;
}

// --- Reports ---------------------------------------------------------------------------------

void ErrorReportingService::reportError(const QString& error, const QString& stackTrace,
                                        const QString& context,
                                        std::optional<NetworkFailureInfo> network)
{
    if (network) {
        if (network->status == 401) {
            return;
        }
        const int status = network->status.value_or(0);
        if (isTransientKind(network->kind) || status == 403 || status == 408 || status == 429 ||
            status >= 500) {
            qInfo().noquote()
                << QStringLiteral(
                       "[ERROR_SERVICE] Ignoring transient network/auth error (code=%1, type=%2)")
                       .arg(network->status ? QString::number(*network->status)
                                            : QStringLiteral("none"),
                            QLatin1String(kindName(network->kind)));
            return;
        }
    }
    std::optional<ErrorReport> r = admittedReport(error, stackTrace);
    if (!r) {
        return;
    }
    r->errorType = QStringLiteral("Runtime Error");
    r->context = error_redaction::redactText(context);
    addErrorToQueue(std::move(*r));
}

std::optional<ErrorReport> ErrorReportingService::admittedReport(const QString& error,
                                                                 const QString& stack)
{
    const QString message = error_redaction::redactText(error);
    const QString trace = error_redaction::redactText(stack);
    if (!isCriticalError(message, trace)) {
        qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Ignoring non-critical error: ") +
                                 firstLine(message);
        return std::nullopt;
    }
    int occurrences = 1;
    if (!shouldEmail(message, trace, occurrences)) {
        return std::nullopt;
    }
    ErrorReport r;
    r.message = message;
    r.trace = trace;
    r.timestamp = platform::clock().now();
    r.occurrences = occurrences;
    return r;
}

void ErrorReportingService::reportFrameworkError(const FrameworkErrorDetails& details)
{
    std::optional<ErrorReport> r = admittedReport(details.exception, details.stack);
    if (!r) {
        return;
    }
    r->errorType = kFrameworkErrorType;
    r->context = details.context.trimmed().isEmpty()
                     ? QStringLiteral("Unknown context")
                     : error_redaction::redactText(details.context);
    r->library = details.library.isEmpty() ? kUnknown : details.library;
    addErrorToQueue(std::move(*r));
}

void ErrorReportingService::reportCustomError(const QString& message, const QString& detail,
                                              const QString& context,
                                              const QJsonObject& additionalData,
                                              const QStringList& attachmentPaths,
                                              const QString& errorType,
                                              const QStringList& additionalDataOrder)
{
    ErrorReport r;
    r.message = error_redaction::redactText(message);
    r.trace = error_redaction::redactText(detail);
    r.errorType = errorType;
    r.context = error_redaction::redactText(context);
    r.timestamp = platform::clock().now();
    r.additionalData = error_redaction::redactData(additionalData);
    r.additionalDataOrder = additionalDataOrder;
    r.attachmentPaths = attachmentPaths;
    qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Reporting custom error: ") + r.message;
    addErrorToQueue(std::move(r));
}

void ErrorReportingService::addErrorToQueue(ErrorReport report)
{
    const bool critical = report.isCritical();
    qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Adding error to queue: ") + report.message;
    m_queue.append(std::move(report));
    m_queueIds.append(m_nextId++);
    qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Queue length now: %1").arg(m_queue.size());
    if (critical) {
        qInfo().noquote() << QStringLiteral(
            "[ERROR_SERVICE] Critical error detected, sending immediately");
        startSend();
    }
}

// --- Sending ---------------------------------------------------------------------------------

void ErrorReportingService::startSend()
{
    diagnostics::safeRun([this] { return sendErrorReports(); });
}

QCoro::Task<void> ErrorReportingService::sendErrorsNow()
{
    qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Force sending %1").arg(m_queue.size());
    co_await sendErrorReports();
    qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Force send completed");
}

QCoro::Task<void> ErrorReportingService::sendErrorReports()
{
    if (m_sending) {
        // One send at a time; whatever this trigger wanted goes out right after it.
        m_followUp = true;
        co_return;
    }
    if (m_queue.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[ERROR_SERVICE] Queue is empty, returning");
        co_return;
    }
    const qint64 now = platform::clock().monotonicMs();
    if (m_lastSentAtMs && now - *m_lastSentAtMs < kCooldownMs) {
        const qint64 leftMs = kCooldownMs - (now - *m_lastSentAtMs);
        qInfo().noquote()
            << QStringLiteral(
                   "[ERROR_SERVICE] Email cooldown active. Waiting %1 seconds before sending.")
                   .arg((leftMs + 999) / 1000);
        // The queue is in memory only: send when the cooldown ends rather than at the next tick.
        if (!m_cooldownTimer) {
            m_cooldownTimer =
                platform::clock().singleShot(std::chrono::milliseconds(leftMs), this, [this] {
                    m_cooldownTimer = 0;
                    startSend();
                });
        }
        co_return;
    }

    m_sending = true;
    const quint64 generation = m_generation;
    const ErrorReportingConfig::Settings settings = co_await ErrorReportingConfig::load();
    if (generation != m_generation) {
        co_return;
    }
    if (!settings.isConfigured()) {
        m_sending = false;
        m_followUp = false;
        if (!m_notConfiguredLogged) {
            m_notConfiguredLogged = true;
            qInfo().noquote() << QStringLiteral(
                "[ERROR_SERVICE] E-mail reporting is not configured — reports stay queued");
        }
        while (m_queue.size() > kMaxQueued) {
            m_queue.removeFirst();
            m_queueIds.removeFirst();
        }
        co_return;
    }

    const QList<ErrorReport> reports = m_queue;
    const QList<quint64> sentIds = m_queueIds;
    const ReportContext context = co_await readContext();
    if (generation != m_generation) {
        co_return;
    }

    MailMessage mail;
    mail.fromAddress = settings.sender;
    mail.fromName = settings.senderName;
    mail.to = settings.recipient;
    mail.subject = ErrorReportingConfig::getEmailSubject(
        static_cast<int>(reports.size()),
        reports.isEmpty() ? QStringLiteral("Error") : reports.first().errorType);
    mail.body = buildEmailContent(reports, context);
    mail.date = platform::clock().now();
    QSet<QString> seen;
    QMimeDatabase mimes;
    for (const ErrorReport& r : reports) {
        for (const QString& path : r.attachmentPaths) {
            if (path.isEmpty() || seen.contains(path)) {
                continue;
            }
            seen.insert(path);
            const QFileInfo info(path);
            if (!info.isFile() || info.size() > kMaxAttachmentBytes) {
                continue;
            }
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                continue;
            }
            mail.attachments.append(
                {info.fileName(),
                 mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).name(),
                 f.readAll()});
        }
    }

    SmtpServer server{settings.host, settings.port, settings.sender, settings.password,
                      settings.caFile};
    const MailSendResult result =
        co_await sendMail(server, mail, std::chrono::milliseconds(kSendBoundMs));
    if (generation != m_generation) {
        co_return;
    }
    m_sending = false;
    if (result.ok) {
        for (const quint64 id : sentIds) {
            const qsizetype at = m_queueIds.indexOf(id);
            if (at >= 0) {
                m_queue.removeAt(at);
                m_queueIds.removeAt(at);
            }
        }
        m_lastSentAtMs = platform::clock().monotonicMs();
        qInfo().noquote() << QStringLiteral("Error reports sent successfully to ") +
                                 settings.recipient;
    } else {
        qWarning().noquote() << QStringLiteral("Failed to send error report via email: ") +
                                    result.error;
        qWarning().noquote() << QStringLiteral("Failed to send error reports: ") + result.error;
        while (m_queue.size() > kMaxQueued) {
            m_queue.removeFirst();
            m_queueIds.removeFirst();
        }
    }
    if (m_followUp) {
        m_followUp = false;
        startSend();
    }
}

// --- Context and body ------------------------------------------------------------------------

QCoro::Task<ErrorReportingService::ReportContext> ErrorReportingService::readContextLive()
{
    ReportContext ctx;
    const auto bid = preferenceId(kBidKey);
    const auto location = preferenceId(kLocationIdKey);
    ctx[QStringLiteral("businessId")] = bid ? QString::number(*bid) : QString();
    ctx[QStringLiteral("locationId")] = location ? QString::number(*location) : QString();

    // Named lists: g++ 12 cannot take braced lists as coroutine arguments.
    const QStringList nameColumn{QStringLiteral("name")};
    QString businessName;
    if (bid) {
        const QVariantList args{*bid};
        businessName = co_await firstRowText(
            QStringLiteral("SELECT name FROM business WHERE id = ? LIMIT 1"), args, nameColumn);
    }
    if (businessName.isEmpty()) {
        businessName = preferenceText(kBusinessNameKey).value_or(QString());
    }
    ctx[QStringLiteral("businessName")] = businessName;

    QString locationName;
    if (bid && location) {
        const QVariantList args{*location, *bid};
        locationName = co_await firstRowText(
            QStringLiteral("SELECT name FROM business_locations WHERE id = ? AND business_id = ? "
                           "LIMIT 1"),
            args, nameColumn);
    }
    ctx[QStringLiteral("locationName")] = locationName;

    const QStringList printerColumns{QStringLiteral("name"), QStringLiteral("connection_type")};
    const QString printer = co_await firstRowText(
        QStringLiteral("SELECT name, connection_type FROM printers WHERE is_default = 1 AND "
                       "(is_deleted IS NULL OR is_deleted != 1) LIMIT 1"),
        QVariantList(), printerColumns);
    ctx[QStringLiteral("defaultPrinter")] = printer;

    ctx[QStringLiteral("username")] =
        preferenceText(kUsernameKey).value_or(preferenceText(kFirstNameKey).value_or(QString()));

    for (auto it = ctx.begin(); it != ctx.end(); ++it) {
        if (it.value().trimmed().isEmpty()) {
            it.value() = kUnknown;
        }
    }
    co_return ctx;
}

QCoro::Task<ErrorReportingService::ReportContext> ErrorReportingService::readContext()
{
    ReportContext ctx;
    try {
        ctx = co_await readContextLive();
    } catch (...) {
        ctx = ReportContext{{QStringLiteral("businessId"), kUnknown}};
    }
    if (ctx.value(QStringLiteral("businessId"), kUnknown) == kUnknown) {
        if (m_lastKnownContext) {
            ctx = *m_lastKnownContext;
        }
    } else {
        m_lastKnownContext = ctx;
    }
    co_return ctx;
}

QCoro::Task<void> ErrorReportingService::captureContext()
{
    try {
        const ReportContext ctx = co_await readContextLive();
        if (ctx.value(QStringLiteral("businessId"), kUnknown) != kUnknown) {
            m_lastKnownContext = ctx;
        }
    } catch (...) {
    }
}

QString ErrorReportingService::buildEmailContent(const QList<ErrorReport>& reports,
                                                 const ReportContext& ctx) const
{
    const auto value = [&ctx](const char* key) {
        return ctx.value(QString::fromLatin1(key), kUnknown);
    };
    const PackageInfoResult package = platform::packageInfo().read();
    const QString version =
        package.ok ? package.version + QLatin1Char('+') + package.buildNumber : kUnknown;
    QStringList lines;
    lines << QStringLiteral("DirarIZI Support Error Report")
          << QStringLiteral("App Version: ") + version << QStringLiteral("Platform: macOS")
          << QStringLiteral("Reported: ") + platform::clock().now().toString(kDateTimeFormat)
          << QStringLiteral("business.{name}: ") + value("businessName")
          << QStringLiteral("business.{id}: ") + value("businessId")
          << QStringLiteral("business_locations_{id}: ") + value("locationId")
          << QStringLiteral("business_locations.{name}: ") + value("locationName")
          << QStringLiteral("user: ") + value("username")
          << QStringLiteral("default_printer: ") + value("defaultPrinter")
          << QString(60, QLatin1Char('='));

    static const QSet<QString> bodyKeys = {QStringLiteral("error.message"),
                                           QStringLiteral("occurred_at"),
                                           QStringLiteral("reason_hint")};
    int n = 0;
    for (const ErrorReport& r : reports) {
        const QJsonObject& data = r.additionalData;
        lines << QString() << QStringLiteral("[%1] %2").arg(++n).arg(r.errorType);
        const QString occurredAt = jsonAsText(data.value(QStringLiteral("occurred_at")));
        lines << QStringLiteral("Occurred At: ") +
                     (occurredAt.isEmpty() ? r.timestamp.toString(kDateTimeFormat) : occurredAt);
        if (r.occurrences > 1) {
            lines << QStringLiteral("Occurrences: %1x (repeats suppressed since first seen)")
                         .arg(r.occurrences);
        }
        const QString shownMessage = jsonAsText(data.value(QStringLiteral("error.message")));
        lines << QStringLiteral("Error Message: ") +
                     (shownMessage.isEmpty() ? r.message : shownMessage);
        if (!r.context.isEmpty() && r.context != QLatin1String("No context provided")) {
            lines << QStringLiteral("Where/Context: ") + r.context;
        }
        const QString hint = jsonAsText(data.value(QStringLiteral("reason_hint")));
        if (!hint.isEmpty()) {
            lines << QStringLiteral("Why It Happened / Hint: ") + hint;
        }
        if (!r.library.isEmpty() && r.library != kUnknown) {
            lines << QStringLiteral("Library: ") + r.library;
        }
        if (r.errorType == QLatin1String("Custom Error")) {
            lines << QStringLiteral("Detail: ") + r.trace;
        } else if (!r.trace.isEmpty() && r.trace != QLatin1String("No stack trace available")) {
            lines << QStringLiteral("Trace:");
            lines << r.trace.split(QLatin1Char('\n')).mid(0, 10);
        }
        if (!r.attachmentPaths.isEmpty()) {
            QStringList names;
            for (const QString& p : r.attachmentPaths) {
                names << p.section(QLatin1Char('/'), -1);
            }
            lines << QStringLiteral("Artifacts: ") + names.join(QStringLiteral(", "));
        }
        QJsonObject rest;
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (!bodyKeys.contains(it.key())) {
                rest.insert(it.key(), it.value());
            }
        }
        if (!rest.isEmpty()) {
            lines << QStringLiteral("Additional Data: ") +
                         orderedCompactJson(rest, r.additionalDataOrder);
        }
        lines << QString(60, QLatin1Char('-'));
    }
    return lines.join(QLatin1Char('\n'));
}
