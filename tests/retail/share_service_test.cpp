// Document sharing against the books stand-in: backend e-mail and WhatsApp, mail and chat links,
// and the look-ups sharing needs.

#include "books_fixture.h"

#include "Local_db/local_db.h"
#include "platform/preference_store.h"
#include "retail/services/retail_share_service.h"

#include <QJsonArray>

namespace {

using books::Answer;
using books::ShareMode;
using retailtest::BooksTest;

RetailShareService& share()
{
    return RetailShareService::instance();
}

class ShareTest : public BooksTest {
protected:
    // A plain invoice e-mail with a PDF.
    static RetailEmailOptions invoicePdf()
    {
        RetailEmailOptions o;
        o.pdf = QByteArrayLiteral("%PDF-1.4 invoice");
        o.filename = QStringLiteral("INV-1007.pdf");
        return o;
    }

    // Gives nullopt when the mail went out and the error text otherwise, so tests compare the
    // result directly with one or the other.
    std::optional<QString> sendEmail(const RetailEmailOptions& o)
    {
        return kbtest::wait(share().serverEmail(QStringLiteral("Thanks!"),
                                                QStringLiteral("Invoice"),
                                                QStringLiteral("lena@example.com"), o));
    }

    // Keeps only the lines that begin with the sharing prefix, so entries logged by other code
    // cannot disturb the counts.
    QStringList shareLogLines() const
    {
        QStringList out;
        for (const QString& l : kbtest::logs()) {
            if (l.startsWith(QStringLiteral("[RETAIL_SHARE] "))) {
                out << l;
            }
        }
        return out;
    }
};

// Fills nearly every option to show what reaches the backend. The formatted amounts, quantities
// and the transaction id all travel as text, and rows and items become arrays of objects.
TEST_F(ShareTest, EmailGoesOutWithOnlyTheThreeHeadersAndTheDocument)
{
    RetailEmailOptions o = invoicePdf();
    o.transactionId = QStringLiteral("7");
    o.heading = QStringLiteral("Invoice INV-1007");
    o.totalLabel = QStringLiteral("Total");
    o.totalFormatted = QStringLiteral("$42.50");
    o.rows = {{QStringLiteral("Due"), QStringLiteral("Jan 30")}};
    o.items = {{QStringLiteral("Latte"), QStringLiteral("2"), QStringLiteral("$9.00")}};
    o.requireAttachment = true;
    EXPECT_EQ(sendEmail(o), std::nullopt);

    const QList<books::ShareRequest> sent = backend->shareRequests();
    ASSERT_EQ(sent.size(), 1);
    // Compared as raw bytes, although the request body itself carries files in base64 fields.
    EXPECT_EQ(sent[0].attachment, "%PDF-1.4 invoice");
    EXPECT_EQ(sent[0].attachmentName, "INV-1007.pdf");
    const QJsonObject b = sent[0].body;
    EXPECT_EQ(b.value("to").toString(), "lena@example.com");
    EXPECT_EQ(b.value("doc_type").toString(), "invoice");
    EXPECT_EQ(b.value("transaction_id").toString(), "7");
    EXPECT_EQ(b.value("total_formatted").toString(), "$42.50");
    EXPECT_EQ(b.value("rows").toArray().first().toObject().value("value").toString(), "Jan 30");
    EXPECT_EQ(b.value("items").toArray().first().toObject().value("qty").toString(), "2");
    // Empty texts stay out of the request.
    for (const char* absent :
         {"greeting", "url", "closing", "attachment_base64", "business_name"}) {
        EXPECT_FALSE(b.contains(QString::fromLatin1(absent))) << absent;
    }

    const books::Exchange e = backend->exchanges(QStringLiteral("share/email")).first();
    // Header names are case-insensitive in HTTP, so they are lowered before being compared.
    QList<QByteArray> names;
    for (const auto& h : e.headers) {
        names << h.first.toLower();
    }
    for (const char* ours : {"accept", "content-type", "authorization"}) {
        EXPECT_TRUE(names.contains(ours)) << ours;
    }
    // These must not leak into sharing requests. X-Closing-Password and Idempotency-Key, for
    // instance, are sent on RetailApi writes.
    for (const char* core : {"x-device-name", "x-till-location", "x-books-business",
                             "x-closing-password", "idempotency-key"}) {
        EXPECT_FALSE(names.contains(core)) << core;
    }
    // The stored credential is the complete header value; nothing is put in front of it.
    EXPECT_EQ(e.header("Authorization"), retailtest::kCredential.toUtf8());
}

TEST_F(ShareTest, AnAttachmentTakesThePlaceOfThePdfAndNamesAreMadeSafe)
{
    RetailEmailOptions o = invoicePdf();
    // The PDF from invoicePdf() is still set, so both files compete. The attachment wins, and the
    // PDF's own fields, pdf_base64 and filename, are left out altogether.
    o.attachment = QByteArrayLiteral("col1,col2\n");
    // The slash and the colon each become a hyphen, giving "a-b-c.pdf".
    o.attachmentName = QStringLiteral("a/b:c.pdf");
    EXPECT_EQ(sendEmail(o), std::nullopt);
    const books::ShareRequest r = backend->shareRequests().first();
    EXPECT_EQ(r.attachment, "col1,col2\n");
    EXPECT_EQ(r.body.value("attachment_name").toString(), "a-b-c.pdf");
    EXPECT_FALSE(r.body.contains("pdf_base64"));
    EXPECT_FALSE(r.body.contains("filename"));

    // A name with nothing left after trimming gets a default, so a file is never sent without one.
    EXPECT_EQ(RetailShareService::safeFileName(QStringLiteral("   ")), "Document.pdf");
    // The outer spaces are trimmed, the backslash becomes one hyphen, and the six characters after
    // the 1 become six. Replacement is one for one; runs are not merged.
    EXPECT_EQ(RetailShareService::safeFileName(QStringLiteral(" q\\1*?\"<>|.pdf ")),
              "q-1------.pdf");
}

// One backend mode with the text both channels must report. logLines is the total for the two
// sends of a test, one e-mail and one WhatsApp message.
struct RefusalCase {
    ShareMode mode;
    const char* expected;
    int logLines;
};

class ShareRefusal : public ShareTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ShareRefusal, ReadsAsThePartSays)
{
    backend->setShareMode(GetParam().mode);
    EXPECT_EQ(sendEmail(invoicePdf()), QString::fromUtf8(GetParam().expected));
    const RetailWhatsAppResult w = kbtest::wait(share().serverWhatsApp(
        QStringLiteral("INV.pdf"), QStringLiteral("Hi"), QByteArrayLiteral("%PDF"),
        QStringLiteral("+16045551234"), RetailWhatsAppOptions{}));
    EXPECT_EQ(w.error, QString::fromUtf8(GetParam().expected));
    // A failed send leaves freeform at true; it takes an answer from the backend to turn it off.
    EXPECT_TRUE(w.freeform);
    // Refusals by the backend are not logged; a failed exchange is, once per send.
    EXPECT_EQ(shareLogLines().size(), GetParam().logLines)
        << shareLogLines().join('\n').toStdString();
}

