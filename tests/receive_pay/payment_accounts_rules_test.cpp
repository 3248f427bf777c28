// The account a payment form offers first, and the other choices over the payment-account
// settings, without a backend.
#include "retail/payments/payment_accounts.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Checks the rules that turn payment-account settings into an offered account, using JSON built in
// place of a backend answer. Small builders make accounts and settings, named constants combine
// them into situations, and a table of cases sends each through PaymentAccountsData::fromJson and
// then PaymentAccounts::initialFor. Received money chooses from deposit_to and paid money from
// payment_accounts. Separate tests cover parsing of odd values, when the field shows, refunds,
// card choice, split legs and the keys under which method defaults are found.
QJsonObject account(int id, const char* kind)
{
    return QJsonObject{{"id", id}, {"name", QStringLiteral("Account %1").arg(id)}, {"kind", kind}};
}

// Settings with Undeposited Funds off, accounts offered as given.
QJsonObject settings(QJsonArray depositTo, QJsonArray paidFrom, QJsonObject defaults = {})
{
    // Keys left out here, such as undeposited_account_id, company_credit_card and
    // deposit_default_by, take the parser's defaults, so the method default goes before the last
    // used account unless a case says otherwise.
    return QJsonObject{{"available", true},
                       {"use_undeposited_funds", false},
                       {"deposit_to", depositTo},
                       {"payment_accounts", paidFrom},
                       {"method_defaults", defaults}};
}

