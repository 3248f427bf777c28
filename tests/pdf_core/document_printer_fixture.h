#pragma once
// Tests of printing through the stand-in lpstat and lp: each test gets its own state folder
// (script, recorded jobs) and the program's printing tools pointed at the stand-ins.

#include "cups_tools/cups_tools.h"
#include "harness.h"
#include "retail/print/document_printer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace printfix {

class CupsToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = QDir(kbtest::home()).filePath(QStringLiteral("cups"));
        qputenv(cups_tools::kStateVariable, state.toLocal8Bit());
        useLimits(std::chrono::seconds(10), std::chrono::seconds(60));
        script(cups_tools::Script{});
    }

    void TearDown() override { qunsetenv(cups_tools::kStateVariable); }

    void useLimits(std::chrono::milliseconds list, std::chrono::milliseconds print)
    {
        DocumentPrinter::setTools(
            {cups_tools::lpstatProgram(), cups_tools::lpProgram(), list, print});
    }

    void script(const cups_tools::Script& s) { ASSERT_TRUE(s.write(state)); }

    void storeChoice(const QString& key, const QString& text)
    {
        ASSERT_TRUE(kbtest::wait(kbtest::prefs().setString(key, text)));
    }

    QList<cups_tools::RecordedJob> jobs() const { return cups_tools::recordedJobs(state); }

    // Whether the process the stand-in `tool` last ran as is still there.
    bool stillRunning(const QString& tool) const
    {
        const std::optional<qint64> pid = cups_tools::lastPid(state, tool);
        return pid && (::kill(pid_t(*pid), 0) == 0 || errno != ESRCH);
    }

    QString state;
};

// What the poppler tool `tool` prints for `pdf` (the PDF file comes last on its command line).
inline QString popplerOutput(const QString& tool, const QStringList& options, const QByteArray& pdf)
{
    const QString path = QDir(kbtest::home()).filePath(QStringLiteral("inspected.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        return {};
    }
    file.close();
    QProcess run;
    run.start(tool, QStringList(options)
                        << path
                        << (tool == QLatin1String("pdftotext") ? QStringList{"-"} : QStringList{}));
    run.waitForFinished(20000);
    if (!qEnvironmentVariableIsEmpty("KB_KEEP_TEST_PDFS")) {
        QFile::copy(path, qEnvironmentVariable("KB_KEEP_TEST_PDFS") + QLatin1Char('/') +
                              QString::number(QDateTime::currentMSecsSinceEpoch()) +
                              QStringLiteral(".pdf"));
    }
    return QString::fromUtf8(run.readAllStandardOutput());
}

// The page size pdfinfo reads from `pdf`, as "144 x 72".
inline QString pdfPageSize(const QByteArray& pdf)
{
    const QString out = popplerOutput(QStringLiteral("pdfinfo"), {}, pdf);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+ x [0-9.]+) pts")).match(out);
    return m.hasMatch() ? m.captured(1) : out;
}

} // namespace printfix
