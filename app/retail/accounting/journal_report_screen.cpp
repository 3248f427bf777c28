/*
 * Shows the journal entries of a period as a table, with source filters, totals, warnings and a
 * way to open or add an entry. The period, source and page size held by the screen decide what
 * _load asks for; the loader reports its progress through the fields given to follow() and calls
 * build(), which makes the whole frame anew from them. A change of filter therefore updates the
 * field first and loads afterwards. Entries opened or created from here call changed() after a
 * save, which discards the cached report before loading again.
 */
#include "retail/accounting/journal_report_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/journal_entry_detail.h"
#include "retail/accounting/journal_entry_editor.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_shell_commands.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// All filters and periods share this one cache key; the signature passed with it tells which of
// them a cached report belongs to.
constexpr const char* kJournalCacheKey = "acct_journal";

// A count read as a whole number, 0 when it does not read.
int journalCount(const QJsonValue& value)
{
    // The fraction is cut, not rounded, so 12.9 gives 12. The finite test comes first because
    // converting a NaN or infinity to int is undefined.
    const double n = asNum(value);
    return std::isfinite(n) ? static_cast<int>(std::trunc(n)) : 0;
}

// A field's text, empty when missing or null.
QString journalText(const QJsonObject& entry, const char* key)
{
    // Going through QVariant lets a number serve as text too, so a reference sent as 1042 reads
    // "1042".
    const QJsonValue v = entry.value(QLatin1String(key));
    return v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString();
}

QString journalTitleOf(const QJsonObject& entry)
{
    const QString reference = journalText(entry, "reference");
    return reference.isEmpty() ? QStringLiteral("Journal entry") : reference;
}

} // namespace

const QList<JournalSourceFilter>& journalSourceFilters()
{
    // The list is built once and lives as long as the program, so callers may keep the reference.
    // The keys are the values stored in _source and passed to the report request.
    static const QList<JournalSourceFilter> filters{
        {QStringLiteral("all"), QStringLiteral("All sources")},
        {QStringLiteral("auto"), QStringLiteral("From documents")},
        {QStringLiteral("manual"), QStringLiteral("Manual journals")},
        {QStringLiteral("bank"), QStringLiteral("Bank")},
        {QStringLiteral("adjusting"), QStringLiteral("Adjusting entries")},
    };
    return filters;
}

int journalNextPageSize(int pageSize)
{
    // Doubling stops at the cap: if the most were 1000, a page of 600 would give 1000, not 1200.
    // At the cap the size no longer changes.
    return std::min(pageSize * 2, kJournalPageMost);
}

QString journalReportSignature(const QDate& first, const QDate& last, const QString& source,
                               int pageSize)
{
    // Everything that changes the answer must be part of this text, or a report for one filter
    // could pass for another. Bank entries with a page of 200 end in "|bank|200".
    return QStringLiteral("journal|") + ledgerYmd(first) + QLatin1Char('|') + ledgerYmd(last) +
           QLatin1Char('|') + source + QLatin1Char('|') + QString::number(pageSize);
}

// Reads the raw report defensively: entries that are not objects are dropped, and an empty report
// gives no rows and zero counts, which is what the first build() works with.
JournalReportView JournalReportView::of(const QJsonObject& report)
{
    JournalReportView view;
    for (const QJsonValue& v : report.value(QStringLiteral("entries")).toArray()) {
        if (v.isObject()) {
            view.entries.append(v.toObject());
        }
    }
    const QJsonValue count = report.value(QStringLiteral("entry_count"));
    // Only a missing or null count falls back to the number of rows received. A count that is
    // present is kept even when it is larger, since that difference is what "200 of 950"
    // expresses.
    view.entryCount = count.isUndefined() || count.isNull() ? static_cast<int>(view.entries.size())
                                                            : journalCount(count);
    view.unbalancedEntries = journalCount(report.value(QStringLiteral("unbalanced_entries")));
    // Only a JSON true counts; a missing value, 1 or the text "true" leaves the report marked
    // complete.
    view.truncated = report.value(QStringLiteral("truncated")) == QJsonValue(true);
    // The totals are the report's own figures, not a sum over the rows received.
    view.totalDebits = asNum(report.value(QStringLiteral("total_debits")));
    view.totalCredits = asNum(report.value(QStringLiteral("total_credits")));
    return view;
}

