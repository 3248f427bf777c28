/*
 * Keeps the printer choices for documents and labels as JSON text in the preference store, and
 * lists queues and prints by running lpstat and lp. Listing and printing both go through
 * runDocumentTool, which turns a missing tool, a failed start, a timeout or an ended process into
 * one DocumentToolRun for the caller to judge. The tool paths and limits are shared state behind
 * currentTools, so setTools has to be called before a listing or a print can succeed. Failures
 * come back as an empty list or as an error text.
 */
#include "retail/print/document_printer.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Holds the one shared set of tools. The first call also registers the reset hook; the static flag
// makes that happen once, so later calls do not pile up hooks.
DocumentPrinterTools& currentTools()
{
    static DocumentPrinterTools tools;
    static const bool hooked = [] {
        platform::onReset([] { tools = DocumentPrinterTools{}; });
        return true;
    }();
    (void)hooked;
    return tools;
}

// How one run of a printing tool ended.
struct DocumentToolRun {
    // True when the process ended by itself, even with an error code or a crash, so exitCode still
    // has to be looked at.
    bool finished = false;
    bool timedOut = false;
    // Why it did not start or finish.
    QString failure;
    // Stays -1 for a run that did not finish and is also used for a crash, so it never looks like
    // success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The 'g' format drops trailing zeros: 10000 ms reads as 10 and 1500 ms as 1.5.
QString limitSeconds(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0, 'g', 6);
}

// Awaits the end of `process` (a failed start ends it too) for at most `limit`; true when it
// ended.
QCoro::Task<bool> awaitToolEnd(QProcess* process, std::chrono::milliseconds limit)
{
    // One timer covers all the waits, because a normal run changes state more than once and each
    // change ends a wait.
    QElapsedTimer elapsed;
    elapsed.start();
    const auto changed = &QProcess::stateChanged;
    // The state is tested before waiting. A process that has already ended sends no further
    // signal, and waiting for one would use up the whole limit.
    while (process->state() != QProcess::NotRunning) {
        // Each wait gets what is left of the limit: if the tool is running after 40 ms of 10000,
        // the next wait lasts at most 9960.
        const std::chrono::milliseconds left = limit - std::chrono::milliseconds(elapsed.elapsed());
        if (left.count() <= 0) {
            co_return false;
        }
        const auto state = co_await qCoro(process, changed, left);
        // An empty result means the wait ran out of time without a state change.
        if (!state) {
            co_return false;
        }
    }
    co_return true;
}

// Runs `program` with `args` (never through a shell) and awaits its end for at most `limit`. A run
// past its limit is killed: a late lp would print after the user was told it failed.
QCoro::Task<DocumentToolRun> runDocumentTool(QString program, QStringList args,
                                             std::chrono::milliseconds limit, QString toolName)
{
    DocumentToolRun run;
    // An empty path is how tools that were never set up look, so it is reported as a failure
    // without starting a process.
    if (program.isEmpty()) {
        run.failure = toolName + QStringLiteral(" is not set up on this computer");
        co_return run;
    }
    QProcess process;
    QProcess* running = &process;
    process.start(program, args, QIODevice::ReadOnly);
    const bool ended = co_await awaitToolEnd(running, limit);
    if (!ended) {
        run.timedOut = true;
        run.failure = toolName + QStringLiteral(" did not finish in ") + limitSeconds(limit) +
                      QStringLiteral(" s");
        // After the kill the end is awaited for up to five seconds more, because destroying a
        // QProcess that still runs blocks the thread until it is gone.
        process.kill();
        const std::chrono::milliseconds reap = std::chrono::seconds(5);
        co_await awaitToolEnd(running, reap);
        co_return run;
    }
    // A failed start also leaves the process not running, so it passes the wait as ended and has
    // to be told apart here.
    if (process.error() == QProcess::FailedToStart) {
        run.failure = process.errorString();
        co_return run;
    }
    run.finished = true;
    // The exit code means nothing after a crash, so -1 stands in and printPdfFile treats the run
    // as refused.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    co_return run;
}

QCoro::Task<bool> storeChoice(QString key, DocumentPrinterConfig config)
{
    const QString text =
        QString::fromUtf8(QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact));
    const bool ok = co_await platform::preferences().setString(key, text);
    co_return ok;
}

} // namespace

