#pragma once

#include <QString>

// The app's folders. Each exists once asked for.
class AppFolders {
public:
    virtual ~AppFolders() = default;
    virtual QString support() const = 0;
    virtual QString documents() const = 0;
    virtual QString downloads() const = 0;
    virtual QString temporary() const = 0;
};
