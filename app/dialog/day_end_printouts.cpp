/*
 * Lays out terminal and cloud day-end reports as printable lines and sends them to the default
 * printer, along with the last card receipt. The layout functions only build lists from JSON and a
 * paper width, so the width must be known first: the print functions pass a builder to
 * printOnDefault, which looks up the printer, calls the builder with its width and dispatches the
 * result. The two functions that take a window add progress and result messages, and keep going
 * without them if that window is deleted. Terminal reports carry amounts as decimal values, cloud
 * summaries as whole cents.
 */
#include "dialog/day_end_printouts.h"

#include "functions/global_card_log.h"
#include "functions/global_terminal_service.h"
#include "functions/terminal_frames.h"
#include "help/help_printer.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QJsonValue>
#include <QPointer>

#include <functional>
#include <exception>

namespace {

// A nested object or array gives an empty text, which callers treat like a missing value instead
// of printing JSON on the receipt.
QString reportText(const QJsonValue& v)
{
    return v.isObject() || v.isArray() ? QString() : terminal_frames::valueText(v);
}

// A whole number of the cloud summary; 0 when absent or not one.
qint64 cloudInt(const QJsonObject& o, const QString& key)
{
    bool ok = false;
    // The whole text must be an integer: " 42 " gives 42, but "12.5" and "abc" give 0.
    const qint64 n = reportText(o.value(key)).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Turns cents into a decimal text before adding the prefix: 1234 becomes 12.34, 5 becomes 0.05 and
// -250 becomes -2.50.
QString centsMoney(qint64 cents, const QString& prefix)
{
    return CardPrintouts::money(QString::number(static_cast<double>(cents) / 100.0, 'f', 2), prefix);
}

// A label and value spread over the full width. The row is not centred, as centring would work
// against the spacing that lr has already put in.
ReportLine plainRow(int width, const QString& label, const QString& value, bool bold = false)
{
    return ReportLine{CardPrintouts::lr(width, label, value), bold, false};
}

// Text from a report passes through sanitize here, so merchant and device names need no cleaning
// by the caller.
ReportLine centred(const QString& text, bool bold = false)
{
    return ReportLine{HelpPrinter::sanitize(text), bold, true};
}

// The lines for the default printer's width go to it; false without one.
QCoro::Task<bool> printOnDefault(std::function<QList<ReportLine>(int)> build)
{
    const std::optional<DbRow> printer = co_await CardPrintouts::defaultPrinter();
    if (!printer) {
        co_return false;
    }
    // The builder can run only now, because the column count belongs to the printer found above:
    // "58mm" gives 32 columns, so rules and rows are laid out for 32.
    const int width = CardPrintouts::paperWidth(printer->value(QStringLiteral("char_per_line")).toString());
    const QList<ReportLine> lines = build(width);
    const DbRow row = *printer;
    const bool taken = co_await CardPrintouts::dispatchLines(row, lines);
    co_return taken;
}

} // namespace

// Converts to local time before formatting, so 14:05 UTC prints as 16:05 on a till two hours
// ahead.
QString DayEndPrintouts::stamp(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QList<ReportLine> DayEndPrintouts::batchReportLines(const QJsonObject& report, int width)
{
    // One dash per column, so the rule spans the paper exactly: 32 dashes on a 58mm roll.
    const QString rule(width, QLatin1Char('-'));
    const QString prefix = CardPrintouts::currencySymbol();
    // A missing or malformed batchRecord becomes an empty object; the title and rules still print
    // around whatever rows remain.
    const QJsonObject batch = report.value(QStringLiteral("batchRecord")).toObject();
    QList<ReportLine> lines;
    lines << centred(QStringLiteral("DAY-END (CURRENT BATCH) REPORT"), true);
    const QString merchant = reportText(report.value(QStringLiteral("merchantName")));
    if (!merchant.isEmpty()) {
        lines << centred(merchant);
    }
    lines << ReportLine{rule};
    // Adds a row only when the report has a text for it, so fields that a terminal leaves out take
    // no space. The money flag decides whether the value gets the currency prefix and two decimals
    // or prints as it came.
    auto row = [&](const QString& label, const QString& key, bool money) {
        QString value = reportText(batch.value(key));
        // totalCount is tried only when totalCnt is absent altogether. A totalCnt that is present
        // but empty does not fall back, and its row is dropped.
        if (key == QLatin1String("totalCnt") && !batch.contains(key)) {
            value = reportText(batch.value(QStringLiteral("totalCount")));
        }
        if (value.isEmpty()) {
            return;
        }
        lines << plainRow(width, label, money ? CardPrintouts::money(value, prefix) : value);
    };
    row(QStringLiteral("Batch ID"), QStringLiteral("batchId"), false);
    row(QStringLiteral("Batch Seq"), QStringLiteral("batchSeqNbr"), false);
    row(QStringLiteral("Status"), QStringLiteral("batchStatus"), false);
    row(QStringLiteral("Opened"), QStringLiteral("openUtcDateTime"), false);
    row(QStringLiteral("Closed"), QStringLiteral("closeUtcDateTime"), false);
    lines << ReportLine{rule};
    row(QStringLiteral("Total Count"), QStringLiteral("totalCnt"), false);
    row(QStringLiteral("Total Amount"), QStringLiteral("totalAmount"), true);
    row(QStringLiteral("Sale Count"), QStringLiteral("saleCnt"), false);
    row(QStringLiteral("Sale Amount"), QStringLiteral("saleAmt"), true);
    row(QStringLiteral("Return Count"), QStringLiteral("returnCnt"), false);
    row(QStringLiteral("Return Amount"), QStringLiteral("returnAmt"), true);
    row(QStringLiteral("Credit Count"), QStringLiteral("creditCnt"), false);
    row(QStringLiteral("Credit Amount"), QStringLiteral("creditAmt"), true);
    row(QStringLiteral("Debit Count"), QStringLiteral("debitCnt"), false);
    row(QStringLiteral("Debit Amount"), QStringLiteral("debitAmt"), true);
    row(QStringLiteral("Gratuity"), QStringLiteral("totalGratuityAmt"), true);
    const QJsonArray byType = batch.value(QStringLiteral("batchTransactions")).toArray();
    if (!byType.isEmpty()) {
        lines << ReportLine{rule} << ReportLine{QStringLiteral("BY CARD TYPE"), false, true};
        for (const QJsonValue& v : byType) {
            // An entry that is not an object is skipped, and the remaining card types still print.
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject item = v.toObject();
            QString count = reportText(item.value(QStringLiteral("totalCnt")));
            // Unlike the rows above, a card type without a count keeps its line and shows 0, so
            // its amount is not lost. A type "Debit" with count 3 is labelled "Debit (3)".
            if (count.isEmpty()) {
                count = QStringLiteral("0");
            }
            lines << plainRow(width,
                              reportText(item.value(QStringLiteral("cardType"))) + QStringLiteral(" (") +
                                  count + QLatin1Char(')'),
                              CardPrintouts::money(item.value(QStringLiteral("totalAmount")).toVariant(), prefix));
        }
    }
    lines << ReportLine{rule};
    return lines;
}

// Puts a closing banner above the same lines that batchReportLines makes for an open batch, then
// adds warnings below. A change to the batch layout therefore shows in both printouts.
QList<ReportLine> DayEndPrintouts::dayEndLines(const QJsonObject& report, int declinedCount,
                                               int orphans, int width, const QDateTime& now)
{
    QList<ReportLine> lines;
    lines << centred(QStringLiteral("*** BATCH CLOSED ***"), true)
          << centred(QStringLiteral("SUCCESSFULLY"), true)
          << centred(QStringLiteral("Closed at ") + stamp(now)) << ReportLine{QString()};
    lines += batchReportLines(report, width);
    // Zero or less adds nothing, so an ordinary day ends at the closing rule of the batch report.
    if (declinedCount > 0) {
        lines << ReportLine{QString()}
              << plainRow(width, QStringLiteral("Declined attempts (not settled)"),
                          QString::number(declinedCount), true);
    }
    if (orphans > 0) {
        lines << ReportLine{QString()}
              << plainRow(width, QStringLiteral("!! CHARGES NOT IN POS"), QString::number(orphans), true)
              << ReportLine{QStringLiteral("Possible double charge or unsaved sale. Compare this report "
                                           "with the POS Daily Sales Report and Card Transaction History.")};
    }
    return lines;
}

// Builds the cloud counterpart of the terminal report from cents and snake-case keys. The closed
// flag changes the heading and the label of the time row, not the figures. Missing main totals
// print as zero here, whereas batchReportLines leaves out rows without a value.
QList<ReportLine> DayEndPrintouts::cloudDayEndLines(const QJsonObject& summary, bool closed,
                                                    int orphanCharges, const QString& closeDvcId,
                                                    int width, const QDateTime& now)
{
    const QString rule(width, QLatin1Char('-'));
    const QString prefix = CardPrintouts::currencySymbol();
    QList<ReportLine> lines;
    // Both headings use the same now as the time row further down, so the two times on one
    // printout agree.
    if (closed) {
        lines << centred(QStringLiteral("*** BATCH CLOSED ***"), true)
              << centred(QStringLiteral("SUCCESSFULLY"), true)
              << centred(QStringLiteral("Closed at ") + stamp(now)) << ReportLine{QString()}
              << centred(QStringLiteral("DAY-END (CURRENT BATCH) REPORT"), true);
    } else {
        lines << centred(QStringLiteral("BATCH SUMMARY (NOT CLOSED)"), true)
              << centred(QStringLiteral("As of ") + stamp(now));
    }
    const QString merchant = reportText(summary.value(QStringLiteral("merchant_name")));
    if (!merchant.isEmpty()) {
        lines << centred(merchant);
    }
    QString device = QStringLiteral("Global Pay Cloud");
    const QString reference = reportText(summary.value(QStringLiteral("device_reference")));
    if (!reference.isEmpty()) {
        device += QStringLiteral("  ") + reference;
    }
    lines << centred(device) << ReportLine{rule};
    QString ref = closeDvcId;
    // Removes the first "DVC_" wherever it stands, then keeps at most 12 characters:
    // "DVC_abcdef1234567890" prints as "abcdef123456". The marker has to go before the cut, or it
    // would use up four of the twelve places. An empty reference prints no row.
    if (const qsizetype at = ref.indexOf(QLatin1String("DVC_")); at >= 0) {
        ref.remove(at, 4);
    }
    ref = ref.left(12);
    if (!ref.isEmpty()) {
        lines << plainRow(width, QStringLiteral("Batch Ref"), ref);
    }
    const QString merchantId = reportText(summary.value(QStringLiteral("merchant_id")));
    if (!merchantId.isEmpty()) {
        lines << plainRow(width, QStringLiteral("Merchant ID"), merchantId);
    }
    const QString openedText = reportText(summary.value(QStringLiteral("opened_at")));
    // The form with milliseconds is tried first and the plain ISO form second. A text that neither
    // can read leaves out the Opened row.
    QDateTime opened = QDateTime::fromString(openedText, Qt::ISODateWithMs);
    if (!opened.isValid()) {
        opened = QDateTime::fromString(openedText, Qt::ISODate);
    }
    if (opened.isValid()) {
        lines << plainRow(width, QStringLiteral("Opened"), stamp(opened));
    }
    lines << plainRow(width, closed ? QStringLiteral("Closed") : QStringLiteral("As of"), stamp(now));
    lines << ReportLine{rule};
    // These two helpers print their row even for a missing key, since cloudInt then gives 0. The
    // money helper expects a key that holds cents; a decimal amount there would read as 0.
    auto count = [&](const QString& label, const char* key) {
        lines << plainRow(width, label, QString::number(cloudInt(summary, QString::fromLatin1(key))));
    };
    auto money = [&](const QString& label, const char* key) {
        lines << plainRow(width, label, centsMoney(cloudInt(summary, QString::fromLatin1(key)), prefix));
    };
    count(QStringLiteral("Total Count"), "total_count");
    // The total comes from the net figure in the summary and is not worked out from the sale and
    // return rows below.
    money(QStringLiteral("Total Amount"), "net_cents");
    count(QStringLiteral("Sale Count"), "sale_count");
    money(QStringLiteral("Sale Amount"), "sale_cents");
    count(QStringLiteral("Return Count"), "refund_count");
    money(QStringLiteral("Return Amount"), "refund_cents");
    // Voids, gratuity and surcharge appear only when above zero. For voids the count decides for
    // both rows, so an amount with a count of 0 does not print.
    if (cloudInt(summary, QStringLiteral("void_count")) > 0) {
        count(QStringLiteral("Void Count"), "void_count");
        money(QStringLiteral("Void Amount"), "void_cents");
    }
    if (cloudInt(summary, QStringLiteral("gratuity_cents")) > 0) {
        money(QStringLiteral("Gratuity"), "gratuity_cents");
    }
    if (cloudInt(summary, QStringLiteral("surcharge_cents")) > 0) {
        money(QStringLiteral("Surcharge"), "surcharge_cents");
    }
    const QJsonArray brands = summary.value(QStringLiteral("by_brand")).toArray();
    if (!brands.isEmpty()) {
        lines << ReportLine{rule} << ReportLine{QStringLiteral("BY CARD TYPE"), false, true};
        for (const QJsonValue& v : brands) {
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject item = v.toObject();
            // A count of 3 and 4550 cents give a label ending in "(3)" and an amount of 45.50. A
            // missing count or amount reads as 0.
            lines << plainRow(width,
                              reportText(item.value(QStringLiteral("brand"))) + QStringLiteral(" (") +
                                  QString::number(cloudInt(item, QStringLiteral("count"))) + QLatin1Char(')'),
                              centsMoney(cloudInt(item, QStringLiteral("cents")), prefix));
        }
    }
    // Declined and cancelled attempts share one line: 2 declined and 1 cancelled print as 3.
    const qint64 declined = cloudInt(summary, QStringLiteral("declined_count")) +
                            cloudInt(summary, QStringLiteral("cancelled_count"));
    if (declined > 0) {
        lines << ReportLine{rule}
              << plainRow(width, QStringLiteral("Declined attempts (not settled)"), QString::number(declined), true);
    }
    if (orphanCharges > 0) {
        lines << ReportLine{QString()}
              << plainRow(width, QStringLiteral("!! CHARGES NOT IN POS"), QString::number(orphanCharges), true)
              << ReportLine{QStringLiteral("Card charges the server holds that this POS did not record. "
                                           "Compare with the POS Daily Sales Report and Card Transaction History.")};
    }
    lines << ReportLine{rule};
    return lines;
}

// Only the number of declined entries reaches the paper, so the array itself is not carried into
// the builder.
QCoro::Task<bool> DayEndPrintouts::printDayEndReport(QJsonObject report, QJsonArray declined, int orphans)
{
    const int declinedCount = static_cast<int>(declined.size());
    const std::function<QList<ReportLine>(int)> build = [report, declinedCount, orphans](int width) {
        // The clock is read when the builder runs, after the printer lookup, so the closing time
        // on paper is the time of layout and not of the call.
        return dayEndLines(report, declinedCount, orphans, width, platform::clock().now());
    };
    const bool taken = co_await printOnDefault(build);
    co_return taken;
}

QCoro::Task<bool> DayEndPrintouts::printBatchReport(QJsonObject report)
{
    const std::function<QList<ReportLine>(int)> build = [report](int width) {
        return batchReportLines(report, width);
    };
    const bool taken = co_await printOnDefault(build);
    co_return taken;
}

QCoro::Task<bool> DayEndPrintouts::printCloudDayEndReport(QJsonObject summary, bool closed,
                                                          int orphanCharges, QString closeDvcId)
{
    // The builder holds copies of everything it needs, because it is called only after
    // printOnDefault has waited for the printer row.
    const std::function<QList<ReportLine>(int)> build = [summary, closed, orphanCharges, closeDvcId](int width) {
        return cloudDayEndLines(summary, closed, orphanCharges, closeDvcId, width, platform::clock().now());
    };
    const bool taken = co_await printOnDefault(build);
    co_return taken;
}

// Fetches the open batch from the terminal, then prints it, with a waiting dialog over the window
// during the fetch only. Both the window and that dialog are held by QPointer, as either may
// disappear during a wait; the report is still printed when the window has gone.
QCoro::Task<void> DayEndPrintouts::printCurrentBatchReport(QWidget* window)
{
    QPointer<QWidget> root(window);
    QPointer<ModalRoute> busy;
    if (root) {
        ModalOptions waiting;
        // The cashier cannot dismiss the waiting dialog; it is taken down below once the fetch has
        // returned or thrown.
        waiting.dismissible = false;
        busy = OverlayLayer::of(root)->push(
            new ResponsiveDialog(DialogComponents::loadingIndicator(), std::nullopt, 200.0), waiting);
    }
    GlobalTerminalResult result;
    try {
        result = co_await GlobalTerminalService::getBatchReport();
    } catch (const std::exception& e) {
        // A thrown error becomes an ordinary message, so the waiting dialog is still removed
        // afterwards.
        result.errorMessage = QString::fromUtf8(e.what());
    }
    // Popped before any result is shown, so no message appears while the waiting dialog still
    // covers the window.
    if (busy) {
        busy->pop();
    }
    if (!result.success) {
        if (root) {
            const QString error = result.errorMessage.value_or(QString());
            // An absent and an empty error message both lead to the general text, so the snack bar
            // is never blank.
            showSnackBar(root, error.isEmpty() ? QStringLiteral("Could not fetch report.") : error);
        }
        co_return;
    }
    bool printed = false;
    try {
        printed = co_await printBatchReport(result.data);
    } catch (const std::exception&) {
        // An exception while printing counts as a job not taken and gives the same message as a
        // printer that refused it.
        printed = false;
    }
    if (root) {
        showSnackBar(root, printed ? QStringLiteral("Day-end report sent to printer.") : kNotPrintedText);
    }
}

// Looks for a logged transaction first and a printer second, with its own message for each. It
// does not go through printOnDefault, whose false could mean either a missing printer or a failed
// job.
QCoro::Task<void> DayEndPrintouts::printLastCardReceipt(QWidget* window)
{
    QPointer<QWidget> root(window);
    const std::optional<CardLogEntry> record = co_await GlobalCardLog::last();
    if (!record) {
        if (root) {
            showSnackBar(root, kNoTransactionText, std::chrono::seconds(4));
        }
        co_return;
    }
    const std::optional<DbRow> printer = co_await CardPrintouts::defaultPrinter();
    if (!printer) {
        if (root) {
            showSnackBar(root, kNoPrinterText, std::chrono::seconds(4));
        }
        co_return;
    }
    bool printed = false;
    try {
        const int width = CardPrintouts::paperWidth(printer->value(QStringLiteral("char_per_line")).toString());
        // The reprint argument keeps its default of true here, as this prints a receipt for a
        // transaction already in the log.
        const QList<ReportLine> lines = CardPrintouts::cardReceiptLines(*record, width);
        const DbRow row = *printer;
        printed = co_await CardPrintouts::dispatchLines(row, lines);
    } catch (const std::exception& e) {
        // The details go to the log only; printed stays false, so the cashier sees the general
        // not-printed text.
        qWarning().noquote() << QStringLiteral("[GLOBAL_PAY] last-receipt print failed: ") +
                                    QString::fromUtf8(e.what());
    }
    if (root) {
        showSnackBar(root, printed ? QStringLiteral("Last card receipt sent to printer.") : kNotPrintedText);
    }
}
