/*
 * Copies a sale into one of the slots for new documents and tells the user how it went.
 * duplicateSaleAndOpen() calls duplicateSale(), which fetches the lines when the sale came without
 * them and then queues copyIntoSlot() on SalesLoadQueue. There the slot is reset first, then
 * filled with the customer, lines, money and date in that order. The steps are asynchronous, so
 * the screen can be destroyed in between: widgets are held in QPointer and tested again after
 * waiting.
 */
#include "retail/sales/duplicate_sale.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/theme/retail_theme.h"
#include "retail/windows/r_window_manager.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QDate>
#include <QJsonArray>

namespace {

// The text of a backend value ("" for none, a list or a map).
QString textIn(const QJsonValue& v)
{
    return taxvalues::textOf(v).value_or(QString());
}



// The copy's body once the target slot may be replaced; run through the sales load queue.
QCoro::Task<std::optional<bool>> copyIntoSlot(QPointer<QWidget> context, QJsonObject sale,
                                              SaleCopy copy, bool keepDate)
{
    const QString key = saleCopySlot(copy);
    if (RetailCheckout::hasSlot(key)) {
        const RetailCheckout& target = RetailCheckout::slot(key);
        // Asks only when the slot holds lines and has no invoice under edit; otherwise the work
        // goes straight to the reset below.
        if (!target.editingInvoice() && target.holdsLines()) {
            const QString detail =
                copy == SaleCopy::salesOrder
                    ? QStringLiteral("A sales order is already being written. Starting the copy "
                                     "there discards it.")
                    : QStringLiteral("An invoice is already being written in New Invoice. "
                                     "Starting the copy there discards it.");
            QWidget* on = context.data();
            const bool discard = co_await confirmDiscardChanges(on, detail);
            // The screen may have closed while the question was open, so this is tested before the
            // answer: a closed screen gives false, not none.
            if (!context) {
                co_return false;
            }
            if (!discard) {
                co_return std::nullopt;
            }
        }
    }
    RetailCheckout* slot = co_await RetailCheckout::useSlot(key);
    co_await slot->resetSaleState();
    // Set after the reset so that it cannot clear them; an invoice leaves both false.
    slot->quotationDraft = copy == SaleCopy::quotation;
    slot->salesOrderDraft = copy == SaleCopy::salesOrder;

    const QString contactId = textIn(sale.value(QStringLiteral("contact_id"))).trimmed();
    // A sale without a contact, or one for the walk-in contact, writes no customer into the
    // preferences.
    if (!contactId.isEmpty() && !WalkInContact::matches(contactId)) {
        const QVariantMap tx = sale.toVariantMap();
        const QString name = co_await resolveTxCustomerName(tx);
        co_await platform::preferences().setString(QStringLiteral("customer_id"), contactId);
        co_await platform::preferences().setString(QStringLiteral("customer_name"), name);
    }
    // restoreSellLines() below takes a raw pointer, so the screen is tested after the awaits above
    // and just before that use.
    if (!context) {
        co_return false;
    }
    const QVariantList lines = copiedSellLines(sale);
    QWidget* on = context.data();
    const QMap<qint64, QVariantMap> restored = co_await restoreSellLines(on, lines);
    // One restored line is enough to go on. With none, the slot is reset again so that a failed
    // copy is not left half set up.
    if (restored.isEmpty()) {
        co_await slot->resetSaleState();
        co_return false;
    }
    const QVariantMap saleMap = sale.toVariantMap();
    co_await restoreDocumentMoney(saleMap, lines, true);
    if (!slot->typedInvoiceNo.isEmpty()) {
        co_await slot->setTypedInvoiceNo(QString());
    }
    if (keepDate) {
        const QString text = textIn(sale.value(QStringLiteral("transaction_date"))).trimmed();
        // Only the date part is read: "2024-03-05 14:30:00" gives 5 March 2024. An unreadable date
        // leaves the slot's own date in place.
        QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid()) {
            co_await slot->setDocumentDate(date);
        }
    }
    co_return true;
}

} // namespace

