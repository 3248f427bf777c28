/*
 * Decides where the code under test connects to and what terminal settings it finds. Both dialers
 * are installed through TerminalSockets: one leads the shop address to a loopback port, the other
 * gives up without connecting. Dial times and the silent wait come from the fake clock, so the
 * test has to move it.
 */
#include "lan_fixture.h"

#include "database_helper/local_db_engine.h"

#include <QTcpSocket>

namespace lantest {

namespace {

QCoro::Task<bool> neverConnects(std::chrono::milliseconds after)
{
    co_await kbtest::clock().sleep(after);
    co_return false;
}

} // namespace

LoopbackDialer::LoopbackDialer(quint16 standInPort, QStringList aliases)
{
    // The installed function shares this list, so it can still record a dial after the
    // LoopbackDialer is gone.
    auto times = m_times;
    TerminalSockets::setDialer([standInPort, aliases, times](std::shared_ptr<QTcpSocket> socket,
                                                              QString host, int port) {
        times->append(kbtest::clock().monotonicMs());
        if (host == kShopAddress || aliases.contains(host)) {
            return TerminalSockets::dialDirect(std::move(socket), QStringLiteral("127.0.0.1"),
                                               standInPort);
        }
        EXPECT_TRUE(host.startsWith(QLatin1String("127."))) << "dialled " << host.toStdString();
        return TerminalSockets::dialDirect(std::move(socket), host, port);
    });
}

void installSilentDialer(std::chrono::milliseconds after)
{
    TerminalSockets::setDialer(
        [after](std::shared_ptr<QTcpSocket>, QString, int) { return neverConnects(after); });
}

void writeTerminalSettings(const QString& ip, const QString& port, const QString& ecrId)
{
    LocalDbEngine engine;
    // Clearing first frees the fixed id 1. A null address or port is stored as NULL, an empty one
    // as empty text.
    const auto cleared = kbtest::wait(engine.updateTable("DELETE FROM global_payment_setting", {}));
    ASSERT_TRUE(cleared.ok()) << cleared.error.toStdString();
    const auto r = kbtest::wait(engine.insertToDB(
        "INSERT INTO global_payment_setting (id, ipAddress, port, ecrId) VALUES (1, ?, ?, ?)",
        {ip.isNull() ? QVariant() : QVariant(ip), port.isNull() ? QVariant() : QVariant(port),
         ecrId}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
}

} // namespace lantest
