// What a charge from the editor decides, without a display: percentages as text, the custom
// surcharge under its cap, the reference field and books method per settle method, the
// terminal's answers, the outcome texts and their colours, and where a payment is deposited.
#include "retail/payments/payment_accounts.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/retail_charge_result.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace charge_rules;

namespace {

// A fixed money format handed to totalsCheckText, so the expected sentences do not depend on the
// till's own formatting.
QString dollars(double v)
{
    return QStringLiteral("$") + QString::number(v, 'f', 2);
}

} // namespace

TEST(ChargeRules, TrimPctAndSurchargeChips)
{
    // At most two decimals survive and trailing zeros after the point are dropped: 3.333 gives
    // "3.33" and 2.4 stays "2.4". The zeros of 10.1 and 100 belong to the number and must remain.
    const QList<std::pair<double, const char*>> cases{
        {0, "0"}, {2, "2"}, {2.4, "2.4"}, {2.45, "2.45"}, {10.1, "10.1"}, {100, "100"}, {3.333, "3.33"}};
    for (const auto& [pct, text] : cases) {
        EXPECT_EQ(trimPct(pct), QString::fromUtf8(text)) << pct;
    }
    EXPECT_EQ(surchargeChipLabel(0), QStringLiteral("None"));
    EXPECT_EQ(surchargeChipLabel(2.4), QStringLiteral("2.4%"));
    // No surcharge does not count as custom, and neither does 3, whereas 1.5 does.
    EXPECT_FALSE(isCustomSurcharge(0));
    EXPECT_FALSE(isCustomSurcharge(3));
    EXPECT_TRUE(isCustomSurcharge(1.5));
}

TEST(ChargeRules, CustomSurchargeStaysUnderTheCap)
{
    // One typed text under one cap. An empty pct means that the text is refused, which differs
    // from 0.0, a valid choice of no surcharge.
    struct Case {
        const char* text;
        double cap;
        std::optional<double> pct;
    };
    // Spaces around the number are accepted, and so is a value equal to the cap. "1e1" would be 10
    // to an ordinary number parser and within its cap of 100, yet it is refused as not plainly
    // written. "150" fails under a cap of 500, so 100 is a limit of its own.
    const QList<Case> cases{
        {"0", 2.4, 0.0},         {" 2.4 ", 2.4, 2.4},     {"2.41", 2.4, std::nullopt},
        {"1.333", 2.4, 1.33},    {"", 2.4, std::nullopt}, {"-1", 2.4, std::nullopt},
        {"1e1", 100, std::nullopt}, {"abc", 100, std::nullopt}, {"100", 100, 100.0},
        {"100.5", 100, std::nullopt}, {"3.333", 5, 3.33}, {"150", 500, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseCustomSurcharge(QString::fromUtf8(c.text), c.cap), c.pct) << c.text;
    }
    EXPECT_EQ(customSurchargeError(2.4), QStringLiteral("Enter a percentage between 0 and 2.4"));
}

TEST(ChargeRules, MethodReferenceBooksNameAndLabel)
{
    // An empty label means that the method has no reference field. A null message skips the label
    // check for that row.
    struct Case {
        const char* key;
        std::optional<QString> label;
        const char* server;
        const char* message;
    };
    // The books know fewer methods than the till: debit and credit both become "card", and
    // custom_pay_2 becomes "other". The reference field follows the till's key and not the books'
    // name, so custom_pay_2 has one while "other" has none.
    const QList<Case> cases{
        {"cash", std::nullopt, "cash", "Cash"},
        {"debit", QStringLiteral("Authorization code"), "card", "Debit card"},
        {"credit", QStringLiteral("Authorization code"), "card", "Credit card"},
        {"e-transfer", QStringLiteral("e-Transfer reference"), "bank_transfer", "e-Transfer"},
        {"cheque", QStringLiteral("Cheque number"), "cheque", "Cheque"},
        {"custom_pay_2", QStringLiteral("Reference"), "other", nullptr},
        {"other", std::nullopt, "other", nullptr},
        {"on_account", std::nullopt, "other", "On account"},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(payRefLabel(key), c.label) << c.key;
        // A hint exists exactly when a label does, so the field cannot appear with half of its
        // texts.
        EXPECT_EQ(payRefHint(key).has_value(), c.label.has_value()) << c.key;
        EXPECT_EQ(serverMethod(key), QString::fromUtf8(c.server)) << c.key;
        if (c.message) {
            EXPECT_EQ(payMethodLabel(key, QString()), QString::fromUtf8(c.message)) << c.key;
        }
    }
    // The spelling without a hyphen maps to the same books method as "e-transfer".
    EXPECT_EQ(serverMethod(QStringLiteral("etransfer")), QStringLiteral("bank_transfer"));
    EXPECT_EQ(payMethodLabel(QString(), QString()), QStringLiteral("Paid"));
    // The second argument is JSON text whose "payments" object gives custom methods their shop
    // names. An empty text, as in the calls above, leaves the built-in names.
    EXPECT_EQ(payMethodLabel(QStringLiteral("custom_pay_1"),
                             QStringLiteral(R"({"payments":{"custom_pay_1":"Gift voucher"}})")),
              QStringLiteral("Gift voucher"));
    // Only the cards keep the surcharge and the reference on a tap.
    EXPECT_FALSE(tapClearsCardFields(QStringLiteral("debit")));
    EXPECT_FALSE(tapClearsCardFields(QStringLiteral("credit")));
    EXPECT_TRUE(tapClearsCardFields(QStringLiteral("cash")));
    EXPECT_TRUE(tapClearsCardFields(QStringLiteral("cheque")));
}

