#pragma once

// The quick-service tenders against the stand-ins: the books backend (sales), a network receipt
// printer as the till's default printer, and an order of two loaves of Bread (10.00) on the
// register, whose grid and cart are shown in a window.

#include "admin/services/pos_permissions.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "escpos_printer/escpos_decode.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/gravity_settings.h"
#include "functions/payment_outbox.h"
#include "gravity/gravity_stand_in.h"
#include "platform/secure_store.h"
#include "printer_jobs.h"
#include "register_b_support.h"
#include "tab/qsr_pay_notice.h"
#include "tab/register_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace regtest {

// The ESC/POS drawer pulse the till sends to open the cash drawer.
inline const QByteArray kDrawerPulse("\x1B\x70\x30\x33\x30", 5);

class QsrPayTest : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setBool("is_admin", true));
        PosPermissions::instance().invalidate();
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        kbtest::wait(prefs.setInt("location_id", 3));
        kbtest::wait(prefs.setString("terminal_id", "K9Z"));
        kbtest::wait(prefs.setString("_name", "Dana"));
        kbtest::wait(prefs.setBool("isPrintEnabled", true));
        const quint16 port = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        exec(QStringLiteral(
                 "INSERT INTO printers (id, business_id, name, connection_type, char_per_line, "
                 "address, port, is_default, is_deleted) VALUES "
                 "(1, 1, 'Front', 'network', '80mm', '127.0.0.1', '%1', 1, 0)")
                 .arg(port));
        controller->update([this] {
            s().isQsrMode = true;
            s().currencySymbol = "$";
        });
    }

    RegisterState& s() { return controller->state(); }

    // The Gravity gateway stand-in as the till's gateway, with its token and device.
    static void useGravity(gravity::GravityStandIn& gateway)
    {
        ASSERT_NE(gateway.start(), 0);
        kbtest::wait(kbtest::prefs().setString(GravitySettings::kBaseUrlKey, gateway.baseUrl()));
        kbtest::wait(kbtest::secureStore().write(GravitySettings::tokenKey(),
                                                 gravity::GravityStandIn::kDemoToken));
        exec("INSERT INTO gravity_payment_setting (id, oid, device_id) VALUES (1, "
             "'kb-demo-org', 'DEV-1')");
    }

    // Two loaves of Bread at 5.00 (untaxed): 10.00 to charge.
    void breadOrder(double quantity = 2)
    {
        CartLine bread;
        bread.cartLineId = 1;
        bread.productId = 12;
        bread.variationId = 121;
        bread.productName = QStringLiteral("Bread");
        bread.baseUnitPrice = 5;
        bread.effectiveUnitPrice = 5;
        bread.quantity = quantity;
        bread.lineTotal = 5 * quantity;
        saveCart({bread});
        kbtest::wait(controller->initializeProducts());
    }

    // Runs a tender to its end, moving the fake clock on only while nothing real is on its way:
    // each step first waits a little real time for answers on loopback.
    bool finish(QCoro::Task<void>& task, int steps = 120)
    {
        for (int i = 0; i < steps; ++i) {
            if (kbtest::waitUntil([&] { return task.isReady(); }, std::chrono::milliseconds(150))) {
                return true;
            }
            kbtest::clock().advance(std::chrono::milliseconds(500));
        }
        return task.isReady();
    }

    // The sales the backend recorded, each the first element of a body's `sells`.
    QList<QJsonObject> sales() const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : backend.exchanges("sell")) {
            out << QJsonDocument::fromJson(e.body).object()["sells"].toArray().first().toObject();
        }
        return out;
    }

    // Whether a connection to the printer carried the drawer pulse. The drawer is sent on after
    // the tender returns: waits a moment for the printer to have its bytes.
    bool drawerOpened() const
    {
        kbtest::waitUntil([this] { return printer.closedCount() > 0; }, std::chrono::seconds(1));
        for (const QByteArray& c : printer.connections()) {
            if (c.contains(kDrawerPulse)) {
                return true;
            }
        }
        return false;
    }

    // What the printer received, as text, once `count` connections have closed.
    QStringList printed(int count) const { return kbtest::printedJobs(printer, count); }
    // The receipts among them.
    QStringList receipts(int count) const
    {
        return printed(count).filter(QStringLiteral("Total Paid"));
    }

    static QString pref(const char* key)
    {
        return kbtest::prefs().getString(key).value_or(QString());
    }

    // The outbox rows, newest first.
    static DbRows outbox() { return kbtest::wait(PaymentOutbox::diagnosticRows()); }

    QsrPayNotice* notice() const { return QsrPayNotice::current(&window); }

    escpos::EscPosPrinter printer;
};

} // namespace regtest
