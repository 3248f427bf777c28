// The card log file: opening and the move out of the preference store, what an attempt stores,
// the batch totals, pruning, the batch close and marking a voided sale.

#include "card_log_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using cardlogfix::entry;
using cardlogfix::fileRows;
using cardlogfix::log;

// A terminal reply nested the way logAttempt reads it: data, data again, then host, payment and
// emv. It carries no total of its own, only an authorised amount of 13.80, so the total has to be
// taken from that.
QVariantMap lanReply(const QString& pan)
{
    return QVariantMap{
        {"data",
         QVariantMap{{"data",
                      QVariantMap{{"host", QVariantMap{{"tipAmount", "1.00"},
                                                       {"surcharge", "0.30"},
                                                       {"authorizedAmount", "13.80"},
                                                       {"approvalCode", "A1B2"},
                                                       {"tranNo", "88"},
                                                       {"responseId", "R9"},
                                                       {"responseText", "APPROVAL"}}},
                                  {"payment", QVariantMap{{"cardType", "VISA"},
                                                          {"maskedPan", pan},
                                                          {"cardAcquisition", "INSERT"},
                                                          {"PinVerified", "1"}}},
                                  {"emv", QVariantMap{{"84", "A000000003"},
                                                      {"95", "0000008000"},
                                                      {"9B", "E800"}}}}}}}};
}

// Covers two starts. The first moves both lists into the file and removes the keys, the second
// finds the move done and must not repeat it.
TEST(CardLog, LegacyPreferencesMoveInOnceAndFileIsOwnerOnly)
{
    // The list is stored newest first. It includes an entry with a stray batch stamp and a bare 7,
    // which is no entry and is left out of the count of 2.
    kbtest::wait(kbtest::prefs().setString(
        GlobalCardLog::kLegacyLiveKey,
        R"([{"ts":"2026-01-15T09:00:00.000","status":"APPROVED","amount":"5.00"},
            {"ts":"2026-01-15T08:00:00.000","status":"DECLINED","amount":"4.00","batchClosedAt":"x"}, 7])"));
    kbtest::wait(kbtest::prefs().setString(
        GlobalCardLog::kLegacyArchiveKey,
        R"([{"ts":"2026-01-14T09:00:00.000","status":"APPROVED","amount":"3.00","batchClosedAt":"2026-01-14T20:00:00.000"},
            {"ts":"2026-01-14T08:00:00.000","status":"APPROVED","amount":"2.00"}])"));

    kbtest::wait(GlobalCardLog::warmUp());
    EXPECT_TRUE(kbtest::logged("[GLOBAL_CARD_LOG] migrated 2 live and 2 archived entries from "
                               "prefs; legacy prefs keys removed"));
    EXPECT_FALSE(kbtest::prefs().contains(GlobalCardLog::kLegacyLiveKey));
    EXPECT_FALSE(kbtest::prefs().contains(GlobalCardLog::kLegacyArchiveKey));

    const DbRows rows = fileRows();
    ASSERT_EQ(rows.size(), 4);
    // Archived first, oldest first; then the live ones, oldest first.
    EXPECT_EQ(rows[0].value("amount").toString(), "2.00");
    // This archived entry came without a closing time, so it gets the time of the move. Archived
    // rows need a value here, because an empty one marks a live entry.
    EXPECT_EQ(rows[0].value("batch_closed_at").toString(),
              GlobalCardLog::timeText(kbtest::clock().now()));
    EXPECT_EQ(rows[1].value("batch_closed_at").toString(), "2026-01-14T20:00:00.000");
    EXPECT_EQ(rows[2].value("amount").toString(), "4.00");
    EXPECT_FALSE(rows[2].value("batch_closed_at").isValid()); // live despite its own stamp
    EXPECT_EQ(rows[3].value("amount").toString(), "5.00");

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(GlobalCardLog::filePath()).constData(), &st), 0);
    // The mask keeps the permission bits alone, since st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Next start: the meta row says done; a leftover key (an interrupted clean-up) only goes.
    platform::runResetHooks();
    // Stands for a start that was cut off after the move but before the keys were removed. The
    // amount 9 must not show up as a fifth row.
    kbtest::wait(kbtest::prefs().setString(GlobalCardLog::kLegacyLiveKey, R"([{"amount":"9"}])"));
    kbtest::wait(GlobalCardLog::warmUp());
    EXPECT_TRUE(kbtest::logged("[GLOBAL_CARD_LOG] removed leftover legacy prefs keys "
                               "(interrupted earlier cleanup)"));
    EXPECT_EQ(fileRows().size(), 4);
    EXPECT_FALSE(kbtest::prefs().contains(GlobalCardLog::kLegacyLiveKey));
}

