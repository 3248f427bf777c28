// The Moneris gateway stand-in for the demo: listens on loopback; accepted purchases are
// approved and posted back to the books backend stand-in after a second and a half.
//   kb_peer_moneris_gateway [--port N]
#include "moneris_gateway/moneris_gateway.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8792"));
    parser.addOption(portOption);
    parser.process(app);

    moneris::MonerisGateway gateway;
    const quint16 port = gateway.start(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    QTextStream out(stdout);
    if (port == 0) {
        out << "moneris_gateway: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    out << "moneris_gateway: listening at " << gateway.terminalUrl() << "\n";
    out.flush();
    return app.exec();
}
