#pragma once

// A till of business 1 with the printer stand-in on loopback, a window for the notices, and the
// helpers of the printing tests: readable tickets, golden files and the printer rows.

#include "Local_db/local_db.h"
#include "escpos_printer/escpos_decode.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/common_functions.h"
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace printfix {

inline const QByteArray kPulse("\x1B\x70\x30\x33\x30", 5);
inline const QByteArray kCutThenPulse("\n\n\n\n\n\x1D\x56\x30\x1B\x70\x30\x33\x30", 13);

inline void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

inline DbRows rows(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    return kbtest::wait(db.getDataTable(sql, args)).value;
}

inline void setPref(const char* key, const QString& value)
{
    kbtest::wait(kbtest::prefs().setString(QString::fromLatin1(key), value));
}

inline void setFlag(const char* key, bool on)
{
    kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), on));
}

// The default printer row of the till.
inline void defaultPrinter(const QString& type, const QString& address, const QString& port,
                           const QString& paper = QStringLiteral("80mm"),
                           const QString& path = QString(),
                           const QString& profile = QStringLiteral("ESC-POS"))
{
    exec(QStringLiteral("INSERT INTO printers (id, business_id, name, connection_type, "
                        "capability_profile, char_per_line, address, port, path, is_default) "
                        "VALUES (1, 1, 'Front', ?, ?, ?, ?, ?, ?, 1)"),
         {type, profile, paper, address, port, path});
}

inline QString decoded(const QByteArray& bytes)
{
    return escpos::decodeToText(bytes);
}

// Compares with tests/printing/goldens/<name>.bin; KB_UPDATE_GOLDENS=1 writes it instead. The
// readable form is written beside the build's copy for a look.
inline void expectGolden(const QString& name, const QByteArray& bytes)
{
    const QString path = kbtest::testDataPath(QStringLiteral("printing/goldens/") + name + ".bin");
    if (qEnvironmentVariableIntValue("KB_UPDATE_GOLDENS") == 1) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(bytes);
        QFile text(QString(path).replace(QStringLiteral(".bin"), QStringLiteral(".txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(decoded(bytes).toUtf8() + "\n");
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "no golden " << path.toStdString()
                                              << " (KB_UPDATE_GOLDENS=1 writes it)";
    const QByteArray golden = in.readAll();
    EXPECT_TRUE(golden == bytes) << name.toStdString() << ": "
                                 << escpos::hexDiff(golden, bytes).toStdString() << "\n"
                                 << decoded(bytes).toStdString();
}

// The till with its window, the stand-in printer and the receipt preferences.
class Till : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        port = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }

    static QString toastText()
    {
        QWidget* toast = CommonFunctions::currentToast();
        auto* label = toast ? toast->findChild<QLabel*>(QStringLiteral("kb_toast_text")) : nullptr;
        return label ? label->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString(); // wrapped by the card
    }
    bool waitForToast(const QString& text, std::chrono::milliseconds limit = std::chrono::seconds(8))
    {
        return kbtest::waitUntil([&] { return toastText() == text; }, limit);
    }
    // Waits for `count` closed jobs at the stand-in.
    bool waitForJobs(int count)
    {
        return kbtest::waitUntil([&] { return printer.closedCount() >= count; },
                                 std::chrono::seconds(8));
    }

    QWidget window;
    escpos::EscPosPrinter printer;
    quint16 port = 0;
};

} // namespace printfix
