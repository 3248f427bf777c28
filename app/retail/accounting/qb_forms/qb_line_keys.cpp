/*
 * Gives the line grids of a form their keyboard and menu behaviour by wrapping ordinary widgets. A
 * row wrapper offers insert and delete by shortcut and right-click menu, and reports a Tab pressed
 * on its last control. The grid wrapper orders Tab across rows, and a third wrapper takes its
 * contents out of Tab while it is set to skip. Tab order comes from on-screen rectangles, sorted
 * by one shared policy and written into Qt's focus chain just before focus moves. Wrappers watch
 * their contents with event filters, extended to widgets added later. A separate two-way switch
 * shows expense and item amounts.
 */
#include "retail/accounting/qb_forms/qb_line_keys.h"

#include "retail/widgets/form_segments.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Coordinates less than this many pixels apart count as level. Tops of 10 and 10.6 are level,
// while 10 and 11 are not, because the comparison is strict.
constexpr double kTolerance = 1.0;

// -1, 0 or 1: `a` before, level with or after `b`, with the one-pixel tolerance.
int compareCoord(double a, double b)
{
    if (std::abs(a - b) < kTolerance) {
        return 0;
    }
    return a < b ? -1 : 1;
}

// Rectangles are taken in window coordinates so that controls with different parents can be
// compared. The geometry is read at the time of the call, so the widgets must have been laid out
// for the order to mean anything.
QRectF windowRect(const QWidget* w)
{
    return QRectF(QPointF(w->mapTo(w->window(), QPoint(0, 0))), QSizeF(w->size()));
}

// The widgets under `top` that take Tab focus: enabled, shown (relative to `top`), not handing
// their focus to another widget, and not inside a skipping QbSkipTab. In creation order.
QList<QWidget*> candidateStops(QWidget* top)
{
    QList<QWidget*> stops;
    if (!top) {
        return stops;
    }
    const QList<QWidget*> all = top->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Visibility is judged relative to `top`, so a row still qualifies when the form around it
        // is not shown yet. A control that delegates to a focus proxy is left out, so the chain
        // holds only widgets that take focus themselves.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
            && w->isVisibleTo(top) && !w->focusProxy() && !w->isWindow()
            && !QbSkipTab::skipped(w, top)) {
            stops.append(w);
        }
    }
    return stops;
}

// Links each stop directly to the next in the window's focus chain. Fewer than two stops leave the
// chain as it is.
void chain(const QList<QWidget*>& stops)
{
    // Only links that are out of order are moved, so a grid already in order costs one walk.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (stops[i - 1]->nextInFocusChain() != stops[i]) {
            QWidget::setTabOrder(stops[i - 1], stops[i]);
        }
    }
}

// Installs `filter` on `root` and every widget below it.
void watchTree(QObject* root, QObject* filter)
{
    // Installing the same filter on an object again does not make it run twice, so a subtree may
    // be walked more than once.
    root->installEventFilter(filter);
    for (QObject* child : root->children()) {
        if (child->isWidgetType()) {
            watchTree(child, filter);
        }
    }
}

// Lays `child` out edge to edge in `wrapper`, which itself never takes focus.
void wrap(QWidget* wrapper, QWidget* child)
{
    // Adding the child to the layout also makes the wrapper its parent, so the two are destroyed
    // together. A null child leaves an empty wrapper.
    wrapper->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
}

// Dynamic property that holds a control's focus policy while QbSkipTab has it out of Tab. Its
// presence marks a control whose policy has to be restored.
const char* const kSavedPolicy = "qbSkipTabPolicy";

} // namespace

// The second coordinate decides only when the first is level. With left compared first, controls
// at (10, 5) and (10.4, 2) are level on the left, so the one with the smaller top comes first.
bool QbLineOrderPolicy::before(const QRectF& a, const QRectF& b) const
{
    const int primary = m_topFirst ? compareCoord(a.top(), b.top())
                                   : compareCoord(a.left(), b.left());
    if (primary != 0) {
        return primary < 0;
    }
    const int secondary = m_topFirst ? compareCoord(a.left(), b.left())
                                     : compareCoord(a.top(), b.top());
    return secondary < 0;
}

