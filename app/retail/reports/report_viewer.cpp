/*
 * Runs one report and shows it, with search, sorting, folding, column widths, printing and export
 * around it. An answer from the server lands in the state as the base report and goes through
 * _reshape, _relens, _refold and _restripe, each stage calling the next; _rebuild then brings the
 * widgets into line with the state. A change enters at the first stage it touches: a new range,
 * basis or contact fetches again, while a new sort or fold works on what is already there. The
 * table model points into that state, so a step that replaces rows must be followed by _rebuild.
 * Coroutines that use the viewer after a wait first check that it still exists, and a run number
 * drops answers that a later run has overtaken.
 */
#include "retail/reports/report_viewer.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_buttons_pref.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_drill.h"
#include "retail/reports/report_export.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_reshape.h"
#include "retail/reports/report_search_bar.h"
#include "retail/reports/report_table.h"
#include "retail/reports/statement_layouts.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_export.h"
#include "retail/services/retail_locations.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_export_button.h"
#include "retail/widgets/r_page_storage.h"
#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_windows.h"
#include "themes/theme_style.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cmath>

namespace {

// The contact and a cash basis are taken out of the opening parameters into fields of their own;
// effectiveParams puts them back under these names.
const QString kContactKey = QStringLiteral("contact_id");
const QString kBasisKey = QStringLiteral("basis");
const QString kCash = QStringLiteral("cash");

// Text in one of the theme's text roles at `px` and `weight`.
QLabel* roleLabel(const QString& text, double px, int weight, bool muted, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(kitFont(QString(), px, weight));
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, muted ? roles.onSurfaceMuted : roles.onSurface);
    label->setPalette(p);
    return label;
}

} // namespace

