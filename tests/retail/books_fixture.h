#pragma once

#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <memory>

namespace retailtest {

inline const QString kCredential = QStringLiteral("Bearer t1");

// The records of one of the stand-in's list answers, fetched as the program fetches them.
inline QJsonArray standInRecords(const QString& path, const QString& member)
{
    const auto r = kbtest::wait(RetailApi::instance().get<QJsonValue>(
        path, [](const QJsonValue& v) { return v; }));
    EXPECT_TRUE(r.ok()) << path.toStdString() << ": " << r.msg().value_or(QString()).toStdString();
    const QJsonValue data = r.data().value_or(QJsonValue());
    const QJsonValue holder = data.isArray() ? data.toArray().first() : data;
    return holder.toObject().value(member).toArray();
}

// What the catalogue download keeps of the stand-in's roles, permissions and users (a row whose
// id the local tables already hold is replaced by the stand-in's).
inline void storeStandInRoles()
{
    const auto exec = [](const QString& sql, const QVariantList& args = {}) {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        EXPECT_FALSE(r.failed) << r.error.toStdString();
    };
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT, email TEXT)",
          "CREATE TABLE IF NOT EXISTS roles (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS model_has_roles (model_id INTEGER, role_id INTEGER)",
          "CREATE TABLE IF NOT EXISTS permissions (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS role_has_permissions (role_id INTEGER, permission_id INTEGER)"}) {
        exec(QString::fromLatin1(sql));
    }
    for (const QJsonValue& v : standInRecords(QStringLiteral("roles-all"), QStringLiteral("result"))) {
        exec(QStringLiteral("INSERT OR REPLACE INTO roles (id, name) VALUES (?, ?)"),
             {v[QStringLiteral("id")].toInt(), v[QStringLiteral("name")].toString()});
    }
    for (const QJsonValue& v : standInRecords(QStringLiteral("permissions-all"), QStringLiteral("result"))) {
        exec(QStringLiteral("INSERT OR REPLACE INTO permissions (id, name) VALUES (?, ?)"),
             {v[QStringLiteral("id")].toInt(), v[QStringLiteral("name")].toString()});
    }
    for (const QJsonValue& v :
         standInRecords(QStringLiteral("role-has-permission-all"), QStringLiteral("result"))) {
        exec(QStringLiteral("INSERT INTO role_has_permissions (role_id, permission_id) VALUES (?, ?)"),
             {v[QStringLiteral("role_id")].toInt(), v[QStringLiteral("permission_id")].toInt()});
    }
    for (const QJsonValue& v : standInRecords(QStringLiteral("user-with-roles"), QStringLiteral("data"))) {
        exec(QStringLiteral("INSERT OR REPLACE INTO users (id, username, email) VALUES (?, ?, ?)"),
             {v[QStringLiteral("id")].toInt(), v[QStringLiteral("username")].toString(),
              v[QStringLiteral("email")].toString()});
        for (const QJsonValue& role : v[QStringLiteral("roles")].toArray()) {
            const QJsonValue pivot = role[QStringLiteral("pivot")];
            exec(QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (?, ?)"),
                 {pivot[QStringLiteral("model_id")].toInt(), pivot[QStringLiteral("role_id")].toInt()});
        }
    }
}

// What the sign-in stores of the user it checked: the login as typed and, when the local users
// table knows that login, the user's id (the books rights are read for that id).
inline void storeSignedInUser(const QString& login)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_id"), login));
    LocalDB db;
    const auto users = kbtest::wait(db.getDataTable(
        QStringLiteral("SELECT id FROM users WHERE lower(username) = ? OR lower(email) = ? LIMIT 1"),
        {login.toLower(), login.toLower()}));
    if (users.value.isEmpty()) {
        kbtest::wait(kbtest::prefs().remove(BooksSession::kUserIdKey));
    } else {
        kbtest::wait(kbtest::prefs().setInt(BooksSession::kUserIdKey,
                                            users.value.first().value(QStringLiteral("id")).toLongLong()));
    }
}

// The books stand-in on a port of its own, the program pointed at it and signed in as a user of
// business 1. Sign-outs and sign-in screens requested by a session end are counted.
class BooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_unique<books::BooksBackend>();
        ASSERT_NE(backend->start(), 0);
        backend->addCredential(kCredential, {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend->baseUrl()));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 5));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));
        SessionExpiry::setSignOutHook([this] { return signOut(this); });
        SessionExpiry::setSignInHook([this](const QString& banner) { banners << banner; });
    }

    void TearDown() override { backend.reset(); }

    RetailApi& api() { return RetailApi::instance(); }

    // What the register's sign-out does that matters here: the credential goes.
    static QCoro::Task<void> signOut(BooksTest* self)
    {
        ++self->signOuts;
        co_await SecureAuthHelper::clearToken();
    }

    std::unique_ptr<books::BooksBackend> backend;
    int signOuts = 0;
    QStringList banners;
};

} // namespace retailtest
