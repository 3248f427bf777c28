// The LAN card terminal stand-in for the demo, on loopback. Every frame the till sends is printed
// as one line (connection number and the JSON). The batch report has 12 records in two parts, and
// the sales charged since the start. A sale is answered a second and a half after it arrives:
// approved, declined when its amount ends in .51, never answered when it ends in .53.
//   kb_peer_lan_terminal [--port N]   (default 8600; 0 picks a free port)
#include "lan_terminal/lan_terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8600"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "lan_terminal: --port needs a number from 0 to 65535\n";
        return 2;
    }
    lanterm::LanTerminal terminal;
    lanterm::CommandScript batch;
    batch.parts = lanterm::LanTerminal::batchReportParts(12, 2);
    terminal.setScript(QStringLiteral("GetBatchReport"), batch);
    terminal.setSaleDelayMs(1500);

    QTextStream log(stdout);
    QObject::connect(&terminal, &lanterm::LanTerminal::frameReceived, &terminal,
                     [&log](const lanterm::ReceivedFrame& f) {
                         log << "[" << f.connection << "] "
                             << QJsonDocument(f.message).toJson(QJsonDocument::Compact) << "\n";
                         log.flush();
                     });
    const quint16 bound = terminal.start(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (bound == 0) {
        QTextStream(stderr) << "lan_terminal: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    log << "lan_terminal: listening on 127.0.0.1:" << bound << "\n";
    log.flush();
    return app.exec();
}
