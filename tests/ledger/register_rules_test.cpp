// The account register's rules without a display: the default account, the foreign-currency
// view of an answer, the remembered-account key, the reclassify body and the reclassify dialog.
#include "harness.h"
#include "retail/accounting/register_screen.h"
#include "retail/firm/firm_access.h"
#include "retail/services/retail_api.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds one chart row. An account without a parent carries an explicit null, while an empty
// detail type or sub type is left out altogether.
QJsonObject account(int id, std::optional<int> parent = {}, const QString& detail = {},
                    const QString& subType = {})
{
    QJsonObject a{{"id", id}, {"name", QStringLiteral("Account %1").arg(id)}};
    a.insert("parent_account_id", parent ? QJsonValue(*parent) : QJsonValue());
    if (!detail.isEmpty()) {
        a.insert("detail_type", detail);
    }
    if (!subType.isEmpty()) {
        a.insert("sub_type", subType);
    }
    return a;
}

// One chart with the ids linked to bank records and the account to open on; an empty `expected`
// means that no account can be chosen.
struct DefaultCase {
    const char* name;
    QJsonArray accounts;
    QSet<qint64> linked;
    std::optional<qint64> expected;
};

class DefaultAccount : public ::testing::TestWithParam<DefaultCase> {};

// The cases fix the order of the tests: bank detail type, bank link, the kCash sub type, then any
// leaf. A leaf is an account that no other names as its parent. In the first case 1 is the parent
// of 3 and 4, and 2 has only the sub type, so 3 wins by standing before 4.
TEST_P(DefaultAccount, PicksTheFirstLeafOfTheFirstTestAnyLeafPasses)
{
    const DefaultCase& c = GetParam();
    EXPECT_EQ(defaultRegisterAccount(c.accounts, c.linked), c.expected);
}

// This goes into sub_type, not detail_type, so an account marked with it loses to one with a bank
// detail type or a bank link, even when it stands earlier in the chart.
const QString kCash = QStringLiteral("cash_and_cash_equivalents");

