#pragma once

#include <QList>
#include <QWidget>

// The shape of an action grid: r rows of at most k cells each.
struct ActionGridShape {
    int rows = 0;
    int perRow = 0;
    bool operator==(const ActionGridShape&) const = default;
};
// r = ⌈n / columns⌉ rows, k = ⌈n / r⌉ cells a row, so the rows are as even as they can be and
// never wider than `columns`; no children (or no columns) give no rows.
ActionGridShape actionGridShape(int children, int columns);
// The cell rectangles of `children` buttons in `width`: equal cells, `spacing` between cells and
// rows, each row `rowHeight` high. A short last row keeps the cell width of the others.
QList<QRect> actionGridCells(int children, int columns, int spacing, int width, int rowHeight);

// Action buttons laid out in rows of equal cells (every screen uses 2 columns and spacing 6).
class RActionGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 2;
    static constexpr int kSpacing = 6;

    RActionGrid(const QList<QWidget*>& children, int columns = kColumns, int spacing = kSpacing,
                QWidget* parent = nullptr);
    const QList<QWidget*>& buttons() const { return m_children; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int rowHeight() const;
    void place();

    QList<QWidget*> m_children;
    int m_columns;
    int m_spacing;
};
