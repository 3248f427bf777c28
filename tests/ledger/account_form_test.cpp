// The account form: what it sends, and the dialog driven against the books stand-in.
#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/account_form_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>

using books::Answer;
using namespace std::chrono_literals;

namespace {

// ---- The bodies, without a display

AccountFormDraft newDraft()
{
    // This draft is complete enough to save, since problem() finds nothing in it, and the tests
    // change one thing at a time from here. The name is padded so that the bodies show it trimmed,
    // and the amount and code stay unset.
    AccountFormDraft d;
    d.name = QStringLiteral("  Bank charges ");
    d.primaryType = QStringLiteral("expenses");
    d.subTypeId = 14;
    d.asOf = QDate(2026, 3, 31);
    return d;
}

struct BalanceCase {
    const char* typed;
    // No value means that the balance key must be missing from the body altogether, not sent as
    // zero.
    std::optional<double> sent;
};

class OpeningBalanceTest : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(OpeningBalanceTest, SendsABalanceOnlyAboveATenThousandth)
{
    AccountFormDraft d = newDraft();
    d.amount = QString::fromUtf8(GetParam().typed);
    const QJsonObject body = d.createBody();
    if (GetParam().sent) {
        ASSERT_TRUE(body.value("balance").isDouble());
        EXPECT_DOUBLE_EQ(body.value("balance").toDouble(), *GetParam().sent);
    } else {
        EXPECT_FALSE(body.contains("balance"));
    }
    // The date goes out whether or not a balance does.
    EXPECT_EQ(body.value("balance_as_of").toString(), "2026-03-31");
}

// The limit is strict and applies to the size of the amount: 0.0001 and -0.0001 are left out,
// while 0.0002 is sent. " -250 " is trimmed and keeps its sign. "1,000" does not count as a
// number, so no balance is sent, rather than 1 or 1000.
INSTANTIATE_TEST_SUITE_P(Amounts, OpeningBalanceTest,
                         ::testing::Values(BalanceCase{"0.0001", std::nullopt},
                                           BalanceCase{"-0.0001", std::nullopt},
                                           BalanceCase{"0.0002", 0.0002},
                                           BalanceCase{" -250 ", -250.0},
                                           BalanceCase{"", std::nullopt},
                                           BalanceCase{"1,000", std::nullopt},
                                           BalanceCase{"abc", std::nullopt}));

TEST(AccountFormBodyTest, CreateAndUpdateSendWhatTheFormHolds)
{
    AccountFormDraft d = newDraft();
    // Comparing whole objects also proves that no further key is sent, which checks on single
    // values would miss.
    EXPECT_EQ(d.createBody(), (QJsonObject{{"name", "Bank charges"},
                                           {"account_primary_type", "expenses"},
                                           {"account_sub_type_id", 14},
                                           {"balance_as_of", "2026-03-31"}}));
    // Blank code and description stay out of a create; an update sends them empty, the tax as
    // empty text, and never the type or a balance.
    d.code = QStringLiteral("  ");
    d.amount = QStringLiteral("50");
    EXPECT_EQ(d.updateBody(), (QJsonObject{{"name", "Bank charges"},
                                           {"account_sub_type_id", 14},
                                           {"gl_code", ""},
                                           {"description", ""},
                                           {"default_tax_rate_id", ""}}));

    d.primaryType = QStringLiteral("asset");
    d.code = QStringLiteral(" 1200 ");
    d.description = QStringLiteral(" Fees \n");
    d.taxId = 3;
    d.detailTypeId = 101;
    d.parentId = 7;
    d.currencyCode = QStringLiteral(" eur");
    d.currencyApplies = true;
    const QJsonObject created = d.createBody();
    EXPECT_EQ(created.value("currency_code").toString(), "EUR");
    EXPECT_EQ(created.value("gl_code").toString(), "1200");
    EXPECT_EQ(created.value("description").toString(), "Fees");
    EXPECT_EQ(created.value("default_tax_rate_id").toInt(), 3);
    EXPECT_EQ(created.value("detail_type_id").toInt(), 101);
    EXPECT_EQ(created.value("parent_account_id").toInt(), 7);
    EXPECT_EQ(created.value("balance").toDouble(), 50.0);
    // An empty code stands for the home currency, and the two bodies treat it differently. A
    // create leaves the key out, while an update sends empty text so that an account held in
    // another currency is moved back.
    d.currencyCode.clear(); // the home currency
    EXPECT_FALSE(d.createBody().contains("currency_code"));
    EXPECT_EQ(d.updateBody().value("currency_code"), QJsonValue(""));
    // When the currency does not apply, even the update leaves the key out, so the request says
    // nothing about the account's currency.
    d.currencyApplies = false;
    EXPECT_FALSE(d.updateBody().contains("currency_code"));
}

TEST(AccountFormBodyTest, ProblemsStopASave)
{
    AccountFormDraft d = newDraft();
    EXPECT_FALSE(d.problem());
    d.subTypeId.reset();
    EXPECT_EQ(d.problem(), "Choose a sub-type \u2014 it decides which statement this account "
                           "appears on.");
    // The sub-type is still missing at this point, so both problems exist, and the name is the one
    // reported.
    d.name = QStringLiteral("   ");
    EXPECT_EQ(d.problem(), "Give the account a name.");
}

// ---- The dialog against the books stand-in

QJsonObject ok(const QJsonValue& data)
{
    return QJsonObject{{"success", true}, {"data", data}};
}

QJsonObject named(int id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}};
}

