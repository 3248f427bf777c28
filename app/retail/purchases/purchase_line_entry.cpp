// The purchase editor's item lines: adding a catalogue row or topping up its line, the tax and
// cost a new line starts with, the variant grid, units, and the accounts of non-stock lines.
#include "Local_db/local_db.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/variant_matrix_sheet.h"
#include "widgets/overlay_layer.h"

#include <QJsonObject>
#include <QWidget>

namespace {

using Guard = QPointer<_PurchaseEditorScreenState>;

constexpr int kIdsPerQuery = 500;
const QColor kSuccessGreen = QColor::fromRgba(0xFF15803D);

// To be asked after a wait and before touching the state. The QPointer covers a state that was
// deleted, `_gone()` one that still exists but reports itself finished.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

// `sql` with "%1" replaced by one bound mark per id, run over the ids in chunks below SQLite's
// limit; rows of the chunks that fail are left out.
QCoro::Task<DbRows> rowsForIds(QString sql, QList<qint64> ids)
{
    DbRows out;
    LocalDB db;
    // 1,200 ids run as three statements with 500, 500 and 200 marks; no ids run none, so "IN ()"
    // is never sent.
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerQuery) {
        QStringList marks;
        QVariantList args;
        for (qint64 id : ids.mid(start, kIdsPerQuery)) {
            marks << QStringLiteral("?");
            args << id;
        }
        const QString statement = sql.arg(marks.join(QLatin1Char(',')));
        const DbResult<DbRows> rows = co_await db.getDataTable(statement, args);
        if (!rows.failed) {
            out << rows.value;
        }
    }
    co_return out;
}

// Keeps the order of first appearance: 7, 3, 7 becomes 7, 3.
QList<qint64> distinct(const QList<qint64>& ids)
{
    QList<qint64> out;
    for (qint64 id : ids) {
        if (!out.contains(id)) {
            out << id;
        }
    }
    return out;
}

QString isoDay(const QVariant& value)
{
    const std::optional<QDateTime> when = purchasedoc::dateTime(value);
    // An unreadable date gives an empty text, which the cost hint treats as no date to show.
    return when ? when->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The unit look-up of `_fillUnits`, applied when it ends.
QCoro::Task<void> lookUpUnits(Guard self, QList<qint64> productIds)
{
    const QString sql =
        QStringLiteral("SELECT p.id AS id, u.short_name AS short_name FROM products p "
                       "LEFT JOIN units u ON u.id = p.unit_id WHERE p.id IN (%1)");
    const DbRows rows = co_await rowsForIds(sql, productIds);
    if (!alive(self)) {
        co_return;
    }
    for (const DbRow& row : rows) {
        const std::optional<qint64> id = purchasedoc::integer(row, QStringLiteral("id"));
        const QString unit = purchasedoc::text(row, QStringLiteral("short_name"));
        // Products without a unit name are not cached. _fillUnits has already marked them as
        // looked up, so it does not ask for them again.
        if (id && !unit.isEmpty()) {
            self->_unitNames.insert(*id, unit);
        }
    }
    self->_setState([&] {
        // The list is walked afresh because lines may have come or gone during the query. Only
        // empty units are filled, and a product still without a name gets an empty text and stays
        // unfilled.
        for (const std::shared_ptr<_PLine>& line : std::as_const(self->_lines)) {
            if (line->unit.isEmpty()) {
                line->unit = self->_unitNames.value(line->productId);
            }
        }
    });
}

} // namespace

QString _PurchaseEditorScreenState::_displayName(const QVariantMap& row)
{
    const QVariant variation = row.value(QStringLiteral("var_name"));
    const QString variationName = variation.isNull() ? QString() : variation.toString();
    return purchasedoc::itemName(purchasedoc::text(row, QStringLiteral("pname")), variationName);
}