// Builds the widgets first, then reads the remembered settings, then settles contact, range and
// basis, and only then loads. The order matters: the settings' loaders call _rebuild, which uses
// the table, the body's pages and the model.
ReportViewer::ReportViewer(ReportInfo info, QJsonObject params, std::optional<ReportRange> range,
                           LayoutSwitch layoutSwitch, QWidget* parent)
    : QWidget(parent), m_info(std::move(info)), m_layoutSwitch(std::move(layoutSwitch))
{
    setObjectName(QStringLiteral("report-viewer"));
    m_printAction = std::make_unique<ReportPrintAction>();
    m_state._params = params;

    // The screen: the button column at the left (or the strip above), the title row, the run
    // controls before a report, the row that takes the search bar, the body.
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(0);
    m_columnHost = new QWidget(this);
    m_columnHost->setObjectName(QStringLiteral("report-buttons-column"));
    // The strip's 184 pixels plus the 12 of margin that part it from the report.
    m_columnHost->setFixedWidth(184 + 12);
    {
        auto* l = new QHBoxLayout(m_columnHost);
        l->setContentsMargins(0, 0, 12, 0);
        m_leftStrip = new ReportButtonStrip(true, m_columnHost);
        l->addWidget(m_leftStrip);
    }
    root->addWidget(m_columnHost);
    m_layout = new QVBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    root->addLayout(m_layout, 1);
    m_topStrip = new ReportButtonStrip(false, this);
    m_layout->addWidget(m_topStrip);
    m_topGap = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_layout->addItem(m_topGap);
    m_toolbarHost = new QWidget(this);
    {
        auto* l = new QVBoxLayout(m_toolbarHost);
        l->setContentsMargins(0, 0, 0, 0);
    }
    m_layout->addWidget(m_toolbarHost);
    m_filterBarHost = new QWidget(this);
    {
        auto* l = new QVBoxLayout(m_filterBarHost);
        l->setContentsMargins(0, 10, 0, 0);
    }
    m_filterBarHost->hide();
    m_layout->addWidget(m_filterBarHost);
    // E-mail and Excel of the strip run the kit's buttons, which stay out of sight.
    {
        // The kit's buttons keep this builder, so it holds a guarded pointer and gives no table
        // once the viewer is gone.
        QPointer<ReportViewer> self(this);
        RExportTableBuilder build = [self]() -> std::optional<RetailExportTable> {
            return self ? self->_shownTable(false, QString()) : std::nullopt;
        };
        m_emailKit = new REmailButton(build, std::nullopt, std::nullopt, false, this);
        m_exportKit = new RExportButton(build, false, this);
        m_emailKit->hide();
        m_exportKit->hide();
    }
    m_barRow = new QHBoxLayout;
    m_barRow->setContentsMargins(0, 10, 0, 0);
    m_layout->addLayout(m_barRow);
    m_layout->addSpacing(12);

    m_body = new QStackedWidget(this);
    m_layout->addWidget(m_body, 1);

    m_loadingPage = new QWidget(m_body);
    {
        auto* l = new QVBoxLayout(m_loadingPage);
        auto* bar = new QProgressBar(m_loadingPage);
        bar->setObjectName(QStringLiteral("report-loading"));
        // A range of 0 to 0 makes Qt draw a moving bar with no percentage, as the length of a run
        // is not known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(220);
        l->addStretch();
        l->addWidget(bar, 0, Qt::AlignCenter);
        l->addStretch();
    }
    m_messagePage = new QWidget(m_body);
    {
        auto* l = new QVBoxLayout(m_messagePage);
        m_messageHead =
            roleLabel(QStringLiteral("Could not build this report"), 15, 700, false, m_messagePage);
        m_message = roleLabel(QString(), 13, 400, true, m_messagePage);
        m_message->setObjectName(QStringLiteral("report-message"));
        m_message->setWordWrap(true);
        m_message->setMaximumWidth(520);
        m_message->setAlignment(Qt::AlignCenter);
        m_messageButton = new QPushButton(m_messagePage);
        m_messageButton->setObjectName(QStringLiteral("report-message-action"));
        connect(m_messageButton, &QPushButton::clicked, this, [this] {
            // One button serves two messages: after an error it runs the report again, otherwise
            // it clears the search and sort that left no lines.
            if (m_state._error) {
                _load();
            } else {
                _setLens(ReportLensState());
            }
        });
        l->addStretch();
        l->addWidget(m_messageHead, 0, Qt::AlignCenter);
        l->addWidget(m_message, 0, Qt::AlignCenter);
        l->addWidget(m_messageButton, 0, Qt::AlignCenter);
        l->addStretch();
    }
    m_tablePage = new QWidget(m_body);
    {
        auto* l = new QVBoxLayout(m_tablePage);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        m_model = new ReportTableModel(this);
        m_table = new ReportTableView(this, m_tablePage);
        m_table->setModel(m_model);
        connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            if (index.row() >= m_state._foldedRows.size()) {
                return;
            }
            const FoldedRow& folded = m_state._foldedRows[index.row()];
            // Opening what lies behind the cell comes first. Only if that gesture is not taken,
            // and the row has a path but no drill of its own, does the click fold or unfold it.
            if (_drillGesture(index.row(), index.column(), false)) {
                return;
            }
            if (folded.path && !folded.row.drill) {
                _setFold(m_state._fold.toggle(*folded.path));
            }
        });
        auto* footer = new QWidget(m_tablePage);
        footer->setObjectName(QStringLiteral("report-footer"));
        footer->setFixedHeight(32);
        footer->setAutoFillBackground(true);
        QPalette fp = footer->palette();
        fp.setColor(QPalette::Window, RetailTheme::head());
        footer->setPalette(fp);
        auto* fl = new QHBoxLayout(footer);
        fl->setContentsMargins(12, 0, 12, 0);
        m_footerLeft = roleLabel(QString(), 12, 400, true, footer);
        m_footerLeft->setObjectName(QStringLiteral("report-footer-count"));
        m_footerRight = roleLabel(QString(), 11, 400, true, footer);
        fl->addWidget(m_footerLeft);
        fl->addStretch();
        fl->addWidget(m_footerRight);
        l->addWidget(m_table, 1);
        l->addWidget(footer);
    }
    m_body->addWidget(m_loadingPage);
    m_body->addWidget(m_messagePage);
    m_body->addWidget(m_tablePage);

    // The format in force redraws the figures.
    connect(&ReportFormat::current(), &ReportFormatNotifier::changed, this, [this] { _rebuild(); });
    // Loaded after the connection is made, so that a change signalled by the load is not missed.
    ReportFormat::load();
    // Where the buttons sit, and the pinned reports the Pin button shows.
    connect(&ReportButtonsPref::place(), &ReportButtonPlaceValue::changed, this,
            [this] { _rebuild(); });
    ReportButtonsPref::load();
    connect(&ReportFavourites::instance(), &ReportFavourites::changed, this,
            [this] { _rebuild(); });
    ReportFavourites::instance().load();

    // Remembered fold, hidden columns, ranking sort and widths.
    _loadFold();
    _loadColumns();
    if (RankingSorts::offeredOn(m_info.id)) {
        _loadRankSort();
    }
    _loadWidths();

    // The contact: a whole number of 0 or more; 0 is the walk-in customer.
    if (m_state._params.contains(kContactKey)) {
        // take() removes the parameter even when its value is refused, so a negative number or
        // other unusable contact is not sent on to the server.
        const std::optional<qint64> id = reportWholeNumber(m_state._params.take(kContactKey));
        if (id && *id >= 0) {
            m_state._contactId = *id;
            if (*id == 0) {
                m_state._contactName = QStringLiteral("Walk-In Customer");
            }
        }
    }

    m_state._range = range ? *range : defaultRange(m_info);

    if (m_info.hasLocation()) {
        connect(&RetailLocationScope::instance(), &RetailLocationScope::changed, this,
                [this] { _load(); });
    }

    // Three cases: "cash" moves into the field; another value given stays in the parameters and is
    // sent as it is; no value at all falls back on the company's preference.
    const QString basisParam =
        reportValueText(m_state._params.value(kBasisKey)).value_or(QString());
    const bool basisAbsent = !m_state._params.contains(kBasisKey);
    if (m_info.hasBasis() && basisParam == kCash) {
        m_state._basis = kCash;
        m_state._params.remove(kBasisKey);
    }
    if (m_info.hasBasis() && basisAbsent && QbPrefs::loaded() && QbPrefs::cashBasis()) {
        m_state._basis = kCash;
    }
    // The first load does not wait for preferences that are not there yet; _prefsBasis runs the
    // report a second time if they turn out to ask for cash.
    const bool prefsPending = m_info.hasBasis() && basisAbsent && !QbPrefs::loaded();

    _wireDrills();
    _rebuild();
    _load();
    if (prefsPending) {
        _prefsBasis();
    }
    if (StatementLayouts::switchable(m_info.id) && ReportCentreCache::instance().all().isEmpty()) {
        _loadLayoutCatalogue();
    }
}

