#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

} // namespace retail_pdf_open
