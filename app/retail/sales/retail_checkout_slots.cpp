#include "retail/sales/retail_checkout.h"

#include <QCoreApplication>
#include <QMetaObject>

void RetailCompletion::complete()
{
    if (m_done) {
        return;
    }
    m_done = true;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_waiters);
    for (std::coroutine_handle<> h : waiters) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

void RetailEpoch::raise()
{
    ++m_value;
    const auto listeners = m_listeners;
    for (const auto& l : listeners) {
        l.second(m_value);
    }
}

int RetailEpoch::listen(std::function<void(qint64)> fn)
{
    const int id = m_nextId++;
    m_listeners.append({id, std::move(fn)});
    return id;
}

void RetailEpoch::unlisten(int id)
{
    m_listeners.removeIf([id](const auto& l) { return l.first == id; });
}

RetailCheckout::RetailCheckout(std::optional<QString> key) : m_slot(std::move(key)) {}
RetailCheckout::~RetailCheckout() = default;

RetailCheckout& RetailCheckout::instance()
{
    static RetailCheckout stub(kNewInvoice);
    return stub;
}

QCoro::Task<bool> RetailCheckout::guardEnter(QString)
{
    co_return true;
}

void RetailCheckout::guardLeave() {}

QString RetailCheckout::editSlotKey(const std::optional<QString>& invoiceId)
{
    if (invoiceId && !invoiceId->isEmpty()) {
        return kEditInvoice + QLatin1Char('#') + *invoiceId;
    }
    return kEditInvoice;
}

std::optional<QString> RetailCheckout::editDocOf(const QString& key)
{
    if (!key.startsWith(kEditInvoice)) {
        return std::nullopt;
    }
    const qsizetype hash = key.indexOf(QLatin1Char('#'));
    if (hash <= 0) {
        return std::nullopt;
    }
    return key.mid(hash + 1);
}
