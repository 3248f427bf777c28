/*
 * Splits an order's lines over the rows of `kots`, keeps one kitchen-display row per ticket in
 * `kds_data` and prints each ticket on its own printer. `run` lines up the sends of one order and
 * hands each to `runTickets`, which reads the mappings and products once and then works ticket by
 * ticket: route the lines, build the display items, `writeRow`, `printTicket`. The display write
 * comes before the print, and a failed write does not hold the print back. The `Send` travels
 * through all steps, and its `online` flag picks between the two sets of rules for routing,
 * comparing and storing.
 */
#include "functions/printing/kitchen_routing.h"

#include "Local_db/local_db.h"
#include "database_helper/local_db_engine.h"
#include "cart/qty.h"
#include "functions/cart_write_queue.h"
#include "functions/client_server_helper.h"
#include "functions/common_functions.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/kot_ticket.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <memory>

namespace kitchen_routing {
namespace {

const QString kTag = QStringLiteral("[KOT_DEBUG] ");

// A row of `kots`. `name` is the key into the mappings and into `kds_data.kot_name`; an online
// send finds its printer by `printerId`, any other send by `printerName`.
struct KitchenTicketRow {
    qint64 id = 0;
    QString name;
    QString printerName;
    QString printerId;
};

// kot_name → the ids its mapping takes.
using Mapping = QHash<QString, QSet<QString>>;

// The mapping tables as `readMapping` returns them, read once per send. The ids are in
// `mappingKey` form, so a lookup must use the same form.
struct Mappings {
    Mapping categories;
    Mapping products;
    Mapping foodTypes;
};

// What routing needs of a catalogue product, both values in `mappingKey` form. An empty text means
// the product has no such value and must not match a mapping.
struct ProductFacts {
    QString categoryId;
    QString foodType;
};

// A key of a mapping: a whole number as its digits, any other value trimmed.
QString mappingKey(const QVariant& v)
{
    // NULL becomes the empty key, which the routing leaves out of its category and food type
    // matches.
    if (!v.isValid() || v.isNull()) {
        return QString();
    }
    const QString text = v.toString().trimmed();
    // Databases and JSON may hold the same id as 7, "7" or "7.0"; all of them become "7" and meet
    // in a mapping. "7.5" differs from its whole part 7 and stays as text, as does a word.
    if (const std::optional<double> d = parseDoubleText(text);
        d && *d == static_cast<double>(static_cast<qint64>(*d))) {
        return QString::number(static_cast<qint64>(*d));
    }
    return text;
}

// One after another per order: the sends of an order share a queue while any of them runs.
QHash<QString, std::shared_ptr<CartWriteQueue>>& orderQueues()
{
    // A static inside the function is built on first use, so the map exists whenever the reset
    // callback or `run` asks for it.
    static QHash<QString, std::shared_ptr<CartWriteQueue>> queues;
    return queues;
}

// The value is of no interest; its initializer registers the reset callback once at program start.
// Clearing the map does not destroy a queue in use, because `run` holds its own shared pointer to
// it.
const bool g_orderQueuesReset = [] {
    platform::onReset([] { orderQueues().clear(); });
    return true;
}();

} // namespace

// Runs a read through `LocalDB`, whatever the role. The caller gets only `value`, not the error,
// so it cannot tell a failed read from a result by the return alone.
QCoro::Task<DbRows> executeQuery(QString sql, QVariantList args, QString role)
{
    // The address is looked up only to log why a client till may get nothing; the statement goes
    // on to `LocalDB` in either case.
    if (role == AppTypeDetector::kClient) {
        // A client till's facade forwards every statement to the server till it is paired
        // with; without a configured server address it has nothing to ask and answers empty.
        const DbResult<QString> address = ClientServerHelper::getLocalServerUrl();
        if (address.failed) {
            qInfo().noquote() << kTag + address.error;
        }
    }
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    co_return rows.value;
}

namespace {

// Takes its arguments by value so that they live in the coroutine's own frame while the query is
// suspended.
QCoro::Task<DbRows> readRows(QString sql, QVariantList args, QString role)
{
    const DbRows rows = co_await executeQuery(std::move(sql), std::move(args), std::move(role));
    co_return rows;
}

// Reads a mapping table into sets of ids by ticket name. Table and column names cannot be bound as
// SQL parameters and are put into the text, so pass only fixed names from the code.
QCoro::Task<Mapping> readMapping(QString table, QString column, QString role)
{
    const QString sql = QStringLiteral("SELECT kot_name, %1 FROM %2").arg(column, table);
    const DbRows rows = co_await readRows(sql, QVariantList(), role);
    Mapping m;
    for (const DbRow& r : rows) {
        // Several rows of one ticket gather in one set, and a repeated id counts once. Rows (Bar,
        // 3), (Bar, 3.0) and (Bar, 5) give Bar → {"3", "5"}.
        m[r.value(QStringLiteral("kot_name")).toString()].insert(mappingKey(r.value(column)));
    }
    co_return m;
}

// Puts the same text in the log and in a notice on screen. The `QPointer` turns null when its
// widget is destroyed, so no stale pointer is passed on after a long wait.
void reportFailure(const QString& text, const QPointer<QWidget>& context)
{
    qWarning().noquote() << kTag + text;
    CommonFunctions::toastMsg(text, context.data());
}

// The item of `products_data` / `products_data_all`, in its key order.
OrderedJson kitchenItem(const OrderedJson& line, OrderedJson updatedQty, bool checked,
                        OrderedJson quantity)
{
    auto copied = [&line](QStringView key) { return line.value(key); };
    // Only an empty string is swapped for a default value; numbers, arrays and filled texts pass
    // through as they are.
    auto nullWhenEmpty = [&line](QStringView key) -> OrderedJson {
        const OrderedJson& v = line.value(key);
        return v.isString() && v.toString().isEmpty() ? OrderedJson() : v;
    };
    OrderedJson item = OrderedJson::object();
    item.insert(QStringLiteral("updated_qty"), std::move(updatedQty));
    item.insert(QStringLiteral("is_checked"), checked);
    item.insert(QStringLiteral("product_id"), copied(u"product_id"));
    item.insert(QStringLiteral("product_name"), copied(u"product_name"));
    item.insert(QStringLiteral("tax_rate_id"), copied(u"tax_rate_id"));
    item.insert(QStringLiteral("variation_id"), copied(u"variation_id"));
    item.insert(QStringLiteral("variation_name"), nullWhenEmpty(u"variation_name"));
    item.insert(QStringLiteral("quantity"), std::move(quantity));
    item.insert(QStringLiteral("unit_price"), copied(u"unit_price"));
    item.insert(QStringLiteral("price_inc_tax"), copied(u"price_inc_tax"));
    item.insert(QStringLiteral("discount_type"), copied(u"discount_type"));
    item.insert(QStringLiteral("discount_amount"), copied(u"discount_amount"));
    item.insert(QStringLiteral("note"), nullWhenEmpty(u"note"));
    item.insert(QStringLiteral("modifier_name"), nullWhenEmpty(u"modifier_name"));
    item.insert(QStringLiteral("modifier"), nullWhenEmpty(u"modifier"));
    item.insert(QStringLiteral("modifier_set_id"), nullWhenEmpty(u"modifier_set_id"));
    item.insert(QStringLiteral("modifier_price"), nullWhenEmpty(u"modifier_price"));
    item.insert(QStringLiteral("modifier_quantity"), nullWhenEmpty(u"modifier_quantity"));
    return item;
}

QString textForm(const OrderedJson& v)
{
    return kot_ticket::textForm(v);
}

// The resend rule for one line against the stored items of the order and ticket.
void resendItems(OrderedJson& line, const OrderedJson& alreadySent, const OrderedJson& stored,
                 OrderedJson& productsData)
{
    // Ids are compared in text form, so a sent id 12 matches a line's "12". For each match in both
    // lists, `is_match` is set and `updated_qty` becomes what the display has to show; an item is
    // appended only where there is something to show.
    const QString id = textForm(line.value(u"product_id"));
    const OrderedJson quantity = line.value(u"quantity");
    for (const OrderedJson& entry : alreadySent.items()) {
        if (textForm(entry.value(u"prod_id")) != id) {
            continue;
        }
        for (const OrderedJson& item : stored.items()) {
            // A stored number never equals the line's id text.
            const OrderedJson& storedId = item.value(u"product_id");
            if (!storedId.isString() || storedId.toString() != id) {
                continue;
            }
            line.insert(QStringLiteral("is_match"), true);
            const OrderedJson& checked = item.value(u"is_checked");
            // A checked stored item counts as already passed on, so only the increase goes out. An
            // unchecked one sends the full quantity again.
            if (checked.isBool() && checked.toBool()) {
                const OrderedJson& sent = entry.value(u"updated_qty");
                // With 2 sent and 5 now, the line gets `updated_qty` "3" and an item of 3 is
                // added. With 2 and 2 nothing is added, and with 5 sent and 2 now neither branch
                // runs: a decrease adds no item and leaves `updated_qty` alone.
                if (textForm(sent) == textForm(quantity)) {
                    line.insert(QStringLiteral("updated_qty"), textForm(quantity));
                } else if (qtyParse(sent.toVariant()) < qtyParse(quantity.toVariant())) {
                    const QString diff = qtyToString(qtyParse(quantity.toVariant()) -
                                                     qtyParse(sent.toVariant()));
                    line.insert(QStringLiteral("updated_qty"), diff);
                    productsData.append(kitchenItem(line, diff, false, diff));
                }
            } else {
                line.insert(QStringLiteral("updated_qty"), quantity);
                productsData.append(kitchenItem(line, quantity, false, textForm(quantity)));
            }
        }
    }
    // Still false when the product was not sent before or has no stored item on this ticket; the
    // line then goes to the display as new, with its full quantity. This relies on the caller
    // having set `is_match` to false first.
    if (!line.value(u"is_match").toBool()) {
        productsData.append(kitchenItem(line, quantity, false, quantity));
    }
}

// Marks the lines whose product was sent before (the register's step after the row).
void markSentLines(OrderedJson& products, const OrderedJson& alreadySent)
{
    // Works from `alreadySent` alone, without the stored display items. A line that `resendItems`
    // gave its full quantity because the stored item was unchecked therefore gets the difference
    // here: with 2 sent and 5 now, the display shows 5 and the print record carries "3".
    for (OrderedJson& line : products.items()) {
        const QString id = textForm(line.value(u"product_id"));
        const OrderedJson quantity = line.value(u"quantity");
        for (const OrderedJson& entry : alreadySent.items()) {
            if (textForm(entry.value(u"prod_id")) != id) {
                continue;
            }
            line.insert(QStringLiteral("is_match"), true);
            const OrderedJson& sent = entry.value(u"updated_qty");
            if (textForm(sent) == textForm(quantity)) {
                line.insert(QStringLiteral("updated_qty"), textForm(quantity));
            } else if (qtyParse(sent.toVariant()) < qtyParse(quantity.toVariant())) {
                line.insert(QStringLiteral("updated_qty"),
                            qtyToString(qtyParse(quantity.toVariant()) - qtyParse(sent.toVariant())));
            }
        }
    }
}

// Gives an order id the same SQL type wherever it is written, searched or deleted: "57" binds as
// the integer 57, "A-57" as text. An empty id binds as NULL, which `=` never matches in SQL, so
// callers test for an empty id before using it as a key.
QVariant bindOrderId(const QString& orderId)
{
    if (orderId.isEmpty()) {
        return QVariant();
    }
    if (const std::optional<qint64> n = parseIntText(orderId)) {
        return QVariant::fromValue(*n);
    }
    return orderId;
}

// Binds a JSON value for a column: null and empty text as NULL, whole numbers as integers,
// anything else as its text. `writeRow` uses it for `table_id`.
QVariant bindJson(const OrderedJson& v)
{
    if (v.isNull()) {
        return QVariant();
    }
    if (v.isString() && v.toString().isEmpty()) {
        return QVariant();
    }
    if (const std::optional<qint64> n = v.parseInt()) {
        return QVariant::fromValue(*n);
    }
    return v.text();
}

// Only logs; `writeRow` calls it for an online order that has no earlier row on the ticket.
void logFirstOnlineRow(const Send& s)
{
    qInfo().noquote() << QStringLiteral("💾 KDS Insert - orderFrom: '%1', orderType: '%2', "
                                        "deliveryType: '%3'")
                             .arg(s.orderFrom, s.orderType, s.deliveryType);
}

// The delete of the earlier rows of this order and ticket, then the new row.
QCoro::Task<QString> writeRow(const Send& s, const KitchenTicketRow& ticket,
                              const OrderedJson& productsData, const OrderedJson& productsDataAll)
{
    // Starts with the values for a first row. If an earlier row is found, the waiter switches to
    // `replacementWaiter`, and an empty origin or note is filled from that row.
    QList<DbStatement> statements;
    QString waiter = s.rowWaiter;
    QString orderFrom = s.orderFrom;
    QString orderNote = s.orderNote;
    QVariant keyValue;
    QString keyColumn;
    // The order id is the preferred key, and the local invoice number serves only sends that are
    // not online. With neither, the key column stays empty: nothing is looked up or deleted, and
    // the row is simply added.
    if (!s.orderId.isEmpty()) {
        keyColumn = QStringLiteral("order_id");
        keyValue = bindOrderId(s.orderId);
    } else if (!s.online && !s.localInvoiceNo.isEmpty()) {
        keyColumn = QStringLiteral("local_invoice_no");
        keyValue = s.localInvoiceNo;
    }
    if (keyColumn.isEmpty() && s.online) {
        logFirstOnlineRow(s);
    }
    if (!keyColumn.isEmpty()) {
        // The column name put into the text is one of the two constants above; the values
        // themselves are bound.
        const QString earlierSql =
            QStringLiteral("SELECT order_from, order_note FROM kds_data WHERE kot_id = ? AND %1 = ? "
                           "LIMIT 1")
                .arg(keyColumn);
        const QString role = s.online ? QString() : s.role;
        const QVariantList earlierArgs{ticket.id, keyValue};
        // This read has to come before the transaction, since the delete removes the row that
        // holds the origin and note to keep.
        const DbRows earlier = co_await readRows(earlierSql, earlierArgs, role);
        if (!earlier.isEmpty()) {
            waiter = s.replacementWaiter;
            // A replacement keeps where the order came from and its note.
            if (orderFrom.isEmpty()) {
                orderFrom = earlier.first().value(QStringLiteral("order_from")).toString();
            }
            if (orderNote.isEmpty()) {
                orderNote = earlier.first().value(QStringLiteral("order_note")).toString();
            }
        }
        if (earlier.isEmpty() && s.online) {
            logFirstOnlineRow(s);
        }
        // Queued with the insert instead of being run at once, so both take effect together and a
        // failed insert does not cost the order its earlier row.
        statements.append(
            {QStringLiteral("DELETE FROM kds_data WHERE kot_name = ? AND %1 = ?").arg(keyColumn),
             {ticket.name, keyValue}});
    }
    // Status, both times and `is_offline` are fixed in the text. A replacement row therefore
    // starts again as 'Received' with a new `placed_at`.
    const QString insert = QStringLiteral(
        "INSERT INTO kds_data (kot_id, order_id, local_invoice_no, invoice_no, business_id, "
        "location_id, kot_name, order_status, customer_name, table_id, placed_at, products_data, "
        "products_data_all, updated_at, is_offline, waiter_name, order_from, order_note, "
        "order_type, delivery_type) VALUES (?, ?, ?, ?, ?, ?, ?, 'Received', ?, ?, "
        "datetime('now', 'localtime'), ?, ?, datetime('now', 'localtime'), 1, ?, ?, ?, ?, ?)");
    const QVariant noText;
    // The values follow the question marks in order, so a new column needs its mark and its value
    // at the same position. The last four, origin, note, order type and delivery type, are filled
    // for online orders only and stay NULL for other sends.
    statements.append(
        {insert,
         {ticket.id, bindOrderId(s.orderId), s.localInvoiceNo,
          s.kdsInvoiceNo.isEmpty() ? noText : QVariant(s.kdsInvoiceNo), s.businessId, s.locationId,
          ticket.name, s.customerName, bindJson(s.tableId), productsData.toJson(),
          productsDataAll.toJson(), waiter, s.online ? QVariant(orderFrom) : noText,
          s.online ? QVariant(orderNote) : noText, s.online ? QVariant(s.orderType) : noText,
          s.online ? QVariant(s.deliveryType) : noText}});

    // On a client till the facade writes on the server till, both statements in one request.
    const QString role = co_await AppTypeDetector::instance().getAppType();
    const bool client = role == AppTypeDetector::kClient;
    if (client && s.online) {
        qInfo().noquote() << QStringLiteral("🔄 CLIENT MODE: Storing online order KDS data in "
                                            "local server for real-time sharing");
    }
    LocalDB db;
    const DbResult<DbNothing> written = co_await db.runInTransaction(statements);
    // Success ends here, and so does a failure that has no second place to write to. Only an
    // online order on a client till goes on to the fallback below; an empty return means the row
    // was stored.
    if (written.ok() || !client || !s.online) {
        if (written.ok() && client && s.online) {
            qInfo().noquote() << QStringLiteral("✅ CLIENT: Online order KDS data stored in "
                                                "local server for real-time sharing");
        }
        co_return written.ok() ? QString() : written.error;
    }
    // An online order's row is kept in this till's own file rather than lost.
    qWarning().noquote() << QStringLiteral("❌ CLIENT: Local server online order KDS storage "
                                           "failed, using local DB: ") +
                                written.error;
    // The same statements run again, the delete included, so an earlier row of this order and
    // ticket in the till's own file is replaced too.
    LocalDbEngine own;
    const DbResult<DbNothing> kept = co_await own.runInTransaction(statements);
    co_return kept.ok() ? QString() : kept.error;
}


// Picks the print routine by capability profile and, for "Non ESC-POS", by paper width. Any other
// pairing runs no routine and leaves the error empty. The job may outlive the routing, so it takes
// its data by value and reports its own failure.
QCoro::Task<void> printOverBluetooth(KotFacts facts, QString profile, QString fallbackStaff,
                                     QString ticketName, QPointer<QWidget> context)
{
    KotTest printer(platform::bluetoothPrinter());
    QString error;
    if (profile == QLatin1String("ESC-POS")) {
        error = co_await printer.kotPrint(facts);
    } else if (profile == QLatin1String("Non ESC-POS") &&
               facts.paperWidth == QLatin1String("80mm")) {
        error = co_await printer.sample(facts, fallbackStaff);
    } else if (profile == QLatin1String("Non ESC-POS") &&
               facts.paperWidth == QLatin1String("58mm")) {
        error = co_await printer.kot58Print(facts, fallbackStaff);
    }
    if (!error.isEmpty()) {
        reportFailure(kNotPrintedPrefix + ticketName + QStringLiteral(": ") + error, context);
    }
}

// The print of one ticket on its own printer row.
QCoro::Task<void> printTicket(const Send& s, const KitchenTicketRow& ticket, OrderedJson record)
{
    LocalDB db;
    DbRows printers;
    if (s.online) {
        const QVariantList args{ticket.printerId};
        const DbResult<DbRows> rows =
            co_await db.getDataTable(QStringLiteral("SELECT * FROM printers WHERE id = ?"), args);
        printers = rows.value;
    } else {
        const QVariantList args{ticket.printerName};
        const DbResult<DbRows> rows = co_await db.getDataTable(
            QStringLiteral("SELECT * FROM printers WHERE name = ?"), args);
        printers = rows.value;
        qInfo().noquote() << kTag + QStringLiteral("KOT printer_name=\"%1\", printer found: %2")
                                        .arg(ticket.printerName)
                                        .arg(printers.size());
    }
    // A ticket without a printer row ends here without a notice; its display row has already been
    // written.
    if (printers.isEmpty()) {
        co_return;
    }
    // The reference stays valid across the waits below because `printers` lives in this
    // coroutine's frame.
    const DbRow& printer = printers.first();
    KotFacts facts;
    facts.paperWidth = printer.value(QStringLiteral("char_per_line")).toString();
    facts.invoiceNo = s.ticketInvoice;
    facts.ticket = std::move(record);
    facts.waiterName = s.waiterName;
    facts.alreadySent = s.alreadySent;
    facts.table = s.tableShown;
    facts.printMode = s.printMode;
    facts.orderNote = s.orderNote;
    facts.orderType = s.orderType;
    facts.deliveryType = s.deliveryType;
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    const QString address = printer.value(QStringLiteral("address")).toString();
    QString error;
    if (type == QLatin1String("network")) {
        const QString portText = printer.value(QStringLiteral("port")).toString().trimmed();
        // A blank port means 9100, the usual raw printing port. A filled one must be a whole
        // number from 1 to 65535, so "0", "70000" and "abc" all end with the notice and no print.
        const std::optional<qint64> port =
            portText.isEmpty() ? std::optional<qint64>(9100) : parseIntText(portText);
        if (!port || *port < 1 || *port > 65535) {
            qWarning().noquote() << kTag + QStringLiteral("ticket \"%1\": printer port \"%2\" is "
                                                          "not a port number")
                                               .arg(ticket.name, portText);
            CommonFunctions::toastMsg(QStringLiteral("Printer Not Connected"), s.context.data());
            co_return;
        }
        // Network and USB prints are awaited, so the next ticket starts only after this one has
        // finished or failed.
        error = co_await NetworkKot::getNetworkPrinters(facts, address, static_cast<int>(*port),
                                                        s.context);
    } else if (type == QLatin1String("usb")) {
        error = co_await USBKot::testUsbPrinter(facts, address,
                                                printer.value(QStringLiteral("path")).toString(),
                                                s.context);
    } else if (type == QLatin1String("bluetooth")) {
        const QString profile = printer.value(QStringLiteral("capability_profile")).toString();
        // Copies, because `s` and `ticket` belong to the routing and may be gone when the
        // Bluetooth job runs.
        const QString staff = s.fallbackStaff;
        const QString name = ticket.name;
        const QPointer<QWidget> context = s.context;
        // The captures are passed on as by-value parameters, which the coroutine keeps in its own
        // frame, so it does not depend on the lambda still existing after its first suspension.
        BlueToothPrint::run(address, [facts, profile, staff, name, context] {
            return printOverBluetooth(facts, profile, staff, name, context);
        }); // goes on after the routing has completed
    } else {
        CommonFunctions::toastMsg(QStringLiteral("No Default Printer"), s.context.data());
    }
    // Covers the awaited network and USB prints. On the Bluetooth path `error` is still empty
    // here, as `printOverBluetooth` reports for itself.
    if (!error.isEmpty()) {
        reportFailure(kNotPrintedPrefix + ticket.name + QStringLiteral(": ") + error, s.context);
    }
}

// Does the whole work of one send. The result is the text of the first failed display write, or
// none; print failures are shown as notices but not returned. `s` is taken by value because the
// loop changes its order note.
QCoro::Task<std::optional<QString>> runTickets(Send s)
{
    const QString readRole = s.online ? QString() : s.role;
    const DbRows ticketRows = co_await readRows(
        QStringLiteral("SELECT id, name, printer_id, printer_name FROM kots WHERE is_deleted = 0"),
        QVariantList(), readRole);
    if (!s.online) {
        QStringList shown;
        for (const DbRow& r : ticketRows) {
            shown << QStringLiteral("{id: %1, name: %2, printer_name: %3}")
                         .arg(r.value(QStringLiteral("id")).toString(),
                              r.value(QStringLiteral("name")).toString(),
                              r.value(QStringLiteral("printer_name")).toString());
        }
        qInfo().noquote() << kTag + QStringLiteral("kotList count: %1, kotList: [%2]")
                                        .arg(ticketRows.size())
                                        .arg(shown.join(QStringLiteral(", ")));
    }
    // Without active tickets there is nothing to route, and the result is the same as for success.
    if (ticketRows.isEmpty()) {
        co_return std::nullopt;
    }

    // Every mapping table and the order's products are read once for the whole send.
    Mappings maps;
    maps.categories =
        co_await readMapping(QStringLiteral("category_kot"), QStringLiteral("category_id"), readRole);
    maps.products =
        co_await readMapping(QStringLiteral("product_kot"), QStringLiteral("product_id"), readRole);
    maps.foodTypes =
        co_await readMapping(QStringLiteral("food_type_kot"), QStringLiteral("food_type"), readRole);

    // `lineIds` has one entry per order line, in the same order, so an index fits both lists.
    // `wanted` and `marks` skip lines without a number: ids 4, "x" and 9 give three entries in
    // `lineIds`, but two bound values and "?,?".
    QList<std::optional<qint64>> lineIds;
    QVariantList wanted;
    QStringList marks;
    for (const OrderedJson& line : s.lines.items()) {
        const std::optional<qint64> id = productIdOf(line);
        lineIds.append(id);
        if (id) {
            wanted.append(*id);
            marks << QStringLiteral("?");
        }
    }
    QHash<qint64, ProductFacts> products;
    // With no usable id the list in `IN ()` would be empty, so the query is left out and
    // `products` stays empty.
    if (!wanted.isEmpty()) {
        const DbRows rows = co_await readRows(
            QStringLiteral("SELECT id, category_id, food_type FROM products WHERE id IN (%1)")
                .arg(marks.join(QLatin1Char(','))),
            wanted, readRole);
        for (const DbRow& r : rows) {
            if (s.online) {
                qInfo().noquote() << QStringLiteral("[KOT] product row: id=%1 category_id=%2 "
                                                    "food_type=%3")
                                         .arg(r.value(QStringLiteral("id")).toString(),
                                              r.value(QStringLiteral("category_id")).toString(),
                                              r.value(QStringLiteral("food_type")).toString());
            }
            // Category and food type go through `mappingKey` like the mapping tables; without
            // that, a category stored as 3 on one side and "3.0" on the other would not match.
            products.insert(r.value(QStringLiteral("id")).toLongLong(),
                            {mappingKey(r.value(QStringLiteral("category_id"))),
                             mappingKey(r.value(QStringLiteral("food_type")))});
        }
    }
    for (int i = 0; i < lineIds.size(); ++i) {
        const OrderedJson& line = s.lines.items().at(static_cast<size_t>(i));
        if (!lineIds.at(i)) {
            qWarning().noquote() << kTag + QStringLiteral("line %1: product id \"%2\" is not a "
                                                          "number; it goes to no ticket")
                                               .arg(i + 1)
                                               .arg(textForm(line.value(u"product_id")));
        } else if (!products.contains(*lineIds.at(i))) {
            qWarning().noquote() << kTag + QStringLiteral("line %1: product %2 is not in the "
                                                          "catalogue; it goes to no ticket")
                                               .arg(i + 1)
                                               .arg(*lineIds.at(i));
        }
    }

    std::optional<QString> firstFailure;
    for (const DbRow& row : ticketRows) {
        KitchenTicketRow ticket;
        ticket.id = row.value(QStringLiteral("id")).toLongLong();
        ticket.name = row.value(QStringLiteral("name")).toString();
        ticket.printerName = row.value(QStringLiteral("printer_name")).toString();
        ticket.printerId = row.value(QStringLiteral("printer_id")).toString();

        // Route: a line stands once on a ticket, whichever of its mappings match.
        OrderedJson routed = OrderedJson::array();
        for (int i = 0; i < lineIds.size(); ++i) {
            if (!lineIds.at(i) || !products.contains(*lineIds.at(i))) {
                continue;
            }
            const ProductFacts& p = products.value(*lineIds.at(i));
            // The test for an empty id matters because a mapping row with a NULL id also yields
            // the empty key; without it, every product lacking a category would match such a row.
            // The food type test below works the same way.
            const bool byCategory = maps.categories.value(ticket.name).contains(p.categoryId) &&
                                    !p.categoryId.isEmpty();
            const bool byProduct =
                maps.products.value(ticket.name).contains(QString::number(*lineIds.at(i)));
            const bool byFood = maps.foodTypes.value(ticket.name).contains(p.foodType) &&
                                !p.foodType.isEmpty();
            if (s.online) {
                if (byCategory) {
                    qInfo().noquote() << QStringLiteral("ExistIn -> category_kot");
                }
                if (byProduct) {
                    qInfo().noquote() << QStringLiteral("ExistIn -> product_kot");
                }
                if (byFood) {
                    qInfo().noquote() << QStringLiteral("ExistIn -> food_type_kot");
                }
            }
            if (byCategory || byProduct || byFood) {
                routed.append(s.lines.items().at(static_cast<size_t>(i)));
            }
        }
        // Nothing matched. The whole order that a local send then takes includes lines skipped
        // above for having no number or no catalogue entry.
        if (routed.items().empty()) {
            if (s.online) {
                continue; // an online order prints only where its lines belong
            }
            routed = s.lines; // a ticket that matched nothing takes the whole order
        }

        // Kitchen-display items.
        OrderedJson productsData = OrderedJson::array();
        // `productsData` holds what the display has to show now, `productsDataAll` every routed
        // line marked as checked. The latter is stored so that the next send of the order can be
        // compared with it.
        OrderedJson productsDataAll = OrderedJson::array();
        // With a print mode set, both lists stay empty, so no display row is written or replaced
        // and the ticket is only printed.
        if (s.printMode.isEmpty()) {
            OrderedJson stored = OrderedJson::array();
            bool storedRead = false;
            for (OrderedJson& line : routed.items()) {
                // Clears the mark on every routed line before `resendItems` relies on it. It is
                // done ahead of the display check, so the print record carries the mark even when
                // the display is off.
                line.insert(QStringLiteral("is_match"), false);
                if (!s.kdsEnabled) {
                    continue;
                }
                const OrderedJson quantity = line.value(u"quantity");
                if (s.online) {
                    const OrderedJson own = line.value(u"updated_qty");
                    productsData.append(kitchenItem(line, own, false, quantity));
                    productsDataAll.append(kitchenItem(line, own, true, quantity));
                    continue;
                }
                // First send of the order: there is nothing to compare, so each line goes out with
                // its full quantity.
                if (s.alreadySent.items().empty()) {
                    productsData.append(kitchenItem(line, quantity, false, quantity));
                } else {
                    // The stored row is read once per ticket, at the first line that needs it, and
                    // before `writeRow` replaces it. No row or unreadable JSON leaves an empty
                    // list, and `resendItems` then treats each line as new.
                    if (!storedRead && !s.orderId.isEmpty()) {
                        const QVariantList storedArgs{bindOrderId(s.orderId), ticket.name};
                        const DbRows earlier = co_await readRows(
                            QStringLiteral("SELECT products_data_all FROM kds_data WHERE "
                                           "order_id = ? AND kot_name = ? LIMIT 1"),
                            storedArgs, readRole);
                        if (!earlier.isEmpty()) {
                            stored = OrderedJson::parse(
                                         earlier.first()
                                             .value(QStringLiteral("products_data_all"))
                                             .toString())
                                         .value_or(OrderedJson::array());
                        }
                    }
                    storedRead = true;
                    resendItems(line, s.alreadySent, stored, productsData);
                }
                // `updated_qty` is what `resendItems` or the caller left in the line, for example
                // "3" after going from 2 to 5; the item then keeps 5 as its `quantity`. If it is
                // null, the full quantity stands in.
                const OrderedJson& updated = line.value(u"updated_qty");
                productsDataAll.append(
                    kitchenItem(line, updated.isNull() ? quantity : updated, true, quantity));
            }
        }

        // With nothing new to show, as when a resend has unchanged quantities, the earlier row is
        // left as it is.
        if (!productsData.items().empty()) {
            if (s.online && s.orderId.isEmpty()) {
                // An online order without an order id has no row to keep.
            } else {
                // Clearing the note also lets `writeRow` take over the note of an earlier row,
                // which it does only when the note is empty.
                if (s.online && s.orderNote == QLatin1String("N/A")) {
                    s.orderNote.clear(); // from here on, for this ticket and the later ones
                }
                const QString failed = co_await writeRow(s, ticket, productsData, productsDataAll);
                if (!failed.isEmpty()) {
                    const QString text = kDisplayNotUpdatedPrefix + failed;
                    reportFailure(text, s.context);
                    // Keeps the first failure for the caller while the loop goes on; later ones
                    // are only reported on screen and in the log.
                    firstFailure = firstFailure.value_or(text);
                }
            }
        }

        // Must follow the display part: it overwrites `updated_qty`, which `productsDataAll` has
        // by then taken over, and must precede the print record, which needs the new values.
        if (!s.online && s.kotEnabled) {
            markSentLines(routed, s.alreadySent);
        }

        if (s.kotEnabled) {
            OrderedJson record = OrderedJson::object();
            record.insert(QStringLiteral("heading"), ticket.name);
            record.insert(QStringLiteral("products"), routed);
            if (s.online) {
                record.insert(QStringLiteral("orderFrom"), s.orderFrom);
                record.insert(QStringLiteral("orderNote"), s.orderNote);
            }
            co_await printTicket(s, ticket, record);
        }
    }
    co_return firstFailure;
}

} // namespace

// Reads the id by way of a double, so "12.0" gives 12; a fraction is cut off, so "12.7" gives 12
// too. Text that is no number gives none.
std::optional<qint64> productIdOf(const OrderedJson& line)
{
    const std::optional<double> d = parseDoubleText(textForm(line.value(u"product_id")));
    if (!d) {
        return std::nullopt;
    }
    return static_cast<qint64>(*d);
}

// Entry point of a send. Sends with the same key run one after another, so one cannot read or
// replace a display row while another is between its read and its write. The prefixes keep order
// 15 and local invoice 15 apart; a send with neither id runs at once, without a queue.
QCoro::Task<std::optional<QString>> run(Send send)
{
    const QString key = !send.orderId.isEmpty()        ? QStringLiteral("order:") + send.orderId
                        : !send.localInvoiceNo.isEmpty() ? QStringLiteral("local:") + send.localInvoiceNo
                                                         : QString();
    if (key.isEmpty()) {
        const std::optional<QString> alone = co_await runTickets(std::move(send));
        co_return alone;
    }
    // This copy of the pointer keeps the queue alive through the waits, even if a reset clears the
    // map meanwhile.
    std::shared_ptr<CartWriteQueue> queue = orderQueues().value(key);
    if (!queue) {
        queue = std::make_shared<CartWriteQueue>();
        orderQueues().insert(key, queue);
    }
    std::optional<QString> result;
    {
        // `turn` is held until the block closes. The block has to close before `busy()` is asked
        // below, or this send's own turn would still count.
        auto turn = co_await queue->nextTurn();
        result = co_await runTickets(std::move(send));
    }
    // The queue is dropped only when no send runs or waits on it, so the map does not grow with
    // each order. The last test covers a reset during the wait: a later send may have stored a new
    // queue under the same key, and that one must stay.
    if (!queue->busy() && queue->waiting() == 0 && orderQueues().value(key) == queue) {
        orderQueues().remove(key);
    }
    co_return result;
}

} // namespace kitchen_routing
