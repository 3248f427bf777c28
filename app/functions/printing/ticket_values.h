#pragma once

#include "functions/printing/esc_pos.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QImage>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>

// How the ticket builders read the values they print.
namespace ticket_values {

// A whole-line style and a column of a row.
escpos::PosStyles lineStyle(bool bold, bool underline = false,
                            escpos::PosAlign align = escpos::PosAlign::Left, int height = 1);
escpos::PosColumn column(const QString& text, int width,
                         escpos::PosAlign align = escpos::PosAlign::Left, bool bold = false);

// The item table's rows: on 80 mm paper (wide) four columns, else three (no unit price). An
// item row prints the quantity as sold and what was charged.
QByteArray itemHeaderRow(escpos::Generator& g, bool wide);
QByteArray itemRow(escpos::Generator& g, bool wide, const QString& name, double quantity,
                   double unitPrice);
QByteArray variationRow(escpos::Generator& g, bool wide, const QString& variation);
// A modifier row: its name column as given, quantity, unit price (wide only) and total.
QByteArray modifierRow(escpos::Generator& g, bool wide, const QString& nameColumn,
                       const QString& quantity, const QString& unitPrice, const QString& total);

// The card terminal's answer as bold lines: AID, host response and transaction type always,
// the other six when they are not empty (with `absentAsNull` an absent one reads "null").
QByteArray terminalLines(escpos::Generator& g, const QJsonObject& answer, bool absentAsNull);

// The text form of a stored value; "null" when absent or null.
QString text(const QJsonValue& v);
// The text form, empty when absent or null.
QString textOrEmpty(const QJsonValue& v);
// A number from a value or its text with commas removed; 0 when it does not read.
double number(const QJsonValue& v);
// Two decimals, halves away from zero.
QString fixed2(double v);
double round2(double v);
// The money prefix of the receipts: the currency code and a blank when there is one, then the
// currency symbol.
QString moneyPrefix();
// A preference stored as text or whole number, as text.
QString preferenceText(const QString& key);

// The vendor named on the closing line "Thanks for Trusting ..." (a preference).
inline const QString kVendorNameKey = QStringLiteral("receipt_vendor_name");
inline const QString kDefaultVendorName = QStringLiteral("DirarIZI");
QString vendorName();

// A picture for a ticket: http or https only, at most 1 MB within 5 s; none otherwise (logged
// under `tag`).
inline constexpr qint64 kLogoLimitBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kLogoTimeout{5000};
QCoro::Task<std::optional<QImage>> fetchImage(QString url, QString tag);

} // namespace ticket_values
