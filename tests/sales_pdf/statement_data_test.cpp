// A customer's statement as loaded from the stand-in books and the local rows: what is asked,
// how the answer is read, and what a refusal says.
#include "../retail/books_fixture.h"
#include "retail/print/statement_pdf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

const QString kPath = QStringLiteral("accounting/statement");

// Wraps the data as the books do for a successful answer, with status 200, so a test writes out
// just the part it is about.
books::Answer statementAnswer(const QJsonObject& data)
{
    return books::Answer::json(200, QJsonObject{{"success", true}, {"data", data}});
}

class StatementData_ : public retailtest::BooksTest {
protected:
    // Waits for the load to finish. The name passed in is recognisable, so a test can tell whether
    // it survived or gave way to one from the books or the local rows.
    RetailResult<StatementData> load(const QString& contact, StatementLoadOptions options = {})
    {
        return kbtest::wait(loadStatementData(contact, QStringLiteral("Caller's name"), options));
    }

    // With no request recorded this gives an empty query, since last() must not be called on an
    // empty list. A comparison then fails on an empty value.
    QUrlQuery lastQuery() const
    {
        const QList<books::Exchange> asked = backend->exchanges(kPath);
        return asked.isEmpty() ? QUrlQuery() : QUrlQuery(asked.last().query);
    }

    // Returns nothing because ASSERT_FALSE leaves the function with a plain return. A failed
    // statement is recorded as a failure, but the calling test carries on.
    static void exec(const QString& sql, const QVariantList& args)
    {
        LocalDB db;
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql, args)).failed);
    }
};

