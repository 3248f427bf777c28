/*
 * Checks which payment methods a location offers, how they are named and what is written when a
 * purchase is paid. A location's configuration text is parsed into methods, which are then shaped
 * into one list for money received and another for money paid. Names of custom methods come from a
 * separate labels text. The plain tests run on fixed texts, while the LocationMethods tests read
 * from tables, preferences and a fake backend, and move a test clock to check how long fetched
 * labels are reused.
 */
#include "retail/services/location_pay_methods.h"
#include "tax_fixture.h"

#include <QJsonObject>

namespace {

using taxtest::TaxBooks;

// Keeps the order of the methods, so the comparisons also check the order in which they are
// offered.
QStringList labelsOf(const QList<PayMethod>& methods)
{
    QStringList out;
    for (const PayMethod& m : methods) {
        out << m.label;
    }
    return out;
}

// The label is padded on purpose: the tests expect "Gift card", which shows that labels are
// trimmed.
const QString kGiftCardLabels = QStringLiteral(R"({"payments":{"custom_pay_2":" Gift card "}})");

TEST(PayMethods, LocationOfferingsAndLabels)
{
    // One configuration with the labels expected when receiving and when paying. In these cases
    // the two lists differ only in the bank transfer's name.
    struct Case {
        const char* name;
        const char* configuration;
        QStringList received;
        QStringList paid;
    };
    // A method counts as enabled for 1, "1", true and "true". It does not for 0 or "yes", nor when
    // the entry is a bare true instead of an object. An enabled card becomes Debit and Credit, but
    // it is dropped when debit is enabled itself, so that Debit is not offered twice.
    const Case cases[] = {
        {"cash, card and a labelled custom method",
         R"({"cash":{"is_enabled":1},"card":{"is_enabled":"1"},"custom_pay_2":{"is_enabled":true}})",
         {"Cash", "Debit", "Credit", "Gift card"},
         {"Cash", "Debit", "Credit", "Gift card"}},
        {"debit and card: the card is dropped",
         R"({"card":{"is_enabled":"true"},"debit":{"is_enabled":1}})",
         {"Debit"},
         {"Debit"}},
        {"bank transfer alone",
         R"({"bank_transfer":{"is_enabled":1}})",
         {"e-Transfer"},
         {"Bank / e-Transfer"}},
        {"an unlabelled custom method",
         R"({"custom_pay_3":{"is_enabled":1},"other":{"is_enabled":1}})",
         {"Custom 3", "Other"},
         {"Custom 3", "Other"}},
        {"nothing enabled gives the defaults",
         R"({"cash":{"is_enabled":0},"cheque":{"is_enabled":"yes"},"debit":true})",
         {"Cash", "Debit", "Credit", "e-Transfer", "Cheque"},
         {"Cash", "Debit", "Credit", "Bank / e-Transfer", "Cheque"}},
        {"no configuration",
         " null ",
         {"Cash", "Debit", "Credit", "e-Transfer", "Cheque"},
         {"Cash", "Debit", "Credit", "Bank / e-Transfer", "Cheque"}},
    };
    for (const Case& c : cases) {
        const auto methods =
            parseLocationPayMethods(QString::fromUtf8(c.configuration), kGiftCardLabels);
        // The parsed value goes in unchecked, even without a configuration; both functions then
        // give the five defaults.
        EXPECT_EQ(labelsOf(salesSettlementMethods(methods)), c.received) << c.name;
        EXPECT_EQ(labelsOf(purchasePaymentMethods(methods)), c.paid) << c.name;
    }
    // These texts give nullopt, which says that there is no configuration to go by. An empty
    // object is treated the same way as broken JSON.
    for (const char* unreadable : {"", "null", "[1]", "{}", "{oops", "\"cash\""}) {
        EXPECT_EQ(parseLocationPayMethods(QString::fromUtf8(unreadable), QString()), std::nullopt)
            << unreadable;
    }
    // An unreadable labels text leaves custom methods with their numbered names.
    const auto methods = parseLocationPayMethods(
        QStringLiteral(R"({"custom_pay_2":{"is_enabled":1}})"), QStringLiteral("{bad"));
    ASSERT_TRUE(methods);
    EXPECT_EQ(methods->first(), (PayMethod{"custom_pay_2", "Custom 2"}));
    EXPECT_EQ(methods->first().toString(), "custom_pay_2:Custom 2");

    // With no label to use, the name is made from the key: underscores become spaces and the first
    // letter a capital, so "gift_voucher" reads "Gift voucher". A custom key without a label takes
    // its number, and "e-transfer" keeps its small e.
    EXPECT_EQ(payMethodLabel(QStringLiteral("gift_voucher"), QString()), "Gift voucher");
    EXPECT_EQ(payMethodLabel(QStringLiteral("bank_transfer"), QString()), "Bank transfer");
    EXPECT_EQ(payMethodLabel(QStringLiteral("custom_pay_2"), kGiftCardLabels), "Gift card");
    EXPECT_EQ(payMethodLabel(QStringLiteral("custom_pay_7"), kGiftCardLabels), "Custom 7");
    EXPECT_EQ(payMethodLabel(QStringLiteral("e-transfer"), QString()), "e-Transfer");
    EXPECT_EQ(payMethodLabel(QString(), QString()), "");
    EXPECT_EQ(payMethodLabel(QStringLiteral("on_account"), QString()), "On account");
}

TEST(PayMethods, SavedMethodsReferencesAndPurchaseRows)
{
    const QList<PayMethod> offered{{"cash", "Cash"}, {"debit", "Debit"}};
    // A saved method already on offer leaves the list unchanged, even when its key is padded. So
    // do "on_credit" and an empty key. Another key is added at the end, so a record saved with a
    // method no longer offered can still show it.
    EXPECT_EQ(withSavedMethod(offered, QStringLiteral(" cash ")), offered);
    EXPECT_EQ(withSavedMethod(offered, QStringLiteral("on_credit")), offered);
    EXPECT_EQ(withSavedMethod(offered, QString()), offered);
    EXPECT_EQ(withSavedMethod(offered, QStringLiteral("cheque")).last(),
              (PayMethod{"cheque", "Cheque"}));
    EXPECT_EQ(withSavedMethod(offered, QStringLiteral("custom_pay_4")).size(), 3);

    // Without a caption there is no reference to ask for, as with cash or the credit and account
    // keys.
    const std::pair<const char*, std::optional<QString>> references[] = {
        {"cash", std::nullopt},
        {"on_credit", std::nullopt},
        {"on_account", std::nullopt},
        {"", std::nullopt},
        {"cheque", "Cheque number"},
        {"e-transfer", "Confirmation number"},
        {"bank_transfer", "Confirmation number"},
        {"card", "Authorization code"},
        {"debit", "Authorization code"},
        {"custom_pay_1", "Reference"}};
    for (const auto& [key, caption] : references) {
        EXPECT_EQ(payReferenceLabel(QString::fromUtf8(key)), caption) << key;
    }

    // The amount is written as text with two decimals, 12.5 becoming "12.50". The trimmed
    // reference goes in twice: into the note, and into the field that belongs to the method.
    const QJsonObject cheque =
        purchasePaymentRow(QStringLiteral("cheque"), 40, QStringLiteral(" 123 "), 12.5);
    EXPECT_EQ(cheque, (QJsonObject{{"amount", "12.50"},
                                   {"method", "cheque"},
                                   {"note", "Paid at entry · ref 123"},
                                   {"deposit_account_id", 40},
                                   {"cheque_number", "123"}}));
    // The number in the key picks the field, so custom_pay_3 fills transaction_no_3. Without an
    // account the key is left out rather than set to null.
    const QJsonObject custom =
        purchasePaymentRow(QStringLiteral("custom_pay_3"), std::nullopt, QStringLiteral("T-9"), 7);
    EXPECT_EQ(custom.value("transaction_no_3"), "T-9");
    EXPECT_EQ(custom.value("amount"), "7.00");
    EXPECT_FALSE(custom.contains("deposit_account_id"));
    EXPECT_EQ(purchasePaymentRow(QStringLiteral("credit"), std::nullopt, QStringLiteral("A1"), 1)
                  .value("card_transaction_number"),
              "A1");
    // A blank reference counts as none. Comparing the whole object shows that no cheque_number is
    // written and that the note ends without a reference.
    const QJsonObject plain =
        purchasePaymentRow(QStringLiteral("cheque"), std::nullopt, QStringLiteral("  "), 0.5);
    EXPECT_EQ(plain,
              (QJsonObject{{"amount", "0.50"}, {"method", "cheque"}, {"note", "Paid at entry"}}));
}

// Sets up location 1 with cash and two custom methods enabled. The business row labels only the
// first custom method, and with a wording of its own, so a test can tell from the name which
// source was used.
class LocationMethods : public TaxBooks {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the rows and the preference below are written into
        // what it prepares.
        TaxBooks::SetUp();
        exec(QStringLiteral(
                 "INSERT INTO business_locations (id, business_id, default_payment_accounts) "
                 "VALUES (1, 1, ?)"),
             {QStringLiteral(R"({"cash":{"is_enabled":1},"custom_pay_1":{"is_enabled":"true"},)"
                             R"("custom_pay_2":{"is_enabled":true}})")});
        exec(QStringLiteral("INSERT INTO business (id, name, custom_labels) VALUES (1, 'Café', ?)"),
             {QStringLiteral(R"({"payments":{"custom_pay_1":"Row voucher"}})")});
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    }
};