// The names arrive as keys and the form shows labels in their place: "cash_and_cash_equivalents"
// is picked below as "Bank and cash equivalents".
const QJsonObject kAssetSubTypes =
    ok(QJsonObject{{"sub_types", QJsonArray{named(1, "cash_and_cash_equivalents"),
                                            named(2, "accounts_receivable")}}});
// Two detail types share the name "bank_accounts", so a test can tell which one the form chooses
// by its id, 100 or 102. Parent 9 has the id of the account edited below, which lets that test
// check that it is filtered out.
const QJsonObject kBankChildren =
    ok(QJsonObject{{"detail_types", QJsonArray{named(100, "bank_accounts"), named(101, "cash_on_hand"),
                                               named(102, "bank_accounts")}},
                   {"parents", QJsonArray{named(7, "Checking"), named(9, "Savings")}}});

class AccountFormDialogTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The answer is in place before a dialog opens, because the form asks for the currencies
        // on its own. With one currency no choice is offered, so a test that needs the box sets a
        // second one first.
        currencies({"USD"}, "USD");
        window.resize(1000, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The forms are closed before BooksTest::TearDown, so that none is still open while the
        // base fixture is being taken down.
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    void currencies(const QStringList& active, const QString& home)
    {
        backend->setAnswer(QStringLiteral("accounting/currencies"),
                           Answer::json(200, ok(QJsonObject{{"home", home},
                                                            {"active", QJsonArray::fromStringList(
                                                                           active)}})));
    }
    // The answers are used up in the order given, and the sub-types and the children of a sub-type
    // come from this same path. The list must therefore follow the order of the form's requests:
    // sub-types first, then the children of the one picked.
    void types(const QList<QJsonObject>& answers)
    {
        QList<Answer> list;
        for (const QJsonObject& a : answers) {
            list << Answer::json(200, a);
        }
        backend->script(QStringLiteral("accounting/account-types"), list);
    }

    // The coroutine started by open() writes here through a reference, so a Run must live until
    // its form has closed. The result stays empty as long as the form is open, and the tests use
    // that to tell whether it has closed.
    struct Run {
        std::optional<AccountFormResult> result;
    };
    AccountFormDialog* open(Run& run, std::optional<QJsonObject> existing,
                            std::optional<QString> primaryType = std::nullopt)
    {
        // The coroutine goes on after open() has returned, so the account and the type are
        // captured by value. Only the Run, which belongs to the test, is captured by reference.
        diagnostics::safeRun([&run, existing, primaryType, this]() -> QCoro::Task<void> {
            run.result = co_await showAccountForm(&window, existing, primaryType);
        });
        AccountFormDialog* found = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            // The search starts afresh at each poll, so a dialog that was visible a moment ago and
            // has since closed is not returned. If none becomes visible the result is null, which
            // is why the callers check it before use.
            found = nullptr;
            for (AccountFormDialog* d : window.findChildren<AccountFormDialog*>()) {
                if (d->isVisible()) {
                    found = d; // one closed earlier may linger until deleted
                }
            }
            return found && !found->loadingTypes() && !found->loadingChildren();
        }));
        return found;
    }

    QList<books::Exchange> sent(const QString& path) const { return backend->exchanges(path); }

    // Choosing by label keeps the tests independent of the list order. The activated signal is
    // emitted by hand because setCurrentIndex does not send it. ASSERT_GE needs a function that
    // returns void, and a failure leaves only this helper, so the test itself carries on.
    static void pick(QComboBox* box, const QString& text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    QWidget window;
};

