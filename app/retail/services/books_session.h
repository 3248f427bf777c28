#pragma once

#include <QString>

#include <optional>

// The session values the books requests read from the preference store (the sign-in writes them).
namespace BooksSession {

inline const QString kBusinessIdKey = QStringLiteral("bid");
inline const QString kUserIdKey = QStringLiteral("logged_user_id");
inline const QString kLocationIdKey = QStringLiteral("location_id");

std::optional<qint64> businessId();
std::optional<qint64> userId();
// The till's location; 0 when none is set.
qint64 tillLocationId();

} // namespace BooksSession
