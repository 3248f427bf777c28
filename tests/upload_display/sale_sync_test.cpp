#include "../retail/books_fixture.h"
#include "books_backend/books_backend.h"
#include "database_helper/local_db_engine.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "services/books_server.h"
#include "services/sale_sync_service.h"
#include "services/terminal_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using retailtest::kCredential;

// `extra` lands directly after transaction_date, so it must begin with a comma, as in
// `,"idempotency_key":"stale"`; an empty one leaves the sale unchanged. The total is a JSON string
// and the unit price a JSON number, so a test can see whether either form gets rewritten.
QString saleJson(const QString& extra = {})
{
    return QStringLiteral(R"({"sells":[{"location_id":1,"final_total":"12.50","products":[{"product_id":4,)"
                          R"("quantity":2,"unit_price":6.25}],"transaction_date":"2026-01-15 09:58:00"%1}]})")
        .arg(extra);
}

// The books stand-in on a port of its own, a signed-in standalone till and its company file.
class SaleSyncTest : public retailtest::BooksTest {
protected:

    // With the defaults the row has no failures behind it and a null next_attempt_at, which a pass
    // treats as due at once. The returned value serves as the rowid in later lookups.
    qint64 queue(const QString& invoice, const QVariant& sellJson, qint64 attempts = 0,
                 const QVariant& nextAttemptAt = QVariant())
    {
        const auto r = kbtest::wait(engine.insertToDB(
            QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, attempts, "
                           "next_attempt_at) VALUES (?, ?, ?, ?)"),
            {invoice, sellJson, attempts, nextAttemptAt}));
        // An ASSERT would not compile here, because it returns without a value from a function
        // that must yield the id.
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return r.value;
    }

    // A missing row gives nullopt, which is how the tests recognise an uploaded sale, since
    // success deletes its row.
    std::optional<DbRow> row(qint64 id)
    {
        const auto r = kbtest::wait(engine.getDataTable(
            QStringLiteral("SELECT * FROM local_invoice_json WHERE rowid = ?"), {id}));
        return r.value.isEmpty() ? std::nullopt : std::optional<DbRow>(r.value.first());
    }

    // COUNT(*) yields one row even for an empty table, so a result without rows means the query
    // gave no answer. The -1 keeps that from passing as an empty queue.
    int rowCount()
    {
        const auto r = kbtest::wait(
            engine.getDataTable(QStringLiteral("SELECT COUNT(*) AS n FROM local_invoice_json")));
        return r.value.isEmpty() ? -1 : r.value.first().value(QStringLiteral("n")).toInt();
    }

    // The due time is stored as the text of a millisecond count, so a wait of 30 s is the clock's
    // now plus 30000. Call this before the clock moves on, or the expected text shifts with it.
    QString dueAfter(std::chrono::seconds wait) const
    {
        return QString::number(kbtest::clock().nowMs() + wait.count() * 1000);
    }

    // One entry per request, in the order the backend recorded them, so a sale sent twice appears
    // twice here while backend->sales() may hold it once. Only the first element of `sells` is
    // read, which suits requests that carry one sale each.
    QList<QJsonObject> sentSales() const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : backend->exchanges(QStringLiteral("sell"))) {
            out << QJsonDocument::fromJson(e.body).object()[QStringLiteral("sells")][0].toObject();
        }
        return out;
    }

    LocalDbEngine engine;
};

// One row, one answer of the backend.
struct AnswerCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    books::Answer answer;
    qint64 attemptsBefore;
    // When true the test returns early, and lastError, attemptsAfter and waitSeconds are not
    // looked at.
    bool deleted;
    const char* lastError; // exact, or the beginning when `prefix`
    // Equal to attemptsBefore for a refusal and one higher for a counted failure; the test derives
    // the expected report from that difference.
    qint64 attemptsAfter;
    int waitSeconds;
    bool prefix = false;
    // Null and "" differ: null queues the default sale, while "" queues a row whose sale text is
    // empty.
    const char* sellJson = nullptr; // the default sale when null

    // GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
    // failure would show the struct as raw bytes.
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class UploadAnswers : public SaleSyncTest, public ::testing::WithParamInterface<AnswerCase> {};

