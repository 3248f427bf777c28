/*
 * Turns the edits a user makes on an invoice line into cart changes, asking for rights and
 * confirmations on the way. A field commit looks up the live line by serial, passes the gate that
 * drops a repeated commit, has its text parsed by the invoice_lines rules, and only then reaches
 * the checkout. The edits are coroutines that can be suspended while a dialog is open or the cart
 * is stored, so they hold the object alive meanwhile. Quantity, price, discount, tax and removal
 * edits end by refreshing the cart; location and note edits do not.
 */
#include "retail/sales/invoice_line_actions.h"

#include "cart/qty.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/retail_checkout.h"
#include "retail/widgets/line_discount_dialog.h"

#include <QDebug>
#include <QLocale>

#include <exception>

using invoice_lines::LineCommitGate;

namespace {

const QString kLineProducts = QStringLiteral("products");

std::optional<qint64> lineActionsInt(const OrderedJson& map, QStringView key)
{
    const OrderedJson* v = map.find(key);
    if (!v || v->isNull()) {
        return std::nullopt;
    }
    if (const auto whole = v->parseInt()) {
        return whole;
    }
    const auto d = v->parseDouble();
    if (d && *d == double(qint64(*d))) {
        return qint64(*d);
    }
    return std::nullopt;
}

} // namespace

InvoiceLineActions::InvoiceLineActions(RetailCheckout* checkout, InvoiceLineHost host)
    : m_checkout(checkout), m_host(std::move(host))
{
}

// Callers keep the result in a local of the coroutine frame, so the object cannot be destroyed
// while an edit is suspended. Locking the weak pointer gives null when no shared pointer owns the
// object, where shared_from_this would throw.
std::shared_ptr<InvoiceLineActions> InvoiceLineActions::keepAlive()
{
    return weak_from_this().lock();
}

bool InvoiceLineActions::shown() const
{
    return !m_host.shown || m_host.shown();
}

QCoro::Task<void> InvoiceLineActions::refresh()
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (m_host.refreshCart) {
        co_await m_host.refreshCart();
    }
}

std::optional<RetailLine> InvoiceLineActions::lineFor(qint64 serial) const
{
    const QList<RetailLine> all = m_host.lines ? m_host.lines() : QList<RetailLine>{};
    for (const RetailLine& l : all) {
        if (l.serial == serial) {
            return l;
        }
    }
    return std::nullopt;
}

QCoro::Task<LineCommit> InvoiceLineActions::applyQtyFromField(qint64 serial, QString text,
                                                              LineCommitGate::Via via)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    const std::optional<RetailLine> line = lineFor(serial);
    if (!line) {
        co_return LineCommit::Skipped;
    }
    // The gate comes before the parse, so unreadable text sent by Enter is remembered too, and
    // leaving the field with the same text is skipped rather than restored again.
    if (!gate.admit(via, QStringLiteral("qty"), serial, text)) {
        co_return LineCommit::Skipped;
    }
    const std::optional<double> q = invoice_lines::parseQty(text);
    if (!q) {
        co_return LineCommit::Restored;
    }
    if (qtyNormalise(*q) == qtyNormalise(line->quantity)) {
        co_return LineCommit::Unchanged;
    }
    co_await setQty(*line, *q);
    co_return LineCommit::Applied;
}

QCoro::Task<void> InvoiceLineActions::setQty(RetailLine line, double quantity)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    // The test is on the normalised value because that is the one stored.
    if (!qtyIsSellable(qtyNormalise(quantity)) || !m_checkout) {
        co_return;
    }
    const qint64 serial = line.serial;
    const double q = qtyNormalise(quantity);
    // The lambda is no coroutine itself: it hands its captured values to a static one, whose frame
    // copies them. A co_await inside the lambda would read the captures from the lambda object,
    // which might be gone when the task resumes.
    std::function<QCoro::Task<void>()> change = [serial, q]() -> QCoro::Task<void> {
        return InvoiceLineActions::updateQuantity(serial, q);
    };
    try {
        const QString name = QStringLiteral("change quantity");
        co_await m_checkout->guardVoid(name, change);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] qty update failed: ")
                                    + QString::fromUtf8(e.what());
    }
    co_await refresh();
}

