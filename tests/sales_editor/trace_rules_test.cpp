// What the editor decides about a line's trace, without a display: the serial field's look, what
// a commit of the typed text does, how the books' answer becomes the verdict, which lines stop a
// charge, what a trace writes onto its cart line, and where the look-ups ask.
#include "retail/sales/line_trace_rules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace line_trace;

namespace {

LineTrace traceOf(const QString& text, const QString& status = {})
{
    LineTrace t;
    t.serialText = text;
    t.serialStatus = status;
    return t;
}

QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

RetailLine lineOf(qint64 serial, qint64 variation)
{
    RetailLine l;
    l.serial = serial;
    l.variationId = variation;
    l.quantity = 1;
    return l;
}

} // namespace

TEST(TraceRules, SerialFieldLookFollowsTheVerdictAndTheCount)
{
    struct Case {
        const char* text;
        const char* status;
        double qty;
        Tone border;
        End end;
        const char* count;
        bool countAmber;
    };
    const QList<Case> cases{
        {"", "", 1, Tone::neutral, End::nothing, "", false},
        {"A1", "", 1, Tone::neutral, End::count, "1/1", false},
        // Two serials on a line of one: amber before any check.
        {"A1, B2", "", 1, Tone::amber, End::count, "2/1", true},
        {"A1\nB2", "checking", 1, Tone::amber, End::spinner, "", false},
        {"A1", "checking", 1, Tone::neutral, End::spinner, "", false},
        {"A1", "available", 1, Tone::green, End::verified, "", false},
        {"A1", "sold", 1, Tone::red, End::blocked, "", false},
        {"A1", "unknown", 1, Tone::red, End::blocked, "", false},
        {"A1", "out_of_scope", 1, Tone::red, End::blocked, "", false},
        {"A1", "offline", 1, Tone::amber, End::cloudOff, "", false},
        // A status of the books' own has no colour or icon of its own.
        {"A1", "reserved", 2, Tone::amber, End::count, "1/2", true},
    };
    for (const Case& c : cases) {
        const SerialLook look =
            serialLook(traceOf(QString::fromUtf8(c.text), QString::fromUtf8(c.status)), c.qty);
        EXPECT_EQ(look.border, c.border) << c.text << " " << c.status;
        EXPECT_EQ(look.end, c.end) << c.text << " " << c.status;
        EXPECT_EQ(look.countText, QString::fromUtf8(c.count)) << c.text << " " << c.status;
        EXPECT_EQ(look.countAmber, c.countAmber) << c.text << " " << c.status;
    }
    LineTrace told = traceOf(QStringLiteral("A1"), QStringLiteral("sold"));
    EXPECT_EQ(serialLook(told, 1).tooltip, kSerialTip);
    told.serialMsg = QStringLiteral("Sold on INV-1.");
    EXPECT_EQ(serialLook(told, 1).tooltip, QStringLiteral("Sold on INV-1."));
}