TEST_F(LocationMethods, LabelsComeFromOneSharedFetchWithinThirtySeconds)
{
    // Both calls are started before either is waited for, so they overlap and must share a single
    // fetch of the labels.
    auto first = readLocationPayMethods();
    auto second = booksReceivedMethods();
    const auto methods = kbtest::wait(std::move(first));
    ASSERT_TRUE(methods);
    EXPECT_EQ(labelsOf(*methods), (QStringList{"Cash", "Voucher", "Gift card"}));
    EXPECT_EQ(labelsOf(kbtest::wait(std::move(second))),
              (QStringList{"Cash", "Voucher", "Gift card"}));
    // At 29 seconds the labels are still reused. Two more seconds make 31, past the limit of
    // thirty, and the next read sends a second request.
    kbtest::clock().advance(std::chrono::seconds(29));
    kbtest::wait(booksPaidMethods());
    EXPECT_EQ(requests("business-details"), 1);
    // A successful fetch also stores the labels in the preference, which is the first fallback
    // when a later fetch fails.
    EXPECT_TRUE(kbtest::prefs().getString(kCustomLabelsPreference)->contains("Voucher"));

    kbtest::clock().advance(std::chrono::seconds(2));
    kbtest::wait(readLocationPayMethods());
    EXPECT_EQ(requests("business-details"), 2);

    // The cache names saved methods.
    kbtest::wait(warmPayMethodNames());
    // This call returns a name directly, with nothing to wait for, so the names have to be warmed
    // beforehand.
    EXPECT_EQ(payMethodName(QStringLiteral("custom_pay_2")), "Gift card");
    EXPECT_EQ(withSavedMethod({}, QStringLiteral("custom_pay_1")).first(),
              (PayMethod{"custom_pay_1", "Voucher"}));
}

