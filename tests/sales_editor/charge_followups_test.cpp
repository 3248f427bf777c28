// The books calls that follow a charge from the editor, against the stand-in: the invoice's
// terms (tried three times, never again after a 4xx), deleting a pending copy, marking an
// estimate invoiced (a gone estimate is no failure), the print queue, and the form templates
// with their 60 s keep.
#include "../retail/books_fixture.h"

#include "retail/payments/payment_accounts.h"
#include "retail/services/qb_form_templates.h"

using books::Answer;
using namespace std::chrono_literals;

namespace {

class ChargeFollowUpsTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The template list is kept in static state that outlives a fixture, so a list fetched by
        // an earlier test could answer here and throw off the request counts.
        QbFormTemplates::forget();
        PaymentAccounts::forget();
    }
    int requests(const QString& path) const
    {
        return static_cast<int>(backend->exchanges(path).size());
    }
    // The same msg goes out with each status, so a test that sees other text knows the client made
    // it from the status.
    static Answer refusal(int status)
    {
        return Answer::json(status, QJsonObject{{"success", 0}, {"msg", "refused here"}});
    }
};

} // namespace

TEST_F(ChargeFollowUpsTest, DocumentTermsAreStoredAndReadBack)
{
    // An empty optional means success; a failure carries the error text.
    EXPECT_EQ(kbtest::wait(api().saveDocumentTerms(501, 3)), std::nullopt);
    const QList<books::Exchange> sent = backend->exchanges(QStringLiteral("qb/document-terms"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, QByteArray("PUT"));
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    EXPECT_EQ(body.value("transaction_id").toInteger(), 501);
    EXPECT_EQ(body.value("terms_id").toInteger(), 3);
    const auto read = kbtest::wait(api().documentTerms(501));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.data()->value("terms_id").toInteger(), 3);

    // No terms travel as 0 and clear what was stored.
    EXPECT_EQ(kbtest::wait(api().saveDocumentTerms(501, std::nullopt)), std::nullopt);
    // last() picks this second save, since the first is still recorded. The -1 default makes a
    // missing terms_id fail instead of passing as 0.
    EXPECT_EQ(QJsonDocument::fromJson(backend->exchanges(QStringLiteral("qb/document-terms")).last().body)
                  .object()
                  .value("terms_id")
                  .toInteger(-1),
              0);
    EXPECT_TRUE(backend->documentTermsOf(501)->isEmpty());
}

TEST_F(ChargeFollowUpsTest, DocumentTermsRetryOnlyWhatMaySucceedLater)
{
    struct Case {
        const char* name;
        QList<Answer> answers;
        // Counts requests in total, the first one included.
        int expectedTries;
        bool saved;
    };
    const QList<Case> cases{
        {"a 4xx is final", {refusal(422)}, 1, false},
        {"two 5xx then success", {refusal(500), refusal(503)}, 3, true},
        {"three 5xx give up", {refusal(500), refusal(502), refusal(503)}, 3, false},
        {"a 5xx then a 4xx stops", {refusal(500), refusal(404)}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the counts would add up across cases: the second would read 1 + 3 = 4.
        backend->clearExchanges();
        backend->script(QStringLiteral("qb/document-terms"), c.answers);
        const std::optional<QString> error = kbtest::wait(api().saveDocumentTerms(77, 2));
        EXPECT_EQ(requests(QStringLiteral("qb/document-terms")), c.expectedTries);
        if (c.saved) {
            EXPECT_EQ(error, std::nullopt);
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, QStringLiteral("refused here"));
        }
    }
}

TEST_F(ChargeFollowUpsTest, DocumentTermsWithoutAnAnswerSayTheServerDidNotAnswer)
{
    // The body has no msg to pass on, so the client must supply its own text. setAnswer keeps
    // serving the 500, which is why all three tries are used.
    backend->setAnswer(QStringLiteral("qb/document-terms"), Answer::json(500, QJsonObject{}));
    const std::optional<QString> error = kbtest::wait(api().saveDocumentTerms(77, 2));
    EXPECT_EQ(requests(QStringLiteral("qb/document-terms")), 3);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

TEST_F(ChargeFollowUpsTest, EstimateMarkedInvoicedAndAGoneEstimateIsNoFailure)
{
    EXPECT_EQ(kbtest::wait(api().markEstimateInvoiced(QStringLiteral("40"), 501)), std::nullopt);
    EXPECT_EQ(backend->estimateInvoicedAs(40), 501);

    backend->setAnswer(QStringLiteral("sell/41/estimate-invoiced"), refusal(404));
    EXPECT_EQ(kbtest::wait(api().markEstimateInvoiced(QStringLiteral("41"), 502)), std::nullopt);

    backend->setAnswer(QStringLiteral("sell/42/estimate-invoiced"), refusal(500));
    EXPECT_EQ(kbtest::wait(api().markEstimateInvoiced(QStringLiteral("42"), 503)),
              QStringLiteral("refused here"));
    // Also a 4xx, yet reported as an error: the leniency shown for 404 does not extend to it.
    backend->setAnswer(QStringLiteral("sell/43/estimate-invoiced"), refusal(422));
    EXPECT_EQ(kbtest::wait(api().markEstimateInvoiced(QStringLiteral("43"), 503)),
              QStringLiteral("refused here"));

    // An id that is not a plain number never reaches a path.
    backend->clearExchanges();
    EXPECT_TRUE(kbtest::wait(api().markEstimateInvoiced(QStringLiteral("1/../../x"), 5)).has_value());
    // Without a path, exchanges() covers all requests, so one sent to an altered path would show
    // up too.
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(ChargeFollowUpsTest, DeleteSellAnswersByStatus)
{
    // A pending invoice the books hold (the first sale recorded gets id 1).
    const QJsonObject sale{{"contact_id", "5"}, {"final_total", "10.00"}, {"payments", QJsonArray{}},
                           {"products", QJsonArray{QJsonObject{{"variation_id", 1}, {"quantity", 1},
                                                               {"unit_price", "10.00"}}}}};
    // Asserted because the delete below needs this sale to exist.
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"),
                                              QJsonObject{{"sells", QJsonArray{sale}}}))
                    .ok());
    const auto ok = kbtest::wait(api().deleteSell(QStringLiteral("1")));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell/1")).first().method, QByteArray("DELETE"));
    EXPECT_TRUE(backend->ledger().balanced());
    // A sale the books do not hold.
    const auto gone = kbtest::wait(api().deleteSell(QStringLiteral("900")));
    EXPECT_EQ(gone.msg(), QStringLiteral("Server error 404"));

    backend->setAnswer(QStringLiteral("sell/901"), refusal(500));
    const auto failed = kbtest::wait(api().deleteSell(QStringLiteral("901")));
    EXPECT_FALSE(failed.ok());
    // The refusal's own msg is not used here; deleteSell reports the status, unlike the terms and
    // estimate calls.
    EXPECT_EQ(failed.msg(), QStringLiteral("Server error 500"));

    backend->clearExchanges();
    // The blank makes the id invalid, so the call fails before anything is sent.
    EXPECT_FALSE(kbtest::wait(api().deleteSell(QStringLiteral("9 01"))).ok());
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(ChargeFollowUpsTest, PrintLaterQueuesTheDocument)
{
    EXPECT_TRUE(kbtest::wait(api().qbSetLater(501, true, false)).ok());
    const QJsonObject queued = backend->formsLater().value(501);
    EXPECT_TRUE(queued.value("print_later").toBool());
    // The default of true makes a missing email_later fail the check.
    EXPECT_FALSE(queued.value("email_later").toBool(true));
}

