// The viewer's reshaped views: last year beside this year, by month, hidden columns, account
// numbers, and the two charts.
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_month_bars.h"
#include "retail/reports/report_reshape.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/retail_api.h"
#include "widgets/overlay_layer.h"

#include <QMenu>
#include <QVBoxLayout>

#include <QCoroTask>

#include <algorithm>

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");

} // namespace

// Judges the base report, the one without the columns that reshaping adds, so switching a view on
// cannot change the answer. It is false while there is no base report.
bool ReportViewer::_canPrior() const
{
    return m_state._baseReport && canComparePriorYear(m_info, *m_state._baseReport);
}

bool ReportViewer::_canSummarise() const
{
    return m_state._baseReport && canSummariseByMonth(*m_state._baseReport);
}

// Passes this year's dates, because reportPriorLabel() moves them back a year itself; dates
// already moved would end up two years back.
QString ReportViewer::_priorLabel() const
{
    return reportPriorLabel(m_info.dateMode, m_state._range.start.date(),
                            m_state._range.end.date());
}

QMenu* ReportViewer::columnsMenu() const
{
    return m_columnsMenu;
}

std::optional<ReportBarsData> ReportViewer::_monthChart(const Report& report) const
{
    return reportMonthChart(report);
}

std::optional<ReportBarsData> ReportViewer::_graph(const Report& report,
                                                   const ReportChart& chart) const
{
    return reportGraph(report, chart);
}

// ---- last year ------------------------------------------------------------------------------

void ReportViewer::_togglePrior()
{
    if (m_state._showPrior) {
        // Clearing the flag also makes _loadPrior() drop an answer that is still on its way.
        m_state._showPrior = false;
        m_state._priorReport.reset();
        _reshape();
        _rebuild();
        return;
    }
    // This year alone stays on screen until last year arrives.
    m_state._showPrior = true;
    // A rebuild alone is enough here, as there are no new figures to reshape until _loadPrior()
    // has its answer; it then does both steps.
    _rebuild();
    _loadPrior();
}

QCoro::Task<void> ReportViewer::_loadPrior()
{
    // A copy of the shared flag lives in the coroutine, so it can still be read after the wait
    // even if the viewer is gone.
    std::shared_ptr<bool> alive = m_alive;
    // The answer is for this period and this request only: a later request, another period or
    // the comparison switched off drops it, so last year always matches the figures beside it.
    const ReportRange asked = m_state._range;
    // With requests 4 and 5 under way, m_priorNumber is 5, so the answer to 4 no longer matches
    // and is dropped.
    const int number = ++m_priorNumber;
    std::optional<QString> start;
    std::optional<QString> end;
    // A report without dates is asked with both ends left unset. For the others, a period ending
    // 2024-02-29 asks for an end of 2023-02-28.
    if (m_info.dateMode != ReportDateMode::none) {
        start = reportYearBack(asked.start.date()).toString(kDay);
        end = reportYearBack(asked.end.date()).toString(kDay);
    }
    const QString id = m_info.id;
    const std::optional<qint64> location = effectiveLocation();
    const QJsonObject params = effectiveParams();
    // The end goes before the start in this call. Both have the same type, so the compiler would
    // not notice a swap.
    RetailResult<Report> result =
        co_await RetailApi::instance().runReport(id, end, start, location, params);
    // The alive flag must be tested first: the other conditions read members of the viewer, and
    // the short circuit keeps them from being touched once it is gone.
    if (!*alive || number != m_priorNumber || !m_state._showPrior || !(m_state._range == asked)) {
        co_return;
    }
    if (result.ok() && result.data()) {
        m_state._priorReport = *result.data();
    } else {
        // A failed request, or a successful one without data, switches the comparison off again,
        // so this year's figures stand alone as before.
        m_state._showPrior = false;
        m_state._priorReport.reset();
        const QString message = result.msg().value_or(QString());
        showSnackBar(this, message.isEmpty() ? QStringLiteral("Last year could not be loaded.")
                                             : message);
    }
    _reshape();
    _rebuild();
}

// ---- by month -------------------------------------------------------------------------------

void ReportViewer::_toggleByMonth()
{
    m_state._byMonth = !m_state._byMonth;
    _reshape();
    _rebuild();
}

std::optional<ReportDrill> ReportViewer::_monthDrill(const QDate& first, const QDate& last) const
{
    // A month cut by the period runs only the part inside it.
    const QDate from = std::max(first, m_state._range.start.date());
    const QDate to = std::min(last, m_state._range.end.date());
    // Works on a copy, so the viewer's own parameters keep their values. insert() replaces an
    // entry of the same name, so the month's dates win over dates already there.
    QJsonObject params = m_state._params;
    if (m_info.hasContact() && m_state._contactId) {
        params.insert(QStringLiteral("contact_id"), *m_state._contactId);
    }
    params.insert(QStringLiteral("start_date"), from.toString(kDay));
    params.insert(QStringLiteral("end_date"), to.toString(kDay));
    ReportDrill drill;
    drill.report = m_info.id;
    drill.params = params;
    return drill;
}

// ---- columns --------------------------------------------------------------------------------

