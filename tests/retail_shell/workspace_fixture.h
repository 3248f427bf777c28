#pragma once

// Signs a user into the books rights from the local role tables: the owner (an "admin#" role owns
// everything) or a clerk whose role holds exactly the permission names given.

#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/services/books_access.h"
#include "retail/services/books_session.h"
#include "retail/windows/r_window_mode.h"

#include <gtest/gtest.h>

namespace shelltest {

inline void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// Role tables with one user, "user", in one role; `permissions` are the role's books names.
inline void signIn(const QString& roleName, const QStringList& permissions)
{
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT, email TEXT)",
          "CREATE TABLE IF NOT EXISTS roles (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS model_has_roles (model_id INTEGER, role_id INTEGER)",
          "CREATE TABLE IF NOT EXISTS permissions (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS role_has_permissions (role_id INTEGER, permission_id INTEGER)",
          "DELETE FROM users", "DELETE FROM roles", "DELETE FROM model_has_roles",
          "DELETE FROM permissions", "DELETE FROM role_has_permissions",
          "INSERT INTO users (id, username, email) VALUES (1, 'user', 'user@shop.test')",
          "INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 10)"}) {
        exec(QString::fromLatin1(sql));
    }
    exec(QStringLiteral("INSERT INTO roles (id, name) VALUES (10, ?)"), {roleName});
    int id = 100;
    for (const QString& name : permissions) {
        exec(QStringLiteral("INSERT INTO permissions (id, name) VALUES (?, ?)"), {id, name});
        exec(QStringLiteral("INSERT INTO role_has_permissions (role_id, permission_id) VALUES (10, ?)"),
             {id});
        ++id;
    }
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_id"), QStringLiteral("user")));
    kbtest::wait(kbtest::prefs().setInt(BooksSession::kUserIdKey, 1));
    BooksAccess::instance().reset();
    kbtest::wait(BooksAccess::instance().load());
}

inline void signInOwner()
{
    signIn(QStringLiteral("Admin#1"), {});
}

} // namespace shelltest
