// The card receipt of a card-log record: its lines at each paper width, and the newest receipt
// printed on the default printer.

#include "dialog/card_printouts.h"
#include "printing_fixture.h"

namespace {

// Starts with an empty string under each known key and then overwrites the given ones, as insert()
// replaces a value already there. A test so names just the fields it is about, while the rest read
// as empty and not as missing.
CardLogEntry record(std::initializer_list<std::pair<QString, QString>> values)
{
    CardLogEntry r;
    for (const QString& key : GlobalCardLog::entryKeys()) {
        r.insert(key, QString());
    }
    for (const auto& [k, v] : values) {
        r.insert(k, v);
    }
    return r;
}

// Drops the bold and centre flags; tests that care about them look at the ReportLine itself.
QStringList texts(const QList<ReportLine>& lines)
{
    QStringList out;
    for (const ReportLine& l : lines) {
        out.append(l.text);
    }
    return out;
}

TEST(CardReceipt, EveryLabelledLineFillsThePaperWidth)
{
    const CardLogEntry r = record({{"ts", "2026-03-04T09:05:00.000"}, {"status", "APPROVED"},
                                   {"amount", "12.5"}, {"cardType", "VISA"},
                                   {"maskedPan", "************1111"}});
    // "76mm" shows the width for a paper without a number of its own in this list: 48, the same as
    // "80mm".
    for (const auto& [paper, width] : {std::pair{"58mm", 32}, std::pair{"72mm", 42},
                                       std::pair{"80mm", 48}, std::pair{"76mm", 48}}) {
        EXPECT_EQ(CardPrintouts::paperWidth(paper), width) << paper;
        const QList<ReportLine> lines = CardPrintouts::cardReceiptLines(r, width);
        for (const ReportLine& l : lines) {
            // Centred lines are left out because they are not padded in the text. The dividers are
            // not centred and must fill the width too.
            if (!l.center) {
                EXPECT_EQ(l.text.size(), width) << paper << ": " << l.text.toStdString();
            }
        }
    }
    // Too long for the line: one space between, nothing cut.
    EXPECT_EQ(CardPrintouts::lr(10, "Card", "VISA 411111******1111"), "Card VISA 411111******1111");
    // Typographic characters are replaced before the width is used, and some grow: the ellipsis
    // becomes three characters and the arrow two. The value is then 16 long, so with the label it
    // passes the width of 16 and again gets a single space.
    EXPECT_EQ(CardPrintouts::lr(16, "Note", "a—b “c” … → •"), "Note a-b \"c\" ... -> *");
}

TEST(CardReceipt, ApprovedAndDeclinedReceipts)
{
    kbtest::wait(kbtest::prefs().setString("currencyCode", "USD"));
    const CardLogEntry approved =
        record({{"ts", "2026-03-04T09:05:00.000"}, {"status", "APPROVED"}, {"amount", "10"},
                {"tipAmount", "2"}, {"surchargeAmount", "0.35"}, {"responseText", "APPROVAL"},
                {"approvalCode", "A1"}, {"responseId", "R77"}, {"invoiceNo", "null"}});
    // The last argument turns off the "(reprint)" line; the declined receipt leaves it out and
    // gets that line.
    const QList<ReportLine> a = CardPrintouts::cardReceiptLines(approved, 32, false);
    const QString rule(32, '-');
    // No totalAmount is given, so TOTAL is the sum 10 + 2 + 0.35 = 12.35. The two dividers in a
    // row enclose the card details, which are empty in this record. The response text "APPROVAL"
    // is not printed on an approved receipt.
    EXPECT_EQ(texts(a), QStringList({"CARD TRANSACTION RECEIPT",
                                     rule,
                                     "Date/Time            03-04 09:05",
                                     "Type                        SALE",
                                     rule,
                                     rule,
                                     "Amount                  USD10.00",
                                     "Tip                      USD2.00",
                                     "Surcharge                USD0.35",
                                     "TOTAL                   USD12.35",
                                     rule,
                                     "** APPROVED **",
                                     "Approval Code                 A1",
                                     "Ref / Tran No                R77",
                                     rule}));
    EXPECT_TRUE(a[0].bold && a[0].center);
    // Index 9 is the TOTAL line: bold like the title, but set at full width instead of centred.
    EXPECT_TRUE(a[9].bold && !a[9].center);

    // Collects the fallbacks and preferences: an unreadable time, a given total that differs from
    // the amount, and two candidates for the reference number.
    const CardLogEntry declined =
        record({{"ts", "not a time"}, {"status", "DECLINED"}, {"transactionType", "Refund"},
                {"amount", "4.00"}, {"totalAmount", "3.50"}, {"responseText", "DO NOT HONOR – 05"},
                {"tranNo", "88"}, {"responseId", "R1"}, {"aid", "A0000000031010"}});
    const QStringList d = texts(CardPrintouts::cardReceiptLines(declined, 32));
    EXPECT_EQ(d[1], "(reprint)");
    // An unreadable time leaves the value blank, but the label stays and the line is still padded
    // to 32.
    EXPECT_TRUE(d.contains("Date/Time                       "));
    EXPECT_TRUE(d.contains("Type                      REFUND"));
    // The given total of 3.50 wins over the amount of 4.00; a sum is made only when the record has
    // no total.
    EXPECT_TRUE(d.contains("TOTAL                    USD3.50"));
    EXPECT_TRUE(d.contains("** DECLINED **"));
    EXPECT_TRUE(d.contains("DO NOT HONOR - 05"));
    // tranNo comes before responseId; the approved receipt had just the latter and printed R77.
    EXPECT_TRUE(d.contains("Ref / Tran No                 88"));
    EXPECT_TRUE(d.contains("AID               A0000000031010"));
}

TEST(CardReceipt, MoneyAndFieldRules)
{
    // A missing amount counts as zero, while text that is no number is shown as it stands behind
    // the symbol instead of being turned into 0.00.
    EXPECT_EQ(CardPrintouts::money(QVariant(), "$"), "$0.00");
    EXPECT_EQ(CardPrintouts::money("7", "$"), "$7.00");
    EXPECT_EQ(CardPrintouts::money("n/a", "$"), "$n/a");
    // Keys are tried in the order given. Both the text "null" and an empty string are passed over,
    // so the third key supplies the value; with none left the result is empty.
    EXPECT_EQ(CardPrintouts::field({{"a", "null"}, {"b", ""}, {"c", "x"}}, {"a", "b", "c"}), "x");
    EXPECT_EQ(CardPrintouts::field({{"a", "null"}}, {"a"}), "");
    EXPECT_EQ(CardPrintouts::logTime("2026-12-01T23:59:10Z"), "12-01 23:59");
    // Without a currency code amounts carry no prefix.
    EXPECT_EQ(CardPrintouts::currencySymbol(), "");
}

class AutoReceipt : public printfix::Till {};

// Adds what printing needs one thing at a time: first neither record nor printer, then a record
// alone, then both. The call returns false until the last step, so a missing printer is reported
// and not taken for success.
TEST_F(AutoReceipt, NewestReceiptGoesToTheDefaultPrinter)
{
    EXPECT_FALSE(kbtest::wait(CardPrintouts::printLatestCardReceiptAuto())); // no record

    CardLogEntry e = record({{"ts", "2026-03-04T09:05:00.000"}, {"status", "DECLINED"},
                             {"amount", "25.00"}, {"cardType", "MASTERCARD"},
                             {"maskedPan", "5454545454545454"}, {"entryMethod", "TAP"},
                             {"responseText", "INSUFFICIENT FUNDS"}, {"invoiceNo", "000044444"}});
    kbtest::wait(GlobalCardLog::logEntry(e));
    EXPECT_FALSE(kbtest::wait(CardPrintouts::printLatestCardReceiptAuto())); // no printer

    printfix::defaultPrinter("network", "127.0.0.1", QString::number(port), "58mm");
    kbtest::wait(kbtest::prefs().setString("currencyCode", "CAD"));
    EXPECT_TRUE(kbtest::wait(CardPrintouts::printLatestCardReceiptAuto()));
    ASSERT_TRUE(waitForJobs(1));
    printfix::expectGolden("card_receipt_declined_58mm", printer.connections().first());
}

TEST_F(AutoReceipt, UnusableUsbIdsAndUnknownTypesPrintNothing)
{
    const QList<ReportLine> lines{{"x"}};
    // The product id in `path` is not a number, so the pair is unusable although the vendor id in
    // `address` is fine.
    EXPECT_FALSE(kbtest::wait(CardPrintouts::dispatchLines(
        {{"connection_type", "usb"}, {"address", "1155"}, {"path", "abc"}}, lines)));
    EXPECT_FALSE(kbtest::wait(CardPrintouts::dispatchLines({{"connection_type", "windows"}}, lines)));
    // A known type, but the row has no address to connect to.
    EXPECT_FALSE(kbtest::wait(CardPrintouts::dispatchLines({{"connection_type", "bluetooth"}}, lines)));
}

} // namespace