// Returns positions into `rects`, not the rectangles, so callers can reorder any parallel list.
QList<int> QbLineOrderPolicy::order(const QList<QRectF>& rects) const
{
    // A merge sort of our own: the tolerance makes "level with" non-transitive, which the
    // standard sorts do not allow; a merge that takes from the right only when strictly before
    // is stable and well defined for any comparison.
    QList<int> idx(rects.size());
    for (qsizetype i = 0; i < idx.size(); ++i) {
        idx[i] = int(i);
    }
    QList<int> tmp(idx.size());
    // Merges runs of 1, 2, 4 and so on. For lefts 30, 10, 20 with left compared first, the pass of
    // width 1 gives indices 1, 0, 2 and the pass of width 2 gives 1, 2, 0.
    for (qsizetype width = 1; width < idx.size(); width *= 2) {
        for (qsizetype lo = 0; lo < idx.size(); lo += 2 * width) {
            // Both bounds are clamped, so a last run without a partner has an empty right half and
            // is copied over unchanged. Each pass must fill all of `tmp`, because the swap makes
            // it the input of the next.
            const qsizetype mid = std::min(lo + width, idx.size());
            const qsizetype hi = std::min(lo + 2 * width, idx.size());
            qsizetype l = lo;
            qsizetype r = mid;
            qsizetype out = lo;
            while (l < mid && r < hi) {
                tmp[out++] = before(rects[idx[r]], rects[idx[l]]) ? idx[r++] : idx[l++];
            }
            while (l < mid) {
                tmp[out++] = idx[l++];
            }
            while (r < hi) {
                tmp[out++] = idx[r++];
            }
        }
        idx.swap(tmp);
    }
    return idx;
}

QList<QWidget*> QbLineOrderPolicy::sortDescendants(const QList<QWidget*>& nodes,
                                                   QWidget* /*current*/) const
{
    QList<QRectF> rects;
    rects.reserve(nodes.size());
    for (QWidget* w : nodes) {
        rects.append(windowRect(w));
    }
    QList<QWidget*> sorted;
    sorted.reserve(nodes.size());
    for (int i : order(rects)) {
        sorted.append(nodes[i]);
    }
    return sorted;
}

// ---------------------------------------------------------------------------------------------

const QString QbLineKeys::kInsertText = QStringLiteral("Insert Line      Ctrl+Ins");
// The keys in these two texts are only labels. The working shortcuts are created in the QbLineKeys
// constructor, so a change of key has to be made in both places.
const QString QbLineKeys::kDeleteText = QStringLiteral("Delete Line      Ctrl+Del");

QbLineKeys::QbLineKeys(QWidget* child, std::function<void()> onInsert,
                       std::function<void()> onDelete, std::function<void()> onTabOut,
                       QWidget* parent)
    : QWidget(parent), m_child(child), m_onInsert(std::move(onInsert)),
      m_onDelete(std::move(onDelete)), m_onTabOut(std::move(onTabOut))
{
    wrap(this, m_child);
    if (m_child) {
        // The filter goes on the child and its descendants only. Events sent to the wrapper itself
        // arrive in `event`.
        watchTree(m_child, this);
    }

    m_insertKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), this);
    m_deleteKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), this);
    for (QShortcut* key : {m_insertKey, m_deleteKey}) {
        // The shortcut acts only while focus is inside this row, which lets every row of a grid
        // use the same keys without ambiguity.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        key->setAutoRepeat(true);
    }
    connect(m_insertKey, &QShortcut::activated, this, [this] {
        // The handler is copied before it runs, because it may replace this member or delete the
        // row while it is still executing.
        if (auto run = m_onInsert) {
            run();
        }
    });
    connect(m_deleteKey, &QShortcut::activated, this, [this] {
        if (auto run = m_onDelete) {
            run();
        }
    });
    syncShortcuts();
}

void QbLineKeys::setOnInsert(std::function<void()> onInsert)
{
    m_onInsert = std::move(onInsert);
    syncShortcuts();
}

void QbLineKeys::setOnDelete(std::function<void()> onDelete)
{
    m_onDelete = std::move(onDelete);
    syncShortcuts();
}

void QbLineKeys::setOnTabOut(std::function<void()> onTabOut)
{
    m_onTabOut = std::move(onTabOut);
}

void QbLineKeys::syncShortcuts()
{
    // A shortcut without a handler is disabled, so the key stays with the focused control. Every
    // change of either handler must come through here; the Tab handler has no shortcut and is
    // simply read at each key press.
    m_insertKey->setEnabled(bool(m_onInsert));
    m_deleteKey->setEnabled(bool(m_onDelete));
}

QMenu* QbLineKeys::makeMenu(QWidget* parent)
{
    // Null means the row offers nothing, and callers must check for it. The data put on each
    // action is what `openMenu` compares to pick the handler.
    if (!m_onInsert && !m_onDelete) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    if (m_onInsert) {
        menu->addAction(kInsertText)->setData(QStringLiteral("insert"));
    }
    if (m_onDelete) {
        menu->addAction(kDeleteText)->setData(QStringLiteral("delete"));
    }
    return menu;
}

