// Moneris starts against the gateway stand-in: the envelope, the surcharge, every validation
// form, a lost answer, refunds and voids, the terminal's sync and reboot, and the switch.

#include "moneris_fixture.h"

#include "functions/moneris_cloud_service.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using monerytest::MonerisTest;
using moneris::Validation;
using moneris::Verdict;

namespace {

MonerisStart purchase(const QString& method, double amount)
{
    return kbtest::wait(MonerisCloudService::startPurchase(method, amount));
}

} // namespace

TEST_F(MonerisTest, CreditPurchaseCarriesTheTillSurchargeInItsEnvelope)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("surchargeEnabled"), true));
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("surchargePercent"), 3.5));
    const MonerisStart s = purchase(QStringLiteral("Credit Card"), 10.00);
    ASSERT_TRUE(s.ok) << s.message.toStdString();
    // 3.5 % of 10.00 is 0.35, so the customer pays 10.35, and the request further down carries
    // that as "1035" cents.
    EXPECT_DOUBLE_EQ(s.totalCharged, 10.35);
    EXPECT_DOUBLE_EQ(s.posSurcharge, 0.35);
    // The surcharge is also kept as text in the preferences, apart from the returned result.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("Moneris_pos_surcharge")), QStringLiteral("0.35"));
    EXPECT_TRUE(s.receiptUrl.contains(QStringLiteral("cloudreceipt")));

    const QJsonObject envelope = gateway->envelopes().last();
    EXPECT_EQ(envelope.keys().size(), 8);
    EXPECT_EQ(envelope["apiVersion"].toString(), "3.0");
    EXPECT_EQ(envelope["apiToken"].toString(), monerytest::kApiToken);
    EXPECT_EQ(envelope["storeId"].toString(), "store-5");
    EXPECT_EQ(envelope["postBackUrl"].toString(), backend->baseUrl() + "moneris-response");
    EXPECT_EQ(envelope["polling"].toString(), "true");
    EXPECT_EQ(envelope["dataId"].toString(), s.dataId);
    const QJsonObject request = lastRequest();
    // A purchase uses its own data id as the order id, so one value ties together the result, the
    // envelope and the order.
    EXPECT_EQ(request["orderId"].toString(), s.dataId);
    EXPECT_EQ(request["terminalId"].toString(), "T-100");
    EXPECT_EQ(request["action"].toString(), "purchase");
    EXPECT_EQ(request["totalAmount"].toString(), "1035");
    // The envelope's member order is the API's.
    const QByteArray body = gateway->requests().last().body;
    // The order is checked in the raw bytes because a parsed QJsonObject sorts its keys and would
    // hide it.
    EXPECT_LT(body.indexOf("apiVersion"), body.indexOf("apiToken"));
    EXPECT_LT(body.indexOf("dataTimestamp"), body.indexOf("\"data\":"));
    // The token never reaches a log line; the session credential never reaches Moneris.
    EXPECT_FALSE(kbtest::loggedContaining(monerytest::kApiToken));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[MONERIS] → purchase dataId=") + s.dataId));
    const auto headers = gateway->requests().last().headers;
    // "t1" is the session's bearer token at the books backend, so it must not turn up in the value
    // of a header sent to the gateway.
    for (const auto& h : headers) {
        EXPECT_FALSE(h.second.contains("t1")) << h.first.toStdString();
    }
}

