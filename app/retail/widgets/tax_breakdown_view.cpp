/*
 * Shows a document's tax as one line per rate, or as a single "Tax" line when the rates do not
 * account for the whole amount. linesFor decides the texts and taxLineRow turns each one into
 * widgets, so the wording can be had without building a view. The view computes its lines once, in
 * the constructor.
 */
#include "retail/widgets/tax_breakdown_view.h"

#include "retail/services/retail_fmt.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One line: the label in a 62-point column, "on " and the base, then the amount.
QWidget* taxLineRow(const TaxBreakdownLine& line)
{
    auto* row = new QWidget;
    row->setObjectName(line.muted ? QStringLiteral("taxTotalRow") : QStringLiteral("taxRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 3);
    h->setSpacing(0);
    const bool muted = line.muted;
    // `muted` is captured by value, so the style function does not depend on `line`, which belongs
    // to the caller.
    auto* label = new ThemedLabel(line.label, [muted](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, muted ? 500 : 700),
                         muted ? textRoles(t).onSurfaceMuted : textRoles(t).onSurface, 0, 0};
    });
    label->setObjectName(QStringLiteral("taxLabel"));
    label->setFixedWidth(62);
    label->setWordWrap(false);
    label->setToolTip(line.label);
    // A name too wide for the column ends in an ellipsis; the tooltip set above still holds all of
    // it.
    label->setText(label->fontMetrics().elidedText(line.label, Qt::ElideRight, 62));
    h->addWidget(label);
    if (line.base) {
        auto* base = new ThemedLabel(QStringLiteral("on ") + RetailFmt::money(*line.base),
                                     [](const AppTheme& t) {
                                         return TextStyle{kitFont(QString(), 11, 400),
                                                          textRoles(t).onSurfaceMuted, 0, 0};
                                     });
        base->setObjectName(QStringLiteral("taxBase"));
        base->setWordWrap(false);
        // Lets the base give way in a narrow view before the amount does.
        base->setMinimumWidth(0);
        h->addWidget(base, 1);
    } else {
        // Fills the place of the missing base, so amounts stay at the right edge in every row.
        h->addStretch(1);
    }
    h->addSpacing(6);
    auto* amount = new ThemedLabel(line.amount, [muted](const AppTheme& t) {
        TextStyle s{kitFont(QString(), 12.5, muted ? 500 : 700),
                    muted ? textRoles(t).onSurfaceMuted : textRoles(t).onSurface, 0, 0};
        s.font.setStyleHint(QFont::Monospace);
        return s;
    });
    amount->setObjectName(QStringLiteral("taxAmount"));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(amount);
    return row;
}

} // namespace

bool TaxBreakdownView::canSplit(const QList<TaxBreakdownRow>& rows, double tax)
{
    if (rows.isEmpty()) {
        return false;
    }
    double sum = 0;
    for (const TaxBreakdownRow& r : rows) {
        sum += r.tax;
    }
    // Half a cent of tolerance absorbs binary rounding: 1.10 + 2.20 matches 3.30, while a tax of
    // 3.31 does not. A NaN on either side compares false and so refuses the split.
    return std::abs(sum - tax) < 0.005;
}

QString TaxBreakdownView::percentText(double percent)
{
    // Whole rates drop their decimals: 8 gives "8%", 7.5 gives "7.50%" and 8.25 gives "8.25%". The
    // isfinite test is needed because infinity equals its own rounding.
    const bool whole = std::isfinite(percent) && percent == std::round(percent);
    return (whole ? QString::number(percent, 'f', 0) : QString::number(percent, 'f', 2)) +
           QStringLiteral("%");
}

QList<TaxBreakdownLine> TaxBreakdownView::linesFor(const QList<TaxBreakdownRow>& rows, double tax)
{
    QList<TaxBreakdownLine> out;
    // Rows that do not add up are left out altogether, so the lines shown never contradict the tax
    // charged.
    if (!canSplit(rows, tax)) {
        out.append({QStringLiteral("Tax"), RetailFmt::money(tax), std::nullopt, false});
        return out;
    }
    for (const TaxBreakdownRow& r : rows) {
        out.append({r.name + QLatin1Char(' ') + percentText(r.percent), RetailFmt::money(r.tax),
                    r.base, false});
    }
    // With a single row the total would only repeat it. This is the one line marked muted, which
    // gives it the lighter style and the extra gap above.
    if (rows.size() >= 2) {
        out.append({QStringLiteral("Total tax"), RetailFmt::money(tax), std::nullopt, true});
    }
    return out;
}

TaxBreakdownView::TaxBreakdownView(const QList<TaxBreakdownRow>& rows, double tax, QWidget* parent)
    : QWidget(parent), m_lines(linesFor(rows, tax))
{
    setObjectName(QStringLiteral("taxBreakdown"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Reads m_lines, already filled by the initializer list, so the rows on screen and the stored
    // lines are the same.
    for (const TaxBreakdownLine& line : m_lines) {
        if (line.muted) {
            col->addSpacing(2);
        }
        col->addWidget(taxLineRow(line));
    }
}
