#pragma once

#include <QCoroTask>
#include <QString>

// The till's own numbers: the local invoice number of a sale (made before the backend has seen
// it) and the 9-digit request id of a card charge.
class LocalInvoiceNo {
public:
    static inline const QString kNameKey = QStringLiteral("_name");
    // The one number of the current order, kept until the order closes.
    static inline const QString kOrderInvoiceNoKey = QStringLiteral("order_invoice_no");
    static inline const QString kFlutterInvoiceNoKey = QStringLiteral("flutter_invoice_no");
    static inline const QString kResumedOrderIdKey = QStringLiteral("resumed_order_id");

    static inline const QString kBase36Digits =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    static inline const QString kDecimalDigits = QStringLiteral("1234567890");
    static constexpr qint64 kTimeModulus = 78'364'164'096; // 36^7

    // Name prefix (up to 4 letters or digits of `_name`), till id, 7 base-36 digits of the time
    // in ms and 2 random characters. Empty when the till's identity could not be saved.
    QCoro::Task<QString> generateInvoiceNo();

    // The number of the current order: a resumed order's stored `flutter_invoice_no`, else the
    // stored `order_invoice_no`, else a new one, stored (and awaited) before it is given out.
    // Empty when no number could be made or kept.
    QCoro::Task<QString> orderInvoiceNo();

    // Seconds since local midnight, 5 digits, then 4 random digits.
    QString generateReqId();

    static QString generateRandomString(int length, const QString& alphabet = kDecimalDigits);
    // Two random base-36 characters not yet given out with the same time part in this process.
    static QString freshSuffix(const QString& time);
    // The lowest seven base-36 digits of `n` (n not negative).
    static QString toBase36(qint64 n);
    // `_name` reduced to A-Z, a-z, 0-9 and cut to 4 characters.
    static QString namePrefix(const QString& name);
};
