#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the stand-in printing tools answer, read from script.json in their state folder. Without
// a script they answer as the demo's computer: four queues, Office_Laser the default, every job
// taken.
namespace cups_tools {

// The environment variable naming the state folder (script, recorded jobs, process ids).
inline constexpr char kStateVariable[] = "KB_CUPS_TOOLS_STATE";

struct Script {
    // `lpstat -e`, one line each, written as given (spaces included).
    QStringList queues{QStringLiteral("Office_Laser"), QStringLiteral("brother_HL"),
                       QStringLiteral("zebra_GK420"), QStringLiteral("Save_as_PDF")};
    // `lpstat -d`; none: "no system default destination".
    std::optional<QString> defaultQueue = QStringLiteral("Office_Laser");
    bool lpstatHangs = false;
    bool lpHangs = false;
    // lp's exit status and standard error when it refuses a job (exit other than 0).
    int lpExit = 0;
    QString lpStderr;

    // Writes script.json into `folder`; false when it cannot.
    bool write(const QString& folder) const;
    // The script in `folder`, or the demo's when there is none.
    static Script read(const QString& folder);
};

// One job lp was given: its arguments and the bytes of the file it was asked to print.
struct RecordedJob {
    QStringList argv;
    QByteArray file;
    // The file's permission bits as lp found them (0600), -1 when it could not read them.
    int mode = -1;
};

// The jobs recorded in `folder`, oldest first.
QList<RecordedJob> recordedJobs(const QString& folder);
// Records a job (lp does this before it answers).
void recordJob(const QString& folder, const QStringList& argv, const QByteArray& file, int mode);
// The process id the tool `name` ("lp" or "lpstat") last ran as, written when it starts.
std::optional<qint64> lastPid(const QString& folder, const QString& name);
void recordPid(const QString& folder, const QString& name, qint64 pid);

} // namespace cups_tools