TEST(CardLog, UnusableLegacyValueMigratesEmptyAndIsRemoved)
{
    // One value is no list, the other is a list without a single entry in it. Neither may block
    // the move or stay behind in the preferences.
    for (const QString& stored : {QStringLiteral(R"({"not":"a list"})"), QStringLiteral("[1,2]")}) {
        platform::runResetHooks();
        kbtest::wait(kbtest::prefs().setString(GlobalCardLog::kLegacyLiveKey, stored));
        // The file records that the move is done. If it stayed, the second round would only clear
        // the key and never parse the new value.
        QFile::remove(GlobalCardLog::filePath());
        kbtest::wait(GlobalCardLog::warmUp());
        EXPECT_FALSE(kbtest::prefs().contains(GlobalCardLog::kLegacyLiveKey));
        EXPECT_TRUE(fileRows().isEmpty());
    }
}

TEST(CardLog, AttemptStoresTerminalFieldsWithTheNumberLimited)
{
    // The three calls differ in outcome and kind: an approved sale, a refund whose explicit status
    // replaces the usual DECLINED, and a declined sale with an empty reply.
    kbtest::wait(GlobalCardLog::logAttempt("12.50", true, "000012345", false,
                                           lanReply("4111111111111111")));
    kbtest::wait(GlobalCardLog::logAttempt("3.00", false, "000012346", true, {}, "UNKNOWN"));
    kbtest::wait(GlobalCardLog::logAttempt("4.00", false, "000012347", false, {}));

    const CardLogEntries live = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(live.size(), 3);
    // The list comes newest first, so the attempt logged first is at the end.
    const CardLogEntry& sale = live[2];
    EXPECT_EQ(sale.value("status"), "APPROVED");
    EXPECT_EQ(sale.value("transactionType"), "Sale");
    EXPECT_EQ(sale.value("totalAmount"), "13.80"); // the authorised amount stands in
    EXPECT_EQ(sale.value("maskedPan"), "411111******1111");
    EXPECT_EQ(sale.value("tsi"), "E800");
    EXPECT_EQ(sale.value("pinVerified"), "1");
    // A live entry lacks this key altogether; it is not present with an empty value.
    EXPECT_FALSE(sale.contains("batchClosedAt"));
    EXPECT_EQ(live[1].value("status"), "UNKNOWN");
    EXPECT_EQ(live[1].value("transactionType"), "Refund");
    // An empty reply still gives the field, as empty text.
    EXPECT_EQ(live[1].value("tranNo"), "");
    EXPECT_EQ(live[0].value("status"), "DECLINED");
    // Looks in the file itself and not only at what is returned. The full number has fifteen ones
    // in a row and would match the ten in the pattern; the masked one has at most five.
    EXPECT_EQ(fileRows("masked_pan LIKE '%1111111111%'").size(), 0);
    EXPECT_TRUE(kbtest::logged("[GLOBAL_CARD_LOG] logged APPROVED Sale 12.50 card=VISA "
                               "411111******1111"));
}