QString saleCopyNoun(SaleCopy copy)
{
    switch (copy) {
    case SaleCopy::quotation:
        return QStringLiteral("quotation");
    case SaleCopy::salesOrder:
        return QStringLiteral("sales order");
    case SaleCopy::invoice:
        break;
    }
    return QStringLiteral("invoice");
}

QString saleCopySlot(SaleCopy copy)
{
    switch (copy) {
    case SaleCopy::quotation:
        return RetailCheckout::kNewEstimate;
    case SaleCopy::salesOrder:
        return RetailCheckout::kNewSalesOrder;
    case SaleCopy::invoice:
        break;
    }
    return RetailCheckout::kNewInvoice;
}

QVariantList copiedSellLines(const QJsonObject& sale)
{
    QVariantList out;
    for (const QJsonValue& v : sale.value(QStringLiteral("sell_lines")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        QVariantMap line = v.toObject().toVariantMap();
        line.remove(QStringLiteral("so_line_id"));
        out << line;
    }
    return out;
}

QCoro::Task<std::optional<bool>> duplicateSale(QPointer<QWidget> context, QJsonObject sale,
                                               SaleCopy copy, bool keepDate)
{
    // A sale without a `sell_lines` array is fetched in full by id. If it has no id or the fetch
    // fails, the work goes on with the sale as given, and copiedSellLines() then finds no lines.
    if (!sale.value(QStringLiteral("sell_lines")).isArray()) {
        if (const std::optional<qint64> id = taxvalues::idOf(sale.value(QStringLiteral("id")))) {
            const RetailResult<QJsonObject> full = co_await RetailApi::instance().sellById(*id);
            if (full.ok() && !full.data().value_or(QJsonObject()).isEmpty()) {
                sale = *full.data();
            }
        }
    }
    if (!context) {
        co_return false;
    }
    // Captured by value because the task may have to wait for its turn. copyIntoSlot() also takes
    // its arguments by value, so its coroutine does not depend on the lambda's captures staying
    // alive.
    std::function<QCoro::Task<std::optional<bool>>()> task = [context, sale, copy, keepDate] {
        return copyIntoSlot(context, sale, copy, keepDate);
    };
    const std::optional<bool> done = co_await SalesLoadQueue::run<std::optional<bool>>(task);
    co_return done;
}

QCoro::Task<void> duplicateSaleAndOpen(QPointer<QWidget> context, QJsonObject sale, SaleCopy as,
                                       bool keepDate)
{
    QString ref = textIn(sale.value(QStringLiteral("invoice_no")));
    if (ref.isEmpty()) {
        ref = textIn(sale.value(QStringLiteral("ref_no")));
    }
    // Looked up before the await, while `context` can still be followed; afterwards it may be gone
    // though the navigation and the window remain.
    const QPointer<RetailNavState> nav(context ? RetailNavScope::maybeOf(context) : nullptr);
    const QPointer<QWidget> host(context ? context->window() : nullptr);
    const std::optional<bool> done = co_await duplicateSale(context, sale, as, keepDate);
    // The user chose to keep the slot's contents, so there is no message and no navigation.
    if (!done) {
        co_return;
    }
    if (!*done) {
        if (host) {
            showSnackBar(host,
                         QStringLiteral("Could not copy ") + ref +
                             QStringLiteral(": none of its items are in this device's catalogue yet."),
                         std::chrono::seconds(4), RetailTheme::error());
        }
        co_return;
    }
    if (nav) {
        nav->go(RetailModule::sales, saleCopySlot(as));
    }
    if (host) {
        showSnackBar(host,
                     QStringLiteral("A new ") + saleCopyNoun(as) + QStringLiteral(", copied from ") +
                         ref + QStringLiteral(". Change what differs, then save — ") + ref +
                         QStringLiteral(" is unchanged."),
                     std::chrono::seconds(4));
    }
}
