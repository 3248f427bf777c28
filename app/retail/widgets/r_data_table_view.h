#pragma once

// The back office's data table: toolbar (search, filters, columns, counts), filter chips,
// search suggestions, a sorting header and a body that paints only the rows on screen.

#include "retail/widgets/r_data_table.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QHBoxLayout;
class RDataTableModel;
class REmailButton;
class RExportButton;
struct RetailExportTable;

class RDataTable : public QWidget {
    Q_OBJECT
public:
    explicit RDataTable(RDataTableOptions options, QWidget* parent = nullptr);
    ~RDataTable() override;

    // A rebuild of the screen: the pipeline runs again unless the rows and the number of
    // columns are the same as before.
    void setOptions(RDataTableOptions options);
    const RDataTableOptions& options() const { return m_options; }

    const RTablePipeline& pipeline() const { return m_pipe; }
    int cursor() const { return m_cursor; }
    QWidget* toolbar() const { return m_toolbar; }
    QLineEdit* searchBox() const { return m_search; }
    QTableView* body() const { return m_view; }
    REmailButton* emailButton() const { return m_emailButton; }
    RExportButton* exportButton() const { return m_exportButton; }
    QString rowCountText() const;
    QString positionLabel() const { return m_pipe.positionLabel(m_cursor); }

    void _toggleSort(int column);
    void _addFacet(const RFilter& filter);
    void _removeFacet(const RFilter& filter);
    void clearFacets();
    void _move(int step);
    // Opens the row's record (Enter or a double click); false without a selected row.
    bool openSelected();
    // Selects a visible row, as a click does.
    void select(int visibleIndex);

    // None without a title.
    std::optional<RetailExportTable> _buildExportTable() const;

    // Widths, hidden columns and views (stored in the preference store).
    const QMap<int, double>& userWidths() const { return m_widths; }
    const QSet<int>& hiddenColumns() const { return m_hidden; }
    const RViews& views() const { return m_views; }
    double columnWidth(int column) const;
    void _armDrag(int column, double x);
    void _dragColumn(double x);
    void _endDrag();
    void resetColumnWidth(int column);
    // The column whose resize handle is at `x` in the header, if any.
    std::optional<int> dividerAt(int x) const;
    void _resetWidths();
    void _setHidden(const QSet<int>& hidden);
    // The chooser's answer for one column: shows a hidden column, hides a shown one unless it
    // is the last labelled column shown.
    void toggleColumn(int column);
    void saveView(const QString& name);
    void applyView(const QString& name);
    void deleteView(const QString& name);

    // The menus as they would open now (the caller owns them).
    QMenu* buildFiltersMenu();
    QMenu* buildColumnsMenu();
    void _chooseColumns(std::optional<QPoint> at = std::nullopt);

signals:
    // After each pipeline run.
    void visibleRowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void rebuildToolbar();
    void rebuildChips();
    void rebuildSuggestions();
    void runPipeline(bool byUser);
    void relayoutWidths();
    void onQueryChanged(const QString& text);
    void onSearchEnter();
    void _autoFocusSearch();
    void _saveWidths();
    void _loadWidths();
    void _loadHidden();
    void _loadViews();
    void _persistViews();
    void rememberScreen();
    void restoreScreen();
    void onFiltersChoice(const QString& value);
    void _addCondition(const QString& field);
    void _saveCurrentView();
    bool toolbarShown() const;
    bool searchShown() const;

    RDataTableOptions m_options;
    RTablePipeline m_pipe;
    int m_cursor = -1;
    QMap<int, double> m_widths;
    QSet<int> m_hidden;
    RViews m_views;
    std::optional<int> m_dragCol;
    double m_dragX = 0;
    double m_dragW = 0;
    bool m_focusedOnce = false;
    bool m_layingOut = false;
    bool m_headerPressed = false;
    bool m_settingQuery = false;

    QWidget* m_toolbar = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_filtersButton = nullptr;
    QPushButton* m_columnsButton = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_position = nullptr;
    QPushButton* m_resetWidths = nullptr;
    REmailButton* m_emailButton = nullptr;
    RExportButton* m_exportButton = nullptr;
    QWidget* m_chipLine = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QWidget* m_suggestLine = nullptr;
    QHBoxLayout* m_suggestLayout = nullptr;
    QTableView* m_view = nullptr;
    RDataTableModel* m_model = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_footer = nullptr;

    friend class RDataTableModel;
    friend class RDataTableDelegate;
};