TEST(CardLog, MonerisReceiptFieldsAnyCase)
{
    // The key spellings vary on purpose, since the lookup must ignore case. Receipt amounts are in
    // cents, given as text or as a number: "150" becomes 1.50, 35 becomes 0.35 and "2685" becomes
    // 26.85. The amount passed beside the receipt, 25.00, is already in whole units with decimals.
    const QVariantMap receipt{{"TIPAMOUNT", "150"},       {"Surcharge", 35},
                              {"approvedAmount", "2685"}, {"cardType", "V"},
                              {"maskedpan", "4242424242424242"}, {"TenderType", "Credit"},
                              {"authCode", "M77"},        {"TransactionId", "T-1"},
                              {"cloudTicket", "CT9"},     {"ResponseCode", "027"},
                              {"Iso", "01"},              {"Status", "Approved"}};
    kbtest::wait(GlobalCardLog::logMoneris("25.00", "000077777", receipt, "APPROVED", "Purchase"));
    const CardLogEntries live = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(live.size(), 1);
    const CardLogEntry& e = live[0];
    EXPECT_EQ(e.value("tipAmount"), "1.50");
    EXPECT_EQ(e.value("surchargeAmount"), "0.35");
    EXPECT_EQ(e.value("totalAmount"), "26.85");
    EXPECT_EQ(e.value("cardType"), "V"); // no card name: the card type
    EXPECT_EQ(e.value("maskedPan"), "424242******4242");
    EXPECT_EQ(e.value("entryMethod"), "Credit");
    EXPECT_EQ(e.value("tranNo"), "T-1");
    // The receipt has no response id under that name, so the cloud ticket fills the field.
    EXPECT_EQ(e.value("responseId"), "CT9");
    // The terminal's own status, host and ISO codes.
    EXPECT_EQ(e.value("responseText"), "Approved · host 027 · ISO 01");
    // The number must stay out of the log output too, not just out of the file.
    EXPECT_FALSE(kbtest::loggedContaining("4242424242424242"));
    EXPECT_EQ(e.value("aid"), "");
}