TEST_F(MonerisTest, DebitOrSurchargeOffAddsNothing)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("surchargeEnabled"), true));
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("surchargePercent"), 3.5));
    // The surcharge is switched on at 3.5 %, yet a debit purchase still goes out at exactly 10.00,
    // or "1000" cents.
    MonerisStart s = purchase(QStringLiteral("Debit"), 10.00);
    EXPECT_DOUBLE_EQ(s.totalCharged, 10.00);
    // A start without a surcharge leaves this preference empty, so an amount from an earlier
    // credit sale cannot be taken for this one's.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("Moneris_pos_surcharge")), QString(""));
    EXPECT_EQ(lastRequest()["totalAmount"].toString(), "1000");
    // The switch stays on here; a rate of zero alone is enough to add nothing to a credit
    // purchase.
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("surchargePercent"), 0));
    s = purchase(QStringLiteral("Credit"), 4.00);
    EXPECT_DOUBLE_EQ(s.posSurcharge, 0);
    s = kbtest::wait(MonerisCloudService::startPurchase(QStringLiteral("Credit"), 4.00, false));
    EXPECT_DOUBLE_EQ(s.totalCharged, 4.00);
}

TEST_F(MonerisTest, IncompleteSettingsSendNothing)
{
    // Each round blanks one of the three settings and keeps the other two, so every one of them is
    // shown to be required by itself.
    for (const auto& [store, terminal, token] :
         {std::tuple{"", "T-100", "tok"}, std::tuple{"store-5", "", "tok"}, std::tuple{"store-5", "T-100", ""}}) {
        configure(store, terminal, token);
        const MonerisStart s = purchase(QStringLiteral("Credit"), 12.5);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.message, MonerisCloudService::kNotConfiguredText);
        // No data id is handed out because nothing was sent that could be followed later, while
        // the amount asked for still comes back unchanged.
        EXPECT_TRUE(s.dataId.isEmpty());
        EXPECT_DOUBLE_EQ(s.totalCharged, 12.5);
    }
    EXPECT_TRUE(gateway->requests().isEmpty());
}

// One way the gateway can answer, paired with the outcome the till must report for it.
struct ValidationCase {
    const char* name;
    Validation form;
    bool ok;
    const char* message; // the start of the refusal text
    // GoogleTest finds this friend by argument lookup and prints the case's name in failure output
    // instead of the struct's raw bytes.
    friend void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the Moneris fixture to the parameter, so each case gets a freshly started gateway and
// freshly written settings.
class ValidationForms : public MonerisTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationForms, ClassifyAsTheTerminalAnswered)
{
    const ValidationCase& c = GetParam();
    // The form has to be set before the purchase, since it decides how the gateway answers that
    // request.
    gateway->setValidation(c.form);
    const MonerisStart s = purchase(QStringLiteral("Credit"), 3.00);
    EXPECT_EQ(s.ok, c.ok) << s.message.toStdString();
    // Refused starts keep their data id too, because in all of these cases the request did go out.
    EXPECT_FALSE(s.dataId.isEmpty());
    if (c.ok) {
        EXPECT_TRUE(s.message.isEmpty()) << s.message.toStdString();
    } else {
        // Only the beginning is compared, so a case may stop partway through a long text, as the
        // one for code 401 does. The texts hold dashes outside ASCII, hence the UTF-8 conversion.
        EXPECT_TRUE(s.message.startsWith(QString::fromUtf8(c.message))) << s.message.toStdString();
    }
    // Sent once; a transport's resend of a dropped request carries the same key.
    QSet<QString> keys;
    // Collecting keys in a set counts distinct requests, not deliveries: two envelopes with the
    // same key leave one entry, while a second charge with a new key would make two.
    for (const QJsonObject& e : gateway->envelopes()) {
        keys.insert(e["data"].toObject()["request"].toArray().first().toObject()["idempotencyKey"].toString());
    }
    EXPECT_EQ(keys.size(), 1);
}

