#pragma once

#include <QString>

#include <optional>

// The local IPv4 address other tills can reach this one on.
class NetworkInfo {
public:
    virtual ~NetworkInfo() = default;
    virtual std::optional<QString> localIPv4() const = 0;
    // The computer's host name.
    virtual QString hostName() const = 0;
};