// One row of the table: the settings and the arguments for initialFor, with the account it must
// return. The name also becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
struct InitialCase {
    const char* name;
    QJsonObject json;
    MoneyDirection direction;
    const char* method;
    // Handed in directly instead of being read from the preferences, which keeps the rows
    // independent of stored state.
    std::optional<qint64> lastUsed;
    // True makes the choice run over deposit_to plus the credit cards among payment_accounts, and
    // leaves Undeposited Funds out of it.
    bool vendorRefund;
    // An empty value means the form must offer no account.
    std::optional<qint64> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const InitialCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the object by value and returns the changed copy, so calls can be nested and the shared
// constants below stay as they are when a case varies one key.
QJsonObject with(QJsonObject json, const char* key, const QJsonValue& value)
{
    json.insert(QLatin1String(key), value);
    return json;
}

// Account 9 is both the Undeposited Funds account and on offer, while cash has the default 4. The
// two ids differ, so the result shows which rule decided.
const QJsonObject kUndeposited =
    with(with(settings(QJsonArray{account(4, "bank"), account(9, "other_current_asset")},
                       QJsonArray{account(3, "credit_card")}, QJsonObject{{"cash", 4}}),
              "use_undeposited_funds", true),
         "undeposited_account_id", 9);
// As above, but 9 is missing from deposit_to. The expected result is then nothing, not a fall back
// to 4, although 4 is on offer, the cash default and the last used.
const QJsonObject kUndepositedNotOffered =
    with(with(settings(QJsonArray{account(4, "bank")}, QJsonArray{account(3, "credit_card")},
                       QJsonObject{{"cash", 4}}),
              "use_undeposited_funds", true),
         "undeposited_account_id", 9);
// The default sits under card, and the cases ask for credit, so 5 is found only if the method is
// first mapped to its key.
const QJsonObject kCardDefault =
    settings(QJsonArray{account(5, "bank"), account(7, "bank")}, {}, QJsonObject{{"card", 5}});
// The bank account 6 comes first and has a default under credit, yet paying by credit must give a
// card: the company card 3, or the first listed card, again 3, when the company card is not in the
// list.
const QJsonObject kCompanyCard = with(
    settings({},
             QJsonArray{account(6, "bank"), account(3, "credit_card"), account(8, "credit_card")},
             QJsonObject{{"credit", 6}}),
    "company_credit_card", 3);
// No credit card at all, and the bank account stands last, so 6 is reached by its kind and not by
// its position.
const QJsonObject kNoCards =
    settings({}, QJsonArray{account(2, "cash"), account(8, "other"), account(6, "bank")});
// No default for card, only for cheque and other. Received card money takes the default of other,
// 6; paid card money does not, and goes to the last used account 1 or else the first bank account
// 2.
const QJsonObject kDebit =
    settings({}, QJsonArray{account(1, "cash"), account(2, "bank"), account(6, "bank")},
             QJsonObject{{"cheque", 2}, {"other", 6}});
// Undeposited Funds is off here, but its account 8 is still the cash default. That default is
// passed over and the first bank account 6 is taken, not account 1 at the head of the list.
const QJsonObject kDefaultIsUndeposited =
    with(settings(QJsonArray{account(1, "cash"), account(8, "other"), account(6, "bank")}, {},
                  QJsonObject{{"cash", 8}}),
         "undeposited_account_id", 8);

class InitialFor : public ::testing::TestWithParam<InitialCase> {};

TEST_P(InitialFor, OffersTheAccountTheRulesPick)
{
    const InitialCase& c = GetParam();
    // Going through the parser lets a row fail on reading the settings as well as on the rule.
    const PaymentAccountsData d = PaymentAccountsData::fromJson(c.json);
    EXPECT_EQ(PaymentAccounts::initialFor(d, c.direction, QString::fromLatin1(c.method), c.lastUsed,
                                          c.vendorRefund),
              c.expected);
}

const auto kIn = MoneyDirection::received;
const auto kOut = MoneyDirection::paid;

// Rows run settings, direction, method, last used, vendor refund, expected. With kCardDefault and
// last used 7, credit gives 5 by method; switched to last_used it gives 7, and with last used 99,
// which is not on offer, it comes back to the method default 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitialFor,
    ::testing::Values(
        // Undeposited Funds mode decides alone, over the method default and the last account.
        InitialCase{"undeposited", kUndeposited, kIn, "cash", 4, false, 9},
        InitialCase{"undeposited_not_offered", kUndepositedNotOffered, kIn, "cash", 4, false,
                    std::nullopt},
        // A supplier refund skips it: the cash default over deposit-to plus the card accounts.
        InitialCase{"vendor_refund_skips_undeposited", kUndeposited, kIn, "cash", std::nullopt,
                    true, 4},
        InitialCase{"vendor_refund_credit_takes_card", kUndeposited, kIn, "credit", std::nullopt,
                    true, 3},
        InitialCase{"method_first", kCardDefault, kIn, "credit", 7, false, 5},
        InitialCase{"last_used_first", with(kCardDefault, "deposit_default_by", "last_used"), kIn,
                    "credit", 7, false, 7},
        InitialCase{"last_used_not_offered", with(kCardDefault, "deposit_default_by", "last_used"),
                    kIn, "credit", 99, false, 5},
        InitialCase{"company_card", kCompanyCard, kOut, "credit", std::nullopt, false, 3},
        InitialCase{"company_card_not_listed", with(kCompanyCard, "company_credit_card", 4), kOut,
                    "credit", std::nullopt, false, 3},
        // The last account is no card: passed over for the first bank account.
        InitialCase{"credit_passes_over_last_non_card", kNoCards, kOut, "credit", 8, false, 6},
        InitialCase{"debit_takes_bank_defaults", kDebit, kOut, "debit", std::nullopt, false, 2},
        // A paid card method without a default of its own falls back to nothing.
        InitialCase{"paid_card_no_fallback", kDebit, kOut, "card", 1, false, 1},
        InitialCase{"paid_card_no_fallback_no_last", kDebit, kOut, "card", std::nullopt, false, 2},
        InitialCase{"received_card_falls_back_to_other",
                    with(kDebit, "deposit_to", kDebit["payment_accounts"]), kIn, "card", 1, false,
                    6},
        InitialCase{"default_equal_to_undeposited_never_taken", kDefaultIsUndeposited, kIn, "cash",
                    std::nullopt, false, 6},
        InitialCase{"no_method_first_bank", kDefaultIsUndeposited, kIn, "", std::nullopt, false, 6},
        InitialCase{"empty_list", settings({}, {}, QJsonObject{{"cash", 1}}), kIn, "cash", 1, false,
                    std::nullopt}),
    [](const ::testing::TestParamInfo<InitialCase>& info) { return std::string(info.param.name); });