void QbLineKeys::openMenu(const QPoint& globalPos)
{
    // A menu of its own window: a delete that removes this row must not take the open menu
    // with it. The choice runs after the menu has closed, and only while the row still exists.
    QMenu* menu = makeMenu(nullptr);
    if (!menu) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QbLineKeys> self(this);
    connect(menu, &QMenu::triggered, menu, [self](QAction* action) {
        const QString choice = action->data().toString();
        // The application is the timer's context because the menu deletes itself on closing and
        // would take a pending call with it. The guarded pointer covers a row deleted in the
        // meantime.
        QTimer::singleShot(0, qApp, [self, choice] {
            if (!self) {
                return;
            }
            // The handler is looked up now, not when the menu opened, so one replaced or cleared
            // since then is respected. Any choice other than "insert" counts as delete, so a
            // further action would need its own branch.
            const std::function<void()> run =
                choice == QLatin1String("insert") ? self->m_onInsert : self->m_onDelete;
            if (run) {
                run();
            }
        });
    });
    menu->popup(globalPos);
}

QList<QWidget*> QbLineKeys::tabStops(QWidget* row)
{
    return QbLineOrderPolicy::alongTheLine().sortDescendants(candidateStops(row));
}

bool QbLineKeys::isLastStop(QWidget* row, QWidget* focused)
{
    const QList<QWidget*> stops = tabStops(row);
    return !stops.isEmpty() && focused && stops.last() == focused;
}

bool QbLineKeys::focusNextPrevChild(bool next)
{
    // The chain is rebuilt at each Tab, so controls shown, hidden or moved since the last one are
    // taken into account. The base call passes the request up the parents, where an enclosing
    // QbLineGrid relinks the whole grid before focus moves.
    chain(tabStops(this));
    return QWidget::focusNextPrevChild(next);
}

bool QbLineKeys::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        openMenu(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }
    // A right click has already opened the menu from its press, so the context event that follows
    // is only swallowed. The keyboard's menu key has no such press and opens the menu here.
    if (event->type() == QEvent::ContextMenu && (m_onInsert || m_onDelete)) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() != QContextMenuEvent::Mouse) {
            openMenu(menuEvent->globalPos());
        }
        return true;
    }
    return QWidget::event(event);
}

bool QbLineKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* added = static_cast<QChildEvent*>(event)->child();
        // The added widget may still be under construction, so nothing is asked of it beyond being
        // a widget.
        if (added->isWidgetType()) {
            watchTree(added, this);
        }
        break;
    }
    case QEvent::ShortcutOverride: {
        // Text boxes claim Ctrl+Insert (copy) and Ctrl+Delete (delete word) for themselves;
        // while the row offers the action, the row's key wins.
        auto* key = static_cast<QKeyEvent*>(event);
        // Dropping the keypad flag lets Ins and Del on the numeric pad count as well.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier
            && ((key->key() == Qt::Key_Insert && m_onInsert)
                || (key->key() == Qt::Key_Delete && m_onDelete))) {
            // This keeps the event from the text box without accepting it, so Qt goes on to match
            // the row's shortcut.
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focused = QApplication::focusWidget();
        // An unhandled key travels up to parents that carry this filter too, so only the delivery
        // to the focused control counts. Auto-repeat is ignored so that holding Tab does not run
        // the handler again and again. Shift+Tab is left to normal handling.
        if (!m_onTabOut || key->isAutoRepeat() || key->key() != Qt::Key_Tab
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !focused
            || watched != focused) {
            break;
        }
        if (isLastStop(this, focused)) {
            // The copy outlives a handler that removes this row, and no member is touched
            // afterwards. Returning true consumes the Tab, so moving the focus is up to the
            // handler.
            const std::function<void()> run = m_onTabOut;
            run();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // The control under the pointer sees the press too.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && (m_onInsert || m_onDelete)) {
            openMenu(mouse->globalPosition().toPoint());
        }
        break;
    }
    case QEvent::ContextMenu:
        if (m_onInsert || m_onDelete) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // A mouse press has opened the row's menu already; the box's own menu stays shut.
            if (menuEvent->reason() != QContextMenuEvent::Mouse) {
                openMenu(menuEvent->globalPos());
            }
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

QbLineGrid::QbLineGrid(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    wrap(this, m_child);
}

QList<QWidget*> QbLineGrid::tabStops(QWidget* grid)
{
    // Each stop belongs to its nearest row below the grid, or stands alone; the groups go down
    // the grid by their rectangles, and each row's stops along the line.
    QList<QWidget*> groups;
    QHash<QWidget*, QList<QWidget*>> members;
    for (QWidget* stop : candidateStops(grid)) {
        QWidget* group = stop;
        // The walk goes on up to the grid without stopping at the first row found, so with nested
        // rows the outermost one forms the group.
        for (QWidget* p = stop->parentWidget(); p && p != grid; p = p->parentWidget()) {
            if (qobject_cast<QbLineKeys*>(p)) {
                group = p;
            }
        }
        if (!members.contains(group)) {
            groups.append(group);
        }
        members[group].append(stop);
    }
    QList<QWidget*> ordered;
    // Rows are compared by their own rectangles, not their controls', so a control sitting a few
    // pixels lower than its neighbours still stays with its row.
    for (QWidget* group : QbLineOrderPolicy::downTheGrid().sortDescendants(groups)) {
        ordered += QbLineOrderPolicy::alongTheLine().sortDescendants(members.value(group));
    }
    return ordered;
}

