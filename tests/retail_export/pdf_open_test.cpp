/*
 * Checks how PDF and attachment bytes are written to disk and handed to the URL opener, using a
 * temporary directory tree, a settable clock and an opener that records what it is given. The
 * folder settings and the harness objects outlive a single test, so the fixture sets them up
 * before each test and clears the folders afterwards. The tests then compare return values,
 * recorded URLs and the files actually found on disk.
 */
#include "harness.h"
#include "platform/memory_platform.h"
#include "retail/print/retail_pdf_open.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace rpo = retail_pdf_open;

class PdfOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        kbtest::clock().setWallTime(QDateTime::fromMSecsSinceEpoch(1800000000123));
        kbtest::urlOpener().opened.clear();
        kbtest::urlOpener().succeed = true;
        // Only tmp is created below. Downloads and Documents stay absent, which lets the save test
        // see the fall-back from one to the other.
        rpo::setFolders(root.filePath(QStringLiteral("Downloads")),
                        root.filePath(QStringLiteral("Documents")),
                        root.filePath(QStringLiteral("tmp")));
        QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    }
    void TearDown() override { rpo::setFolders({}, {}, {}); }

    QStringList filesIn(const QString& folder) const
    {
        // Hidden files are listed too, so a leftover under a dotted name would show. A folder that
        // does not exist gives an empty list.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir root;
};

TEST_F(PdfOpenTest, OnlyAttachableTypesReachTheOpenerFromThePrivateFolder)
{
    struct Case {
        QString name;
        bool opened;
        QString fileName; // as written, when opened
    };
    // The last suffix decides: invoice.pdf.sh is refused although .pdf occurs in it. In an
    // accepted name the colon and slash become underscores, the clock's milliseconds go before the
    // suffix and the suffix is lowercased.
    const QList<Case> cases{
        {QStringLiteral("report.pdf"), true, QStringLiteral("report-1800000000123.pdf")},
        {QStringLiteral("Scan: 3/4.JPG"), true, QStringLiteral("Scan_ 3_4-1800000000123.jpg")},
        {QStringLiteral("run.desktop"), false, {}},
        {QStringLiteral("invoice.pdf.sh"), false, {}},
        {QStringLiteral("notes"), false, {}},
        {QStringLiteral("x.p/df"), false, {}},
        {QStringLiteral("tool.exe"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        kbtest::urlOpener().opened.clear();
        const QString folder = rpo::privateFolder();
        ASSERT_FALSE(folder.isEmpty());
        const QStringList before = filesIn(folder);
        EXPECT_EQ(rpo::openAttachmentBytes("content", c.name), c.opened);
        if (!c.opened) {
            EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
            EXPECT_EQ(filesIn(folder), before); // nothing written
            continue;
        }
        ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
        const QString path = kbtest::urlOpener().opened.first().toLocalFile();
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), folder);
        EXPECT_EQ(info.fileName(), c.fileName);
        // Once owner read and write are masked out no bit may remain, so an execute, group or
        // other permission fails the test. Qt has separate flags for the owner and the current
        // user, hence both pairs.
        EXPECT_EQ(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                         QFile::WriteUser),
                  QFileDevice::Permissions());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("content"));
        QFile::remove(path);
    }
    const QFileInfo dir(rpo::privateFolder());
    EXPECT_EQ(dir.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther |
                                   QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
}

TEST_F(PdfOpenTest, ALinkInPlaceOfThePrivateFolderIsNeverWrittenThrough)
{
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString planted =
        QDir(root.filePath(QStringLiteral("tmp"))).filePath(QStringLiteral("kavrobooks-open-%1").arg(::getuid()));
    // The link takes the name the private folder has for this user, so following it would put the
    // files in elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, planted));
    EXPECT_FALSE(rpo::openAttachmentBytes("x", QStringLiteral("a.pdf")));
    EXPECT_FALSE(rpo::openPdfDocument("x", QStringLiteral("a")));
    EXPECT_TRUE(filesIn(elsewhere).isEmpty());
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
}

TEST_F(PdfOpenTest, SaveGoesToDownloadsElseDocumentsUnderASafeName)
{
    // Downloads does not exist yet, so the file lands in Documents, which the save has to create.
    EXPECT_TRUE(rpo::savePdfDocument("%PDF", QStringLiteral("Invoice #12/Acme")));
    EXPECT_EQ(filesIn(root.filePath(QStringLiteral("Documents"))),
              QStringList{QStringLiteral("Invoice _12_Acme-1800000000123.pdf")});

    QDir().mkpath(root.filePath(QStringLiteral("Downloads")));
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(rpo::savePdfDocument("%PDF", QStringLiteral("Invoice 13")));
    EXPECT_EQ(filesIn(root.filePath(QStringLiteral("Downloads"))),
              QStringList{QStringLiteral("Invoice 13-1800000000124.pdf")});
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());

    EXPECT_TRUE(rpo::openPdfDocument("%PDF", QStringLiteral("Quote 7")));
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_EQ(QFileInfo(kbtest::urlOpener().opened.first().toLocalFile()).fileName(),
              QStringLiteral("Quote 7-1800000000124.pdf"));
    // The opener now reports failure, and that result has to come back through openPdfDocument.
    kbtest::urlOpener().succeed = false;
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rpo::openPdfDocument("%PDF", QStringLiteral("Quote 8")));
}

} // namespace