QCoro::Task<void> InvoiceLineActions::updateQuantity(qint64 serial, double quantity)
{
    const CartChange change = co_await CartRuntime::service().updateLineQuantity(serial, quantity);
    if (change.failed()) {
        qWarning().noquote() << QStringLiteral(
            "[RETAIL_EDITOR] qty update failed: the cart could not be stored");
    }
}

QCoro::Task<void> InvoiceLineActions::stepQty(RetailLine line, int step)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    // Only the minus is limited here: 1 stays 1, while 1.5 goes on as 0.5 and setQty decides
    // whether that can be sold.
    if (step < 0 && line.quantity <= 1) {
        co_return;
    }
    co_await setQty(line, line.quantity + step);
}

QCoro::Task<LineCommit> InvoiceLineActions::applyPriceFromField(qint64 serial, QString text,
                                                                LineCommitGate::Via via)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    const std::optional<RetailLine> found = lineFor(serial);
    if (!found) {
        co_return LineCommit::Skipped;
    }
    if (!gate.admit(via, QStringLiteral("price"), serial, text)) {
        co_return LineCommit::Skipped;
    }
    // A copy taken before the questions below, so the comparisons use the price the line had when
    // the commit began, even if the cart is refreshed while a dialog is open.
    const RetailLine line = *found;
    const std::optional<double> typed = invoice_lines::parsePrice(text);
    if (!typed) {
        co_return LineCommit::Restored;
    }
    const double price = invoice_lines::priceFromBox(*typed, currency);
    // The right matters only for a price that moved. A host without canOverridePrice allows the
    // change; once the right is refused, a host without ensureOverridePrice cannot approve it.
    if (invoice_lines::priceMoved(price, line.unitPrice)) {
        bool allowed = true;
        if (m_host.canOverridePrice) {
            allowed = co_await m_host.canOverridePrice();
        }
        if (!allowed) {
            if (!shown()) {
                co_return LineCommit::Skipped;
            }
            bool approved = false;
            if (m_host.ensureOverridePrice) {
                approved = co_await m_host.ensureOverridePrice();
            }
            if (!approved) {
                co_return LineCommit::Restored;
            }
        }
    }
    // Asked before the test for an unchanged price, so a line already under its cost raises the
    // question even when the same price is committed.
    const bool go = co_await allowBelowCost(line, price);
    if (!go) {
        co_return LineCommit::Restored;
    }
    if (!invoice_lines::priceMoved(price, line.unitPrice)) {
        co_return LineCommit::Unchanged;
    }
    co_await applyPrice(line, price);
    co_return LineCommit::Applied;
}

QCoro::Task<void> InvoiceLineActions::applyPrice(RetailLine line, double price)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    // The negated comparison turns away NaN together with negative prices.
    if (!(price >= 0) || !invoice_lines::priceMoved(price, line.unitPrice) || !m_checkout) {
        co_return;
    }
    co_await m_checkout->applyLinePrice(line.serial, price);
    co_await refresh();
}

QCoro::Task<bool> InvoiceLineActions::allowBelowCost(RetailLine line, double price)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    const auto below = invoice_lines::belowCost(line, price, costByVariation);
    if (!below || !shown() || !m_host.confirm) {
        co_return true;
    }
    const QString title = invoice_lines::kBelowCostTitle;
    const QString message = invoice_lines::belowCostMessage(line, *below);
    const bool yes = co_await m_host.confirm(title, message);
    co_return yes;
}