QCoro::Task<void> ReportViewer::_loadLayoutCatalogue()
{
    // The flag is shared with the viewer and copied before the wait, so it can still be read after
    // the viewer has been destroyed and its members are gone.
    std::shared_ptr<bool> alive = m_alive;
    co_await ReportCentreCache::instance().ensureLoaded();
    if (!*alive) {
        co_return;
    }
    _rebuild();
}

ReportViewer::~ReportViewer()
{
    *m_alive = false;
    // The model points into the state, which goes before the child widgets do.
    m_model->show(nullptr, nullptr, nullptr, std::nullopt, true, std::nullopt);
    // Leaves the selected row, or an empty value for none, where showEvent of a later viewer for
    // the same report id finds it. There is no bucket if the viewer was never shown.
    if (m_bucket) {
        const QString key = QStringLiteral("report_selected|") + m_info.id;
        m_bucket->write(key, m_state._selected ? QVariant(*m_state._selected) : QVariant());
    }
    RetailShortcuts::instance().clearOwner(this);
    // The handlers in the window's key table capture this viewer, so they must go with it. The id
    // is compared so that only the window they were put into is touched.
    if (m_windowId) {
        if (RWindowEntry* window = RWindows::of(this); window && window->id == *m_windowId) {
            for (RetailAction a : {RetailAction::summary, RetailAction::find, RetailAction::filter,
                                   RetailAction::print, RetailAction::refresh}) {
                window->keys.remove(a);
            }
        }
    }
}

// Opened on 10 March, a report as of a date gets that moment twice, one that looks ahead gets 10
// March to 5 May (56 days), and the others get 1 January up to now.
ReportRange ReportViewer::defaultRange(const ReportInfo& info)
{
    const QDateTime now = platform::clock().now();
    if (info.dateMode == ReportDateMode::asOf) {
        return {now, now};
    }
    const QDate today = now.date();
    if (info.looksAhead) {
        return {QDateTime(today, QTime(0, 0)), QDateTime(today.addDays(56), QTime(0, 0))};
    }
    return {QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)), now};
}

// Empty stands for no restriction, both for a report that knows no locations and for the choice of
// all of them.
std::optional<qint64> ReportViewer::effectiveLocation() const
{
    if (!m_info.hasLocation()) {
        return std::nullopt;
    }
    const qint64 id = RetailLocationScope::instance().selectedId();
    return id == RetailLocationScope::kAll ? std::nullopt : std::optional<qint64>(id);
}

// Adds the current choices to a copy, so the stored parameters do not gather old values. Accrual
// chosen in the viewer and account numbers switched off add nothing.
QJsonObject ReportViewer::effectiveParams() const
{
    QJsonObject params = m_state._params;
    if (m_info.hasBasis() && m_state._basis == kCash) {
        params.insert(kBasisKey, kCash);
    }
    if (m_info.hasContact() && m_state._contactId) {
        params.insert(kContactKey, *m_state._contactId);
    }
    if (m_state._acctNumbers.value_or(false)) {
        params.insert(QStringLiteral("account_numbers"), 1);
    }
    return params;
}

// The report's id is part of the key, here and in the two keys below, so each report remembers its
// own settings.
QString ReportViewer::_widthsKey() const
{
    return QStringLiteral("report.widths.") + m_info.id;
}

QString ReportViewer::_foldKey() const
{
    return QStringLiteral("report.fold.") + m_info.id;
}

QString ReportViewer::_colsKey() const
{
    return QStringLiteral("report.cols.") + m_info.id;
}

// ---- running --------------------------------------------------------------------------------

void ReportViewer::_load()
{
    // The task is not awaited: the coroutine runs on by itself, and _run drops its answer if the
    // viewer or the run is out of date.
    _reload();
}

QCoro::Task<void> ReportViewer::_reload()
{
    // The loading flag is set and the old error cleared before _rebuild, which then shows the
    // loading page at once. The previous report stays in the state until an answer replaces it.
    m_state._loading = true;
    m_state._error.reset();
    // An empty value means the preference has not been read yet; once set, by this read or by the
    // user, it is not read again.
    if (_offersAcctNumbers() && !m_state._acctNumbers) {
        m_state._acctNumbers = platform::preferences()
                                   .getBool(QStringLiteral("report_account_numbers"))
                                   .value_or(false);
    }
    emit loadingChanged(true);
    _rebuild();
    // Raised for each run, so that the answer of an earlier one no longer matches.
    const int number = ++m_runNumber;
    co_await _run(number);
}

