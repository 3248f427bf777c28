/*
 * Finds the default USB printer in the local table and hands it finished bytes through the
 * platform's USB channel. A USB row keeps the vendor id in `address` and the product id in `path`,
 * both as decimal text. Callers look up the ids, check that they are usable and then send; the
 * sending step doesn't check them again.
 */
#include "functions/printing/usb_output.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/usb_printer.h"

namespace usb_output {

namespace {

// "1208" gives 1208, but "0x04b8" gives 0 because only base 10 is read. A 0 makes the pair
// unusable.
int decimalId(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

UsbIds parseIds(const QString& address, const QString& path)
{
    return {decimalId(address), decimalId(path)};
}

QCoro::Task<std::optional<UsbIds>> defaultUsbPrinter()
{
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT address, path FROM printers WHERE is_default = 1 AND "
                       "connection_type = ? AND (is_deleted IS NULL OR is_deleted != 1) LIMIT 1");
    const QVariantList args{QStringLiteral("usb")};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed query looks the same to the caller as having no USB printer.
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow row = rows.value.first();
    co_return parseIds(row.value(QStringLiteral("address")).toString(),
                       row.value(QStringLiteral("path")).toString());
}

QCoro::Task<bool> send(QByteArray bytes, UsbIds ids)
{
    UsbPrinterChannel& channel = platform::usbPrinter();
    const bool connected = co_await channel.connect(ids.vendor, ids.product);
    if (!connected) {
        co_return false;
    }
    const bool printed = co_await channel.printBytes(bytes);
    co_return printed;
}

} // namespace usb_output
