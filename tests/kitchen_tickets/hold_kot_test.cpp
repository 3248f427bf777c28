// Printing a held order's kitchen tickets again from the order the books stand-in holds.

#include "books_backend/books_backend.h"
#include "functions/printing/print_hold_kot_function.h"
#include "helpers/secure_auth_helper.h"
#include "kitchen_support.h"
#include "services/books_server.h"
#include "tab/register_hold_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kitchentest;

namespace {

// Registered with the backend and also saved as this till's token, so the request header can be
// compared with it exactly.
const QString kCredential = QStringLiteral("Bearer t1");

// Adds a books backend to the kitchen fixture. A test sets the answer for the held-order path,
// asks for a reprint, then looks at the returned text, the printers or the recorded request.
class HoldKot : public KitchenTest {
protected:
    void SetUp() override
    {
        // The base part goes first: it sets the business and location preferences, starts both
        // printers and seeds the stations that the reprint is routed by.
        KitchenTest::SetUp();
        backend = std::make_unique<books::BooksBackend>();
        ASSERT_NE(backend->start(), 0);
        backend->addCredential(kCredential, {1});
        // Read after start(), once the backend has its port; the program finds its server through
        // this preference.
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend->baseUrl()));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));
        // The last fallback for the waiter's name, printed as "cashier" when the order and the
        // selected waiter give none.
        kbtest::wait(kbtest::prefs().setString("user_id", "cashier"));
    }
    void TearDown() override { backend.reset(); }

    void answer(const books::Answer& a) { backend->setAnswer(HoldKotPrint::kPath, a); }

    // Takes any JSON value so that tests can pass the sale as an object, as JSON text, or as an
    // array that must be refused.
    static QJsonObject heldRow(const QJsonValue& holdSellJson)
    {
        return QJsonObject{{"invoice_no", "H-9"}, {"waiter_name", "Lee"}, {"hold_sell_json", holdSellJson}};
    }

    // One quantity is a number and the other a string, so both forms are read. Products 10 and 16
    // both belong to Kitchen, which puts the whole order on the hot printer.
    static QJsonObject heldSale(const QJsonValue& table = 6)
    {
        const QJsonArray products{
            QJsonObject{{"product_id", 10}, {"product_name", "Burger"}, {"quantity", 2}},
            QJsonObject{{"product_id", 16}, {"product_name", "Pizza"}, {"quantity", "1"}}};
        return QJsonObject{{"products", products}, {"table_id", table}};
    }

    // Gives no value on success and the failure text otherwise, hence EXPECT_FALSE where a ticket
    // is expected.
    std::optional<QString> reprint()
    {
        return kbtest::wait(HoldKotPrint::holdKOT(QStringLiteral("31"), nullptr));
    }

    std::unique_ptr<books::BooksBackend> backend;
};

} // namespace

TEST_F(HoldKot, FailingAnswersGiveTheirTexts)
{
    struct Case {
        const char* what;
        books::Answer answer;
        QString expected;
    };
    // An error uses its msg if there is one and the not-found text if not, whether the answer is
    // an object or a list. An empty list has a text of its own, apart from the one for an answer
    // without rows.
    const QList<Case> cases = {
        {"empty list", books::Answer::json(200, QJsonArray()), HoldKotPrint::kEmptyAnswer},
        {"error with msg", books::Answer::json(200, QJsonObject{{"error", 1}, {"msg", "X"}}), "X"},
        {"error in a list without msg",
         books::Answer::json(200, QJsonArray{QJsonObject{{"error", 1}}}), HoldKotPrint::kNotFound},
        {"no rows", books::Answer::json(200, QJsonObject{{"data", QJsonArray()}}), HoldKotPrint::kNoData},
        {"neither data nor error", books::Answer::json(200, QJsonObject{{"ok", true}}), HoldKotPrint::kNoData},
        {"a held sale that is not an object",
         books::Answer::json(200, QJsonObject{{"data", QJsonArray{heldRow(QJsonArray())}}}),
         "the held order's hold_sell_json is not an object"},
    };
    for (const Case& c : cases) {
        answer(c.answer);
        EXPECT_EQ(reprint(), std::optional<QString>(c.expected)) << c.what;
        EXPECT_TRUE(kbtest::logged("Error in holdKOT: " + c.expected)) << c.what;
    }
    // Kept out of the table because just the start of this message is fixed, while the table
    // compares whole texts.
    answer(books::Answer::text(200, "<html>oops</html>", "text/html"));
    const std::optional<QString> notJson = reprint();
    ASSERT_TRUE(notJson);
    EXPECT_TRUE(notJson->startsWith("the server's answer is not JSON"));
    // Covers all the failing answers above: none of them may have opened a connection to the hot
    // printer.
    EXPECT_TRUE(hot->connections().isEmpty());
}

