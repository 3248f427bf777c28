/*
 * Records each kitchen call in process memory and hands the order to kitchen_routing as one Send.
 * startKotPrint records first, then answers with the forced failure if one is set, finishes with
 * no failure on a retail till, and otherwise fills the Send from its arguments and the stored
 * preferences and returns what the routing run answers. The recorded calls and the forced failure
 * live in one static KotRecord, which calls() and setFailure() reach as well.
 */
#include "functions/kot_function.h"

#include "functions/printing/kitchen_routing.h"
#include "platform/platform_services.h"
#include "services/terminal_identity.h"
#include "tab/shell_prefs.h"
#include "utils/retail_pos.h"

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

// The constant exists for its initializer, which registers the reset during static initialization.
// The reset assigns a fresh KotRecord, so the forced failure goes together with the calls and
// cannot leak into the next run.
const bool g_kotReset = [] {
    platform::onReset([] { kotRecord() = KotRecord(); });
    return true;
}();

void recordCall(const QString& invoiceNo, const OrderedJson& lines, const QString& waiterName,
                const OrderedJson& alreadySent, const QString& tableId)
{
    KOTFunction::Call call;
    const QString kdsInvoice = shell_prefs::readText(QStringLiteral("kds_invoice_no"));
    const QString kdsLocal = shell_prefs::readText(QStringLiteral("kds_local_invoice_no"));
    // The first non-empty number wins: with no kds number, a local "A12" and invoiceNo "B7", the
    // result is "A12". startKotPrint picks ticketInvoice by the same rule; keep the two alike, or
    // the record shows another number than the ticket.
    call.printedNumber = !kdsInvoice.isEmpty() ? kdsInvoice : !kdsLocal.isEmpty() ? kdsLocal : invoiceNo;
    call.invoiceNo = invoiceNo;
    call.lines = lines;
    call.waiterName = waiterName;
    call.heldQuantities = alreadySent;
    call.tableId = tableId;
    call.orderId = shell_prefs::readText(QStringLiteral("order_id"));
    call.tableName = shell_prefs::readText(QStringLiteral("table_name"));
    const QString customer = shell_prefs::readText(QStringLiteral("customer_name"));
    call.customerName = customer.isEmpty() ? QStringLiteral("Walk-In Customer") : customer;
    QList<KOTFunction::Call>& calls = kotRecord().calls;
    calls.append(call);
    // The new call is appended before trimming, so the 21st call pushes out the oldest and the
    // list keeps its order from oldest to newest.
    while (calls.size() > 20) {
        calls.removeFirst();
    }
}

} // namespace

const QList<KOTFunction::Call>& KOTFunction::calls()
{
    return kotRecord().calls;
}

void KOTFunction::setFailure(std::optional<QString> failure)
{
    kotRecord().failure = std::move(failure);
}

QCoro::Task<std::optional<QString>> KOTFunction::startKotPrint(QPointer<QWidget> context,
                                                               QString invoiceNo, OrderedJson lines,
                                                               QString waiterName,
                                                               OrderedJson alreadySent,
                                                               QString tableId, QString printMode,
                                                               QString orderNote)
{
    // Must come before the early returns, so that calls which send nothing still show in calls(),
    // and before `lines` and `alreadySent` are moved from below.
    recordCall(invoiceNo, lines, waiterName, alreadySent, tableId);
    if (kotRecord().failure) {
        co_return kotRecord().failure;
    }
    const bool retail = co_await retail_pos::retailPosFromPrefs(context);
    if (retail) {
        co_return std::nullopt;
    }
    kitchen_routing::Send s;
    s.role = co_await AppTypeDetector::instance().getAppType();
    s.context = context;
    // Routing is handed an array in both fields; a value of another kind, such as a null, is
    // replaced by an empty array.
    s.lines = lines.isArray() ? std::move(lines) : OrderedJson::array();
    s.alreadySent = alreadySent.isArray() ? std::move(alreadySent) : OrderedJson::array();
    s.waiterName = waiterName;
    s.rowWaiter = waiterName;
    s.replacementWaiter = waiterName;
    s.tableId = tableId.isEmpty() ? OrderedJson() : OrderedJson(tableId);
    s.printMode = printMode;
    s.orderNote = orderNote;
    s.fallbackStaff = shell_prefs::readText(QStringLiteral("_name"));

    // The order's context, read once.
    s.tableShown = shell_prefs::readText(QStringLiteral("table_name"));
    s.orderId = shell_prefs::readText(QStringLiteral("order_id"));
    s.kdsInvoiceNo = shell_prefs::readText(QStringLiteral("kds_invoice_no"));
    s.localInvoiceNo = shell_prefs::readText(QStringLiteral("kds_local_invoice_no"));
    s.ticketInvoice = !s.kdsInvoiceNo.isEmpty()     ? s.kdsInvoiceNo
                      : !s.localInvoiceNo.isEmpty() ? s.localInvoiceNo
                                                    : invoiceNo;
    const QString customer = shell_prefs::readText(QStringLiteral("customer_name"));
    s.customerName = customer.isEmpty() ? kitchen_routing::kWalkIn : customer;
    // An id that is not stored goes out as 0.
    s.businessId = shell_prefs::readInt(QStringLiteral("bid")).value_or(0);
    s.locationId = shell_prefs::readInt(QStringLiteral("location_id")).value_or(0);
    s.kdsEnabled = shell_prefs::readBool(QStringLiteral("isKdsEnabled"));
    s.kotEnabled = shell_prefs::readBool(QStringLiteral("isKotEnabled"));
    const std::optional<QString> failure = co_await kitchen_routing::run(std::move(s));
    co_return failure;
}
