#pragma once

// The record of one recorded payment as the receipt page reads it: the views derived from
// GET payments/<id>, which edit route fits it, and the rows that make up the receipt.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An amount read through its text: numbers and numeric strings alike, anything else 0.
double receiptAmount(const QJsonValue& v);

// The open invoices `allocations` left open: those not settled in full by this payment.
QList<QJsonObject> stillOpenAfter(const QJsonArray& openInvoices,
                                  const QList<QJsonObject>& allocations);
// The payment rows making up the receipt, each once: the allocations' own rows (no parent
// payment row), then the credits' rows.
QStringList receiptRowIds(const QJsonObject& record);
// "<total> + <s> card surcharge (2.5%) = <charged> charged to the card"; none under half a cent.
std::optional<QString> receiptSurchargeHeadline(const QJsonObject& record);

// Views of one payment record.
class PaymentReceipt {
public:
    explicit PaymentReceipt(QJsonObject record = {}, QString homeCurrency = {});

    const QJsonObject& record() const { return m_record; }
    QList<QJsonObject> allocations() const;
    QList<QJsonObject> credits() const;
    QList<QJsonObject> legs() const;
    QList<QJsonObject> splitWith() const;
    QJsonObject depositTo() const;
    QList<QJsonObject> deposits() const;
    double credit() const;
    double total() const;
    bool paidOut() const;
    QString contactId() const; // empty for none ("null" too)
    QString methodLabel() const;
    QString title() const;
    static double applied(const QList<QJsonObject>& allocations);
    // What an open invoice has been paid, returns counting negative.
    static double paidOn(const QJsonObject& openInvoice);
    bool foreignAllocation(const QJsonObject& allocation) const;

    // The edit routes; at most one holds.
    bool editsInReceivePayments() const;
    bool editsInPayBills() const;
    bool editable() const;

private:
    bool formRouteBasics() const;

    QJsonObject m_record;
    QString m_home;
};