QCoro::Task<void> ReportViewer::_run(int runNumber)
{
    std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> start;
    std::optional<QString> end;
    // A report without dates sends neither; the others send whole days, the time of day being
    // dropped.
    if (m_info.dateMode != ReportDateMode::none) {
        start = m_state._range.start.date().toString(QStringLiteral("yyyy-MM-dd"));
        end = m_state._range.end.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    const QString id = m_info.id;
    const std::optional<qint64> location = effectiveLocation();
    const QJsonObject params = effectiveParams();
    RetailResult<Report> result =
        co_await RetailApi::instance().runReport(id, end, start, location, params);
    // Only the latest run is shown: an older answer neither replaces it nor ends its loading.
    if (!*alive || runNumber != m_runNumber) {
        // The flag must be tested before the run number, which is a member and cannot be read once
        // the viewer is gone. If runs 4 and 5 are both out, the answer to 4 finds m_runNumber at 5
        // and stops here, leaving the loading page up for 5.
        co_return;
    }
    m_state._loading = false;
    if (result.ok() && result.data()) {
        m_state._baseReport = *result.data();
        // Last year's figures belong to the previous period; were they kept, _reshape would set
        // them beside the new ones.
        m_state._priorReport.reset();
        _reshape();
    } else {
        // Also reached when the call succeeds but brings no report. The earlier report stays in
        // the state, and _rebuild puts the error before it.
        m_state._error = result.msg().value_or(QStringLiteral("Could not build this report"));
    }
    emit loadingChanged(false);
    _rebuild();
    // Every new period's figures fetch last year again while the comparison is on.
    if (result.ok() && m_state._showPrior && _canPrior()) {
        // Fetched after the rebuild, so this year's figures are on screen while last year's are
        // still on their way.
        co_await _loadPrior();
    }
}

QCoro::Task<void> ReportViewer::_prefsBasis()
{
    std::shared_ptr<bool> alive = m_alive;
    co_await QbPrefs::load();
    if (!*alive) {
        co_return;
    }
    // Runs again only if the preference is cash and the report is not on cash already, which
    // spares a second identical request.
    if (QbPrefs::str(QStringLiteral("report_basis")) == kCash && m_state._basis != kCash) {
        m_state._basis = kCash;
        _load();
    }
}

QCoro::Task<void> ReportViewer::_loadRankSort()
{
    std::shared_ptr<bool> alive = m_alive;
    const QString id = m_info.id;
    const RankingSort sort = co_await RankingSorts::remembered(id);
    if (!*alive) {
        co_return;
    }
    m_state._rankSort = sort;
    // If the report is already there the sort is applied now; if not, _reshape applies the stored
    // value when it first shows one.
    if (m_state._report) {
        _setLens(RankingSorts::apply(m_state._lens, *m_state._report, sort));
    }
}

// ---- the pipeline ---------------------------------------------------------------------------

void ReportViewer::_reshape()
{
    // With no base report there is nothing to shape; a loader that runs before the first answer
    // ends here, and its setting takes effect when the answer arrives.
    if (!m_state._baseReport) {
        m_state._report.reset();
        return;
    }
    // Last year beside this year, then one line per month, then without the hidden columns.
    Report shown = *m_state._baseReport;
    // The work is done on a copy and the base report stays as it came, which is why the month
    // summary or the comparison can be switched off without asking the server again.
    if (m_state._showPrior && m_state._priorReport && _canPrior()) {
        shown = withPriorYear(shown, *m_state._priorReport, _priorLabel());
    }
    if (m_state._byMonth && canSummariseByMonth(shown)) {
        shown = summariseByMonth(shown, [this](const QDate& first, const QDate& last) {
            return _monthDrill(first, last);
        });
    }
    shown = withoutColumns(shown, m_state._hiddenCols);
    m_state._report = std::move(shown);
    if (!m_firstShown) {
        m_firstShown = true;
        // The remembered ranking is applied to the first report only, so that a later reload does
        // not overrule a sort the user has chosen since.
        if (m_state._rankSort) {
            m_state._lens =
                RankingSorts::apply(m_state._lens, *m_state._report, *m_state._rankSort);
        }
        // Put off to the event loop because the search bar is made by the _rebuild that follows
        // this call. A line edit that already has the focus keeps it, so typing elsewhere is not
        // interrupted.
        QTimer::singleShot(0, this, [this] {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !focus->inherits("QLineEdit")) {
                _focusSearch();
            }
        });
    }
    _relens();
}

void ReportViewer::_relens()
{
    if (!m_state._report) {
        return;
    }
    // A reshape can leave fewer columns than before: with 5 left, a sort on index 5 points past
    // the end and is dropped.
    if (m_state._lens.sortColumn && *m_state._lens.sortColumn >= m_state._report->columns.size()) {
        m_state._lens.sortColumn.reset();
    }
    m_state._lensResult = applyReportLens(*m_state._report, m_state._lens);
    _refold();
}

// Folds the rows the lens left, or the report's own when there is no lens result, and then mends
// the selection, which is an index into the folded list.
void ReportViewer::_refold()
{
    const QList<ReportRow>* source = m_state._lensResult ? &m_state._lensResult->rows
                                     : m_state._report   ? &m_state._report->rows
                                                         : nullptr;
    m_state._foldedRows = source ? foldReportRows(*source, m_state._fold) : QList<FoldedRow>();
    // A restored selection waits until the list is long enough to hold it and is then used once;
    // index 12 is kept back while only 10 rows are shown.
    if (m_state._restoredIndex && *m_state._restoredIndex < m_state._foldedRows.size()) {
        m_state._selected = *m_state._restoredIndex;
        m_state._restoredIndex.reset();
    } else if (m_state._selected && *m_state._selected >= m_state._foldedRows.size()) {
        m_state._selected.reset();
    }
    _restripe();
}

