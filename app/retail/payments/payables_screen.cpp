/*
 * Shows what is owed to each supplier as tiles and a table, and opens the payment form from a row.
 * The constructor makes the fixed frame once, paints the starting state and starts _load. _load
 * paints the cached list if there is one, fetches both bill pages and then the journal items, and
 * hands the merged rows to _apply, which fills the state fields that build() draws from. Since
 * _apply does not paint, build() has to follow it. m_loadSeq ties an answer to the load that asked
 * for it.
 */
#include "retail/payments/payables_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/pay_bills_page.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using ageingui::kRed;
using ageingui::label;

const QString kCacheKey = QStringLiteral("payables");
const QString kCacheSig = QStringLiteral("payables");

// This array and the two below are indexed by bucket number, so their order must match the buckets
// that agePayables fills.
const char* const kTileLabels[kAgeBuckets] = {"Current", "1–30 days", "31–60 days", "61–90 days",
                                              "Over 90"};
const char* const kBucketColumns[kAgeBuckets] = {"Current", "1–30", "31–60", "61–90", "90+"};
const int kBucketWidths[kAgeBuckets] = {95, 92, 92, 92, 92};

// Asks for the first page only. No later page is fetched, which is why _load treats a full page as
// a sign that the figures are a floor.
RetailApi::ListQuery receivedBills(const QString& paymentStatus)
{
    RetailApi::ListQuery query;
    query.page = 1;
    query.status = QStringLiteral("received");
    query.paymentStatus = paymentStatus;
    return query;
}

// The last two buckets are red while anything is in them.
RCell bucketCell(double amount, int bucket)
{
    if (bucket >= 3) {
        return rCellNum(RetailFmt::money(amount), amount > 0 ? kRed : r_kit::mainText());
    }
    return rCellNum(RetailFmt::money(amount));
}

} // namespace

PayablesScreen::PayablesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PayablesScreen"));
    setMinimumSize(360, 300);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 12);
    m_layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(label(
        QStringLiteral("Payables"),
        QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(r_kit::mainText().name()),
        this));
    m_count = label(QString(), QStringLiteral("color:%1;").arg(r_kit::bodyText().name()), this);
    m_count->setObjectName(QStringLiteral("payablesCount"));
    header->addWidget(m_count);
    header->addStretch(1);
    // A QPointer turns null when the screen is destroyed, so callbacks that may run later test it
    // before they touch the screen.
    QPointer<PayablesScreen> self(this);
    const auto reload = [self] {
        if (self) {
            diagnostics::safeRun([self] { return self->_load(); });
        }
    };
    m_refresh = ageingui::refreshButton(QStringLiteral("payablesRefresh"), reload, this);
    header->addWidget(m_refresh);
    m_layout->addLayout(header);

    m_frame = ageingui::addScreenFrame(this, m_layout, QStringLiteral("payables"),
                                       QStringLiteral("Payables"),
                                       QStringLiteral("Ageing runs from each bill's due date"),
                                       QStringLiteral("Payments apply to the oldest bills first"));
    m_body = m_frame.body;
    m_bodyLayout = m_frame.bodyLayout;
    m_table = m_frame.table;

    // The visibility test is made when the callback runs, so a change to the books starts no load
    // while the screen is hidden.
    m_reload = std::make_unique<LedgerReloadDebouncer>([self] {
        if (self && self->isVisible()) {
            diagnostics::safeRun([self] { return self->_load(); });
        }
    });
    // build() reads m_frame, m_count and m_table, so it can run only once they are set. It paints
    // the loading state here, because _loading starts out true.
    build();
    diagnostics::safeRun([self] { return self->_load(); });
}

// Defined here because the header only forward-declares LedgerReloadDebouncer, and the unique_ptr
// needs the full type to delete it.
PayablesScreen::~PayablesScreen() = default;

