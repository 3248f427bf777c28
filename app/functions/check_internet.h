#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// The two names whose lookups tell whether the internet, and the books backend's host, can be
// reached. Both are preferences; unset or blank, they are the host of the books backend's base
// URL.
class LookupHosts {
public:
    static inline const QString kOnlineCheckHostKey = QStringLiteral("online_check_host");
    static inline const QString kReachabilityHostKey = QStringLiteral("reachability_host");

    static QString onlineCheckHost();
    static QString reachabilityHost();
};

// Whether the till should try the books backend at all: false at once on a client till (its
// server till uploads), else a name lookup of the online-check host bounded at 3 s: true when it
// gives an address, no answer when it gives none, false when the name cannot be resolved or the
// lookup runs out of time. Callers take no answer as offline.
class CheckInternetFunction {
public:
    static constexpr std::chrono::milliseconds kLookupLimit{3'000};

    QCoro::Task<std::optional<bool>> checkInternet();
};