// The first two modes give the backend's own words and log nothing. Html holds no message to read,
// so each of the two sends becomes a network error and adds a line, hence 2.
INSTANTIATE_TEST_SUITE_P(Modes, ShareRefusal,
                         ::testing::Values(RefusalCase{ShareMode::SuccessTrue, "Queued for review.",
                                                       0},
                                           RefusalCase{ShareMode::ServerError,
                                                       "The mail server refused the message.", 0},
                                           RefusalCase{ShareMode::Html, "Network error", 2}));

// Success is not judged by truthiness: JSON true and the text "1" both count as refusals, even
// with HTTP 200. With no message to show, the text falls back to the status, so a 200 reads as
// "Server error 200".
TEST_F(ShareTest, SuccessTrueWithoutMessageIsAServerError)
{
    backend->setAnswer(QStringLiteral("share/email"),
                       Answer::json(200, QJsonObject{{QStringLiteral("success"), true}}));
    EXPECT_EQ(sendEmail(invoicePdf()), "Server error 200");
    backend->setAnswer(QStringLiteral("share/email"),
                       Answer::json(200, QJsonObject{{QStringLiteral("success"), "1"}}));
    EXPECT_EQ(sendEmail(invoicePdf()), "Server error 200");
    // An array is valid JSON but not the expected object. It is reported by its status, not as a
    // network error, which is kept for answers that cannot be parsed.
    backend->setAnswer(QStringLiteral("share/email"), Answer::json(503, QJsonArray{}));
    EXPECT_EQ(sendEmail(invoicePdf()), "Server error 503");
}