QCoro::Task<void> PayablesScreen::_load()
{
    QPointer<PayablesScreen> self(this);
    // Taking a new number makes earlier loads stale. If load 1 is still waiting when load 2
    // starts, m_loadSeq is 2 and the answer to load 1 is dropped.
    const int seq = ++m_loadSeq;
    // Only the latest load may change what is shown, and nothing once the screen is gone.
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };

    const std::optional<QJsonArray> cached = ListCache::get(kCacheKey, kCacheSig);
    if (cached) {
        // The cache holds rows and not figures, so the ageing is worked out again for the present
        // time, even from an old list.
        _apply(*cached);
        _loading = false;
    } else {
        _loading = true;
    }
    // Cleared before the repaint, so a retry is not painted with the earlier failure.
    _error.reset();
    build();

    // Both pages are asked for at once.
    auto dueTask = RetailApi::instance().purchases(kBillPage, receivedBills(QStringLiteral("due")));
    auto partialTask =
        RetailApi::instance().purchases(kBillPage, receivedBills(QStringLiteral("partial")));
    const RetailResult<QJsonArray> due = co_await std::move(dueTask);
    const RetailResult<QJsonArray> partial = co_await std::move(partialTask);
    // The screen may have been destroyed during the waits, so from here on members are reached
    // through self, and only after current() has said yes.
    if (!current()) {
        co_return;
    }
    const QJsonArray dueRows = due.data().value_or(QJsonArray());
    const QJsonArray partialRows = partial.data().value_or(QJsonArray());
    // One full page is enough: 200 due and 12 partly paid bills set the flag. Exactly 200 counts
    // as well, because a full page cannot show whether more follow.
    self->_capped = due.ok() && partial.ok() &&
                    (dueRows.size() >= kBillPage || partialRows.size() >= kBillPage);
    if (!due.ok() || !partial.ok()) {
        self->_loading = false;
        // Over a cached list the figures stay, without a notice.
        if (!cached) {
            // The message of the due fetch comes first, then that of the partial one. With
            // neither, _error holds an empty string, which still marks a failure because build()
            // tests has_value() and not the text.
            const QString dueMsg = due.ok() ? QString() : due.msg().value_or(QString());
            self->_error = !dueMsg.isEmpty() ? dueMsg : partial.msg().value_or(QString());
        }
        self->build();
        co_return;
    }

    auto journalTask =
        RetailApi::instance().journalOpenItems(QString(), QStringLiteral("supplier"));
    const QJsonArray journal = co_await std::move(journalTask);
    // The journal fetch is another wait, so the test is made again before the cache and the state
    // are written.
    if (!current()) {
        co_return;
    }
    const QJsonArray rows = payablesRowsFrom(dueRows, partialRows, journal);
    ListCache::put(kCacheKey, kCacheSig, rows);
    self->_apply(rows);
    self->_loading = false;
    self->build();
}

void PayablesScreen::_apply(const QJsonArray& rows)
{
    const PayablesAgeing ageing = agePayables(rows, platform::clock().now());
    _rows = ageing.rows;
    _buckets = ageing.buckets;
    _total = ageing.total;
}

// The supplier is taken by value because the coroutine waits for an answer, and a reload may
// replace _rows in the meantime. The screen itself may also close during that wait, hence the test
// of self beside the answer.
QCoro::Task<void> PayablesScreen::_pay(_AgedSupplier supplier)
{
    QPointer<PayablesScreen> self(this);
    auto opening = ageingui::mayOpenForm(QPointer<QWidget>(this), QStringLiteral("pay_supplier"),
                                         payBillsTitle(supplier.name));
    const ageingui::FormOpening open = co_await std::move(opening);
    if (!open.go || !self) {
        co_return;
    }
    PayBillsParams params;
    params.contactId = supplier.contactId;
    params.contactName = supplier.name;
    openPayBills(self.data(), std::move(params), open.nav);
}

// Makes a new row of tiles from _total and _buckets at each call. The row has no parent until
// build() adds it to the body layout.
QWidget* PayablesScreen::tiles()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("payablesTiles"));
    auto* line = new QGridLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    RStatTile::Fields total;
    total.label = QStringLiteral("Total payable");
    total.value = RetailFmt::money(_total);
    total.highlight = true;
    auto* first = new RStatTile(total, row);
    first->setObjectName(QStringLiteral("payablesTotal"));
    line->addWidget(first, 0, 0);
    // Six to a line, or three to a line on a narrow screen.
    const int perLine = m_narrow ? 3 : kAgeBuckets + 1;
    for (int b = 0; b < kAgeBuckets; ++b) {
        RStatTile::Fields f;
        // The labels hold an en dash, which is not ASCII, so they have to be read as UTF-8.
        f.label = QString::fromUtf8(kTileLabels[b]);
        f.value = RetailFmt::money(_buckets[b]);
        if (b >= 2) {
            // Past 30 days a bill is overdue: red, with a hint while money is in it.
            f.subColor = kRed;
            if (_buckets[b] > 0) {
                f.sub = QStringLiteral("overdue");
            }
        }
        auto* tile = new RStatTile(f, row);
        tile->setObjectName(QStringLiteral("payablesTile%1").arg(b));
        // The total sits in cell 0, so bucket b takes cell b + 1. With three to a line, bucket 2
        // is cell 3, which is row 1, column 0.
        line->addWidget(tile, (b + 1) / perLine, (b + 1) % perLine);
    }
    for (int c = 0; c < perLine; ++c) {
        line->setColumnStretch(c, 1);
    }
    return row;
}

