/*
 * Prints customer receipts and kitchen tickets for the quick-service register. The two startPrint
 * methods fill a Finish through finish() and leave the work to receipt_steps, while reprintOnline
 * fetches the record itself, checks it and the printer, and then prints copy by copy. Bluetooth
 * copies come back through the bluetoothCopy callback to getPrinter, which chooses an entry point
 * and starts a job it does not wait for. The collaborators in m_with are filled on first use and
 * held by shared pointer, so such a job can keep its own share of them.
 */
#include "tab/qsr_quick_pay_service.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/invoice_function.h"
#include "functions/printing/receipt_steps.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_request.h"
#include "tab/waiter_picker.h"

#include <QDebug>
#include <QJsonDocument>

#include <stdexcept>

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

// A missing key and a stored empty text both read as empty, which dispatchKitchen relies on for
// its second choice of invoice number.
QString prefText(const QString& key)
{
    return prefs().getString(key).value_or(QString());
}

const QString kReprint = QStringLiteral("[reprintOnline] ");

void log(const QString& line)
{
    qInfo().noquote() << kReprint + line;
}

// The caller's repaint, after the waiter-chosen flag is cleared so that the next order asks for
// a waiter again where waiter selection is on.
std::function<void()> withWaiterCleared(std::function<void()> done)
{
    return [done = std::move(done)] {
        WaiterPickerState::instance().setWaiterChosen(false);
        // Calling an empty std::function throws, so a caller may leave out the repaint only
        // because of this test.
        if (done) {
            done();
        }
    };
}

// The Bluetooth step of one receipt; none for a profile and width that print nothing.
BlueToothPrint::PrintingStep bluetoothStep(std::shared_ptr<QsrPayService::BluetoothReceipts> entries,
                                           QString profile, QString width, QString mode,
                                           int copyIndex, QJsonValue data, QString source,
                                           qint64 serviceType)
{
    const QString heading;
    const bool online = mode == QLatin1String("online");
    // Both conversions are made up front: QJsonValue gives an empty object for an array and an
    // empty array for an object, and each step below uses the one that fits its mode. A mode other
    // than "online" is handled as offline.
    const QJsonObject record = data.toObject();
    const QJsonArray list = data.toArray();
    const bool nonPos = profile == QLatin1String("Non ESC-POS");
    if (profile == QLatin1String("ESC-POS")) {
        if (online) {
            // The captures are copies, so the step keeps the entry points and the record alive
            // after getPrinter has returned.
            return [=] { return entries->ticketPrint(width, copyIndex, record, source, serviceType, heading); };
        }
        return [=] { return entries->offlineTicketPrint(width, list, serviceType, heading); };
    }
    // This profile has a separate entry point for each paper width, while ESC-POS passes the width
    // on. For example "Non ESC-POS", "58mm" and "offline" give offline58mm, and the same profile
    // with "72mm" gives no step.
    if (nonPos && width == QLatin1String("80mm")) {
        if (online) {
            return [=] { return entries->sample(copyIndex, record, source, serviceType, heading); };
        }
        return [=] { return entries->sample2(list, serviceType, heading); };
    }
    if (nonPos && width == QLatin1String("58mm")) {
        if (online) {
            return [=] { return entries->online58mm(copyIndex, record, source, serviceType, heading); };
        }
        return [=] { return entries->offline58mm(list, serviceType, heading); };
    }
    // An empty function is the sign for "nothing to print"; getPrinter tests for it before it
    // starts a job.
    return {};
}

// One Bluetooth receipt on the device at `address`, else on the default printer row's device.
QCoro::Task<void> bluetoothReceipt(std::shared_ptr<BluetoothPrinterChannel> channel,
                                   std::shared_ptr<LocalDB> db, QString address,
                                   BlueToothPrint::PrintingStep step)
{
    // The parameters are taken by value, so they live in the coroutine's frame and stay valid
    // across the awaits below, whatever the caller does meanwhile.
    QString device = address;
    if (device.isEmpty()) {
        const std::optional<DbRow> row = co_await receipt_steps::defaultPrinter(*db);
        // Without a default row the device stays empty, and run is still called with it.
        device = row ? row->value(QStringLiteral("address")).toString() : QString();
    }
    co_await BlueToothPrint::run(channel, device, step);
}

} // namespace

