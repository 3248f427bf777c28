#pragma once

#include "functions/terminal_connection.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

// The broadcast side of the link: every received chunk (and errors of the connection), and the
// connection's state changes. Made once, never closed.
class TerminalLinkChannels final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void textReceived(const QString& text);
    void textError(const QString& error);
    void stateChanged(TerminalLinkState state);
};

// The one persistent connection of this till to its LAN card terminal, open between card
// transactions with a keep-alive READY every 25 s (never to a terminal on this device), a
// transaction mark, and exclusive use for the service commands.
class GlobalTerminalLink {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10'000};
    static constexpr std::chrono::milliseconds kKeepAliveEvery{25'000};

    // The live connection to host:port, reusing it or connecting (one connect at a time, shared
    // by callers that ask meanwhile); none when exclusive or when the connect failed.
    static QCoro::Task<std::shared_ptr<TerminalConnection>> ensure(QString host, int port);
    static void beginTransaction();
    static void endTransaction();
    // Runs the action with the terminal reserved: the link is torn down first, `ensure` is
    // refused meanwhile, and the link is not reopened afterwards. An error of the action is
    // raised again once the reservation ends.
    static QCoro::Task<void> withExclusive(std::function<QCoro::Task<void>()> action);
    static QCoro::Task<void> drop();

    // Every received chunk: TerminalLinkChannels::textReceived / textError.
    static TerminalLinkChannels& stream();
    // State changes of the connection: TerminalLinkChannels::stateChanged.
    static TerminalLinkChannels& connectionStream();

    static bool isLive();
    static bool inTransaction();
    static bool isExclusive();
    // In this order: live, in_transaction, exclusive, keepalive_running, host, port,
    // connected_to (none when not connected), terminal_plus.
    static QList<QPair<QString, QVariant>> debugState();
    // debugState() as {key: value, key: value}.
    static QString debugStateText();
    static QJsonObject debugStateJson();
};