void PayablesScreen::fillTable()
{
    QPointer<PayablesScreen> self(this);
    // Starts from the table's present options, so a setting that is not overwritten below carries
    // over.
    RDataTableOptions options = m_table->options();
    // Each row below must append its cells and its sort keys in the order of these columns: three
    // fixed ones, the buckets, the amount owed and the button.
    options.columns = {
        RColumn::of(QStringLiteral("Supplier"), std::nullopt, 4),
        RColumn::of(QStringLiteral("Bills"), 70, 1, true),
        RColumn::of(QStringLiteral("Oldest"), 130),
    };
    for (int b = 0; b < kAgeBuckets; ++b) {
        options.columns.append(
            RColumn::of(QString::fromUtf8(kBucketColumns[b]), kBucketWidths[b], 1, true));
    }
    options.columns.append(RColumn::of(QStringLiteral("Owed"), 120, 1, true));
    options.columns.append(RColumn::of(QString(), 90, 1, false, false));
    options.title = QStringLiteral("Payables");
    options.autofocusSearch = true;
    options.sortColumn = std::nullopt;
    options.emptyText = QStringLiteral("Nothing owed to vendors — every bill is paid");
    options.rows.clear();
    // The C locale gives English month names whatever the system language is.
    const QLocale c = QLocale::c();
    for (const _AgedSupplier& supplier : _rows) {
        RRow r;
        r.cells = {rCellText(supplier.name, true), rCellNum(QString::number(supplier.count)),
                   rCellText(supplier.oldest ? c.toString(supplier.oldest->date(),
                                                          QStringLiteral("MMM d, yyyy"))
                                             : QStringLiteral("—"))};
        // The keys hold plain values beside the formatted cells: as text, April would sort ahead
        // of January, and lower-casing the name keeps capitals from affecting the order.
        QVariantList keys{supplier.name.toLower(), supplier.count,
                          supplier.oldest ? QVariant(*supplier.oldest) : QVariant()};
        for (int b = 0; b < kAgeBuckets; ++b) {
            r.cells.append(bucketCell(supplier.buckets[b], b));
            keys.append(supplier.buckets[b]);
        }
        r.cells.append(rCellNum(RetailFmt::money(supplier.balance), std::nullopt, true));
        keys.append(supplier.balance);
        // Paying goes through the button only: Enter and a double-click open nothing here.
        r.cells.append(RCell::button(QStringLiteral("Pay"), [self, supplier] {
            if (self) {
                diagnostics::safeRun([self, supplier] { return self->_pay(supplier); });
            }
        }));
        // An empty key for the button column keeps the keys level with the cells.
        keys.append(QVariant());
        r.sortKeys = keys;
        options.rows.append(r);
    }
    m_table->setOptions(options);
}

void PayablesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() < kNarrowWidth;
    // Repaints only when the width crosses the limit: going from 759 to 760 does, going from 800
    // to 900 does not.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        build();
    }
}

void PayablesScreen::build()
{
    m_frame.footRow->setDirection(m_narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Settled means there are figures to show: no first load is running and none has failed
    // without a cached list. The count, the notice and the tiles all hang on this.
    const bool settled = !_loading && !_error;
    m_count->setText(settled ? QString::number(_rows.size()) + QStringLiteral(" vendor(s) owed")
                             : QString());

    // The notice and the tiles are made again; the table keeps its sort and search.
    ageingui::clearBody(m_bodyLayout);
    if (settled && _capped) {
        m_bodyLayout->addWidget(ageingui::amberNotice(
            QStringLiteral("payablesFloorNotice"),
            QStringLiteral("More open bills than this screen loads. The totals below are a FLOOR, "
                           "not what the business owes — use the A/P Ageing report for the whole "
                           "figure."),
            m_body));
    }
    if (settled) {
        m_bodyLayout->addWidget(tiles());
    }

    QPointer<PayablesScreen> self(this);
    ageingui::showState(m_layout, m_frame, m_failure, _loading, _error.has_value(), [self] {
        return ageingui::failureCard(QStringLiteral("payables"),
                                     QStringLiteral("Could not load payables"),
                                     self->_error.value_or(QString()), [self] {
                                         // Retrying runs the ordinary _load, which clears _error
                                         // and takes a new sequence number.
                                         if (self) {
                                             diagnostics::safeRun([self] { return self->_load(); });
                                         }
                                     });
    });
    // Runs in each state, loading and failure included, so the table's rows follow _rows at every
    // repaint.
    fillTable();
}
