/*
 * Gives each sync test a local books server, a till signed in to company 1 and short helpers to
 * run a download and look at its outcome. SetUp starts the server before anything else, since the
 * address stored in the preferences comes from it, and then saves the token the server was told to
 * accept. Tests set answers on the server, run the sync and read the database through helpers that
 * open their own LocalDB.
 */
#pragma once

// The books stand-in on loopback and a signed-in till of business 1, ready to download.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "functions/data_last_synced.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "retail/services/session_expiry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace synctest {

// The time zone of the process for one test.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // The value is copied at once, because the pointer from getenv may no longer hold it after
        // setenv.
        const char* old = std::getenv("TZ");
        m_old = old ? std::optional<QByteArray>(old) : std::nullopt;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // An unset TZ is restored as unset; an empty one would mean something else to the C
        // library. tzset then makes it read the variable again.
        if (m_old) {
            ::setenv("TZ", m_old->constData(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<QByteArray> m_old;
};

// Holds the complete Authorization header value, scheme included.
inline const QString kToken = QStringLiteral("Bearer sync-test-token");

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        backend.addCredential(kToken, {1});
        kbtest::wait(
            kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        kbtest::wait(SecureAuthHelper::saveToken(kToken));
        // The hook captures the shared counter and not the fixture, so it stays valid if it is
        // called after the test object is gone.
        SessionExpiry::setSignOutHook([count = signOuts] { return countedSignOut(count); });
    }

    // The pointer is taken by value: a coroutine keeps its parameters in its own frame, so the
    // counter lives through the suspension.
    static QCoro::Task<void> countedSignOut(std::shared_ptr<int> count)
    {
        ++*count;
        co_await SecureAuthHelper::clearToken();
    }

    void download()
    {
        DataLastSynced sync;
        kbtest::wait(sync.getDataToLocalDB());
    }

    static DbRows rows(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        return kbtest::wait(db.getDataTable(sql, args)).value;
    }

    // The text goes straight after FROM, so it may carry a WHERE, a join or a subquery. -1 means
    // that no row came back, which no real count can be.
    static qint64 count(const QString& table)
    {
        const DbRows r = rows(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table);
        return r.isEmpty() ? -1 : r.first().value(QStringLiteral("n")).toLongLong();
    }

    static QStringList failures() { return DataLastSynced::lastSyncFailures(); }

    // Requests to `path` made since the exchanges were last cleared.
    int asked(const QString& path) const { return int(backend.exchanges(path).size()); }

    books::BooksBackend backend;
    std::shared_ptr<int> signOuts = std::make_shared<int>(0);
};

} // namespace synctest
