// kb_peer_smtp: the SMTP stand-in on loopback for the demo.
//   --port N            (default 2587)
//   --user NAME         the one account; its password comes from KB_PEER_SMTP_PASSWORD
//   --store DIR         write each received message there (.eml and .json)
//   --no-starttls       the variant without STARTTLS
//   --fail-auth CODE    refuse every AUTH with CODE (e.g. 535)
//   --fail-mail CODE    answer MAIL FROM with CODE (4xx/5xx)
//   --fail-data CODE    answer the end of the message with CODE
//   --drop-at VERB      close the link, unanswered, on that command
//   --delay-ms N        wait before answering the end of the message
#include "smtp_stand_in.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port"),
                                  QStringLiteral("n"), QStringLiteral("2587"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Account"),
                                  QStringLiteral("name"));
    const QCommandLineOption store(QStringLiteral("store"), QStringLiteral("Folder"),
                                   QStringLiteral("dir"));
    const QCommandLineOption noTls(QStringLiteral("no-starttls"), QStringLiteral("No STARTTLS"));
    const QCommandLineOption failAuth(QStringLiteral("fail-auth"), QStringLiteral("AUTH code"),
                                      QStringLiteral("code"));
    const QCommandLineOption failMail(QStringLiteral("fail-mail"), QStringLiteral("MAIL code"),
                                      QStringLiteral("code"));
    const QCommandLineOption failData(QStringLiteral("fail-data"), QStringLiteral("DATA code"),
                                      QStringLiteral("code"));
    const QCommandLineOption dropAt(QStringLiteral("drop-at"), QStringLiteral("Command"),
                                    QStringLiteral("verb"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Delay"),
                                   QStringLiteral("ms"));
    p.addOptions({port, user, store, noTls, failAuth, failMail, failData, dropAt, delay});
    p.process(app);

    SmtpStandIn::Options o;
    o.offerStartTls = !p.isSet(noTls);
    if (p.isSet(user)) {
        o.users.insert(p.value(user), qEnvironmentVariable("KB_PEER_SMTP_PASSWORD"));
    }
    o.storeDir = p.value(store);
    o.authFailCode = p.value(failAuth).toInt();
    o.mailFailCode = p.value(failMail).toInt();
    o.dataFailCode = p.value(failData).toInt();
    o.dropAt = p.value(dropAt);
    o.dataReplyDelayMs = p.value(delay).toInt();

    SmtpStandIn server(o);
    if (!server.start(static_cast<quint16>(p.value(port).toUInt()))) {
        fprintf(stderr, "kb_peer_smtp: cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(port)));
        return 1;
    }
    printf("kb_peer_smtp: listening on 127.0.0.1:%u (STARTTLS %s), CA %s\n", server.port(),
           o.offerStartTls ? "on" : "off", qPrintable(SmtpStandIn::testCaFile()));
    fflush(stdout);
    QObject::connect(&server, &SmtpStandIn::messageReceived, &server, [&server] {
        const SmtpReceivedMessage& m = server.messages().last();
        printf("kb_peer_smtp: message %lld from %s: %s\n",
               static_cast<long long>(server.messages().size()), qPrintable(m.mailFrom),
               qPrintable(m.subject));
        fflush(stdout);
    });
    return app.exec();
}
