/*
 * Runs exports from start to finish in a real window, with the harness answering for the file
 * picker, the URL opener, the clock and the folders. A test queues the picker's answer first, then
 * calls run or saveBytes, which wait for completion, and then looks at the written file, the
 * opened URLs, the log and the snack bar. The fixture attaches the overlay layer to its window,
 * and the snack helpers read the message and colour back from there.
 */
#include "harness.h"
#include "platform/folder_services.h"
#include "retail/services/retail_export.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Compared exactly with the most frequent pixel colour of the snack bar, so a change of the
// success or error colour has to be repeated here.
const QColor kGreen(0x15, 0x80, 0x3D);
const QColor kRed(0xB9, 0x1C, 0x1C);

// The title also feeds the suggested file name, where "Stock list" becomes "Stock-list", and the
// three rows give the "3 row(s)" in the messages.
RetailExportTable threeRows()
{
    RetailExportTable t;
    t.title = "Stock list";
    t.columns = {"Item", "Qty"};
    t.rows = {{"Apples", "3"}, {"Pears", "4"}, {"Figs", "5"}};
    return t;
}

// A file that cannot be opened reads as empty, which never equals the non-empty bytes the tests
// expect.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExportRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the time stamp in suggested names. Single-digit month, day, hour and minute also
        // show the zero padding: 20260309-0705.
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 9), QTime(7, 5)));
        m_window.resize(900, 700);
        m_window.show();
        (void)QTest::qWaitForWindowExposed(&m_window);
        // Must come before any export: the snack helpers call through OverlayLayer::of(&m_window)
        // without a null check.
        OverlayLayer::attach(&m_window);
    }

    // Returns only when the export has finished, so the expectations after it need no waiting of
    // their own.
    void run(RetailExportFormat format, const RetailExportTable& table)
    {
        kbtest::wait(RetailExport::run(QPointer<QWidget>(&m_window), format, table));
    }

    // Gives an empty string when there is no snack bar or no label with that object name.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&m_window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    // The colour most of the snack bar is painted in.
    QColor snackColour()
    {
        // Without a snack bar the result is an invalid colour, which equals neither constant
        // above.
        QWidget* snack = OverlayLayer::of(&m_window)->snackBar();
        if (!snack) {
            return {};
        }
        const QImage img = snack->grab().toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // Forces full opacity, so that pixels differing only in alpha count as one colour
                // and the result can equal the opaque constants.
                ++counts[img.pixel(x, y) | 0xFF000000];
            }
        }
        QRgb best = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // On a tie the colour met first in the hash wins, and that order is not defined; the
            // background has to be clearly the largest area.
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return QColor(best);
    }

    QWidget m_window;
};

