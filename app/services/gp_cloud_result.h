#pragma once

#include "utils/ordered_json.h"

#include <QString>

// The till's copy of one command the cloud terminal relay ran on a card terminal (a sale, a
// refund, a batch close…), read from the `data` object of the relay's answers.
struct GpCloudResult {
    QString dvcId;
    QString trnId;
    QString actionType;
    QString status;
    QString outcome;
    bool finished = false;
    bool tookMoney = false;
    QString invoiceNo;
    QString currency = QStringLiteral("CAD");
    qint64 requestedCents = 0;
    qint64 approvedCents = 0;
    qint64 gratuityCents = 0;
    qint64 surchargeCents = 0;
    qint64 balanceCents = 0;
    QString cardBrand;
    QString maskedPan;
    QString authCode;
    QString entryMode;
    QString cvm;
    QString aid;
    QString tvr;
    QString tsi;
    QString errorMessage;
    QString completedAt;
    qint64 cashbackCents = 0;
    qint64 taxCents = 0;
    QString dccRate;
    qint64 dccPayerCents = 0;
    QString hostMessage;
    QString deviceReference;
    QString arqc;
    QString merchantName;
    QString merchantId;

    // Texts absent or null read "", amounts that are not whole numbers read 0, the two flags are
    // true only for JSON true, and an empty currency is "CAD". Unknown keys are ignored.
    static GpCloudResult fromMap(const OrderedJson& data);

    bool isApproved() const { return outcome == QLatin1String("APPROVED"); }
    bool isPartial() const { return outcome == QLatin1String("PARTIAL"); }
    bool isDeclined() const { return outcome == QLatin1String("DECLINED"); }
    bool isCancelled() const { return outcome == QLatin1String("CANCELLED"); }
    bool isCorrection() const;
    bool isFinancial() const;
    bool pinWasVerified() const;

    // The receipt fields, in the order the stored JSON keeps (the LAN dialog's ten first).
    OrderedJson toPrintData() const;
    // The payment-line fields, the same ten keys as the LAN terminal's stored card result.
    OrderedJson toCardData(const QString& creditTransactionId) const;

    // Cents as two-decimal text (1250 → "12.50").
    static QString centsText(qint64 cents);
};
