/*
 * Checks the state that retail code shares through static functions: remembered tables and
 * periods, payment accounts, and the refreshes held back during a selection. The tests have no
 * fixture, so each starts from whatever that state holds. Each selection test therefore ends with
 * the pointer up and no text selected.
 */
#include "harness.h"
#include "retail/payments/payment_accounts.h"
#include "retail/services/retail_selection.h"
#include "retail/services/screen_memory.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST(ScreenMemoryTest, ATableWithoutAMemoryKeyNeitherStoresNorRestores)
{
    // An empty key is refused on writing and on reading alike. The check on tables() also needs no
    // earlier test in the process to have left a table behind.
    ScreenMemory::rememberTable(QString(), TableMemory{QStringLiteral("acme"), {}});
    EXPECT_TRUE(ScreenMemory::tables().isEmpty());
    EXPECT_FALSE(ScreenMemory::recallTable(QString()));

    const TableMemory kept{QStringLiteral("acme"), QVariantList{QStringLiteral("status=due")}};
    ScreenMemory::rememberTable(QStringLiteral("invoices"), kept);
    const auto back = ScreenMemory::recallTable(QStringLiteral("invoices"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->search, QStringLiteral("acme"));
    EXPECT_EQ(back->filters, kept.filters);
    EXPECT_FALSE(ScreenMemory::recallTable(QStringLiteral("purchases")));
}

TEST(ScreenMemoryTest, ClearEmptiesSearchFiltersAndPeriodsAndForgetsPaymentAccounts)
{
    // One entry of each kind goes in first, so that the empty results after clear() prove a
    // removal.
    ScreenMemory::rememberTable(QStringLiteral("invoices"),
                                TableMemory{QStringLiteral("acme"), {QStringLiteral("f")}});
    ScreenMemory::periods().insert(QStringLiteral("pl"),
                                   ReportPeriod::custom(QDate(2026, 1, 1), QDate(2026, 1, 31)));
    PaymentAccounts::keep(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}, QJsonArray{});
    ASSERT_TRUE(PaymentAccounts::loaded());

    ScreenMemory::clear();

    EXPECT_FALSE(ScreenMemory::recallTable(QStringLiteral("invoices")));
    EXPECT_TRUE(ScreenMemory::periods().isEmpty());
    EXPECT_FALSE(PaymentAccounts::loaded());
    EXPECT_TRUE(PaymentAccounts::depositTo().isEmpty());
}

TEST(RetailSelectionTest, RefreshesHeldWhilePointerIsDownRunOnceOnRelease)
{
    QStringList ran;
    QList<bool> changes;
    RetailSelection::subscribe([&](bool active) { changes << active; });
    RetailSelection::pointerDown(true);
    // Actions under one key replace each other, so of the three only stock3 survives. The counter
    // is captured by value because the action runs after the loop has ended.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(
            RetailSelection::deferWhileSelecting(QStringLiteral("stock-refresh"), [&ran, i] {
                ran << QStringLiteral("stock%1").arg(i);
            }));
    }
    EXPECT_TRUE(RetailSelection::deferWhileSelecting(QStringLiteral("econ-7"),
                                                     [&ran] { ran << QStringLiteral("econ"); }));
    EXPECT_TRUE(ran.isEmpty());

    RetailSelection::pointerDown(false);
    // The last action of a key runs, in the place its key was first held.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("stock3"), QStringLiteral("econ")}));
    // Subscribers hear one change per switch; the four deferrals in between add none.
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    // A second press and release shows that the first release emptied the queue.
    RetailSelection::pointerDown(true);
    RetailSelection::pointerDown(false);
    EXPECT_EQ(ran.size(), 2);
}

TEST(RetailSelectionTest, SelectedTextKeepsRefreshesHeldUntilCleared)
{
    int runs = 0;
    RetailSelection::pointerDown(true);
    RetailSelection::selectionChanged(QStringLiteral("INV-1004"));
    EXPECT_TRUE(
        RetailSelection::deferWhileSelecting(QStringLiteral("stock-refresh"), [&runs] { ++runs; }));
    // Releasing the pointer is not enough here, because the selected text alone keeps the gate
    // active.
    RetailSelection::pointerDown(false);
    EXPECT_TRUE(RetailSelection::active());
    EXPECT_EQ(runs, 0);
    RetailSelection::selectionChanged(QString());
    EXPECT_FALSE(RetailSelection::active());
    EXPECT_EQ(runs, 1);
}

TEST(RetailSelectionTest, WithNothingSelectedTheCallerRefreshesAtOnce)
{
    int runs = 0;
    // False means the action was neither run nor kept, so the caller must refresh by itself.
    EXPECT_FALSE(
        RetailSelection::deferWhileSelecting(QStringLiteral("stock-refresh"), [&runs] { ++runs; }));
    RetailSelection::pointerDown(true);
    RetailSelection::pointerDown(false);
    EXPECT_EQ(runs, 0); // nothing was held
}
