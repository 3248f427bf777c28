// Silent printing of a PDF on this computer's document printer, through the system's print
// queue. The title and the printer go to the print command as separate arguments, never through
// a shell; the document is written to this user's private folder first and removed afterwards.

#include "retail/print/document_printer_section.h"
#include "retail/print/retail_pdf_open.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QCoroProcess>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace retail_pdf_open {

namespace {

constexpr int kPrintTimeoutMs = 30000;

const QString kNoPrinter = QStringLiteral("This computer has no printer set up. Add one in Printers.");
const QString kNotSaved = QStringLiteral("The document could not be saved for printing.");

QSet<QString>& printing()
{
    static QSet<QString> titles;
    return titles;
}

// After a reset (tests) nothing reaches a real printer until a sink is put in place.
RetailPrintSink refusingSink()
{
    return [](RetailPrintJob) -> QCoro::Task<RetailPrintResult> {
        co_return RetailPrintResult{RetailPrintOutcome::failed,
                                    QStringLiteral("No print system in this run.")};
    };
}

QCoro::Task<RetailPrintResult> systemPrint(RetailPrintJob job)
{
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) {
        // No print command on this computer: the viewer prints it instead.
        if (openPdfDocument(job.bytes, job.title)) {
            co_return RetailPrintResult{RetailPrintOutcome::opened, QString()};
        }
        co_return RetailPrintResult{RetailPrintOutcome::failed, kNotSaved};
    }
    const QString folder = privateFolder();
    if (folder.isEmpty()) {
        co_return RetailPrintResult{RetailPrintOutcome::failed, kNotSaved};
    }
    const QString path = QDir(folder).filePath(QStringLiteral("print-") +
                                               QString::number(platform::clock().nowMs()) +
                                               QStringLiteral(".pdf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(job.bytes) != job.bytes.size()) {
            file.remove();
            co_return RetailPrintResult{RetailPrintOutcome::failed, kNotSaved};
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QProcess process;
    const QStringList args{QStringLiteral("-d"), job.printer,
                           QStringLiteral("-n"), QString::number(job.copies),
                           QStringLiteral("-t"), job.title,
                           QStringLiteral("--"), path};
    const bool started = co_await qCoro(process).start(lp, args, QIODevice::ReadOnly, std::chrono::milliseconds(kPrintTimeoutMs));
    bool finished = false;
    if (started) {
        finished = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(kPrintTimeoutMs));
    }
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    const QString error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    QFile::remove(path);
    if (!started || !finished || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        QString reason = error;
        if (reason.isEmpty()) {
            reason = !started ? QStringLiteral("The print command could not be started.")
                              : QStringLiteral("The printer did not take the document in time.");
        }
        co_return RetailPrintResult{RetailPrintOutcome::failed, reason};
    }
    co_return RetailPrintResult{RetailPrintOutcome::printed, job.printer};
}

RetailPrintSink& sink()
{
    static RetailPrintSink s = systemPrint;
    static const bool hooked = [] {
        platform::onReset([] {
            s = refusingSink();
            printing().clear();
        });
        return true;
    }();
    (void)hooked;
    return s;
}

} // namespace

void setPrintSink(RetailPrintSink s)
{
    sink() = s ? std::move(s) : RetailPrintSink(systemPrint);
}

QCoro::Task<RetailPrintResult> printPdfDocument(QByteArray bytes, QString title, bool automatic)
{
    if (printing().contains(title)) {
        co_return RetailPrintResult{RetailPrintOutcome::skipped,
                                    QStringLiteral("Already printing this; one copy is on its way.")};
    }
    const QString chosen =
        platform::preferences().getString(DocumentPrinterSection::kDocumentKey).value_or(QString()).trimmed();
    if (automatic && chosen.isEmpty()) {
        co_return RetailPrintResult{RetailPrintOutcome::skipped,
                                    QStringLiteral("No document printer has been chosen.")};
    }
    const QStringList queues = DocumentPrinterSection::systemQueues();
    if (queues.isEmpty()) {
        co_return RetailPrintResult{RetailPrintOutcome::failed, kNoPrinter};
    }
    QString printer = chosen;
    if (printer.isEmpty()) {
        const QString fallback = QPrinterInfo::defaultPrinterName();
        printer = queues.contains(fallback) ? fallback : queues.first();
    }
    RetailPrintJob job{printer, title, 1, bytes};
    printing().insert(title);
    const RetailPrintSink send = sink();
    const RetailPrintResult result = co_await send(job);
    printing().remove(title);
    if (result.outcome == RetailPrintOutcome::failed) {
        qDebug().noquote() << QStringLiteral("[RETAIL_PDF] print failed: ") + result.detail;
    }
    co_return result;
}

} // namespace retail_pdf_open
