#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The card data of a declined attempt, as the card dialog that saw it holds them.
struct DeclinedAttempt {
    QJsonObject cardData;  // cardType, cardNum, approvalCode, cardMethod, pinVerified
    QJsonObject printData; // aid, hostResponse, transactionType, bankAcType, ...
};

// The tickets of the pay screens built from local data only: the receipt of a sale kept for
// upload, and the slip of a declined card.
class PrintTicket {
public:
    // The offline receipt. `data`'s first element holds `header`, `customerDetails`, `sellJson`,
    // `invoiceTax` and `lables`; whatever is missing prints empty, labels take the layout's
    // defaults. The tax rows come from `invoiceTax` when it has rows, else from the local tax
    // tables. Never fails.
    static QCoro::Task<QByteArray> testTicket(QString paperWidth, QJsonArray data,
                                              qint64 serviceTypeId, QString heading);
    // The layout with the tax rows at hand (each `name`, `TaxAmount`, `is_tax_group`).
    static QByteArray offlineLayout(const QString& paperWidth, const QJsonArray& data,
                                    qint64 serviceTypeId, const QString& heading,
                                    const QJsonArray& taxRows);
    // The tax rows of a sale's lines from `tax_rates`, `group_sub_taxes` and `products`, summed
    // by name and ordered by name; each line taxed on (unit price + modifier prices) x quantity.
    static QCoro::Task<QJsonArray> localTaxRows(QJsonArray lines);

    // The declined-card slip; the card rows come from `attempt` when given, else from the
    // stored `Global_payment_data` and `Global_print_data`. It opens no cash drawer.
    static QByteArray declinedTicket(const QString& paperWidth, const QJsonArray& data,
                                     const QString& heading,
                                     const std::optional<DeclinedAttempt>& attempt = std::nullopt);
    // A stored JSON text as an object: empty for "", "null", JSON null, a text that is not JSON
    // (logged) or JSON that is not an object.
    static QJsonObject decodeBlob(const QString& text);
};
