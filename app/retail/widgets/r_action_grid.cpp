/*
 * Computes an even grid of equal cells and places the child widgets in it directly, without a
 * QLayout. The size hints and the placing both start from the same shape function, so the height
 * asked for matches the rows laid out. Every row is as high as the tallest child.
 */
#include "retail/widgets/r_action_grid.h"

#include <QRect>

#include <algorithm>

ActionGridShape actionGridShape(int children, int columns)
{
    if (children <= 0 || columns <= 0) {
        return {};
    }
    // Both divisions round up. Five children in at most 4 columns give (5+3)/4 = 2 rows and
    // (5+1)/2 = 3 a row, so 3 and 2 rather than 4 and 1.
    const int rows = (children + columns - 1) / columns;
    const int perRow = (children + rows - 1) / rows;
    return {rows, perRow};
}

QList<QRect> actionGridCells(int children, int columns, int spacing, int width, int rowHeight)
{
    const ActionGridShape shape = actionGridShape(children, columns);
    QList<QRect> cells;
    if (shape.rows == 0) {
        return cells;
    }
    const int k = shape.perRow;
    // The spacing alone may exceed a narrow width; the cell then becomes 0 wide, not negative.
    const double cell = std::max(0.0, double(width - spacing * (k - 1)) / k);
    for (int i = 0; i < children; ++i) {
        const int row = i / k;
        const int col = i % k;
        // Both edges are cut from exact positions, so rounding does not add up along a row. Width
        // 101 with 2 cells and spacing 6 gives cells of 47.5: the first spans 0 to 47, the second
        // 53 to 101.
        const int left = int(col * (cell + spacing));
        const int right = int((col + 1) * cell + col * spacing);
        cells.append(QRect(left, row * (rowHeight + spacing), right - left, rowHeight));
    }
    return cells;
}

RActionGrid::RActionGrid(const QList<QWidget*>& children, int columns, int spacing, QWidget* parent)
    : QWidget(parent), m_children(children), m_columns(columns), m_spacing(spacing)
{
    for (QWidget* child : children) {
        // Makes the grid the owner of the buttons.
        child->setParent(this);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int RActionGrid::rowHeight() const
{
    int h = 0;
    for (const QWidget* child : m_children) {
        h = std::max(h, child->sizeHint().height());
    }
    return h;
}

// The width does not matter: a narrow grid shrinks its cells and never wraps into more rows.
int RActionGrid::heightForWidth(int) const
{
    const ActionGridShape shape = actionGridShape(int(m_children.size()), m_columns);
    if (shape.rows == 0) {
        return 0;
    }
    return shape.rows * rowHeight() + (shape.rows - 1) * m_spacing;
}

QSize RActionGrid::sizeHint() const
{
    const ActionGridShape shape = actionGridShape(int(m_children.size()), m_columns);
    int cell = 0;
    for (const QWidget* child : m_children) {
        cell = std::max(cell, child->sizeHint().width());
    }
    const int w = shape.perRow == 0 ? 0 : shape.perRow * cell + (shape.perRow - 1) * m_spacing;
    return QSize(w, heightForWidth(w));
}

QSize RActionGrid::minimumSizeHint() const
{
    // Lets a parent squeeze the width freely while the full height is kept.
    return QSize(0, heightForWidth(0));
}

void RActionGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void RActionGrid::place()
{
    const QList<QRect> cells =
        actionGridCells(int(m_children.size()), m_columns, m_spacing, width(), rowHeight());
    for (int i = 0; i < m_children.size(); ++i) {
        m_children[i]->setGeometry(cells[i]);
    }
}
