#pragma once

#include "retail/sales/invoice_line_rules.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/retail_totals.h"
#include "retail/services/retail_locations.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTableView;
class InvoiceLineActions;

// The line table's columns, left to right, and their widths (0: a flexible share).
namespace invoice_line_cols {
enum Column { Number, Location, Item, Serial, Qty, Unit, Price, Discount, Tax, Net, Delete, Count };
int width(int column);
int flex(int column);
QString header(int column);
} // namespace invoice_line_cols

// The rows of the table: one per live line.
class InvoiceLineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { SerialRole = Qt::UserRole + 1, PrefixRole };
    explicit InvoiceLineModel(QObject* parent = nullptr);
    void setLines(QList<RetailLine> lines);
    const QList<RetailLine>& lines() const { return m_lines; }
    // Per-line texts the model shows beside the line's own fields.
    std::function<QString(const RetailLine&)> discountText;
    std::function<QString(const RetailLine&)> priceText;
    std::function<QString(const RetailLine&)> unitText;
    std::function<bool(const RetailLine&)> serialTracked;
    // The currency code and a blank before a foreign document's prices.
    QString pricePrefix;
    static QString qtyToStringForEdit(double q);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<RetailLine> m_lines;
};

// The middle of the sales document editor: the line table with its footer. Edits go through
// `InvoiceLineActions`; the table repaints from `setLines`.
class InvoiceLineTable : public QWidget {
    Q_OBJECT
public:
    InvoiceLineTable(InvoiceLineActions* actions, QWidget* parent = nullptr);
    ~InvoiceLineTable() override;

    // The editor is closing: from here on no field commits, steps or removes anything (its
    // actions go before the table's fields do, and a field losing focus as it is torn down must
    // not reach them).
    void detach();

    void setLines(const QList<RetailLine>& lines, const RetailTotals& totals,
                  const QString& unitNoun);
    void setLocations(std::optional<RetailLocations> locations);
    // Where Enter in a price field and Tab off the last row go: the editor's item search.
    void setFocusSearch(std::function<void()> focus) { m_focusSearch = std::move(focus); }
    // A cell of the editor's own for the ITEM, SERIAL / IMEI or QTY column (the QTY cell only
    // where the row has no quantity field). Asked at every repaint with the cell's present
    // widget (null at first): answering that same widget keeps it (and its focus), another
    // replaces it, null leaves the cell to the model's text. An ITEM cell shows the line's name
    // itself.
    using CellFactory = std::function<QWidget*(const RetailLine& line, QWidget* present)>;
    void setCellFactory(int column, CellFactory make);

    QTableView* view() const { return m_view; }
    InvoiceLineModel* model() const { return m_model; }
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* footerLeft() const { return m_footerLeft; }
    QLabel* footerRight() const { return m_footerRight; }

    // Opens the editor of a row's quantity or price field with its text selected.
    void focusQty(int row);
    void focusPrice(int row);
    void focusSearch();

    // The field of a line was committed (Enter or focus loss) or stepped by its buttons.
    void commitField(qint64 serial, bool qty, const QString& text,
                     invoice_lines::LineCommitGate::Via via);
    void stepQty(qint64 serial, int step);
    // Tab and Shift+Tab from a line's field: row by row, then on to the item search.
    void tabFrom(qint64 serial, bool qty, bool forward);
    void removeSerial(qint64 serial);
    // The open field of a cell (none for a cell without one).
    QLineEdit* fieldAt(const QModelIndex& at) const;
    int rowOf(qint64 serial) const;

    static inline const QString kEmptyText =
        QStringLiteral("Scan or search above to add the first item");

signals:
    void product360Requested(qint64 variationId);

private:
    void rebuildCellWidgets();
    void focusCell(int row, int column);
    // Shows the line's value in its field unless the field has focus.
    void restoreField(qint64 serial, bool qty);
    void changeLocation(qint64 serial, std::optional<qint64> id);
    void removeRowAt(int row);
    InvoiceLineActions* m_actions;
    InvoiceLineModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_footerLeft = nullptr;
    QLabel* m_footerRight = nullptr;
    std::function<void()> m_focusSearch;
    std::optional<RetailLocations> m_locations;
    QHash<int, CellFactory> m_cellFactories;
    void placeOwnCells(int row, const RetailLine& line);
};
