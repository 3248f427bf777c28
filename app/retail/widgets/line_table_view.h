#pragma once

#include <QTableView>

#include <functional>

// The table view of a document's lines: Ctrl+Del in the table and "Delete Line" in a row's
// right-click menu remove that row's line through `removeRow`.
class LineTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    std::function<void(int row)> removeRow;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
