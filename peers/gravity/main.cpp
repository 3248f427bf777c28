// The card gateway stand-in for the demo: listens on loopback with the demo token and
// organisation (GravityStandIn::kDemoToken, kDemoOid), knowing two demo transactions: 10.00
// approved ("kb-demo-approved") and declined ("kb-demo-decline").
//   kb_peer_gravity [--port N]
#include "gravity/gravity_stand_in.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Starts the gateway, fills in its transactions and hands over to the event loop. The gateway is
// declared after the application object, so it is destroyed first.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8793"));
    parser.addOption(portOption);
    parser.process(app);

    gravity::GravityStandIn gateway;
    // Listens before the transactions are set, which is fine because no request is handled until
    // exec runs. Port 0 lets the system choose, and text that is no port number also becomes 0.
    const quint16 port = gateway.start(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    QTextStream out(stdout);
    if (port == 0) {
        out << "gravity: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    // The id is given twice: the first is the key a GET looks up, the second is the one written
    // into the answer. They have to agree.
    gateway.setTransaction(QStringLiteral("kb-demo-approved"),
                           gravity::GravityStandIn::transaction(QStringLiteral("kb-demo-approved"),
                                                                QStringLiteral("Approved"),
                                                                QStringLiteral("10.00")));
    gateway.setTransaction(QStringLiteral("kb-demo-decline"),
                           gravity::GravityStandIn::transaction(QStringLiteral("kb-demo-decline"),
                                                                QStringLiteral("Declined"),
                                                                QStringLiteral("10.00")));
    // baseUrl names the port really in use.
    out << "gravity: listening at " << gateway.baseUrl() << "\n";
    // Needed because exec blocks with the line still in the stream's buffer.
    out.flush();
    return app.exec();
}
