#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Pairs a client till with a server till. The check first asks the server to prove it holds the
// token (an HMAC over a fresh nonce, the addresses it listens on and the SHA-256 of the TLS
// certificate it serves on that connection), which never sends the token; only then is that
// certificate trusted, and the token goes to the server, to register this till, over a link
// pinned to it. A till id the server already knows is drawn anew, at most three times.
class LanPairing {
public:
    static constexpr int kMaxRenewals = 3;
    static constexpr std::chrono::milliseconds kTimeout{10'000};

    enum class Result { Paired, NoServer, NotProven, Refused };
    struct Outcome {
        Result result = Result::NoServer;
        QString message; // what the settings page shows
        QString terminalId;
        QString certificate; // Paired: the SHA-256 of the proven certificate
    };

    static QString pairedText(const QString& url);
    static QString noServerText(const QString& url);
    static inline const QString kNotProvenText = QStringLiteral(
        "The server at this address did not prove it holds this access token. Nothing was saved.");

    // `url` is "https://host:port"; `token` the text the cashier entered.
    static QCoro::Task<Outcome> check(QString url, QString token);
    // Whether the database server at `url` proves it holds `token`, naming that very host:port
    // among the addresses it listens on and the certificate this till received; the token
    // itself is never sent. With a `pin` only that certificate is accepted; without one any
    // (pairing). The proven certificate's SHA-256, none when not proven.
    static QCoro::Task<std::optional<QString>> proves(QString url, QString token,
                                                      std::optional<QString> pin);
    // After a passed check: stores the token, pins `certificate`, forwards to `url` and takes
    // the client role; false when any of it could not be saved.
    static QCoro::Task<bool> save(QString url, QString token, QString certificate);
};