QString JournalReportView::countText() const
{
    // A truncated report reads "200 of 950", a complete one just "950".
    if (truncated) {
        return QString::number(entries.size()) + QStringLiteral(" of ") + QString::number(entryCount);
    }
    return QString::number(entryCount);
}

QString JournalReportView::partialText(int pageSize) const
{
    // The closing advice turns on the same page limit as the button in build(), so the text
    // mentions "Show more" only while that button is offered.
    return QStringLiteral("PARTIAL — showing the first ") + QString::number(entries.size()) +
           QStringLiteral(" of ") + QString::number(entryCount) + QStringLiteral(" entries. ") +
           (pageSize >= kJournalPageMost
                ? QStringLiteral("Narrow the period — this is the most one pull can carry.")
                : QStringLiteral("Show more below, or narrow the period."));
}

std::optional<QString> JournalReportView::unbalancedText() const
{
    // None tells build() to leave the banner out altogether.
    if (unbalancedEntries <= 0) {
        return std::nullopt;
    }
    return QString::number(unbalancedEntries) +
           QStringLiteral(" entry(ies) do not balance. An unbalanced entry is exactly what this "
                          "report exists to surface — open each one and check it.");
}

QString journalSourceCell(const QJsonObject& entry)
{
    const QString source = journalText(entry, "source");
    // An adjusting entry whose source is "Manual" shows as "ADJ · Manual".
    return entry.value(QStringLiteral("adjusting")) == QJsonValue(true) ? QStringLiteral("ADJ · ") + source
                                                                        : source;
}

QString journalDetailCell(const QJsonObject& entry)
{
    const QString note = journalText(entry, "note");
    if (!note.isEmpty()) {
        return note;
    }
    // Without a note the cell counts the lines instead; a missing list counts as empty and gives
    // "0 line(s)".
    return QString::number(entry.value(QStringLiteral("lines")).toArray().size()) +
           QStringLiteral(" line(s)");
}

JournalReportScreen::JournalReportScreen(RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_nav(nav), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("JournalReportScreen"));
    const QDateTime now = platform::clock().now();
    // The first period runs from the first of the current month to today: opened on 17 March, it
    // covers 1 to 17 March.
    _start = QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    _end = now;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_loader->follow(this, _loading, _error, _stale, _report, [this] { build(); });
    connect(&JournalEntryRequests::instance(), &JournalEntryRequests::ticksChanged, this,
            [this] { _onRequest(); });
    // The frame is built once before loading, so the screen has its buttons and an empty table
    // even if no answer has come yet.
    build();
    diagnostics::safeRun([this] { return _load(); });
    // A general-entry request made just before the screen was built is served once it shows.
    QTimer::singleShot(0, this, [this] { _onRequest(); });
}

JournalReportScreen::~JournalReportScreen() = default;

QCoro::Task<void> JournalReportScreen::_load()
{
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    const int pageSize = _pageSize;
    const QString source = _source;
    // The filters are captured by value, so the request keeps the values it was started with even
    // if the user changes the period or source while it is waiting.
    AccountingLoader::Fetch fetch = [from, to, pageSize, source]() -> QCoro::Task<LedgerFetch> {
        const RetailResult<QJsonObject> r =
            co_await RetailApi::instance().accountingJournalReport(from, to, pageSize, source);
        co_return LedgerFetch::from(r);
    };
    // Only the latest load changes anything: an answer for a filter or period left behind is
    // neither shown nor cached.
    AccountingLoader* loader = m_loader;
    const QString key = QString::fromUtf8(kJournalCacheKey);
    // The signature is made before any wait, so it describes exactly the values captured for the
    // request above.
    const QString sig = journalReportSignature(_start.date(), _end.date(), _source, _pageSize);
    co_await loader->load(key, sig, fetch);
}

void JournalReportScreen::setPeriod(const QDate& start, const QDate& end)
{
    // Only the date parts matter: loading and drawing both read start and end through date(), so
    // midnight on the last day does not shorten the period.
    _start = QDateTime(start, QTime(0, 0));
    _end = QDateTime(end, QTime(0, 0));
    diagnostics::safeRun([this] { return _load(); });
}

