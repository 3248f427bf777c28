/*
 * Checks the small platform services against the test's own home folder: where the app folders
 * lie, which asset paths may be read, what the network, sharing and package services answer, and
 * how a registry reset behaves. The asset test first writes real files, then points the asset
 * reader at their folder.
 */
#include "harness.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "platform/qt_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(AppFolders, LiveUnderTheTestHomeAndExist)
{
    AppFolders& f = platform::appFolders();
    for (const QString& dir : {f.support(), f.documents(), f.downloads(), f.temporary()}) {
        EXPECT_TRUE(dir.startsWith(kbtest::home())) << qPrintable(dir);
        EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
    }
    EXPECT_NE(f.support(), f.documents());
}

TEST(Assets, ReadsFilesAndRefusesPathsOutsideTheFolder)
{
    const QString dir = QDir(kbtest::home()).filePath(QStringLiteral("assets"));
    QDir().mkpath(dir + QStringLiteral("/images"));
    QFile f(dir + QStringLiteral("/images/logo.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
    f.close();
    // This file exists just outside the assets folder, so the refusals below cannot be put down to
    // a missing file.
    QFile outside(kbtest::home() + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();

    kbtest::useAssetsDir(dir);
    Assets& a = platform::assets();
    EXPECT_EQ(a.read(QStringLiteral("images/logo.png")), QByteArray("png"));
    EXPECT_FALSE(a.read(QStringLiteral("images/missing.png")).has_value());
    EXPECT_FALSE(a.read(QStringLiteral("../secret.txt")).has_value());
    // From images one step up is the assets folder and the second leaves it, ending at the same
    // secret.txt although the path starts inside.
    EXPECT_FALSE(a.read(QStringLiteral("images/../../secret.txt")).has_value());
    EXPECT_FALSE(a.read(outside.fileName()).has_value());
    EXPECT_TRUE(a.filePath(QStringLiteral("images")).isEmpty());
}

TEST(NetworkInfo, SettingOverridesTheInterfaceAddress)
{
    EXPECT_EQ(QtNetworkInfo(QStringLiteral("127.0.0.1")).localIPv4(), QStringLiteral("127.0.0.1"));
    // A machine without a network may give no address; one that is found must not be loopback.
    const auto detected = QtNetworkInfo().localIPv4();
    if (detected) {
        EXPECT_NE(*detected, QStringLiteral("127.0.0.1"));
    }
}

TEST(UnavailableServices, AnswerNotAvailable)
{
    UnavailableSharing sharing;
    EXPECT_EQ(kbtest::wait(sharing.share({}, QStringLiteral("x"))), kNotAvailableText);
}

TEST(PackageInfo, ReportsTheBuildVersion)
{
    const PackageInfoResult r = BuildPackageInfo().read();
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.version.isEmpty());
    EXPECT_FALSE(r.buildNumber.isEmpty());
}

// Services registered for one test are gone in the next, and reset hooks run at every reset.
TEST(Registry, ResetRunsHooksAndDropsServices)
{
    // Statics survive a repeated run in the same process, where a second registration would make
    // each reset count twice.
    static int resets = 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        platform::onReset([]() { ++resets; });
    }
    const int before = resets;
    platform::resetRegistry();
    EXPECT_EQ(resets, before + 1);
    EXPECT_EQ(platform::registry().preferences, nullptr);
    platform::resetRegistry();
    EXPECT_EQ(resets, before + 2);
}

} // namespace