// Lists a new line at once with what the search row holds, then adds the price when the product
// answer arrives. Unless `separate` is set, the first line with the same variation gains a unit
// instead. The tax look-up runs beside the price request, so either can finish first.
QCoro::Task<void> _PurchaseEditorScreenState::_addLine(QVariantMap row, bool separate,
                                                       std::function<void(_PLine&)> onNewLine)
{
    using purchasedoc::text;
    const Guard self(this);
    const std::optional<qint64> productId = purchasedoc::integer(row, QStringLiteral("pid"));
    const std::optional<qint64> variationId = purchasedoc::integer(row, QStringLiteral("var_id"));
    if (!productId || !variationId || m_disposed) {
        co_return;
    }
    // Called inside _setState in both branches, so the search and the list change together.
    const auto emptySearch = [this] {
        _results.clear();
        _highlighted = -1;
        _searchText.clear();
    };
    if (!separate) {
        for (const std::shared_ptr<_PLine>& line : std::as_const(_lines)) {
            if (line->variationId == *variationId) {
                // The same item again (a second scan): one more unit, nothing looked up.
                _setState([&] {
                    // The typed text is read back as a number: "2" becomes 3, and a blank or
                    // unreadable quantity becomes 1.
                    line->qtyCtrl.set(RetailFmt::qtyEdit(line->qty() + 1));
                    emptySearch();
                });
                co_return;
            }
        }
    }
    auto line = std::make_shared<_PLine>(
        *productId, *variationId, _displayName(row), text(row, QStringLiteral("sub_sku")),
        text(row, QStringLiteral("enable_sr_no")) == QLatin1String("1"));
    // The two flags lean opposite ways: serials need an explicit "1", while stock is tracked
    // unless the row says "0".
    line->tracksStock = text(row, QStringLiteral("enable_stock")) != QLatin1String("0");
    // Runs before the line is listed, so the callback's values are in place when the editor first
    // shows it. A topped-up line does not reach this point.
    if (onNewLine) {
        onNewLine(*line);
    }
    _setState([&] {
        _lines << line;
        emptySearch();
        _searchFocus.request();
    });
    // Started without waiting; the coroutine holds its own shared pointer to the line.
    _seedLineTax(line);

    const QString variationText = QString::number(*variationId);
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().product360(variationText);
    // The editor may have closed or the row been deleted during the request. The shared pointer
    // keeps the line readable, and disposed() tells that it is dead. A failed answer leaves the
    // line listed without a price.
    if (!alive(self) || !answer.ok() || !answer.data() || line->disposed()) {
        co_return;
    }
    const QVariantMap data = answer.data()->toVariantMap();
    double lastPrice = 0;
    QString lastDay;
    double catalogueCost = 0;
    const QVariant last = data.value(QStringLiteral("last_purchase"));
    // A missing or null entry is not a map, so the price stays 0 and the catalogue cost is tried.
    if (last.typeId() == QMetaType::QVariantMap) {
        lastPrice = purchasedoc::numberOr0(last.toMap(), QStringLiteral("purchase_price"));
        lastDay = isoDay(last.toMap().value(QStringLiteral("transaction_date")));
    }
    const QVariant variation = data.value(QStringLiteral("variation"));
    // The catalogue cost is read only without a last price, so one call sets just one of the two
    // hints.
    if (lastPrice <= 0 && variation.typeId() == QMetaType::QVariantMap) {
        catalogueCost =
            purchasedoc::numberOr0(variation.toMap(), QStringLiteral("default_purchase_price"));
    }
    const double offered = lastPrice > 0 ? lastPrice : catalogueCost;
    // With a last price of 0 and a catalogue cost of 11, 11 is offered. With neither above 0 the
    // cost stays blank instead of showing 0.00 as if someone had entered it.
    if (offered <= 0) {
        co_return;
    }
    _setState([&] {
        if (lastPrice > 0) {
            line->lastPaid = lastPrice;
            line->lastPaidOn = lastDay;
        } else {
            line->catalogueCost = catalogueCost;
        }
        // A cost typed meanwhile stays; the table offers the price as a hint.
        if (line->costCtrl.text.trimmed().isEmpty()) {
            line->costCtrl.set(QString::number(offered, 'f', 2));
        }
    });
}