TEST_F(AccountFormDialogTest, ANewAccountOpensOnItsPresetTypeAndChoosesTheBankDetailForCash)
{
    types({kAssetSubTypes});
    Run bogus;
    // "bank" is not one of the primary types, so the form falls back to Asset, and the query shows
    // that it also loads the sub-types for asset.
    AccountFormDialog* first = open(bogus, std::nullopt, QStringLiteral("bank"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->typeBox()->currentText(), "Asset");
    EXPECT_EQ(sent("accounting/account-types").last().query, "primary_type=asset");
    // Escape completes the waiting coroutine with saved set to false, so a caller gets a result
    // even when the form is abandoned.
    QTest::keyClick(first->nameField(), Qt::Key_Escape);
    ASSERT_TRUE(kbtest::waitUntil([&] { return bogus.result.has_value(); }));
    EXPECT_FALSE(bogus.result->saved);

    types({ok(QJsonObject{{"sub_types", QJsonArray{named(14, "bank_charges")}}})});
    Run expense;
    AccountFormDialog* d = open(expense, std::nullopt, QStringLiteral("expenses"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->typeBox()->currentText(), "Expense");
    EXPECT_EQ(sent("accounting/account-types").last().query, "primary_type=expenses");
    // Nothing is chosen in advance: index -1 makes the box show its placeholder, and the user has
    // to pick a sub-type before a save can go through.
    EXPECT_EQ(d->subTypeBox()->currentIndex(), -1);
    EXPECT_EQ(d->subTypeBox()->placeholderText(), "Select\u2026");
    EXPECT_FALSE(d->currencyApplies()); // never on an expense account

    // Another type reloads the sub-types; cash picks the last bank detail type on its own.
    types({kAssetSubTypes, kBankChildren});
    pick(d->typeBox(), "Asset");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !d->loadingTypes(); }));
    pick(d->subTypeBox(), "Bank and cash equivalents");
    // The wait includes the detail type because the form sets it itself once the children have
    // arrived.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !d->loadingChildren() && d->detailTypeId(); }));
    EXPECT_EQ(sent("accounting/account-types").last().query, "sub_type_id=1");
    EXPECT_EQ(d->detailTypeId(), 102);
    EXPECT_EQ(d->parentBox()->count(), 3); // "None" and the two parents
    EXPECT_EQ(d->parentBox()->itemText(0), "None");
}

