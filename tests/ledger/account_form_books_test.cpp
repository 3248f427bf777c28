// The account form's create against the stand-in's books: the opening balance reaches the trial
// balance, and a create whose answer was lost is sent again without making a second account.
#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/account_form_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>

namespace {

// The window hosts the form's overlay, and the saved timeouts let a test shorten the client's
// patience without affecting what runs after it.
class AccountFormBooksTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        saved = api().timeouts();
        window.resize(1000, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Restoring here as well as in the test body covers a test that stops at a failed ASSERT
        // while the short write timeout is still set.
        api().setTimeouts(saved);
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // A failed read counts as an empty chart. A caller that polls simply asks again, and a caller
    // that checks the size fails there.
    QJsonArray chartNamed(const QString& name)
    {
        QJsonArray found;
        const RetailResult<QJsonArray> chart = kbtest::wait(api().accountingAccounts());
        for (const QJsonValue& row : chart.data().value_or(QJsonArray())) {
            if (row.toObject().value("name").toString() == name) {
                found.append(row);
            }
        }
        return found;
    }

    QWidget window;
    RetailApi::Timeouts saved;
};

TEST_F(AccountFormBooksTest, ARetriedCreateMakesOneAccountWhoseOpeningBalanceIsInTheTrialBalance)
{
    std::optional<AccountFormResult> result;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        result = co_await showAccountForm(&window, std::nullopt, QStringLiteral("asset"));
    });
    AccountFormDialog* d = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        d = window.findChild<AccountFormDialog*>();
        return d && !d->loadingTypes() && d->subTypeBox()->count() > 0;
    }));
    d->nameField()->setText(QStringLiteral("Reserve fund"));
    const int sub = d->subTypeBox()->findText(QStringLiteral("Bank and cash equivalents"));
    ASSERT_GE(sub, 0);
    d->subTypeBox()->setCurrentIndex(sub);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it by hand. The wait that follows is for the lists that depend on the sub-type.
    emit d->subTypeBox()->activated(sub);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !d->loadingChildren(); }));
    d->amountField()->setText(QStringLiteral("250"));

    // The first answer comes later than the client waits for it.
    RetailApi::Timeouts quick = api().timeouts();
    // Time enough for a loaded machine to deliver the request before the client gives up.
    quick.write = std::chrono::milliseconds(1500);
    api().setTimeouts(quick);
    // One answer is held for 4000 ms while the client gives up after 1500 ms, so the save fails on
    // screen although the request has reached the books.
    backend->loseAccountAnswers(1, 4000);
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The test clock moves 100 ms at each poll, so a wait measured on that clock can run out
        // too.
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return !d->saving();
    }));
    api().setTimeouts(saved);
    EXPECT_FALSE(d->errorLabel()->text().isEmpty());
    // The second click must come after the account exists. Otherwise the retry might be the first
    // create to arrive, and the test would prove nothing about duplicates.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return chartNamed(QStringLiteral("Reserve fund")).size() == 1; // made, answer lost
    }));

    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->saved);
    const QJsonArray made = chartNamed(QStringLiteral("Reserve fund"));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(result->accountId, made.first().toObject().value("id").toInt());

    const QString today = kbtest::clock().now().date().toString(Qt::ISODate);
    // The range is today alone, so the 250 appears only if the opening balance took effect by
    // today. It stands on the debit side because the account is an asset.
    const auto tb = kbtest::wait(api().accountingTrialBalance(today, today));
    ASSERT_TRUE(tb.ok());
    bool listed = false;
    for (const QJsonValue& row : tb.data()->value("rows").toArray()) {
        if (row.toObject().value("id").toInt() == *result->accountId) {
            listed = true;
            EXPECT_DOUBLE_EQ(row.toObject().value("debit_balance").toDouble(), 250.0);
        }
    }
    EXPECT_TRUE(listed);
    // Equal totals show that the opening balance was posted with a matching credit.
    EXPECT_EQ(tb.data()->value("total_debit"), tb.data()->value("total_credit"));
}

} // namespace