QsrPayService::BluetoothReceipts QsrPayService::BluetoothReceipts::defaults()
{
    BluetoothReceipts r;
    r.ticketPrint = &TestPrint::ticketPrint;
    r.sample = &TestPrint::sample;
    r.online58mm = &TestPrint::online58mm;
    r.offlineTicketPrint = &TestPrint::offlineTicketPrint;
    r.sample2 = &TestPrint::sample2;
    r.offline58mm = &TestPrint::offline58mm;
    return r;
}

QsrPayService::QsrPayService() = default;

QsrPayService::QsrPayService(Collaborators collaborators)
    : m_with(std::move(collaborators))
{
}

QsrPayService::~QsrPayService() = default;

// Looks the channel up once and keeps it, so a channel registered later is not noticed by this
// service.
BluetoothPrinterChannel& QsrPayService::bluetooth()
{
    if (!m_with.bluetooth) {
        platform::bluetoothPrinter(); // a till without the channel stops here
        // Keeps the registry's shared pointer rather than a plain reference, because getPrinter
        // hands a share of it to the running job.
        m_with.bluetooth = platform::registry().bluetoothPrinter;
    }
    return *m_with.bluetooth;
}

const QsrPayService::BluetoothReceipts& QsrPayService::testPrint()
{
    if (!m_with.testPrint) {
        m_with.testPrint = std::make_shared<BluetoothReceipts>(BluetoothReceipts::defaults());
    }
    return *m_with.testPrint;
}

LocalDB& QsrPayService::db()
{
    // A database passed in by the constructor is used as it is; otherwise one is created here and
    // reused by later calls.
    if (!m_with.db) {
        m_with.db = std::make_shared<LocalDB>();
    }
    return *m_with.db;
}

receipt_steps::Finish QsrPayService::finish(QPointer<QWidget> context, std::function<void()> done)
{
    receipt_steps::Finish f;
    f.context = context;
    f.addCashPayment = false;
    f.kitchenTickets = false; // the kitchen goes through dispatchKitchen
    f.waiterDone = withWaiterCleared(std::move(done));
    f.failWithoutRecord = true;
    f.unknownPrinterStops = true;
    // A plain pointer into m_with: the service must outlive each Finish made here. The same holds
    // for the captured `this` below.
    f.db = &db();
    f.bluetoothCopy = [this](QString profile, QString width, QString address, int copyIndex,
                             QJsonValue data, QString source, qint64 serviceType) {
        // The callback has no mode argument, so the mode is read from the shape of the data: an
        // array is the list of a locally kept sale, anything else an online record.
        const QString mode = data.isArray() ? QStringLiteral("offline") : QStringLiteral("online");
        // The address is third in the callback but last in getPrinter. The call returns at once,
        // so the receipt steps go on while the copy is still printing.
        getPrinter(profile, width, mode, copyIndex, data, source, serviceType, address);
    };
    return f;
}

QCoro::Task<void> QsrPayService::startPrint(QString businessId, QPointer<QWidget> context,
                                            QString locationId, std::function<void()> done,
                                            QString transactionId)
{
    receipt_steps::Finish f = finish(context, std::move(done));
    // These three settings apply to the online receipt alone; startPrintLocal uses what finish()
    // gives unchanged.
    f.cardAdjustment = true;
    f.atLeastOneCopy = true;
    f.trace = QStringLiteral("startPrint_online");
    co_await receipt_steps::onlineReceipt(f, businessId, locationId, transactionId);
}

