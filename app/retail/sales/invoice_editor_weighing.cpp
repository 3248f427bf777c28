// Live weighing of weighed lines, and time and costs pulled onto the document.
#include "retail/sales/invoice_editor_screen.h"

#include "cart/qty.h"
#include "retail/sales/add_time_and_costs_sheet.h"
#include "retail/sales/invoice_catalog.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/live_weighing.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/sales/weight_box.h"
#include "scale/scale_service.h"

#include <QDebug>
#include <QLineEdit>
#include <QTableView>

namespace {

// The armed line: the last one with the serial.
std::optional<RetailLine> weighLineFor(const QList<RetailLine>& lines, qint64 serial)
{
    // The search runs from the back, so if two entries share a serial the later one wins. The
    // result is a copy, which stays usable when _lines changes during a co_await.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->serial == serial) {
            return *it;
        }
    }
    return std::nullopt;
}

// Finds the editor widget sitting in the quantity cell of the line's row. Null comes back when the
// table is gone, the line has no row, or the cell holds no WeightBox.
WeightBox* weightBoxOf(const QPointer<InvoiceLineTable>& table, qint64 serial)
{
    if (!table) {
        return nullptr;
    }
    const int row = table->rowOf(serial);
    if (row < 0) {
        return nullptr;
    }
    auto* box = qobject_cast<WeightBox*>(
        table->view()->indexWidget(table->model()->index(row, invoice_line_cols::Qty)));
    // The box in the cell must carry the same serial. Otherwise a weight could be read from or
    // written to a box that was made for another line.
    return box && box->serial() == serial ? box : nullptr;
}

// Commits a typed weight (`apply`): a sellable weight disarms the line when it was armed and
// becomes its quantity when it differs; anything else puts the line's quantity back.
QCoro::Task<void> applyTypedWeight(QPointer<InvoiceEditorScreen> self, qint64 serial)
{
    if (!self || !self->_mounted()) {
        co_return;
    }
    const std::optional<RetailLine> line = weighLineFor(self->_lines, serial);
    WeightBox* box = weightBoxOf(self->m_lineTableWidget, serial);
    if (!line || !box) {
        co_return;
    }
    const QString text = box->field()->text();
    // Text that does not parse becomes 0 and then goes through the same sellable test as a typed
    // number.
    const double typed = qtyParse(text.trimmed(), 0);
    if (!qtyIsSellable(typed)) {
        const QString back = qtyToString(line->quantity);
        box->showText(back);
        // The remembered text is updated together with the box, so _weightTexts keeps matching
        // what is shown.
        self->_weightTexts.insert(serial, back);
        co_return;
    }
    // Disarming comes before the awaited quantity change. A scale reading that arrives during that
    // wait then finds no armed line and cannot replace the typed weight.
    if (self->_liveWeighSerial == serial) {
        self->_releaseLiveWeighing();
    }
    // Both sides are normalised before comparing, so leaving a box whose weight is unchanged
    // starts no cart update.
    if (qtyNormalise(typed) != qtyNormalise(line->quantity)) {
        co_await self->_setQty(*line, typed);
    }
}

// Shared end of Enter and of leaving the field; thenPrice is true for Enter and moves on to the
// price. takeCommit is asked with the current text first, and the weight is applied when it
// agrees.
void commitWeightBox(QPointer<InvoiceEditorScreen> self, qint64 serial, bool thenPrice)
{
    WeightBox* box = self ? weightBoxOf(self->m_lineTableWidget, serial) : nullptr;
    if (!box) {
        return;
    }
    if (box->takeCommit(box->field()->text())) {
        // Nothing awaits this task. It starts running at once, up to its first suspension, and the
        // focus step below does not wait for the cart to finish.
        applyTypedWeight(self, serial).then([] {});
    }
    if (thenPrice && self->m_lineTableWidget) {
        // The row is looked up again by serial because applying the weight may have synced the
        // lines in the meantime.
        self->m_lineTableWidget->focusPrice(self->m_lineTableWidget->rowOf(serial));
    }
}

} // namespace