QCoro::Task<void> InvoiceLineActions::editLineDiscount(RetailLine line)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (!m_checkout) {
        co_return;
    }
    if (m_host.ensureDiscount) {
        const bool ok = co_await m_host.ensureDiscount();
        if (!ok) {
            co_return;
        }
    }
    if (!shown() || !m_host.askDiscount) {
        co_return;
    }
    const std::optional<LineDiscount> picked = co_await m_host.askDiscount(line);
    // The dialog may outlast the editor; a discount picked after the editor closed is dropped.
    if (!picked || !shown()) {
        co_return;
    }
    QString type = picked->type;
    double value = picked->amount;
    // A serial missing from incTaxOwn is not "exclusive", so its discount stays as entered. A
    // conversion must change value and type together, or the percentage would be applied as money.
    const auto pct = invoice_lines::fixedToPercentUnderIncTax(incTaxOwn.value(line.serial), type,
                                                              value, line);
    if (pct) {
        value = *pct;
        type = QStringLiteral("percentage");
        if (m_host.toast) {
            // The fixed locale makes the decimal mark a point, which the trimming below looks for:
            // 12.00 becomes 12, 12.50 becomes 12.5 and 12.25 stays. This text is for the message
            // only; the checkout gets the value without this rounding.
            QLocale en(QLocale::English, QLocale::UnitedStates);
            QString shownValue = en.toString(value, 'f', 2);
            if (shownValue.endsWith(QStringLiteral(".00"))) {
                shownValue.chop(3);
            } else if (shownValue.contains(QLatin1Char('.')) && shownValue.endsWith(QLatin1Char('0'))) {
                shownValue.chop(1);
            }
            m_host.toast(QStringLiteral("Amounts include tax, so the discount is kept as ")
                         + shownValue + QStringLiteral("% of the rate."));
        }
    }
    const QString amount = invoice_lines::trimNum(value);
    co_await m_checkout->applyLineDiscount(line.serial, type, amount);
    co_await refresh();
}

QCoro::Task<void> InvoiceLineActions::setLineTax(RetailLine line, std::optional<qint64> taxId,
                                                 double rate)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (!m_checkout) {
        co_return;
    }
    const std::optional<double> pct(rate);
    co_await m_checkout->applyLineTax(line.serial, taxId, pct);
    co_await refresh();
}

QCoro::Task<void> InvoiceLineActions::setLineLocation(qint64 serial,
                                                      std::optional<qint64> locationId)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (!m_checkout) {
        co_return;
    }
    co_await m_checkout->applyLineLocation(serial, locationId);
    // lineLocations may point at the editor's own map, so it is touched only while the editor is
    // shown. An entry here goes before the legacy list's location in damagedRecord; removing it
    // brings that one back into use.
    if (!shown()) {
        co_return;
    }
    if (locationId) {
        lineLocations->insert(serial, *locationId);
    } else {
        lineLocations->remove(serial);
    }
}

QCoro::Task<void> InvoiceLineActions::setLineNote(qint64 serial, QString text)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (!m_checkout || !m_checkout->isLive()) {
        co_return;
    }
    QString error;
    OrderedJson list = LegacyProductsStore::read(&error);
    // Writing back what a failed read returned could replace the stored lines, so the edit ends
    // here.
    if (!error.isEmpty()) {
        co_return;
    }
    const int at = LegacyProductsStore::indexOfSerial(list, serial);
    if (at < 0) {
        co_return;
    }
    OrderedJson& map = list.items()[at];
    const QString note = text.trimmed();
    if (note.isEmpty()) {
        map.remove(u"note");
    } else {
        map.insert(QStringLiteral("note"), OrderedJson(note));
    }
    // The note goes into the canonical line too: the list is written from it at the next add,
    // and a note only in the list would be lost then.
    OrderedJson mirrored = map;
    if (note.isEmpty()) {
        mirrored.insert(QStringLiteral("note"), OrderedJson(QString())); // clears the canonical note
    }
    // The two differ only when the note is cleared: the list line has no note key, while the
    // mirrored copy carries an empty one.
    QHash<qint64, OrderedJson> changed{{serial, mirrored}};
    const LegacyItemOverrides overrides;
    co_await CartRuntime::service().writeLegacyAndMirror(list, changed, overrides);
    if (!note.isEmpty()) {
        co_return;
    }
    // The canonical line's note is empty now; the list line carries none at all.
    OrderedJson after = LegacyProductsStore::read(&error);
    // A failed read gives -1 here, so the list is not written back.
    const int again = error.isEmpty() ? LegacyProductsStore::indexOfSerial(after, serial) : -1;
    if (again >= 0 && after.items()[again].find(u"note")) {
        after.items()[again].remove(u"note");
        co_await LegacyProductsStore::write(after);
    }
}

