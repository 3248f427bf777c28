#pragma once

// The books stand-in on a port of its own with the program signed in to the café (business 1)
// and the company's local file open; a second company (business 2, US books) can be signed in.

#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "platform/preference_store.h"
#include "services/books_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace taxtest {

inline const QString kCafe = QStringLiteral("Bearer t1");
inline const QString kSecond = QStringLiteral("Bearer t2");

class TaxBooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_unique<books::BooksBackend>();
        ASSERT_NE(backend->start(), 0);
        backend->addCredential(kCafe, {1});
        backend->addCredential(kSecond, {2});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend->baseUrl()));
        signInAs(1, kCafe);
    }

    void TearDown() override { backend.reset(); }

    void signInAs(qint64 business, const QString& credential)
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), business));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(credential)));
        // The next statement opens that company's file.
        LocalDB db;
        kbtest::wait(db.closeDataBase());
    }

public:
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
    }

    static DbRows rows(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        return kbtest::wait(db.getDataTable(sql, args)).value;
    }

    static int count(const QString& tableAndCondition)
    {
        const DbRows r = rows(QStringLiteral("SELECT COUNT(*) AS n FROM ") + tableAndCondition);
        return r.isEmpty() ? -1 : r.first().value(QStringLiteral("n")).toInt();
    }

protected:
    int requests(const QString& path) const { return int(backend->exchanges(path).size()); }

    std::unique_ptr<books::BooksBackend> backend;
};

} // namespace taxtest
