#pragma once

#include "functions/global_terminal_service.h"
#include "functions/terminal_connection.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

// What the LAN payment dialog needs of the terminal link: a borrowed connection for one attempt,
// the link's broadcast of received text and connection states, and the batch report. The product
// speaks through GlobalPayLink; tests put a connector of their own in its place.
class GlobalPayConnector {
public:
    struct Listener {
        std::function<void(const QString&)> text;
        std::function<void(const QString&)> error;
        std::function<void(TerminalLinkState)> state;
    };

    virtual ~GlobalPayConnector() = default;

    // Holds the link's open connection to host:port as this attempt's client; false when there is
    // none (also while a service command holds the terminal).
    virtual QCoro::Task<bool> ensure(QString host, int port) = 0;
    virtual bool hasClient() const = 0;
    // Forgets the client; the connection itself stays with the link.
    virtual void releaseClient() = 0;
    // Writes one frame on the client. Throws std::runtime_error without a client or on a failed write.
    virtual void send(const QString& frame) = 0;
    virtual void beginTransaction() = 0;
    virtual void endTransaction() = 0;
    // Closes the link's connection so that the next ensure opens a new one.
    virtual QCoro::Task<void> drop() = 0;
    // Whether the link's connection is connected now.
    virtual bool linkLive() const = 0;
    // Subscribes to the link's received text, its errors and its connection states.
    virtual void listen(Listener listener) = 0;
    virtual void detach() = 0;
    virtual bool listening() const = 0;
    virtual QCoro::Task<GlobalTerminalResult> batchReport() = 0;
};

// The product's connector: GlobalTerminalLink and GlobalTerminalService.
class GlobalPayLink final : public GlobalPayConnector {
public:
    GlobalPayLink() = default;
    ~GlobalPayLink() override;

    QCoro::Task<bool> ensure(QString host, int port) override;
    bool hasClient() const override { return m_client != nullptr; }
    void releaseClient() override { m_client.reset(); }
    void send(const QString& frame) override;
    void beginTransaction() override;
    void endTransaction() override;
    QCoro::Task<void> drop() override;
    bool linkLive() const override;
    void listen(Listener listener) override;
    void detach() override;
    bool listening() const override { return m_listening; }
    QCoro::Task<GlobalTerminalResult> batchReport() override;

private:
    std::shared_ptr<TerminalConnection> m_client;
    QMetaObject::Connection m_text;
    QMetaObject::Connection m_error;
    QMetaObject::Connection m_state;
    bool m_listening = false;
};
