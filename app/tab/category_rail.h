/*
 * Splits the work between a rail that decides how each tile looks and a tile that paints itself
 * and tells a tap from a long press. A caller hands over a complete Input, and answers come back
 * as signals carrying the position in Input::categories. Tiles are replaced and not updated when
 * the input changes.
 */
#pragma once

#include "database_helper/db_result.h"
#include "tab/register_look.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QScrollArea;
class QTimer;

// One tile of the category rail.
class CategoryTile : public QWidget {
    Q_OBJECT
public:
    // Colours and sizes already resolved by the rail. A tile has no setter for it, so a new look
    // means a new tile.
    struct Look {
        QString label;
        QString iconName; // empty in the two-column form
        QColor fill;
        // Without a value no outline is drawn.
        std::optional<QColor> border;
        QColor labelColor;
        QColor iconColor;
        QColor iconBox;
        double labelSize = 13;
        int weight = 500;
        double radius = 6;
        bool glow = false;
        // Painting does not read this; it relies on fill, weight and colours.
        bool selected = false;
        register_look::RailMetrics metrics;
    };
    CategoryTile(int index, Look look, QWidget* parent = nullptr);
    const Look& look() const { return m_look; }
    int index() const { return m_index; }

signals:
    void tapped(int index);
    void longPressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_index;
    Look m_look;
    QTimer* m_hold;
    // True from the hold timer firing until the release, which then emits no tap.
    bool m_held = false;
};

// The rail of categories at the side of the register: the title and one tile per category.
class CategoryRail : public QWidget {
    Q_OBJECT
public:
    struct Input {
        QList<DbRow> categories;
        // A value outside the list, such as -1, leaves every tile unselected.
        int selectedIndex = 0;
        bool qsr = false;
        int qsrCategoryCount = 8;
        int qsrCategoryColumns = 1;
        bool qsrCategoryCaps = false;
        double height = 600;
        double width = 200;
    };
    explicit CategoryRail(QWidget* parent = nullptr);
    // Rebuilds the tiles only when the input differs from the last one.
    void setInput(const Input& in);
    // The pointers hold only until the next rebuild, which deletes these tiles.
    QList<CategoryTile*> tiles() const { return m_tiles; }
    double automaticLabelSize() const { return m_autoLabelSize; }

signals:
    void categoryTapped(int index);
    void categoryLongPressed(int index);

private:
    void rebuild();

    Input m_in;
    bool m_built = false;
    QLabel* m_title;
    QScrollArea* m_scroll;
    // Owned by the scroll area once it is set there.
    QWidget* m_holder = nullptr;
    QList<CategoryTile*> m_tiles;
    double m_autoLabelSize = 13;
};