TEST(ChargeRules, TerminalAnswers)
{
    using Kind = TerminalStep::Kind;
    // The terminal's own message is shown when there is one, and the general text fills in for an
    // empty message. Either way the charge stops.
    const TerminalStep failed = terminalStep({RetailTerminalOutcome::failed, false, QString()});
    EXPECT_EQ(failed.kind, Kind::stop);
    EXPECT_EQ(failed.toast, QStringLiteral("Terminal error."));
    EXPECT_EQ(terminalStep({RetailTerminalOutcome::failed, false, QStringLiteral("Offline")}).toast,
              QStringLiteral("Offline"));
    const TerminalStep kept = terminalStep({RetailTerminalOutcome::keepOrder, false, QString()});
    EXPECT_EQ(kept.kind, Kind::stop);
    EXPECT_EQ(kept.toast,
              QStringLiteral("Card declined / cancelled — order kept, try another payment method."));
    const TerminalStep cancelled = terminalStep({RetailTerminalOutcome::cancelSale, false, QString()});
    EXPECT_EQ(cancelled.kind, Kind::cancelSale);
    EXPECT_EQ(cancelled.toast, QStringLiteral("Sale cancelled — cart cleared."));
    // The flag in the terminal's result passes through for an approved card, telling the charge
    // that the surcharge is already part of what the terminal reported.
    const TerminalStep approved = terminalStep({RetailTerminalOutcome::approved, true, QString()});
    EXPECT_EQ(approved.kind, Kind::proceed);
    EXPECT_TRUE(approved.terminalApproved);
    EXPECT_TRUE(approved.surchargeInTerminalResult);
    // Without a terminal the charge proceeds but counts as unapproved. The surcharge flag is
    // passed as true and still comes out false, since no terminal took any amount.
    const TerminalStep standalone = terminalStep({RetailTerminalOutcome::notConfigured, true, QString()});
    EXPECT_EQ(standalone.kind, Kind::proceed);
    EXPECT_FALSE(standalone.terminalApproved);
    EXPECT_FALSE(standalone.surchargeInTerminalResult);
}

TEST(ChargeRules, OutcomeTextsAndTones)
{
    // The customer's name is used in the on-account text. The paid methods below pass an empty
    // name and their sentences do not mention one.
    const Outcome onAccount = successOutcome(QStringLiteral("on_account"), QStringLiteral("$150.00"),
                                             QStringLiteral("Ada Shop"), false, false);
    EXPECT_EQ(onAccount.tone, Tone::green);
    EXPECT_EQ(onAccount.text,
              QStringLiteral("On account — $150.00 due from Ada Shop. Now in Receivables."));
    // The fourth argument tells whether a terminal approved the card. With false, debit gets the
    // standalone warning; with true, credit gets the plain text. An e-transfer reads plainly even
    // with false, as it involves no card machine.
    EXPECT_EQ(successOutcome(QStringLiteral("debit"), QStringLiteral("$10.00"), QString(), false, false).text,
              QStringLiteral("Sale recorded as PAID — $10.00 (debit, standalone card machine). If "
                             "the customer has not paid, cancel and use On Account instead."));
    EXPECT_EQ(successOutcome(QStringLiteral("credit"), QStringLiteral("$10.00"), QString(), true, false).text,
              QStringLiteral("Sale recorded — $10.00 (credit)"));
    EXPECT_EQ(successOutcome(QStringLiteral("e-transfer"), QStringLiteral("$10.00"), QString(), false, false).text,
              QStringLiteral("Sale recorded — $10.00 (e-transfer)"));
    // A card approved whose sale is not recorded yet never reads as recorded.
    const Outcome pending =
        successOutcome(QStringLiteral("credit"), QStringLiteral("$10.00"), QString(), true, true);
    EXPECT_EQ(pending.tone, Tone::amber);
    EXPECT_EQ(pending.text,
              QStringLiteral("Card approved — the sale will be recorded when the server answers."));
    EXPECT_EQ(splitOutcomeText(QStringLiteral("$9.00")), QStringLiteral("Sale recorded — $9.00 (split)"));
}