void ReportViewer::_restripe()
{
    // Only detail rows are counted, so headings and totals do not disturb the alternation. For a
    // section followed by three details, the rows at 1 and 3 stay plain and the one at 2 is
    // striped.
    m_state._stripes.clear();
    int details = 0;
    for (int i = 0; i < m_state._foldedRows.size(); ++i) {
        if (m_state._foldedRows[i].row.kind == RRowKind::detail) {
            m_state._stripes.insert(i, details++ % 2 == 1);
        }
    }
}

void ReportViewer::_setLens(const ReportLensState& lens)
{
    m_state._lens = lens;
    _relens();
    _rebuild();
}

// Saves the fold after showing it. _loadFold sets the state directly instead of coming through
// here, so reading a fold does not write it back.
void ReportViewer::_setFold(const ReportFold& fold)
{
    m_state._fold = fold;
    _refold();
    _rebuild();
    _saveFold();
}

void ReportViewer::_setRange(const ReportRange& range)
{
    m_state._range = range;
    _load();
}

void ReportViewer::_setBasis(const QString& basis)
{
    // Anything other than "cash" counts as accrual.
    m_state._basis = basis == kCash ? kCash : QStringLiteral("accrual");
    _load();
}

void ReportViewer::_setContact(std::optional<qint64> contactId, const QString& name)
{
    m_state._contactId = contactId;
    // A name without a contact would be left over from an earlier choice, so it is cleared.
    m_state._contactName = contactId ? name : QString();
    _load();
}

// Clicks on one header go through ascending, descending and unsorted; a click on another header
// starts there with ascending.
void ReportViewer::_toggleSort(int column)
{
    ReportLensState lens = m_state._lens;
    if (lens.sortColumn != column) {
        lens.sortColumn = column;
        lens.sortAscending = true;
    } else if (lens.sortAscending) {
        lens.sortAscending = false;
    } else {
        lens.sortColumn.reset();
        lens.sortAscending = true;
    }
    _setLens(lens);
    if (RankingSorts::offeredOn(m_info.id) && m_state._report) {
        // Only a lens that RankingSorts recognises as one of its own sorts is remembered; other
        // sorts last as long as the viewer.
        if (const auto sort = RankingSorts::of(m_state._lens, *m_state._report)) {
            m_state._rankSort = *sort;
            RankingSorts::remember(m_info.id, *sort);
        }
    }
}

void ReportViewer::_select(std::optional<int> displayedIndex)
{
    // Selecting the same row again neither repaints nor signals.
    if (m_state._selected == displayedIndex) {
        return;
    }
    m_state._selected = displayedIndex;
    // Only the two rows are redrawn: resetting the model would lose a double click whose first
    // click selected the row.
    m_model->setSelected(displayedIndex);
    emit shownChanged();
}

// ---- keys and commands ----------------------------------------------------------------------

void ReportViewer::_focusSearch()
{
    // The search bar is created with the first report, so before that there is nothing to focus.
    if (m_state._report && m_searchBar) {
        m_searchBar->setFocus(Qt::ShortcutFocusReason);
    }
}

void ReportViewer::_openFilterMenu()
{
    if (m_searchBar && m_searchBar->isVisible()) {
        m_searchBar->openFiltersMenu();
    }
}

// One key, three meanings, tried in order: switch the month summary where the report allows it,
// else fold or unfold all sections where there are some, else run the report again.
void ReportViewer::_onSummaryKey()
{
    if (_canSummarise()) {
        _toggleByMonth();
        return;
    }
    const QList<ReportRow>* source = m_state._lensResult ? &m_state._lensResult->rows
                                     : m_state._report   ? &m_state._report->rows
                                                         : nullptr;
    if (source && hasFoldableSections(*source)) {
        _setFold(ReportFold::allSections(!m_state._fold.all));
        return;
    }
    _load();
}

// Undoes the month summary and tells the caller whether there was one to undo; on false the key or
// back step is left for others. No request is sent, since _reshape starts from the base report.
bool ReportViewer::_stepBack()
{
    if (m_state._byMonth) {
        m_state._byMonth = false;
        _reshape();
        _rebuild();
        return true;
    }
    return false;
}

bool ReportViewer::printing() const
{
    return m_printAction->printing();
}

// The table for print, Excel and e-mail is made from the folded rows and the current lens, so it
// follows what is on screen. The struct points into the state and is used only within this call.
std::optional<RetailExportTable> ReportViewer::_shownTable(bool printed,
                                                           const QString& company) const
{
    if (!m_state._report) {
        return std::nullopt;
    }
    ReportOnScreen shown;
    shown.report = &*m_state._report;
    shown.lens = m_state._lens;
    shown.lensResult = m_state._lensResult ? &*m_state._lensResult : nullptr;
    shown.rows = m_state._foldedRows;
    ReportExportOptions options;
    options.printed = printed;
    options.company = company;
    // The leading colons are needed: the member of the same name would otherwise hide the free
    // function.
    return ::_exportTable(shown, options);
}