// Queues one row, answers its upload once and compares the report with what became of the row.
// Exactly one of uploaded and failed is 1, and a row that stays counts as remaining whether the
// failure was counted or not.
TEST_P(UploadAnswers, LeaveTheRowAsExpected)
{
    const AnswerCase& c = GetParam();
    backend->script(QStringLiteral("sell"), {c.answer});
    const qint64 id = queue(QStringLiteral("INV-1"), c.sellJson ? QString::fromUtf8(c.sellJson) : saleJson(),
                            c.attemptsBefore);
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(report.uploaded, c.deleted ? 1 : 0);
    EXPECT_EQ(report.failed, c.deleted ? 0 : 1);
    EXPECT_EQ(report.remaining, c.deleted ? 0 : 1);
    const std::optional<DbRow> after = row(id);
    // Stops here on a mismatch, because the checks below dereference the row.
    ASSERT_EQ(after.has_value(), !c.deleted);
    if (c.deleted) {
        EXPECT_TRUE(kbtest::logged(QStringLiteral("[SaleSync] uploaded=1 failed=0 remaining=0 quarantined=0")));
        return;
    }
    const QString lastError = after->value(QStringLiteral("last_error")).toString();
    if (c.prefix) {
        EXPECT_TRUE(lastError.startsWith(QString::fromUtf8(c.lastError))) << lastError.toStdString();
    } else {
        EXPECT_EQ(lastError, QString::fromUtf8(c.lastError));
    }
    EXPECT_EQ(after->value(QStringLiteral("attempts")).toLongLong(), c.attemptsAfter);
    // An exact match works because the test does not advance the clock between the pass and this
    // check.
    EXPECT_EQ(after->value(QStringLiteral("next_attempt_at")).toString(),
              dueAfter(std::chrono::seconds(c.waitSeconds)));
    // A counted failure is the report's last error; a refusal is not.
    const bool counted = c.attemptsAfter != c.attemptsBefore;
    // RejectedWithMsg stays at 3 attempts, so the report carries no error although the row does.
    // ServerErrorFirstTime goes from 0 to 1, so report and row must hold the same text.
    EXPECT_EQ(report.lastError.has_value(), counted);
    if (counted) {
        EXPECT_EQ(report.lastError, lastError);
    }
}

// Takes the body as raw text, so a case can send an empty body under a JSON content type.
books::Answer jsonAnswer(int status, const char* body)
{
    return books::Answer::text(status, QByteArray(body), "application/json");
}