INSTANTIATE_TEST_SUITE_P(
    Register, DefaultAccount,
    ::testing::Values(
        // A bank-detail heading is never chosen; its first bank-detail child is.
        DefaultCase{"BankDetailParentGivesWayToItsChild",
                    {account(1, {}, "bank_accounts"), account(2, {}, "", kCash),
                     account(3, 1, " Bank "), account(4, 1, "bank_accounts")},
                    {},
                    3},
        // The bank link comes before the classic "Bank" type.
        DefaultCase{"BankLinkedBeforeClassicBank",
                    {account(5, {}, "", kCash), account(6), account(7)},
                    {6},
                    6},
        DefaultCase{"ClassicBankWithoutDetailOrLink",
                    {account(5), account(6, {}, "", kCash)},
                    {},
                    6},
        DefaultCase{"NothingPassesGivesTheFirstLeaf",
                    {account(8, {}, "petty_cash"), account(9, 8), account(10)},
                    {},
                    9},
        DefaultCase{"EmptyChartChoosesNothing", {}, {}, std::nullopt},
        // Ids that are not whole numbers are no candidates.
        DefaultCase{"TextIdsAreRead",
                    {QJsonObject{{"id", "x"}, {"detail_type", "bank"}},
                     QJsonObject{{"id", "12"}, {"detail_type", "bank"}}},
                    {},
                    12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterRules, BankDetailAndBankLinks)
{
    // Spaces around the detail type and its letter case are ignored, and a missing one is simply
    // not a bank.
    EXPECT_TRUE(isBankDetailAccount(QJsonObject{{"detail_type", " BANK "}}));
    EXPECT_TRUE(isBankDetailAccount(QJsonObject{{"detail_type", "Bank_Accounts"}}));
    EXPECT_FALSE(isBankDetailAccount(QJsonObject{{"detail_type", "petty_cash"}}));
    EXPECT_FALSE(isBankDetailAccount(QJsonObject{}));

    // Ids are read from numbers and from numeric text. The entry with "card", the bare 3 and the
    // empty object add nothing and do not stop the others from being read.
    const QJsonArray banks{QJsonObject{{"accounting_account_id", 4}},
                           QJsonObject{{"accounting_account_id", "9"}},
                           QJsonObject{{"accounting_account_id", "card"}}, QJsonValue(3),
                           QJsonObject{}};
    EXPECT_EQ(registerBankLinkedIds(banks), (QSet<qint64>{4, 9}));
}

TEST(RegisterRules, ForeignModeNeedsAThreeLetterCode)
{
    // The code is trimmed and put in capitals, "usd " to "USD". Figures that cannot be read become
    // 0, as with "1,2" and "x", while the text "250.5" is read as a number.
    const auto fc = RegisterCurrency::of(QJsonObject{{"currency", "usd "},
                                                     {"opening_foreign", "1,2"},
                                                     {"closing_foreign", "250.5"},
                                                     {"foreign_estimated", 2},
                                                     {"foreign_unknown", "x"}});
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->code, "USD");
    EXPECT_EQ(fc->home, "Home"); // no home_currency
    EXPECT_EQ(fc->openingForeign, 0);
    EXPECT_EQ(fc->closingForeign, 250.5);
    EXPECT_EQ(fc->estimatedCount, 2);
    EXPECT_EQ(fc->unknownCount, 0);
    EXPECT_EQ(RegisterCurrency::of(QJsonObject{{"currency", "EUR"}, {"home_currency", "cad"}})->home,
              "CAD");
    // Too short, a digit inside, or no currency at all: each gives an empty result, which means
    // the register is shown in home currency only.
    EXPECT_FALSE(RegisterCurrency::of(QJsonObject{{"currency", "US"}}));
    EXPECT_FALSE(RegisterCurrency::of(QJsonObject{{"currency", "EU1"}}));
    EXPECT_FALSE(RegisterCurrency::of(QJsonObject{}));
}

TEST(RegisterRules, DebitNaturalIsExactlyAssetOrExpense)
{
    // Wraps the type as an answer carries it, inside the account object.
    const auto natural = [](const QJsonValue& type) {
        return RegisterCurrency::debitNaturalOf(QJsonObject{{"account", QJsonObject{{"type", type}}}});
    };
    EXPECT_TRUE(natural("asset"));
    EXPECT_TRUE(natural("expense"));
    EXPECT_TRUE(natural("expenses"));
    // Letter case counts here, unlike in the bank detail check: "Asset" is not debit-natural,
    // although a missing type is.
    EXPECT_FALSE(natural("Asset"));
    EXPECT_FALSE(natural("liability"));
    EXPECT_FALSE(natural("income"));
    // Nothing said: an asset.
    EXPECT_TRUE(RegisterCurrency::debitNaturalOf(QJsonObject{}));
    EXPECT_TRUE(RegisterCurrency::debitNaturalOf(QJsonObject{{"account", QJsonObject{{"id", 1}}}}));
    // An account that is text and not an object has no type to read, so it falls under the same
    // default.
    EXPECT_TRUE(RegisterCurrency::debitNaturalOf(QJsonObject{{"account", "asset"}}));

    const QJsonObject row{{"credit", "40"}, {"debit", 100}};
    // Debit less credit is 100 - 40 = 60, and the sign turns for accounts that grow by credit. A
    // missing side counts as 0, so a lone credit of 5 gives -5.
    EXPECT_EQ(RegisterCurrency::homeAmount(row, true), 60);
    EXPECT_EQ(RegisterCurrency::homeAmount(row, false), -60);
    EXPECT_EQ(RegisterCurrency::homeAmount(QJsonObject{{"credit", 5}}, true), -5);
}

TEST(RegisterRules, ForeignCells)
{
    const QJsonObject none{{"fc_source", "none"}};
    const QJsonObject dayRate{{"fc_source", "day_rate"}};
    const QJsonObject plain{{"fc_source", "journal"}};
    // The source is looked at before the amount: with "none" even a missing amount shows "?",
    // because the figure is unknown and not absent.
    EXPECT_EQ(RegisterCurrency::cell(1234, none), "?");
    EXPECT_EQ(RegisterCurrency::cell(QJsonValue(), none), "?");
    EXPECT_EQ(RegisterCurrency::cell(1234, dayRate), "≈ 1,234.00");
    EXPECT_EQ(RegisterCurrency::cell("12.5", plain), "12.50");
    // An amount that rounds to zero loses its minus sign, so "-0.00" is not shown.
    EXPECT_EQ(RegisterCurrency::cell(-0.001, plain), "0.00");
    // No readable amount gives an empty cell, without a lone "≈" in front.
    EXPECT_EQ(RegisterCurrency::cell("abc", dayRate), "");
    EXPECT_EQ(RegisterCurrency::cell(QJsonValue(), plain), "");
}

TEST(RegisterRules, TypeLabels)
{
    // A type with no label of its own is shown as it came, like "payment", and an empty one stays
    // empty.
    const QList<std::pair<QString, QString>> cases{
        {"sell", "Invoice"},   {"sell_return", "Credit Note"}, {"purchase", "Bill"},
        {"purchase_return", "Debit Note"}, {"expense", "Expense"}, {"journal", "Journal"},
        {"payment", "payment"}, {"", ""}};
    for (const auto& [type, label] : cases) {
        EXPECT_EQ(registerTypeLabel(type), label) << type.toStdString();
    }
}

TEST(RegisterRules, RememberedKeyUsesTheActingClient)
{
    kbtest::wait(kbtest::prefs().setInt("business_id", 7));
    kbtest::wait(kbtest::prefs().setString("user_id", "ana@demo.test"));
    EXPECT_EQ(registerLastAccountKey(), "register_last_account:7:ana@demo.test");
    // The entered client takes the place of business_id 7, while the user part stays. leave() has
    // to follow, because the context is shared by the whole process.
    FirmContext::enter(42);
    EXPECT_EQ(registerLastAccountKey(), "register_last_account:42:ana@demo.test");
    FirmContext::leave();
    kbtest::wait(kbtest::prefs().remove("business_id"));
    kbtest::wait(kbtest::prefs().remove("user_id"));
    // Missing parts are left empty but their colons remain, so the key keeps its shape.
    EXPECT_EQ(registerLastAccountKey(), "register_last_account::");
}

TEST(RegisterRules, ReclassifyBody)
{
    // The body must keep the rows in the order given, 3, 1, 2, without sorting them.
    const QJsonArray rows{3, 1, 2};
    // Nothing but the rows.
    EXPECT_EQ(RetailApi::reclassifyBody(std::nullopt, std::nullopt, false, false, std::nullopt, {3, 1, 2}),
              (QJsonObject{{"row_ids", rows}}));
    // An account of 0 is no account; clearing sends the empty text.
    EXPECT_EQ(RetailApi::reclassifyBody(0, std::nullopt, true, true, std::nullopt, {3, 1, 2}),
              (QJsonObject{{"row_ids", rows}, {"class_id", ""}, {"project_id", ""}}));
    // A key is present only for what should change: a value sets it, the empty text clears it, and
    // a missing key leaves it as it is.
    EXPECT_EQ(RetailApi::reclassifyBody(15, 4, false, false, 9, {3, 1, 2}),
              (QJsonObject{{"row_ids", rows}, {"account_id", 15}, {"class_id", 4}, {"project_id", 9}}));
}

// ---- the dialog ----------------------------------------------------------------------------

QList<RetailClass> twoClasses()
{
    // After the picker's leading "No class" entry these stand at index 1 and 2, which is why index
    // 2 below is West with id 6.
    return {RetailClass{5, "East", "", ""}, RetailClass{6, "West", "", ""}};
}

QList<RetailProject> oneJob()
{
    RetailProject job;
    job.id = 31;
    job.name = "Fit-out";
    return {job};
}

TEST(ReclassifyDialog, TitlesAndWhatItOffers)
{
    EXPECT_EQ(_ReclassifyDialog::titleFor(1), "Reclassify 1 entry");
    EXPECT_EQ(_ReclassifyDialog::titleFor(2), "Reclassify 2 entries");

    QJsonArray many;
    // 305 is just over the 300 accounts that the box takes, so the last five are left out.
    for (int i = 1; i <= 305; ++i) {
        many.append(QJsonObject{{"id", i}, {"name", QStringLiteral("Account %1").arg(i)}});
    }
    // The last argument says whether document rows are among the entries; false here keeps the
    // account box and leaves out the notice.
    _ReclassifyDialog journals(2, many, {}, {}, false);
    EXPECT_EQ(journals.titleLabel()->text(), "Reclassify 2 entries");
    ASSERT_NE(journals.accountBox(), nullptr);
    EXPECT_EQ(journals.accountBox()->count(), 301); // "Leave the account alone" and 300 accounts
    EXPECT_EQ(journals.accountBox()->itemText(0), "Leave the account alone");
    EXPECT_EQ(journals.notice(), nullptr);
    // No classes, no jobs: no tick rows.
    EXPECT_EQ(journals.classTick(), nullptr);
    EXPECT_EQ(journals.projectTick(), nullptr);

    // A document row among them: no account choice at all, and the notice says why.
    _ReclassifyDialog mixed(2, many, twoClasses(), oneJob(), true);
    // The accounts were passed in as before; the document flag alone removes the box.
    EXPECT_EQ(mixed.accountBox(), nullptr);
    ASSERT_NE(mixed.notice(), nullptr);
    EXPECT_TRUE(mixed.notice()->text().startsWith("Some of these come from invoices or bills."));
    EXPECT_NE(mixed.classTick(), nullptr);
    EXPECT_NE(mixed.projectTick(), nullptr);
}

TEST(ReclassifyDialog, ApplyNeedsAChangeAndSendsOnlyTickedChanges)
{
    // In the box index 0 is "Leave the account alone", 1 is Rent with id 15, and 2 is the entry
    // with an unusable id.
    const QJsonArray accounts{QJsonObject{{"id", 15}, {"name", "Rent"}},
                              QJsonObject{{"id", "n/a"}, {"name", "Odd"}}};
    _ReclassifyDialog d(1, accounts, twoClasses(), oneJob(), false);
    d.show();
    EXPECT_FALSE(d.applyButton()->isEnabled());
    // The picker stays hidden until its tick is set. isVisibleTo asks about the picker's own state
    // relative to the dialog.
    EXPECT_FALSE(d.classPicker()->isVisibleTo(&d));

    // An account whose id is no whole number chooses nothing.
    d.accountBox()->setCurrentIndex(2);
    EXPECT_FALSE(d.chosenAccount);
    EXPECT_FALSE(d.applyButton()->isEnabled());
    d.accountBox()->setCurrentIndex(1);
    EXPECT_EQ(d.chosenAccount, 15);
    EXPECT_TRUE(d.applyButton()->isEnabled());
    // Back to no account, so that the Apply checks below depend on the class tick alone.
    d.accountBox()->setCurrentIndex(0);

    // "Change the class" left on "No class" clears the class.
    d.classTick()->setChecked(true);
    EXPECT_TRUE(d.classPicker()->isVisibleTo(&d));
    EXPECT_TRUE(d.applyButton()->isEnabled());
    ReclassifyChoice c = d.result();
    EXPECT_FALSE(c.accountId);
    EXPECT_FALSE(c.classId);
    // Clearing has a flag of its own because an empty classId by itself means no change.
    EXPECT_TRUE(c.clearClass);
    EXPECT_FALSE(c.clearProject);

    // A class picked and then the tick taken off: no class change at all.
    auto* classBox = d.classPicker()->findChild<QComboBox*>();
    ASSERT_NE(classBox, nullptr);
    classBox->setCurrentIndex(2); // West
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // sent by hand for the dialog to notice the choice.
    emit classBox->activated(2);
    EXPECT_EQ(d.result().classId, 6);
    // Taking the tick off must discard West as well. With no other change left, Apply is disabled
    // again.
    d.classTick()->setChecked(false);
    c = d.result();
    EXPECT_FALSE(c.classId);
    EXPECT_FALSE(c.clearClass);
    EXPECT_FALSE(d.applyButton()->isEnabled());

    d.projectTick()->setChecked(true);
    std::optional<ReclassifyChoice> closed;
    // The callback fills `closed` during click() itself; no event loop runs before the assertion.
    d.setOnDone([&closed](std::optional<ReclassifyChoice> choice) { closed = choice; });
    d.applyButton()->click();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->clearProject);
    EXPECT_FALSE(closed->projectId);
}

} // namespace
