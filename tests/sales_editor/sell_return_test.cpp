// Recording a sales return against the books stand-in: one credit note per write key, the
// customer's receivable falls by its total, and every way the books can answer.
#include "../retail/books_fixture.h"

#include "books_backend/books_ledger.h"

using books::Answer;
using namespace std::chrono_literals;

namespace {

// Puts one sale in the books and sends returns against it through the real API, so a test can
// compare what the caller gets back with what was sent and what the ledger now holds.
class SellReturnTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Without this sale the books would answer 404, as they do for the unknown number in the
        // first test.
        backend->addStoredSale(QJsonObject{{"id", 880},
                                           {"invoice_no", "INV-880"},
                                           {"contact_id", 14},
                                           {"final_total", "30.00"}});
    }
    // Comes to 2 × 5.00 + 1 × 3.50 = 13.50, which is the 1350 cents the ledger checks expect.
    static QJsonArray lines()
    {
        return QJsonArray{QJsonObject{{"sell_line_id", 9001}, {"product_id", 7},
                                      {"variation_id", 70}, {"quantity", 2.0},
                                      {"unit_price_inc_tax", 5.0}},
                          QJsonObject{{"sell_line_id", 9002}, {"product_id", 8},
                                      {"variation_id", 80}, {"quantity", 1.0},
                                      {"unit_price_inc_tax", 3.5}}};
    }
    // Blocks until the answer is in. Lines and tax id are fixed, so two calls with the same key
    // and invoice send identical requests, as a real retry would.
    RetailResult<QMap<QString, QString>> send(const QString& key, const QString& invoice = "880")
    {
        return kbtest::wait(api().createSellReturn(key, lines(), QStringLiteral("4"), invoice));
    }
};

} // namespace

TEST_F(SellReturnTest, OneNotePerKeyAndTheCustomerOwesLess)
{
    const qint64 before = backend->ledger().receivable(QStringLiteral("14"));
    const QString key = RetailApi::newWriteKey();
    const auto first = send(key);
    ASSERT_TRUE(first.ok()) << first.msg().value_or("").toStdString();
    EXPECT_EQ(first.data()->value("id"), "7001");
    EXPECT_EQ(first.data()->value("ref"), "CN-7001");

    const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("sell-return"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Idempotency-Key"), key.toUtf8());
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    // The sale number travels as text. A JSON number 880 would not compare equal to this value.
    EXPECT_EQ(body.value("transaction_id"), QJsonValue("880"));
    EXPECT_EQ(body.value("tax_id"), QJsonValue("4"));
    EXPECT_EQ(body.value("products").toArray(), lines());

    // The answer was lost and the same note is sent again: the books replay the first answer.
    const auto again = send(key);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.data()->value("id"), "7001");
    EXPECT_EQ(backend->sellReturns().size(), 1);
    // Two sends have reached the books by now, yet the receivable has fallen by one note.
    EXPECT_EQ(backend->ledger().receivable(QStringLiteral("14")), before - 1350);
    EXPECT_TRUE(backend->ledger().balanced());

    // A new note is a new key, and without a tax id none is sent.
    const auto next = kbtest::wait(api().createSellReturn(RetailApi::newWriteKey(), lines(),
                                                          std::nullopt, QStringLiteral("880")));
    ASSERT_TRUE(next.ok());
    // The number directly after 7001 shows that the replayed answer did not use one up.
    EXPECT_EQ(next.data()->value("ref"), "CN-7002");
    // The field must be left out of the body altogether; a null tax_id would still count as
    // contained.
    EXPECT_FALSE(QJsonDocument::fromJson(backend->exchanges(QStringLiteral("sell-return")).last().body)
                     .object()
                     .contains("tax_id"));

    // A return against a sale the books do not know is refused.
    const auto unknown = send(RetailApi::newWriteKey(), QStringLiteral("123456"));
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.msg(), "Server error 404 — return NOT recorded.");
}