// Feeds one object of mixed good and bad values, then an empty one. A bad value is dropped or read
// as its default without spoiling its neighbours: ids may be numbers or numeric text, while a flag
// must be a real boolean.
TEST(PaymentAccountsRules, ReadsTheSettingsAsTheBackendSendsThem)
{
    const QJsonObject json{{"available", true},
                           {"use_undeposited_funds", "true"}, // text is not the boolean
                           {"undeposited_account_id", "12"},
                           {"deposit_to", QJsonArray{QJsonObject{{"id", "4"}, {"name", "Cash"}},
                                                     QJsonObject{{"id", "x"}}, 7,
                                                     QJsonObject{{"id", 5}, {"kind", "bank"}}}},
                           {"payment_accounts", "none"},
                           {"method_defaults", QJsonObject{{"cash", "4"}, {"card", "n/a"}}},
                           {"deposit_default_by", "last_used"},
                           {"surcharge_as", "invoice"},
                           {"company_credit_card", 3.5}};
    const PaymentAccountsData d = PaymentAccountsData::fromJson(json);
    EXPECT_TRUE(d.available);
    EXPECT_FALSE(d.useUndepositedFunds);
    EXPECT_EQ(d.undepositedAccountId, 12);
    // Of four entries two remain: "x" is no number and 7 is no object, while the entry with id 5
    // is kept although it has no name.
    ASSERT_EQ(d.depositTo.size(), 2);
    EXPECT_EQ(d.depositTo[0].id, 4);
    EXPECT_EQ(d.depositTo[0].name, QStringLiteral("Cash"));
    EXPECT_EQ(d.depositTo[0].kind, QString());
    EXPECT_EQ(d.depositTo[1].kind, QStringLiteral("bank"));
    EXPECT_TRUE(d.paymentAccounts.isEmpty());
    EXPECT_EQ(d.methodDefaults.value(QStringLiteral("cash")), 4);
    // A default whose id cannot be read is left out, so the method counts as having none.
    EXPECT_FALSE(d.methodDefaults.contains(QStringLiteral("card")));
    EXPECT_FALSE(d.depositDefaultByMethod);
    EXPECT_FALSE(d.surchargeAsJournal);
    EXPECT_FALSE(d.surchargeJournalUndeposited);
    // An id must be whole; 3.5 is refused, not cut down to 3.
    EXPECT_EQ(d.companyCreditCard, std::nullopt);

    // Absent keys: the defaults; a wrong shape hides every account field.
    const PaymentAccountsData empty = PaymentAccountsData::fromJson(QJsonObject{});
    EXPECT_FALSE(empty.available);
    EXPECT_TRUE(empty.depositDefaultByMethod);
    EXPECT_TRUE(empty.surchargeAsJournal);
    EXPECT_FALSE(empty.showsField(MoneyDirection::paid));
}

TEST(PaymentAccountsRules, ShowsTheFieldOnlyWhereAnAccountIsChosen)
{
    // One object is changed step by step, so each check builds on the inserts before it.
    QJsonObject json = settings(QJsonArray{account(1, "bank")}, QJsonArray{});
    EXPECT_TRUE(PaymentAccountsData::fromJson(json).showsField(MoneyDirection::received));
    EXPECT_FALSE(PaymentAccountsData::fromJson(json).showsField(MoneyDirection::paid));
    json.insert("use_undeposited_funds", true);
    json.insert("payment_accounts", QJsonArray{account(2, "bank")});
    // Undeposited Funds hides the field for received money even though account 1 is still listed;
    // the paid side ignores that switch and depends on its own list.
    EXPECT_FALSE(PaymentAccountsData::fromJson(json).showsField(MoneyDirection::received));
    EXPECT_TRUE(PaymentAccountsData::fromJson(json).showsField(MoneyDirection::paid));
    json.insert("available", false);
    EXPECT_FALSE(PaymentAccountsData::fromJson(json).showsField(MoneyDirection::paid));
}

