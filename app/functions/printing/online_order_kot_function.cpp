/*
 * Gathers an online order's kitchen send from the call's arguments and the stored shell
 * preferences, passes it to kitchen_routing::run and then refreshes the app. The preferences are
 * read before the first wait, so the send works from one fixed picture of the order. The refresh
 * follows whether or not a ticket failed, and the failure goes back to the caller.
 */
#include "functions/printing/online_order_kot_function.h"

#include "functions/printing/kitchen_routing.h"
#include "tab/shell_prefs.h"

QCoro::Task<std::optional<QString>> OnlineOrderKotFunction::startKotPrint(
    QPointer<QWidget> context, CommonFunctions::Refresh refresh, OrderedJson lines,
    QString waiterName, OrderedJson alreadySent, QString tableId, QString orderFrom, QString notes,
    QString printMode, QString orderType, QString deliveryType)
{
    // The order's context is read once, before the reset at the end can clear it.
    kitchen_routing::Send s;
    s.online = true;
    s.context = context;
    // Anything but an array becomes an empty one, so the routing receives a list in both fields.
    s.lines = lines.isArray() ? std::move(lines) : OrderedJson::array();
    s.alreadySent = alreadySent.isArray() ? std::move(alreadySent) : OrderedJson::array();
    s.waiterName = waiterName;
    s.rowWaiter = shell_prefs::readText(QStringLiteral("selected_waiter"));
    s.replacementWaiter = waiterName;
    // No table is stored as JSON null instead of an empty text, while tableShown keeps the plain
    // text for the ticket.
    s.tableId = tableId.isEmpty() ? OrderedJson() : OrderedJson(tableId);
    s.tableShown = tableId;
    s.printMode = printMode;
    s.orderNote = notes;
    s.orderType = orderType;
    s.deliveryType = deliveryType;
    s.orderFrom = orderFrom;
    s.fallbackStaff = shell_prefs::readText(QStringLiteral("user_id"));
    s.orderId = shell_prefs::readText(QStringLiteral("order_id"));
    s.kdsInvoiceNo = shell_prefs::readText(QStringLiteral("kds_invoice_no"));
    s.localInvoiceNo = shell_prefs::readText(QStringLiteral("kds_local_invoice_no"));
    s.ticketInvoice = shell_prefs::readText(QStringLiteral("invoice_no"));
    const QString customer = shell_prefs::readText(QStringLiteral("customer_name"));
    s.customerName = customer.isEmpty() ? kitchen_routing::kWalkIn : customer;
    s.businessId = shell_prefs::readInt(QStringLiteral("bid")).value_or(0);
    s.locationId = shell_prefs::readInt(QStringLiteral("location_id")).value_or(0);
    s.kdsEnabled = shell_prefs::readBool(QStringLiteral("isKdsEnabled"));
    s.kotEnabled = shell_prefs::readBool(QStringLiteral("isKotEnabled"));
    const std::optional<QString> failure = co_await kitchen_routing::run(std::move(s));

    // An empty callback is allowed and skipped; a set one is called with a do-nothing function.
    if (refresh) {
        refresh([] {});
    }
    CommonFunctions::refreshApp(context, refresh); // runs on after this send has completed
    co_return failure;
}
