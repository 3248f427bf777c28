// An item's own accounts against the books stand-in: what the section shows for each answer, the
// PUT that changes one account and leaves the other, and the right the dialog asks.
#include "items_fixture.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/inventory/item_accounts_section.h"

#include <QSignalSpy>
#include <QToolButton>

namespace {

using itemstest::bodyOf;

constexpr int kProduct = 3;
// The 3 at the end is kProduct written out; the two have to change together, or the tests would
// watch another item's path.
const QString kPath = QStringLiteral("qb/item-accounts/3");

// Keeps the first chart account that has a code, so that its label has both code and name. Set-up
// fails if the chart offers none, since the tests would otherwise compare with an empty object.
class ItemAccounts : public itemstest::ItemsBooksTest {
protected:
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        ChartForPicking chart;
        const QJsonArray rows = kbtest::wait(chart.load());
        for (const QJsonValue& v : rows) {
            if (!v.toObject().value("gl_code").toString().isEmpty()) {
                account = v.toObject();
                break;
            }
        }
        ASSERT_FALSE(account.isEmpty());
    }

    // A section shown in the window, once its first load ended.
    ItemAccountsSection* section()
    {
        // The window owns the section and deletes it at the end, unless a test deletes it sooner
        // to start another.
        auto* s = new ItemAccountsSection(kProduct, &window);
        s->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !s->loading(); }));
        return s;
    }

    qint64 accountId() const { return account.value("id").toInteger(); }

    QJsonObject account;
};

TEST(ItemAccountsRules, LabelsOfIds)
{
    // Ids may come as numbers or as text, so "41" is found for 41. Without a code the name stands
    // alone, an id missing from the chart shows as "#77", and no id gives an empty label.
    const QJsonArray chart{QJsonObject{{"id", 40}, {"gl_code", "4000"}, {"name", "Sales"}},
                           QJsonObject{{"id", "41"}, {"name", "Other income"}}};
    EXPECT_EQ(item_accounts_section::accountLabelFor(chart, 40), QStringLiteral("4000 · Sales"));
    EXPECT_EQ(item_accounts_section::accountLabelFor(chart, 41), QStringLiteral("Other income"));
    EXPECT_EQ(item_accounts_section::accountLabelFor(chart, 77), QStringLiteral("#77"));
    EXPECT_EQ(item_accounts_section::accountLabelFor(chart, std::nullopt), QString());
    EXPECT_EQ(item_accounts_section::accountIdOf(QJsonValue("12")), 12);
    EXPECT_EQ(item_accounts_section::accountIdOf(QJsonValue()), std::nullopt);
    EXPECT_EQ(item_accounts_section::accountIdOf(QJsonValue("abc")), std::nullopt);
}

TEST_F(ItemAccounts, ShowsOwnAccountsByLabelAndUnknownOnesByNumber)
{
    // The second id is one the chart is not expected to hold, so the cost row has to fall back to
    // the number.
    backend->setItemAccounts(kProduct, int(accountId()), 987654);
    ItemAccountsSection* s = section();
    EXPECT_TRUE(s->available());
    EXPECT_EQ(s->incomeLabel(), accountLabelOf(account));
    EXPECT_EQ(s->cogsLabel(), QStringLiteral("#987654"));
    auto* income = s->findChild<AccountSearchField*>(QStringLiteral("ia-income-field"));
    ASSERT_NE(income, nullptr);
    EXPECT_EQ(income->params().label, accountLabelOf(account));
    EXPECT_NE(s->findChild<QToolButton*>(QStringLiteral("ia-cogs-clear")), nullptr);
}

TEST_F(ItemAccounts, ClearingIncomeSendsOnlyItsKeyAndReloads)
{
    backend->setItemAccounts(kProduct, int(accountId()), int(accountId()));
    ItemAccountsSection* s = section();
    // The spy is made after the first load has ended, so its count rises only with the reload that
    // the change causes.
    QSignalSpy reloaded(s, &ItemAccountsSection::loaded);
    auto* clear = s->findChild<QToolButton*>(QStringLiteral("ia-income-clear"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return reloaded.count() > 0; }));
    QList<books::Exchange> puts;
    // The path also records the loads, so the PUTs are picked out before they are counted.
    for (const books::Exchange& e : backend->exchanges(kPath)) {
        if (e.method == "PUT") {
            puts << e;
        }
    }
    ASSERT_EQ(puts.size(), 1);
    // Clearing is sent as 0. The other account's key is left out, not sent as empty, and that is
    // what keeps it unchanged.
    EXPECT_EQ(bodyOf(puts.first()), (QJsonObject{{"income_account_id", 0}}));
    EXPECT_EQ(s->incomeId(), std::nullopt);
    EXPECT_EQ(s->cogsId(), accountId());
    EXPECT_EQ(snackText(), QStringLiteral("Item accounts saved — sales from now on post to them."));
    EXPECT_EQ(s->findChild<QToolButton*>(QStringLiteral("ia-income-clear")), nullptr);
}