TEST(PaymentAccountsRules, RefundAccountsSplitLegsAndCompanyCards)
{
    QJsonObject json = settings(QJsonArray{account(1, "cash"), account(3, "credit_card")},
                                QJsonArray{account(3, "credit_card"), account(6, "bank"),
                                           account(8, "credit_card"), account(4, "bank")},
                                QJsonObject{{"cash", 1}});
    json.insert("company_credit_card", 8);
    // Parsed before the later inserts, so d keeps company card 8 and Undeposited Funds off while
    // json moves on; checks that need the new values parse again.
    PaymentAccountsData d = PaymentAccountsData::fromJson(json);

    QList<qint64> refundIds;
    for (const PaymentAccount& a : PaymentAccounts::vendorRefundAccounts(d)) {
        refundIds.append(a.id);
    }
    // Deposit accounts 1 and 3 come first, then the cards 3 and 8 from payment_accounts. Card 3 is
    // in both lists and appears once, and the bank accounts 6 and 4 stay out.
    EXPECT_EQ(refundIds, (QList<qint64>{1, 3, 8}));

    // The order of choice is the given account if it is a card, then the company card if listed,
    // then the first card, and nothing when there are no cards.
    EXPECT_EQ(PaymentAccounts::cardFor(d, 3), 3);
    EXPECT_EQ(PaymentAccounts::cardFor(d, 4), 8); // a bank account is no card
    json.insert("company_credit_card", 99);
    EXPECT_EQ(PaymentAccounts::cardFor(PaymentAccountsData::fromJson(json), 4), 3);
    EXPECT_EQ(PaymentAccounts::cardFor(PaymentAccountsData{}, 4), std::nullopt);

    // A split leg: the chosen account, else the rule without a last account; Undeposited Funds
    // sends its account whether offered or not; nothing without usable settings.
    EXPECT_EQ(PaymentAccounts::forSplitLeg(d, QStringLiteral("cash"), 3), 3);
    EXPECT_EQ(PaymentAccounts::forSplitLeg(d, QStringLiteral("cash"), std::nullopt), 1);
    json.insert("use_undeposited_funds", true);
    json.insert("undeposited_account_id", 77);
    // Account 77 is in no list and still replaces the chosen 3, unlike initialFor, which offers
    // nothing when the Undeposited Funds account is not on offer.
    EXPECT_EQ(PaymentAccounts::forSplitLeg(PaymentAccountsData::fromJson(json),
                                           QStringLiteral("cash"), 3),
              77);
    json.insert("use_undeposited_funds", false);
    json.insert("deposit_to", QJsonArray{});
    // With the mode off again the id 77 no longer counts, and the chosen 3 is not sent because
    // deposit_to is empty.
    EXPECT_EQ(PaymentAccounts::forSplitLeg(PaymentAccountsData::fromJson(json),
                                           QStringLiteral("cash"), 3),
              std::nullopt);
    EXPECT_EQ(PaymentAccounts::forSplitLeg(std::nullopt, QStringLiteral("cash"), 3), std::nullopt);
}

// Several methods share one key in method_defaults: debit and credit use card, and both spellings
// of e-transfer use bank_transfer. A custom method such as custom_pay_1 passes through unchanged.
TEST(PaymentAccountsRules, MethodKeys)
{
    const std::pair<const char*, const char*> cases[] = {{"cash", "cash"},
                                                         {"debit", "card"},
                                                         {"credit", "card"},
                                                         {"card", "card"},
                                                         {"cheque", "cheque"},
                                                         {"bank_transfer", "bank_transfer"},
                                                         {"etransfer", "bank_transfer"},
                                                         {"e-transfer", "bank_transfer"},
                                                         {"custom_pay_1", "custom_pay_1"},
                                                         {"other", "other"}};
    for (const auto& [method, key] : cases) {
        EXPECT_EQ(PaymentAccounts::methodKey(QString::fromLatin1(method)), QString::fromLatin1(key))
            << method;
    }
}

} // namespace
