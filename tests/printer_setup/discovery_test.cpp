/*
 * Runs printer discovery over real loopback sockets, from the subnet calculation up to the
 * auto-detect screen. The fixture starts a listener and stores its port and a local address in the
 * preferences, which is where the service takes them from, so both must be written before a scan
 * starts. The service then reports through progress snapshots and a final closed signal, and the
 * tests judge the order and content of those. NetworkTargets records the addresses probed, which
 * shows what was dialled even where nothing answered.
 */
#include "printer_setup_fixture.h"

#include "drawer/add/printer_auto_detect_screen.h"
#include "Local_db/discovery_settings.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/printing/printer_discovery_service.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace setupfix;

namespace {

// A listener on 127.0.0.7 and the discovery pointed at 127.0.0.1's /24 and its port.
class Discovery : public PrinterSetupTest {
protected:
    void SetUp() override
    {
        PrinterSetupTest::SetUp();
        kbtest::useSystemClock();
        // Port 0 asks the system for a free port, and start returns the one it got. The listener
        // sits at .7 while the local address is .1, so it can be found only by going through the
        // subnet.
        port = printer.start(QHostAddress(QStringLiteral("127.0.0.7")), 0);
        ASSERT_NE(port, 0);
        setAddress(QStringLiteral("127.0.0.1"));
        kbtest::wait(kbtest::prefs().setInt(PrinterDiscoveryService::kPortKey, port));
    }
    static void setAddress(const QString& address)
    {
        kbtest::wait(kbtest::prefs().setString(PrinterDiscoveryService::kAddressKey, address));
    }

    // What one discovery reported: its snapshots in order of arrival, and whether the closed
    // signal came.
    struct Run {
        QList<DiscoveryProgress> snapshots;
        bool closed = false;
    };
    // Runs one discovery to its end.
    static Run discover()
    {
        Run run;
        PrinterDiscoveryService service;
        // The signals are connected before discover() is called, so that a snapshot sent during
        // the call is not lost. The service is declared after run and therefore destroyed before
        // it, which keeps the captured reference valid.
        QObject::connect(&service, &PrinterDiscoveryService::progress,
                         [&run](const DiscoveryProgress& p) { run.snapshots << p; });
        QObject::connect(&service, &PrinterDiscoveryService::closed, [&run] { run.closed = true; });
        service.discover();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After 20 seconds without the signal the run comes back with closed
        // still false.
        EXPECT_TRUE(kbtest::waitUntil([&run] { return run.closed; }, std::chrono::seconds(20)));
        return run;
    }