TEST_F(StatementData_, ContactIdThatIsNoNumberAsksNothing)
{
    // Digits followed by a letter are refused as a whole and not read as 12, and this happens
    // before any request goes out.
    const RetailResult<StatementData> r = load(QStringLiteral("12a"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.data());
    EXPECT_TRUE(backend->exchanges(kPath).isEmpty());
}

TEST_F(StatementData_, AsksForThePeriodAndShape)
{
    // The query is compared as one string, so the order of the parameters counts as well as their
    // values.
    struct Case {
        const char* name;
        StatementKind kind;
        std::optional<QDateTime> from;
        QDate to;
        const char* query; // as sent, in order
    };
    const QDateTime someFrom(QDate(2024, 1, 10), QTime(0, 0));
    // Without a start the period is one year back from the end. 29 February 2024 has no
    // counterpart in 2023 and moves on to 1 March, whereas QDate::addYears would give 28 February.
    // The open-items case passes a start as well, to show that it is not sent.
    const QList<Case> cases{
        {"a year back", StatementKind::allTransactions, std::nullopt, QDate(2024, 5, 15),
         "contact_id=6&start_date=2023-05-15&end_date=2024-05-15&shape=balance_forward"},
        {"29 February rolls on", StatementKind::allTransactions, std::nullopt, QDate(2024, 2, 29),
         "contact_id=6&start_date=2023-03-01&end_date=2024-02-29&shape=balance_forward"},
        {"a given start", StatementKind::allTransactions, someFrom, QDate(2024, 5, 15),
         "contact_id=6&start_date=2024-01-10&end_date=2024-05-15&shape=balance_forward"},
        {"open items send no start", StatementKind::openItems, someFrom, QDate(2024, 5, 15),
         "contact_id=6&end_date=2024-05-15&shape=open_item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatementLoadOptions options;
        options.kind = c.kind;
        options.from = c.from;
        // The time of day stays out of the query, which carries dates alone, but must survive in
        // the result's own end date.
        options.to = QDateTime(c.to, QTime(16, 30));
        const RetailResult<StatementData> r = load(QStringLiteral("6"), options);
        ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        EXPECT_EQ(backend->exchanges(kPath).last().query, QString::fromLatin1(c.query));
        // Dated as asked, for open items too (their figures are those of the end date).
        EXPECT_EQ(r.data()->to, *options.to);
        if (c.kind == StatementKind::openItems) {
            // The start given in the options is dropped from the result too, not just from the
            // request.
            EXPECT_FALSE(r.data()->from);
        } else {
            // Ties the period shown on the statement to the one asked for, including a start that
            // the loader worked out itself.
            EXPECT_EQ(r.data()->from->date().toString(Qt::ISODate),
                      lastQuery().queryItemValue("start_date"));
        }
    }
}

TEST_F(StatementData_, ReadsTheOpenItemsAnswer)
{
    // Deliberately uneven data: numbers as strings, fields left out, the text "null", an entry
    // that is no object and an amount that cannot be read. The rows also arrive out of date order,
    // March, January, February.
    backend->setAnswer(kPath, statementAnswer(QJsonObject{
                                  {"rows", QJsonArray{QJsonObject{{"date", "2024-03-03"},
                                                                  {"label", "Invoice"},
                                                                  {"reference", "INV-3"},
                                                                  {"total", "100.00"},
                                                                  {"paid", 40},
                                                                  {"amount", "60"},
                                                                  {"days_overdue", 30.5}},
                                                      QJsonObject{{"date", "2024-01-01 09:15:00"},
                                                                  {"label", "Invoice"},
                                                                  {"reference", "null"},
                                                                  {"amount", 12.5},
                                                                  {"days_overdue", -0.5}},
                                                      "not a map",
                                                      QJsonObject{{"date", "2024-02-02"},
                                                                  {"label", "Charge"},
                                                                  {"reference", " 42 "},
                                                                  {"amount", "lots"}}}},
                                  {"ageing", QJsonObject{{"current", 50},
                                                         {"1_30", "25"},
                                                         {"31_60", 10},
                                                         {"61_90", 0},
                                                         {"over_90", 5}}},
                                  {"closing_balance", "-12.3"},
                                  {"contact", QJsonObject{{"name", "  Olivia M.  "}}}}));
    const RetailResult<StatementData> r = load(QStringLiteral("6"));
    ASSERT_TRUE(r.ok());
    const StatementData& d = *r.data();
    // Five ranges come in and four go out: what is not yet due is added to the first thirty days,
    // 50 + 25 = 75, and the others keep their order.
    EXPECT_EQ(d.ageing, (std::array<double, 4>{75, 10, 0, 5}));
    // Taken from the closing balance, sign included, and not from the rows, whose amounts add up
    // to 72.5.
    EXPECT_DOUBLE_EQ(d.amountDue, -12.3);
    // The name from the books is trimmed and takes precedence over the caller's.
    EXPECT_EQ(d.contactName, "Olivia M.");
    EXPECT_TRUE(d.entries.isEmpty());
    // The entry that is no object is dropped, but the row with the unreadable amount stays, with 0
    // due.
    ASSERT_EQ(d.rows.size(), 3);
    // Oldest first.
    EXPECT_EQ(d.rows[0].reference, "Invoice");
    // Halves are rounded away from zero: -0.5 gives -1 here, and 30.5 gives 31 in the last row. A
    // missing value counts as 0.
    EXPECT_EQ(d.rows[0].daysOverdue, -1);
    EXPECT_DOUBLE_EQ(d.rows[0].due, 12.5);
    // The reference is trimmed before it joins the label. In the January row it was the text
    // "null", which leaves the label by itself.
    EXPECT_EQ(d.rows[1].reference, "Charge 42");
    EXPECT_EQ(d.rows[1].daysOverdue, 0);
    EXPECT_DOUBLE_EQ(d.rows[1].due, 0);
    EXPECT_EQ(d.rows[2].reference, "Invoice INV-3");
    EXPECT_EQ(d.rows[2].daysOverdue, 31);
    EXPECT_DOUBLE_EQ(d.rows[2].total, 100);
    EXPECT_DOUBLE_EQ(d.rows[2].paid, 40);
    EXPECT_DOUBLE_EQ(d.rows[2].due, 60);
}

TEST_F(StatementData_, AnEmptyAnswerIsAnEmptyStatement)
{
    // A success without any data is not an error: the figures are zero, the list is empty, and the
    // caller's name stands because nothing replaces it.
    backend->setAnswer(kPath, books::Answer::json(200, QJsonObject{{"success", true}}));
    const RetailResult<StatementData> r = load(QStringLiteral("6"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.data()->ageing, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(r.data()->amountDue, 0);
    EXPECT_TRUE(r.data()->rows.isEmpty());
    EXPECT_EQ(r.data()->contactName, "Caller's name");
}

TEST_F(StatementData_, AllTransactionsFromTheBooks)
{
    // Olivia Martin's last four months: her invoice settled by cheque among the others.
    StatementLoadOptions options;
    options.kind = StatementKind::allTransactions;
    options.from = QDateTime(QDate::currentDate().addDays(-130), QTime(0, 0));
    const RetailResult<StatementData> r = load(QStringLiteral("6"), options);
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const StatementData& d = *r.data();
    EXPECT_EQ(d.contactName, "Olivia Martin");
    EXPECT_FALSE(d.showDetails); // nothing stored
    QStringList described;
    for (const StatementEntry& e : d.entries) {
        described << e.description;
    }
    // A payment with a number shows it before the method, one without shows the method alone.
    EXPECT_TRUE(described.contains("Payment 1042 (Cheque)")) << described.join(" | ").toStdString();
    EXPECT_TRUE(described.contains("Payment (Cash)"));
    EXPECT_TRUE(described.contains("Invoice INV-8101"));
    // Stops the test when there are no entries, as last() below needs at least one.
    ASSERT_FALSE(d.entries.isEmpty());
    // The running balance after the final entry has to arrive at the amount due.
    EXPECT_DOUBLE_EQ(d.entries.last().balance, d.amountDue);
    // The books' ageing adds up to what is due.
    EXPECT_NEAR(d.ageing[0] + d.ageing[1] + d.ageing[2] + d.ageing[3], d.amountDue, 0.001);
    EXPECT_GT(d.ageing[3], 0); // INV-8101 is 120 days old
}

TEST_F(StatementData_, DetailFollowsThePreferenceForAllTransactionsOnly)
{
    // The stored preference applies when the options say nothing. Open items ignore it, and an
    // explicit false in the options overrides it.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("statement_show_details"), true));
    StatementLoadOptions all;
    all.kind = StatementKind::allTransactions;
    EXPECT_TRUE(load(QStringLiteral("6"), all).data()->showDetails);
    EXPECT_FALSE(load(QStringLiteral("6")).data()->showDetails);
    all.showDetails = false;
    EXPECT_FALSE(load(QStringLiteral("6"), all).data()->showDetails);
}

TEST_F(StatementData_, BusinessAndContactFromTheLocalRows)
{
    // Picks the location row whose details are printed; the id must match the row inserted next.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
    // The state holds the text "null" and the country is empty, and both are left out of the
    // address without a stray comma: "Halifax, B3H 2Y9".
    exec("INSERT INTO business_locations (id, business_id, name, city, state, zip_code, "
         "country, mobile, email) VALUES (3, 1, 'Northwind Market', 'Halifax', 'null', "
         "'B3H 2Y9', '', '902-555-0100', 'books@northwind.example')",
         {});
    // The two contacts share their names and differ in the company flag: "1" puts the business
    // name on the statement, "no" the person's. Each has one of mobile and email, so the contact
    // line shows that one with no separator.
    exec("INSERT INTO contacts (id, business_id, name, supplier_business_name, is_company, "
         "mobile, email) VALUES (?, 1, ?, ?, ?, ?, ?)",
         {44, "Ada Lovelace", "Analytical Ltd", "1", "555-0144", ""});
    exec("INSERT INTO contacts (id, business_id, name, supplier_business_name, is_company, "
         "mobile, email) VALUES (?, 1, ?, ?, ?, ?, ?)",
         {45, "Ada Lovelace", "Analytical Ltd", "no", "", "ada@example.test"});
    // No backend name: the local display name replaces the caller's.
    backend->setAnswer(kPath, statementAnswer(QJsonObject{{"contact", "not a map"}}));
    const RetailResult<StatementData> company = load(QStringLiteral("44"));
    ASSERT_TRUE(company.ok());
    EXPECT_EQ(company.data()->businessName, "Northwind Market");
    EXPECT_EQ(company.data()->businessAddress, "Halifax, B3H 2Y9");
    EXPECT_EQ(company.data()->businessContact, "902-555-0100 · books@northwind.example");
    EXPECT_EQ(company.data()->contactName, "Analytical Ltd");
    EXPECT_EQ(company.data()->contactLine, "555-0144");
    const RetailResult<StatementData> person = load(QStringLiteral("45"));
    EXPECT_EQ(person.data()->contactName, "Ada Lovelace");
    EXPECT_EQ(person.data()->contactLine, "ada@example.test");
}

TEST_F(StatementData_, ARefusalSaysWhy)
{
    // The reason given by the server is passed on unchanged.
    backend->setAnswer(kPath, books::Answer::json(403, QJsonObject{{"success", false},
                                                                   {"msg", "You may not view "
                                                                           "statements."}}));
    RetailResult<StatementData> r = load(QStringLiteral("6"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.msg().value_or(QString()), "You may not view statements.");

    // No reason comes with this answer, so the loader supplies a message of its own. It must
    // differ from the one for an unreachable server, since the server did reply.
    backend->setAnswer(kPath, books::Answer::json(500, QJsonObject{}));
    r = load(QStringLiteral("6"));
    EXPECT_EQ(r.status(), 500);
    EXPECT_NE(r.msg().value_or(QString()), kStatementUnreachable);
    EXPECT_FALSE(r.msg().value_or(QString()).isEmpty());

    backend->setAnswer(kPath, books::Answer::dropped());
    r = load(QStringLiteral("6"));
    EXPECT_EQ(r.msg().value_or(QString()), kStatementUnreachable);
    // The count runs through the whole test, so this covers the three failures above. None of them
    // may end the session, and the 401 has to come after this check.
    EXPECT_EQ(signOuts, 0);

    // Here the server's own text is replaced by the request to log in again, and the user is
    // signed out exactly once.
    backend->setAnswer(kPath, books::Answer::json(401, QJsonObject{{"msg", "Unauthenticated."}}));
    r = load(QStringLiteral("6"));
    EXPECT_EQ(r.msg().value_or(QString()), "Session expired — please log in again.");
    EXPECT_EQ(signOuts, 1);
}

} // namespace
