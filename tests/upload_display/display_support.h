#pragma once

// Loopback clients of the customer-display server: pages over a WebSocket and plain HTTP.

#include "harness.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace displaytest {

// A display page as the server sees it: connects, and keeps every message it receives.
class PageClient {
public:
    explicit PageClient(quint16 port, const QString& path = QStringLiteral("/ws"))
    {
        // The handlers are connected before open(), so the first message cannot be missed.
        QObject::connect(&ws, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { messages << text; });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }

    bool waitConnected()
    {
        return kbtest::waitUntil([this] { return ws.state() == QAbstractSocket::ConnectedState; });
    }
    bool waitMessages(int n)
    {
        // True as soon as n messages have arrived; it does not show that no more will follow.
        return kbtest::waitUntil([this, n] { return messages.size() >= n; });
    }
    QJsonObject message(int i) const
    {
        // An index out of range gives an empty object, not a failure.
        return QJsonDocument::fromJson(messages.value(i).toUtf8()).object();
    }
    QStringList types() const
    {
        QStringList out;
        for (int i = 0; i < messages.size(); ++i) {
            out << message(i).value(QStringLiteral("type")).toString();
        }
        return out;
    }

    QWebSocket ws;
    QStringList messages;
    bool closed = false;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                return v;
            }
        }
        return {};
    }
};

inline HttpResult fetch(quint16 port, const QByteArray& method, const QString& encodedPath)
{
    // Created at the first request and kept until the process ends, so all requests share it.
    static QNetworkAccessManager* manager = nullptr;
    if (!manager) {
        manager = new QNetworkAccessManager;
    }
    // The path must already be percent-encoded; strict mode does not repair it.
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(encodedPath), QUrl::StrictMode));
    std::unique_ptr<QNetworkReply> reply(manager->sendCustomRequest(request, method));
    kbtest::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10));
    HttpResult r;
    // Stays 0 when no HTTP answer came, whether refused or still unfinished after 10 seconds.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    return r;
}

} // namespace displaytest