    escpos::EscPosPrinter printer;
    quint16 port = 0;
};

TEST(DiscoveryAddress, OnlyADottedAddressOfFourPartsGivesASubnet)
{
    // The base keeps its trailing dot, so a host number can be appended directly: "10.0.0." and 7
    // give 10.0.0.7.
    EXPECT_EQ(PrinterDiscoveryService::subnetBaseOf("10.0.0.5"), std::optional<QString>("10.0.0."));
    EXPECT_EQ(PrinterDiscoveryService::subnetBaseOf("127.0.0.1"), std::optional<QString>("127.0.0."));
    // In order: empty, IPv6, three parts, five parts, a part that is no number, and a part above
    // 255.
    for (const QString bad : {"", "fe80::1", "10.0.5", "10.0.0.5.1", "10.0.x.5", "300.1.1.1"}) {
        EXPECT_EQ(PrinterDiscoveryService::subnetBaseOf(bad), std::nullopt) << bad.toStdString();
    }
}

TEST_F(Discovery, FindsTheOnePrinterOfTheSubnetAndSendsItNothing)
{
    NetworkTargets::setRecording(true);
    const Run run = discover();
    NetworkTargets::setRecording(false);
    ASSERT_FALSE(run.snapshots.isEmpty());
    const DiscoveryProgress last = run.snapshots.last();
    EXPECT_FALSE(last.anyScanning());
    ASSERT_EQ(last.printers.size(), 1);
    const DiscoveredPrinter found = last.printers.first();
    EXPECT_EQ(found.label, QStringLiteral("Network Printer (127.0.0.7)"));
    EXPECT_EQ(found.subtitle(), QStringLiteral("127.0.0.7:%1  ·  Wi-Fi / LAN").arg(port));
    // The key joins type, label and address, and its last part is empty for this printer. The
    // screen marks printers as added by this key, so two finds with equal keys count as one.
    EXPECT_EQ(found.key(), QStringLiteral("network|Network Printer (127.0.0.7)|127.0.0.7|"));
    // The listener learns of a closed connection a little later than the service does, so wait for
    // it before reading what arrived.
    ASSERT_TRUE(kbtest::waitUntil([&] { return printer.closedCount() >= 1; }));
    for (const QByteArray& bytes : printer.connections()) {
        // A probe may connect and hang up but must send no byte, since a printer could put on
        // paper whatever it receives.
        EXPECT_TRUE(bytes.isEmpty());
    }
    // Every probe stayed inside the /24 and passed the gate.
    const QStringList targets = NetworkTargets::recorded();
    // A /24 has 256 addresses; without .0 and .255 that leaves 254 to probe.
    EXPECT_EQ(targets.size(), 254);
    for (const QString& t : targets) {
        EXPECT_TRUE(t.startsWith("127.0.0.")) << t.toStdString();
    }
}

TEST_F(Discovery, ProgressComesAfterEachBatchThenTheStreamCloses)
{
    const Run run = discover();
    QList<qint64> batches;
    for (const DiscoveryProgress& p : run.snapshots) {
        // Keeps the snapshots sent while the scan is under way. The opening ones have no probes
        // yet, and a closing one with networkScanning off would repeat 254.
        if (p.networkScanning && p.total == 254 && p.probed > 0) {
            batches << p.probed;
        }
        EXPECT_LE(p.probed, 254);
    }
    // Batches of 32: seven of them make 224, and the remaining 30 hosts bring the last to 254.
    EXPECT_EQ(batches, (QList<qint64>{32, 64, 96, 128, 160, 192, 224, 254}));
    EXPECT_EQ(run.snapshots.last().probed, 254);
    EXPECT_EQ(run.snapshots.last().total, 254);
    EXPECT_TRUE(run.closed);
}

TEST_F(Discovery, WithoutAUsableAddressNothingIsProbedAndTheStreamCloses)
{
    for (const QString bad : {"", "fe80::1", "10.0.5"}) {
        setAddress(bad);
        NetworkTargets::setRecording(true);
        // Cleared in each round, so that the message found below comes from this address and not
        // from the one before.
        kbtest::clearLogs();
        const Run run = discover();
        NetworkTargets::setRecording(false);
        EXPECT_TRUE(run.closed) << bad.toStdString();
        // Even with nothing to scan a snapshot arrives before the close, so a listener still
        // learns that the total is 0.
        EXPECT_EQ(run.snapshots.last().total, 0);
        EXPECT_TRUE(kbtest::logged("[PRINTER_DISCOVERY] no local Wi-Fi IP — skipping net scan"));
    }
    EXPECT_TRUE(NetworkTargets::recorded().isEmpty());
    // The listener was up through all three rounds, so a scan that fell back to the loopback
    // subnet would have left a connection here.
    EXPECT_EQ(printer.connections().size(), 0);
}

TEST_F(Discovery, NoSnapshotArrivesAfterDispose)
{
    PrinterDiscoveryService service;
    int after = 0;
    bool disposed = false;
    bool closed = false;
    QObject::connect(&service, &PrinterDiscoveryService::progress, [&](const DiscoveryProgress&) {
        if (disposed) {
            ++after;
        }
    });
    QObject::connect(&service, &PrinterDiscoveryService::closed, [&] { closed = true; });
    service.discover();
    // dispose() follows at once, while the scan has hardly begun, so there is plenty left that
    // could still report.
    service.dispose();
    // Set only after dispose() has returned: a snapshot sent during the call itself is not counted
    // as late.
    disposed = true;
    EXPECT_FALSE(service.isOpen());
    // The probes run on to their end without a word.
    QTest::qWait(600);
    EXPECT_EQ(after, 0);
    // Disposing silences the closed signal too, so code that waits for it must not dispose first.
    EXPECT_FALSE(closed);
}

TEST_F(Discovery, AutoDetectSavesTheFirstAsDefaultAndShowsDuplicatesAsAdded)
{
    PrinterAutoDetectScreen screen;
    PrinterAutoDetectState& s = screen.state();
    // Building the screen starts a scan by itself; nothing here asks for one.
    EXPECT_TRUE(s.scanning());
    EXPECT_FALSE(screen.rescanButton()->isEnabled());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !s.scanning(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(screen.rescanButton()->isEnabled());
    ASSERT_EQ(s.printers().size(), 1);
    const DiscoveredPrinter found = s.printers().first();
    // An empty name stores the label; the first printer becomes the default.
    EXPECT_EQ(kbtest::wait(s.savePrinter(found, QString(), "58mm")), QStringLiteral("Printer saved (set as default)"));
    const DbRow row = printerNamed("Network Printer (127.0.0.7)");
    EXPECT_EQ(row.value("port").toInt(), port);
    EXPECT_EQ(row.value("is_default").toInt(), 1);
    EXPECT_EQ(row.value("is_offline").toInt(), 1);
    EXPECT_EQ(row.value("is_deleted").toInt(), 0);
    EXPECT_EQ(row.value("char_per_line").toString(), "58mm");
    EXPECT_TRUE(s.isAdded(found.key()));
    // The same printer again is caught and only shows as added; a second printer is no default.
    EXPECT_EQ(kbtest::wait(s.savePrinter(found, "Bar's", "80mm")), PrinterAutoDetectState::kAlreadyText);
    // A copy keeps the type and port, while the new address and label give it a key of its own.
    DiscoveredPrinter other = found;
    other.address = "127.0.0.8";
    other.label = "Network Printer (127.0.0.8)";
    // The apostrophe matters: pasted into the SQL text it would end the string literal early.
    EXPECT_EQ(kbtest::wait(s.savePrinter(other, "Bar's", "80mm")), QStringLiteral("Printer saved"));
    EXPECT_EQ(printerNamed("Bar's").value("is_default").toInt(), 0);
    EXPECT_EQ(printers().size(), 2);
    // The chip is looked for after pending events have run, since the screen may redraw its list
    // later than the state changes.
    kbtest::processEvents();
    EXPECT_NE(screen.findChild<QLabel*>("addedChip"), nullptr);
    // "Scan again" forgets the added marks at once; the old results stay until new ones come.
    screen.rescanButton()->click();
    EXPECT_FALSE(s.isAdded(found.key()));
    EXPECT_EQ(s.printers().size(), 1);
    // Waits for the second scan to end, so the screen is not destroyed in the middle of it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !s.scanning(); }, std::chrono::seconds(20)));
}

} // namespace
