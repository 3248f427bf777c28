// Resuming a held sale: it becomes the New Invoice, to be finished and charged.
#include "retail/sales/invoice_edit_loader.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/sales_order_loader.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_contact_resolver.h"

#include <QPointer>

namespace {

// An absent, invalid or null value reads as empty text, so the callers below need only test for
// emptiness.
QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// False means the sale was not resumed: either the current New Invoice may not be replaced, or no
// line could be restored. The slot is reset before the loaded sale's keys are written, so nothing
// of the last sale mixes in.
QCoro::Task<bool> resumeHeld(QPointer<QWidget> context, QVariantMap held)
{
    if (!(co_await mayReplaceNewInvoice(context.data()))) {
        co_return false;
    }
    RetailCheckout* doc = co_await RetailCheckout::useSlot(RetailCheckout::kNewInvoice);
    co_await doc->resetSaleState();

    QString number = textOf(held.value(QStringLiteral("invoice_no")));
    if (number.isEmpty()) {
        number = QStringLiteral("—");
    }
    const QString customerName = co_await resolveTxCustomerName(held);
    const QString id = textOf(held.value(QStringLiteral("id")));
    const QString flutterNo = textOf(held.value(QStringLiteral("flutter_invoice_no")));
    const QString contactId = textOf(held.value(QStringLiteral("contact_id"))).trimmed();
    co_await writeLoadedSaleKeys(id, flutterNo, number, contactId, customerName);

    const QVariant linesValue = held.value(QStringLiteral("sell_lines"));
    // Anything but a real list counts as no lines, which ends in the false return below.
    const QVariantList lines =
        linesValue.typeId() == QMetaType::QVariantList ? linesValue.toList() : QVariantList();
    const QMap<qint64, QVariantMap> restored = co_await restoreSellLines(context.data(), lines);
    if (restored.isEmpty()) {
        // Without lines there is no sale to finish, so the half-loaded slot is reset again.
        co_await doc->resetSaleState();
        co_return false;
    }
    // A held sale's "additional_notes" is the name it was held under, not a note: it stays off
    // the document.
    QVariantMap money = held;
    // Removed from a copy, because the name is still read from `held` for `resumedHeldSale`.
    money.remove(QStringLiteral("additional_notes"));
    co_await restoreDocumentMoney(money, lines, true);
    doc->resumedHeldSale =
        RetailHeldSaleRef{id, textOf(held.value(QStringLiteral("additional_notes"))).trimmed(), number};
    RetailCheckout::scheduleSave();
    co_return true;
}

} // namespace

QCoro::Task<bool> loadHeldSaleForResume(QWidget* context, QVariantMap heldSale)
{
    // The widget may be destroyed while the load waits its turn; the guarded pointer then reads
    // null instead of dangling.
    QPointer<QWidget> screen(context);
    std::function<QCoro::Task<bool>()> task = [screen, heldSale]() { return resumeHeld(screen, heldSale); };
    const bool loaded = co_await SalesLoadQueue::run<bool>(task);
    co_return loaded;
}
