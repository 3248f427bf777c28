#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Settles once at start-up how this till takes part in the multi-till link: a server till starts
// its database server (three tries) and the announcements, a client till checks its saved server
// and else discovers one, any other till uses its own file. Keeps no state of its own.
class ServerInitializationService {
public:
    static inline const QString kServerPortKey = QStringLiteral("server_port");
    static inline const QString kLastServerAddressKey = QStringLiteral("last_server_address");
    static inline const QString kServerLastStartedKey = QStringLiteral("server_last_started");
    static inline const QString kNeedsManualStartKey = QStringLiteral("server_needs_manual_start");
    static constexpr int kDefaultPort = 19091;
    static constexpr int kStartTries = 3;
    static constexpr std::chrono::milliseconds kRetryWait{2'000};
    static constexpr std::chrono::milliseconds kHeldPortWait{1'000};
    static constexpr std::chrono::milliseconds kDiscoveryWait{3'000};
    static constexpr std::chrono::milliseconds kTestTimeout{5'000};
    static inline const QString kNoServerText =
        QStringLiteral("❌ No server till found — connect this till before selling");

    static QCoro::Task<void> initializeOnStartup();
    // True once the database server runs and is announced.
    static QCoro::Task<bool> manualStartServer();

    // "address:port" of the started server, none after three failed tries.
    static QCoro::Task<std::optional<QString>> _startServerWithRetry(int port);
    // Whether a listening socket on the database server's bind address and `port` cannot open.
    static bool _isPortInUse(int port);
    // The saved server answers its health check as a database server and proves it holds this
    // till's token.
    static QCoro::Task<bool> _testServerConnection(QString url);
};
