// Silent printing of a PDF on this computer's document printer, through the system's print
// queue. The document is written to this user's private folder (0600) and removed as soon as the
// print system has answered: the spooler keeps its own copy.

#include "retail/print/document_printer.h"
#include "retail/print/retail_pdf_open.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QFile>
#include <QSet>

namespace retail_pdf_open {

namespace {

const QString kAlreadyPrinting = QStringLiteral("Already printing this; one copy is on its way.");
const QString kSwitchedOff = QStringLiteral("The document printer is switched off.");
const QString kNoneChosen = QStringLiteral("No document printer has been chosen.");
const QString kNoPrinter =
    QStringLiteral("This computer has no printer set up. Add one in Printers.");
const QString kNotSaved = QStringLiteral("The document could not be saved for printing.");

// The names of the documents whose print is running.
QSet<QString>& printing()
{
    // Holds titles as given, before safeStem, so two titles that clean to the same file name still
    // count as different documents.
    static QSet<QString> names;
    return names;
}

// One text for the whole process: overlapping prints overwrite it, so the detail in a job's own
// result is the one tied to that job.
QString& lastMessage()
{
    static QString text;
    return text;
}

// The default sink. A refusal carries the print system's reason, a success the printer it
// reported.
QCoro::Task<RetailPrintResult> lpPrint(RetailPrintJob job)
{
    const SilentPrintResult sent =
        co_await DocumentPrinter::printPdfFile(job.path, job.printer, job.copies);
    if (sent.error) {
        const RetailPrintResult failed{RetailPrintOutcome::failed, *sent.error};
        co_return failed;
    }
    const RetailPrintResult printed{RetailPrintOutcome::printed, sent.printer};
    co_return printed;
}

// The first call also registers, once, a reset hook that restores lpPrint and clears the running
// titles and the last message. printPdfDocument therefore calls this before it touches either of
// them.
RetailPrintSink& sink()
{
    static RetailPrintSink s = lpPrint;
    static const bool hooked = [] {
        platform::onReset([] {
            s = lpPrint;
            printing().clear();
            lastMessage().clear();
        });
        return true;
    }();
    (void)hooked;
    return s;
}

// Keeps lastPrintMessage and the result's detail equal. An outcome decided in this code must be
// returned through here, or the two drift apart.
RetailPrintResult ended(RetailPrintOutcome outcome, const QString& message)
{
    lastMessage() = message;
    return RetailPrintResult{outcome, message};
}

QCoro::Task<RetailPrintResult> printOnce(QByteArray bytes, QString name, bool automatic)
{
    // Cleared first, so that an exception below does not leave an earlier job's text standing as
    // this one's.
    lastMessage().clear();
    const DocumentPrinterConfig config = co_await DocumentPrinter::load();
    // Checked before anything is written, so a skipped automatic print leaves no file behind. A
    // print that is not automatic ignores the switch.
    if (automatic && !config.printsAutomatically()) {
        co_return ended(RetailPrintOutcome::skipped,
                        config.isChosen() ? kSwitchedOff : kNoneChosen);
    }
    QString error;
    const QString fileName = safeStem(name) + QLatin1Char('-') +
                             QString::number(platform::clock().nowMs()) + QStringLiteral(".pdf");
    const std::optional<QString> path = writePrivateFile(bytes, fileName, &error);
    if (!path) {
        qDebug().noquote() << QStringLiteral("[RETAIL_PDF] write failed: ") + error;
        co_return ended(RetailPrintOutcome::failed, kNotSaved);
    }
    QString printer = config.printerName;
    int copies = config.copies;
    // The configured number of copies belongs to the chosen printer; the system's default gets one
    // copy whatever that number is.
    if (!config.isChosen()) {
        const std::optional<QString> fallback = co_await DocumentPrinter::systemDefault();
        printer = fallback.value_or(QString());
        copies = 1;
    }
    // Blank covers both a configured name of spaces and a system without a default. The file was
    // written above, so it has to be removed before returning.
    if (printer.trimmed().isEmpty()) {
        QFile::remove(*path);
        co_return ended(RetailPrintOutcome::failed, kNoPrinter);
    }
    const RetailPrintJob job{printer, name, copies, bytes, *path};
    // A copy is held across the await, so that setPrintSink or a reset in the meantime cannot
    // destroy the function whose coroutine is still running.
    const RetailPrintSink send = sink();
    RetailPrintResult result;
    try {
        result = co_await send(job);
    } catch (...) {
        // The file goes before the exception travels on to printPdfDocument, which frees the
        // title.
        QFile::remove(*path);
        throw;
    }
    QFile::remove(*path);
    switch (result.outcome) {
    case RetailPrintOutcome::printed:
        // Reports the printer that was asked for, not the detail the sink answered with.
        co_return ended(RetailPrintOutcome::printed, printer);
    case RetailPrintOutcome::failed:
        qDebug().noquote() << QStringLiteral("[RETAIL_PDF] silent print failed: ") + result.detail;
        break;
    case RetailPrintOutcome::opened:
    case RetailPrintOutcome::skipped:
        break;
    }
    co_return ended(result.outcome, result.detail);
}

} // namespace

void setPrintSink(RetailPrintSink s)
{
    // A job already handed over keeps the sink it copied; only later jobs see the new one.
    sink() = s ? std::move(s) : RetailPrintSink(lpPrint);
}

QString lastPrintMessage()
{
    return lastMessage();
}

QCoro::Task<RetailPrintResult> printPdfDocument(QByteArray bytes, QString title, bool automatic)
{
    (void)sink();
    if (printing().contains(title)) {
        co_return ended(RetailPrintOutcome::skipped, kAlreadyPrinting);
    }
    // Nothing is awaited between the check and this insert, so two calls on one thread cannot both
    // get through with the same title.
    printing().insert(title);
    RetailPrintResult result;
    try {
        result = co_await printOnce(bytes, title, automatic);
    } catch (...) {
        // The title is freed on the exception path as well; left in the set, it would make later
        // prints of that title be skipped until a reset.
        printing().remove(title);
        throw;
    }
    printing().remove(title);
    co_return result;
}

} // namespace retail_pdf_open
