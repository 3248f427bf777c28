/*
 * Gives a payment attempt a shared hold on the terminal connection that GlobalTerminalLink looks
 * after, and passes the other calls on to the link or the terminal service. ensure has to succeed
 * before send can be used.
 */
#include "dialog/global_pay_link.h"

#include "functions/global_terminal_link.h"

#include <QObject>

#include <stdexcept>

GlobalPayLink::~GlobalPayLink()
{
    detach();
}

QCoro::Task<bool> GlobalPayLink::ensure(QString host, int port)
{
    std::shared_ptr<TerminalConnection> connection = co_await GlobalTerminalLink::ensure(host, port);
    // Replaces any earlier client, also with null when the link has no connection to give.
    m_client = std::move(connection);
    co_return m_client != nullptr;
}

void GlobalPayLink::send(const QString& frame)
{
    if (!m_client) {
        throw std::runtime_error("no terminal connection");
    }
    m_client->send(frame);
}

void GlobalPayLink::beginTransaction()
{
    GlobalTerminalLink::beginTransaction();
}

void GlobalPayLink::endTransaction()
{
    GlobalTerminalLink::endTransaction();
}

QCoro::Task<void> GlobalPayLink::drop()
{
    co_await GlobalTerminalLink::drop();
}

bool GlobalPayLink::linkLive() const
{
    return GlobalTerminalLink::isLive();
}

void GlobalPayLink::listen(Listener listener)
{
    // Without this, a second listen would leave the first connections in place and deliver each
    // text twice.
    detach();
    TerminalLinkChannels& data = GlobalTerminalLink::stream();
    TerminalLinkChannels& states = GlobalTerminalLink::connectionStream();
    // The channel itself is the context object, so the connection does not end with this object;
    // the destructor has to detach.
    m_text = QObject::connect(&data, &TerminalLinkChannels::textReceived, &data, listener.text);
    m_error = QObject::connect(&data, &TerminalLinkChannels::textError, &data, listener.error);
    m_state = QObject::connect(&states, &TerminalLinkChannels::stateChanged, &states, listener.state);
    m_listening = true;
}

void GlobalPayLink::detach()
{
    QObject::disconnect(m_text);
    QObject::disconnect(m_error);
    QObject::disconnect(m_state);
    m_listening = false;
}

QCoro::Task<GlobalTerminalResult> GlobalPayLink::batchReport()
{
    GlobalTerminalResult result = co_await GlobalTerminalService::getBatchReport();
    co_return result;
}
