#pragma once

#include "retail/sales/tax_breakdown.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

// One line of the tax breakdown as shown.
struct TaxBreakdownLine {
    QString label;
    QString amount; // money text
    std::optional<double> base;
    bool muted = false;
    bool operator==(const TaxBreakdownLine&) const = default;
};

// A document's tax in its totals: one line per tax and a grey "Total tax" when the rows add up
// to the document's tax, else a single "Tax" line.
class TaxBreakdownView : public QWidget {
    Q_OBJECT
public:
    TaxBreakdownView(const QList<TaxBreakdownRow>& rows, double tax, QWidget* parent = nullptr);

    // Whether the rows add up to the total (within half a cent).
    static bool canSplit(const QList<TaxBreakdownRow>& rows, double tax);
    // The lines shown for these rows and total.
    static QList<TaxBreakdownLine> linesFor(const QList<TaxBreakdownRow>& rows, double tax);
    // "13%", "6.50%".
    static QString percentText(double percent);

    const QList<TaxBreakdownLine>& lines() const { return m_lines; }

private:
    QList<TaxBreakdownLine> m_lines;
};