QCoro::Task<void> QsrPayService::reprintOnline(QString businessId, QPointer<QWidget> context,
                                               QString locationId, QString transactionId)
{
    log(QStringLiteral("▶ START txId=%1 bizId=%2 locId=%3").arg(transactionId, businessId, locationId));
    // The preferences are read before the first await, so a change made while the request is
    // running does not affect this reprint. A missing service type counts as 0 and a missing print
    // switch as off.
    const qint64 serviceType = prefs().getInt(QStringLiteral("types_of_service_id")).value_or(0);
    const QString source = prefText(QStringLiteral("order_from"));
    const bool printEnabled = prefs().getBool(QStringLiteral("isPrintEnabled")).value_or(false);
    const QString enabledText = printEnabled ? QStringLiteral("true") : QStringLiteral("false");
    log(QStringLiteral("isPrintEnabled=%1 typeOfService=%2").arg(enabledText).arg(serviceType));

    // Text for the log only; requestRecord gets the three ids themselves.
    const QString form = QStringLiteral("{business_id: %1, location_id: %2, transaction_id: %3}")
                             .arg(businessId, locationId, transactionId);
    log(QStringLiteral("POST %1 body=%2")
            .arg(RegisterRequest::urlFor(RegisterRequest::kInvoicePath).toString(), form));
    const RegisterAnswer answer =
        co_await OnlinePrintTicket::requestRecord(businessId, locationId, transactionId);
    if (!answer.answered()) {
        throw std::runtime_error(answer.failure().toStdString());
    }
    // The body is cut to 300 characters for the log and inserted last, so a "%1" inside it is not
    // taken for a placeholder. The status is only logged here; the checks below look at the body.
    log(QStringLiteral("HTTP %1 body=%2").arg(answer.status).arg(QString::fromUtf8(answer.body).left(300)));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw std::runtime_error(
            QStringLiteral("the invoice answer is not JSON: %1").arg(parseError.errorString()).toStdString());
    }
    // A top-level array gives an empty object here, so it ends in the "not found" branch below and
    // not in an exception.
    const QJsonObject record = doc.object();
    const QJsonValue data = record.value(QStringLiteral("data"));
    // True for a missing key as well as for null, a list or a plain value.
    if (!data.isObject()) {
        log(QStringLiteral("✖ data is null — invoice not found"));
        CommonFunctions::toastMsg(QStringLiteral("Invoice not found on server."), context.data());
        co_return;
    }
    const QJsonObject sale = data.toObject();
    log(QStringLiteral("✔ invoice fetched: invoice_no=%1 design=%2")
            .arg(sale.value(QStringLiteral("invoice_no")).toVariant().toString(),
                 sale.value(QStringLiteral("design")).toVariant().toString()));
    // More than one row may come back; the count is logged and the first row is used.
    const DbRows printers = co_await receipt_steps::defaultPrinterRows(db());
    const QString shown = printers.isEmpty()
                              ? QStringLiteral("NONE")
                              : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(printers.first()))
                                                      .toJson(QJsonDocument::Compact));
    log(QStringLiteral("defaultPrinter count=%1 %2").arg(printers.size()).arg(shown));
    if (printers.isEmpty()) {
        CommonFunctions::toastMsg(receipt_steps::kNoDefaultPrinter, context.data());
        co_return;
    }
    const DbRow printer = printers.first();
    const QString kind = printer.value(QStringLiteral("connection_type")).toString();
    const QString width = printer.value(QStringLiteral("char_per_line")).toString();
    const QString profile = printer.value(QStringLiteral("capability_profile")).toString();
    log(QStringLiteral("printer: connection=%1 paperSize=%2 isPOS=%3 isPrintEnabled=%4")
            .arg(kind, width, profile, enabledText));
    // Tested after the printer lookup, so a till with no default printer and printing switched off
    // is told about the printer.
    if (!printEnabled) {
        CommonFunctions::toastMsg(QStringLiteral("Printing is disabled in settings."), context.data());
        co_return;
    }
    // The copies are worked out from the whole answer, and the whole answer is printed too; `sale`
    // serves the log line above.
    const QList<int> copies = OnlinePrintTicket::copyIndexes(record);
    // These branches only write the log. An unknown connection type does not end the reprint here,
    // and the loop below still runs.
    if (kind == QLatin1String("bluetooth")) {
        log(QStringLiteral("→ bluetooth print x%1").arg(copies.size()));
    } else if (kind == QLatin1String("usb")) {
        log(QStringLiteral("→ USB print x%1 path=%2 isWindows=false")
                .arg(copies.size())
                .arg(printer.value(QStringLiteral("path")).toString()));
    } else if (kind == QLatin1String("network")) {
        log(QStringLiteral("→ network print x%1 %2:%3")
                .arg(copies.size())
                .arg(printer.value(QStringLiteral("address")).toString(),
                     printer.value(QStringLiteral("port")).toString()));
    } else {
        log(QStringLiteral("✖ unknown connection type: ") + kind);
    }
    // Needed for its bluetoothCopy only. Its waiterDone is not called here, so a reprint leaves
    // the waiter-chosen flag as it is.
    const receipt_steps::Finish f = finish(context, {});
    const QString label;
    // Each copy is awaited before the next one begins, and an exception from one ends the reprint
    // with the remaining copies unprinted.
    for (const int index : copies) {
        co_await receipt_steps::printOnlineCopy(printer, index, record, source, serviceType, label,
                                                context, f.bluetoothCopy);
    }
    // A copy that went through bluetoothCopy has only been started by now, as getPrinter does not
    // wait for its job.
    log(QStringLiteral("✔ DONE"));
}

