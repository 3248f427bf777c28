#pragma once

// A till that has downloaded the café once, ready for incremental syncs against the stand-in.

#include "retail/services/pooled_http.h"
#include "sync_fixture.h"

#include <QUrl>

namespace synctest {

class Delta : public Download {
protected:
    void SetUp() override
    {
        Download::SetUp();
        download();
        ASSERT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    }

    // One incremental run from `recorded`, asked afresh (the exchanges start empty).
    void runDelta(const QString& recorded)
    {
        backend.clearExchanges();
        DataLastSynced sync;
        kbtest::wait(sync.updateDataToLocalDB(recorded));
    }

    // A run in which the late answers pass the 90 s limit once `asked` was requested and the
    // other answers are in.
    void runPastTheLimit(const QString& recorded, const QString& asked)
    {
        backend.clearExchanges();
        DataLastSynced sync;
        auto run = sync.updateDataToLocalDB(recorded);
        ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges(asked).isEmpty(); }));
        kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        kbtest::clock().advance(std::chrono::seconds(90));
        kbtest::wait(std::move(run));
    }

    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }

    static QVariant value(const QString& sql)
    {
        const DbRows r = rows(sql);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

    static QList<qint64> ints(const QString& sql)
    {
        QList<qint64> out;
        for (const DbRow& row : rows(sql)) {
            out << row.first().toLongLong();
        }
        return out;
    }

    // The database's local time, as the sync reads it.
    static QString nowText()
    {
        return value(QStringLiteral("SELECT datetime('now','localtime')")).toString();
    }

    static QJsonArray result(const QList<QJsonObject>& rows)
    {
        QJsonArray list;
        for (const QJsonObject& o : rows) {
            list.append(o);
        }
        return QJsonArray{QJsonObject{{"result", list}}};
    }

    static QJsonObject dataList(const QList<QJsonObject>& rows)
    {
        QJsonArray list;
        for (const QJsonObject& o : rows) {
            list.append(o);
        }
        return QJsonObject{{"data", list}};
    }

    // The stand-in's demo control path, over the wire as a person's tool would call it.
    void postChange(const QJsonObject& change)
    {
        HttpCall call;
        call.verb = "POST";
        call.url = QUrl(backend.baseUrl()).resolved(QUrl(QStringLiteral("/demo/change")));
        call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        call.body = QJsonDocument(change).toJson(QJsonDocument::Compact);
        const HttpAnswer a =
            kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(5)));
        ASSERT_EQ(a.status, 200) << a.body.toStdString();
    }
};

} // namespace synctest
