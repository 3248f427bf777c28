/*
 * Fetches a held order from the server by its id and hands its product lines to the kitchen
 * printing in KOTFunction. holdKOT awaits the local coroutine reprint, which sends the request,
 * sorts out the shapes an answer can take, fills in table, invoice number and waiter, and then
 * awaits the print. Failures travel as text in the optional result, with an empty optional meaning
 * no failure; reprint returns them unlogged and holdKOT writes the warning.
 */
#include "functions/printing/print_hold_kot_function.h"

#include "functions/kot_function.h"
#include "tab/register_request.h"
#include "tab/shell_prefs.h"
#include "utils/ordered_json.h"

#include <QDebug>
#include <QUrlQuery>

namespace {

// Takes its arguments by value because it suspends at the request and again at the print; the
// copies live in the coroutine and stay valid across both waits.
QCoro::Task<std::optional<QString>> reprint(QString orderId, QPointer<QWidget> context)
{
    qInfo().noquote() << QStringLiteral(
        "Local data not available, falling back to server API for KOT printing");
    QUrlQuery query;
    // A location or business id missing from the preferences is sent as 0, so the request still
    // goes out.
    query.addQueryItem(QStringLiteral("location_id"),
                       QString::number(shell_prefs::readInt(QStringLiteral("location_id")).value_or(0)));
    query.addQueryItem(QStringLiteral("business_id"),
                       QString::number(shell_prefs::readInt(QStringLiteral("bid")).value_or(0)));
    query.addQueryItem(QStringLiteral("order_id"), orderId);
    QUrl url = RegisterRequest::urlFor(HoldKotPrint::kPath);
    url.setQuery(query);
    const HttpAnswer answer =
        co_await RegisterRequest::send(QByteArrayLiteral("GET"), url, QByteArray(), HoldKotPrint::kTimeout);
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        // The seconds are written out in this text, so it has to change together with kTimeout.
        co_return QStringLiteral("no answer from the server within 10 seconds");
    }
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        co_return QStringLiteral("Network error: ") + answer.error;
    }
    QString why;
    const std::optional<OrderedJson> decoded = OrderedJson::parse(QString::fromUtf8(answer.body), &why);
    if (!decoded) {
        co_return QStringLiteral("the server's answer is not JSON: ") + why;
    }
    qInfo().noquote() << QStringLiteral("Server response: ") + decoded->toJson().left(2000);
    const OrderedJson& value = *decoded;

    const auto isError = [](const OrderedJson& v) {
        return v.isObject() && v.value(u"error").parseInt() == 1;
    };
    // Errors are looked for before rows, since an answer can be an array whose first element is an
    // error object; without this check that element would be taken for the order.
    if (value.isArray()) {
        if (value.items().empty()) {
            co_return HoldKotPrint::kEmptyAnswer;
        }
        const OrderedJson& first = value.items().front();
        if (isError(first)) {
            const OrderedJson& msg = first.value(u"msg");
            co_return msg.isNull() || msg.text().isEmpty() ? HoldKotPrint::kNotFound : msg.text();
        }
    } else if (isError(value)) {
        const OrderedJson& msg = value.value(u"msg");
        co_return msg.isNull() ? HoldKotPrint::kNotFound : msg.text();
    }
    // Two shapes carry rows: the answer itself when it is an array, or the `data` member of an
    // object. The pointer refers into `decoded`, which has to outlive it.
    const OrderedJson* rows = value.isArray()                              ? &value
                              : value.isObject() && value.contains(u"data") ? &value.value(u"data")
                                                                            : nullptr;
    if (!rows || !rows->isArray() || rows->items().empty()) {
        co_return HoldKotPrint::kNoData;
    }
    const OrderedJson& row = rows->items().front();
    if (row.isNull()) {
        co_return std::nullopt;
    }
    // The held sale may come as an object or as its JSON text.
    OrderedJson held = row.value(u"hold_sell_json");
    // Text that does not parse is replaced by a default value, leaving the object check below to
    // report it.
    if (held.isString()) {
        held = OrderedJson::parse(held.toString()).value_or(OrderedJson());
    }
    if (!held.isObject()) {
        co_return QStringLiteral("the held order's hold_sell_json is not an object");
    }
    const OrderedJson& table = held.value(u"table_id");
    // A table id of 0 counts as no table and is passed on as an empty string.
    const QString tableId =
        table.isNull() || table.text() == QLatin1String("0") ? QString() : table.text();
    const OrderedJson& invoice = row.value(u"invoice_no");
    const QString invoiceNo = invoice.isNull() ? QStringLiteral("0") : invoice.text();
    const OrderedJson& waiterValue = row.value(u"waiter_name");
    // The row's own waiter_name wins when it is present and not null, even if it is empty; the
    // selected_waiter preference is read only otherwise. An empty result of either kind then falls
    // back to user_id, and without that nothing is printed.
    QString waiter = row.contains(u"waiter_name") && !waiterValue.isNull()
                         ? waiterValue.text()
                         : shell_prefs::readText(QStringLiteral("selected_waiter"));
    if (waiter.isEmpty()) {
        waiter = shell_prefs::readText(QStringLiteral("user_id"));
        if (waiter.isEmpty()) {
            co_return QStringLiteral("no waiter name: the preference user_id is not set");
        }
    }
    // The held products go over as they are. A failure comes back unchanged, so holdKOT logs the
    // kitchen routing's own message.
    const std::optional<QString> failed = co_await KOTFunction::startKotPrint(
        context, invoiceNo, held.value(u"products"), waiter, OrderedJson::array(), tableId,
        QStringLiteral("holdPrint"), QString());
    if (failed) {
        co_return failed;
    }
    qInfo().noquote() << QStringLiteral("KOT printing completed successfully from server data");
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> HoldKotPrint::holdKOT(QString orderId,
                                                          QPointer<QWidget> context)
{
    // Awaiting here puts the logging in one place: each failure exit of reprint passes through it,
    // and the caller still receives the text.
    const std::optional<QString> failure = co_await reprint(std::move(orderId), context);
    if (failure) {
        qWarning().noquote() << QStringLiteral("Error in holdKOT: ") + *failure;
    }
    co_return failure;
}