// Gives a line its product's tax rate. Each early exit leaves the line's tax fields as they were:
// a failed query, a product without tax, or a rate the catalogue doesn't hold.
QCoro::Task<void> _PurchaseEditorScreenState::_seedLineTax(std::shared_ptr<_PLine> line)
{
    const Guard self(this);
    LocalDB db;
    const QVariantList args{line->variationId};
    const QString sql = QStringLiteral("SELECT p.tax AS tax FROM variations v JOIN products p "
                                       "ON p.id = v.product_id WHERE v.id = ? LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!alive(self) || rows.failed || rows.value.isEmpty()) {
        co_return;
    }
    const std::optional<qint64> taxId =
        purchasedoc::integer(rows.value.first(), QStringLiteral("tax"));
    // A tax id of 0 means no tax, just as null does.
    if (!taxId || *taxId == 0) {
        co_return;
    }
    co_await TaxCatalog::instance().load();
    // Loading the rates is a second wait, so the editor and the line are checked again before the
    // rates are read.
    if (!alive(self) || line->disposed()) {
        co_return;
    }
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    if (!rates.contains(*taxId)) {
        co_return;
    }
    const TaxRateInfo rate = rates.value(*taxId);
    _setState([&] {
        line->taxRateId = rate.id;
        line->taxPct = rate.percent;
        line->taxName = rate.name;
    });
}

QCoro::Task<void> _PurchaseEditorScreenState::_addFromMatrix(QWidget* context)
{
    const Guard self(this);
    // The widget may be destroyed while the grid is open; the message then goes out through the
    // `snack` signal instead.
    const QPointer<QWidget> where(context);
    const std::optional<qint64> locationId =
        _locations ? std::optional<qint64>(_locations->tillLocationId) : std::nullopt;
    const QString title = m_args.isPo ? QStringLiteral("Grid entry — purchase order")
                                      : QStringLiteral("Grid entry — purchase");
    const std::optional<QVariantList> rows =
        co_await pickFromMatrix(context, locationId, true, title);
    // No answer and an empty list both end here without a message.
    if (!alive(self) || !rows || rows->isEmpty()) {
        co_return;
    }
    const QVariantList picked = *rows;
    const QString message = co_await _enterGridRows(picked);
    if (!alive(self) || message.isEmpty()) {
        co_return;
    }
    if (where) {
        showSnackBar(where, message, std::chrono::seconds(4), kSuccessGreen);
    } else {
        emit snack(message, false, 4000);
    }
}

QCoro::Task<QString> _PurchaseEditorScreenState::_enterGridRows(QVariantList rows)
{
    const Guard self(this);
    QList<qint64> ids;
    for (const QVariant& row : std::as_const(rows)) {
        if (const auto id = purchasedoc::integer(row.toMap(), QStringLiteral("variation_id"))) {
            ids << *id;
        }
    }
    // Looked up before any line is made, because the serial flag goes into the line's constructor.
    // The rows can then be applied in one go, with no wait between finding a matching line and
    // changing it.
    const QSet<qint64> serialised = co_await _serialisedAmong(ids);
    if (!alive(self)) {
        // An empty message makes _addFromMatrix show nothing.
        co_return QString();
    }
    GridApplied applied;
    // `applied` is used right afterwards, which relies on _setState running its callback before it
    // returns.
    _setState([&] { applied = _applyGridRows(rows, serialised); });
    // Grid lines are taxed like searched ones: a taxable item must not go in untaxed.
    for (const std::shared_ptr<_PLine>& line : std::as_const(applied.added)) {
        _seedLineTax(line);
    }
    const QString message = applied.message;
    co_return message;
}