// ---- live weighing ---------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_weightField(const RetailLine& line)
{
    // A line whose variation is in _serialVariations gets no weight box, even when it is marked as
    // weighed.
    const bool tracked = line.variationId && _serialVariations.contains(*line.variationId);
    if (!line.weighed || tracked) {
        return nullptr;
    }
    const qint64 serial = line.serial;
    const QString lineText = qtyToString(line.quantity);
    const bool armed = _liveWeighSerial == serial;
    const bool connected = ScaleService::instance().isConnected();

    // The table asks at every repaint: the line's box stays the same widget (and keeps its
    // focus and what is typed in it).
    if (WeightBox* box = weightBoxOf(m_lineTableWidget, serial)) {
        // The quantity is copied into an existing box only when nobody else owns its text: an
        // armed box is filled from scale readings, and a focused one is being typed in.
        if (!armed && !box->hasFieldFocus() && box->field()->text() != lineText) {
            box->showText(lineText);
            _weightTexts.insert(serial, lineText);
        }
        box->setLook(armed, connected);
        return box;
    }

    // A new box starts from the line's quantity (a serial of an earlier document may have left
    // its text behind).
    auto* box = new WeightBox(serial);
    box->showText(lineText);
    _weightTexts.insert(serial, lineText);
    box->setLook(armed, connected);
    QPointer<InvoiceEditorScreen> self(this);
    // The handlers capture the serial and not the line, since the line is a reference that may be
    // gone when a signal fires. Each handler finds the current state by serial.
    connect(box, &WeightBox::textEdited, this, [self, serial](const QString& text) {
        if (self) {
            self->_weightTexts.insert(serial, text);
        }
    });
    connect(box, &WeightBox::focusChanged, this, [self, serial](bool in) {
        if (!self) {
            return;
        }
        // _onScaleReading consults this set as well as the box itself, so a reading knows that the
        // user is in the field.
        if (in) {
            self->_weightFocus.insert(serial);
        } else {
            self->_weightFocus.remove(serial);
        }
    });
    connect(box, &WeightBox::enterPressed, this, [self, serial] { commitWeightBox(self, serial, true); });
    connect(box, &WeightBox::left, this, [self, serial] { commitWeightBox(self, serial, false); });
    connect(box, &WeightBox::scaleTapped, this, [self, serial] {
        if (!self) {
            return;
        }
        if (self->_liveWeighSerial == serial) {
            self->_releaseLiveWeighing();
        } else {
            self->_armLiveWeighing(serial);
        }
    });
    return box;
}

void InvoiceEditorScreen::_armLiveWeighing(qint64 serial)
{
    // The candidate weight and its run are cleared so that readings gathered for a previously
    // armed line do not count towards this one.
    _weighCandidate.reset();
    _weighRun = 0;
    qInfo().noquote() << QStringLiteral("[SCALE][retail] armed line ") + QString::number(serial) +
                             QStringLiteral(" for live weighing (scale connected: ") +
                             (ScaleService::instance().isConnected() ? QStringLiteral("true")
                                                                     : QStringLiteral("false")) +
                             QStringLiteral(")");
    _liveWeighSerial = serial;
    _syncLines();
}

// Clears the collected readings in any case, but syncs the lines only if a line was armed and the
// screen is mounted. Calling it with nothing armed is therefore cheap and causes no repaint.
void InvoiceEditorScreen::_releaseLiveWeighing()
{
    _weighCandidate.reset();
    _weighRun = 0;
    if (_liveWeighSerial && _mounted()) {
        _liveWeighSerial.reset();
        _syncLines();
    }
}

// Handles one reading in three stages: it collects the state of line and box into Seen, lets
// live_weighing::step decide, then carries out the outcome. Readings are ignored while no line is
// armed.
QCoro::Task<void> InvoiceEditorScreen::_onScaleReading(ScaleReading reading)
{
    if (!_liveWeighSerial || !_mounted()) {
        co_return;
    }
    const qint64 serial = *_liveWeighSerial;
    const std::optional<RetailLine> line = weighLineFor(_lines, serial);
    const ScaleUnit unit = ScaleService::instance().sellingUnit();
    WeightBox* box = weightBoxOf(m_lineTableWidget, serial);

    live_weighing::Seen seen;
    seen.weight = reading.quantityIn(unit);
    seen.sellable = reading.isSellable();
    if (line) {
        seen.lineQty = line->quantity;
    }
    seen.boxExists = box != nullptr;
    // Either source is enough to count as focus: the set filled by the focus signals or the box's
    // own answer.
    seen.boxHasFocus = _weightFocus.contains(serial) || (box && box->hasFieldFocus());
    seen.boxText = box ? box->field()->text() : QString();
    const live_weighing::Outcome out = live_weighing::step(seen, _weighCandidate, _weighRun);

    if (!line) {
        _releaseLiveWeighing(); // the line left the document
        co_return;
    }
    // The text is written before a release, because the release syncs the lines and the box
    // pointer is not used after that.
    if (out.showText && box) {
        box->showText(*out.showText);
        _weightTexts.insert(serial, *out.showText);
    }
    // Releasing before the awaited _setQty keeps a further reading from acting on this line while
    // the cart is working. The line is a copy, so it outlives the sync.
    if (out.release) {
        _releaseLiveWeighing();
    }
    if (out.setQty) {
        qInfo().noquote() << QStringLiteral("[SCALE][retail] line ") + QString::number(serial) +
                                 QStringLiteral(" -> ") + qtyToString(*out.setQty) +
                                 QLatin1Char(' ') + ScaleService::unitText(unit);
        co_await _setQty(*line, *out.setQty);
    }
}