// An empty optional keeps the current value. To clear the printer, pass an empty string rather
// than nullopt.
DocumentPrinterConfig DocumentPrinterConfig::copyWith(std::optional<QString> name,
                                                      std::optional<bool> on,
                                                      std::optional<int> count) const
{
    DocumentPrinterConfig out = *this;
    if (name) {
        out.printerName = *name;
    }
    if (on) {
        out.enabled = *on;
    }
    if (count) {
        out.copies = *count;
    }
    return out;
}

// The key names must match those fromJson reads, or a saved choice would come back as the default.
QJsonObject DocumentPrinterConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("printer"), printerName},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("copies"), copies}};
}

// Each field is read separately, so a wrong type in one leaves that field at its default and keeps
// the others.
DocumentPrinterConfig DocumentPrinterConfig::fromJson(const QJsonValue& json)
{
    DocumentPrinterConfig out;
    if (!json.isObject()) {
        return out;
    }
    const QJsonObject o = json.toObject();
    const QJsonValue copies = o.value(QStringLiteral("copies"));
    if (copies.isDouble()) {
        // Clamped before the cast, so a huge stored number cannot overflow.
        const double whole = std::trunc(copies.toDouble());
        // The fraction is cut off first: 3.7 gives 3, 0 gives 1 and 250 gives 9.
        out.copies = whole < 1 ? 1 : whole > 9 ? 9 : int(whole);
    }
    const QJsonValue printer = o.value(QStringLiteral("printer"));
    if (printer.isString()) {
        out.printerName = printer.toString();
    } else if (printer.isDouble() || printer.isBool()) {
        // A queue name stored as a bare number, such as 5, is still accepted and becomes the text
        // "5".
        out.printerName = printer.toVariant().toString();
    }
    // Only a JSON true turns this on; the text "true" or the number 1 leaves automatic printing
    // off.
    out.enabled =
        o.value(QStringLiteral("enabled")).isBool() && o.value(QStringLiteral("enabled")).toBool();
    return out;
}

DocumentPrinterConfig DocumentPrinterConfig::fromText(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return {};
    }
    return fromJson(doc.object());
}

// Judged by the queue name alone: the words match anywhere in it and in any case, so Print_to_PDF
// counts as virtual.
bool SystemPrinter::isVirtual() const
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("pdf")) || lower.contains(QLatin1String("onenote")) ||
           lower.contains(QLatin1String("xps")) || lower.contains(QLatin1String("fax"));
}

// Applies to runs started afterwards; a listing or print under way works on its own copy.
void DocumentPrinter::setTools(DocumentPrinterTools tools)
{
    currentTools() = std::move(tools);
}

DocumentPrinterTools DocumentPrinter::tools()
{
    return currentTools();
}

DocumentPrinterConfig DocumentPrinter::stored(const QString& key)
{
    return DocumentPrinterConfig::fromText(
        platform::preferences().getString(key).value_or(QString()));
}

QCoro::Task<DocumentPrinterConfig> DocumentPrinter::load()
{
    const DocumentPrinterConfig config = stored(kDocumentKey);
    co_return config;
}

QCoro::Task<DocumentPrinterConfig> DocumentPrinter::loadLabel()
{
    const DocumentPrinterConfig config = stored(kLabelKey);
    co_return config;
}

QCoro::Task<bool> DocumentPrinter::save(DocumentPrinterConfig config)
{
    return storeChoice(kDocumentKey, config);
}

QCoro::Task<bool> DocumentPrinter::saveLabel(DocumentPrinterConfig config)
{
    return storeChoice(kLabelKey, config);
}

QList<SystemPrinter> DocumentPrinter::sortPrinters(QList<SystemPrinter> printers)
{
    // Each rule decides only when the ones before it tie. A default PDF queue with paper queues b
    // and A sorts as A, b, PDF, since being virtual outweighs being the default. The sort is
    // stable, so names that differ only in case keep their order.
    std::stable_sort(printers.begin(), printers.end(),
                     [](const SystemPrinter& a, const SystemPrinter& b) {
                         if (a.isVirtual() != b.isVirtual()) {
                             return !a.isVirtual();
                         }
                         if (a.isDefault != b.isDefault) {
                             return a.isDefault;
                         }
                         return a.name.toLower() < b.name.toLower();
                     });
    return printers;
}