// A 4xx rejection, or a 500 whose body carries an error message, leaves attempts alone and waits
// the full 1800 s. A 401, a gateway page, a bare 500 or a 200 without an id counts as a failure
// and waits by the attempts before it: with 4 the wait is 30 * 16 = 480 s, with 6 it would be 1920
// s and is cut to 1800. The last two cases script a success, yet the row stays, because the stored
// text itself cannot be sent.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadAnswers,
    ::testing::Values(
        AnswerCase{"CreatedWithId", jsonAnswer(201, R"([{"id":7}])"), 0, true, "", 0, 0},
        AnswerCase{"RejectedWithMsg", jsonAnswer(422, R"({"msg":"x"})"), 3, false,
                   "rejected by server (422): x", 3, 1800},
        AnswerCase{"RejectedWithoutMessage", books::Answer::text(404, "<html>no</html>", "text/html"),
                   0, false, "rejected by server (404)", 0, 1800},
        AnswerCase{"RefusedWithNestedMessage", jsonAnswer(500, R"([{"error":{"message":"m"}}])"), 2,
                   false, "server refused the sale: m", 2, 1800},
        AnswerCase{"ServerErrorFirstTime", jsonAnswer(500, ""), 0, false,
                   "Exception: unexpected response (500)", 1, 30},
        AnswerCase{"ServerErrorSecondTime", jsonAnswer(500, ""), 1, false,
                   "Exception: unexpected response (500)", 2, 60},
        AnswerCase{"ServerErrorSeventhTime", jsonAnswer(500, ""), 6, false,
                   "Exception: unexpected response (500)", 7, 1800},
        AnswerCase{"ServerErrorEighthTime", jsonAnswer(500, ""), 7, false,
                   "Exception: unexpected response (500)", 8, 1800},
        AnswerCase{"HtmlGatewayPage", books::Answer::text(502, "<html>Bad gateway</html>", "text/html"),
                   0, false, "Exception: unexpected response (502)", 1, 30},
        AnswerCase{"Unauthorised", jsonAnswer(401, R"({"message":"Unauthenticated."})"), 0, false,
                   "Exception: unauthorised (401) — sale left queued", 1, 30},
        AnswerCase{"OkWithoutId", jsonAnswer(200, "[]"), 4, false,
                   "Exception: unexpected response (200)", 5, 480},
        AnswerCase{"EmptySale", jsonAnswer(201, R"([{"id":7}])"), 0, false, "empty sell_json", 0, 1800,
                   false, ""},
        AnswerCase{"UnreadableSale", jsonAnswer(201, R"([{"id":7}])"), 0, false,
                   "unreadable sell_json: ", 0, 1800, true, "{\"sells\":"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaleSyncBackoff, DoublesUpToHalfAnHour)
{
    // The wait is 30 s doubled once per earlier attempt: 5 gives 30 * 32 = 960, and 6 gives 1920,
    // which the cap lowers to 1800. A negative count behaves like 0, and a large one such as 40
    // stays at the cap.
    const QList<std::pair<qint64, qint64>> waits = {{-3, 30}, {0, 30}, {1, 60}, {2, 120}, {3, 240},
                                                    {4, 480}, {5, 960}, {6, 1800}, {7, 1800}, {40, 1800}};
    for (const auto& [attempts, seconds] : waits) {
        EXPECT_EQ(SaleSyncService::backoff(attempts).count(), seconds) << attempts;
    }
}

// One pass takes at most 25 rows and does not loop for the rest, so 30 rows need two passes.
TEST_F(SaleSyncTest, APassSendsTheTwentyFiveOldestThenTheRest)
{
    // The numbers are not zero-padded on purpose of the check below: sorted as text, the 25th
    // token would be INV-4, so ending on INV-25 shows that the order follows insertion.
    for (int i = 1; i <= 30; ++i) {
        queue(QStringLiteral("INV-%1").arg(i), saleJson());
    }
    const SaleDrainReport first = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(first.text(), QStringLiteral("uploaded=25 failed=0 remaining=5 quarantined=0"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[SaleSync] uploaded=25 failed=0 remaining=5 quarantined=0")));
    const auto sent = sentSales();
    ASSERT_EQ(sent.size(), 25);
    EXPECT_EQ(sent.first()[QStringLiteral("idempotency_key")].toString(), QStringLiteral("INV-1"));
    EXPECT_EQ(sent.last()[QStringLiteral("idempotency_key")].toString(), QStringLiteral("INV-25"));

    const SaleDrainReport second = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(second.text(), QStringLiteral("uploaded=5 failed=0 remaining=0 quarantined=0"));
    // The backend adds up both passes, 25 + 5, while each report counts its own pass.
    EXPECT_EQ(backend->sales().size(), 30);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(SaleSyncService::lastReport().text(), second.text());
}

TEST_F(SaleSyncTest, TheSaleGoesAsStoredWithItsKey)
{
    // The stored key "stale" must give way to the row's invoice token, whereas an invoice number
    // already in the sale is kept. The second row has a null number, which the token fills in.
    queue(QStringLiteral("T01-0042"),
          saleJson(QStringLiteral(R"(,"flutter_invoice_no":"T01-0041","idempotency_key":"stale")")));
    queue(QStringLiteral("T01-0043"), saleJson(QStringLiteral(R"(,"flutter_invoice_no":null)")));
    kbtest::wait(SaleSyncService::drain());

    const auto sent = sentSales();
    ASSERT_EQ(sent.size(), 2);
    // QJsonObject equality ignores key order, so the fields can be inserted in any order, and the
    // second insert of a key replaces its value. It cannot show how a number was spelled or
    // placed, hence the separate check on the raw body.
    QJsonObject expected = QJsonDocument::fromJson(saleJson().toUtf8()).object()[QStringLiteral("sells")][0].toObject();
    expected.insert(QStringLiteral("idempotency_key"), QStringLiteral("T01-0042"));
    expected.insert(QStringLiteral("flutter_invoice_no"), QStringLiteral("T01-0041"));
    EXPECT_EQ(sent.at(0), expected);
    expected.insert(QStringLiteral("idempotency_key"), QStringLiteral("T01-0043"));
    expected.insert(QStringLiteral("flutter_invoice_no"), QStringLiteral("T01-0043"));
    EXPECT_EQ(sent.at(1), expected);
    // The amounts keep their written form.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).first().body.contains(
        R"("final_total":"12.50","products":[{"product_id":4,"quantity":2,"unit_price":6.25}])"));

    const books::Exchange e = backend->exchanges(QStringLiteral("sell")).first();
    EXPECT_EQ(e.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(e.header("Content-Type"), QByteArrayLiteral("application/json"));
    EXPECT_EQ(e.header("Accept"), QByteArrayLiteral("application/json"));
    // The stored credential goes out verbatim as the whole header value.
    EXPECT_EQ(e.header("Authorization"), kCredential.toUtf8());
    // The idempotency key travels inside the sale, so it must not appear as a header as well.
    for (const char* absent : {"Idempotency-Key", "X-Books-Business", "X-Device-Name", "X-Till-Location"}) {
        EXPECT_FALSE(e.header(absent).has_value()) << absent;
    }
}

TEST_F(SaleSyncTest, AnAnswerLostPastTheDeadlineLeavesOneSale)
{
    const qint64 id = queue(QStringLiteral("T01-0007"), saleJson());
    // The backend records this sale but holds its answer back beyond the request deadline, so the
    // till cannot tell whether the sale arrived.
    backend->loseSellAnswers(1, 60000);
    auto pass = SaleSyncService::drain();
    // The clock may move only once the sale is recorded; earlier, the deadline could pass before
    // the request arrived, and the retry would then be a first delivery.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->sales().size() == 1; }));
    kbtest::clock().advance(SaleSyncService::kRequestTimeout);
    const SaleDrainReport lost = kbtest::wait(std::move(pass));
    EXPECT_EQ(lost.failed, 1);
    EXPECT_EQ(lost.lastError, QStringLiteral("Exception: no answer within 25 s"));
    ASSERT_TRUE(row(id).has_value());
    EXPECT_EQ(row(id)->value(QStringLiteral("attempts")).toInt(), 1);

    // Not due yet: nothing is sent.
    kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 1);

    // The first failure waits 30 s, so the row becomes due exactly now.
    kbtest::clock().advance(std::chrono::seconds(30));
    const SaleDrainReport retry = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(retry.uploaded, 1);
    EXPECT_FALSE(row(id).has_value());
    // Two requests went out with the same key, T01-0007, and the backend still holds one sale.
    // That is what makes resending after a lost answer harmless.
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 2);
}

