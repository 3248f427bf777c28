#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The local IPv4 address other tills can reach this one on.
class NetworkInfo {
public:
    virtual ~NetworkInfo() = default;
    virtual std::optional<QString> localIPv4() const = 0;
    // Every non-loopback IPv4 address of the interfaces that are up, in interface order; only
    // the configured address when one overrides them.
    virtual QStringList lanIPv4Addresses() const
    {
        const std::optional<QString> one = localIPv4();
        return one ? QStringList{*one} : QStringList{};
    }
    // The computer's host name.
    virtual QString hostName() const = 0;
};