TEST_F(ShareTest, HtmlAnswerIsANetworkErrorLoggedOnce)
{
    backend->setShareMode(ShareMode::Html);
    EXPECT_EQ(sendEmail(invoicePdf()), "Network error");
    // Comparing the whole list also proves that there is just one line. The HTTP status is logged
    // because 200 alone would look like success.
    EXPECT_EQ(shareLogLines(),
              QStringList{"[RETAIL_SHARE] share/email failed: the answer is not JSON (HTTP 200)"});
}

TEST_F(ShareTest, RequiredAttachmentMissingFromTheAnswer)
{
    backend->setShareMode(ShareMode::NoAttached);
    RetailEmailOptions o = invoicePdf();
    // The same answer passes here and fails below: a missing confirmation of the attachment
    // matters only when requireAttachment is set.
    EXPECT_EQ(sendEmail(o), std::nullopt);
    o.requireAttachment = true;
    // This error comes after the mail has gone out, so unlike the other error texts it does not
    // mean that nothing was sent.
    EXPECT_EQ(sendEmail(o),
              "The email was sent but WITHOUT the attachment — this server has not been updated "
              "yet. Deploy the latest Laravel build, then send again.");
}

TEST_F(ShareTest, ASendThatOutlivesItsDeadlineIsANetworkError)
{
    // The delay holds the answer back well past the 45 second limit, so only the deadline can end
    // the send.
    backend->setShareMode(ShareMode::Sent, 120'000);
    auto task = share().serverEmail(QStringLiteral("b"), QStringLiteral("s"),
                                    QStringLiteral("x@example.com"), invoicePdf());
    // The request must have reached the backend before the clock moves; otherwise the advance
    // could pass before the deadline had started to count.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->shareRequests().isEmpty(); }));
    // At 44 s the task has to be still pending, and the one further second reaches the limit of
    // 45. The two steps pin the deadline from both sides.
    kbtest::clock().advance(std::chrono::seconds(44));
    kbtest::processEvents();
    EXPECT_FALSE(task.isReady());
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_EQ(kbtest::wait(std::move(task)), "Network error");
    EXPECT_TRUE(kbtest::logged("[RETAIL_SHARE] share/email failed: no answer within 45 s"));
}

TEST_F(ShareTest, SignedOutTheAuthorizationGoesEmpty)
{
    kbtest::wait(SecureAuthHelper::clearToken());
    // Being signed out does not stop the send on the client; the refusal comes from the backend.
    EXPECT_EQ(sendEmail(invoicePdf()), "Server error 401");
    const books::Exchange e = backend->exchanges(QStringLiteral("share/email")).first();
    // header() gives an optional, so this holds only if the header was sent with an empty value. A
    // missing header would be nullopt and would not match.
    EXPECT_EQ(e.header("Authorization"), QByteArray());
}

TEST_F(ShareTest, AnAddressThatWouldCarryTheCredentialInTheClearIsNeverAsked)
{
    // Plain http to a named host. The send and the look-up both have to give up before any request
    // is made.
    kbtest::wait(kbtest::prefs().setString(
        BooksServer::kBaseUrlKey, QStringLiteral("http://books.example.com/connector/api/")));
    EXPECT_EQ(sendEmail(invoicePdf()), "Network error");
    EXPECT_EQ(kbtest::wait(share().transactionById(QStringLiteral("7"))), std::nullopt);
    // The results above would be the same for a host that cannot be reached, so the empty exchange
    // list is the real proof.
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(ShareTest, WhatsAppSendsThePdfAndReadsFreeform)
{
    RetailWhatsAppOptions o;
    o.docType = QStringLiteral("statement");
    o.vars = {QStringLiteral("Lena"), QStringLiteral("$64.00")};
    const RetailWhatsAppResult r = kbtest::wait(share().serverWhatsApp(
        QStringLiteral("Statement: Jan.pdf"), QStringLiteral("Your statement"),
        QByteArrayLiteral("%PDF-st"), QStringLiteral("+1 (604) 555-1234"), o));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_FALSE(r.freeform); // went out as a template
    const books::ShareRequest sent = backend->shareRequests().first();
    EXPECT_EQ(sent.path, "share/whatsapp");
    // The backend gets the number as it was typed; only the chat link reduces it to digits.
    EXPECT_EQ(sent.body.value("to").toString(), "+1 (604) 555-1234");
    EXPECT_EQ(sent.attachment, "%PDF-st");
    // WhatsApp file names go through the same cleaning as e-mail ones: the colon becomes a hyphen
    // and the inner space stays.
    EXPECT_EQ(sent.attachmentName, "Statement- Jan.pdf");
    EXPECT_EQ(sent.body.value("doc_type").toString(), "statement");
    EXPECT_EQ(sent.body.value("vars").toArray().size(), 2);
    // The transaction id was left empty in the options, so its field is left out instead of being
    // sent blank.
    EXPECT_FALSE(sent.body.contains("transaction_id"));

    // Without PDF bytes no file goes; no answer at all keeps freeform.
    const RetailWhatsAppResult plain = kbtest::wait(
        share().serverWhatsApp(QStringLiteral("x.pdf"), QStringLiteral("Hi"), std::nullopt,
                               QStringLiteral("604"), RetailWhatsAppOptions{}));
    EXPECT_TRUE(plain.freeform);
    EXPECT_FALSE(backend->shareRequests().last().body.contains("pdf_base64"));
}

TEST_F(ShareTest, ChatLinkUsesTheSettingTheDigitsAndTheEncodedMessage)
{
    // No chat address has been stored yet, so the link uses the built-in base. The number loses
    // its plus, spaces, brackets and hyphen and becomes 16045551234.
    EXPECT_TRUE(share().whatsApp(QStringLiteral("Invoice #7: $42.50 & thanks!"),
                                 QStringLiteral("+1 (604) 555-1234")));
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    // The message must be fully encoded: a bare # would start the fragment and a bare & would end
    // the text parameter, cutting the message at "Invoice ".
    EXPECT_EQ(kbtest::urlOpener().opened[0].toEncoded(),
              "https://wa.me/16045551234?text=Invoice%20%237%3A%20%2442.50%20%26%20thanks!");

    // The stored base replaces the default, and its trailing slash is not doubled when the number
    // is added.
    kbtest::wait(kbtest::prefs().setString(RetailShareService::kChatBaseKey,
                                           QStringLiteral("http://127.0.0.1:8791/")));
    EXPECT_TRUE(share().whatsApp(QStringLiteral("a+b=c"), QStringLiteral("604-555-1234")));
    // A bare plus is often read as a space in a query, so it has to go out as %2B. The number gets
    // no country code: 604-555-1234 is just stripped to its digits.
    EXPECT_EQ(kbtest::urlOpener().opened[1].toEncoded(),
              "http://127.0.0.1:8791/6045551234?text=a%2Bb%3Dc");

    // When the system cannot open the link the caller gets false, and the failure is logged as
    // well.
    kbtest::urlOpener().succeed = false;
    EXPECT_FALSE(share().whatsApp(QStringLiteral("x"), QStringLiteral("1")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL_SHARE] launch failed for ")));
}

TEST_F(ShareTest, MailLinkEncodesSubjectAndBodyAndKeepsTheRecipientAPath)
{
    // The arguments are body, subject, recipient, whereas the link puts the subject before the
    // body.
    EXPECT_TRUE(share().email(QStringLiteral("Hello Lena,\nyour invoice & receipt"),
                              QStringLiteral("Invoice 7?"), QStringLiteral("lena@example.com")));
    // The line break travels as %0A, and the question mark and ampersand of the texts are escaped
    // so that they cannot split the query.
    EXPECT_EQ(kbtest::urlOpener().opened[0].toEncoded(),
              "mailto:lena@example.com?subject=Invoice%207%3F&body=Hello%20Lena%2C%0Ayour%20"
              "invoice%20%26%20receipt");
    // A recipient cannot add fields of its own (a hidden copy, say).
    EXPECT_TRUE(share().email(QStringLiteral("b"), QStringLiteral("s"),
                              QStringLiteral("lena@example.com?bcc=eve@example.com")));
    const QUrl second = kbtest::urlOpener().opened[1];
    // Read back from the link, the query holds our two fields only, and the whole recipient,
    // question mark included, sits in the path. That works because its question mark is encoded; a
    // bare one would have begun the query with a bcc field.
    EXPECT_EQ(second.query(QUrl::FullyDecoded), "subject=s&body=b");
    EXPECT_EQ(second.path(QUrl::FullyDecoded), "lena@example.com?bcc=eve@example.com");
}

TEST_F(ShareTest, TransactionByIdReadsBothFormsAndSendsNothingForOtherIds)
{
    const auto listForm = kbtest::wait(share().transactionById(QStringLiteral("7")));
    ASSERT_TRUE(listForm);
    EXPECT_EQ(listForm->value("invoice_no").toString(), "INV-1007");
    backend->setSaleByIdAsList(false);
    const auto objectForm = kbtest::wait(share().transactionById(QStringLiteral("7")));
    ASSERT_TRUE(objectForm);
    EXPECT_EQ(*objectForm, *listForm);
    // Two look-ups of one id made two requests, so the second result was really read from the
    // object form and not remembered from the first.
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell/7")).size(), 2);

    backend->clearExchanges();
    // The id becomes part of the request path, so only a positive whole number may be used.
    // "../users" or "7?x=1" would address something else, and "0" and "-3" are turned down
    // although they are numbers.
    for (const QString& id :
         {QStringLiteral("7 OR 1"), QStringLiteral("-3"), QString(), QStringLiteral("0"),
          QStringLiteral("../users"), QStringLiteral("7?x=1")}) {
        EXPECT_EQ(kbtest::wait(share().transactionById(id)), std::nullopt) << id.toStdString();
    }
    EXPECT_TRUE(backend->exchanges().isEmpty());

    // An unknown sale (404) and an empty list give nothing, unlogged.
    EXPECT_EQ(kbtest::wait(share().transactionById(QStringLiteral("999"))), std::nullopt);
    backend->setAnswer(QStringLiteral("sell/8"),
                       Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{}}}));
    EXPECT_EQ(kbtest::wait(share().transactionById(QStringLiteral("8"))), std::nullopt);
    EXPECT_TRUE(shareLogLines().isEmpty());

    // A lost connection gives the caller the same nullopt as an unknown sale, but it is a failure
    // and leaves one log line.
    backend->setAnswer(QStringLiteral("sell/8"), Answer::dropped());
    EXPECT_EQ(kbtest::wait(share().transactionById(QStringLiteral("8"))), std::nullopt);
    EXPECT_EQ(shareLogLines().size(), 1);
    EXPECT_TRUE(shareLogLines().value(0).startsWith("[RETAIL_SHARE] transactionById failed: "));
}

