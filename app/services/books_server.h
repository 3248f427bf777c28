#pragma once

#include <QString>

class QUrl;

// The books backend's base URL: one setting for every client of the backend (the REST client,
// the register's URL holder and the others). The value ends in "connector/api/".
namespace BooksServer {

// The preference that overrides the default.
inline const QString kBaseUrlKey = QStringLiteral("books_base_url");

// The preference when set and not blank, else the default.
QString baseUrl();

QString defaultBaseUrl();
// The host replaces the built-in default at start-up (from its environment).
void setDefaultBaseUrl(const QString& url);

// Whether the session credential may go to this address: https, or http on this computer only.
bool isSafeAddress(const QUrl& url);

} // namespace BooksServer
