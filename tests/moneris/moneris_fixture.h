#pragma once

#include "../retail/books_fixture.h"
#include "database_helper/local_db_engine.h"
#include "functions/moneris_cloud_service.h"
#include "harness.h"
#include "moneris_gateway/moneris_gateway.h"
#include "platform/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <optional>

namespace monerytest {

inline const QString kApiToken = QStringLiteral("mon-api-token-7f3a");

// The books stand-in, the gateway stand-in on its own port, and a till whose Moneris settings
// are complete: store "store-5", terminal "T-100", the token in the secure store.
class MonerisTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        gateway = std::make_unique<moneris::MonerisGateway>();
        ASSERT_NE(gateway->start(), 0);
        gateway->setDefaultDelayMs(0);
        MonerisCloudService::setGatewayUrls(gateway->terminalUrl(), gateway->terminalUrl());
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("terminal_id"), QStringLiteral("K9Z")));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("_name"), QStringLiteral("Dana")));
        configure(QStringLiteral("store-5"), QStringLiteral("T-100"), kApiToken);
    }

    void TearDown() override
    {
        gateway.reset();
        retailtest::BooksTest::TearDown();
    }

    void configure(const QString& store, const QString& terminal, const QString& token)
    {
        kbtest::wait(engine.emptyTable(QStringLiteral("DELETE FROM moneris_payment_setting"), {}));
        const auto r = kbtest::wait(engine.insertToDB(
            QStringLiteral("INSERT INTO moneris_payment_setting (id, mid, store_id, terminal_id) "
                           "VALUES (1, 'M-1', ?, ?)"),
            {store, terminal}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        if (token.isEmpty()) {
            kbtest::wait(kbtest::secureStore().remove(QStringLiteral("moneris_api_token_1")));
        } else {
            kbtest::wait(kbtest::secureStore().write(QStringLiteral("moneris_api_token_1"), token));
        }
    }

    QJsonObject lastRequest() const
    {
        const auto envelopes = gateway->envelopes();
        return envelopes.isEmpty() ? QJsonObject()
                                   : envelopes.last()["data"].toObject()["request"].toArray().first().toObject();
    }

    // Runs the loop and moves the fake clock by `step` until `done` holds (at most `steps` moves);
    // each move waits a little real time first so answers on loopback arrive.
    static bool pump(const std::function<bool()>& done, std::chrono::milliseconds step, int steps)
    {
        for (int i = 0; i <= steps; ++i) {
            if (kbtest::waitUntil(done, std::chrono::milliseconds(150))) {
                return true;
            }
            kbtest::clock().advance(step);
        }
        return done();
    }

    template <typename T>
    static QCoro::Task<void> into(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        *out = co_await std::move(task);
    }

    LocalDbEngine engine;
    std::unique_ptr<moneris::MonerisGateway> gateway;
};

} // namespace monerytest