// Must run while the line is still in the legacy list, since the product and variation ids come
// from there; removeLine calls it before the removal for that reason. It uses the checkout without
// a null test, which its caller has already made.
std::optional<QVariantMap> InvoiceLineActions::damagedRecord(const RetailLine& line) const
{
    QString error;
    const OrderedJson list = LegacyProductsStore::read(&error);
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    const int at = LegacyProductsStore::indexOfSerial(list, line.serial);
    const OrderedJson map = at >= 0 ? list.items()[at] : OrderedJson::object();
    const auto pid = lineActionsInt(map, u"pid");
    const auto varId = lineActionsInt(map, u"var_id");
    if (!pid || !varId) {
        return std::nullopt;
    }
    QVariantMap rec;
    rec.insert(QStringLiteral("product_id"), *pid);
    rec.insert(QStringLiteral("variation_id"), *varId);
    rec.insert(QStringLiteral("quantity"), line.quantity);
    rec.insert(QStringLiteral("unit_price"), line.netUnitPrice);
    rec.insert(QStringLiteral("name"), line.name);
    std::optional<qint64> location;
    // The choice made in the editor goes before the stored one. With neither, location_id is still
    // in the record, as a null value.
    if (lineLocations->contains(line.serial)) {
        location = lineLocations->value(line.serial);
    } else {
        location = lineActionsInt(map, u"line_location_id");
    }
    rec.insert(QStringLiteral("location_id"), location ? QVariant(*location) : QVariant());
    QVariant sellLineId;
    const auto& editing = m_checkout->editingInvoice();
    if (editing && editing->soldLines.contains(line.serial)) {
        sellLineId = editing->soldLines.value(line.serial).value(QStringLiteral("id"));
    }
    rec.insert(QStringLiteral("sell_line_id"), sellLineId);
    return rec;
}

QCoro::Task<void> InvoiceLineActions::removeLine(RetailLine line)
{
    const std::shared_ptr<InvoiceLineActions> keep = keepAlive();
    if (!m_checkout || !m_checkout->isLive()) {
        co_return;
    }
    const auto& editing = m_checkout->editingInvoice();
    // Only lines the invoice had when it was opened for correction need an answer; other lines are
    // removed without a question.
    if (editing && editing->originalSerials.contains(line.serial)) {
        if (!m_host.askDisposition) {
            co_return;
        }
        const std::optional<QString> answer = co_await m_host.askDisposition(line);
        // The editor may have closed or the checkout stopped being live while the question was
        // open, so both are tested again before anything is recorded.
        if (!answer || !shown() || !m_checkout->isLive()) {
            co_return;
        }
        std::optional<QVariantMap> damaged;
        if (*answer == QStringLiteral("damaged")) {
            // A failed capture is logged and the removal goes on without a record, so an
            // unreadable list does not block it.
            try {
                damaged = damagedRecord(line);
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] damaged-line capture failed: ")
                                            + QString::fromUtf8(e.what());
            }
        }
        m_checkout->recordLineRemoval(line.serial, *answer, damaged);
    }
    co_await KioskCartOps::removeLineBySerial(line.serial);
    co_await refresh();
}

namespace KioskCartOps {

QCoro::Task<bool> removeLineBySerial(qint64 serial)
{
    const CartChange change = co_await CartRuntime::service().removeLine(serial);
    co_return !change.failed();
}

} // namespace KioskCartOps