void ReportViewer::_print()
{
    _printRun();
}

QCoro::Task<void> ReportViewer::_printRun()
{
    // A second print request while one is under way does nothing.
    if (!m_state._report || printing()) {
        co_return;
    }
    QPointer<ReportViewer> self(this);
    // The builder may be called after a wait, so it looks the viewer up through the guarded
    // pointer and returns no table if it has gone.
    ReportTableBuilder build = [self](const ReportExportOptions& options) {
        return self ? self->_shownTable(options.printed, options.company) : std::nullopt;
    };
    const QPointer<QWidget> context(this);
    co_await m_printAction->_print(context, std::move(build));
}

void ReportViewer::_exportTable()
{
    _exportRun();
}

QCoro::Task<void> ReportViewer::_exportRun()
{
    QPointer<ReportViewer> self(this);
    // Exporting needs the report centre's export right, as printing does.
    const QString module = QStringLiteral("reports");
    const QString subTab = QStringLiteral("report_centre");
    const QString action = QStringLiteral("export");
    // Named, not temporaries inside the co_await: g++ 12 mishandles those.
    const QPointer<QWidget> parent(this);
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(parent, module, subTab, action);
    // The viewer may have been closed while the right was being checked, so self is tested before
    // its state is used.
    if (!allowed || !self) {
        co_return;
    }
    // Built after the check and not before, so the export carries what is shown at that moment.
    std::optional<RetailExportTable> table = _shownTable(false, QString());
    if (table) {
        const RetailExportFormat format = RetailExportFormat::excel;
        co_await RetailExport::run(parent, format, *table);
    }
}

// The settings stored with a memorised report or a comment. Unlike effectiveLocation, this passes
// the selected location's id as it is, including the value for all locations.
QJsonObject ReportViewer::_keptParams() const
{
    const std::optional<QString> contact =
        m_state._contactId ? std::optional<QString>(QString::number(*m_state._contactId))
                           : std::nullopt;
    return reportEffectiveParams(m_info, m_state._basis, contact,
                                 RetailLocationScope::instance().selectedId(), m_state._params);
}

void ReportViewer::_memorize()
{
    const std::optional<QString> title =
        m_state._report ? std::optional<QString>(m_state._report->title) : std::nullopt;
    ::_memorize(QPointer<QWidget>(this), m_info, title, _keptParams());
}

void ReportViewer::_comment()
{
    if (m_state._report) {
        _commentOnReport(this, m_info, *m_state._report, _keptParams());
    }
}

