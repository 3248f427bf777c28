#pragma once

#include <QString>

// The connector API's address for register-side request code: a request's address is `baseUrl`
// followed by its endpoint's path and query.
class UrlController {
public:
    UrlController();

    // The books backend's base URL setting, ending in "connector/api/".
    QString baseUrl;

    // Where pictures are served: the media host (category pictures under "uploads/", layout
    // logos under "uploads/img/") and the web host (the default picture "img/default.png").
    // Each is a preference; unset or blank, the scheme and host of `baseUrl`. Ends in "/".
    static inline const QString kMediaHostKey = QStringLiteral("books_media_host");
    static inline const QString kWebHostKey = QStringLiteral("books_web_host");
    static QString mediaHost();
    static QString webHost();
};
