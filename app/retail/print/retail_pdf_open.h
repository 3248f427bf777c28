#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Saving a PDF where the user keeps downloads, and handing a PDF or a downloaded attachment to
// the system's default application. Only the file types the back office lets users attach are
// ever handed over, written into a folder only this user can read, never executable: a file a
// viewer would run (a launcher, a script) is never opened from here.
namespace retail_pdf_open {

// The types a user can attach, in the file picker's order.
const QStringList& attachmentExtensions();

// Letters, digits, underscore, hyphen, dot and space kept; every other character becomes "_".
QString safeStem(const QString& name);

// ".pdf" from "Report.PDF": the text from the display name's last dot, when it is a dot and one
// to eight letters or digits naming an attachable type; none otherwise.
std::optional<QString> openableExtension(const QString& displayName);

// Writes to Downloads (Documents when there is no Downloads folder) as
// <safe name>-<epoch ms>.pdf; false on any error.
bool savePdfDocument(const QByteArray& bytes, const QString& name);
// Writes the PDF into the private folder and opens it; false on any error.
bool openPdfDocument(const QByteArray& bytes, const QString& name);
// Writes the file as <safe name without extension>-<epoch ms><extension> into the private folder
// and opens it; false (and nothing written) for a type that cannot be attached, or on any error.
bool openAttachmentBytes(const QByteArray& bytes, const QString& displayName);

// The folder files are opened from: created for this user only (0700); empty when it cannot be.
QString privateFolder();

// Writes `bytes` as the new file `fileName` in the private folder, readable by this user only;
// its path, or none with `error` set.
std::optional<QString> writePrivateFile(const QByteArray& bytes, const QString& fileName, QString* error);

// Where the files go instead of the user's folders (tests); an empty text restores them.
void setFolders(const QString& downloads, const QString& documents, const QString& temporary);

// Printing a PDF silently on this computer's document printer.
enum class RetailPrintOutcome { printed, opened, skipped, failed };

struct RetailPrintResult {
    RetailPrintOutcome outcome = RetailPrintOutcome::failed;
    // The same text as lastPrintMessage(): the printer's name after printed, why otherwise.
    QString detail;
};

// What is handed to the print system: one document for one printer, already written to `path`
// in the private folder (removed once the print system has answered).
struct RetailPrintJob {
    QString printer;
    QString title;
    int copies = 1;
    QByteArray bytes;
    QString path;
};

// Prints `bytes` on the document printer chosen in the printer settings with its copies, else on
// the system's default with one copy, without showing anything. Skipped while a document of the
// same name is printing ("Already printing this; one copy is on its way.") and, when
// `automatic`, while the document printer does not print automatically. Failed with the reason
// when there is no printer at all or the print system refuses. Never answers opened.
QCoro::Task<RetailPrintResult> printPdfDocument(QByteArray bytes, QString title,
                                                bool automatic = false);

// The text the last printPdfDocument call ended with (see RetailPrintResult::detail).
QString lastPrintMessage();

// Where print jobs go: by default the system's print queue (lp, see DocumentPrinter). Tests put
// a recorder here; an empty sink (or a reset) restores the print queue.
using RetailPrintSink = std::function<QCoro::Task<RetailPrintResult>(RetailPrintJob)>;
void setPrintSink(RetailPrintSink sink);

} // namespace retail_pdf_open
