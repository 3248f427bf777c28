#include "tab/qsr_quick_pay_service.h"

#include "Local_db/local_db.h"
#include "functions/printing/bluetooth_print.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"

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

BluetoothPrinterChannel& QsrPayService::bluetooth()
{
    return m_with.bluetooth ? *m_with.bluetooth : platform::bluetoothPrinter();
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
    if (!m_with.db) {
        m_with.db = std::make_shared<LocalDB>();
    }
    return *m_with.db;
}

QCoro::Task<void> QsrPayService::startPrint(QString businessId, QPointer<QWidget> context,
                                            QString locationId, std::function<void()> done,
                                            QString transactionId)
{
    (void)businessId;
    (void)context;
    (void)locationId;
    (void)transactionId;
    if (done) {
        done();
    }
    co_return;
}

QCoro::Task<void> QsrPayService::reprintOnline(QString businessId, QPointer<QWidget> context,
                                               QString locationId, QString transactionId)
{
    (void)businessId;
    (void)context;
    (void)locationId;
    (void)transactionId;
    co_return;
}

QCoro::Task<void> QsrPayService::startPrintLocal(QPointer<QWidget> context,
                                                 std::function<void()> done,
                                                 QString localInvoiceNo)
{
    (void)context;
    (void)localInvoiceNo;
    if (done) {
        done();
    }
    co_return;
}

QString QsrPayService::getPrinter(QString capabilityProfile, QString paperWidth, QString mode,
                                  int copyIndex, QJsonValue data, QString orderSource,
                                  qint64 serviceType, QString address)
{
    (void)capabilityProfile;
    (void)paperWidth;
    (void)mode;
    (void)copyIndex;
    (void)data;
    (void)orderSource;
    (void)serviceType;
    (void)address;
    return QString();
}

QCoro::Task<void> QsrPayService::dispatchKitchen(QPointer<QWidget> context, OrderedJson kotJson)
{
    (void)context;
    (void)kotJson;
    co_return;
}
