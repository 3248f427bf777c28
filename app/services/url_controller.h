#pragma once

#include <QString>

// Holds the books backend base URL (the shared setting); register-side request helpers append
// their path to `url`.
class UrlController {
public:
    UrlController();

    QString url;
};