// Look-ups have a shorter limit than sends, 15 s against 45 s, and are checked in the same way:
// still pending at 14 s, given up one second later.
TEST_F(ShareTest, ALookupGetsFifteenSeconds)
{
    backend->setAnswer(
        QStringLiteral("sell/7"),
        Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{}}}).after(60'000));
    auto task = share().transactionById(QStringLiteral("7"));
    // As with the send, the clock may move only after the request has arrived and its time limit
    // is running.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges().isEmpty(); }));
    kbtest::clock().advance(std::chrono::seconds(14));
    kbtest::processEvents();
    EXPECT_FALSE(task.isReady());
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_EQ(kbtest::wait(std::move(task)), std::nullopt);
    EXPECT_TRUE(kbtest::logged("[RETAIL_SHARE] transactionById failed: no answer within 15 s"));
}

TEST_F(ShareTest, HostedInvoiceUrl)
{
    const auto link = kbtest::wait(share().hostedInvoiceUrl(QStringLiteral("INV-1007")));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->endsWith(QStringLiteral("/invoice/INV-1007"))) << link->toStdString();
    const books::Exchange e = backend->exchanges(QStringLiteral("get-invoice-url")).first();
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.body, R"({"invoice_number":"INV-1007"})");

    // A JSON null means that there is no link. The text "null" below is treated alike, or it would
    // be handed on as if it were an address.
    backend->setInvoiceUrlNull(true);
    EXPECT_EQ(kbtest::wait(share().hostedInvoiceUrl(QStringLiteral("INV-1007"))), std::nullopt);
    backend->setAnswer(QStringLiteral("get-invoice-url"),
                       Answer::json(200, QJsonObject{{QStringLiteral("url"), "null"}}));
    EXPECT_EQ(kbtest::wait(share().hostedInvoiceUrl(QStringLiteral("INV-1007"))), std::nullopt);
    // The url is usable, but the status is 201 instead of 200, and that is enough to reject the
    // answer.
    backend->setAnswer(QStringLiteral("get-invoice-url"),
                       Answer::json(201, QJsonObject{{QStringLiteral("url"), "https://x.test/i"}}));
    EXPECT_EQ(kbtest::wait(share().hostedInvoiceUrl(QStringLiteral("INV-1007"))), std::nullopt);
}

