#pragma once

// The kitchen tickets' tests: the register catalogue, two kitchen stations on two network
// printers of the stand-in, and readers of what reached them.

#include "Local_db/local_db.h"
#include "escpos_printer/escpos_printer.h"
#include "harness.h"
#include "platform/memory_platform.h"
#include "platform/preference_store.h"
#include "register_fixture.h"
#include "utils/ordered_json.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace kitchentest {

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

// Bytes as a reviewable text: printable ASCII as it is, every other byte as <XX>, a line break
// after each LF.
inline QString readable(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '<') {
            out += QLatin1Char(c);
        } else {
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
            if (u == 0x0A) {
                out += QLatin1Char('\n');
            }
        }
    }
    return out;
}

// The printable text alone: style commands dropped, a tab where a column starts, one text line
// per LF.
inline QString plainText(const QByteArray& bytes)
{
    QString out;
    for (int i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes.at(i));
        if (u == 0x1B || u == 0x1D) {
            const char cmd = i + 1 < bytes.size() ? bytes.at(i + 1) : 0;
            int args = 1;
            if (u == 0x1D && cmd == 'V') {
                const auto m = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes.at(i + 2)) : 0;
                args = (m == 65 || m == 66) ? 2 : 1;
            } else if (u == 0x1B && cmd == 'p') {
                args = 3;
            } else if (u == 0x1B && cmd == '@') {
                args = 0;
            } else if (u == 0x1B && cmd == '$') {
                args = 2; // absolute position: the next column starts
                out += QLatin1Char('\t');
            }
            i += 1 + args;
        } else if (u == 0x1C) {
            i += 1; // FS . / FS &
        } else if (u == 0x0A) {
            out += QLatin1Char('\n');
        } else if (u >= 0x20) {
            out += QChar(u);
        }
    }
    return out;
}

// Compares with tests/kitchen_tickets/data/<name>; KB_UPDATE_GOLDENS=1 rewrites the file.
inline void expectGolden(const QString& name, const QString& actual)
{
    const QString path = kbtest::testDataPath(QStringLiteral("kitchen_tickets/data/") + name);
    if (qEnvironmentVariableIsSet("KB_UPDATE_GOLDENS")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
        return;
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(actual.toStdString(), QString::fromUtf8(golden.readAll()).toStdString()) << name.toStdString();
}

inline OrderedJson json(const QString& text)
{
    return *OrderedJson::parse(text);
}

// A register order line as the recorded sale's `products` hold it.
inline OrderedJson line(qint64 productId, const QString& name, OrderedJson quantity)
{
    OrderedJson l = OrderedJson::object();
    l.insert(QStringLiteral("product_id"), productId);
    l.insert(QStringLiteral("product_name"), name);
    l.insert(QStringLiteral("variation_id"), productId * 10 + 1);
    l.insert(QStringLiteral("variation_name"), QStringLiteral("DUMMY"));
    l.insert(QStringLiteral("quantity"), std::move(quantity));
    l.insert(QStringLiteral("unit_price"), 20.0);
    l.insert(QStringLiteral("price_inc_tax"), 22.0);
    l.insert(QStringLiteral("note"), QString());
    l.insert(QStringLiteral("tax_rate_id"), 2);
    return l;
}

// The café's stations: Kitchen takes burgers (category 1), the burger and the pizza (products
// 10, 16) on "Hot line"; Bar takes drinks (category 2) and food type 3 on "Bar printer"; "Old" is
// deleted. Both printers are network printers on loopback at the given ports.
inline void seedStations(int hotPort, int barPort)
{
    exec("INSERT INTO printers (id, name, connection_type, capability_profile, "
         "char_per_line, address, port, is_default, is_deleted) VALUES "
         "(1, 'Hot line', 'network', 'ESC-POS', '80mm', '127.0.0.1', ?, 1, 0), "
         "(2, 'Bar printer', 'network', 'ESC-POS', '58mm', '127.0.0.1', ?, 0, 0)",
         {hotPort, barPort});
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_deleted) VALUES "
         "(1, 'Kitchen', 1, 'Hot line', 0), (2, 'Bar', 2, 'Bar printer', 0), "
         "(3, 'Old', 1, 'Hot line', 1)");
    exec("INSERT INTO category_kot (kot_id, kot_name, category_id) VALUES "
         "(1, 'Kitchen', 1), (2, 'Bar', 2)");
    exec("INSERT INTO product_kot (kot_id, kot_name, product_id) VALUES (1, 'Kitchen', 16), "
         "(1, 'Kitchen', 10)");
    exec("INSERT INTO food_type_kot (kot_id, kot_name, food_type) VALUES (2, 'Bar', '3')");
}

class KitchenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setInt(QStringLiteral("bid"), regfix::kBusiness));
        kbtest::wait(prefs.setInt(QStringLiteral("location_id"), 2));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        hot = std::make_unique<escpos::EscPosPrinter>();
        bar = std::make_unique<escpos::EscPosPrinter>();
        ASSERT_NE(hot->start(), 0);
        ASSERT_NE(bar->start(), 0);
        seedStations(hot->port(), bar->port());
        kbtest::wait(prefs.setBool(QStringLiteral("isKotEnabled"), true));
        kbtest::wait(prefs.setBool(QStringLiteral("isKdsEnabled"), true));
        kbtest::clearLogs();
    }

    // Waits until `n` tickets have fully reached a printer.
    static bool printed(escpos::EscPosPrinter& p, int n)
    {
        return kbtest::waitUntil([&] { return p.closedCount() >= n; });
    }

    std::unique_ptr<escpos::EscPosPrinter> hot;
    std::unique_ptr<escpos::EscPosPrinter> bar;
};

} // namespace kitchentest