TEST_F(ExportRunTest, OpenedFileIsReportedWithItsRowCount)
{
    // Chosen without an extension, so the expected path below also shows that .xlsx is appended.
    const QString chosen = QDir(kbtest::home()).filePath(QStringLiteral("mine"));
    kbtest::filePicker().saveAnswers.push_back(chosen);
    run(RetailExportFormat::excel, threeRows());

    const QString path = chosen + QStringLiteral(".xlsx");
    // The picker records the suggested name: title with a hyphen for the space, the fixed time,
    // then the extension.
    EXPECT_EQ(kbtest::filePicker().calls,
              QStringList{"pickSavePath:Stock-list-20260309-0705.xlsx"});
    const FileSaveOptions& o = kbtest::filePicker().lastSave;
    EXPECT_EQ(o.title, QStringLiteral("Save export"));
    EXPECT_EQ(o.directory, kbtest::appFolders().downloads());
    EXPECT_EQ(o.nameFilters, QStringList{"XLSX (*.xlsx)"});
    // The workbook is built a second time here, so the test also needs equal tables to give
    // identical bytes at the same clock time.
    EXPECT_EQ(readAll(path), RetailExport::xlsxBytes(threeRows()));
    EXPECT_EQ(kbtest::urlOpener().opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(snackText(), QStringLiteral("Exported 3 row(s) to ") + path);
    EXPECT_EQ(snackColour(), kGreen);
}

TEST_F(ExportRunTest, ExtensionIsAddedUnlessPresentInAnyCase)
{
    // An upper-case extension already counts as present; a second .xlsx after it would be the
    // mistake.
    const QString upper = QDir(kbtest::home()).filePath(QStringLiteral("REPORT.XLSX"));
    kbtest::filePicker().saveAnswers.push_back(upper);
    run(RetailExportFormat::excel, threeRows());
    EXPECT_TRUE(QFileInfo::exists(upper));
    EXPECT_FALSE(QFileInfo::exists(upper + QStringLiteral(".xlsx")));

    const QString lower = QDir(kbtest::home()).filePath(QStringLiteral("report"));
    kbtest::filePicker().saveAnswers.push_back(lower);
    run(RetailExportFormat::csv, threeRows());
    EXPECT_EQ(readAll(lower + QStringLiteral(".csv")), RetailExport::csvBytes(threeRows()));
}

TEST_F(ExportRunTest, NotOpenedPointsToTheFile)
{
    const QString chosen = QDir(kbtest::home()).filePath(QStringLiteral("list.csv"));
    kbtest::filePicker().saveAnswers.push_back(chosen);
    // The file is written but cannot be opened. That still counts as a success, so the message
    // names the path and the bar stays green.
    kbtest::urlOpener().succeed = false;
    run(RetailExportFormat::csv, threeRows());
    EXPECT_TRUE(QFileInfo::exists(chosen));
    EXPECT_EQ(snackText(),
              QStringLiteral("Saved to ") + chosen + QStringLiteral(" \u2014 open it from there."));
    EXPECT_EQ(snackColour(), kGreen);
}

TEST_F(ExportRunTest, CancelWritesNothingAndSaysNothing)
{
    // An empty answer means that the user closed the dialog.
    kbtest::filePicker().saveAnswers.push_back(std::nullopt);
    run(RetailExportFormat::csv, threeRows());
    EXPECT_EQ(kbtest::filePicker().calls.size(), 1);
    // Downloads is where an export goes when there is no dialog at all, so a cancel wrongly taken
    // for that case would leave a file here.
    EXPECT_TRUE(QDir(kbtest::appFolders().downloads())
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
    EXPECT_EQ(OverlayLayer::of(&m_window)->snackBar(), nullptr);
}

TEST_F(ExportRunTest, SameSizeFileIsReplaced)
{
    const QString chosen = QDir(kbtest::home()).filePath(QStringLiteral("same.csv"));
    const QByteArray fresh = RetailExport::csvBytes(threeRows());
    QFile stale(chosen);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Old content of exactly the new length: comparing sizes could not tell whether the file was
    // replaced, so the bytes are compared.
    stale.write(QByteArray(fresh.size(), 'x'));
    stale.close();
    kbtest::filePicker().saveAnswers.push_back(chosen);
    run(RetailExportFormat::csv, threeRows());
    EXPECT_EQ(readAll(chosen), fresh);
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Exported 3 row(s) to ")));
}

TEST_F(ExportRunTest, UnwritableFolderFailsInRed)
{
    // A "folder" that is a file cannot be written into, whatever the test's rights.
    const QString blocker = QDir(kbtest::home()).filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString chosen = blocker + QStringLiteral("/out.csv");
    kbtest::filePicker().saveAnswers.push_back(chosen);
    run(RetailExportFormat::csv, threeRows());
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Export failed: ")))
        << snackText().toStdString();
    // Some reason has to follow the prefix; its wording is left open because it can differ between
    // systems.
    EXPECT_GT(snackText().size(), QStringLiteral("Export failed: ").size());
    EXPECT_EQ(snackColour(), kRed);
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
}

TEST_F(ExportRunTest, NoDialogSavesToDownloads)
{
    // Unlike a cancel, an unavailable dialog does not stop the export: it is logged, and the file
    // goes to Downloads under the suggested name.
    kbtest::filePicker().saveUnavailable = QStringLiteral("no display");
    run(RetailExportFormat::csv, threeRows());
    const QString path =
        kbtest::appFolders().downloads() + QStringLiteral("/Stock-list-20260309-0705.csv");
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("[RETAIL_EXPORT] save dialog unavailable: no display")));
    EXPECT_TRUE(kbtest::filePicker().calls.isEmpty());
    EXPECT_EQ(readAll(path), RetailExport::csvBytes(threeRows()));
    EXPECT_EQ(snackText(), QStringLiteral("Exported 3 row(s) to ") + path);
}

TEST_F(ExportRunTest, SaveBytesGivesThePathOnlyWhenWritten)
{
    // Not a complete PDF, which does not matter here: the bytes must arrive unchanged.
    const QByteArray bytes("%PDF-1.4 sample");
    const QString chosen = QDir(kbtest::home()).filePath(QStringLiteral("cheque"));
    kbtest::filePicker().saveAnswers.push_back(chosen);
    const auto saved = kbtest::wait(RetailExport::saveBytes(
        bytes, QStringLiteral("cheque.pdf"), QStringLiteral("pdf"), QStringLiteral("Save cheque")));
    EXPECT_EQ(saved, chosen); // no extension appended
    EXPECT_EQ(readAll(chosen), bytes);
    EXPECT_EQ(kbtest::filePicker().lastSave.title, QStringLiteral("Save cheque"));
    EXPECT_EQ(kbtest::filePicker().lastSave.nameFilters, QStringList{"PDF (*.pdf)"});

    kbtest::filePicker().saveAnswers.push_back(std::nullopt);
    // An empty extension must give a dialog without name filters, and a cancel returns no path.
    EXPECT_EQ(kbtest::wait(RetailExport::saveBytes(bytes, "a.bin", QString())), std::nullopt);
    EXPECT_TRUE(kbtest::filePicker().lastSave.nameFilters.isEmpty());

    // The parent folders do not exist and are not created, so the write fails. The caller gets the
    // same empty result as after a cancel; only the log line tells the two apart.
    kbtest::filePicker().saveAnswers.push_back(
        QDir(kbtest::home()).filePath(QStringLiteral("missing/dir/a.bin")));
    EXPECT_EQ(kbtest::wait(RetailExport::saveBytes(bytes, "a.bin", QString())), std::nullopt);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL_EXPORT] write failed: ")));
}

} // namespace