// Needs no backend: these look-ups read the local database and the preferences, where location_id
// chooses the row and user_email is the fallback address.
class BusinessLookupTest : public ::testing::Test {
protected:
    // The values are pasted into the statement as SQL, so the caller supplies the brackets and
    // quotes, and the eight values must follow the column order given here.
    static void location(const QString& values)
    {
        LocalDB db;
        ASSERT_TRUE(
            kbtest::wait(
                db.insertToDB(QStringLiteral("INSERT INTO business_locations (id, name, city, "
                                             "state, zip_code, country, mobile, email) "
                                             "VALUES ") +
                              values))
                .ok());
    }
};

TEST_F(BusinessLookupTest, HeaderJoinsTheNonEmptyParts)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
    // The state is the text 'null', the zip code is empty and the country is NULL; all three drop
    // out without leaving a separator. The name loses its outer spaces.
    location(QStringLiteral("(3, ' Harbour Store ', 'Vancouver', 'null', '', NULL, '604-555-1234', "
                            "'null')"));
    const RetailBusinessHeader h = kbtest::wait(share().businessHeader());
    EXPECT_EQ(h.contact, "Vancouver · 604-555-1234");
    EXPECT_EQ(h.name, "Harbour Store");

    // Address parts are joined by commas, and the dot sets off the contact detail. With no mobile
    // number the e-mail address takes that place.
    location(
        QStringLiteral("(4, 'North', 'Victoria', 'BC', 'V8W 1A1', 'CA', '', 'north@shop.ca')"));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 4));
    EXPECT_EQ(kbtest::wait(share().businessHeader()).contact,
              "Victoria, BC, V8W 1A1, CA · north@shop.ca");

    // No such row exists. The header must come back empty and not keep the details of the location
    // read before.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 99));
    const RetailBusinessHeader none = kbtest::wait(share().businessHeader());
    EXPECT_TRUE(none.contact.isEmpty());
    EXPECT_TRUE(none.name.isEmpty());
}