// The lambda names each instance after its case, which is why the names hold only letters and
// digits, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(
    Gateway, ValidationForms,
    ::testing::Values(
        ValidationCase{"Accepted5201", Validation::Accepted5201, true, ""},
        ValidationCase{"Code5206WhateverTheText", Validation::Accepted5206, true, ""},
        ValidationCase{"RequestReceived", Validation::AcceptedReceived, true, ""},
        ValidationCase{"Busy", Validation::Busy5904, false,
                       "The terminal is still finishing another payment. Wait a few seconds and "
                       "charge again — do not charge on another terminal."},
        ValidationCase{"GatewayError", Validation::ErrorWithMessage, false,
                       "Moneris rejected the request (401): Invalid API token. If this repeats"},
        ValidationCase{"GatewayErrorWithoutMessage", Validation::ErrorNoMessage, false,
                       "Moneris rejected the request: Unknown gateway error. If this repeats, the "
                       "store or terminal may not be set up for cloud payments — contact Moneris."},
        ValidationCase{"ErrorDetails", Validation::ErrorDetails, false,
                       "Moneris rejected the request — totalAmount: must be positive; E1027"},
        ValidationCase{"Http202", Validation::Http202, false,
                       "Moneris returned HTTP 202. Check the internet connection and try again."},
        ValidationCase{"Http500", Validation::Http500, false,
                       "Could not reach Moneris — check the internet connection and try again."},
        ValidationCase{"NotJson", Validation::NotJson, false,
                       "Moneris sent an unreadable response. Try again, and call Moneris support "
                       "if it repeats."},
        // The request went out and its answer was lost: followed, never charged twice blind.
        ValidationCase{"DroppedAfterSending", Validation::DropAfterRequest, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonerisTest, AcceptedStartsCarryTheirReceiptUrlAndALostAnswerNone)
{
    gateway->setValidation(Validation::Accepted5206);
    const MonerisStart viaPostback = purchase(QStringLiteral("Credit"), 1.00);
    EXPECT_EQ(viaPostback.statusCode, "5206");
    // The receipt address ends in the data id, which links it to this very start.
    EXPECT_TRUE(viaPostback.receiptUrl.endsWith("/cloudreceipt/" + viaPostback.dataId));
    gateway->setValidation(Validation::DropAfterRequest);
    const MonerisStart lost = purchase(QStringLiteral("Credit"), 1.00);
    EXPECT_TRUE(lost.ok);
    // The address comes with the gateway's answer, so a start whose answer was lost counts as
    // accepted but has no receipt to show.
    EXPECT_TRUE(lost.receiptUrl.isEmpty());
    EXPECT_NE(lost.dataId, viaPostback.dataId);
}

TEST_F(MonerisTest, AHungGatewayAfterSendingIsFollowedNotRefused)
{
    // The gateway holds its answer for 120 s, far beyond the 30 s limit, so the timeout ends the
    // wait and not a late reply.
    gateway->setHangMs(120'000);
    gateway->setValidation(Validation::Hang);
    // The optional is shared because the coroutine keeps its own reference and may write the
    // result after the call below has returned.
    auto out = std::make_shared<std::optional<MonerisStart>>();
    into(MonerisCloudService::startPurchase(QStringLiteral("Credit"), 2.0), out);
    // The clock may move only once the gateway holds the request; otherwise the timeout could
    // strike before sending, which is a different case.
    ASSERT_TRUE(kbtest::waitUntil([&] { return gateway->envelopes().size() == 1; }));
    kbtest::clock().advance(std::chrono::seconds(29));
    kbtest::waitUntil([&] { return out->has_value(); }, std::chrono::milliseconds(100));
    EXPECT_FALSE(out->has_value()); // still within the 30 s limit
    // At 29 s already passed, the first one-second move reaches the 30 s limit; the remaining
    // moves give the result time to arrive.
    ASSERT_TRUE(pump([&] { return out->has_value(); }, std::chrono::seconds(1), 3));
    EXPECT_TRUE((*out)->ok);
    // The caller gets the id that was really sent, so it can go on asking about a payment that may
    // have been charged.
    EXPECT_EQ((*out)->dataId, gateway->envelopes().first()["dataId"].toString());
}

TEST_F(MonerisTest, AGatewayThatCannotBeReachedIsNotFollowed)
{
    // The address must be read before the reset, which destroys the gateway object.
    const QString url = gateway->terminalUrl();
    gateway.reset(); // nothing listens there now
    MonerisCloudService::setGatewayUrls(url, url);
    const MonerisStart s = purchase(QStringLiteral("Credit"), 2.0);
    // A refused connection proves that no request got through, so unlike a lost answer it can be
    // reported as a plain failure.
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, MonerisCloudService::kUnreachableText);
    // A plain-http gateway off this computer would carry the token in the clear: not sent.
    MonerisCloudService::setGatewayUrls(QStringLiteral("http://gateway.example.test/v3/terminal"),
                                        QStringLiteral("http://gateway.example.test/v3/terminal"));
    EXPECT_EQ(purchase(QStringLiteral("Credit"), 2.0).message, MonerisCloudService::kUnreachableText);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[MONERIS] not sent: the gateway address must use https")));
}

TEST_F(MonerisTest, TestGatewaySwitchPicksTheTestEndpoint)
{
    MonerisCloudService::setGatewayUrls(QStringLiteral("https://prod.example.test/v3/terminal"),
                                        gateway->terminalUrl());
    EXPECT_FALSE(purchase(QStringLiteral("Credit"), 1.0).ok);
    EXPECT_TRUE(gateway->requests().isEmpty());
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("moneris_use_test_gateway"), true));
    EXPECT_TRUE(purchase(QStringLiteral("Credit"), 1.0).ok);
}

