#pragma once

// The screen that runs one report of the catalogue and explores it: run → lens → fold → table.
// Opened as a drill page of the back-office workspace or as the body of a host page. The search
// bar and export, print, memorize and comment (report_search_bar.h, report_export.h) read and
// change the state the viewer owns.

#include "retail/reports/ranking_sort.h"
#include "retail/reports/report_control_row.h"
#include "retail/reports/report_info.h"
#include "retail/reports/report_lens.h"
#include "retail/reports/report_model.h"
#include "retail/reports/report_search_bar.h"
#include "retail/reports/report_strip.h"
#include "retail/reports/report_views.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class ReportViewer;
class ReportTableView;
class ReportTableModel;
class ReportMonthBars;
class QMenu;
class ReportNotesPanel;

// The period a viewer runs: both ends as local times (only their calendar dates go out).
struct ReportRange {
    QDateTime start;
    QDateTime end;
    friend bool operator==(const ReportRange&, const ReportRange&) = default;
};

// Everything the viewer keeps between builds. The names match what the other parts of the
// viewer (search bar, export, notes, drill-through) read.
struct ReportViewerState {
    std::optional<Report> _baseReport; // as the last successful run returned it
    std::optional<Report> _report;     // shown: _baseReport without the hidden columns
    std::optional<Report> _priorReport;
    bool _byMonth = false;
    bool _showPrior = false;
    QSet<QString> _hiddenCols;
    bool _loading = true;
    bool _printing = false;
    QSet<QString> _busyButtons;
    bool _headerHidden = false;
    bool _notesOpen = false;
    std::optional<QString> _error;
    ReportRange _range;
    QJsonObject _params; // without contact_id and without a cash basis
    QString _basis = QStringLiteral("accrual");
    std::optional<bool> _acctNumbers;
    ReportLensState _lens;
    std::optional<ReportLensResult> _lensResult;
    std::optional<qint64> _contactId; // 0 is the walk-in customer
    QString _contactName;
    std::optional<int> _restoredIndex;
    std::map<QString, double> _widthOverrides; // column label → width, in label order
    std::optional<int> _selected;              // index into _foldedRows
    QMap<int, bool> _stripes;                  // displayed row index → striped (detail rows only)
    ReportFold _fold;
    QList<FoldedRow> _foldedRows;
    std::optional<RankingSort> _rankSort;
    // The guard against opening one drill twice: a drill is being opened, the key of the last
    // one (the row's identity and the column) and when it last started or ended (monotonic ms).
    bool _drilling = false;
    std::optional<std::pair<quintptr, int>> _lastDrillKey;
    std::optional<qint64> _lastDrillAt;
};

class ReportViewer : public QWidget {
    Q_OBJECT

public:
    // Given by a host page that shows the viewer as its body: a change of layout calls it
    // instead of opening a new drill page.
    using LayoutSwitch =
        std::function<void(const ReportInfo&, std::optional<ReportRange>, QJsonObject)>;

    ReportViewer(ReportInfo info, QJsonObject params = {}, std::optional<ReportRange> range = {},
                 LayoutSwitch layoutSwitch = {}, QWidget* parent = nullptr);
    ~ReportViewer() override;

    const ReportInfo& info() const { return m_info; }
    const ReportViewerState& state() const { return m_state; }
    // The shown report, none before the first successful run.
    const std::optional<Report>& report() const { return m_state._report; }
    const ReportLensState& lens() const { return m_state._lens; }
    const std::optional<ReportLensResult>& lensResult() const { return m_state._lensResult; }
    const QList<FoldedRow>& foldedRows() const { return m_state._foldedRows; }
    const ReportRange& range() const { return m_state._range; }
    // The parameters a run sends besides the dates and the location: `_params`, then `basis`
    // "cash" when the report takes the basis filter and the basis is cash, `contact_id` when it
    // takes the contact filter and a contact is chosen, `account_numbers` 1 when on. What
    // memorize and comment hand over.
    QJsonObject effectiveParams() const;
    // The location the run sends: the selected one when the report takes the location filter.
    std::optional<qint64> effectiveLocation() const;
    // The default period of a report opened now (the registered clock's).
    static ReportRange defaultRange(const ReportInfo& info);

    // The search bar above the table (none before a report is shown).
    ReportSearchBar* searchBar() const { return m_searchBar; }
    // The table, for tests and for print previews.
    ReportTableView* tableView() const { return m_table; }
    ReportTableModel* tableModel() const { return m_model; }
    // The text the body shows in its empty, no-match or failed state; empty when it shows the
    // table or the loading indicator.
    QString bodyMessage() const;

    // A print is being prepared: a second print key does nothing.
    bool printing() const;

    // Every widths, fold and columns preference key of this report.
    QString _widthsKey() const;
    QString _foldKey() const;
    QString _colsKey() const;

