#pragma once

#include "Local_db/lan_gate.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The server till's database server: client tills send their statements here over HTTPS (the
// till's own self-signed certificate, which client tills pin at pairing: LanTls), each
// behind the pairing token (ServerLinkConfig), and the statements run on this till's own file
// through a network engine (LocalDbEngine::Origin::Lan), never through the facade.
//
// Routes: api/health and api/pairProof are open; api/getDataTable, api/getTextTable,
// api/insertToDB, api/updateTable, api/emptyTable, api/transaction (a list of statements run
// as one transaction), api/checkDB and api/registerTill need the token. Each request's head is
// checked (token, declared length) before any of its body is read (LanGate); statements run one at
// a time in order of arrival, each stopped at the statement limit.
class DatabaseServer {
public:
    static inline const QString kRunningKey = QStringLiteral("database_server_running");
    static inline const QString kBindAddressKey = QStringLiteral("database_server_bind_address");
    static inline const QString kPortKey = QStringLiteral("database_server_port");
    static inline const QString kPairedTillsKey = QStringLiteral("paired_tills");
    static inline const QString kServerName = QStringLiteral("DirarIZI Database Server");
    static inline const QString kDefaultBindAddress = QStringLiteral("0.0.0.0");
    static constexpr int kDefaultPort = 19091;
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    // The limits, as settings; LanLimits holds their defaults (8 MiB, 32 connections, 5 s).
    static inline const QString kMaxBodyBytesKey = QStringLiteral("database_server_max_body_bytes");
    static inline const QString kMaxConnectionsKey =
        QStringLiteral("database_server_max_connections");
    static inline const QString kStatementSecondsKey =
        QStringLiteral("database_server_statement_seconds");

    static DatabaseServer& instance();

    // (Re)starts on `port` (the stored port, default 19091, when none; 0 picks a free one);
    // "address:port" with the port bound, or none when it could not start.
    QCoro::Task<std::optional<QString>> startServer(std::optional<int> port = std::nullopt);
    // A new key pair and certificate; a running server restarts with them. Every paired client
    // till refuses the new certificate until it is paired again. False when it could not be made
    // or stored (the old one then stays).
    QCoro::Task<bool> renewCertificate();
    // The SHA-256 of the certificate the running server serves; empty while stopped.
    QString certificateFingerprint() const;
    // Closes a running server; does nothing when none runs.
    QCoro::Task<void> stopServer();

    bool isRunning() const;
    // The limits the running server holds clients to (the stored ones while stopped).
    LanLimits limits() const;
    static LanLimits storedLimits();
    // The most client connections open at once since the start.
    int peakConnections() const;
    // The port bound, 0 while stopped.
    int port() const;
    // Every "address:port" it listens on, then the one it reports.
    QStringList listenAddresses() const;
    // The "address:port" its start returned; empty while stopped.
    QString reportedAddress() const;

    // The till's LAN address: a physical interface's before a virtual one's, else "localhost".
    static QString _getLocalIPAddress();
    // Equal in time that does not depend on where they differ.
    static bool tokenMatches(const QByteArray& given, const QByteArray& expected);
    // Hex HMAC-SHA256 of "pair|" + nonce + "|" + addresses joined by "," + "|" + the SHA-256 of
    // the certificate served on the connection, keyed by the token.
    static QString proofMac(const QString& token, const QString& nonce,
                            const QStringList& addresses, const QString& certificate);

    struct State;

private:
    DatabaseServer() = default;
};

// Fills the facade's client-till hooks: client tills forward through ServerDB, and a change of
// server mode stops this till's database server.
void installDatabaseLink();