TEST(MonerisClassify, KeysDifferingOnlyInCaseClassifyAlike)
{
    const QByteArray exact =
        R"({"receipt":{"data":{"response":[{"statusCode":"5904","status":"x"}]}}})";
    const QByteArray shouted =
        R"({"RECEIPT":{"Data":{"RESPONSE":[{"STATUSCODE":"5904","Status":"x"}]}}})";
    // Classification works on the bytes alone, with the data id passed in by the caller, so no
    // gateway is needed here.
    const MonerisStart a = MonerisCloudService::classifyValidation(exact, "D1");
    const MonerisStart b = MonerisCloudService::classifyValidation(shouted, "D1");
    EXPECT_EQ(a.message, MonerisCloudService::kBusyText);
    EXPECT_EQ(b.message, a.message);
    // The code is read from the response entry inside the receipt, even with every key in another
    // case.
    EXPECT_EQ(b.gatewayCode, "5904");
    // The receipt's own code serves when the response has none.
    const MonerisStart top = MonerisCloudService::classifyValidation(
        QByteArray(R"({"Receipt":{"StatusCode":"5202","data":{"response":[{}]}}})"), "D2");
    // The response entry is empty, so 5202 can only have come from the receipt itself, and it
    // counts as accepted.
    EXPECT_TRUE(top.ok);
    EXPECT_EQ(MonerisCloudService::classifyValidation(QByteArray(R"({"other":1})"), "D3").message,
              "Moneris sent an unexpected response (no receipt). Try again, and call Moneris "
              "support if it repeats.");
    // Three failures are kept apart: no receipt at all, a receipt without a code, and an
    // unaccepted code, which is quoted together with its status text.
    EXPECT_EQ(MonerisCloudService::classifyValidation(QByteArray(R"({"receipt":{}})"), "D4").message,
              "Moneris did not accept the payment request. Try again.");
    EXPECT_EQ(MonerisCloudService::classifyValidation(
                  QByteArray(R"({"receipt":{"statusCode":"5999","status":"Nope"}})"), "D5")
                  .message,
              "Moneris did not accept the request: 5999 — Nope");
}

