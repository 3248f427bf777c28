#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;

// What became of one raw TCP print job.
struct PrinterSendOutcome {
    bool connected = false;
    QString connectResult; // "connected", or why not
    bool sent = false;
    QString sendResult; // "success", or what went wrong
};

// Raw TCP to a network printer: connect within the connect limit, write every byte, flush and
// close. Only targets that the till's network gate permits are dialled.
class PrinterLink {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // A write that makes no progress for this long fails the job.
    static constexpr std::chrono::milliseconds kStallTimeout{10'000};

    // Opens the connection; true when connected. Replaceable for tests.
    using Connector =
        std::function<QCoro::Task<bool>(std::shared_ptr<QTcpSocket>, QString, quint16)>;

    static QCoro::Task<PrinterSendOutcome> send(QByteArray bytes, QString host, int port);

    static std::chrono::milliseconds connectTimeout();
    static void setConnectTimeout(std::chrono::milliseconds limit);
    static void setConnector(Connector connector);
};