QList<SystemPrinter> DocumentPrinter::parseQueues(const QString& queueLines,
                                                  const QString& defaultLine)
{
    QStringList parts = defaultLine.split(QLatin1Char(':'));
    // Drops the text before the first colon and joins the rest again, so "system default
    // destination: office" gives office and a colon inside the name survives. A line without a
    // colon leaves an empty name, which matches no queue. The split always gives at least one
    // part, so there is one to remove.
    parts.removeFirst();
    const QString defaultName = parts.join(QLatin1Char(':')).trimmed();
    QList<SystemPrinter> printers;
    for (const QString& line : queueLines.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty()) {
            printers.append(SystemPrinter{name, name == defaultName});
        }
    }
    return sortPrinters(printers);
}

QCoro::Task<QList<SystemPrinter>> DocumentPrinter::listSystemPrinters()
{
    // One copy serves both runs, so a change of tools during the first await cannot mix two
    // settings.
    const DocumentPrinterTools t = tools();
    const QString toolName = QStringLiteral("lpstat");
    const QStringList queueArgs{QStringLiteral("-e")};
    const DocumentToolRun queues =
        co_await runDocumentTool(t.lpstat, queueArgs, t.listLimit, toolName);
    // Only a run that did not finish gives up here; the exit code is not looked at and whatever
    // was printed gets parsed.
    if (!queues.finished) {
        qDebug().noquote() << QStringLiteral("[DOC_PRINTER] listing failed: ") + queues.failure;
        co_return QList<SystemPrinter>{};
    }
    const QStringList defaultArgs{QStringLiteral("-d")};
    const DocumentToolRun chosen =
        co_await runDocumentTool(t.lpstat, defaultArgs, t.listLimit, toolName);
    if (!chosen.finished) {
        qDebug().noquote() << QStringLiteral("[DOC_PRINTER] listing failed: ") + chosen.failure;
        co_return QList<SystemPrinter>{};
    }
    const QList<SystemPrinter> printers =
        parseQueues(QString::fromLocal8Bit(queues.out), QString::fromLocal8Bit(chosen.out));
    co_return printers;
}

QCoro::Task<std::optional<QString>> DocumentPrinter::systemDefault()
{
    // Runs a full listing, so it costs two lpstat runs, and a failed listing looks the same as
    // having no default.
    const QList<SystemPrinter> printers = co_await listSystemPrinters();
    for (const SystemPrinter& p : printers) {
        if (p.isDefault) {
            const std::optional<QString> name = p.name;
            co_return name;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<SilentPrintResult> DocumentPrinter::printPdfFile(QString path, QString printer,
                                                             int copies, bool actualSize)
{
    // Holds the count within the limits used for stored choices: 0 becomes 1 and 20 becomes 9.
    const int count = std::clamp(copies, 1, 9);
    QStringList args{QStringLiteral("-d"), printer, QStringLiteral("-n"), QString::number(count)};
    if (actualSize) {
        // Turns off fitting to the page, which would change the size of a label and the bar widths
        // on it.
        args << QStringLiteral("-o") << QStringLiteral("print-scaling=none");
    }
    // The file goes last, after the options: two copies to office are started as -d office -n 2
    // and then the path.
    args << path;
    const DocumentPrinterTools t = tools();
    const QString toolName = QStringLiteral("lp");
    const DocumentToolRun run = co_await runDocumentTool(t.lp, args, t.printLimit, toolName);
    SilentPrintResult result{printer, std::nullopt};
    if (!run.finished) {
        QString why = QStringLiteral("Could not reach the printer: ") + run.failure;
        if (run.timedOut) {
            // Killed, but the spooler may already hold the job.
            why += QStringLiteral("; the job may still print");
        }
        result.error = why;
    } else if (run.exitCode != 0) {
        // What lp wrote to its error output is shown as it is; the general sentence fills in when
        // lp said nothing.
        const QString said = QString::fromLocal8Bit(run.err).trimmed();
        result.error = said.isEmpty() ? QStringLiteral("The printer refused the document.") : said;
    }
    co_return result;
}
