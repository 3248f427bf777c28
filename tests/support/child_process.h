#pragma once

// Several tills in one test: the test program runs again as a child process that runs only the
// tests a filter names, with role variables added to its environment, and gets its own temporary
// home like any test. A child test checks its role with isChild() and skips without one; it talks
// back in lines "TAG word…" on its standard output and may wait for the parent's stop request.

#include "harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <optional>

namespace kbtest {

// Names the file whose appearance asks a child to stop.
inline const char* const kChildStopVar = "KB_CHILD_STOP";

// The parent's side of one child. The destructor kills a child still running.
class ChildProcess {
public:
    ChildProcess(const QString& testFilter, const QList<QPair<QString, QString>>& vars)
    {
        static int made = 0;
        m_stopFile = home() + QStringLiteral("/child-stop-%1").arg(++made);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& v : vars) {
            env.insert(v.first, v.second);
        }
        env.insert(QString::fromLatin1(kChildStopVar), m_stopFile);
        m_process.setProcessEnvironment(env);
        // Its log goes where ours goes, so a full pipe never stalls it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=") + testFilter});
    }
    ~ChildProcess()
    {
        if (running()) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // The words after `tag` on the first whole output line starting "tag "; none when the child
    // printed none within `cap` or ended first.
    std::optional<QStringList> awaitLine(const QString& tag, std::chrono::milliseconds cap)
    {
        std::optional<QStringList> words;
        waitUntil(
            [&] {
                words = findLine(tag);
                return words.has_value() || !running();
            },
            cap);
        return words ? words : findLine(tag);
    }

    // True when the child ended within `cap`, by itself, with exit code 0.
    bool awaitExit(std::chrono::milliseconds cap)
    {
        waitUntil([&] { return !running(); }, cap);
        return !running() && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    // Asks the child to stop (it sees this in awaitStopRequest).
    void requestStop()
    {
        QFile marker(m_stopFile);
        (void)marker.open(QIODevice::WriteOnly);
    }

    // Everything the child printed so far.
    QByteArray output()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    // The end of it, for failure messages.
    std::string tail() { return output().right(3000).toStdString(); }

private:
    std::optional<QStringList> findLine(const QString& tag)
    {
        const QByteArray start = tag.toUtf8() + ' ';
        const QList<QByteArray> lines = output().split('\n');
        // The last piece is a line still being written.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.startsWith(start)) {
                return QString::fromUtf8(line.mid(start.size())).split(QLatin1Char(' '));
            }
        }
        return std::nullopt;
    }

    QProcess m_process;
    QByteArray m_out;
    QString m_stopFile;
};

// Whether this process is a child started with `var` set to `role`.
inline bool isChild(const char* var, const char* role)
{
    return qgetenv(var) == role;
}

// Whether this process was started as any child at all, through `var`.
inline bool isAnyChild(const char* var)
{
    return qEnvironmentVariableIsSet(var);
}

// One line "tag word…" for the parent's awaitLine.
inline void tellParent(const QString& tag, const QStringList& words)
{
    const QByteArray line = (tag + QLatin1Char(' ') + words.join(QLatin1Char(' '))).toUtf8();
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Waits at most `cap` for the parent's requestStop; false when it did not come.
inline bool awaitStopRequest(std::chrono::milliseconds cap)
{
    const QString marker = qEnvironmentVariable(kChildStopVar);
    return !marker.isEmpty() && waitUntil([&] { return QFile::exists(marker); }, cap);
}

} // namespace kbtest