void QbLineGrid::rechain()
{
    chain(tabStops(this));
}

bool QbLineGrid::focusNextPrevChild(bool next)
{
    // This runs after a row has linked its own stops, since the request comes up from the row, so
    // the grid's order is the one that stands.
    rechain();
    return QWidget::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------------------------

QbSkipTab::QbSkipTab(QWidget* child, bool skip, QWidget* parent)
    : QWidget(parent), m_child(child), m_skip(skip)
{
    wrap(this, m_child);
    // Applied even when not skipping, because this also installs the filters that later additions
    // depend on.
    if (m_child) {
        apply(m_child);
    }
}

void QbSkipTab::setSkip(bool skip)
{
    if (skip == m_skip) {
        return;
    }
    m_skip = skip;
    if (m_child) {
        apply(m_child);
    }
}

bool QbSkipTab::skipped(const QWidget* widget, const QWidget* top)
{
    // The walk stops before `top`, so a skipping box passed as `top` does not count. One skipping
    // box on the way is enough, even if a box nearer the control does not skip.
    for (const QWidget* p = widget; p && p != top; p = p->parentWidget()) {
        if (const auto* box = qobject_cast<const QbSkipTab*>(p); box && box->m_skip) {
            return true;
        }
    }
    return false;
}

void QbSkipTab::apply(QWidget* widget)
{
    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget);
    for (QWidget* w : all) {
        w->installEventFilter(this);
        applyPolicy(w);
    }
}

void QbSkipTab::applyPolicy(QWidget* w) const
{
    const QVariant saved = w->property(kSavedPolicy);
    // A control already changed no longer has Tab focus, so a second pass cannot overwrite the
    // saved policy with ClickFocus. A StrongFocus box can still be clicked while skipped and gets
    // StrongFocus back afterwards; controls that never took Tab are left alone.
    if (m_skip && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        w->setProperty(kSavedPolicy, int(w->focusPolicy()));
        w->setFocusPolicy(Qt::ClickFocus);
    } else if (!m_skip && saved.isValid()) {
        w->setFocusPolicy(Qt::FocusPolicy(saved.toInt()));
        // An invalid value removes the property, so the next skip saves the policy afresh.
        w->setProperty(kSavedPolicy, QVariant());
    }
}

bool QbSkipTab::eventFilter(QObject* watched, QEvent* event)
{
    // Controls added later, or setting their own focus policy in their constructors, are taken
    // out of Tab as they are polished.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        applyPolicy(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::ChildAdded) {
        QObject* added = static_cast<QChildEvent*>(event)->child();
        if (added->isWidgetType()) {
            watchTree(added, this);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

ExpenseItemTabs::ExpenseItemTabs(bool items, double expensesAmount, double itemsAmount,
                                 std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), m_items(items), m_expensesAmount(expensesAmount),
      m_itemsAmount(itemsAmount), m_onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must exist first, because `rebuild` places the control in it.
    rebuild();
}

void ExpenseItemTabs::setItems(bool items)
{
    // The choice is kept here as well as in the control, because `rebuild` makes a new control
    // from it.
    m_items = items;
    m_segments->setValue(QVariant(items));
}

void ExpenseItemTabs::setAmounts(double expensesAmount, double itemsAmount)
{
    // Unchanged amounts keep the existing control, so owners can call this on every recalculation.
    if (expensesAmount == m_expensesAmount && itemsAmount == m_itemsAmount) {
        return;
    }
    m_expensesAmount = expensesAmount;
    m_itemsAmount = itemsAmount;
    rebuild();
}

void ExpenseItemTabs::rebuild()
{
    const QList<FormSegment> segments{
        {QVariant(false), QStringLiteral("Expenses"), m_expensesAmount, QString()},
        {QVariant(true), QStringLiteral("Items"), m_itemsAmount, QString()},
    };
    auto* fresh = new FormSegments(segments, QVariant(m_items), [this](const QVariant& value) {
        // The choice is stored and shown before the handler runs, so a handler that calls
        // `setAmounts` rebuilds with the new choice selected.
        m_items = value.toBool();
        m_segments->setValue(value);
        if (m_onChanged) {
            m_onChanged(m_items);
        }
    });
    if (m_segments) {
        layout()->replaceWidget(m_segments, fresh);
        // Deletion is deferred because a rebuild can start inside the old control's own callback,
        // through the change handler.
        m_segments->deleteLater();
    } else {
        layout()->addWidget(fresh);
    }
    m_segments = fresh;
}