TEST_F(SellReturnTest, AnswersAreReadAsThePartsOfTheBooksSayTheyAre)
{
    // msgOrId holds the expected id when ok is true and the expected message when it is false.
    struct Case {
        const char* name;
        Answer answer;
        bool ok;
        QString msgOrId;
    };
    // The HTTP status comes before the body, so the "boom" of a 500 is not shown. On a 200,
    // success may be false or 0 and its msg is used if there is one. The id may be a number or
    // text, at the top or in the first entry of data, and is returned as text. A 200 with an
    // unreadable body still counts as recorded, with an empty id.
    const QList<Case> cases{
        {"a 5xx", Answer::json(500, QJsonObject{{"msg", "boom"}}), false,
         "Server error 500 — return NOT recorded."},
        {"success false without msg", Answer::json(200, QJsonObject{{"success", false}}), false,
         "Return rejected by server"},
        {"success 0 with msg", Answer::json(200, QJsonObject{{"success", 0}, {"msg", "Locked"}}),
         false, "Locked"},
        {"id at the top", Answer::json(200, QJsonObject{{"id", 55}, {"invoice_no", "CN-55"}}), true,
         "55"},
        {"data as a list", Answer::json(200, QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "66"}}}}}),
         true, "66"},
        {"an unreadable body", Answer::text(200, "<html>", "text/html"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->script(QStringLiteral("sell-return"), {c.answer});
        const auto result = send(RetailApi::newWriteKey());
        // Has to stop the test on a mismatch, because the branches below read data or msg
        // according to c.ok.
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result.data()->value("id"), c.msgOrId);
        } else {
            EXPECT_EQ(result.msg(), c.msgOrId);
        }
    }
    // Scripted answers bypass the books, so even the accepted ones recorded no note.
    EXPECT_TRUE(backend->sellReturns().isEmpty());
}

TEST_F(SellReturnTest, NoAnswerInTimeIsANetworkFailure)
{
    // Unlike a scripted answer, this one stays in force until clearAnswer.
    backend->setAnswer(QStringLiteral("sell-return"),
                       Answer::json(200, QJsonObject{{"id", 1}}).after(5000));
    // Started but not waited for, so that the test can move the clock while the request is open.
    QCoro::Task<RetailResult<QMap<QString, QString>>> hanging = api().createSellReturn(
        RetailApi::newWriteKey(), lines(), std::nullopt, QStringLiteral("880"));
    // The clock may move only after the request has gone out; earlier, there might be no time
    // limit running to expire.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !backend->exchanges(QStringLiteral("sell-return")).isEmpty(); }));
    // Just past the 20 s limit. It is the test clock that jumps, so nothing really waits that
    // long.
    kbtest::clock().advance(std::chrono::seconds(21));
    const auto result = kbtest::wait(std::move(hanging));
    backend->clearAnswer(QStringLiteral("sell-return"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.msg(), "Network error — return NOT recorded: no answer within 20 s");
}

TEST_F(SellReturnTest, MoneyPaidBackLeavesItsDepositAccount)
{
    const qint64 owed = backend->ledger().receivable(QStringLiteral("14"));
    const qint64 inBank = backend->ledger().balance(books::accounts::deposit(QStringLiteral("3")));
    // Posted by hand because the createSellReturn calls above pass a key, lines, a tax id and a
    // sale, but no payments.
    QJsonObject body{{"transaction_id", "880"}, {"products", lines()}};
    // The refund equals the whole note, so its two effects on the receivable cancel out: 1350 off
    // and 1350 back on.
    body.insert("payments", QJsonArray{QJsonObject{{"amount", "13.50"}, {"deposit_account_id", 3}}});
    const auto result =
        kbtest::wait(api().postForMap(QStringLiteral("sell-return"), body, RetailApi::newWriteKey()));
    ASSERT_TRUE(result.ok()) << result.msg().value_or("").toStdString();
    // The note takes 13.50 off what the customer owes and the refund pays it back out of the bank.
    EXPECT_EQ(backend->ledger().receivable(QStringLiteral("14")), owed);
    // The account number in the request picks which deposit account pays, so the full 1350 cents
    // must leave account 3.
    EXPECT_EQ(backend->ledger().balance(books::accounts::deposit(QStringLiteral("3"))),
              inBank - 1350);
    EXPECT_TRUE(backend->ledger().balanced());
}
