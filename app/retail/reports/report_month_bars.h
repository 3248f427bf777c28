#pragma once

// A small grouped bar chart: one group per label along the bottom (a month, or any other label),
// one bar per series in each group, positive values rising from a zero line and negative ones
// hanging below it, with a legend above. The viewer's month chart and report chart draw with it,
// as does a contact's debits and credits by month.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

// Where the bars of a plot of `size` go (the bottom 14 units are the labels').
struct ReportBarsGeometry {
    double hi = 0;         // the largest of 0 and every value
    double lo = 0;         // the smallest of 0 and every value
    double span = 1;       // hi − lo, or 1 when all values are 0
    double group = 0;      // the width of one group
    double bar = 0;        // the room of one bar, its gap of 2 included
    double plotHeight = 0; // the height above the labels
    double zeroY = 0;      // the zero line, from the top
    struct Bar {
        int group;
        int series;
        QRectF rect;
    };
    QList<Bar> bars; // every bar with a length, group by group
};

ReportBarsGeometry reportBarsGeometry(const QSizeF& size, int groups,
                                      const QList<QList<double>>& series);

// Series k's colour: the theme's primary, amber #E0A030 and teal #0E9888 in turn.
QColor reportBarsColour(int series);

class ReportMonthBars : public QWidget {
    Q_OBJECT

public:
    explicit ReportMonthBars(QWidget* parent = nullptr);

    // The card's total height, the group labels, one value list per series and the series'
    // names. Without labels or series the chart takes no room.
    void setData(int height, const QStringList& months, const QList<QList<double>>& series,
                 const QStringList& names);

    const QStringList& months() const { return m_months; }
    const QList<QList<double>>& series() const { return m_series; }
    const QStringList& names() const { return m_names; }
    // The plot the bars are drawn in, in the card's coordinates.
    QRect plotRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_height = 0;
    QStringList m_months;
    QList<QList<double>> m_series;
    QStringList m_names;
};