TEST_F(AccountFormDialogTest, AnEditKeepsWhatStillExistsAndSendsTheUpdate)
{
    // The id comes as text and the currency in lower case with a trailing space, yet the form
    // still reports account 9 and selects EUR.
    const QJsonObject existing{{"id", "9"},
                               {"name", "Savings"},
                               {"gl_code", "1010"},
                               {"account_primary_type", "asset"},
                               {"account_sub_type_id", 1},
                               {"detail_type_id", 101},
                               {"parent_account_id", 44}, // no longer offered
                               {"currency_code", "eur "}};
    currencies({"USD", "EUR"}, "usd");
    types({kAssetSubTypes, kBankChildren});
    // The success flag is the number 1 here, "1" in a later test and true in ok(). The form has to
    // accept all three as a successful answer.
    backend->setAnswer(QStringLiteral("accounting/accounts/9"),
                       Answer::json(200, QJsonObject{{"success", 1}, {"msg", "Account updated."}}));
    Run run;
    AccountFormDialog* d = open(run, existing);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->typeBox(), nullptr); // the type cannot change
    EXPECT_EQ(d->subTypeId(), 1);
    // The stored detail type wins over the automatic choice. A new cash account would get 102, but
    // 101 is still on offer and is kept.
    EXPECT_EQ(d->detailTypeId(), 101);
    // Parent 44 is not among those offered, so the form holds no parent, and the update below
    // carries no parent_account_id.
    EXPECT_FALSE(d->parentId());
    // The account is never its own parent.
    EXPECT_EQ(d->parentBox()->findText("Savings"), -1);
    // open() waits for the types and their children but not for the currencies, which are fetched
    // separately, so the box may still be filling when it returns.
    ASSERT_TRUE(kbtest::waitUntil([&] { return d->currencyBox()->count() == 2; }));
    EXPECT_TRUE(d->currencyApplies());
    EXPECT_EQ(d->currencyBox()->currentText(), "EUR");
    pick(d->currencyBox(), "USD (home currency)");
    d->nameField()->setText(QStringLiteral(" Savings (old) "));

    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return run.result.has_value(); }));
    EXPECT_TRUE(run.result->saved);
    EXPECT_EQ(run.result->accountId, 9);
    const QList<books::Exchange> puts = sent("accounting/accounts/9");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().method, "PUT");
    const QJsonObject body = QJsonDocument::fromJson(puts.first().body).object();
    // The home currency is sent as empty text and the name is trimmed. The account type, a balance
    // and the parent are all absent from the body.
    EXPECT_EQ(body, (QJsonObject{{"currency_code", ""},
                                 {"name", "Savings (old)"},
                                 {"account_sub_type_id", 1},
                                 {"detail_type_id", 101},
                                 {"gl_code", "1010"},
                                 {"description", ""},
                                 {"default_tax_rate_id", ""}}));
}