TEST_F(HoldKot, TheHeldOrderPrintsInFullWithoutARow)
{
    answer(books::Answer::json(200, QJsonObject{{"data", QJsonArray{heldRow(heldSale())}}}));
    EXPECT_FALSE(reprint());
    ASSERT_TRUE(printed(*hot, 1));
    const QString text = plainText(hot->connections().first());
    EXPECT_TRUE(text.contains("\tBurger\t2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\tPizza\t1\n"));
    EXPECT_TRUE(text.contains("Service Staff\tLee"));
    EXPECT_TRUE(text.contains("Invoice No\tH-9"));
    // The fixture has the kitchen display switched on, so the missing row is the reprint's doing:
    // printing a held order again must not add it to the display a second time.
    EXPECT_TRUE(rows("SELECT 1 FROM kds_data").isEmpty());
    EXPECT_TRUE(kbtest::logged("KOT printing completed successfully from server data"));

    const books::Exchange asked = backend->exchanges(HoldKotPrint::kPath).first();
    EXPECT_EQ(asked.method, "GET");
    // The location comes from the fixture's preference and 31 from reprint(). The comparison is of
    // the whole string, so the order of the parameters counts too.
    EXPECT_EQ(asked.query, "location_id=2&business_id=1&order_id=31");
    bool authorised = false;
    for (const auto& [name, value] : asked.headers) {
        // Header names are case-insensitive in HTTP, so the name is lowered first; the credential
        // itself must match byte for byte.
        authorised = authorised || (name.toLower() == "authorization" && value == kCredential.toUtf8());
    }
    EXPECT_TRUE(authorised);
}

TEST_F(HoldKot, FallbacksOfTableInvoiceAndWaiter)
{
    struct Case {
        const char* what;
        QJsonObject row;
        QString selectedWaiter;
        QStringList expected; // texts on the ticket
        QStringList absent;
    };
    // The waiter and invoice keys are removed rather than emptied. A missing waiter goes on to
    // selected_waiter, "Sam" in the first case, and a missing invoice prints as 0.
    QJsonObject noWaiter = heldRow(heldSale(0));
    noWaiter.remove("waiter_name");
    noWaiter.remove("invoice_no");
    // Here the sale is text inside the JSON and the waiter key exists but is empty. That skips
    // selected_waiter, so "cashier" is printed although "Sam" is set.
    QJsonObject emptyWaiter = heldRow(QString::fromUtf8(QJsonDocument(heldSale()).toJson()));
    emptyWaiter.insert("waiter_name", "");
    const QList<Case> cases = {
        {"table 0, no invoice, waiter from selected_waiter", noWaiter, "Sam",
         {"Service Staff\tSam", "Invoice No\t0"}, {}},
        {"no waiter anywhere: user_id", noWaiter, "", {"Service Staff\tcashier"}, {}},
        {"an empty waiter takes user_id at once; the sale as JSON text", emptyWaiter, "Sam",
         {"Service Staff\tcashier", "Invoice No\tH-9"}, {}},
    };
    // The printer keeps its connections between cases, so case n waits for ticket n and then reads
    // the last one.
    int tickets = 0;
    for (const Case& c : cases) {
        // Set for each case, also to an empty text; otherwise "Sam" from the first case would
        // still be there in the second.
        kbtest::wait(kbtest::prefs().setString("selected_waiter", c.selectedWaiter));
        // A bare list of rows is accepted as well as one under "data", which the other tests use.
        answer(books::Answer::json(200, QJsonArray{c.row}));
        EXPECT_FALSE(reprint()) << c.what;
        ASSERT_TRUE(printed(*hot, ++tickets)) << c.what;
        const QString text = plainText(hot->connections().last());
        for (const QString& t : c.expected) {
            EXPECT_TRUE(text.contains(t)) << c.what << ": " << t.toStdString() << "\n" << text.toStdString();
        }
        for (const QString& t : c.absent) {
            EXPECT_FALSE(text.contains(t)) << c.what << ": " << t.toStdString();
        }
    }
}

TEST_F(HoldKot, NoAnswerWithinTenSeconds)
{
    // The delay of 11 seconds lies beyond the limit of 10, so the failure must come from the time
    // limit and not from a late answer.
    answer(books::Answer::json(200, QJsonArray{heldRow(heldSale())}).after(11'000));
    auto run = HoldKotPrint::holdKOT(QStringLiteral("31"), nullptr);
    // The clock is moved just after the request has arrived. Moved earlier, the ten seconds could
    // pass before the wait they are meant to end had begun.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges(HoldKotPrint::kPath).isEmpty(); }));
    kbtest::clock().advance(std::chrono::seconds(10));
    const std::optional<QString> failure = kbtest::wait(std::move(run));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("10 seconds")) << failure->toStdString();
    EXPECT_TRUE(hot->connections().isEmpty());
}

TEST_F(HoldKot, TheCartsKotButtonReprintsTheHeldOrder)
{
    answer(books::Answer::json(200, QJsonObject{{"data", QJsonArray{heldRow(heldSale())}}}));
    // The button is given no order number; it takes the held order from this preference.
    kbtest::wait(kbtest::prefs().setString("order_id", "31"));
    kbtest::wait(register_actions::kotPressed(nullptr));
    ASSERT_TRUE(printed(*hot, 1));
    EXPECT_EQ(backend->exchanges(HoldKotPrint::kPath).size(), 1);
}
