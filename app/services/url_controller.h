#pragma once

#include <QString>

// The connector API's address for register-side request code: a request's address is `baseUrl`
// followed by its endpoint's path and query.
class UrlController {
public:
    UrlController();

    // The books backend's base URL setting, ending in "connector/api/".
    QString baseUrl;
};
