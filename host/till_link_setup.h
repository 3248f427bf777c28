#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Two start options that link tills without the settings pages, for setting up a shop's tills
// from a script:
//   `KavroBooks --server-till-setup`  makes this till the server till. Standard input may carry
//       `bind_address=` and `port=` lines for its database server. When standard output is a
//       pipe, the access token is written there for the client till's pairing; it is never
//       written to a terminal or a file.
//   `KavroBooks --pair-with <address>`  pairs this till with the server till at <address> as the
//       Database Settings page does; the access token arrives on standard input.
class TillLinkSetup {
public:
    struct ServerTill {
        bool ok = false;
        QString error;
        QString token;
    };
    // Parses the settings, stores them and the server role, and makes sure the token exists.
    // Nothing is stored when a line is not understood.
    static QCoro::Task<ServerTill> serverTill(QString settings);

    struct Pairing {
        bool ok = false;
        QString message;
    };
    // The pairing check of the Database Settings page, then its save when the check passed.
    static QCoro::Task<Pairing> pairWith(QString address, QString tokenText);
};

// Runs one of the options above when it was given and answers its exit code; else none.
std::optional<int> runTillLinkSetupIfAsked(int argc, char* argv[]);
