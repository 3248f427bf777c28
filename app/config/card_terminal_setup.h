#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The card paths' switches and this till's terminal binding, set from `key=value` lines (the
// host's --card-terminal-setup reads them on standard input). Every line is checked before
// anything is written; nothing else is touched.
//
//   lan_enabled=true|false      the LAN terminal path (isGlobalEnabled)
//   terminal_plus=on|off        Terminal+ mode: the LAN terminal on this device at 127.0.0.1
//   ip_address=<address>        this till's LAN terminal address (a shop-network address)
//   port=<1..65535>             its TCP port (with terminal_plus=on or ip_address)
//   ecr_id=<text>               the ECR id the terminal knows this till by
//   cloud_enabled=on|off        the cloud terminal switch of one user (with cloud_user),
//   cloud_user=<user id>        applied when that user signs in on this till
class CardTerminalSetup {
public:
    struct Result {
        bool ok = false;
        QString error;
        QStringList stored; // what was written, in order
    };

    static QCoro::Task<Result> apply(QString input);
};