TEST_F(BusinessLookupTest, EmailFallsBackToTheUsersWhenTheLocationsHasNoAt)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_email"),
                                           QStringLiteral(" owner@demo.test ")));
    // Without an @ the location's text is not accepted as an address, so the user's is taken,
    // trimmed of its spaces.
    location(QStringLiteral("(3, 'Store', '', '', '', '', '', 'store at demo')"));
    EXPECT_EQ(kbtest::wait(share().businessEmail()), "owner@demo.test");

    LocalDB db;
    ASSERT_TRUE(
        kbtest::wait(db.updateTable(QStringLiteral(
                         "UPDATE business_locations SET email = ' store@demo.test ' WHERE id = 3")))
            .ok());
    // Now both addresses are usable, and the location's comes first.
    EXPECT_EQ(kbtest::wait(share().businessEmail()), "store@demo.test");

    // Location 5 has no row and "nobody" has no @, so neither source helps and the result is an
    // empty text.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 5));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_email"), QStringLiteral("nobody")));
    EXPECT_EQ(kbtest::wait(share().businessEmail()), "");
}

TEST_F(BusinessLookupTest, AFailedLookupIsLoggedAndGivesEmptyTexts)
{
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("user_email"), QStringLiteral("owner@demo.test")));
    LocalDB db;
    // Removing the table makes the query itself fail, which is a different path from a query that
    // finds no row.
    ASSERT_TRUE(kbtest::wait(db.updateTable(QStringLiteral("DROP TABLE business_locations"))).ok());
    const RetailBusinessHeader h = kbtest::wait(share().businessHeader());
    EXPECT_TRUE(h.contact.isEmpty() && h.name.isEmpty());
    EXPECT_TRUE(
        kbtest::loggedContaining(QStringLiteral("[RETAIL_SHARE] business header lookup failed: ")));
    // A usable user_email is stored, yet it is not returned: the fallback covers a missing or
    // unusable location address, not a failed query.
    EXPECT_EQ(kbtest::wait(share().businessEmail()), "");
    EXPECT_TRUE(
        kbtest::loggedContaining(QStringLiteral("[RETAIL_SHARE] business email lookup failed: ")));
}

} // namespace
