#pragma once

// The lines card of the purchase editor: on a bill the Expenses | Items switch, the Items table
// of the editor's lines (one row per line, each cell editing its line in place) and the Expenses
// grid. It holds nothing of its own: it is drawn from the editor state at every change.

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class _PLine;
class _PurchaseEditorScreenState;
class ExpenseItemTabs;
class ExpenseLinesEditor;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTableView;

namespace purchase_line_cols {
enum Column {
    Number,
    Location,
    Item,
    Qty,
    Unit,
    Cost,
    Discount,
    Tax,
    Amount,
    Job,
    Billable,
    Class,
    Delete,
    Count
};
// Points; the ITEM column takes the rest (0 here).
int width(int column);
QString header(int column);
bool rightAligned(int column);
// The table's minimum width: 1214, or 1344 with the CLASS column.
int minWidth(bool withClasses);
} // namespace purchase_line_cols

// The rows: one per line of the editor, in order.
class PurchaseLineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PurchaseLineModel(_PurchaseEditorScreenState* state, QObject* parent = nullptr);

    // Follows the editor's lines: a reset when they are other lines, else a repaint in place.
    void refresh();
    std::shared_ptr<_PLine> lineAt(int row) const;
    std::shared_ptr<_PLine> share(const _PLine* line) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QPointer<_PurchaseEditorScreenState> m_state;
    QList<const _PLine*> m_shown;
};

class PurchaseLineTable : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseLineTable(_PurchaseEditorScreenState* state, QWidget* parent = nullptr);
    ~PurchaseLineTable() override;

    // The control that sets one tax on every line, shown from two lines on (made by the
    // editor's money side; the table owns it once given).
    void setTaxForAllControl(QWidget* control);

    QTableView* view() const { return m_view; }
    PurchaseLineModel* model() const { return m_model; }
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* countLabel() const { return m_count; }
    QWidget* taxForAllHolder() const { return m_taxForAll; }
    ExpenseItemTabs* tabs() const { return m_tabs; }
    ExpenseLinesEditor* expenses() const { return m_expenses; }
    QLabel* readBanner() const { return m_banner; }
    // The widget of a row's cell (null when the cell has none).
    QWidget* cell(int row, int column) const;

    // Repaints from the state (every state change does this).
    void refresh();

    // The actions of the cells, also reached by tests.
    void deleteLine(const std::shared_ptr<_PLine>& line);
    QCoro::Task<void> _editLineDiscount(std::shared_ptr<_PLine> line);
    QCoro::Task<void> _pickLineExpense(std::shared_ptr<_PLine> line);
    QCoro::Task<void> _pickJob(std::shared_ptr<_PLine> line);
    QCoro::Task<void> _captureSerials(std::shared_ptr<_PLine> line);
    QCoro::Task<void> _pickDate(std::shared_ptr<_PLine> line, bool expiry);
    void setLineTax(const std::shared_ptr<_PLine>& line, std::optional<qint64> taxId, double pct);
    // Opens the item 360 sheet of the line's variation.
    void openProduct360(const std::shared_ptr<_PLine>& line);
    // Puts the focus in a row's QTY or COST field with its text selected.
    void focusField(int row, bool qty);

    static inline const QString kEmptyText =
        QStringLiteral("No items yet — search above to add what arrived.");
    static inline const QString kNoExpenseAccounts = QStringLiteral(
        "This business has no expense accounts to charge a service to. Add one in Accounting ▸ "
        "Chart of Accounts.");

signals:
    // Enter in a COST field, or Tab off the last line: the search box takes the focus.
    void focusSearchRequested();

private:
    void rebuildCells();
    void placeCell(int row, int column, const QString& signature,
                   const std::function<QWidget*()>& make);
    QWidget* itemCell(const std::shared_ptr<_PLine>& line);
    // The price hint, lot row and serial chip under the description, made again when what they
    // show changed.
    void fillItemParts(int row, const std::shared_ptr<_PLine>& line, const QString& signature);
    QWidget* locationCell(const std::shared_ptr<_PLine>& line);
    void changed(const std::function<void()>& change = {});
    void tabFrom(const std::shared_ptr<_PLine>& line, bool qty);

    QPointer<_PurchaseEditorScreenState> m_state;
    PurchaseLineModel* m_model = nullptr;
    QStackedWidget* m_pages = nullptr;
    ExpenseItemTabs* m_tabs = nullptr;
    QWidget* m_itemsPage = nullptr;
    QWidget* m_expensesPage = nullptr;
    ExpenseLinesEditor* m_expenses = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_taxForAll = nullptr;
    QScrollArea* m_scroll = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_empty = nullptr;
    bool m_refreshing = false;
};