    // Last year beside this year, by month, hidden columns, account numbers and the charts
    // (report_viewer_views.cpp). Whether the shown report can be compared with last year, or
    // summarised by month; the heading of last year's figures.
    bool _canPrior() const;
    bool _canSummarise() const;
    QString _priorLabel() const;
    // The charts' figures for a report: under a by-month summary, and the report's own.
    std::optional<ReportBarsData> _monthChart(const Report& report) const;
    std::optional<ReportBarsData> _graph(const Report& report, const ReportChart& chart) const;
    // The chart under the table and the one above it (none before the first report).
    ReportMonthBars* monthChartView() const { return m_monthChart; }
    ReportMonthBars* graphView() const { return m_graph; }
    // The menu the Columns button opened, while it is open.
    QMenu* columnsMenu() const;
    // Drill-through (report_drill.cpp). A drill opens on a double click only when it leads to
    // an item 360 sheet.
    static bool opensOnDoubleClick(const ReportDrill& drill);
    // The period of a drilled-to report; none gives it its default period.
    static std::optional<ReportRange> drillRange(const ReportRange& current,
                                                 std::optional<QDate> start,
                                                 std::optional<QDate> end,
                                                 ReportDateMode currentMode,
                                                 ReportDateMode targetMode);
    // Opens a drill once: ignored while another opens, and for the same row and column within
    // 1.2 s of the last one. `row` gives the guard its key and the target its name.
    QCoro::Task<void> _drillTo(std::optional<ReportDrill> drill, const ReportRow* row,
                               std::optional<int> columnIndex = std::nullopt);
    // The drill of the row on screen at that index.
    void _drill(int displayedIndex);
    void _openDocument(qint64 id);
    // The cards above the table: balance alarm, alerts and notes (report_notes.cpp).
    ReportNotesPanel* notesPanel() const { return m_notesPanel; }

    // The command buttons (report_strip.cpp): the list for the present state, in order, with
    // every button's look for the column or for the strip above the report.
    QList<ReportStripButton> _qbButtons(bool column);
    ReportButtonStrip* _qbToolbar();
    ReportButtonStrip* _buttonColumn();
    ReportStripButton _stripButton(const QString& label, const QString& icon, const QString& hint,
                                   ReportStripButton::Action action, bool column,
                                   const QString& id = {}, bool on = false, const QString& tip = {},
                                   bool work = false) const;
    ReportStripLook _stripFace(const QString& label, const QString& icon, const QString& hint,
                               bool column, bool enabled, bool busy = false, const QString& id = {},
                               bool menu = false, bool on = false) const;
    // A tap on a button: a `work` button is busy until its task ends, and a tap meanwhile does
    // nothing; a failing task loses the busy mark and passes the failure on.
    QCoro::Task<void> _tapStrip(ReportStripButton button, QPointer<QWidget> face);
    bool _canFold() const;
    bool _offersAcctNumbers() const;
    // Refresh as a task: the run and, with the comparison on, last year's run.
    QCoro::Task<void> _reload();
    // Print as a task that ends with the print.
    QCoro::Task<void> _printRun();

