#include "cups_tools/cups_script.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace cups_tools {

namespace {

QString scriptPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("script.json"));
}

QString jobsFolder(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("jobs"));
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader never meets a
// half-written file; on failure the previous one stays.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

bool Script::write(const QString& folder) const
{
    QJsonObject o{{QStringLiteral("queues"), QJsonArray::fromStringList(queues)},
                  {QStringLiteral("lpstat_hang"), lpstatHangs},
                  {QStringLiteral("lp_hang"), lpHangs},
                  {QStringLiteral("lp_exit"), lpExit},
                  {QStringLiteral("lp_stderr"), lpStderr}};
    // The key is left out when there is no default queue, and read takes its absence to mean just
    // that.
    if (defaultQueue) {
        o.insert(QStringLiteral("default"), *defaultQueue);
    }
    return QDir().mkpath(folder) && writeWhole(scriptPath(folder), QJsonDocument(o).toJson());
}

Script Script::read(const QString& folder)
{
    Script s;
    QFile file(scriptPath(folder));
    // An empty folder would resolve to the current directory, so it is ruled out before the file
    // is opened. Either way the demo defaults are returned.
    if (folder.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return s;
    }
    // Malformed JSON gives an empty object, which means no queues and no default, unlike a missing
    // file.
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    s.queues.clear();
    for (const QJsonValue& q : o.value(QStringLiteral("queues")).toArray()) {
        s.queues << q.toString();
    }
    s.defaultQueue = o.contains(QStringLiteral("default"))
                         ? std::optional<QString>(o.value(QStringLiteral("default")).toString())
                         : std::nullopt;
    s.lpstatHangs = o.value(QStringLiteral("lpstat_hang")).toBool();
    s.lpHangs = o.value(QStringLiteral("lp_hang")).toBool();
    s.lpExit = o.value(QStringLiteral("lp_exit")).toInt();
    s.lpStderr = o.value(QStringLiteral("lp_stderr")).toString();
    return s;
}

QList<RecordedJob> recordedJobs(const QString& folder)
{
    QList<RecordedJob> jobs;
    const QDir dir(jobsFolder(folder));
    // Stops at the first number without a .json file, so a job still being written ends the list
    // there.
    for (int n = 1;; ++n) {
        QFile args(dir.filePath(QStringLiteral("%1.json").arg(n)));
        if (!args.open(QIODevice::ReadOnly)) {
            break;
        }
        RecordedJob job;
        for (const QJsonValue& a : QJsonDocument::fromJson(args.readAll()).array()) {
            job.argv << a.toString();
        }
        QFile kept(dir.filePath(QStringLiteral("%1.pdf").arg(n)));
        if (kept.open(QIODevice::ReadOnly)) {
            job.file = kept.readAll();
        }
        // Without a readable .mode file the mode keeps its default of -1.
        QFile mode(dir.filePath(QStringLiteral("%1.mode").arg(n)));
        if (mode.open(QIODevice::ReadOnly)) {
            job.mode = mode.readAll().trimmed().toInt();
        }
        jobs << job;
    }
    return jobs;
}

void recordJob(const QString& folder, const QStringList& argv, const QByteArray& file, int mode)
{
    const QDir dir(jobsFolder(folder));
    QDir().mkpath(dir.path());
    // Jobs running side by side each claim their own number.
    int n = 1;
    for (;; ++n) {
        QFile claim(dir.filePath(QStringLiteral("%1.claim").arg(n)));
        // NewOnly makes creation fail if the file exists, so two processes can't take the same
        // number. The claim file stays behind, keeping the number taken.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            break;
        }
        // Ends the search when no claim can ever succeed, as in a folder that can't be written;
        // the job then goes unrecorded.
        if (n > 100000) {
            return;
        }
    }
    // The file first: a job is complete once its arguments are there.
    writeWhole(dir.filePath(QStringLiteral("%1.pdf").arg(n)), file);
    // Written in decimal, as recordedJobs parses it: 0600 is stored as 384.
    writeWhole(dir.filePath(QStringLiteral("%1.mode").arg(n)), QByteArray::number(mode));
    writeWhole(dir.filePath(QStringLiteral("%1.json").arg(n)),
               QJsonDocument(QJsonArray::fromStringList(argv)).toJson());
}

// Gives nullopt when the file is missing or doesn't hold a number.
std::optional<qint64> lastPid(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name + QStringLiteral(".pid")));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

void recordPid(const QString& folder, const QString& name, qint64 pid)
{
    QDir().mkpath(folder);
    writeWhole(QDir(folder).filePath(name + QStringLiteral(".pid")), QByteArray::number(pid));
}

} // namespace cups_tools
