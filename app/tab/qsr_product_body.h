/*
 * Declares the widgets that draw the register's products: an area that shows one of four views,
 * and the drop cells and draggable buttons of its editor view. A button reports a drag through
 * three signals, and the area has handlers that take the same arguments as the move and end
 * signals. The area holds a snapshot of the inputs it draws from, so that a later refresh has
 * something to compare with. The dragged button's ghost and the hovered cell are held through
 * guarded pointers.
 */
#pragma once

#include "tab/qsr_buttons.h"
#include "tab/qsr_grid.h"

#include <QFrame>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class RegisterController;

// One cell of the layout editor's grid: a drop place beneath the buttons, lit while a dragged
// button hovers over it.
class QsrDropCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHighlightMs = 120;
    QsrDropCell(int row, int col, QWidget* parent = nullptr);
    int row() const { return m_row; }
    int col() const { return m_col; }
    void setHovered(bool on);
    bool hovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_row;
    int m_col;
    bool m_hovered = false;
    double m_level = 0;
    // Held by value, so the animation is destroyed together with the cell and needs no parent.
    QVariantAnimation m_anim;
};

// A button of the layout editor: its face with the drag handle, picked up after 500 ms.
class QsrDragButton final : public qsr_buttons::QsrCardVisual {
    Q_OBJECT
public:
    static constexpr double kGhostOpacity = 0.28;
    static constexpr int kHoldMs = 500;
    QsrDragButton(QVariantMap record, qsr_buttons::FaceLook look, QWidget* parent = nullptr);
    bool isDragging() const { return m_dragging; }

signals:
    // The point here is the grasp, while the two signals below carry a position on the canvas, so
    // the two kinds must not be mixed.
    void dragStarted(QsrDragButton* button, QPoint grasp);
    void dragMoved(QsrDragButton* button, QPoint canvasPos);
    void dragEnded(QsrDragButton* button, QPoint canvasPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Has no default value, so the constructor must set it before a mouse handler can use it.
    QTimer* m_hold;
    QPoint m_grasp;
    bool m_dragging = false;
};

// The quick-service product area: the sectioned grid, the placed grid, or the layout editor's
// grid with its save bar, drawn from the register state.
class QsrProductBody final : public QWidget {
    Q_OBJECT
public:
    QsrProductBody(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);

    // Draws the grid again when what it shows changed.
    void refresh(int windowWidth);

    // What is on show (tests).
    enum class Shown { Empty, Sectioned, Placed, Editor };
    Shown shown() const { return m_shown; }
    QWidget* canvas() const { return m_canvas; }
    QList<qsr_buttons::QsrCardVisual*> buttons() const;
    QList<QsrDropCell*> cells() const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* barText() const { return m_barText; }
    QWidget* saveBar() const { return m_bar; }
    QsrDropCell* cellAt(int row, int col) const;
    int dividers() const { return m_dividers; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Holds copies, not references, so a kept snapshot does not follow later changes of the
    // register state.
    struct Inputs {
        QVariantList records;
        QVariantMap category;
        bool editing = false;
        QStringList order;
        QList<QPair<int, int>> cells;
        int dragColumns = 0;
        bool saving = false;
        QString error;
        int windowWidth = 0;
        int width = 0;
        bool caps = true, image = false, dots = false;
        QString symbol;
        int globalColumns = 5;
        // Written by hand, not defaulted: a field added above counts as a change only once the
        // definition compares it too.
        bool operator==(const Inputs& o) const;
    };
    Inputs inputsNow(int windowWidth) const;
    void rebuild();
    void buildSectioned(double width);
    void buildPlaced(double width, bool drag);
    void placeCard(const QVariantMap& entry, const QRectF& rect, bool drag);
    void updateBar();
    void onDragMoved(QsrDragButton* button, QPoint pos);
    void onDragEnded(QsrDragButton* button, QPoint pos);
    QsrDropCell* freeCellAt(QPoint pos, QsrDragButton* dragged) const;

    std::shared_ptr<RegisterController> m_controller;
    QScrollArea* m_scroll;
    QWidget* m_canvas = nullptr;
    QWidget* m_empty;
    QFrame* m_bar;
    QLabel* m_barText;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QProgressBar* m_saving;
    // A QPointer turns null when its widget is deleted, so test it before each use.
    QPointer<qsr_buttons::QsrCardVisual> m_ghost;
    QPointer<QsrDropCell> m_hoverCell;
    Shown m_shown = Shown::Empty;
    Inputs m_last;
    // A default-constructed m_last is also a valid set of inputs, so comparing alone could not
    // tell "nothing built yet" from "built with these".
    bool m_built = false;
    int m_windowWidth = 0;
    int m_dividers = 0;
};