    // The title row and the run controls (report_control_row.cpp).
    QWidget* _toolbar();
    QWidget* _dateControl();
    // "As of 31 Mar 2025" or "1 Jan 2025 – 31 Mar 2025"; the period dialog's title.
    QString _dateLabel() const;
    QString _dateTitle() const;
    QWidget* _viewAsControl();
    QCoro::Task<void> _viewAs(QString id);
    QList<QWidget*> _serverControls();
    QWidget* _filterBar();
    bool _hasFilterBar() const;
    ReportFilterChip* _filterChip(bool active, const QString& icon, const QString& label,
                                  ReportFilterChip::Options options = {});
    QWidget* _basisToggle();
    QWidget* _foldButtons();
    QWidget* _rankSortBox(const Report& report);
    void _chooseRankSort(RankingSort choice);
    void _openFilters();
    // The title row and the controls as the state now is (rebuilt, never cached).
    QWidget* toolbarRow() const { return m_toolbarRow; }
    QWidget* filterBar() const { return m_filterBar; }

public slots:
    // Runs the report again with the current period, location, basis, contact and params.
    void _load();
    void _setLens(const ReportLensState& lens);
    void setLens(const ReportLensState& lens) { _setLens(lens); }
    void _setFold(const ReportFold& fold);
    void _setRange(const ReportRange& range);
    void _setBasis(const QString& basis);
    void _setContact(std::optional<qint64> contactId, const QString& name);
    void _toggleSort(int column);
    void _select(std::optional<int> displayedIndex);
    void _focusSearch();
    void _onSummaryKey();
    // True when the key was taken (the summary was on and is now off).
    bool _stepBack();
    void _openFilterMenu();
    // The commands of the button strip.
    void _print();
    void _exportTable();
    void _memorize();
    void _comment();
    // Drops one stored column width (by label) and stores the rest.
    void _resetWidth(const QString& label);
    // Sets a column's width as a drag does, within 56 to 560, and stores the widths.
    void _setWidth(const QString& label, double width);
    // While a column is dragged: its width, within 56 to 560, applied at once; stored when the
    // drag ends.
    void _dragWidth(const QString& label, double width);
    void _dragEnded();
    // The Previous year button: on runs last year for the period, off drops it.
    void _togglePrior();
    // The summary: one line per month, and back.
    void _toggleByMonth();
    // The Columns button: a menu under `anchor` to show or hide each column but the first.
    void _chooseColumns(QWidget* anchor);
    // Hides these column keys and stores them under _colsKey (an empty set removes it).
    void _setHiddenCols(const QSet<QString>& hidden);
    // The Account # button: runs again with or without account numbers, remembered machine-wide.
    void _toggleAcctNumbers();

signals:
    // A run started or ended, the shown report or the lens or the fold changed: readers of the
    // state redraw.
    void shownChanged();
    void loadingChanged(bool loading);

protected:
    void keyPressEvent(class QKeyEvent* event) override;
    void showEvent(class QShowEvent* event) override;

private:
    QCoro::Task<void> _run(int runNumber);
    QCoro::Task<void> _loadWidths();
    QCoro::Task<void> _loadFold();
    QCoro::Task<void> _loadColumns();
    QCoro::Task<void> _saveWidths();
    QCoro::Task<void> _saveFold();
    QCoro::Task<void> _prefsBasis();
    QCoro::Task<void> _loadRankSort();
    // A statement needs the catalogue for its other layouts: read once when the cache is empty.
    QCoro::Task<void> _loadLayoutCatalogue();
    void _reshape();
    void _relens();
    void _refold();
    void _restripe();
    void _rebuild();
    void _ensureSearchBar();
    QCoro::Task<void> _exportRun();
    // What memorize and comment keep: basis, contact and location where the report takes them.
    QJsonObject _keptParams() const;
    // What the table shows now, as export and print build it.
    std::optional<struct RetailExportTable> _shownTable(bool printed, const QString& company) const;

    ReportInfo m_info;
    LayoutSwitch m_layoutSwitch;
    ReportViewerState m_state;
    int m_runNumber = 0; // of the latest run; older answers are dropped
    bool m_firstShown = false;

    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_barRow = nullptr;
    QPointer<ReportSearchBar> m_searchBar;
    std::unique_ptr<class ReportPrintAction> m_printAction;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_messagePage = nullptr;
    QLabel* m_messageHead = nullptr;
    QLabel* m_message = nullptr;
    class QPushButton* m_messageButton = nullptr;
    QWidget* m_tablePage = nullptr;
    QLabel* m_footerLeft = nullptr;
    QLabel* m_footerRight = nullptr;
    ReportTableView* m_table = nullptr;
    ReportTableModel* m_model = nullptr;
    QPointer<class RPageStorage> m_bucket; // the enclosing page's storage
    bool m_bucketRead = false;
    std::optional<QString> m_windowId; // the in-app window whose keys the viewer filled
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QCoro::Task<void> _loadPrior();
    QCoro::Task<void> _saveHiddenCols();
    // The drill of a by-month row: this report over the month, within the period.
    std::optional<ReportDrill> _monthDrill(const QDate& first, const QDate& last) const;
    // Shows or hides the charts for the shown report.
    void _placeCharts();
    int m_priorNumber = 0; // of the latest prior-year run; older answers are dropped
    ReportMonthBars* m_monthChart = nullptr;
    ReportMonthBars* m_graph = nullptr;
    QPointer<QMenu> m_columnsMenu;
    // Drill-through and the cards above the table.
    QCoro::Task<void> _drillOnce(ReportDrill drill, ReportRow row, std::optional<int> columnIndex);
    // A click or double click on a cell: true when a drill took it (opened or selected).
    bool _drillGesture(int displayedIndex, int column, bool doubleClick);
    void _wireDrills();
    void _showNotes();
    ReportNotesPanel* m_notesPanel = nullptr; // above the table
    ReportNotesPanel* m_emptyNotes = nullptr; // above "Nothing to report for this period."
    // The button strip and the control row.
    QCoro::Task<void> _pickPeriod();
    QCoro::Task<void> _pickContact();
    void _openExportMenu(QWidget* face);
    void _placeButtons();
    void _placeControls();
    QWidget* m_columnHost = nullptr; // the left column and its gap
    ReportButtonStrip* m_leftStrip = nullptr;
    ReportButtonStrip* m_topStrip = nullptr;
    class QSpacerItem* m_topGap = nullptr;
    QWidget* m_toolbarHost = nullptr;
    QWidget* m_toolbarRow = nullptr;
    QWidget* m_filterBarHost = nullptr;
    QWidget* m_filterBar = nullptr;
    QList<QPointer<QWidget>> m_trailing;      // handed to the search bar
    class REmailButton* m_emailKit = nullptr; // the kit's e-mail and export behind two faces
    class RExportButton* m_exportKit = nullptr;
};