TEST(MonerisIds, VersionFourUuidsAndCents)
{
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    QSet<QChar> variants;
    for (int i = 0; i < 400; ++i) {
        const QString id = ExternalTransToken::generateV4();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
        // Index 19 is the first character of the fourth group: 8 + 4 + 4 digits and three dashes
        // come before it.
        variants.insert(id.at(19));
    }
    EXPECT_EQ(seen.size(), 400);
    // With 400 random ids, missing one of the four variant digits is so unlikely that a failure
    // points to bits that are not random.
    EXPECT_EQ(variants.size(), 4);
    // The sign is dropped: -5.5 gives "550", so a refund's amount is sent as a positive number.
    EXPECT_EQ(MonerisCloudService::centsString(-5.5), "550");
    // Cents are rounded, not cut off: 1.999 is 199.9 cents and becomes "200".
    EXPECT_EQ(MonerisCloudService::centsString(1.999), "200");
    EXPECT_EQ(MonerisCloudService::centsString(12.5), "1250");
    EXPECT_EQ(MonerisCloudService::centsString(-3.2), "320");
    EXPECT_DOUBLE_EQ(MonerisCloudService::surchargeFor(10.0, 3.5), 0.35);
}

// ---- refunds, voids and the linked-corrections flag

TEST_F(MonerisTest, RefusedLinkedCorrectionsSendRefundsStraightToTheCard)
{
    // The preference names the terminal that refused linked corrections. It matches the configured
    // "T-100", so the refund goes out as an independent one.
    kbtest::wait(kbtest::prefs().setString(MonerisCloudService::kRefusedTerminalKey, "T-100"));
    MonerisStart s = kbtest::wait(MonerisCloudService::startRefund("ORD-1", "TXN-1", 7.25));
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.independent);
    QJsonObject r = lastRequest();
    EXPECT_EQ(r["action"].toString(), "independentRefund");
    // An independent refund has no link to the sale: it carries its own data id as order id in
    // place of "ORD-1", and no transaction id.
    EXPECT_EQ(r["orderId"].toString(), s.dataId);
    EXPECT_FALSE(r.contains("transactionId"));
    EXPECT_EQ(r["totalAmount"].toString(), "725");

    // A refusal noted for another terminal does not count here, so the linked form with the
    // original order and transaction is used again.
    kbtest::wait(kbtest::prefs().setString(MonerisCloudService::kRefusedTerminalKey, "T-OTHER"));
    s = kbtest::wait(MonerisCloudService::startRefund("ORD-1", "TXN-1", 7.25));
    EXPECT_FALSE(s.independent);
    r = lastRequest();
    EXPECT_EQ(r["action"].toString(), "refund");
    EXPECT_EQ(r["orderId"].toString(), "ORD-1");
    EXPECT_EQ(r["transactionId"].toString(), "TXN-1");
    // QJsonObject writes its keys sorted, so these 30 characters show the action followed by the
    // idempotency key, not the order on the wire.
    EXPECT_EQ(QJsonDocument(r).toJson(QJsonDocument::Compact).left(30), R"({"action":"refund","idempotenc)");

    s = kbtest::wait(MonerisCloudService::startVoid("ORD-1", "TXN-1"));
    r = lastRequest();
    EXPECT_EQ(r["action"].toString(), "void");
    // A void cancels the whole transaction, so the request carries no amount.
    EXPECT_FALSE(r.contains("totalAmount"));

    // Marked on this terminal, then cleared.
    kbtest::wait(MonerisCloudService::markLinkedCorrectionsRefused());
    // The preference still named "T-OTHER" before marking, so a true answer means the mark now
    // applies to the configured terminal.
    EXPECT_TRUE(kbtest::wait(MonerisCloudService::linkedCorrectionsRefused()));
    kbtest::wait(MonerisCloudService::clearLinkedCorrectionsRefused());
    EXPECT_FALSE(kbtest::wait(MonerisCloudService::linkedCorrectionsRefused()));
}

TEST_F(MonerisTest, RetryIsANewRequestWithANewKey)
{
    const MonerisStart first = purchase(QStringLiteral("Credit"), 5.0);
    const QString firstKey = lastRequest()["idempotencyKey"].toString();
    const MonerisStart again = kbtest::wait(MonerisCloudService::retryPurchase(5.0));
    EXPECT_NE(again.dataId, first.dataId);
    // The gateway could take a repeated key for a resend of the first request, so a deliberate
    // retry needs a new key as well as a new data id.
    EXPECT_NE(lastRequest()["idempotencyKey"].toString(), firstKey);
    EXPECT_EQ(again.displayAmount(), "5.00");
}

