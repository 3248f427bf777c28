/*
 * Writes PDF and attachment bytes to disk under names it builds itself, then either leaves the
 * file for the user or hands it to the desktop's default application. Saving goes to Downloads or
 * Documents; opening goes through writePrivateFile into a per-user folder under the temporary
 * location, which privateFolder creates and checks again on each call. Stems are cleaned by
 * safeStem, given a millisecond stamp, and the finished name is checked by inside before a file is
 * created. Save and open answer true or false and put the reason for a failure in the debug log.
 * The folder overrides are process-wide state replaced by setFolders.
 */
#include "retail/print/retail_pdf_open.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/url_opener.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace retail_pdf_open {

namespace {

// Overrides for the three base folders. An empty one means the platform's standard location is
// looked up at the moment of use.
struct Folders {
    QString downloads;
    QString documents;
    QString temporary;
};

// Built on first use and returned by reference, so that setFolders can replace the value in place.
Folders& folders()
{
    static Folders f;
    return f;
}

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes a new file (never through an existing name or link), readable by this user only.
QString writeNew(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // NewOnly makes the open fail when the path already exists, so two files with the same stem
    // and the same millisecond end in an error, not in one overwriting the other. The function
    // answers the error text, empty on success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return file.errorString();
    }
    file.setPermissions(kOwnerOnlyFile);
    // A short write, as on a full disk, counts as a failure. The error text is taken before close
    // and remove, which may change it, and the partial file is then deleted.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.close();
        file.remove();
        return error;
    }
    file.close();
    return {};
}

// The path of `fileName` in `folder`, or none when it would leave the folder.
std::optional<QString> inside(const QString& folder, const QString& fileName)
{
    // Three refusals: a slash anywhere, a leading dot (which covers "..", and hidden names), and a
    // path whose parent is not the folder itself. "a/b.pdf" fails the first, "..x.pdf" the second.
    const QString path = QDir(folder).filePath(fileName);
    if (fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.')) ||
        QFileInfo(path).absolutePath() != QDir(folder).absolutePath()) {
        return std::nullopt;
    }
    return path;
}

// Milliseconds since the epoch, so that repeated saves of one document get names of their own.
QString stamp()
{
    return QString::number(platform::clock().nowMs());
}

// Writes into the private folder and hands the file to the default application.
QString writeAndOpen(const QByteArray& bytes, const QString& fileName)
{
    QString error;
    const std::optional<QString> path = writePrivateFile(bytes, fileName, &error);
    if (!path) {
        return error;
    }
    // The file is left in place after the hand-over, since the application may read it only after
    // openUrl has returned.
    if (!platform::urlOpener().openUrl(QUrl::fromLocalFile(*path))) {
        return QStringLiteral("no application opened ") + *path;
    }
    return {};
}

} // namespace

// Entries are lower case and without the dot. openableExtension relies on both, as it strips the
// dot and lower-cases before it looks here.
const QStringList& attachmentExtensions()
{
    static const QStringList list{
        QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("png"),  QStringLiteral("webp"), QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("csv"),  QStringLiteral("txt")};
    return list;
}

// One QChar in gives one out, so the length stays the same: "Inv/12é" becomes "Inv_12_". The ASCII
// ranges are spelled out so that accented letters and the digits of other scripts are replaced
// too. Dots are kept, so a name that starts with one is later refused by inside.
QString safeStem(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('_') || c == QLatin1Char('-') ||
                          c == QLatin1Char('.') || c == QLatin1Char(' ');
        out.append(kept ? c : QLatin1Char('_'));
    }
    return out;
}