// Merges the picked rows into the list by variation. The search also sees lines added by earlier
// rows, so one variation picked twice with 2 and 3 becomes a single line of 5, counted once as
// added and once as topped up.
_PurchaseEditorScreenState::GridApplied
_PurchaseEditorScreenState::_applyGridRows(const QVariantList& rows, const QSet<qint64>& serialised)
{
    using namespace purchasedoc;
    GridApplied out;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        const std::optional<qint64> variationId = integer(row, QStringLiteral("variation_id"));
        const std::optional<qint64> productId = integer(row, QStringLiteral("product_id"));
        if (!variationId || !productId) {
            continue;
        }
        const double qty = numberOr0(row, QStringLiteral("quantity"));
        // Rows without a quantity above 0 are passed over and enter neither count.
        if (qty <= 0) {
            continue;
        }
        const double price = numberOr0(row, QStringLiteral("purchase_price"));
        std::shared_ptr<_PLine> same;
        for (const std::shared_ptr<_PLine>& line : std::as_const(_lines)) {
            if (line->variationId == *variationId) {
                same = line;
                break;
            }
        }
        if (!same) {
            // Always both names: the grid shows the variation the user filled in.
            auto line = std::make_shared<_PLine>(
                *productId, *variationId,
                text(row, QStringLiteral("product_name")) + QStringLiteral(" — ") +
                    text(row, QStringLiteral("variation_name")),
                text(row, QStringLiteral("sub_sku")), serialised.contains(*variationId));
            line->qtyCtrl.set(RetailFmt::qtyEdit(qty));
            // Without a price the cost stays blank, which leaves it open for a later top-up to
            // fill.
            if (price > 0) {
                line->costCtrl.set(QString::number(price, 'f', 2));
            }
            _lines << line;
            out.added << line;
            continue;
        }
        same->qtyCtrl.set(RetailFmt::qtyEdit(same->qty() + qty));
        // A cost already in the field wins over the grid's. The test is on the text, so a typed
        // "0" is kept too.
        if (price > 0 && same->costCtrl.text.trimmed().isEmpty()) {
            same->costCtrl.set(QString::number(price, 'f', 2));
        }
        ++out.toppedUp;
    }
    _results.clear();
    _highlighted = -1;
    _searchText.clear();
    const qsizetype added = out.added.size();
    // Two new lines and one match read "2 lines added, 1 topped up from the grid."; the second
    // part is dropped when nothing was topped up.
    out.message = QString::number(added) + QStringLiteral(" line") +
                  (added == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" added");
    if (out.toppedUp > 0) {
        out.message +=
            QStringLiteral(", ") + QString::number(out.toppedUp) + QStringLiteral(" topped up");
    }
    out.message += QStringLiteral(" from the grid.");
    return out;
}

QCoro::Task<QSet<qint64>> _PurchaseEditorScreenState::_serialisedAmong(QList<qint64> variationIds)
{
    QSet<qint64> out;
    const QList<qint64> ids = distinct(variationIds);
    if (ids.isEmpty()) {
        co_return out;
    }
    // COALESCE makes a null flag count as 0, so only products marked 1 come back.
    const QString sql = QStringLiteral("SELECT v.id AS id FROM variations v JOIN products p "
                                       "ON p.id = v.product_id WHERE COALESCE(p.enable_sr_no, 0) = "
                                       "1 AND v.id IN (%1)");
    const DbRows rows = co_await rowsForIds(sql, ids);
    for (const DbRow& row : rows) {
        if (const auto id = purchasedoc::integer(row, QStringLiteral("id"))) {
            out.insert(*id);
        }
    }
    co_return out;
}

