// The network receipt printer stand-in for the demo: listens on loopback and writes one line
// per closed connection with its byte count and the bytes in hex.
//   kb_peer_escpos_printer [--port N]   (default 9100; 0 picks a free port)
#include "escpos_printer/escpos_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("9100"));
    parser.addOption(portOption);
    parser.process(app);

    escpos::EscPosPrinter printer;
    const quint16 port =
        printer.start(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    QTextStream out(stdout);
    if (port == 0) {
        out << "escpos_printer: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    out << "escpos_printer: listening on 127.0.0.1:" << port << "\n";
    out.flush();
    QObject::connect(&printer, &escpos::EscPosPrinter::connectionClosed, &printer, [&](int i) {
        const QByteArray bytes = printer.connections().value(i);
        QTextStream log(stdout);
        log << "connection " << i << ": " << bytes.size() << " bytes "
            << QString::fromLatin1(bytes.left(256).toHex(' ')) << "\n";
        log.flush();
    });
    return app.exec();
}