// ---- terminal sync and reboot, the postback poll

TEST_F(MonerisTest, SyncStoresTheTerminalProfile)
{
    auto out = std::make_shared<std::optional<MonerisAdminResult>>();
    into(MonerisCloudService::syncTerminal(), out);
    // The sync polls on the fake clock, so the test has to keep moving it, here in steps of 2 s,
    // until a result appears.
    ASSERT_TRUE(pump([&] { return out->has_value(); }, std::chrono::seconds(2), 10));
    ASSERT_TRUE((*out)->ok) << (*out)->message.toStdString();
    EXPECT_EQ((*out)->message, "Terminal synced.");
    // Read back from storage and not from the result, which shows that the sync saved the profile.
    const auto stored = MonerisCloudService::storedProfile();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tipPresets, QStringList{"15"});
    EXPECT_EQ(stored->tipEnabled, std::optional<bool>(true));
    EXPECT_EQ(stored->cardBrands, (QStringList{"VISA", "MASTERCARD", "INTERAC"}));
    EXPECT_EQ(stored->surchargeEnabled, std::optional<bool>(false));
    EXPECT_EQ(stored->voidAllowed, std::optional<bool>(true));
    EXPECT_FALSE(stored->syncedAt.isEmpty());
    // Every poll carried the session's credential.
    for (const books::Exchange& e : backend->exchanges()) {
        if (e.path.startsWith("moneris-response/")) {
            // "t1" is the session credential, which belongs on calls to the backend just as it
            // must stay off those to the gateway.
            EXPECT_EQ(e.header("Authorization"), QByteArray("Bearer t1"));
        }
    }
}

TEST(MonerisProfile, LooseFlagsPresetsAndCards)
{
    // The sample mixes loose forms: a flag as upper-case text, presets as a number, a zero and an
    // empty text, an upper-case "HOST" key, and a card list holding a bare string.
    const auto profile = MonerisTerminalProfile::fromStoredJson(
        R"({"tms":{"parameters":{"applicationSettings":{"tip":{"enableTip":"TRUE","preset1":15,"preset2":0,"preset3":""}}}},
            "HOST":{"card":{"Cards":["VISA"]},"term":{"purchaseCorrection":"maybe","refund":1}}})",
        "2026-01-15T10:00:00");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->tipEnabled, std::optional<bool>(true));
    // Of the three presets only 15 survives, turned into text; zero and empty text count as not
    // set.
    EXPECT_EQ(profile->tipPresets, QStringList{"15"});
    EXPECT_TRUE(profile->cardBrands.isEmpty());
    // "maybe" is neither on nor off, so the flag stays unknown, as does the cash-back flag that
    // the sample lacks. The number 1 for refunds reads as true.
    EXPECT_EQ(profile->voidAllowed, std::nullopt);
    EXPECT_EQ(profile->refundAllowed, std::optional<bool>(true));
    EXPECT_EQ(profile->cashBackEnabled, std::nullopt);
    // A root that is an array and text that is cut short both give no profile, not an empty one.
    EXPECT_FALSE(MonerisTerminalProfile::fromStoredJson("[1]", ""));
    EXPECT_FALSE(MonerisTerminalProfile::fromStoredJson("{", ""));
    for (const char* on : {"1", "true", "\"TRUE\"", "\"1\""}) {
        // The parsed value is handed over by pointer, so v must hold a value and stay alive during
        // the call.
        const auto v = OrderedJson::parse(QString::fromLatin1(on));
        EXPECT_EQ(MonerisTerminalProfile::b(&*v), std::optional<bool>(true)) << on;
    }
    const auto other = OrderedJson::parse(QStringLiteral("\"yes\""));
    // An unrecognised word gives no value instead of false, so callers can tell "off" from "not
    // known".
    EXPECT_EQ(MonerisTerminalProfile::b(&*other), std::nullopt);
}

