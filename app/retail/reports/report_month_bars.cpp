/*
 * Turns lists of numbers into bar rectangles and paints them as a card with a legend and labels.
 * setData stores the lists and fixes the widget's height; paintEvent then works the layout out
 * afresh through reportBarsGeometry from those lists and the current plot size, so no bar position
 * is kept between paints. The geometry counts from the plot's top left corner, which is why the
 * painter is moved there before the bars are drawn. Legend and bars both ask reportBarsColour with
 * the same series index, and that keeps them matched.
 */
#include "retail/reports/report_month_bars.h"

#include "retail/theme/retail_theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBorder(0xDF, 0xE3, 0xEF);
const QColor kLabel(0x6B, 0x74, 0x90);
constexpr int kPad = 10;
constexpr int kLegend = 14; // the legend row's height
constexpr int kLegendGap = 4;
constexpr double kLabelRoom = 14;

} // namespace

ReportBarsGeometry reportBarsGeometry(const QSizeF& size, int groups,
                                      const QList<QList<double>>& series)
{
    ReportBarsGeometry g;
    for (const QList<double>& values : series) {
        for (double v : values) {
            g.hi = std::max(g.hi, v);
            g.lo = std::min(g.lo, v);
        }
    }
    // hi and lo both start at 0, so zero is in the range even when the values don't reach it: 5
    // and 10 give a span of 10, −4 and 6 also give 10. The fallback of 1 keeps the divisions below
    // from dividing by 0.
    g.span = g.hi - g.lo > 0 ? g.hi - g.lo : 1.0;
    if (groups <= 0 || series.isEmpty()) {
        return g;
    }
    const auto n = double(series.size());
    g.group = size.width() / groups;
    // A group keeps 6 units free and a bar never gets more than 22. Two series in a group 100 wide
    // would get 47 each and are cut to 22; in a group 20 wide they get 7. Groups narrower than 6
    // give 0, not a negative width.
    g.bar = std::clamp((g.group - 6) / n, 0.0, 22.0);
    g.plotHeight = std::max(0.0, size.height() - kLabelRoom);
    // With hi 6, lo −4 and a plot height of 100, the zero line lies at 60. A value of 6 then fills
    // 0 to 60, and −4 hangs from 60 to 100.
    g.zeroY = g.hi / g.span * g.plotHeight;
    for (int j = 0; j < groups; ++j) {
        const double left = j * g.group + (g.group - n * g.bar) / 2;
        for (int k = 0; k < series.size(); ++k) {
            // A series shorter than the number of groups counts as 0 from its end on, so it gets
            // no bar there.
            const double v = j < series.at(k).size() ? series.at(k).at(j) : 0.0;
            const double length = std::abs(v) / g.span * g.plotHeight;
            if (length <= 0 || g.bar <= 2) {
                continue;
            }
            const double x = left + k * g.bar;
            const double top = v >= 0 ? g.zeroY - length : g.zeroY;
            g.bars.append({j, k, QRectF(x, top, g.bar - 2, length)});
        }
    }
    return g;
}

QColor reportBarsColour(int series)
{
    switch (series % 3) {
    case 1:
        return QColor(0xE0, 0xA0, 0x30);
    case 2:
        return QColor(0x0E, 0x98, 0x88);
    default:
        return RetailTheme::primary();
    }
}

ReportMonthBars::ReportMonthBars(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("report-month-bars"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

// The lists are compared by the address of their shared data, not value by value. The members hold
// on to those buffers, so an equal address means unchanged content; equal values in another buffer
// paint again. The comparison has to come before the members are assigned.
void ReportMonthBars::setData(int height, const QStringList& months,
                              const QList<QList<double>>& series, const QStringList& names)
{
    // Painted again only for other lists than the last ones.
    const bool same = height == m_height && months.constData() == m_months.constData() &&
                      series.constData() == m_series.constData() &&
                      names.constData() == m_names.constData() && !months.isEmpty();
    m_height = height;
    m_months = months;
    m_series = series;
    m_names = names;
    setFixedHeight(months.isEmpty() || series.isEmpty() ? 0 : std::max(0, height));
    if (!same) {
        update();
    }
}

QRect ReportMonthBars::plotRect() const
{
    const int top = kPad + kLegend + kLegendGap;
    // At a height of 120 the plot starts at 28 and is 82 high, of which the geometry leaves 68 for
    // the bars and 14 for the labels.
    return QRect(kPad, top, std::max(0, width() - 2 * kPad), std::max(0, height() - top - kPad));
}

QSize ReportMonthBars::sizeHint() const
{
    return QSize(320, m_months.isEmpty() || m_series.isEmpty() ? 0 : m_height);
}

void ReportMonthBars::paintEvent(QPaintEvent*)
{
    if (m_months.isEmpty() || m_series.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half unit inset puts the 1 wide border on whole pixels and inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kBorder, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 8, 8);

    // The legend: a square in the series' colour, then its name.
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    const QFontMetricsF legendMetrics(small);
    double x = kPad;
    const double legendMid = kPad + kLegend / 2.0;
    for (int i = 0; i < m_names.size(); ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(reportBarsColour(i));
        p.drawRect(QRectF(x, legendMid - 4.5, 9, 9));
        x += 9 + 5;
        p.setPen(kLabel);
        const double w = legendMetrics.horizontalAdvance(m_names.at(i));
        p.drawText(QRectF(x, kPad, w + 1, kLegend), Qt::AlignVCenter | Qt::AlignLeft,
                   m_names.at(i));
        x += w + 14;
    }

    // The bars, the zero line and the labels under each group.
    const QRect plot = plotRect();
    p.translate(plot.topLeft());
    const ReportBarsGeometry g =
        reportBarsGeometry(QSizeF(plot.size()), int(m_months.size()), m_series);
    p.setPen(QPen(kBorder, 1));
    // Drawn before the bars, so they lie over the line where they meet it.
    p.drawLine(QPointF(0, g.zeroY), QPointF(plot.width(), g.zeroY));
    p.setPen(Qt::NoPen);
    for (const ReportBarsGeometry::Bar& bar : g.bars) {
        QColor c = reportBarsColour(bar.series);
        c.setAlphaF(0.85f);
        p.setBrush(c);
        p.drawRect(bar.rect);
    }
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    p.setFont(labelFont);
    p.setPen(kLabel);
    const QFontMetricsF labelMetrics(labelFont);
    for (int j = 0; j < m_months.size(); ++j) {
        const QRectF cell(j * g.group, g.plotHeight + 1, g.group, kLabelRoom - 1);
        p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop,
                   labelMetrics.elidedText(m_months.at(j), Qt::ElideRight, g.group));
    }
}