TEST_F(AccountFormDialogTest, ASaveWaitsOutEscapeAndARetryReusesItsKey)
{
    types({ok(QJsonObject{{"sub_types", QJsonArray{named(14, "bank_charges")}}})});
    // The first save fails on the server and the second succeeds. The success is held back by 300
    // ms, which leaves time to press Escape while the save is still running.
    backend->script(QStringLiteral("accounting/accounts"),
                    {Answer::json(500, QJsonObject{{"msg", "Try later."}}),
                     Answer::json(201, QJsonObject{{"success", 1},
                                                   {"msg", "Account created."},
                                                   {"data", QJsonObject{{"id", 31}}}})
                         .after(300)});
    Run run;
    AccountFormDialog* d = open(run, std::nullopt, QStringLiteral("expenses"));
    ASSERT_NE(d, nullptr);

    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    EXPECT_EQ(d->errorLabel()->text(), "Give the account a name.");
    d->nameField()->setText(QStringLiteral("Bank charges"));
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    EXPECT_EQ(d->errorLabel()->text(),
              "Choose a sub-type \u2014 it decides which statement this account appears on.");
    // Both problems were found in the form itself, so no request has left yet, and the two posts
    // counted later are exactly the two real attempts.
    EXPECT_TRUE(sent("accounting/accounts").isEmpty());
    pick(d->subTypeBox(), "Bank charges");
    // The code is typed key by key, as a user would do it, and the field drops the spaces as they
    // come.
    QTest::keyClicks(d->codeField(), QStringLiteral("6 1 0"));
    EXPECT_EQ(d->codeField()->text(), "610");

    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !d->saving(); }));
    EXPECT_EQ(d->errorLabel()->text(), "Try later.");
    EXPECT_EQ(d->nameField()->text(), "Bank charges");

    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    // The saving state has to be set within the click itself. It is what keeps the form open when
    // Escape arrives before the answer.
    ASSERT_TRUE(d->saving());
    EXPECT_EQ(d->saveButton()->text(), "Saving\u2026");
    QTest::keyClick(d->nameField(), Qt::Key_Escape);
    kbtest::processEvents();
    EXPECT_FALSE(run.result.has_value()); // still open while the save runs
    ASSERT_TRUE(kbtest::waitUntil([&] { return run.result.has_value(); }));
    EXPECT_TRUE(run.result->saved);
    EXPECT_EQ(run.result->accountId, 31);

    const QList<books::Exchange> posts = sent("accounting/accounts");
    ASSERT_EQ(posts.size(), 2);
    const QByteArray key = posts[0].header("Idempotency-Key").value_or("");
    EXPECT_FALSE(key.isEmpty());
    // The retry carries the key of the failed attempt, which lets a server recognise the two as
    // one create. A new key per click could leave two accounts when only the answer was lost.
    EXPECT_EQ(posts[1].header("Idempotency-Key").value_or(""), key);
    EXPECT_EQ(QJsonDocument::fromJson(posts[1].body).object().value("gl_code").toString(), "610");

    // Another dialog makes a key of its own.
    types({ok(QJsonObject{{"sub_types", QJsonArray{named(14, "bank_charges")}}})});
    backend->setAnswer(QStringLiteral("accounting/accounts"),
                       Answer::json(201, QJsonObject{{"success", "1"}, {"data", QJsonObject{}}}));
    Run again;
    AccountFormDialog* next = open(again, std::nullopt, QStringLiteral("expenses"));
    ASSERT_NE(next, nullptr);
    next->nameField()->setText(QStringLiteral("Postage"));
    pick(next->subTypeBox(), "Bank charges");
    QTest::mouseClick(next->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return again.result.has_value(); }));
    EXPECT_TRUE(again.result->saved);
    // A create counts as saved on the success flag alone. The id is optional, so callers must be
    // ready for a saved result without one.
    EXPECT_FALSE(again.result->accountId); // the answer named no id
    EXPECT_NE(sent("accounting/accounts").last().header("Idempotency-Key").value_or(""), key);
}

TEST_F(AccountFormDialogTest, CurrencyIsOfferedOnlyForAssetsAndLiabilitiesWithASecondCurrency)
{
    types({kAssetSubTypes});
    Run single;
    AccountFormDialog* d = open(single, std::nullopt, QStringLiteral("asset"));
    ASSERT_NE(d, nullptr);
    // The test first makes sure the currencies were asked for, because the box is also missing
    // before the form has requested them.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !sent("accounting/currencies").isEmpty(); }));
    kbtest::processEvents();
    EXPECT_FALSE(d->currencyApplies());
    // Closing the overlay from outside also completes the coroutine, so the result arrives without
    // Escape or a save.
    OverlayLayer::of(&window)->closeAll();
    ASSERT_TRUE(kbtest::waitUntil([&] { return single.result.has_value(); }));

    currencies({"USD", "EUR"}, "USD");
    // The second answer is for the switch to Equity further down. Its empty list is what disables
    // the sub-type box.
    types({kAssetSubTypes, ok(QJsonObject{{"sub_types", QJsonArray{}}})});
    Run two;
    d = open(two, std::nullopt, QStringLiteral("asset"));
    ASSERT_NE(d, nullptr);
    // The currency choice appears only after its own answer has arrived, so the test waits for it
    // instead of checking at once.
    ASSERT_TRUE(kbtest::waitUntil([&] { return d->currencyApplies(); }));
    EXPECT_EQ(d->currencyBox()->itemText(0), "USD (home currency)");
    pick(d->currencyBox(), "EUR");
    EXPECT_EQ(d->draft().currencyCode, "EUR");
    // An equity account takes no currency; with no sub-types the drop-down says so.
    pick(d->typeBox(), "Equity");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !d->loadingTypes(); }));
    EXPECT_FALSE(d->currencyApplies());
    EXPECT_EQ(d->subTypeBox()->placeholderText(), "None available");
    EXPECT_FALSE(d->subTypeBox()->isEnabled());
}

} // namespace
