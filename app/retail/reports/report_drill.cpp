/*
 * Turns a click on a report line or figure into the page it leads to: another report, a stock
 * card, an item sheet, a ledger, a receipt, a document or a journal entry. A gesture is first
 * matched to the figure's own drill or else the row's, then _drillTo lets one drill through at a
 * time and _drillOnce picks the target and opens it. The free functions hold the rules on targets,
 * click type and dates and need no viewer. The ledger and physical count pages come from openers
 * registered at run time, with a plain page in their place until one is set.
 */
#include "retail/reports/report_drill.h"

#include "Local_db/local_db.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/sales/invoice_open.h"
#include "retail/theme/retail_theme.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QPointer>

#include <cmath>
#include <utility>

namespace {

// The same line or figure cannot be opened again within this many milliseconds, counted from the
// end of the previous drill.
constexpr qint64 kRepeatMs = 1200;

const QString kNotInCatalogue =
    QStringLiteral("That product is not in this device's catalogue yet.");

QString cellText(const QVariant& cell)
{
    return cell.isValid() && !cell.isNull() ? cell.toString() : QString();
}

// Looks at the stored type and not at the content, so a text cell holding "0" is not a number
// here.
bool isNumber(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double ||
           t == QMetaType::ULongLong || t == QMetaType::UInt;
}

QDateTime dayStart(const QDate& d)
{
    return QDateTime(d, QTime(0, 0));
}

QDateTime dayEnd(const QDate& d)
{
    return QDateTime(d, QTime(23, 59, 59));
}

// The opener is created on first use, which makes it available however early it is set, and it is
// empty until then. One opener serves the whole program.
ContactLedgerOpener& contactLedgerOpener()
{
    static ContactLedgerOpener opener;
    return opener;
}

PhysicalCountOpener& physicalCountOpener()
{
    static PhysicalCountOpener opener;
    return opener;
}

// The smallest live variation of a product in this till's catalogue.
QCoro::Task<std::optional<qint64>> firstVariationOf(qint64 productId)
{
    LocalDB db;
    // A variation counts as live when deleted_at is a real NULL or the text 'null', so both forms
    // must stay in the condition.
    const QString sql = QStringLiteral("SELECT MIN(id) AS id FROM variations WHERE product_id = ? "
                                       "AND (deleted_at IS NULL OR deleted_at = 'null')");
    const QVariantList args{productId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    // MIN over no matching rows still returns one row, holding NULL. That becomes an empty string,
    // the conversion fails, and the caller gets no id instead of 0.
    bool ok = false;
    const qint64 id = cellText(rows.value.first().value(QStringLiteral("id"))).toLongLong(&ok);
    co_return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

// The order of the tests is the order of precedence: a drill with both a variation and a product
// goes to the variation. _drillOnce reads the field that belongs to the returned target without
// checking it again, so the two must be kept in step.
std::optional<ReportDrillTarget> reportDrillTarget(const ReportDrill& drill)
{
    if (drill.report) {
        return ReportDrillTarget::report;
    }
    if (drill.variation) {
        return ReportDrillTarget::variation;
    }
    if (drill.product) {
        return ReportDrillTarget::product;
    }
    if (drill.contact) {
        return ReportDrillTarget::contact;
    }
    if (drill.physicalCount) {
        return ReportDrillTarget::physicalCount;
    }
    if (drill.payment) {
        return ReportDrillTarget::payment;
    }
    if (drill.document) {
        return ReportDrillTarget::document;
    }
    if (drill.journal) {
        return ReportDrillTarget::journal;
    }
    return std::nullopt;
}

std::optional<qint64> reportDrillLocation(const ReportDrill& drill)
{
    if (!drill.params) {
        return std::nullopt;
    }
    return reportWholeNumber(drill.params->value(QStringLiteral("location_id")));
}

// Double clicks are for what ends in the item sheet: a product, or a variation without a location.
// With a location the variation opens a stock card on a single click, as do reports and the
// remaining targets.
bool reportOpensOnDoubleClick(const ReportDrill& drill)
{
    if (drill.report) {
        return false;
    }
    if (drill.variation) {
        return !reportDrillLocation(drill);
    }
    return drill.product.has_value();
}

// Missing, blank or unreadable text gives no date. A time of day is dropped, so
// "2024-03-05T14:30:00" gives 5 March 2024.
std::optional<QDate> reportParseYmd(const QJsonValue& value)
{
    const std::optional<QString> text = reportValueText(value);
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString t = text->trimmed();
    const QDate date = QDate::fromString(t, Qt::ISODate);
    if (date.isValid()) {
        return date;
    }
    const QDateTime at = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (at.isValid()) {
        return at.date();
    }
    return std::nullopt;
}

// Works out the period for the report being opened from the dates in the drill and, where those
// are incomplete, from the present period. An empty result means that no period is handed on.
std::optional<ReportRange> reportDrillRange(const ReportRange& current, std::optional<QDate> start,
                                            std::optional<QDate> end, ReportDateMode currentMode,
                                            ReportDateMode targetMode, const QDateTime& now)
{
    // The present period carries over when both reports take dates the same way. An as-of target
    // gets just its end, while going from as-of to a range carries nothing, as a single day says
    // nothing about where a period starts.
    std::optional<ReportRange> carried;
    if (currentMode == targetMode) {
        carried = current;
    } else if (targetMode == ReportDateMode::asOf) {
        carried = ReportRange{current.end, current.end};
    }
    if (targetMode == ReportDateMode::none) {
        return std::nullopt;
    }
    // Two given dates win over whatever was carried and are widened to whole days.
    if (start && end) {
        return ReportRange{dayStart(*start), dayEnd(*end)};
    }
    // One date is enough for an as-of report: the end is preferred, then the start, and the
    // carried day comes last.
    if (targetMode == ReportDateMode::asOf) {
        if (end) {
            return ReportRange{dayStart(*end), dayEnd(*end)};
        }
        if (start) {
            return ReportRange{dayStart(*start), dayEnd(*start)};
        }
        return carried;
    }
    // With only an end, the carried start is kept if it is not later. From 1 Jan to 31 Mar 2024,
    // an end of 15 Feb gives 1 Jan to 15 Feb; an end of 10 Dec 2023 lies before that start, so the
    // period becomes 1 Jan to 10 Dec 2023.
    if (end) {
        // Calendar dates decide "not after": the carried start may hold a time of day.
        if (carried && carried->start.date() <= *end) {
            return ReportRange{carried->start, dayEnd(*end)};
        }
        return ReportRange{dayStart(QDate(end->year(), 1, 1)), dayEnd(*end)};
    }
    // With only a start, the carried end is kept if it is not earlier: 1 Jan to 31 Mar with a
    // start of 1 Feb gives 1 Feb to 31 Mar. Otherwise the period runs up to now, and a start still
    // in the future gives just that one day, so the end never falls before the start.
    if (start) {
        if (carried && carried->end.date() >= *start) {
            return ReportRange{dayStart(*start), carried->end};
        }
        if (now < dayStart(*start)) {
            return ReportRange{dayStart(*start), dayEnd(*start)};
        }
        return ReportRange{dayStart(*start), now};
    }
    return carried;
}

// Returns the figure's own drill, or null when there is nothing worth opening: no such cell, an
// empty or blank one, or a number that is practically zero. So 0.00005 has no link and 0.01 has
// one. The pointer leads into the row and holds only as long as the row is unchanged.
const ReportDrill* reportCellLink(const ReportRow& row, int column)
{
    const auto it = row.cellDrills.constFind(column);
    if (it == row.cellDrills.constEnd() || column < 0 || column >= row.cells.size()) {
        return nullptr;
    }
    const QVariant& cell = row.cells.at(column);
    if (!cell.isValid() || cell.isNull()) {
        return nullptr;
    }
    if (isNumber(cell) && std::abs(cell.toDouble()) < 0.0001) {
        return nullptr;
    }
    if (cellText(cell).trimmed().isEmpty()) {
        return nullptr;
    }
    return &it.value();
}

bool reportHasDoubleClickDrill(const Report& report)
{
    for (const ReportRow& row : report.rows) {
        if (row.drill && reportOpensOnDoubleClick(*row.drill)) {
            return true;
        }
        for (const ReportDrill& d : row.cellDrills) {
            if (reportOpensOnDoubleClick(d)) {
                return true;
            }
        }
    }
    return false;
}

// Decides which ledger a contact drill opens, going by parts of words in lower case. A category of
// "Purchases" or an id containing "supplier" means the supplier ledger; everything else is the
// customer ledger.
bool reportDrillsToSupplier(const ReportInfo& info)
{
    const QString category = info.category.toLower();
    return category.contains(QLatin1String("payable")) ||
           category.contains(QLatin1String("purchase")) ||
           info.id.toLower().contains(QLatin1String("supplier"));
}

void setContactLedgerOpener(ContactLedgerOpener opener)
{
    contactLedgerOpener() = std::move(opener);
}

void showContactLedger(QWidget* context, qint64 contactId, const QString& name, bool supplier)
{
    if (const ContactLedgerOpener& opener = contactLedgerOpener()) {
        opener(context, contactId, name, supplier);
        return;
    }
    // Without a usable name the text falls back to the number, as in "contact 42".
    const QString who = name.trimmed().isEmpty()
                            ? QStringLiteral("contact ") + QString::number(contactId)
                            : name.trimmed();
    showPlainTargetPage(
        context, supplier ? QStringLiteral("Supplier ledger") : QStringLiteral("Customer ledger"),
        QStringLiteral("The ledger of ") + who +
            QStringLiteral(" opens here once the contact ledger is in place."));
}

void setPhysicalCountOpener(PhysicalCountOpener opener)
{
    physicalCountOpener() = std::move(opener);
}

void openPhysicalCount(QWidget* context, qint64 id, RetailNavState* nav)
{
    if (const PhysicalCountOpener& opener = physicalCountOpener()) {
        opener(context, id, nav);
        return;
    }
    const QString title = QStringLiteral("Physical Count ") + QString::number(id);
    showPlainTargetPage(
        context, title,
        title + QStringLiteral(" opens here once the stock take screen is in place."), nav);
}

// ---- the viewer's drills ----------------------------------------------------------------------

bool ReportViewer::opensOnDoubleClick(const ReportDrill& drill)
{
    return reportOpensOnDoubleClick(drill);
}

std::optional<ReportRange> ReportViewer::drillRange(const ReportRange& current,
                                                    std::optional<QDate> start,
                                                    std::optional<QDate> end,
                                                    ReportDateMode currentMode,
                                                    ReportDateMode targetMode)
{
    // Supplies the present time from the platform clock; the rule itself gets it as an argument
    // and so does not depend on the real time.
    return reportDrillRange(current, start, end, currentMode, targetMode, platform::clock().now());
}

void ReportViewer::_openDocument(qint64 id)
{
    openDocument(this, id, RetailNavScope::maybeOf(this));
}

void ReportViewer::_drill(int displayedIndex)
{
    if (displayedIndex < 0 || displayedIndex >= m_state._foldedRows.size()) {
        return;
    }
    // The index counts the rows as displayed, after folding. Reading through a const view keeps
    // the list from detaching, which could move the rows, and their address is what _drillTo uses
    // to recognise a repeat.
    const ReportRow& row = std::as_const(m_state._foldedRows)[displayedIndex].row;
    _drillTo(row.drill, &row);
}

QCoro::Task<void> ReportViewer::_drillTo(std::optional<ReportDrill> drill, const ReportRow* row,
                                         std::optional<int> columnIndex)
{
    // A second drill is refused while one is still opening, whichever row it comes from.
    if (!drill || drill->isEmpty() || m_state._drilling) {
        co_return;
    }
    // The row's address and the column identify what was clicked, with -1 for the row as a whole,
    // so two figures in one row do not block each other. The address is only compared, never
    // followed later.
    const std::pair<quintptr, int> key{quintptr(row), columnIndex.value_or(-1)};
    const qint64 now = platform::clock().monotonicMs();
    if (m_state._lastDrillKey == key && m_state._lastDrillAt &&
        now - *m_state._lastDrillAt < kRepeatMs) {
        co_return;
    }
    // Set before the first wait, so that a click arriving while this drill is suspended already
    // finds it.
    m_state._drilling = true;
    m_state._lastDrillKey = key;
    m_state._lastDrillAt = now;
    // The row may be replaced while the drill opens: the drill works on a copy.
    ReportRow copy = row ? *row : ReportRow();
    // Released however the drill ends, but only while the viewer is still there.
    struct Release {
        // The shared flag outlives the viewer, whereas the state pointer does not; the flag must
        // therefore be read first.
        std::shared_ptr<bool> alive;
        ReportViewerState* state;
        ~Release()
        {
            if (*alive) {
                state->_drilling = false;
                // The pause is restarted when the drill ends. If it began at 5000 and ended at
                // 5800, the same spot is ignored until 7000, so clicks made while a slow page was
                // loading do not open it twice.
                state->_lastDrillAt = platform::clock().monotonicMs();
            }
        }
    } release{m_alive, &m_state};
    const ReportDrill opening = *drill;
    co_await _drillOnce(opening, copy, columnIndex);
}

// The drill and row are taken by value because the product lookup suspends this coroutine, and the
// table's rows may change in the meantime.
QCoro::Task<void> ReportViewer::_drillOnce(ReportDrill drill, ReportRow row,
                                           std::optional<int> columnIndex)
{
    const std::optional<ReportDrillTarget> target = reportDrillTarget(drill);
    if (!target) {
        co_return;
    }
    std::shared_ptr<bool> alive = m_alive;
    RetailNavState* nav = RetailNavScope::maybeOf(this);
    QString columnLabel;
    // The heading of the clicked column serves as the location's name on the stock card. It stays
    // empty for a drill on the whole row or an index outside the report's columns.
    if (columnIndex && m_state._report && *columnIndex >= 0 &&
        *columnIndex < m_state._report->columns.size()) {
        columnLabel = m_state._report->columns.at(*columnIndex).label;
    }
    // The row's first cell is used as the name of the item or contact.
    const QString name = row.cells.isEmpty() ? QString() : cellText(row.cells.first());

    std::optional<qint64> variation;
    switch (*target) {
    case ReportDrillTarget::report: {
        std::optional<ReportInfo> entry = ReportCentreCache::instance().find(*drill.report);
        if (!entry) {
            // A report not in the cache can still be opened: its id doubles as its name, the
            // category comes from the present report and it is taken to need a date range.
            entry = ReportInfo();
            entry->id = *drill.report;
            entry->name = *drill.report;
            entry->category = m_info.category;
            entry->dateMode = ReportDateMode::range;
        }
        // The backend's params go to the next run as query parameters only.
        QJsonObject params = drill.params.value_or(QJsonObject());
        // Taking the dates out of the parameters leaves the period as their only carrier, so the
        // next run does not receive them twice with possibly different values.
        const std::optional<QDate> start =
            reportParseYmd(params.take(QStringLiteral("start_date")));
        const std::optional<QDate> end = reportParseYmd(params.take(QStringLiteral("end_date")));
        const std::optional<ReportRange> period =
            drillRange(m_state._range, start, end, m_info.dateMode, entry->dateMode);
        if (!nav) {
            qWarning().noquote() << "[report] a drill to " + entry->id +
                                        " needs the workspace the viewer sits in";
            co_return;
        }
        const ReportInfo info = *entry;
        nav->pushDrill(RetailDrillPage(
            info.name, [info, params, period] { return new ReportViewer(info, params, period); }));
        co_return;
    }
    case ReportDrillTarget::variation:
        // A variation tied to a location leads to that location's stock card; without one it goes
        // on to the item sheet below.
        if (const std::optional<qint64> location = reportDrillLocation(drill)) {
            StockCardPage page;
            page.variationId = *drill.variation;
            page.locationId = *location;
            page.itemName = name;
            page.locationLabel = columnLabel.isEmpty()
                                     ? QStringLiteral("Location ") + QString::number(*location)
                                     : columnLabel;
            openStockCard(this, page, nav);
            co_return;
        }
        variation = drill.variation;
        break;
    case ReportDrillTarget::product: {
        const qint64 product = *drill.product;
        // The item sheet works on variations, so a product is first resolved to one through the
        // local database. The viewer may be closed during the lookup, so the flag is checked
        // before the message or the sheet uses it.
        variation = co_await firstVariationOf(product);
        if (!*alive) {
            co_return;
        }
        if (!variation) {
            showSnackBar(this, kNotInCatalogue, std::chrono::seconds(4));
            co_return;
        }
        break;
    }
    case ReportDrillTarget::contact:
        showContactLedger(this, *drill.contact, name, reportDrillsToSupplier(m_info));
        co_return;
    case ReportDrillTarget::physicalCount:
        openPhysicalCount(this, *drill.physicalCount, nav);
        co_return;
    case ReportDrillTarget::payment:
        openPaymentReceipt(this, *drill.payment, nav);
        co_return;
    case ReportDrillTarget::document:
        _openDocument(*drill.document);
        co_return;
    case ReportDrillTarget::journal:
        openJournalEntry(this, *drill.journal, nav);
        co_return;
    }
    // The item 360 sheet: its window stays open after the drill, so the drill does not wait
    // for it to close.
    if (variation) {
        showProduct360ForVariation(this, *variation, nav);
    }
}

// Returns true when the spot has a drill, even if this click only selected the row or did nothing,
// and false when there is none, so the caller knows whether the gesture was taken.
bool ReportViewer::_drillGesture(int displayedIndex, int column, bool doubleClick)
{
    if (displayedIndex < 0 || displayedIndex >= m_state._foldedRows.size()) {
        return false;
    }
    const ReportRow& row = std::as_const(m_state._foldedRows)[displayedIndex].row;
    // A figure's own drill is the cell's, not the row's.
    if (const ReportDrill* link = reportCellLink(row, column)) {
        const bool onDouble = opensOnDoubleClick(*link);
        // A drill meant for a double click only selects the row on a single one. A drill meant for
        // a single click does nothing on the double click, as the first click has already opened
        // it.
        if (onDouble && !doubleClick) {
            _select(displayedIndex);
        } else if (onDouble == doubleClick) {
            _drillTo(*link, &row, column);
        }
        return true;
    }
    // Reached also for a blank or zero figure with a drill of its own, since that gives no link;
    // the row's drill then applies.
    if (!row.drill) {
        return false;
    }
    const bool onDouble = opensOnDoubleClick(*row.drill);
    if (onDouble && !doubleClick) {
        _select(displayedIndex);
    } else if (onDouble == doubleClick) {
        _drill(displayedIndex);
    }
    return true;
}

void ReportViewer::_wireDrills()
{
    connect(m_table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { _drillGesture(index.row(), index.column(), true); });
    // A line or figure that opens something shows the hand.
    m_table->setMouseTracking(true);
    connect(m_table, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        bool opens = false;
        // The pointer can enter an index beyond the folded rows, and such a line gets the normal
        // arrow.
        if (index.row() < m_state._foldedRows.size()) {
            const ReportRow& row = std::as_const(m_state._foldedRows)[index.row()].row;
            opens = row.drill || reportCellLink(row, index.column());
        }
        m_table->viewport()->setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
}