TEST_F(MonerisTest, RebootWithoutPostbackStillReportsSentAfterAboutTenSeconds)
{
    // Time is taken from the fake clock, so the duration below measures how far pump() moved it
    // and not how long the test ran.
    const qint64 began = kbtest::clock().monotonicMs();
    auto out = std::make_shared<std::optional<MonerisAdminResult>>();
    into(MonerisCloudService::rebootTerminal(), out);
    ASSERT_TRUE(pump([&] { return out->has_value(); }, std::chrono::seconds(1), 20));
    EXPECT_TRUE((*out)->ok);
    EXPECT_EQ((*out)->message, "Reboot sent. The terminal takes 1-2 minutes to come back.");
    const qint64 took = kbtest::clock().monotonicMs() - began;
    // The clock moves in whole seconds and the result may be noticed a move late, hence a window
    // of 10 to 12 s.
    EXPECT_GE(took, 10'000);
    EXPECT_LE(took, 12'000);
    EXPECT_EQ(lastRequest()["action"].toString(), "reboot");
    // QJsonObject returns its keys sorted, so this list also proves that the request holds nothing
    // else, such as an amount or an order id.
    EXPECT_EQ(lastRequest().keys(), (QStringList{"action", "idempotencyKey", "terminalId"}));
    int polls = 0;
    for (const books::Exchange& e : backend->exchanges()) {
        polls += e.path.startsWith("moneris-response/") ? 1 : 0;
    }
    // Four to six polls in about ten seconds means roughly one every two seconds; a tight loop or
    // a single late poll would fall outside.
    EXPECT_GE(polls, 4);
    EXPECT_LE(polls, 6);
}

TEST_F(MonerisTest, ThePostbackIsRefusedWithoutTheSession)
{
    const MonerisStart s = purchase(QStringLiteral("Credit"), 4.0);
    // The postback must have reached the backend first, so that the failure below comes from the
    // missing session and not from a missing answer.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->monerisPostback(s.dataId).has_value(); }));
    kbtest::wait(SecureAuthHelper::clearToken());
    const auto refused = kbtest::wait(MonerisCloudService::fetchPostback(
        MonerisCloudService::postbackUrlFor(MonerisCloudService::pollUrl(), s.dataId),
        std::chrono::seconds(5)));
    EXPECT_FALSE(refused.answer);
    EXPECT_EQ(refused.failure, "Server said HTTP 401");
}

TEST_F(MonerisTest, SwitchNeedsCompleteSettingsAndIsKeptThirtySeconds)
{
    // This first read also starts the thirty seconds for which the answer is kept.
    EXPECT_FALSE(kbtest::wait(MonerisCloudService::isEnabled()));
    kbtest::wait(kbtest::prefs().setBool(MonerisCloudService::kEnabledKey, true));
    // Without this step the earlier "off" would still be returned, although the preference has
    // changed.
    kbtest::clock().advance(std::chrono::seconds(30));
    EXPECT_TRUE(kbtest::wait(MonerisCloudService::isEnabled()));
    kbtest::wait(kbtest::prefs().setBool(MonerisCloudService::kEnabledKey, false));
    kbtest::clock().advance(std::chrono::seconds(29));
    // At 29 s the kept answer still says on, although the preference is already off; one more
    // second brings a fresh read.
    EXPECT_TRUE(kbtest::wait(MonerisCloudService::isEnabled()));
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_FALSE(kbtest::wait(MonerisCloudService::isEnabled()));
    // Switched on without a token: off.
    kbtest::wait(kbtest::prefs().setBool(MonerisCloudService::kEnabledKey, true));
    // An empty token removes the stored one, while store and terminal stay filled in.
    configure("store-5", "T-100", "");
    kbtest::clock().advance(std::chrono::seconds(30));
    EXPECT_FALSE(kbtest::wait(MonerisCloudService::isEnabled()));
}