QCoro::Task<void> QsrPayService::startPrintLocal(QPointer<QWidget> context,
                                                 std::function<void()> done,
                                                 QString localInvoiceNo)
{
    const receipt_steps::Finish f = finish(context, std::move(done));
    co_await receipt_steps::localReceipt(f, localInvoiceNo);
}

QString QsrPayService::getPrinter(QString capabilityProfile, QString paperWidth, QString mode,
                                  int copyIndex, QJsonValue data, QString orderSource,
                                  qint64 serviceType, QString address)
{
    // Called for their side effect: they fill m_with, so the shared pointers read below are not
    // null.
    testPrint();
    bluetooth();
    db();
    BlueToothPrint::PrintingStep step = bluetoothStep(m_with.testPrint, capabilityProfile, paperWidth,
                                                      mode, copyIndex, data, orderSource, serviceType);
    // Nothing is started for an unsupported profile or width, and the caller gets the same empty
    // text as after a started job, so the result does not tell the two apart.
    if (!step) {
        return QString();
    }
    // Local shares for the job, which therefore does not need `this` and can go on after the
    // service is gone.
    std::shared_ptr<BluetoothPrinterChannel> channel = m_with.bluetooth;
    std::shared_ptr<LocalDB> database = m_with.db;
    diagnostics::safeRun([channel, database, address, step] {
        return bluetoothReceipt(channel, database, address, step);
    });
    return QString();
}

QCoro::Task<void> QsrPayService::dispatchKitchen(QPointer<QWidget> context, OrderedJson kotJson)
{
    try {
        const OrderedJson sells = kotJson.value(u"sells");
        // Only the first sale counts. With no sale an empty object takes its place, so the test
        // for lines below ends the call quietly.
        const OrderedJson sale = sells.isArray() && !sells.items().empty() ? sells.items().front()
                                                                           : OrderedJson::object();
        const OrderedJson lines = sale.value(u"products");
        if (!lines.isArray() || lines.items().empty()) {
            co_return;
        }
        // The kitchen display's own number comes first, and the till's invoice number is used when
        // that one is empty.
        QString invoiceNo = prefText(QStringLiteral("kds_invoice_no"));
        if (invoiceNo.isEmpty()) {
            invoiceNo = prefText(QStringLiteral("flutter_invoice_no"));
        }
        const std::optional<QString> failure =
            co_await receipt_steps::kitchenTickets(context, invoiceNo, kotJson);
        // A failure can arrive as a returned text or as an exception; both end as a warning in the
        // log.
        if (failure) {
            qWarning().noquote() << QStringLiteral("[QSR_KOT] dispatchKitchen failed (ignored): ") + *failure;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[QSR_KOT] dispatchKitchen failed (ignored): ") +
                                    diagnostics::describeException(std::current_exception());
    }
}
