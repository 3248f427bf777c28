#pragma once

// The report viewer's table: a model over the rows on screen (the report after the lens and
// folding) and the view that paints only the rows in sight, with its column widths worked out
// from the longest texts and the widths the user dragged.

#include "retail/reports/report_lens.h"
#include "retail/reports/report_model.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <map>
#include <optional>

class ReportViewer;

// The longest text of each column, counted as Qt counts characters: the label's length, then
// every text cell of the first 400 rows that are not blank, at most 80.
QList<int> reportTextLengths(const Report& report);

// One entry per column: a width, or none for the one flexible column that takes what is left.
// `available` is the table's width less 24; `overrides` the dragged widths by column label.
QList<std::optional<int>> reportColumnWidths(const Report& report, const QList<int>& lengths,
                                             const std::map<QString, double>& overrides,
                                             double available);

// A cell as the table writes it, for the column's format.
QString reportCellDisplay(const QVariant& value, RFormat format);
// A money amount drawn red: below −0.004, when the format shows negatives in red.
bool reportAmountIsRed(const QVariant& value, RFormat format);
// A total row whose first cell starts with "***".
bool reportRowFlagged(const ReportRow& row);

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ReportTableModel(QObject* parent = nullptr);

    // The report whose columns head the table, the rows on screen, their stripes, the lens's
    // sort and the selected row.
    void show(const Report* report, const QList<FoldedRow>* rows, const QMap<int, bool>* stripes,
              std::optional<int> sortColumn, bool ascending, std::optional<int> selected);
    // Moves the selection, redrawing only the rows it leaves and reaches.
    void setSelected(std::optional<int> selected);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How many times data() was asked for the display text: the view asks only for rows in sight.
    int displayReads() const { return m_displayReads; }

private:
    const Report* m_report = nullptr;
    const QList<FoldedRow>* m_rows = nullptr;
    const QMap<int, bool>* m_stripes = nullptr;
    std::optional<int> m_sortColumn;
    bool m_ascending = true;
    std::optional<int> m_selected;
    mutable int m_displayReads = 0;
};

class ReportTableView : public QTableView {
    Q_OBJECT

public:
    explicit ReportTableView(ReportViewer* viewer, QWidget* parent = nullptr);

    // Lays the columns out for the viewer's current report and the view's width.
    void applyWidths();
    // The widths of the last layout, in column order (the flexible one as drawn).
    QList<int> drawnWidths() const;
    // The widths worked out for `available`, before the flexible column takes what is left.
    QList<std::optional<int>> widthsFor(double available) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReportViewer* m_viewer;
    bool m_applying = false;
    bool m_dragging = false;             // a header drag changed a width since the button went down
    const Report* m_lengthsOf = nullptr; // the report object the cached lengths were measured on
    QList<int> m_lengths;
};