TEST_F(LocationMethods, AFailedFetchFallsBackToThePreferenceThenTheBusinessRow)
{
    backend->setAnswer("business-details", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    kbtest::wait(kbtest::prefs().setString(
        kCustomLabelsPreference,
        QStringLiteral(R"({"payments":{"custom_pay_1":"Pref voucher"}})")));
    // The preference wins over the business row for the first method. Neither has a label for the
    // second, which falls back to its number.
    EXPECT_EQ(labelsOf(*kbtest::wait(readLocationPayMethods())),
              (QStringList{"Cash", "Pref voucher", "Custom 2"}));
    // An empty preference counts as none, so the business row is next.
    kbtest::wait(kbtest::prefs().setString(kCustomLabelsPreference, QString()));
    EXPECT_EQ(labelsOf(*kbtest::wait(readLocationPayMethods())),
              (QStringList{"Cash", "Row voucher", "Custom 2"}));
    // Labels that come back empty count as none.
    backend->setAnswer("business-details",
                       books::Answer::json(200, QJsonObject{{"data", QJsonObject{}}}));
    // Steps past the thirty seconds so that the new answer is asked for.
    kbtest::clock().advance(std::chrono::seconds(31));
    EXPECT_EQ(labelsOf(*kbtest::wait(readLocationPayMethods())),
              (QStringList{"Cash", "Row voucher", "Custom 2"}));

    // No location, or a location without a row: none, and the defaults are offered.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 5));
    EXPECT_EQ(kbtest::wait(readLocationPayMethods()), std::nullopt);
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("location_id")));
    EXPECT_EQ(kbtest::wait(readLocationPayMethods()), std::nullopt);
    // The five are the defaults for receiving: Cash, Debit, Credit, e-Transfer and Cheque.
    EXPECT_EQ(kbtest::wait(booksReceivedMethods()).size(), 5);
}

} // namespace
