// The place-search stand-in for the demo: listens on loopback with the demo addresses and the
// demo key (AddressLookupStandIn::kDemoKey), and answers the click-to-chat page.
//   kb_peer_address_lookup [--port N]
#include "address_lookup/address_lookup_stand_in.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8791"));
    parser.addOption(portOption);
    parser.process(app);

    places::AddressLookupStandIn lookup;
    const quint16 port = lookup.start(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    QTextStream out(stdout);
    if (port == 0) {
        out << "address_lookup: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    out << "address_lookup: listening at " << lookup.baseUrl() << "\n";
    out.flush();
    return app.exec();
}
