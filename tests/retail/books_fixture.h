#pragma once

#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace retailtest {

inline const QString kCredential = QStringLiteral("Bearer t1");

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
