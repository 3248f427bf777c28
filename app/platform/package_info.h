/*
 * Interface for reading a version and build number, with a success flag and an error text.
 */
#pragma once

#include <QString>

struct PackageInfoResult {
    bool ok = false;
    QString version;
    QString buildNumber;
    QString error;
};

class PackageInfo {
public:
    virtual ~PackageInfo() = default;
    virtual PackageInfoResult read() const = 0;
};