TEST(TraceRules, ACommitAsksOnlyAboutOneNewOrUnverifiedSerial)
{
    struct Case {
        const char* before;
        const char* status;
        const char* typed;
        Commit commit;
    };
    const QList<Case> cases{
        {"", "", " 356 ", Commit::check},
        {"356", "available", "356", Commit::stampOnly},
        {"356", "offline", "356", Commit::check},
        {"356", "sold", "356", Commit::check},
        {"356", "available", "357", Commit::check},
        {"356", "available", "  ", Commit::clear},
        {"", "", "", Commit::clear},
        // A serial line sells one unit: a second serial is refused, whichever separator.
        {"", "", "356,357", Commit::refuseSecond},
        {"", "", "356\n357", Commit::refuseSecond},
        {"", "", "356,", Commit::check},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commitOf(traceOf(QString::fromUtf8(c.before), QString::fromUtf8(c.status)),
                           QString::fromUtf8(c.typed)),
                  c.commit)
            << c.before << "|" << c.status << "|" << c.typed;
    }

    LineTrace t = traceOf(QStringLiteral("356"), QStringLiteral("available"));
    t.lotLineId = 8801;
    t.lotNumber = QStringLiteral("356");
    refuseSecond(t, QStringLiteral(" 356, 357 "));
    EXPECT_EQ(t.serialText, QStringLiteral("356, 357"));
    EXPECT_EQ(t.serialMsg, kOneSerialText);
    EXPECT_FALSE(t.lotLineId);
    EXPECT_EQ(refusedText(QStringLiteral("356, 357"), t),
              QStringLiteral("356, 357 — ") + kOneSerialText);

    // Typing forgets the verdict; the batch facts stay until the next commit.
    LineTrace typed = traceOf(QStringLiteral("356"), QStringLiteral("sold"));
    typed.serialMsg = QStringLiteral("Sold.");
    typed.lotLineId = 12;
    edited(typed, QStringLiteral("3567"));
    EXPECT_EQ(typed.serialText, QStringLiteral("3567"));
    EXPECT_TRUE(typed.serialStatus.isEmpty());
    EXPECT_TRUE(typed.serialMsg.isEmpty());
    EXPECT_EQ(typed.lotLineId, 12);
    clearSerial(typed);
    EXPECT_TRUE(typed.isEmpty());
}

TEST(TraceRules, TheBooksAnswerBecomesTheVerdict)
{
    struct Case {
        std::optional<const char*> answer; // none: the check failed
        const char* status;
        const char* msg;
        std::optional<qint64> lot;
        std::optional<const char*> lotNumber;
    };
    const QList<Case> cases{
        {R"({"status":"available","unit":{"purchase_line_id":"8801","serial":"356A","location_name":"Warehouse"}})",
         "available", "Matched a unit held at Warehouse.", 8801, "356A"},
        {R"({"status":"available","unit":{"purchase_line_id":"x"}})", "available",
         "Matched a unit held at this location.", std::nullopt, "356a"},
        {R"({"status":"sold","msg":"Sold on INV-9."})", "sold", "Sold on INV-9.", std::nullopt,
         std::nullopt},
        {R"({"status":"sold"})", "sold", "That unit cannot be sold from here.", std::nullopt,
         std::nullopt},
        {R"({"status":"out_of_scope"})", "out_of_scope", "That unit cannot be sold from here.",
         std::nullopt, std::nullopt},
        // No usable status counts as unknown: refused.
        {R"({})", "unknown", "That serial is not one of ours.", std::nullopt, std::nullopt},
        {R"({"status":"unknown","msg":"Never received."})", "unknown", "Never received.",
         std::nullopt, std::nullopt},
        {std::nullopt, "offline", "Could not verify now — it will be checked when the sale is saved.",
         7, "B-7"},
    };
    for (const Case& c : cases) {
        LineTrace t = traceOf(QStringLiteral("356a"), QStringLiteral("checking"));
        t.lotLineId = 7;
        t.lotNumber = QStringLiteral("B-7");
        applyAnswer(t, QStringLiteral("356a"),
                    c.answer ? std::optional<QJsonObject>(obj(*c.answer)) : std::nullopt);
        const char* label = c.answer.value_or("offline");
        EXPECT_EQ(t.serialStatus, QString::fromUtf8(c.status)) << label;
        EXPECT_EQ(t.serialMsg, QString::fromUtf8(c.msg)) << label;
        EXPECT_EQ(t.lotLineId, c.lot) << label;
        EXPECT_EQ(t.lotNumber, c.lotNumber ? std::optional<QString>(QString::fromUtf8(*c.lotNumber))
                                           : std::nullopt)
            << label;
    }
}

