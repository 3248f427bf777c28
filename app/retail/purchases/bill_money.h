#pragma once

// The money of a saved bill as the books backend returns it: its total, what its payment lines
// paid (a returned line counting against), what it still owes, and the same in the bill's
// foreign currency. Read-only; used by the purchase editor, the supplier pay sheet and the
// purchase view alike.

#include <QString>
#include <QVariantMap>

class BillMoney {
public:
    explicit BillMoney(QVariantMap bill) : m_bill(std::move(bill)) {}

    const QVariantMap& bill() const { return m_bill; }

    double total() const;
    // The payment lines' `amount`, a returned line (`is_return` "1") counting negative.
    double paid() const;
    // total − paid to cents, or 0 when under half a cent.
    double due() const;
    QString ref() const;
    QString fcCode() const; // upper case
    double fcRate() const;
    // A three-letter code and a rate above 0.
    bool isForeign() const;
    double fcTotal() const;
    double fcPaid() const;
    // The open amount in the foreign currency; home-currency payments that their foreign amounts
    // do not account for count at the bill's rate. 0 for a home-currency bill.
    double fcDue() const;
    // fcDue for a foreign bill, else due.
    double outstanding() const;
    // The contact's business name when the key is there (even empty), else its name, else "—".
    QString supplierName() const;
    bool cameFromGoodsReceipt() const;

private:
    double sumOf(const QString& key) const;

    QVariantMap m_bill;
};
