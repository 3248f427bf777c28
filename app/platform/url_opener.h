#pragma once

#include <QUrl>

// Opens a link or a file in the system's default application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};
