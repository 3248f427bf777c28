// The slip of a declined card.
#include "functions/printing/print_ticket.h"
#include "printing_fixture.h"

#include <QRegularExpression>

namespace {

using printfix::decoded;

const QJsonArray kSlipData{QJsonObject{
    {"header", QJsonObject{{"name", "Harbour Bean Café"}, {"mobile", "604-555-0142"},
                           {"email", "frontdesk@demo.test"}, {"city", "Vancouver"},
                           {"state", "BC"}, {"zip_code", "V6B 1A1"}, {"country", "Canada"}}},
    {"footerText", QJsonArray{}}}};

const QString kHeading = QStringLiteral("Transaction Declined");

class Declined : public printfix::Till {};

TEST_F(Declined, WithNothingStoredItPrintsNullRowsAndNineTerminalLinesAndNoDrawerPulse)
{
    const QByteArray bytes = PrintTicket::declinedTicket("80mm", kSlipData, kHeading);
    const QString text = decoded(bytes);
    EXPECT_TRUE(text.startsWith("TRANSACTION DECLINED\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Card Type:\\s+null")));
    EXPECT_TRUE(text.contains(QRegularExpression("Card No:\\s+null")));
    for (const char* label : {"AID:", "Host Resp:", "Trans Type:", "Bank Ac Type:", "Sequence:",
                              "ISO Resp:", "Bank Resp Code:", "TVR:", "TSI:"}) {
        EXPECT_TRUE(text.contains(QStringLiteral("\n%1null\n").arg(QLatin1String(label)))) << label;
    }
    for (const char* absent : {"Auth ID:", "Chip Read:", "Pin Verified:"}) {
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
    }
    EXPECT_FALSE(bytes.contains(QByteArray("\x1B\x70")));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\n\n\n\n\n\x1D\x56\x30")));
    printfix::expectGolden("declined_slip_80mm", bytes);
}

TEST_F(Declined, StoredTextsAreReadAndANonJsonBlobIsLoggedAndSkipped)
{
    printfix::setPref("Global_payment_data",
                      R"({"cardType":"VISA","cardNum":"******4242","approvalCode":"   ",
                          "cardMethod":"Chip","pinVerified":1})");
    printfix::setPref("Global_print_data", QStringLiteral("not json"));
    const QString text = decoded(PrintTicket::declinedTicket("58mm", kSlipData, kHeading));
    EXPECT_TRUE(text.contains(QRegularExpression("Card Type:\\s+VISA")));
    EXPECT_FALSE(text.contains("Auth ID:")); // blanks only
    EXPECT_TRUE(text.contains(QRegularExpression("Chip Read:\\s+Chip")));
    EXPECT_TRUE(text.contains(QRegularExpression("Pin Verified:\\s+Yes")));
    EXPECT_TRUE(text.contains("\nAID:null\n"));
    EXPECT_TRUE(kbtest::loggedContaining(
        "[INVOICE_PRINT] declined-ticket blob not JSON (ignored): "));
}

TEST_F(Declined, TheDeclinedAttemptsOwnDataWinsOverWhatIsStored)
{
    printfix::setPref("Global_payment_data", R"({"cardType":"AMEX","cardNum":"***1111"})");
    DeclinedAttempt attempt;
    attempt.cardData = QJsonObject{{"cardType", "MASTERCARD"}, {"cardNum", "******5454"}};
    attempt.printData = QJsonObject{{"aid", "A0000000041010"}, {"hostResponse", "DECLINED"},
                                    {"transactionType", "SALE"}, {"bankAcType", ""},
                                    {"sequence", ""}, {"isoResp", "05"}, {"bankRespCode", ""},
                                    {"tvr", ""}, {"tsi", ""}};
    const QString text = decoded(PrintTicket::declinedTicket("80mm", kSlipData, kHeading, attempt));
    EXPECT_TRUE(text.contains(QRegularExpression("Card Type:\\s+MASTERCARD")));
    EXPECT_FALSE(text.contains("AMEX"));
    EXPECT_TRUE(text.contains("\nHost Resp:DECLINED\n"));
    EXPECT_TRUE(text.contains("\nISO Resp:05\n"));
    EXPECT_FALSE(text.contains("TSI:"));
}

} // namespace
