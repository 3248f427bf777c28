#pragma once

// The keyboard model of the classic forms' line grids: Tab walks the cells row by row, left to
// right within a row, passing over the cells taken out of Tab; Ctrl+Insert and Ctrl+Delete insert
// and delete lines (also from a right-click menu); Tab on a row's last cell can run an action of
// the owner. Built on Qt's focus chain: the wrappers re-chain their cells in screen order before
// every Tab move, so the chain always follows what the user sees.

#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class FormSegments;
class QMenu;
class QShortcut;

// The on-screen order of focus stops: `downTheGrid` top first, then left; `alongTheLine` left
// first, then top. Coordinates less than one logical pixel apart count as equal, and the sort is
// stable (equal stops keep their incoming order).
class QbLineOrderPolicy {
public:
    static QbLineOrderPolicy downTheGrid() { return QbLineOrderPolicy(true); }
    static QbLineOrderPolicy alongTheLine() { return QbLineOrderPolicy(false); }

    bool topFirst() const { return m_topFirst; }

    // Whether `a` comes strictly before `b`.
    bool before(const QRectF& a, const QRectF& b) const;
    // The indexes of `rects` in order.
    QList<int> order(const QList<QRectF>& rects) const;
    // The widgets ordered by their rectangles in their window; `current` plays no part.
    QList<QWidget*> sortDescendants(const QList<QWidget*>& nodes,
                                    QWidget* current = nullptr) const;

private:
    explicit QbLineOrderPolicy(bool topFirst) : m_topFirst(topFirst) {}
    bool m_topFirst;
};

// One line of a grid. Its cells are walked left to right. With `onInsert` or `onDelete`,
// Ctrl+Insert / Ctrl+Delete (while the focus is anywhere in the row) and a right click on the
// row offer them; with `onTabOut`, Tab on the row's last stop runs it and the focus stays put.
// The keys and Tab run their action at once (a menu choice once the menu has closed); an action
// that removes this row removes it with deleteLater, as with any widget whose event is running.
class QbLineKeys : public QWidget {
    Q_OBJECT
public:
    static const QString kInsertText; // "Insert Line      Ctrl+Ins"
    static const QString kDeleteText; // "Delete Line      Ctrl+Del"

    explicit QbLineKeys(QWidget* child, std::function<void()> onInsert = {},
                        std::function<void()> onDelete = {}, std::function<void()> onTabOut = {},
                        QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

    // Owners change these as a line becomes blank, last or not last.
    void setOnInsert(std::function<void()> onInsert);
    void setOnDelete(std::function<void()> onDelete);
    void setOnTabOut(std::function<void()> onTabOut);
    bool hasInsert() const { return bool(m_onInsert); }
    bool hasDelete() const { return bool(m_onDelete); }
    bool hasTabOut() const { return bool(m_onTabOut); }

    // The row's menu: "insert" and/or "delete" entries (action data), in that order; none when
    // the row offers neither. The caller owns it.
    QMenu* makeMenu(QWidget* parent = nullptr);

    // The row's Tab stops in order along the line: enabled, shown widgets under `row` that take
    // Tab focus and are not inside a skipping `QbSkipTab`.
    static QList<QWidget*> tabStops(QWidget* row);
    // Whether `focused` is the last of `row`'s Tab stops (false when the row has none).
    static bool isLastStop(QWidget* row, QWidget* focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void watch(QObject* object);
    void syncShortcuts();
    void openMenu(const QPoint& globalPos);

    QWidget* m_child;
    std::function<void()> m_onInsert;
    std::function<void()> m_onDelete;
    std::function<void()> m_onTabOut;
    QShortcut* m_insertKey = nullptr;
    QShortcut* m_deleteKey = nullptr;
};

// The column of rows: Tab walks the rows top to bottom, each row left to right.
class QbLineGrid : public QWidget {
    Q_OBJECT
public:
    explicit QbLineGrid(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // The grid's Tab stops in walking order.
    static QList<QWidget*> tabStops(QWidget* grid);
    // Puts the grid's stops into the focus chain in walking order.
    void rechain();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* m_child;
};

// Takes its child's controls out of Tab when `skip` is set; they can still be clicked.
class QbSkipTab : public QWidget {
    Q_OBJECT
public:
    explicit QbSkipTab(QWidget* child, bool skip, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    bool skip() const { return m_skip; }
    void setSkip(bool skip);

    // Whether `widget` sits inside a skipping `QbSkipTab` below `top` (or anywhere when null).
    static bool skipped(const QWidget* widget, const QWidget* top = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWidget* widget);
    void applyPolicy(QWidget* widget) const;

    QWidget* m_child;
    bool m_skip;
};

// The Expenses / Items switch above a form's two grids; each side shows its amount as money.
class ExpenseItemTabs : public QWidget {
    Q_OBJECT
public:
    ExpenseItemTabs(bool items, double expensesAmount, double itemsAmount,
                    std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool items() const { return m_items; }
    void setItems(bool items);
    void setAmounts(double expensesAmount, double itemsAmount);
    FormSegments* segments() const { return m_segments; }

private:
    void rebuild();

    bool m_items;
    double m_expensesAmount;
    double m_itemsAmount;
    std::function<void(bool)> m_onChanged;
    FormSegments* m_segments = nullptr;
};