TEST(CardLog, TotalsOfTheOpenBatch)
{
    log(entry("APPROVED", "Sale", "10.00", 5, "11.50"));
    log(entry("APPROVED", "Refund", "12.50", 4, "-12.50"));
    log(entry("APPROVED", "Sale", "-5", 3));            // no total: its amount, sign and all
    log(entry("VOIDED", "Sale", "99.00", 2));
    log(entry("DECLINED", "Sale", "7.00", 1));
    log(entry("APPROVED", "Sale", "1.00", 30));         // before the start below
    // The type is in capitals here and must still count as a sale.
    CardLogEntry tipped = entry("APPROVED", "SALE", "20.00", 0.5, "23.00");
    tipped.insert("tipAmount", "2.00");
    tipped.insert("surchargeAmount", "1.00");
    log(tipped);

    // The start lies 24 hours back, so the sale from 30 hours ago is left out of the sale figures.
    const QVariantMap t =
        kbtest::wait(GlobalCardLog::totals(kbtest::clock().now().addSecs(-24 * 3600)));
    EXPECT_EQ(t.value("saleCount").toInt(), 3);
    // Sums the totals, with the plain amount where there is no total: 11.50 - 5 + 23.00 = 29.50.
    EXPECT_DOUBLE_EQ(t.value("saleAmount").toDouble(), 11.50 - 5 + 23.00);
    // The base sum takes each amount without its sign, so the -5 adds 5 and the result is 35.
    EXPECT_DOUBLE_EQ(t.value("saleBaseAmount").toDouble(), 10 + 5 + 20);
    EXPECT_DOUBLE_EQ(t.value("tipTotal").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(t.value("surchargeTotal").toDouble(), 1.0);
    EXPECT_EQ(t.value("refundCount").toInt(), 1);
    // The refund was logged with a total of -12.50 but is reported as a positive figure.
    EXPECT_DOUBLE_EQ(t.value("refundAmount").toDouble(), 12.50);
    EXPECT_EQ(t.value("declinedCount").toInt(), 1);
    // Counts all seven live entries, including the voided one and the one before the start, which
    // no other figure here takes in.
    EXPECT_EQ(t.value("total").toInt(), 7);
}

TEST(CardLog, PruningKeepsLiveByCountAndArchivedByAgeAndCount)
{
    kbtest::wait(GlobalCardLog::warmUp());
    {
        // The block closes this connection before the log writes to the same file again.
        SqliteConnection c = cardlogfix::openFile();
        // A single transaction spares a commit for each of the 2,000 inserts.
        ASSERT_TRUE(c.exec("BEGIN"));
        // 2,000 live entries: the oldest three days old, the rest from 25 h ago on.
        for (int i = 0; i < 2000; ++i) {
            // A higher i means a newer entry: i = 0 is 72 hours old, i = 1 just under 25 hours and
            // i = 1999 about 23. The oldest live entry is therefore the one with amount '0'.
            const double hours = i == 0 ? 72 : 25 - i * 0.001;
            const QString ts = GlobalCardLog::timeText(
                kbtest::clock().now().addSecs(static_cast<qint64>(-hours * 3600)));
            c.query("INSERT INTO card_log (ts, status, amount) VALUES (?, 'APPROVED', ?)",
                    {ts, QString::number(i)}, SqliteConnection::BlobForm::Bytes);
        }
        const QString old = GlobalCardLog::timeText(kbtest::clock().now().addSecs(-73 * 3600));
        const QString recent = GlobalCardLog::timeText(kbtest::clock().now().addSecs(-71 * 3600));
        // Any value in batch_closed_at makes a row archived. The 'x' is no date, so the age that
        // decides here must come from ts. The two dated rows lie an hour to either side of the
        // 72-hour limit.
        c.query("INSERT INTO card_log (ts, amount, batch_closed_at) VALUES (?, 'old', 'x'), "
                "(?, 'recent', 'x'), ('2026', 'short', 'x')",
                {old, recent}, SqliteConnection::BlobForm::Bytes);
        ASSERT_TRUE(c.exec("COMMIT"));
    }

    // A 3-day-old live entry stays while the batch is open and under the count.
    log(entry("DECLINED", "Sale", "2001st"));
    EXPECT_EQ(fileRows("batch_closed_at IS NULL").size(), 2000);
    EXPECT_TRUE(fileRows("amount = '0'").isEmpty()); // the 2,001st dropped only the oldest live
    // The next oldest survives, which shows that exactly one live entry was dropped.
    EXPECT_EQ(fileRows("amount = '1'").size(), 1);
    QStringList archived;
    for (const DbRow& r : fileRows("batch_closed_at IS NOT NULL")) {
        archived.append(r.value("amount").toString());
    }
    EXPECT_EQ(archived, QStringList({"recent", "short"})); // 73 h goes, a short ts is kept

    // The newest live entry is the one just logged, although archived rows lie in the same table.
    const std::optional<CardLogEntry> newest = kbtest::wait(GlobalCardLog::last());
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->value("amount"), "2001st");
}

TEST(CardLog, LastSkipsArchivedAndClearArchivesTheBatch)
{
    log(entry("APPROVED", "Sale", "5.00", 1));
    log(entry("DECLINED", "Sale", "6.00", 0.5));
    // Counts declines of the open batch only, so the same call is empty once the batch has been
    // closed.
    EXPECT_EQ(kbtest::wait(GlobalCardLog::declined()).size(), 1);

    // Closing stamps the entries and deletes none: both leave the live list and turn up in the
    // archive.
    kbtest::wait(GlobalCardLog::clear());
    EXPECT_TRUE(kbtest::logged("[GLOBAL_CARD_LOG] batch closed — 2 entries archived"));
    EXPECT_FALSE(kbtest::wait(GlobalCardLog::last()).has_value());
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::all()).isEmpty());
    EXPECT_EQ(kbtest::wait(GlobalCardLog::archived()).size(), 2);
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::declined()).isEmpty());

    // An empty batch still closes, and still prunes: the archive ages out 72 h on.
    kbtest::clock().setWallTime(kbtest::clock().now().addSecs(73 * 3600));
    kbtest::wait(GlobalCardLog::clear());
    EXPECT_TRUE(kbtest::logged("[GLOBAL_CARD_LOG] batch closed — 0 entries archived"));
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::archived()).isEmpty());
}

