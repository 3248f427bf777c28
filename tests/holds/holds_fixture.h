/*
 * Prepares a till for the hold tests and runs a hold with a single call. SetUp builds on the
 * retail books fixture: it turns the connection on, writes the preferences, loads the catalogue
 * and a table, and last puts the order on the register. That order lives in two places, the cart
 * lines in CartRuntime and the line maps in products, tied together by serial number. Since hold
 * passes on only the line maps, a test that changes one side has to keep the serials of both in
 * step.
 */
#pragma once

// A till with the register catalogue, a books stand-in and an order on the register: two burgers
// (serial 1) and a juice (serial 2), with the register's line maps beside the cart.

#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "functions/hold_sale.h"
#include "functions/kot_function.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "register_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace holdtest {

// The line total follows the quantity: 2 at 20 make 40, which with the juice at 10 gives the 50
// that hold uses as its default payable.
inline CartLine burgerLine(qint64 serial = 1, double quantity = 2)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = 10;
    l.variationId = 101;
    l.productName = QStringLiteral("Burger");
    l.quantity = quantity;
    l.baseUnitPrice = 20;
    l.effectiveUnitPrice = 20;
    l.lineTotal = 20 * quantity;
    return l;
}

inline CartLine juiceLine(qint64 serial = 2)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = 11;
    l.variationId = 111;
    l.productName = QStringLiteral("Juice");
    l.quantity = 1;
    l.baseUnitPrice = 10;
    l.effectiveUnitPrice = 10;
    l.lineTotal = 10;
    return l;
}

// The register's line map of a cart line.
inline OrderedJson lineMap(qint64 serial, qint64 pid, const QString& varId, const QString& taxId,
                           const QString& name)
{
    OrderedJson m = OrderedJson::object();
    m.insert(QStringLiteral("product_sr_no"), serial);
    m.insert(QStringLiteral("pid"), pid);
    // The variation and tax ids are text here while the serial and pid are numbers, so var_id
    // "101" stands for the cart line's numeric 101.
    m.insert(QStringLiteral("var_id"), varId);
    m.insert(QStringLiteral("tax_id"), taxId);
    m.insert(QStringLiteral("product_name"), name);
    m.insert(QStringLiteral("variation_name"), QStringLiteral("DUMMY"));
    m.insert(QStringLiteral("note"), QString());
    return m;
}

class HoldTest : public retailtest::BooksTest {
protected:
    // A derived fixture that overrides SetUp must call this one first, or it has neither catalogue
    // nor order.
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        setOnline(true);
        kbtest::wait(kbtest::prefs().setString("terminal_id", "K9Z"));
        kbtest::wait(kbtest::prefs().setString("_name", "Dana"));
        // The fixture reports failure as text; an empty string means that it was applied.
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        exec("INSERT INTO res_tables (id, business_id, table_status, is_offline) VALUES "
             "(5, 1, 'available', 0)");
        putOrder();
    }

    static void setOnline(bool online)
    {
        if (online) {
            kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        } else {
            kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
        }
    }

    // The ASSERT leaves only this function: a failed statement marks the test as failed, but the
    // caller carries on.
    static void exec(const QString& sql)
    {
        LocalDB db;
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
        ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
    }

    static DbRows rows(const QString& sql)
    {
        LocalDB db;
        return kbtest::wait(db.getDataTable(sql)).value;
    }

    // Two burgers and a juice, with their line maps.
    void putOrder()
    {
        CartState s;
        s.lines = {burgerLine(), juiceLine()};
        CartRuntime::setCurrentState(s);
        // Serials 1 and 2 are the cartLineId values of the two cart lines above.
        products = OrderedJson::array({lineMap(1, 10, "101", "2", "Burger"),
                                       lineMap(2, 11, "111", "3", "Juice")});
    }

    HoldOutcome hold(bool wantResult = false, bool isSplit = false, const QString& note = QString(),
                     double payable = 50)
    {
        HoldSaleClass h;
        // The wait ends only when the hold has finished, so h outlives the work started on it.
        return kbtest::wait(h.holdSaleFunction(wantResult, isSplit, note, products, nullptr, payable, {}));
    }

    // A missing key and an empty value both read as "", so a check against "" accepts either.
    static QString pref(const char* key)
    {
        return kbtest::prefs().getString(QString::fromLatin1(key)).value_or(QString());
    }

    // No cart state at all and a state without lines both count as an empty register.
    static bool orderOnRegister()
    {
        return CartRuntime::currentState() && !CartRuntime::currentState()->lines.isEmpty();
    }

    static QJsonObject firstSale(const books::Exchange& e)
    {
        return QJsonDocument::fromJson(e.body).object()["sells"].toArray().first().toObject();
    }

    OrderedJson products;
};

} // namespace holdtest