TEST_F(SaleSyncTest, AConnectionDroppedAfterTheSaleLeavesOneSale)
{
    const qint64 id = queue(QStringLiteral("T01-0008"), saleJson());
    backend->loseSellAnswers(1, -1);
    // The report is left unchecked, because this pass may end with the sale either uploaded or
    // still queued.
    kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(backend->sales().size(), 1);
    // The client may send it again at once on a fresh connection; else the next pass does.
    kbtest::clock().advance(std::chrono::seconds(30));
    kbtest::wait(SaleSyncService::drain());
    EXPECT_FALSE(row(id).has_value());
    EXPECT_EQ(backend->sales().size(), 1);
    // A lower bound, since the repeat may happen within the first pass or in the second.
    EXPECT_GE(backend->exchanges(QStringLiteral("sell")).size(), 2);
}

TEST_F(SaleSyncTest, OnlyDueRowsAreSent)
{
    // An ISO date is not a millisecond count, yet the row must be treated as due. Its 9 attempts
    // put the next wait at the cap.
    const qint64 old = queue(QStringLiteral("A"), saleJson(), 9, QStringLiteral("2024-05-01T10:00:00"));
    // B, C and D sit one second before, exactly at and one second after now, which pins the limit
    // as inclusive: C is sent, D is not.
    const qint64 past = queue(QStringLiteral("B"), saleJson(), 0, dueAfter(std::chrono::seconds(-1)));
    const qint64 now = queue(QStringLiteral("C"), saleJson(), 0, dueAfter(std::chrono::seconds(0)));
    const qint64 later = queue(QStringLiteral("D"), saleJson(), 0, dueAfter(std::chrono::seconds(1)));
    const qint64 sent = queue(QStringLiteral("E"), saleJson());
    // A row marked as sent but still present is never uploaded; it appears as quarantined instead
    // of remaining.
    kbtest::wait(engine.updateTable(QStringLiteral("UPDATE local_invoice_json SET is_sent = 1 WHERE rowid = ?"), {sent}));
    // One scripted answer is used up by A, the first row sent; B and C then get the backend's
    // normal acceptance. The pass must therefore go on after a failure.
    backend->script(QStringLiteral("sell"), {books::Answer::json(500, QJsonValue())});

    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    QStringList keys;
    for (const QJsonObject& s : sentSales()) {
        keys << s[QStringLiteral("idempotency_key")].toString();
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(report.text(), QStringLiteral("uploaded=2 failed=1 remaining=2 quarantined=1"));
    // The older text is replaced at its failure.
    EXPECT_EQ(row(old)->value(QStringLiteral("next_attempt_at")).toString(), dueAfter(std::chrono::seconds(1800)));
    EXPECT_EQ(row(old)->value(QStringLiteral("attempts")).toInt(), 10);
    EXPECT_FALSE(row(past).has_value());
    EXPECT_FALSE(row(now).has_value());
    EXPECT_TRUE(row(later).has_value());
    // Counts A, which failed, and D, which is not due, but not the quarantined E.
    EXPECT_EQ(kbtest::wait(SaleSyncService::pendingCount()), 2);
}

TEST_F(SaleSyncTest, ASecondPassDuringOneGetsThePreviousReport)
{
    queue(QStringLiteral("A"), saleJson());
    // The refusal parks A for 1800 s, so the next pass sends B alone and reports A as the one
    // remaining.
    backend->script(QStringLiteral("sell"), {books::Answer::text(422, R"({"msg":"no"})", "application/json")});
    const SaleDrainReport previous = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(previous.text(), QStringLiteral("uploaded=0 failed=1 remaining=1 quarantined=0"));

    queue(QStringLiteral("B"), saleJson());
    // The delayed answer keeps this pass running while the next line asks for another.
    backend->script(QStringLiteral("sell"), {books::Answer::json(201, QJsonArray{QJsonObject{{"id", 3}}}).after(300)});
    auto running = SaleSyncService::drain();
    // The overlapping call sends nothing and hands back the last finished report, so the two
    // requests in total are one for A and one for B.
    const SaleDrainReport during = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(during.text(), previous.text());
    EXPECT_EQ(kbtest::wait(std::move(running)).text(),
              QStringLiteral("uploaded=1 failed=0 remaining=1 quarantined=0"));
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 2);
}

