// The network receipt printer stand-in for the demo: one printer per --port, each on loopback.
// Every closed connection is one job: a line with its byte count and its first bytes in hex, and
// with --out the job's bytes as <out>/<port>-<n>.bin and as readable text in <out>/<port>-<n>.txt.
//   kb_peer_escpos_printer [--address 127.0.0.x] [--port N]... [--out folder]
//   (default 127.0.0.1 and 9100; 0 picks a free port; only loopback addresses are taken)
#include "escpos_printer/escpos_decode.h"
#include "escpos_printer/escpos_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

void keepJob(const QString& folder, quint16 port, int index, const QByteArray& bytes)
{
    const QString base = QDir(folder).filePath(QStringLiteral("%1-%2").arg(port).arg(index + 1));
    QFile bin(base + QStringLiteral(".bin"));
    if (bin.open(QIODevice::WriteOnly)) {
        bin.write(bytes);
    }
    QFile text(base + QStringLiteral(".txt"));
    if (text.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // Uses the default dots per character of decodeToText, so columns follow that paper scale.
        text.write(escpos::decodeToText(bytes).toUtf8());
        text.write("\n");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port); "
                                                       "may be given more than once."),
                                        QStringLiteral("port"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("Folder for each job's .bin and .txt."),
                                       QStringLiteral("folder"));
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to listen on (127.0.0.1)."),
                                           QStringLiteral("address"));
    parser.addOption(portOption);
    parser.addOption(outOption);
    parser.addOption(addressOption);
    parser.process(app);
    const QHostAddress address(parser.isSet(addressOption) ? parser.value(addressOption)
                                                           : QStringLiteral("127.0.0.1"));
    // Checked before a port is opened: an IPv6 address, an unreadable one or one outside loopback
    // ends the program with 1.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback()) {
        QTextStream(stderr) << "escpos_printer: only a 127.x.x.x address is taken\n";
        return 1;
    }

    QStringList ports = parser.values(portOption);
    if (ports.isEmpty()) {
        ports << QStringLiteral("9100");
    }
    const QString out = parser.value(outOption);
    if (!out.isEmpty()) {
        // Creates missing parent folders too, and does nothing when the folder is there.
        QDir().mkpath(out);
    }
    QTextStream log(stdout);
    // Owns the printers until the event loop has ended.
    std::vector<std::unique_ptr<escpos::EscPosPrinter>> printers;
    for (const QString& wanted : ports) {
        auto printer = std::make_unique<escpos::EscPosPrinter>();
        // The returned port may differ from the wanted one: 0 lets the system choose, and toUShort
        // also gives 0 for text that is not a port number.
        const quint16 port = printer->start(address, wanted.toUShort());
        if (port == 0) {
            log << "escpos_printer: cannot listen on " << address.toString() << ":" << wanted << "\n";
            // One port that cannot be opened ends the whole program; the printers started before
            // it are destroyed on return.
            return 1;
        }
        log << "escpos_printer: listening on " << address.toString() << ":" << port << "\n";
        // The handler needs a plain pointer because the unique_ptr is moved into the vector below.
        // The printer itself does not move, and the connection ends with it since it is also the
        // context object.
        escpos::EscPosPrinter* p = printer.get();
        QObject::connect(p, &escpos::EscPosPrinter::connectionClosed, p, [p, port, out](int i) {
            // value() gives an empty array for an index that is not in the list.
            const QByteArray bytes = p->connections().value(i);
            QTextStream line(stdout);
            // The byte count is that of the whole job, while the hex stops after 256 bytes.
            line << "printer " << port << " job " << i + 1 << ": " << bytes.size() << " bytes "
                 << QString::fromLatin1(bytes.left(256).toHex(' ')) << "\n";
            line.flush();
            if (!out.isEmpty()) {
                keepJob(out, port, i, bytes);
            }
        });
        printers.push_back(std::move(printer));
    }
    // The stream buffers its text, and exec does not return while the printers run, so the ports
    // would otherwise stay unseen.
    log.flush();
    return app.exec();
}
