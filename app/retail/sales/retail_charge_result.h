#pragma once

#include <QString>

#include <optional>

// The outcome of charging the live document: recorded (online or stored offline), or refused
// with the reason to show. Built only by its two constructors.
struct RetailChargeResult {
    // The reason passes the closing-date password check first.
    static RetailChargeResult failure(const QString& message);
    static RetailChargeResult success(const QString& hasInvoice, bool online,
                                      const QString& orderID,
                                      std::optional<double> storedTotal = std::nullopt,
                                      std::optional<double> chargedTotal = std::nullopt,
                                      bool pendingRecord = false);

    const std::optional<QString>& refusedMessage() const { return m_refusedMessage; }
    bool online() const { return m_online; }
    const QString& orderID() const { return m_orderID; }
    const QString& hasInvoice() const { return m_hasInvoice; }
    std::optional<double> storedTotal() const { return m_storedTotal; }
    std::optional<double> chargedTotal() const { return m_chargedTotal; }
    // The card was approved but the sale is not recorded yet: the payment outbox keeps the
    // charge and records it later. Never a saved sale.
    bool pendingRecord() const { return m_pendingRecord; }

    // Both totals known and at least one cent apart.
    bool totalsDisagree() const;

    // An empty result; only for code that must hold a value before it has one.
    RetailChargeResult() = default;

private:

    std::optional<QString> m_refusedMessage;
    bool m_online = false;
    QString m_orderID;
    QString m_hasInvoice;
    std::optional<double> m_storedTotal;
    std::optional<double> m_chargedTotal;
    bool m_pendingRecord = false;
};