TEST_F(SaleSyncTest, NothingIsSentWithoutASessionOrOnAClientTill)
{
    const qint64 id = queue(QStringLiteral("A"), saleJson());
    kbtest::wait(SecureAuthHelper::clearToken());
    // Without a session the report is all zeros: even remaining is 0, although the row is still
    // queued.
    EXPECT_EQ(kbtest::wait(SaleSyncService::drain()).text(),
              QStringLiteral("uploaded=0 failed=0 remaining=0 quarantined=0"));
    EXPECT_TRUE(backend->exchanges().isEmpty());

    // The session is restored so that the client type alone is what holds the upload back.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));
    ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kClient)).ok);
    kbtest::wait(SaleSyncService::start());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[SaleSync] client mode — the server uploads, not this till")));
    EXPECT_FALSE(SaleSyncService::timerRunning());
    kbtest::wait(SaleSyncService::drain());
    // Five minutes would cover fifteen 20 s ticks; processing events afterwards gives a timer the
    // chance to show itself.
    kbtest::clock().advance(std::chrono::minutes(5));
    kbtest::processEvents();
    EXPECT_TRUE(backend->exchanges().isEmpty());
    EXPECT_EQ(row(id)->value(QStringLiteral("attempts")).toInt(), 0);

    // A plain-http backend beyond this computer never gets the credential.
    ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kStandalone)).ok);
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey,
                                           QStringLiteral("http://192.0.2.1/connector/api/")));
    kbtest::wait(SaleSyncService::drain());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[SaleSync] drain failed: the books server address must use https")));
    // The pass fails on the address before it reaches the row, so no attempt is charged to the
    // sale.
    EXPECT_EQ(row(id)->value(QStringLiteral("attempts")).toInt(), 0);
}

TEST_F(SaleSyncTest, StartRunsAPassNowAndEveryTwentySeconds)
{
    queue(QStringLiteral("A"), saleJson());
    kbtest::wait(SaleSyncService::start());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[SaleSync] started (20s) for standalone")));
    EXPECT_TRUE(SaleSyncService::timerRunning());
    // Each pass ends with its report line.
    const QString line = QStringLiteral("[SaleSync] uploaded=1 failed=0 remaining=0 quarantined=0");
    // Counts finished passes by their log line. The backend's sale count rises before the row is
    // deleted, so waiting on that could read rowCount() too early.
    const auto passes = [&] { return kbtest::logs().count(line); };
    ASSERT_TRUE(kbtest::waitUntil([&] { return passes() == 1; }));
    EXPECT_EQ(rowCount(), 0);

    queue(QStringLiteral("B"), saleJson());
    // 19 s must not trigger a pass and one more second must, which fixes the interval at 20 s.
    kbtest::clock().advance(std::chrono::seconds(19));
    kbtest::processEvents();
    EXPECT_EQ(backend->sales().size(), 1);
    kbtest::clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return passes() == 2; }));
    EXPECT_EQ(backend->sales().size(), 2);
    EXPECT_EQ(rowCount(), 0);
}

} // namespace
