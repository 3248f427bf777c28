#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cmath>
#include <optional>

// The daily sales (Z) report as the till keeps it: the texts and row lists of one answer of the
// books backend's `daily-sale-report`, and every figure, metric and section derived from them.
// Nothing derived is cached: each read is rebuilt from the stored texts.
namespace dsr {

// One row of a report list; every kind exposes the same three fields.
struct ReportRow {
    std::optional<QString> name;
    std::optional<QString> amount;
    std::optional<QString> quantity;
};

struct CategorySale : ReportRow {};
struct Modifier : ReportRow {};
struct PaymentMode : ReportRow {};
struct Taxes : ReportRow {};
struct ProductTaxes : ReportRow {};
struct Discount : ReportRow {};
struct PayOut : ReportRow {};

// Fixed-point text with `decimals` digits, ties (judged on the exact double) away from zero,
// a leading "-" for any negative value.
QString fixed(double value, int decimals = 2);
// The number of a stored text: 0 when absent, "null", empty or unparsable.
double numberOf(const std::optional<QString>& text);
double numberOf(const QString& text);
// A period stamp as "MMM d, h:mm AP" in local time; empty stays empty, unreadable unchanged.
QString formatPeriodStamp(const QString& text);
// Compact JSON of a CBOR map or array, keys in insertion order.
QByteArray orderedJson(const QCborValue& value);

} // namespace dsr

// One line of a report section.
struct DsrSectionRow {
    QString label;
    QString amount;
    QString quantity;
    QCborMap toJson() const;
};

// One labelled figure.
struct DsrMetric {
    QString label;
    QString amount;
    QString quantity;
    QCborMap toJson() const;
};

// One report section with its column headings, rows and total.
struct DsrSectionData {
    QString key;
    QString title;
    QString quantityLabel;
    QString amountLabel;
    QList<DsrSectionRow> rows;
    DsrSectionRow total;
    bool hasRows() const { return !rows.isEmpty(); }
    QCborMap toJson() const;
};

namespace dsr {

inline const QString kStatusError = QStringLiteral("DSR API returned status ");
inline const QString kShapeError = QStringLiteral("DSR API returned unexpected data shape");
inline const QString kInvalidDouble = QStringLiteral("Invalid double");
inline const QString kCurrentDay = QStringLiteral("Current business day");
inline const QString kZTitle = QStringLiteral("DAILY SALES REPORT / Z REPORT");

class Report {
public:
    // Parses an answer into a fresh report; `previous` lends the closing time when the answer
    // carries none. The error text when it cannot be read.
    static std::optional<QString> parse(int status, const QByteArray& body, const Report& previous,
                                        Report& out);

    std::optional<QVariantMap> stats;
    QList<CategorySale> categorySales, productSales, returnSales;
    QList<Modifier> modifierSales;
    QList<PaymentMode> paymentModes;
    QList<Taxes> taxRows;
    QList<ProductTaxes> productTaxRows;
    QList<Discount> discountRows;
    QList<PayOut> payoutRows;
    QString periodStart, periodEnd;
    QString closingTime = QStringLiteral("00:00:00");
    QString categorySum, categoryCount, productSum, productCount, returnSum, returnCount;
    QString addonSum, addonCount, discountSum, discountCount, taxSum, taxCount;
    QString productTaxSum, productTaxCount, payoutSum, payoutCount, paymentCount, paymentSum;
    QString tipSum, surchargeSum, deliverySum;
    QList<QVariantMap> serviceModes;
    QVariantMap serviceModeTotals;

    double itemSalesValue() const { return numberOf(productSum); }
    double addonsValue() const { return numberOf(addonSum); }
    double grossSalesValue() const { return itemSalesValue() + addonsValue(); }
    double discountsValue() const { return numberOf(discountSum); }
    double returnsValue() const { return numberOf(returnSum); }
    double reconNetSalesValue() const
    {
        return itemSalesValue() + addonsValue() - discountsValue();
    }
    double taxValue() const { return statOf("tax"); }
    double netSalesValue() const { return statOf("net_sale"); }
    double preTaxSalesValue() const { return netSalesValue() - taxValue(); }
    double apcValue() const { return statOf("apc"); }
    double tipsValue() const { return numberOf(tipSum); }
    double surchargeValue() const { return numberOf(surchargeSum); }
    double deliveryValue() const { return numberOf(deliverySum); }
    double reconTotalValue() const
    {
        return reconNetSalesValue() + taxValue() + tipsValue() + surchargeValue() + deliveryValue();
    }
    double collectedValue() const { return numberOf(paymentSum); }
    double roundingValue() const { return numberOf(fixed(collectedValue() - reconTotalValue())); }
    double payoutsValue() const { return numberOf(payoutSum); }
    double netCollectionValue() const { return collectedValue() - payoutsValue(); }
    double varianceValue() const { return collectedValue() - netSalesValue(); }

    QString itemSalesDisplay() const { return fixed(itemSalesValue()); }
    QString addonsDisplay() const { return fixed(addonsValue()); }
    QString grossSalesDisplay() const { return fixed(grossSalesValue()); }
    QString discountsDisplay() const { return fixed(discountsValue()); }
    QString returnsDisplay() const { return fixed(returnsValue()); }
    QString reconNetSalesDisplay() const { return fixed(reconNetSalesValue()); }
    QString taxDisplay() const { return fixed(taxValue()); }
    QString netSalesDisplay() const { return fixed(netSalesValue()); }
    QString preTaxSalesDisplay() const { return fixed(preTaxSalesValue()); }
    QString apcDisplay() const { return fixed(apcValue()); }
    QString billsDisplay() const { return fixed(std::trunc(statOf("no_of_tickets")), 0); }
    QString tipsDisplay() const { return fixed(tipsValue()); }
    QString surchargeDisplay() const { return fixed(surchargeValue()); }
    QString deliveryDisplay() const { return fixed(deliveryValue()); }
    QString collectedDisplay() const { return fixed(collectedValue()); }
    QString roundingDisplay() const { return fixed(roundingValue()); }
    QString payoutsDisplay() const { return fixed(payoutsValue()); }
    QString netCollectionDisplay() const { return fixed(netCollectionValue()); }
    QString varianceDisplay() const { return fixed(varianceValue()); }

    QString reportPeriodLabel() const;
    QList<DsrMetric> headlineSummary() const;
    QList<DsrMetric> reconciliationMetrics() const;
    QList<DsrSectionData> reportSections() const;
    std::optional<DsrSectionData> serviceModeSectionData() const;
    // The Z report's payload; `generatedAt` is the local time of the call.
    QCborMap buildDsrReportPayload(const QString& activePreset, const QString& currencySymbol,
                                   const QString& locationName, const QDateTime& generatedAt) const;

private:
    double statOf(const char* key) const;
};

} // namespace dsr
