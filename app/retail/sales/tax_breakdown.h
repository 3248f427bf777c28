#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

struct TaxRateInfo;

// One tax row of a document: the tax, its percent, the amount it was charged on and the tax.
struct TaxBreakdownRow {
    QString name;
    double percent = 0;
    double base = 0; // 2 decimals
    double tax = 0;  // whole cents
    bool operator==(const TaxBreakdownRow&) const = default;
};

// An amount charged at one tax rate. The id may be any value whose text is a whole number.
struct TaxableAmount {
    double base = 0;
    QVariant taxId;
};

// The taxable amounts grouped by rate, as the catalogue knows the rates (a group's amount goes to
// each of its members); ordered federal first, provincial next, then the rest, then by percent.
QList<TaxBreakdownRow> buildTaxBreakdown(const QList<TaxableAmount>& amounts);
// The same over the given rates instead of the loaded catalogue.
QList<TaxBreakdownRow> buildTaxBreakdown(const QList<TaxableAmount>& amounts,
                                         const QHash<qint64, TaxRateInfo>& rates);

// The rows' taxes in whole cents, shared out by largest remainder so that they add up to
// `totalTax` rounded to cents.
QList<TaxBreakdownRow> allocateTaxRows(const QList<TaxBreakdownRow>& rows, double totalTax);

// 0 for federal and harmonised taxes (GST, HST, TPS, TVH, "G"), 1 for provincial ones (PST, QST,
// RST, TVQ, "P", "S"), 2 for every other name.
int taxLineRank(const QString& name);