void ReportViewer::keyPressEvent(QKeyEvent* event)
{
    // Without the shell's key routing (a viewer shown on its own) the keys still reach the
    // commands.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_F5:
        _onSummaryKey();
        return;
    case Qt::Key_F3:
        _focusSearch();
        return;
    case Qt::Key_F7:
        _openFilterMenu();
        return;
    // F and P count only with Ctrl; without it they go on to the base class like any other key.
    case Qt::Key_F:
        if (ctrl) {
            _focusSearch();
            return;
        }
        break;
    case Qt::Key_P:
        if (ctrl) {
            _print();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape is used up only when there was a month summary to leave; otherwise it reaches the
        // base class.
        if (_stepBack()) {
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// ---- remembered settings --------------------------------------------------------------------

QCoro::Task<void> ReportViewer::_loadWidths()
{
    const std::optional<QStringList> stored = platform::preferences().getStringList(_widthsKey());
    if (!stored) {
        // Tells a key that was never written, which is normal and silent, from one that holds
        // something other than a list.
        if (platform::preferences().contains(_widthsKey())) {
            qWarning().noquote() << "[report] widths unreadable: not a list";
        }
        co_return;
    }
    std::map<QString, double> read;
    for (const QString& entry : *stored) {
        // Splits at the last equals sign because a label may contain one itself: "A=B=120" gives
        // the label "A=B" and the width 120. An entry with no sign, or with nothing before it, is
        // skipped.
        const qsizetype at = entry.lastIndexOf(QLatin1Char('='));
        if (at <= 0) {
            continue;
        }
        bool ok = false;
        const double width = entry.mid(at + 1).toDouble(&ok);
        // Infinity would pass the test for more than 0 and has to be turned away by isfinite; NaN
        // fails the comparison already.
        if (ok && width > 0 && std::isfinite(width)) {
            read[entry.left(at)] = width;
        }
    }
    if (!read.empty()) {
        m_state._widthOverrides = read;
        _rebuild();
    }
}

QCoro::Task<void> ReportViewer::_saveWidths()
{
    const QString key = _widthsKey();
    bool ok = false;
    // With no dragged width left the key is removed instead of storing an empty list.
    if (m_state._widthOverrides.empty()) {
        ok = co_await platform::preferences().remove(key);
    } else {
        QStringList entries;
        for (const auto& [label, width] : m_state._widthOverrides) {
            entries.append(label + QLatin1Char('=') + QString::number(std::lround(width)));
        }
        ok = co_await platform::preferences().setStringList(key, entries);
    }
    // Nothing of the viewer is used after the wait, so this coroutine needs no check that it still
    // exists.
    if (!ok) {
        qWarning().noquote() << "[report] widths not saved: the preferences could not be written";
    }
}

QCoro::Task<void> ReportViewer::_loadFold()
{
    const std::optional<QString> text = platform::preferences().getString(_foldKey());
    if (!text || text->isEmpty()) {
        co_return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    QString error;
    // Valid JSON that is not an object is handed on as a null value, so that fromJson judges it;
    // text that does not parse never gets that far, and the warning then carries the parser's
    // message.
    const std::optional<ReportFold> fold =
        parseError.error == QJsonParseError::NoError
            ? ReportFold::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), &error)
            : std::nullopt;
    if (!fold) {
        qWarning().noquote() << "[report] fold unreadable: " +
                                    (error.isEmpty() ? parseError.errorString() : error);
        // An unreadable fold leaves the current one in place.
        co_return;
    }
    m_state._fold = *fold;
    _refold();
    _rebuild();
}

QCoro::Task<void> ReportViewer::_saveFold()
{
    const QString text =
        QString::fromUtf8(QJsonDocument(m_state._fold.toJson()).toJson(QJsonDocument::Compact));
    const bool ok = co_await platform::preferences().setString(_foldKey(), text);
    if (!ok) {
        qWarning().noquote() << "[report] fold not saved: the preferences could not be written";
    }
}

QCoro::Task<void> ReportViewer::_loadColumns()
{
    const std::optional<QStringList> stored = platform::preferences().getStringList(_colsKey());
    if (!stored) {
        if (platform::preferences().contains(_colsKey())) {
            qWarning().noquote() << "[report] columns unreadable: not a list";
        }
        co_return;
    }
    if (stored->isEmpty()) {
        co_return;
    }
    // Columns are hidden by name and not by position, so the choice does not depend on the order
    // in which a report lists them.
    m_state._hiddenCols = QSet<QString>(stored->begin(), stored->end());
    _reshape();
    _rebuild();
}

void ReportViewer::_dragWidth(const QString& label, double width)
{
    // Held between 56 and 560: a drag to 900 is kept as 560 and one to 20 as 56. The new layout
    // pulls the header back to the kept width and lets the flexible column take up the difference.
    m_state._widthOverrides[label] = std::clamp(width, 56.0, 560.0);
    if (m_table) {
        m_table->applyWidths();
    }
}

void ReportViewer::_dragEnded()
{
    // The widths are written here and not in _dragWidth, which runs for each movement of the
    // mouse.
    _saveWidths();
}

void ReportViewer::_setWidth(const QString& label, double width)
{
    _dragWidth(label, width);
    _saveWidths();
}

void ReportViewer::_resetWidth(const QString& label)
{
    // Without an entry the column goes back to its worked-out width, and it can be the flexible
    // one again.
    m_state._widthOverrides.erase(label);
    if (m_table) {
        m_table->applyWidths();
    }
    _saveWidths();
}

// ---- the screen -----------------------------------------------------------------------------

QString ReportViewer::bodyMessage() const
{
    return m_body->currentWidget() == m_messagePage ? m_message->text() : QString();
}

// Made once, with the first report, because its constructor needs one; later reports reach it
// through setReport in _rebuild.
void ReportViewer::_ensureSearchBar()
{
    if (m_searchBar || !m_state._report) {
        return;
    }
    m_searchBar = new ReportSearchBar(m_info.id, *m_state._report, m_state._lens, this);
    m_searchBar->setObjectName(QStringLiteral("report-search"));
    // The proxy sends focus given to the bar on to its text field, which is what _focusSearch
    // relies on.
    m_searchBar->setFocusProxy(m_searchBar->searchField());
    connect(m_searchBar, &ReportSearchBar::lensChanged, this, &ReportViewer::_setLens);
    m_barRow->addWidget(m_searchBar, 1);
}

void ReportViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times; the handlers are registered and the selection read only
    // the first time.
    if (!m_bucketRead) {
        m_bucketRead = true;
        // The keys reach the viewer while its window is the active one; the window is known once
        // the viewer sits in it.
        RetailShortcuts& keys = RetailShortcuts::instance();
        keys.registerHandler(
            RetailAction::summary, this, [this] { _onSummaryKey(); }, this);
        keys.registerHandler(
            RetailAction::find, this, [this] { _focusSearch(); }, this);
        keys.registerHandler(
            RetailAction::filter, this, [this] { _openFilterMenu(); }, this);
        keys.registerHandler(
            RetailAction::print, this, [this] { _print(); }, this);
        keys.registerHandler(
            RetailAction::refresh, this, [this] { _load(); }, this);
        keys.registerBackStep(
            this, [this] { return _stepBack(); }, this);
        // A tool window answers its keys itself: the viewer's commands are its keys.
        if (RWindowEntry* window = RWindows::of(this)) {
            // Kept so that the destructor can tell whether the window it finds is still the one
            // these keys were added to.
            m_windowId = window->id;
            window->keys.insert(RetailAction::summary, [this] { _onSummaryKey(); });
            window->keys.insert(RetailAction::find, [this] { _focusSearch(); });
            window->keys.insert(RetailAction::filter, [this] { _openFilterMenu(); });
            window->keys.insert(RetailAction::print, [this] { _print(); });
            window->keys.insert(RetailAction::refresh, [this] { _load(); });
        }
        m_bucket = RPageStorage::nearest(this);
        if (m_bucket) {
            const QVariant index = m_bucket->read(QStringLiteral("report_selected|") + m_info.id);
            // A viewer closed without a selection leaves an empty value, which fails this test and
            // restores nothing.
            if (index.typeId() == QMetaType::Int || index.typeId() == QMetaType::LongLong) {
                m_state._restoredIndex = index.toInt();
                _refold();
                _rebuild();
            }
        }
    }
}

// Brings the widgets into line with the state and computes none of the report itself, so a caller
// changes the state and runs the needed stage first. Each path through it ends with shownChanged.
void ReportViewer::_rebuild()
{
    _showNotes();
    const auto& report = m_state._report;
    // Comes before the lines that use the search bar, so that the first report finds it ready.
    _ensureSearchBar();
    _placeControls();
    _placeButtons();
    if (m_searchBar) {
        m_searchBar->setVisible(report.has_value());
        if (report) {
            m_searchBar->setReport(m_info.id, *report);
            m_searchBar->setLens(m_state._lens);
            const auto& lr = m_state._lensResult;
            m_searchBar->setLineCounts(lr ? std::optional<int>(lr->shownCount) : std::nullopt,
                                       lr ? std::optional<int>(lr->totalCount) : std::nullopt);
        }
    }

    // The model points into the state: it is reset on every change, so that no view reads
    // rows that were replaced.
    if (report) {
        m_model->show(&*report, &m_state._foldedRows, &m_state._stripes, m_state._lens.sortColumn,
                      m_state._lens.sortAscending, m_state._selected);
    } else {
        m_model->show(nullptr, nullptr, nullptr, std::nullopt, true, std::nullopt);
    }
    _placeCharts();
    // Tested before error and report, so a rerun shows the moving bar even while the previous
    // report is still in the state.
    if (m_state._loading) {
        m_body->setCurrentWidget(m_loadingPage);
        emit shownChanged();
        return;
    }
    // An empty heading or button text hides that widget, as the two messages without an error need
    // no heading.
    const auto showMessage = [&](const QString& head, const QString& text, const QString& button) {
        m_messageHead->setText(head);
        m_messageHead->setVisible(!head.isEmpty());
        m_message->setText(text);
        m_messageButton->setText(button);
        m_messageButton->setVisible(!button.isEmpty());
        m_body->setCurrentWidget(m_messagePage);
    };
    // Comes before the report's own tests because a failed run leaves the earlier report in the
    // state, and its figures must not pass for the new ones.
    if (m_state._error) {
        showMessage(QStringLiteral("Could not build this report"), *m_state._error,
                    QStringLiteral("Try again"));
    } else if (!report) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (report->rows.isEmpty()) {
        showMessage(QString(), QStringLiteral("Nothing to report for this period."), QString());
    } else if (m_state._lensResult && m_state._lensResult->shownCount == 0 &&
               m_state._lensResult->totalCount >= 1) {
        // Shown only if the lens had at least one line to hide; a report whose total count is 0
        // goes on to the table. The button leads to the branch that resets the lens, since no
        // error is set.
        showMessage(QString(), QStringLiteral("No lines match this search."),
                    QStringLiteral("Clear search"));
    } else {
        // Row heights are set again after the model's reset: 9 for a blank row, 30 for the others.
        for (int i = 0; i < m_state._foldedRows.size(); ++i) {
            m_table->setRowHeight(i, m_state._foldedRows[i].row.kind == RRowKind::blank ? 9 : 30);
        }
        m_table->applyWidths();
        m_body->setCurrentWidget(m_tablePage);
        // The footer: the lines shown, and what a click on them does.
        const auto& lr = m_state._lensResult;
        // With 12 lines and no search the footer counts the report's detail rows; with a search
        // that leaves 3 it reads "3 of 12 row(s)".
        if (!lr || lr->shownCount == lr->totalCount) {
            m_footerLeft->setText(QString::number(report->detailRowCount()) +
                                  QStringLiteral(" row(s)"));
        } else {
            m_footerLeft->setText(QString::number(lr->shownCount) + QStringLiteral(" of ") +
                                  QString::number(lr->totalCount) + QStringLiteral(" row(s)"));
        }
        bool anyDrill = false;
        bool anyCellDrill = false;
        // Looks through the report's rows and not the folded ones, so the hint does not change
        // when a section is closed.
        for (const ReportRow& row : report->rows) {
            anyDrill = anyDrill || row.drill.has_value();
            anyCellDrill = anyCellDrill || !row.cellDrills.isEmpty();
        }
        m_footerRight->setText(
            anyCellDrill
                ? QStringLiteral("Click any line — or any figure — to see what is behind it")
            : anyDrill ? QStringLiteral("Click any line to see what is behind it")
                       : QStringLiteral("Read-only — reports never change the books"));
        // Tested last because its text replaces the hint chosen above.
        if (reportHasDoubleClickDrill(*report)) {
            m_footerRight->setText(QStringLiteral("Double-click an item to open Product 360"));
        }
    }
    emit shownChanged();
}