TEST(TraceRules, OnlyRefusedOrDoubledSerialLinesStopACharge)
{
    const QSet<qint64> tracked{141};
    const QList<RetailLine> lines{lineOf(1, 141), lineOf(2, 141), lineOf(3, 141), lineOf(4, 141),
                                  lineOf(5, 121), lineOf(6, 141), lineOf(7, 141)};
    QMap<qint64, LineTrace> traces;
    traces.insert(1, traceOf(QString()));                                  // nothing typed
    traces.insert(2, traceOf(QStringLiteral("A"), QStringLiteral("sold")));
    traces.insert(3, traceOf(QStringLiteral("B"), QStringLiteral("offline")));
    traces.insert(4, traceOf(QStringLiteral("C"), QStringLiteral("checking")));
    traces.insert(5, traceOf(QStringLiteral("D"), QStringLiteral("sold"))); // not serial-tracked
    traces.insert(6, traceOf(QStringLiteral("E, F")));
    traces.insert(7, traceOf(QStringLiteral("G"), QStringLiteral("available")));
    QList<qint64> stopped;
    for (const RetailLine& l : unresolvedLines(lines, traces, tracked)) {
        stopped << l.serial;
    }
    EXPECT_EQ(stopped, (QList<qint64>{2, 6}));
}

TEST(TraceRules, AStampWritesTheBatchTheFirstWarrantyAndOnlyASerialLinesNote)
{
    LineTrace t;
    t.lotLineId = 9101;
    t.warrantyIds = {2, 1};
    t.serialText = QStringLiteral(" 356 ");
    const Stamp serialLine = stampOf(t, true);
    EXPECT_EQ(serialLine.lotNoLineId, 9101);
    EXPECT_EQ(serialLine.warrantyId, 2);
    EXPECT_TRUE(serialLine.writesNote);
    EXPECT_EQ(serialLine.note, QStringLiteral("356"));

    // Another line keeps its own note; an emptied serial removes a serial line's note.
    EXPECT_FALSE(stampOf(t, false).writesNote);
    LineTrace bare;
    const Stamp cleared = stampOf(bare, true);
    EXPECT_TRUE(cleared.writesNote);
    EXPECT_FALSE(cleared.note);
    EXPECT_FALSE(cleared.lotNoLineId);
    EXPECT_FALSE(cleared.warrantyId);
}

TEST(TraceRules, BatchesLocationsAndTheClassChip)
{
    EXPECT_EQ(lotShortText(QStringLiteral("Y-1"), 3, 5),
              QStringLiteral("Batch Y-1 only has 3 — selling 5. Split the line across batches if "
                             "needed."));
    EXPECT_EQ(lotShortText(QStringLiteral("Y-1"), 3, 3), std::nullopt);
    EXPECT_EQ(lotShortText(QStringLiteral("Y-1"), 1234.5, 1500),
              QStringLiteral("Batch Y-1 only has 1,234.5 — selling 1,500. Split the line across "
                             "batches if needed."));

    LineTrace t;
    applyLot(t, PickedLot{9102, QStringLiteral("Y-2"), QDate(2027, 1, 2), true});
    EXPECT_EQ(t.lotLineId, 9102);
    EXPECT_TRUE(t.expired);
    applyLot(t, std::nullopt);
    EXPECT_FALSE(t.lotLineId);
    EXPECT_FALSE(t.lotNumber);
    EXPECT_FALSE(t.expiry);
    EXPECT_FALSE(t.expired);

    // A location of 0 goes to the serial check, never to the batch list.
    EXPECT_EQ(lotLocation(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(serialLocation(std::nullopt, 0), 0);
    EXPECT_EQ(lotLocation(5, 2), 5);
    EXPECT_EQ(serialLocation(5, 2), 5);
    EXPECT_EQ(lotLocation(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(serialLocation(std::nullopt, std::nullopt), std::nullopt);

    const QList<RetailClass> classes{{3, QStringLiteral("Retail"), QStringLiteral("R1"), QString()}};
    EXPECT_EQ(classChip(std::nullopt, classes).text, QStringLiteral("Class"));
    EXPECT_FALSE(classChip(std::nullopt, classes).set);
    EXPECT_EQ(classChip(3, classes).text, QStringLiteral("Retail  ·  R1"));
    EXPECT_TRUE(classChip(3, classes).set);
    EXPECT_EQ(classChip(44, classes).text, QStringLiteral("Class #44"));
}
