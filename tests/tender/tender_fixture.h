#pragma once

// The tender screen in a window of its own over the books stand-in: business 1 (dollars, the
// 0.05 step), its accounts Cash, Card, Cheque (off) and a "Voucher", customer 42 with a credit
// limit of 100, and an order of 2.50 × 3 and 4.00 × 1 (11.50) on the register.

#include "../retail/books_fixture.h"
#include "../sale_record/sale_lines.h"

#include "cart/services/cart_runtime.h"
#include "database_helper/local_db_engine.h"
#include "functions/common_functions.h"
#include "functions/gravity_settings.h"
#include "gravity/gravity_stand_in.h"
#include "platform/secure_store.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "tab/pay_tab.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tendertest {

using saletest::saleLine;

class TenderTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setString("terminal_id", "K9Z"));
        kbtest::wait(prefs.setString("_name", "Dana"));
        kbtest::wait(prefs.setString("customer_id", "42"));
        kbtest::wait(prefs.setString("customer_name", "Ada Lovelace"));
        kbtest::wait(prefs.setInt("location_id", 3));
        kbtest::wait(prefs.setString("method", "cash"));
        kbtest::wait(prefs.setBool("split", false));
        kbtest::wait(prefs.setDouble("balance", 11.5));
        kbtest::wait(prefs.setString("custom_labels_json",
                                     R"({"payments":{"custom_pay_1":"Voucher"}})"));
        run("INSERT OR REPLACE INTO currencies (id, symbol, code) VALUES (1, '$', 'CAD')");
        run("INSERT OR REPLACE INTO business (id, is_active, currency_id, pos_settings, "
            "redeem_amount_per_unit_rp) VALUES (1, 1, 1, '{\"amount_rounding_method\":\"0.05\"}', 0.5)");
        run("INSERT INTO business_locations (id, business_id, name, deleted_at, default_payment_accounts) "
            "VALUES (3, 1, 'Front', NULL, '{\"cash\":{\"is_enabled\":1},\"card\":{\"is_enabled\":\"true\"},"
            "\"cheque\":{\"is_enabled\":false},\"custom_pay_1\":{\"is_enabled\":true}}')");
        setCreditLimit("100");
        CartState s;
        s.lines = {saleLine(1, 2.5, 3), saleLine(2, 4.0, 1)};
        setCart(s);
        window.resize(1280, 800);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        window.show();
    }

    void TearDown() override
    {
        delete tab;
        retailtest::BooksTest::TearDown();
    }

    // The Gravity stand-in as this till's gateway, with its token and settings row.
    void startGravity(gravity::GravityStandIn& gateway)
    {
        ASSERT_NE(gateway.start(), 0);
        kbtest::wait(kbtest::prefs().setString(GravitySettings::kBaseUrlKey, gateway.baseUrl()));
        kbtest::wait(kbtest::secureStore().write(GravitySettings::tokenKey(), gravity::GravityStandIn::kDemoToken));
        run("INSERT INTO gravity_payment_setting (id, oid, device_id) VALUES (1, 'kb-demo-org', 'DEV-1')");
    }

    void run(const char* sql)
    {
        const auto r = kbtest::wait(engine.insertToDB(QString::fromUtf8(sql), {}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString() << " in " << sql;
    }

    void setCreditLimit(const char* limit)
    {
        const auto r = kbtest::wait(engine.insertToDB(
            "INSERT OR REPLACE INTO contacts (id, business_id, name, credit_limit, total_rp, deleted_at) "
            "VALUES (42, 1, 'Ada Lovelace', ?, 40, NULL)",
            {QString::fromUtf8(limit)}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    void setCart(const CartState& s)
    {
        CartRuntime::setCurrentState(s);
        QJsonArray maps;
        for (const CartLine& l : s.lines) {
            maps.append(QJsonObject{{"product_sr_no", l.cartLineId},
                                    {"pid", l.productId},
                                    {"unit_price", QString::number(l.effectiveUnitPrice)},
                                    {"for_inline_discount_calculation", QString::number(l.baseUnitPrice)},
                                    {"tax_type", "inclusive"},
                                    {"product_tax", "0"}});
        }
        kbtest::wait(kbtest::prefs().setString(
            "products", QString::fromUtf8(QJsonDocument(maps).toJson(QJsonDocument::Compact))));
    }

    // One line at `total`.
    void setCart(double total)
    {
        CartState s;
        s.lines = {saleLine(1, total, 1)};
        setCart(s);
    }

    // A new screen in the window, once its load has ended.
    PayTab* open()
    {
        delete tab;
        tab = new PayTab({});
        window.layout()->addWidget(tab);
        EXPECT_TRUE(kbtest::waitUntil([this] { return tab && tab->isReady(); }));
        return tab;
    }

    // Opens the screen on `balance`, calculates with Card and the Credit card type.
    PayTab* cardScreen(double balance)
    {
        kbtest::wait(kbtest::prefs().setDouble("balance", balance));
        setCart(balance);
        PayTab* t = open();
        kbtest::wait(t->select("Card"));
        kbtest::wait(t->calculatePressed());
        t->model().balance = balance;
        t->model().cardType = "Credit";
        return t;
    }

    // "Calculate Final Amount" with Cash.
    void calculate(PayTab* t)
    {
        kbtest::wait(t->calculatePressed());
    }

    template <typename T>
    T* waitForChild(const char* name = nullptr)
    {
        T* found = nullptr;
        kbtest::waitUntil([&] {
            found = name ? window.findChild<T*>(QString::fromUtf8(name)) : window.findChild<T*>();
            if (!found) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    found = name ? w->findChild<T*>(QString::fromUtf8(name)) : w->findChild<T*>();
                    if (found) {
                        break;
                    }
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Whether the notice on show holds `text`.
    static bool toastShows(const QString& text)
    {
        QWidget* toast = CommonFunctions::currentToast();
        if (!toast) {
            return false;
        }
        for (QLabel* l : toast->findChildren<QLabel*>()) {
            if (l->text().contains(text)) {
                return true;
            }
        }
        return false;
    }

    // Runs `task` to its end, moving the fake clock on by half seconds while it waits on it
    // (the 5 s pause before the reset, the credit sale's 2 s); false when it never ends.
    template <typename T>
    bool drive(QCoro::Task<T>& task, int steps = 60)
    {
        for (int i = 0; i < steps && !task.isReady(); ++i) {
            kbtest::waitUntil([&] { return task.isReady(); }, std::chrono::milliseconds(30));
            if (!task.isReady()) {
                kbtest::clock().advance(std::chrono::milliseconds(500));
            }
        }
        return task.isReady();
    }

    // Presses the "Alert !" dialog's action `caption` once its text is the tender alert's.
    bool pressAlert(const char* caption)
    {
        KitButton* b = waitForChild<KitButton>((QByteArray("kb_alert_") + caption).constData());
        if (!b) {
            return false;
        }
        QLabel* text = waitForChild<QLabel>("kb_alert_text");
        if (!text || text->text() != PayTab::kBelowTotal) {
            return false;
        }
        b->click();
        kbtest::processEvents();
        return true;
    }

    LocalDbEngine engine;
    QWidget window;
    QPointer<PayTab> tab;
};

} // namespace tendertest
