#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

// Pairs a client till with a server till. The check first asks the server to prove it holds the
// token (an HMAC over a fresh nonce and the addresses it listens on), which never sends the
// token; only a server that proves it, at an address it names, then gets the token to register
// this till. A till id the server already knows is drawn anew, at most three times.
class LanPairing {
public:
    static constexpr int kMaxRenewals = 3;
    static constexpr std::chrono::milliseconds kTimeout{10'000};

    enum class Result { Paired, NoServer, NotProven, Refused };
    struct Outcome {
        Result result = Result::NoServer;
        QString message; // what the settings page shows
        QString terminalId;
    };

    static QString pairedText(const QString& url);
    static QString noServerText(const QString& url);
    static inline const QString kNotProvenText = QStringLiteral(
        "The server at this address did not prove it holds this access token. Nothing was saved.");

    // `url` is "http://host:port"; `token` the text the cashier entered.
    static QCoro::Task<Outcome> check(QString url, QString token);
    // Whether the database server at `url` proves it holds `token`, naming that very host:port
    // among the addresses it listens on; the token itself is never sent.
    static QCoro::Task<bool> proves(QString url, QString token);
    // After a passed check: stores the token, forwards to `url` and takes the client role;
    // false when any of it could not be saved.
    static QCoro::Task<bool> save(QString url, QString token);
};
