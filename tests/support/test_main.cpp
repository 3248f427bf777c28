// The main of every test program: a Qt application on the offscreen platform under GoogleTest.

#include <QApplication>

#include <gtest/gtest.h>

namespace kbtest::detail {
void installHarness();
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Discovery's defaults become loopback ones, and nothing may leave 127.0.0.0/8.
    qputenv("KAVROBOOKS_LOOPBACK_ONLY", "1");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KavroBooksTests"));
    QApplication::setApplicationName(QStringLiteral("KavroBooksTests"));
    kbtest::detail::installHarness();
    return RUN_ALL_TESTS();
}