TEST_F(ChargeFollowUpsTest, FormTemplatesAreKeptForSixtySeconds)
{
    const QJsonArray first = kbtest::wait(QbFormTemplates::forType(QStringLiteral("invoice")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(qb_form_template_choice::qbTemplateName(first, 12), QStringLiteral("Packing invoice"));
    // No choice, 0 and an unknown id such as 99 all fall back to the standard template's name.
    EXPECT_EQ(qb_form_template_choice::qbTemplateName(first, 0), QStringLiteral("Standard"));
    EXPECT_EQ(qb_form_template_choice::qbTemplateName(first, std::nullopt), QStringLiteral("Standard"));
    EXPECT_EQ(qb_form_template_choice::qbTemplateName(first, 99), QStringLiteral("Standard"));

    // The test clock is moved, so nothing really waits. At 59 s the kept list still answers and
    // the count stays 1.
    kbtest::clock().advance(59s);
    kbtest::wait(QbFormTemplates::forType(QStringLiteral("invoice")));
    EXPECT_EQ(requests(QStringLiteral("qb/form-templates")), 1);
    // Now 61 s after the fetch. Had the ask at 59 s renewed the list's age, only 2 s would have
    // passed and the count would still be 1.
    kbtest::clock().advance(2s);
    kbtest::wait(QbFormTemplates::forType(QStringLiteral("invoice")));
    EXPECT_EQ(requests(QStringLiteral("qb/form-templates")), 2);

    // A failure is not kept: the next ask goes to the books again.
    QbFormTemplates::forget();
    backend->script(QStringLiteral("qb/form-templates"), {refusal(500)});
    // A failed fetch comes back as an empty list. The script is then spent, so the next ask gets
    // the two templates.
    EXPECT_TRUE(kbtest::wait(QbFormTemplates::forType(QStringLiteral("invoice"))).isEmpty());
    EXPECT_EQ(kbtest::wait(QbFormTemplates::forType(QStringLiteral("invoice"))).size(), 2);
}

TEST_F(ChargeFollowUpsTest, TemplateChoicesAreRememberedPerLevel)
{
    // The optional arguments pick the level: neither means company, the third is a contact, the
    // fourth a document.
    EXPECT_TRUE(kbtest::wait(QbFormTemplates::remember(QStringLiteral("invoice"), 11)));
    EXPECT_TRUE(kbtest::wait(QbFormTemplates::remember(QStringLiteral("invoice"), 12, 5)));
    EXPECT_TRUE(kbtest::wait(QbFormTemplates::remember(QStringLiteral("invoice"), 12, std::nullopt, 501)));
    const QbFormTemplates::Choices c =
        kbtest::wait(QbFormTemplates::choices(QStringLiteral("invoice"), 5, 501));
    EXPECT_EQ(c.company, 11);
    EXPECT_EQ(c.contact, 12);
    EXPECT_EQ(c.document, 12);
    const QbFormTemplates::Choices other =
        kbtest::wait(QbFormTemplates::choices(QStringLiteral("invoice"), 6, std::nullopt));
    // Levels are reported separately: contact 6 has no choice of its own, and the company's 11 is
    // not filled in for it.
    EXPECT_EQ(other.contact, std::nullopt);
    EXPECT_EQ(other.document, std::nullopt);

    // Saving and reading share this path, so this one answer makes both fail.
    backend->setAnswer(QStringLiteral("qb/form-template-choice"), refusal(500));
    EXPECT_FALSE(kbtest::wait(QbFormTemplates::remember(QStringLiteral("invoice"), 11)));
    const QbFormTemplates::Choices none =
        kbtest::wait(QbFormTemplates::choices(QStringLiteral("invoice"), 5, 501));
    // The company choice of 11 was read successfully above, yet a failed read gives empty levels,
    // not the earlier values.
    EXPECT_EQ(none.company, std::nullopt);
    EXPECT_EQ(none.contact, std::nullopt);
}