TEST_F(ItemAccounts, PickingAnAccountSendsThatRowsKeyAlone)
{
    ItemAccountsSection* s = section();
    QSignalSpy reloaded(s, &ItemAccountsSection::loaded);
    auto* cogs = s->findChild<AccountSearchField*>(QStringLiteral("ia-cogs-field"));
    ASSERT_NE(cogs, nullptr);
    // Picks the account directly in the field, without typing a search.
    cogs->_pick(account);
    ASSERT_TRUE(kbtest::waitUntil([&] { return reloaded.count() > 0; }));
    // Exchange 0 is the first load and exchange 1 the change. value() gives an empty exchange when
    // there is no second one, so the comparison fails without reading past the end.
    EXPECT_EQ(bodyOf(backend->exchanges(kPath).value(1)),
              (QJsonObject{{"cogs_account_id", accountId()}}));
    EXPECT_EQ(s->cogsId(), accountId());
    EXPECT_EQ(s->incomeId(), std::nullopt);
}

TEST_F(ItemAccounts, UnavailableFailedAndRefusedAnswers)
{
    backend->setItemAccountsAvailable(false);
    ItemAccountsSection* s = section();
    EXPECT_FALSE(s->available());
    EXPECT_NE(s->findChild<QLabel*>(QStringLiteral("ia-unavailable")), nullptr);
    EXPECT_EQ(s->findChild<AccountSearchField*>(), nullptr);
    // Deleted now and not with the window, so that the next section is the only one there.
    delete s;

    backend->setItemAccountsAvailable(true);
    // This answer stays in force for the path until clearAnswer() below, whereas the scripted one
    // further down is used up by the PUT and leaves the reload to the normal answer.
    backend->setAnswer(
        kPath, books::Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Ledger offline"}}));
    s = section();
    EXPECT_EQ(s->error(), QStringLiteral("Ledger offline"));
    auto* error = s->findChild<QLabel*>(QStringLiteral("ia-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Ledger offline"));
    delete s;

    // A refused change says so, and the reload shows what the books still hold.
    backend->clearAnswer(kPath);
    backend->setItemAccounts(kProduct, int(accountId()), std::nullopt);
    s = section();
    backend->script(kPath,
                    {books::Answer::json(
                        422, QJsonObject{{"success", 0}, {"msg", "That account is closed."}})});
    // Tries to clear the income account and leaves the other argument unset. The call is awaited
    // through its reload, so the id can be read straight after it.
    kbtest::wait(s->_set(0, std::nullopt));
    EXPECT_EQ(snackText(), QStringLiteral("That account is closed."));
    EXPECT_EQ(s->incomeId(), accountId());
}

TEST_F(ItemAccounts, ASignedOutSessionEndsOnce)
{
    backend->revokeCredential(retailtest::kCredential);
    ItemAccountsSection* s = section();
    EXPECT_TRUE(s->error().has_value());
    // The count has to be exactly one, so a section that reported the ended session twice would
    // fail here.
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(s->findChild<AccountSearchField*>(), nullptr);
}

TEST_F(ItemAccounts, TheDialogAsksThePostingSetupRight)
{
    signInAs(QStringLiteral("helper@demo.test"));
    // The task is kept because the approval question has to be answered while it is still running.
    auto opened =
        item_accounts_section::showItemAccounts(&window, QStringLiteral("Hex bolt"), kProduct);
    refuseApproval();
    kbtest::wait(std::move(opened));
    EXPECT_EQ(window.findChild<ItemAccountsSection*>(), nullptr);
    // The right is asked before anything is loaded: after a refusal not even a read has reached
    // the books.
    EXPECT_TRUE(backend->exchanges(kPath).isEmpty());
}

TEST_F(ItemAccounts, TheDialogHoldsTheSectionUntilClosed)
{
    auto opened =
        item_accounts_section::showItemAccounts(&window, QStringLiteral("Hex bolt"), kProduct);
    KitButton* close = button(QStringLiteral("ia-close"));
    ASSERT_NE(close, nullptr);
    // Waiting for the first request shows that the section inside the dialog really began to load
    // before it is closed.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges(kPath).isEmpty(); }));
    close->click();
    kbtest::wait(std::move(opened));
    // Polled, since the section may still be there for a moment after the task has ended.
    EXPECT_TRUE(kbtest::waitUntil([&] { return shown<ItemAccountsSection>(&window) == nullptr; }));
}

} // namespace
