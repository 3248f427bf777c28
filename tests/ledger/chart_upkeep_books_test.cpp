// The chart's upkeep over the books stand-in's demo company: a merge moves the postings and a
// status change sticks, and the trial balance keeps its totals.
#include "../retail/books_fixture.h"

#include "retail/accounting/chart_rows.h"
#include "retail/accounting/chart_view.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// Runs the merge and the status change through their real dialogs and requests. The tests judge
// the outcome by asking the backend again, not by what the dialogs return alone.
class DemoChartUpkeep : public retailtest::BooksTest {
protected:
    // The order matters: the books and users must exist before the sign-in, and the access rights
    // are reset and loaded after it, so that they are those of the user just stored. The window
    // has to be shown, since a dialog's widgets do not count as visible inside a hidden one.
    void SetUp() override
    {
        BooksTest::SetUp();
        // The demo books are dated from the test clock, the same one that ends the trial balance
        // period below.
        backend->addDemoBooks(kbtest::clock().now().date());
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        retailtest::storeSignedInUser("admin@demo.test");
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }

    // A failed request is recorded as a test failure and gives an empty object, so the caller can
    // go on without a check of its own.
    QJsonObject trialBalance()
    {
        const QString today = kbtest::clock().now().date().toString("yyyy-MM-dd");
        const auto r = kbtest::wait(api().accountingTrialBalance("2026-01-01", today));
        EXPECT_TRUE(r.ok());
        return r.data().value_or(QJsonObject());
    }

    // Each call sends a new request, so a chart read after a change shows what the backend now
    // holds.
    QJsonArray chart()
    {
        const auto r = kbtest::wait(api().accountingAccounts());
        EXPECT_TRUE(r.ok());
        return r.data().value_or(QJsonArray());
    }

    // Empty when no snack bar is up or it has no text label, so it can be read at any moment, also
    // for a failure message.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    QWidget window;
};

TEST_F(DemoChartUpkeep, AMergeMovesThePostingsAndTheTrialBalanceKeepsItsTotals)
{
    // Two expense accounts of the user's own that both carry postings.
    QList<QJsonObject> spent;
    // Both accounts must have a balance of more than half a cent, or the merge would have nothing
    // to prove. The parent must be an explicit null: a row without that key would not pass, as a
    // missing value is undefined and not null.
    for (const QJsonValue& v : chart()) {
        const QJsonObject a = v.toObject();
        if (a.value("account_primary_type") == "expenses" && !accountIsSystem(a) &&
            std::abs(accountBalance(a)) > 0.005 && a.value("parent_account_id").isNull()) {
            spent.append(a);
        }
    }
    ASSERT_GE(spent.size(), 2);
    const QJsonObject from = spent[0];
    const QJsonObject into = spent[1];
    // Worked out before the merge, because the first account is gone afterwards.
    const double together = accountBalance(from) + accountBalance(into);
    const QJsonObject before = trialBalance();

    // The merge is started but not waited for yet: it cannot finish until the dialog has been
    // answered further down.
    auto merged = mergeAccount(&window, chart(), from);
    QComboBox* choice = nullptr;
    // The box can exist before it is on screen, so the wait is for both.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        choice = window.findChild<QComboBox*>("merge-keep-account");
        return choice != nullptr && choice->isVisible();
    }));
    // The target is picked by the account id kept with each entry, not by its position or caption.
    // A result of -1 means that the account is not offered.
    const int at = choice->findData(QVariant::fromValue<qint64>(into.value("id").toInteger()));
    ASSERT_GE(at, 0);
    choice->setCurrentIndex(at);
    window.findChild<KitButton*>("merge-confirm")->click();
    const bool done = kbtest::wait(std::move(merged));
    // Read before anything else is done, so that the message is the merge's own and can explain a
    // failure in the next line.
    const QString said = snackText();
    ASSERT_TRUE(done) << said.toStdString();
    EXPECT_TRUE(said.startsWith("Merged ")) << said.toStdString();

    // Starts as true, and a single row with the old id turns it false for good.
    bool fromGone = true;
    for (const QJsonValue& v : chart()) {
        const QJsonObject a = v.toObject();
        fromGone = fromGone && a.value("id") != from.value("id");
        if (a.value("id") == into.value("id")) {
            EXPECT_NEAR(accountBalance(a), together, 0.005);
        }
    }
    EXPECT_TRUE(fromGone);
    const QJsonObject after = trialBalance();
    // Amounts are compared within half a cent, since sums of doubles need not match to the last
    // digit.
    EXPECT_NEAR(after.value("total_debit").toDouble(), before.value("total_debit").toDouble(), 0.005);
    EXPECT_NEAR(after.value("total_credit").toDouble(), before.value("total_credit").toDouble(), 0.005);
    EXPECT_EQ(after.value("balanced"), QJsonValue(true));
}


// Toggles one account both ways and checks after each step that the message and the stored status
// agree.
TEST_F(DemoChartUpkeep, ADeactivatedAccountStaysInactiveUntilReactivated)
{
    QJsonObject cash;
    for (const QJsonValue& v : chart()) {
        const QJsonObject a = v.toObject();
        if (!accountIsSystem(a) && accountIsActive(a) && a.value("account_primary_type") == "asset") {
            cash = a;
            break;
        }
    }
    // The object stays empty if the loop finds no active asset account of the user's own.
    ASSERT_FALSE(cash.isEmpty());
    // Looks the account up in a freshly fetched chart, so it reports the stored status and not the
    // one in the local copy. An account that is gone gives the empty text.
    const auto statusOf = [&] {
        for (const QJsonValue& v : chart()) {
            if (v.toObject().value("id") == cash.value("id")) {
                return v.toObject().value("status").toString();
            }
        }
        return QString();
    };
    const QString name = cash.value("name").toString();
    ASSERT_TRUE(kbtest::wait(toggleAccountStatus(&window, cash))) << snackText().toStdString();
    EXPECT_EQ(snackText(), name + " deactivated.");
    EXPECT_EQ(statusOf(), "deactivated");
    // The local row still says active after the first toggle. It is updated by hand so that the
    // second call gets a deactivated row and goes the other way.
    cash.insert("status", "deactivated");
    ASSERT_TRUE(kbtest::wait(toggleAccountStatus(&window, cash))) << snackText().toStdString();
    EXPECT_EQ(snackText(), name + " reactivated.");
    EXPECT_EQ(statusOf(), "active");
}

} // namespace