// Takes the line with the highest serial as the newest, whatever its position: with serials 4, 9
// and 7 it picks 9. That line is armed if it is weighed; otherwise a previous arming ends.
void InvoiceEditorScreen::_armNewestWeighedLine(const CatalogRow& row)
{
    if (_lines.isEmpty()) {
        return;
    }
    const RetailLine* newest = &_lines.first();
    for (const RetailLine& line : std::as_const(_lines)) {
        if (line.serial > newest->serial) {
            newest = &line;
        }
    }
    // The catalog row counts too, so goods flagged there as weighed arm the line even when the
    // line itself is not marked.
    const bool rowWeighed =
        row.value(QStringLiteral("enable_weight")).toString().trimmed() == QLatin1String("1");
    if (newest->weighed || rowWeighed) {
        _armLiveWeighing(newest->serial);
    } else {
        // Another line came: the goods now on the platter are not the armed line's.
        _releaseLiveWeighing();
    }
}

// ---- time and costs --------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_addTimeAndCosts()
{
    QPointer<InvoiceEditorScreen> self(this);
    bool ok = false;
    const qint64 contactId = _customer.id.trimmed().toLongLong(&ok);
    // Billables belong to a customer, so an id that is not a positive number, or that matches the
    // walk-in contact, stops here with a toast.
    if (!ok || contactId <= 0 || WalkInContact::matches(_customer.id)) {
        _toast(time_and_costs::kNoCustomer);
        co_return;
    }
    if (!_checkout) {
        co_return;
    }
    const QList<qint64> onDocument = _checkout->billableIds();
    const QString name = _customer.name;
    const std::optional<QList<PickedBillable>> picked =
        co_await showAddTimeAndCostsSheet(this, contactId, name, onDocument);
    if (!self || !_mounted() || !picked || picked->isEmpty() || !_checkout) {
        co_return;
    }

    // The ids are read again after the sheet closes, since the document may have changed while it
    // was open.
    const QList<qint64> ids = _checkout->billableIds();
    QStringList missing;
    QList<qint64> added;
    int count = 0;
    for (const PickedBillable& pick : *picked) {
        // The second test covers an id that appears twice in the same pick, as ids is not updated
        // inside the loop.
        if (ids.contains(pick.id) || added.contains(pick.id)) {
            continue; // already on the document: never a second line for it
        }
        const std::optional<CatalogRow> row = _catalogRowFor(pick.variationId);
        if (!row) {
            missing << pick.label;
            continue;
        }
        // Each billable is a line of its own, even beside another of the same service item.
        const QVariantMap product = invoice_catalog::productRecord(*row);
        _addingLine = true;
        co_await _addThroughCart(product, true);
        if (!self || !_mounted()) {
            co_return;
        }
        _addingLine = false;
        if (!_lastAddedSerial) {
            continue; // the cart refused it and said why
        }
        // The serial is copied before the next awaits, because _lastAddedSerial is shared state
        // that another add could change.
        const qint64 serial = *_lastAddedSerial;
        const std::optional<RetailLine> line = weighLineFor(_lines, serial);
        // The price depends on whether this line's own tax setting is exclusive and on its tax
        // rate; a line that cannot be found counts as 0 percent.
        const bool exclusive = _incTaxOwn.value(serial) == QLatin1String("exclusive");
        const double price =
            time_and_costs::linePrice(pick.amount, exclusive, line ? line->taxPercent : 0);
        co_await _checkout->applyLinePrice(serial, price);
        if (!self || !_mounted()) {
            co_return;
        }
        const QString note = pick.label;
        co_await _setLineNote(serial, note);
        if (!self || !_mounted()) {
            co_return;
        }
        // An id is recorded once its line has its price and note, so refused or missing items do
        // not reach the stored list.
        added.append(pick.id);
        ++count;
    }
    if (!_checkout) {
        co_return;
    }
    const QList<qint64> stored = time_and_costs::mergedIds(ids, added);
    co_await _checkout->setBillableIds(stored);
    if (!self || !_mounted()) {
        co_return;
    }
    if (count > 0) {
        _releaseLiveWeighing(); // other lines came after the armed one
    }
    // The cart is refreshed before the place of supply is applied, and the toast and rail come
    // last so that they report the finished document.
    co_await _refreshCart();
    if (!self || !_mounted()) {
        co_return;
    }
    co_await _applyPlaceOfSupply();
    if (!self || !_mounted()) {
        co_return;
    }
    // This counts all billables stored on the document, while the toast is given just the number
    // added in this run.
    _billableCount = stored.size();
    _toast(time_and_costs::addedToast(count, missing));
    _syncRail();
}