void ReportViewer::_chooseColumns(QWidget* anchor)
{
    if (!m_state._baseReport) {
        return;
    }
    if (m_columnsMenu) {
        // The menu deletes itself on closing, so an earlier one is closed before its pointer is
        // replaced below.
        m_columnsMenu->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("report-columns-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A disabled entry serves as a heading; it cannot be picked, so the handler below need not
    // know it.
    menu->addAction(QStringLiteral("Show these columns"))->setEnabled(false);
    // The first column labels the rows and is never hidden; columns added by reshaping are not
    // the report's own and are not listed.
    const QList<ReportColumn>& columns = m_state._baseReport->columns;
    for (qsizetype i = 1; i < columns.size(); ++i) {
        QAction* a = menu->addAction(columns.at(i).label);
        a->setCheckable(true);
        a->setChecked(!m_state._hiddenCols.contains(columns.at(i).key));
        // The handler finds the column by this key, not by its label or position.
        a->setData(columns.at(i).key);
    }
    if (!m_state._hiddenCols.isEmpty()) {
        menu->addSeparator();
        // The property sets this entry apart from the columns. Without it the handler would read
        // its missing data as an empty key and hide that.
        menu->addAction(QStringLiteral("Show all columns"))->setProperty("showAll", true);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* a) {
        if (a->property("showAll").toBool()) {
            _setHiddenCols({});
            return;
        }
        const QString key = a->data().toString();
        QSet<QString> hidden = m_state._hiddenCols;
        // remove() tells whether the key was there, which makes this a toggle: with a and b
        // hidden, picking a leaves b, while picking c hides all three.
        if (!hidden.remove(key)) {
            hidden.insert(key);
        }
        _setHiddenCols(hidden);
    });
    m_columnsMenu = menu;
    QWidget* at = anchor ? anchor : this;
    // Opens just under the anchor, or at the viewer's top left corner when there is none.
    menu->popup(at->mapToGlobal(anchor ? QPoint(0, anchor->height()) : QPoint(0, 0)));
}

// The screen changes before the choice is stored, so a failed write costs only the saved copy, not
// the view.
void ReportViewer::_setHiddenCols(const QSet<QString>& hidden)
{
    m_state._hiddenCols = hidden;
    _reshape();
    _rebuild();
    _saveHiddenCols();
}

QCoro::Task<void> ReportViewer::_saveHiddenCols()
{
    const QString key = _colsKey();
    bool ok = false;
    // Nothing hidden is stored as no entry at all, not as an empty list.
    if (m_state._hiddenCols.isEmpty()) {
        ok = co_await platform::preferences().remove(key);
    } else {
        QStringList keys(m_state._hiddenCols.begin(), m_state._hiddenCols.end());
        // A set has no fixed order; sorting makes the same choice give the same stored list each
        // time.
        keys.sort();
        ok = co_await platform::preferences().setStringList(key, keys);
    }
    if (!ok) {
        qWarning().noquote() << "[report] columns not saved: the preferences could not be written";
    }
}

// ---- account numbers ------------------------------------------------------------------------

void ReportViewer::_toggleAcctNumbers()
{
    // A switch not yet set counts as off, so the first use turns it on.
    const bool on = !m_state._acctNumbers.value_or(false);
    m_state._acctNumbers = on;
    // One switch for every report of the machine; a failure to store it changes nothing here.
    platform::preferences().setBool(QStringLiteral("report_account_numbers"), on);
    // The report is loaded again here; the other switches only reshape what is already loaded.
    _load();
}

// ---- the charts -----------------------------------------------------------------------------

void ReportViewer::_placeCharts()
{
    const std::optional<Report>& report = m_state._report;
    // Both charts are made together, so m_graph alone tells whether they exist. Before the first
    // report nothing is made; later, a missing report empties and hides them.
    if (!m_graph) {
        if (!report) {
            return;
        }
        auto* l = qobject_cast<QVBoxLayout*>(m_tablePage->layout());
        if (!l) {
            return;
        }
        m_graph = new ReportMonthBars(m_tablePage);
        m_graph->setObjectName(QStringLiteral("report-graph"));
        l->insertWidget(0, m_graph);
        m_monthChart = new ReportMonthBars(m_tablePage);
        m_monthChart->setObjectName(QStringLiteral("report-month-chart"));
        // The table's place is looked up after the graph went in at the top, which moved it down
        // by one. The order becomes graph, table, month chart.
        l->insertWidget(l->indexOf(m_table) + 1, m_monthChart);
    }
    const auto place = [](ReportMonthBars* view, const std::optional<ReportBarsData>& data) {
        if (data) {
            view->setData(data->height, data->months, data->series, data->names);
        } else {
            // Old figures are cleared as well as hidden, so none are left in the view from an
            // earlier report.
            view->setData(0, {}, {}, {});
        }
        view->setVisible(data.has_value());
    };
    place(m_monthChart,
          report && m_state._byMonth ? _monthChart(*report) : std::optional<ReportBarsData>());
    place(m_graph, report && report->chart ? _graph(*report, *report->chart)
                                           : std::optional<ReportBarsData>());
}
