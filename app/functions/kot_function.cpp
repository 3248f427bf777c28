#include "functions/kot_function.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>

namespace {

struct KotRecord {
    QList<KOTFunction::Call> calls;
    std::optional<QString> failure;
};

KotRecord& kotRecord()
{
    static KotRecord record;
    return record;
}

const bool g_kotReset = [] {
    platform::onReset([] { kotRecord() = KotRecord(); });
    return true;
}();

QString storedKotText(const QString& key)
{
    return platform::preferences().getString(key).value_or(QString());
}

} // namespace

QCoro::Task<std::optional<QString>> KOTFunction::startKotPrint(QPointer<QWidget>, QString invoiceNo,
                                                               OrderedJson lines, QString waiterName,
                                                               OrderedJson heldQuantities,
                                                               QString tableId, QString, QString)
{
    Call call;
    // The order's identity is read from the blackboard, as the hold and the sale leave it.
    const QString kdsInvoice = storedKotText(QStringLiteral("kds_invoice_no"));
    const QString kdsLocal = storedKotText(QStringLiteral("kds_local_invoice_no"));
    call.printedNumber = !kdsInvoice.isEmpty() ? kdsInvoice : !kdsLocal.isEmpty() ? kdsLocal : invoiceNo;
    call.invoiceNo = invoiceNo;
    call.lines = lines;
    call.waiterName = waiterName;
    call.heldQuantities = heldQuantities;
    call.tableId = tableId;
    call.orderId = storedKotText(QStringLiteral("order_id"));
    call.tableName = storedKotText(QStringLiteral("table_name"));
    const QString customer = storedKotText(QStringLiteral("customer_name"));
    call.customerName = customer.isEmpty() ? QStringLiteral("Walk-In Customer") : customer;
    kotRecord().calls.append(call);
    qInfo().noquote() << QStringLiteral("[KOT] order %1: %2 line(s) for the kitchen (ticket printing "
                                        "comes with the kitchen printers)")
                             .arg(call.printedNumber)
                             .arg(lines.items().size());
    co_return kotRecord().failure;
}

const QList<KOTFunction::Call>& KOTFunction::calls()
{
    return kotRecord().calls;
}

void KOTFunction::setFailure(std::optional<QString> failure)
{
    kotRecord().failure = std::move(failure);
}
