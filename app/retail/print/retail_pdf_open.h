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

// Where the files go instead of the user's folders (tests); an empty text restores them.
void setFolders(const QString& downloads, const QString& documents, const QString& temporary);

// Printing a PDF silently on this computer's document printer.
enum class RetailPrintOutcome { printed, opened, skipped, failed };

struct RetailPrintResult {
    RetailPrintOutcome outcome = RetailPrintOutcome::failed;
    // printed: the printer's name; failed: the reason; skipped: why, when there is one.
    QString detail;
};

// What is handed to the print system: one document for one printer.
struct RetailPrintJob {
    QString printer;
    QString title;
    int copies = 1;
    QByteArray bytes;
};

// Prints `bytes` on the chosen document printer (the "document_printer_name" preference) or the
// system's default, silently. Skipped when a document of the same title is still printing
// ("Already printing this; one copy is on its way.") or, when `automatic`, while no document
// printer is chosen. Failed with the reason when there is no printer at all or the print system
// refuses.
QCoro::Task<RetailPrintResult> printPdfDocument(QByteArray bytes, QString title,
                                                bool automatic = false);

// Where print jobs go: by default the system's print queue (lp), with the PDF opened in the
// viewer when the computer has no print command. Tests put a recorder here; a reset leaves a
// sink that prints nothing and answers failed.
using RetailPrintSink = std::function<QCoro::Task<RetailPrintResult>(RetailPrintJob)>;
void setPrintSink(RetailPrintSink sink);

} // namespace retail_pdf_open
