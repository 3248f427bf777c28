/*
 * Turns Ctrl+Del and a row's context menu into calls of removeRow, leaving the removal itself to
 * the host.
 */
#include "retail/widgets/line_table_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

void LineTableView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex at = currentIndex();
    // The shortcut is consumed even without a current row or callback, so QTableView never handles
    // it.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        if (at.isValid() && removeRow) {
            removeRow(at.row());
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

void LineTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu acts on the row under the pointer, which need not be the current one.
    const QModelIndex at = indexAt(event->pos());
    if (!at.isValid() || !removeRow) {
        return;
    }
    QMenu menu(this);
    QAction* del = menu.addAction(QStringLiteral("Delete Line      Ctrl+Del"));
    if (menu.exec(event->globalPos()) == del) {
        removeRow(at.row());
    }
}