std::optional<QString> openableExtension(const QString& displayName)
{
    static const QRegularExpression shape(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
    // Only the text from the last dot counts: "a.pdf.sh" gives ".sh" and is refused, "a.b.PDF"
    // gives ".PDF" and passes.
    const qsizetype dot = displayName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    const QString ext = displayName.mid(dot);
    if (!shape.match(ext).hasMatch() || !attachmentExtensions().contains(ext.mid(1).toLower())) {
        return std::nullopt;
    }
    // The case is kept as displayed; openAttachmentBytes uses the length to cut the stem and
    // lower-cases the extension itself.
    return ext;
}

// `error` must point to a string: each outcome writes to it, and success leaves it empty.
std::optional<QString> writePrivateFile(const QByteArray& bytes, const QString& fileName, QString* error)
{
    const QString folder = privateFolder();
    if (folder.isEmpty()) {
        *error = QStringLiteral("no private folder for opened files");
        return std::nullopt;
    }
    const std::optional<QString> path = inside(folder, fileName);
    if (!path) {
        *error = QStringLiteral("the file name leaves the folder");
        return std::nullopt;
    }
    *error = writeNew(*path, bytes);
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QString privateFolder()
{
    const QString base = folders().temporary.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                             : folders().temporary;
    // The user id keeps people who share one temporary location apart: user 1000 gets a folder
    // ending in "-1000".
    const QString folder =
        QDir(base).filePath(QStringLiteral("kavrobooks-open-%1").arg(::getuid()));
    // The result is not looked at, because mkpath also succeeds for a folder that was there
    // before; the checks below decide in both cases.
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    // Another user's folder, or a link planted in its place, is never written into.
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid()) {
        return {};
    }
    // Applied on each call, so a folder left with wider permissions is narrowed before its path is
    // given out.
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner)) {
        return {};
    }
    return info.absoluteFilePath();
}

bool savePdfDocument(const QByteArray& bytes, const QString& name)
{
    QString folder = folders().downloads.isEmpty()
                         ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                         : folders().downloads;
    // Downloads is used only when it already exists. The Documents fallback may be missing, as
    // mkpath below creates it.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = folders().documents.isEmpty()
                     ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                     : folders().documents;
    }
    QString error;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        error = QStringLiteral("no Downloads or Documents folder");
    } else {
        // "Quote 7" saved at 1700000000000 becomes "Quote 7-1700000000000.pdf".
        const std::optional<QString> path =
            inside(folder, safeStem(name) + QLatin1Char('-') + stamp() + QStringLiteral(".pdf"));
        error = path ? writeNew(*path, bytes) : QStringLiteral("the name leaves the folder");
        if (error.isEmpty()) {
            qDebug().noquote() << QStringLiteral("[RETAIL_PDF] saved to ") + *path;
            return true;
        }
    }
    qDebug().noquote() << QStringLiteral("[RETAIL_PDF] save failed: ") + error;
    return false;
}

bool openPdfDocument(const QByteArray& bytes, const QString& name)
{
    const QString error =
        writeAndOpen(bytes, safeStem(name) + QLatin1Char('-') + stamp() + QStringLiteral(".pdf"));
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[RETAIL_PDF] open failed: ") + error;
        return false;
    }
    return true;
}

bool openAttachmentBytes(const QByteArray& bytes, const QString& displayName)
{
    const std::optional<QString> ext = openableExtension(displayName);
    QString error;
    if (!ext) {
        error = QStringLiteral("files of this type are not opened from here");
    } else {
        // For "Scan.A.PDF" the extension is ".PDF", the stem "Scan.A" and the file
        // "Scan.A-<ms>.pdf". Only the stem needs cleaning, as the extension has already matched
        // the allowed list.
        const QString stem = displayName.left(displayName.size() - ext->size());
        error = writeAndOpen(bytes, safeStem(stem) + QLatin1Char('-') + stamp() + ext->toLower());
    }
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[RETAIL_ATTACHMENT] open failed: ") + error;
        return false;
    }
    return true;
}

void setFolders(const QString& downloads, const QString& documents, const QString& temporary)
{
    // All three are replaced together. The next save or open sees the new values, because
    // folders() is read on each call.
    folders() = Folders{downloads, documents, temporary};
}

} // namespace retail_pdf_open