void JournalReportScreen::setSource(const QString& key)
{
    _source = key;
    // Drawing before the load marks the new chip as selected at once, while the rows stay those of
    // the last report until the answer arrives.
    build();
    diagnostics::safeRun([this] { return _load(); });
}

void JournalReportScreen::showMore()
{
    // There is no offset or appending: the larger page is requested from the start and its answer
    // replaces the report.
    _pageSize = journalNextPageSize(_pageSize);
    diagnostics::safeRun([this] { return _load(); });
}

void JournalReportScreen::changed()
{
    // The cached copy goes first, because its signature would still match the unchanged filters
    // although the entries behind it have changed.
    ListCache::invalidate(QString::fromUtf8(kJournalCacheKey));
    diagnostics::safeRun([this] { return _load(); });
}

void JournalReportScreen::build()
{
    // The former frame is dropped before its replacement is made, and the button members below are
    // set again on each run, so nothing should hold on to them across a build.
    dropLedgerFrame(m_layout, m_frame);
    // The button callbacks hold this guarded pointer instead of `this`, so one that runs after the
    // screen is destroyed does nothing.
    QPointer<JournalReportScreen> self(this);
    const auto reload = ledgerReload(this, &JournalReportScreen::_load);
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    const JournalReportView view = JournalReportView::of(_report);

    auto* period = new PeriodButton(_start.date(), _end.date(), QStringLiteral("Reporting period"),
                                    [self](RPeriodRange range) {
                                        if (self) {
                                            self->setPeriod(range.start.date(), range.end.date());
                                        }
                                    });
    m_refresh = new RButton(QStringLiteral("Refresh"), reload,
                            RButton::Options{.icon = QStringLiteral("refresh")});
    m_refresh->setObjectName(QStringLiteral("journalRefresh"));
    // A refresh cannot be started on top of a running load; the build that follows the load's end
    // enables the button again.
    m_refresh->setEnabled(!_loading);
    m_new = new RButton(
        QStringLiteral("New Journal"),
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_newJournal(); });
            }
        },
        RButton::Options{.icon = QStringLiteral("add"), .primary = true});
    m_new->setObjectName(QStringLiteral("journalNew"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (view.truncated) {
        auto* partial = new AccountingProofBanner(false, QString(), view.partialText(_pageSize), body);
        partial->setObjectName(QStringLiteral("journalPartial"));
        column->addWidget(partial);
    }
    if (const std::optional<QString> text = view.unbalancedText()) {
        auto* unbalanced = new AccountingProofBanner(false, QString(), *text, body);
        unbalanced->setObjectName(QStringLiteral("journalUnbalanced"));
        column->addWidget(unbalanced);
    }

    auto* chips = new QWidget(body);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const JournalSourceFilter& filter : journalSourceFilters()) {
        RFilterChip::Fields fields;
        fields.selected = filter.key == _source;
        // Each chip's callback needs its own copy of the key, taken per pass of the loop.
        const QString key = filter.key;
        fields.onTap = [self, key] {
            if (self) {
                self->setSource(key);
            }
        };
        auto* chip = new RFilterChip(filter.label, fields, chips);
        chip->setObjectName(QStringLiteral("journalChip_") + filter.key);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    auto* totals = new QLabel(QStringLiteral("Debits ") + RetailFmt::money(view.totalDebits) +
                                  QStringLiteral("  ·  Credits ") +
                                  RetailFmt::money(view.totalCredits),
                              chips);
    totals->setObjectName(QStringLiteral("journalTotals"));
    chipRow->addWidget(totals);
    column->addWidget(chips);

    RDataTableOptions options;
    options.columns = {
        RColumn::of(QStringLiteral("Date"), 110),
        RColumn::of(QStringLiteral("Reference"), 150),
        RColumn::of(QStringLiteral("Source"), 150),
        RColumn::of(QStringLiteral("Detail"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Debit"), 130, 1, true),
        RColumn::of(QStringLiteral("Credit"), 130, 1, true),
        RColumn::of(QString(), 40, 1, false, false),
    };
    options.emptyText = QStringLiteral("No entries in this period.");
    options.title = QStringLiteral("Journal");
    options.subtitle = from + QStringLiteral(" to ") + to;
    for (const QJsonObject& entry : view.entries) {
        const QString reference = journalText(entry, "reference");
        // Only an explicit false marks the row; an entry without the field is shown as a normal
        // one.
        const bool unbalanced = entry.value(QStringLiteral("balanced")) == QJsonValue(false);
        // The flag cell stays empty for balanced entries but is still added, so that each row has
        // as many cells as there are columns.
        RCell flag;
        if (unbalanced) {
            RCell mark = RCell::icon(QStringLiteral("warning"));
            mark.color = r_kit::danger();
            flag = RCell::wrap(mark);
            flag.text = QStringLiteral("This entry does not balance");
        }
        RRow row;
        row.cells = {rCellText(journalText(entry, "date")),
                     rCellCode(reference.isEmpty() ? QStringLiteral("—") : reference),
                     rCellText(journalSourceCell(entry)),
                     rCellText(journalDetailCell(entry)),
                     rCellNum(RetailFmt::money(asNum(entry.value(QStringLiteral("debit"))))),
                     rCellNum(RetailFmt::money(asNum(entry.value(QStringLiteral("credit"))))),
                     flag};
        row.dimmed = unbalanced;
        // The entry is captured by value because `view` is local to this build and is gone by the
        // time a row is pressed.
        row.onOpen = [self, entry] {
            if (self) {
                self->_openEntry(entry);
            }
        };
        options.rows.append(row);
    }
    auto* table = new RDataTable(options, body);
    table->setObjectName(QStringLiteral("journalTable"));
    column->addWidget(table, 1);

    // The previous button belonged to the dropped frame, so the member is cleared first and stays
    // null when no more can be fetched, either because the report is complete or because the page
    // is at its limit.
    m_more = nullptr;
    if (view.truncated && _pageSize < kJournalPageMost) {
        m_more = new RButton(
            QStringLiteral("Show more"),
            [self] {
                if (self) {
                    self->showMore();
                }
            },
            RButton::Options{});
        m_more->setObjectName(QStringLiteral("journalShowMore"));
        auto* moreRow = new QHBoxLayout;
        moreRow->addStretch(1);
        moreRow->addWidget(m_more);
        moreRow->addStretch(1);
        column->addLayout(moreRow);
    }

    AccountingPage::Params params;
    params.title = QStringLiteral("Journal");
    params.subtitle = from + QStringLiteral(" → ") + to + QStringLiteral(" · ") + view.countText() +
                      QStringLiteral(" entries");
    params.intro = QStringLiteral("Every entry in date order, both sides together. Tap one to see "
                                  "its lines, then again to open the document behind it.");
    params.actions = {period, m_refresh, m_new};
    params.body = body;
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}

void JournalReportScreen::_openEntry(const QJsonObject& entry)
{
    if (!m_nav) {
        return;
    }
    QPointer<JournalReportScreen> self(this);
    // The page receives a function that creates the detail widget, so both the entry and the
    // guarded pointer are captured by value. The detail reports a change through the callback,
    // which reloads this list if it still exists.
    m_nav->pushDrill(RetailDrillPage(journalTitleOf(entry), [self, entry] {
        return new _JournalEntryDetail(entry, [self] {
            if (self) {
                self->changed();
            }
        });
    }));
}

QCoro::Task<void> JournalReportScreen::_newJournal()
{
    QPointer<JournalReportScreen> self(this);
    const QPointer<QWidget> context(self.data());
    const QString action = QStringLiteral("create");
    const bool allowed = co_await mayWriteJournals(context, action);
    // The screen may have been closed during the permission check, so `self` is tested before
    // m_nav is read through it, and `this` is not used after the wait.
    if (!allowed || !self || !self->m_nav) {
        co_return;
    }
    JournalEntryEditor::Params params;
    // The editor calls this after a successful save and hands it on to the copies and new entries
    // opened from it, so the list also reloads for those.
    params.onSaved = [self] {
        if (self) {
            self->changed();
        }
    };
    self->m_nav->pushDrill(JournalEntryEditor::page(QStringLiteral("General Entry"), params));
}

void JournalReportScreen::_onRequest()
{
    // The ticksChanged signal and the constructor's timer both lead here, so take() decides
    // whether there is a request to serve; without one, no editor opens.
    if (!JournalEntryRequests::instance().take()) {
        return;
    }
    diagnostics::safeRun([this] { return _newJournal(); });
}