// Fills empty units from the names already known and starts one query for the rest. A product
// counts as missing once, however many lines hold it.
void _PurchaseEditorScreenState::_fillUnits()
{
    if (m_disposed) {
        return;
    }
    QList<qint64> missing;
    for (const std::shared_ptr<_PLine>& line : std::as_const(_lines)) {
        if (!line->unit.isEmpty()) {
            continue;
        }
        if (_unitNames.contains(line->productId)) {
            line->unit = _unitNames.value(line->productId);
        } else if (!_unitsLooked.contains(line->productId) && !missing.contains(line->productId)) {
            missing << line->productId;
        }
    }
    if (missing.isEmpty()) {
        return;
    }
    for (qint64 id : std::as_const(missing)) {
        // Marked before the query starts, so another call while it is still running does not send
        // the same ids again.
        _unitsLooked.insert(id);
    }
    // Not awaited: lookUpUnits fills the lines itself when the names arrive, including lines added
    // in the meantime.
    lookUpUnits(Guard(this), missing);
}

// Fetches the accounts on first use and keeps the full list; the expense filter runs over it at
// each call. Nullopt means the request failed or the editor is gone, while an empty array means no
// account matched. A failure is not kept, so the next call asks again.
QCoro::Task<std::optional<QJsonArray>> _PurchaseEditorScreenState::_lineExpenseAccounts()
{
    const Guard self(this);
    if (!_expenseAccounts) {
        const RetailResult<QJsonObject> answer = co_await RetailApi::instance().postingMap();
        if (!alive(self) || !answer.ok() || !answer.data()) {
            co_return std::nullopt;
        }
        _expenseAccounts = answer.data()->value(QStringLiteral("accounts")).toArray();
    }
    const QJsonArray rows = _expenseRowsOf(*_expenseAccounts);
    co_return rows;
}

QJsonArray _PurchaseEditorScreenState::_expenseRowsOf(const QJsonArray& accounts)
{
    static const QStringList kinds{QStringLiteral("expenses"), QStringLiteral("expense"),
                                   QStringLiteral("cost of goods sold"), QStringLiteral("cogs")};
    QJsonArray out;
    for (const QJsonValue& row : accounts) {
        const QString kind =
            row.toObject().value(QStringLiteral("account_primary_type")).toString().toLower();
        // The whole type must match, in any letter case: "Expenses" and "COGS" pass, "other
        // expenses" does not.
        if (kinds.contains(kind)) {
            out.append(row);
        }
    }
    return out;
}

void _PurchaseEditorScreenState::_setLineExpense(const std::shared_ptr<_PLine>& line,
                                                 std::optional<qint64> accountId,
                                                 const QJsonArray& rows)
{
    _setState([&] {
        // An id of 0 is stored as none, so later code has one form of "no account" to test.
        line->expenseAccountId = accountId && *accountId != 0 ? accountId : std::nullopt;
        // Cleared first, so an id not found in `rows` shows no label instead of the former
        // account's name.
        line->expenseAccountLabel.clear();
        if (!line->expenseAccountId) {
            return;
        }
        for (const QJsonValue& value : rows) {
            const QVariantMap row = value.toObject().toVariantMap();
            // Both sides are optionals. The line's id is known to be set here, so a row without a
            // readable id can't match.
            if (purchasedoc::integer(row, QStringLiteral("id")) != line->expenseAccountId) {
                continue;
            }
            const QString code = purchasedoc::text(row, QStringLiteral("gl_code"));
            const QString name = purchasedoc::text(row, QStringLiteral("name"));
            // Code 5100 and name Freight give "5100 · Freight"; without a code the name stands
            // alone.
            line->expenseAccountLabel = code.isEmpty() ? name : code + QStringLiteral(" · ") + name;
            break;
        }
    });
}

bool _PurchaseEditorScreenState::_hasLine(const _PLine* line) const
{
    for (const std::shared_ptr<_PLine>& held : _lines) {
        // Only addresses are compared and `line` is never followed, so a pointer to a line that no
        // longer exists may be passed in.
        if (held.get() == line) {
            return true;
        }
    }
    return false;
}