TEST(ChargeRules, StoredAndChargedTotalsCheckedToTheCent)
{
    // Takes the charged amount first, as the sentence does, while RetailChargeResult::success
    // expects the stored total before the charged one. Swapping them there would reverse the two
    // amounts in the warning.
    const auto check = [](double charged, double stored) {
        return totalsCheckText(RetailChargeResult::success(QStringLiteral("INV-1"), true,
                                                           QStringLiteral("7"), stored, charged),
                               &dollars);
    };
    EXPECT_EQ(check(100.01, 100.00),
              QStringLiteral("CHECK THIS SALE. The till charged $100.01 but the server recorded "
                             "$100.00. The payment went through — it is the invoice that "
                             "disagrees. Open it before the customer leaves."));
    // The amounts are compared as cents: 100.004 and 100.00 both come to 10000, so no warning
    // appears, whereas 100.01 above comes to 10001 against 10000.
    EXPECT_EQ(check(100.004, 100.00), std::nullopt);
    // This result carries no totals, so there is nothing to compare and the check stays silent
    // instead of reading the gap as a mismatch.
    EXPECT_EQ(totalsCheckText(RetailChargeResult::success(QStringLiteral("INV-1"), false,
                                                          QStringLiteral("L-1")),
                              &dollars),
              std::nullopt);
}

TEST(ChargeRules, StopAndFollowUpTexts)
{
    // With no reason given, a general one fills the middle of the sentence. The product name and
    // the advice at the end are the same in both forms.
    EXPECT_EQ(serialStopText(QStringLiteral("Drill"), std::nullopt),
              QStringLiteral("Drill: that serial cannot be sold. Scan a unit you hold, or remove the line."));
    EXPECT_EQ(serialStopText(QStringLiteral("Drill"), QStringLiteral("S1 was sold.")),
              QStringLiteral("Drill: S1 was sold. Scan a unit you hold, or remove the line."));
    EXPECT_EQ(warehouseStopText(std::nullopt),
              QStringLiteral("The warehouse chosen for a line did not stick — reselect its location and charge again."));
    EXPECT_EQ(termsOfflineText(QString()),
              QStringLiteral("Saved offline. Its due date is kept, but the term discount is not: once it has synced, open it and choose Terms again."));
    // Known terms are named in the message, while an empty name above falls back to "the term
    // discount".
    EXPECT_EQ(termsOfflineText(QStringLiteral("2% 10 Net 30")).contains(QStringLiteral("the 2% 10 Net 30 discount")), true);
    // Only text that is a number yields an order id. A local number such as "L-0001" and an empty
    // string give no value, so neither can be mistaken for an order in the books.
    EXPECT_EQ(numericOrderId(QStringLiteral("501")), 501);
    EXPECT_EQ(numericOrderId(QStringLiteral("L-0001")), std::nullopt);
    EXPECT_EQ(numericOrderId(QString()), std::nullopt);
}

TEST(ChargeRules, DepositAccountForAPayment)
{
    // One JSON object is altered step by step and parsed again after each change, since the parsed
    // data does not follow later edits. Earlier changes stay in force, so the order of the steps
    // matters.
    QJsonObject json{{"available", true},
                     {"use_undeposited_funds", false},
                     {"undeposited_account_id", 8},
                     {"deposit_to", QJsonArray{QJsonObject{{"id", 1}, {"name", "Cash"}, {"kind", "cash"}},
                                               QJsonObject{{"id", 6}, {"name", "Operating"}, {"kind", "bank"}},
                                               QJsonObject{{"id", 7}, {"name", "Savings"}, {"kind", "bank"}},
                                               QJsonObject{{"id", 8}, {"name", "Undeposited"}, {"kind", "other"}}}},
                     {"method_defaults", QJsonObject{{"cash", 1}, {"card", 6}, {"bank_transfer", 7}, {"other", 6}}}};
    const auto received = MoneyDirection::received;
    PaymentAccountsData d = PaymentAccountsData::fromJson(json);
    EXPECT_TRUE(d.showsField(received));
    // The method is translated to its books name before the lookup: e-transfer becomes
    // bank_transfer and gives 7, credit becomes card and gives 6, and custom_pay_3 becomes other
    // and also gives 6.
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("e-transfer")), 7);
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("credit")), 6);
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("custom_pay_3")), 6);
    // Defaults by method win over the last account used; "last_used" turns that round.
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("cash"), 7), 1);
    json.insert("deposit_default_by", "last_used");
    d = PaymentAccountsData::fromJson(json);
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("cash"), 7), 7);
    // A last account no longer offered falls back to the method's default.
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("cash"), 99), 1);

    // With undeposited funds in use the field hides and every payment goes there.
    json.insert("use_undeposited_funds", true);
    d = PaymentAccountsData::fromJson(json);
    EXPECT_FALSE(d.showsField(received));
    // Cheque has no entry in method_defaults, and "last_used" is still set from before. The answer
    // is 8 all the same, so undeposited funds override both.
    EXPECT_EQ(PaymentAccounts::initialFor(d, received, QStringLiteral("cheque")), 8);

    json.insert("available", false);
    EXPECT_FALSE(PaymentAccountsData::fromJson(json).showsField(received));
    // Data that was never filled in names no account at all, and the caller gets an empty value
    // instead of an account id of 0.
    EXPECT_EQ(PaymentAccounts::initialFor(PaymentAccountsData{}, received, QStringLiteral("cash")),
              std::nullopt);
}
