#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The shipping charge and shipment details of a sales document. Immutable once built: the
// shipping dialog hands back a new one.
struct ShippingInfo {
    double amount = 0; // the charge before tax; 0 means no charge
    std::optional<qint64> taxId;
    double taxPct = 0;
    QString status; // a shipment status code (see ShipStatus), possibly one we do not know
    QString carrier;
    QString carrierCode; // SCAC, up to 4 capitals
    QString tracking;
    QString bol;
    QString deliveredTo;
    std::optional<QDate> expected;

    // `expected` as "yyyy-MM-dd" (year padded to 4 digits), none without a date.
    std::optional<QString> expectedDateWire() const
    {
        if (!expected || !expected->isValid()) {
            return std::nullopt;
        }
        return QStringLiteral("%1-%2-%3")
            .arg(expected->year(), 4, 10, QLatin1Char('0'))
            .arg(expected->month(), 2, 10, QLatin1Char('0'))
            .arg(expected->day(), 2, 10, QLatin1Char('0'));
    }
};
