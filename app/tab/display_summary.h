#pragma once

#include <QCoroTask>
#include <QString>

// The order's totals as the payment screen shows them, for the customer display.
struct DisplaySummary {
    double discount = 0;
    double tip = 0;
    double shipping = 0;
    double package = 0;
    double finalTotal = 0;
    QString currency;
};

namespace PayTabDisplay {

// A JSON object while the payment screen shows an order; empty or absent otherwise.
inline const QString kDisplaySummaryKey = QStringLiteral("display_summary");

// The JSON text written under `display_summary`: the five amounts, the currency and `show` true.
QString summaryText(const DisplaySummary& summary);

// Writes the summary; true once it is on disk.
QCoro::Task<bool> pushDisplaySummary(DisplaySummary summary);

} // namespace PayTabDisplay