// The four texts are passed to markVoided as they are. An empty one means that the caller does not
// know that value.
struct VoidCase {
    const char* name;
    QList<CardLogEntry> entries; // oldest first
    QString amount, requestId, tranNo, responseId;
    int marked; // index of the entry marked, -1 for none
};

// Takes the entry by value, so a freshly built one can be wrapped in place and is returned with
// its ids added.
CardLogEntry withIds(CardLogEntry e, const QString& tranNo, const QString& invoiceNo,
                     const QString& responseId = QString())
{
    e.insert("tranNo", tranNo);
    e.insert("invoiceNo", invoiceNo);
    e.insert("responseId", responseId);
    return e;
}

TEST(CardLog, MarkVoidedFindsTheOneSale)
{
    // Identity is tried first and the amount only after it. "123.0" equals "123", a response id
    // may match an invoice number, and tran no 41 wins over a newer sale of the right amount. By
    // amount, exactly one sale must fit: "9" finds the total 9.00, two sales of 9.00 mark neither,
    // and 9.01 is already too far off. Refunds, declines and voids are passed over even when both
    // tran no and amount agree.
    const QList<VoidCase> cases = {
        {"tran no with .0", {withIds(entry("APPROVED", "Sale", "9.00", 2), "123.0", "")},
         "1.00", "", "123", "", 0},
        {"response id equal to an invoice no",
         {withIds(entry("APPROVED", "Sale", "9.00", 2), "", "000055555")},
         "", "", "", "000055555", 0},
        {"identity over a newer amount match",
         {withIds(entry("APPROVED", "Sale", "7.00", 2), "41", ""),
          withIds(entry("APPROVED", "Sale", "9.00", 1), "42", "")},
         "9.00", "", "41", "", 0},
        {"one sale of the amount", {entry("APPROVED", "Sale", "8.00", 2, "9.00")},
         "9", "", "", "", 0},
        {"two sales of the amount",
         {entry("APPROVED", "Sale", "9.00", 2), entry("APPROVED", "Sale", "9.00", 1)},
         "9.00", "", "", "", -1},
        {"0.01 away", {entry("APPROVED", "Sale", "9.00", 2)}, "9.01", "", "", "", -1},
        {"refunds, declines and voids never",
         {withIds(entry("APPROVED", "Refund", "9.00", 3), "77", ""),
          withIds(entry("DECLINED", "Sale", "9.00", 2), "77", ""),
          withIds(entry("VOIDED", "Sale", "9.00", 1), "77", "")},
         "9.00", "", "77", "", -1},
    };
    for (const VoidCase& vc : cases) {
        SCOPED_TRACE(vc.name);
        // Each case starts from a new file. Sales left over from the case before would add matches
        // by amount and change which entry is marked.
        platform::runResetHooks();
        QFile::remove(GlobalCardLog::filePath());
        for (const CardLogEntry& e : vc.entries) {
            log(e);
        }
        const bool marked = kbtest::wait(
            GlobalCardLog::markVoided(vc.amount, vc.requestId, vc.tranNo, vc.responseId));
        // The return value must agree with the file: true only when an entry was marked.
        EXPECT_EQ(marked, vc.marked >= 0);
        const DbRows rows = fileRows();
        // Rows come back in the order they were logged, so i is also the index into the entries of
        // the case.
        for (int i = 0; i < rows.size(); ++i) {
            // Looks at the void time and not at the status, because an entry logged as VOIDED has
            // that status from the start without having been marked here.
            const bool voidedNow = rows[i].value("voided_ts").isValid();
            EXPECT_EQ(voidedNow, i == vc.marked) << "row " << i;
            if (i == vc.marked) {
                EXPECT_EQ(rows[i].value("status").toString(), "VOIDED");
            }
        }
    }
}

} // namespace
