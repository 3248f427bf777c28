#pragma once

#include "database_helper/db_result.h"
#include "functions/global_card_log.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One printed line of a card printout.
struct ReportLine {
    QString text;
    bool bold = false;
    bool center = false;
    bool operator==(const ReportLine&) const = default;
};

// The card receipt of a card-log record and the plain line printouts of the card terminals
// (batch summary, day-end report, card history): lines laid out here, turned into ESC/POS by our
// builder and sent to the till's default printer on its network, USB or Bluetooth path.
class CardPrintouts {
public:
    // Prints the newest card receipt of the open batch on the default printer; true when the
    // printer took it. Shows nothing: its callers decide what the cashier sees.
    static QCoro::Task<bool> printLatestCardReceiptAuto();

    static QList<ReportLine> cardReceiptLines(const CardLogEntry& record, int width,
                                              bool reprint = true);
    // `left` at the start and `right` at the end of a `width` line, both made printable; a line
    // that does not fit keeps one space between them and wraps on the printer.
    static QString lr(int width, const QString& left, const QString& right);
    // The prefix and the value with two decimals; a value that is not a number as it stands.
    static QString money(const QVariant& value, const QString& prefix);
    // The first of `keys` whose text is neither empty nor "null".
    static QString field(const QVariantMap& record, const QStringList& keys);
    // "MM-dd HH:mm" of a timestamp as it states it, or empty.
    static QString logTime(const QVariant& value);
    // The business currency code put before amounts; kept once known.
    static QString currencySymbol();
    // 32, 42 or 48 characters for "58mm", "72mm" and anything else.
    static int paperWidth(const QString& charPerLine);
    // The till's default printer row, or none.
    static QCoro::Task<std::optional<DbRow>> defaultPrinter();
    static QByteArray batchReportBytes(const QList<ReportLine>& lines, const QString& charPerLine);
    static QCoro::Task<bool> sendBluetooth(QList<ReportLine> lines);
    // Sends the lines by the printer's connection type; true when the printer took the job.
    static QCoro::Task<bool> dispatchLines(DbRow printer, QList<ReportLine> lines);
};
