/*
 * Drives the retail HTTP client against a scripted books server and checks which data, message and
 * status each answer becomes. A test sets the answer for a path, runs the request coroutine with
 * kbtest::wait, then reads the recorded exchanges to see what was sent. The rules for each verb
 * sit in a table and pass through one function that flattens differently typed results into one
 * struct. Deadline tests move the harness clock by hand, and first wait until the request has
 * reached the backend. Other tests cover headers, connection reuse, the address setting and reset.
 */
#include "books_fixture.h"

#include "retail/firm/firm_access.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "services/url_controller.h"

#include <QNetworkAccessManager>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using books::Answer;
using retailtest::BooksTest;

// One shape for results of every data type, so that a single table can compare them.
struct Outcome {
    bool ok = false;
    std::optional<QString> msg;
    std::optional<int> status;
    QByteArray data; // compact JSON of the data, where there is some
};

template <typename T>
Outcome outcomeOf(const RetailResult<T>& r)
{
    Outcome o{r.ok(), r.msg(), r.status(), {}};
    // Only JSON objects are turned into text. For other types the branch is not compiled, and data
    // stays empty.
    if constexpr (std::is_same_v<T, QJsonObject>) {
        if (r.data()) {
            o.data = QJsonDocument(*r.data()).toJson(QJsonDocument::Compact);
        }
    }
    return o;
}

enum class Verb { Get, PostForMap, PostJson, Delete, DeleteDocument, BankPost, PostFiles, GetBytes };

// The strings are taken by value so that they live in the coroutine's frame across each co_await;
// references could outlive the caller's temporaries.
QCoro::Task<Outcome> callVerb(Verb verb, QString path, QString uploadPath)
{
    RetailApi& api = RetailApi::instance();
    // Built outside the awaits: g++ 12 mishandles initializer lists inside co_await.
    QJsonObject body;
    body.insert(QStringLiteral("a"), 1);
    QStringList files;
    files << uploadPath;
    Outcome out;
    if (verb == Verb::Get) {
        const auto r = co_await api.get<QJsonObject>(path, RetailApi::asMap);
        out = outcomeOf(r);
    } else if (verb == Verb::PostForMap) {
        const auto r = co_await api.postForMap(path, body);
        out = outcomeOf(r);
    } else if (verb == Verb::PostJson) {
        const auto r = co_await api.postJson(path, body);
        out = outcomeOf(r);
    } else if (verb == Verb::Delete) {
        const auto r = co_await api.deleteRequest(path);
        out = outcomeOf(r);
    } else if (verb == Verb::DeleteDocument) {
        const auto r = co_await api.deleteDocument(path, QStringLiteral("Could not delete it."));
        out = outcomeOf(r);
    } else if (verb == Verb::BankPost) {
        const auto r = co_await api.bankPost(path, body);
        out = outcomeOf(r);
    } else if (verb == Verb::PostFiles) {
        const auto r = co_await api.postFiles(path, QStringLiteral("file"), files);
        out = outcomeOf(r);
    } else {
        // The last branch takes whatever is not named above, so a new Verb needs its own branch or
        // it would run as a download.
        const auto r = co_await api.getBytes(path, QStringLiteral("Could not download the PDF"));
        out = outcomeOf(r);
    }
    co_return out;
}

struct VerbCase {
    const char* name;
    Verb verb;
    Answer answer;
    bool ok;
    std::optional<QString> msg;
    std::optional<int> status;
    // Left empty, the data is not compared at all.
    QByteArray data = {};
};

Answer jsonAnswer(int status, const char* json)
{
    return Answer::text(status, QByteArray(json), "application/json");
}

// A web page where JSON is expected, such as a network's login page. With status 200 it shows that
// the status alone does not make a success.
Answer htmlAnswer(int status)
{
    return Answer::text(status, "<html><body>Welcome to the hotel network</body></html>",
                        "text/html");
}

// What counts as success differs by verb: PostForMap accepts the number 1 but refuses the JSON
// value true, while Delete accepts the text "true". PostJson even accepts an empty body with 200.
// Expected data must list its keys alphabetically, because QJsonObject sorts them: an answer sent
// as success, msg, data comes back as data, msg, success.
const VerbCase kVerbCases[] = {
    {"GetServerMessage", Verb::Get, jsonAnswer(500, R"({"msg":"Ledger is busy"})"), false,
     QStringLiteral("Ledger is busy"), 500},
    {"GetHtmlError", Verb::Get, htmlAnswer(502), false,
     QStringLiteral("Server error 502 for test/thing"), 502},
    {"GetSuccessData", Verb::Get, jsonAnswer(200, R"({"data":{"x":1}})"), true, std::nullopt,
     std::nullopt, R"({"x":1})"},
    {"PostForMapSuccessOne", Verb::PostForMap,
     jsonAnswer(200, R"({"success":1,"msg":"Saved","data":{"id":7}})"), true, std::nullopt,
     std::nullopt,
     R"({"data":{"id":7},"envelope":{"data":{"id":7},"msg":"Saved","success":1},"msg":"Saved"})"},
    {"PostForMapSuccessTrueIsRefused", Verb::PostForMap,
     jsonAnswer(200, R"({"success":true,"msg":"Not posted"})"), false,
     QStringLiteral("Not posted"), std::nullopt},
    {"PostForMapOtherStatus", Verb::PostForMap, jsonAnswer(500, "{}"), false,
     QStringLiteral("Server error 500"), 500},
    {"PostJsonEmptyBody", Verb::PostJson, Answer::text(200, "", "application/json"), true,
     std::nullopt, std::nullopt},
    {"PostJsonPortalPage", Verb::PostJson, htmlAnswer(200), false,
     QStringLiteral("The server refused the change."), std::nullopt},
    {"DeleteSuccessText", Verb::Delete, jsonAnswer(200, R"({"success":"true"})"), true,
     std::nullopt, std::nullopt},
    {"DeleteSuccessZero", Verb::Delete, jsonAnswer(200, R"({"success":0})"), false,
     QStringLiteral("The server refused the delete."), std::nullopt},
    {"DeleteDocumentUnauthenticated", Verb::DeleteDocument,
     jsonAnswer(401, R"({"message":"Unauthenticated."})"), false,
     QStringLiteral("Could not delete it."), std::nullopt},
    {"BankPostTrueIsRefused", Verb::BankPost, jsonAnswer(200, R"({"success":true})"), false,
     QStringLiteral("Server error 200"), std::nullopt},
    {"PostFilesPortalPage", Verb::PostFiles, htmlAnswer(200), false,
     QStringLiteral("The upload was refused (200)."), 200},
    {"PostFilesData", Verb::PostFiles, jsonAnswer(201, R"({"success":"1","data":{"bill":3}})"),
     true, std::nullopt, std::nullopt, R"({"bill":3})"},
    {"GetBytesFailureLabel", Verb::GetBytes, Answer::text(404, "gone", "text/plain"), false,
     QStringLiteral("Could not download the PDF (404)."), std::nullopt},
};

// WithParamInterface adds the parameter to a fixture that is already a test; TestWithParam would
// bring in a second Test base.
class VerbRules : public BooksTest, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(VerbRules, AnswerBecomesOneResult)
{
    const VerbCase& c = GetParam();
    backend->setAnswer(QStringLiteral("test/thing"), c.answer);
    // Only PostFiles uses this file, but it is written for each row. It is closed before the
    // request so that its bytes are on disk when the upload reads them.
    const QString upload = QDir(kbtest::home()).filePath(QStringLiteral("receipt.pdf"));
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 demo");
    f.close();

    const Outcome o = kbtest::wait(callVerb(c.verb, QStringLiteral("test/thing"), upload));

    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.msg, c.msg);
    EXPECT_EQ(o.status, c.status);
    if (!c.data.isEmpty()) {
        EXPECT_EQ(o.data, c.data);
    }
    // Holds for the 401 row too: an unauthenticated delete fails without signing the user out.
    EXPECT_EQ(signOuts, 0);
    // Exactly one exchange means that an error answer such as 500 or 502 is not sent again, unlike
    // the dropped connection tested further down.
    ASSERT_EQ(backend->exchanges(QStringLiteral("test/thing")).size(), 1);
}

TEST_P(VerbRules, RefusedAddressSendsNothing)
{
    // A plain http address on an outside host is refused before any verb sends. Even PostFiles,
    // given an empty upload path, must report the address.
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey,
                                           QStringLiteral("http://books.example.com/connector/api/")));
    const Outcome o = kbtest::wait(callVerb(GetParam().verb, QStringLiteral("test/thing"), {}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.msg, QStringLiteral("Network error: the books server address must use https"));
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(RetailApi, VerbRules, ::testing::ValuesIn(kVerbCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BooksTest, GetNonJsonSuccessIsNetworkError)
{
    // For a GET, a 200 that is not JSON counts as a failure to communicate, so no status is
    // reported. Only the start of the message is fixed.
    backend->setAnswer(QStringLiteral("test/thing"), htmlAnswer(200));
    const Outcome o = kbtest::wait(callVerb(Verb::Get, QStringLiteral("test/thing"), {}));
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.msg);
    EXPECT_TRUE(o.msg->startsWith(QStringLiteral("Network error: "))) << o.msg->toStdString();
    EXPECT_EQ(o.status, std::nullopt);
}

TEST_F(BooksTest, DroppedGetIsSentOnceMoreAndEveryDropFails)
{
    // The script holds a single drop, so the second try meets the ordinary demo answer and the
    // caller sees a success.
    backend->script(QStringLiteral("lot-settings"), {Answer::dropped()});
    const auto first = kbtest::wait(api().lotSettings());
    ASSERT_TRUE(first.ok()) << first.msg().value_or(QString()).toStdString();
    EXPECT_EQ(first.data()->value(QStringLiteral("expiry_type")).toString(),
              QStringLiteral("add_expiry"));

    // Unlike the script, this answer stays in place, so the retry is dropped as well and the call
    // fails.
    backend->setAnswer(QStringLiteral("lot-settings"), Answer::dropped());
    const auto second = kbtest::wait(api().lotSettings());
    EXPECT_FALSE(second.ok());
    EXPECT_TRUE(second.msg()->startsWith(QStringLiteral("Network error: ")));
    EXPECT_EQ(second.status(), std::nullopt);
}

// One deadline covers the first try and the retry; it aborts the request in flight.
TEST_F(BooksTest, DeadlineCoversTheRetryAndAborts)
{
    backend->script(QStringLiteral("warranties"),
                    {Answer::dropped(), Answer::json(200, QJsonObject{}).after(60'000)});
    auto task = api().warranties();
    // Two exchanges mean the first try was dropped and the retry is now waiting on its slow
    // answer. Advancing the clock earlier would test the wrong request.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->exchanges().size() == 2; }));
    // 15 s is short of the 20 s limit, so the task must still be pending; the 5 s added below
    // reach it. Events are processed in between so that a timer firing too early would show.
    kbtest::clock().advance(std::chrono::seconds(15));
    kbtest::processEvents();
    EXPECT_FALSE(task.isReady());
    kbtest::clock().advance(std::chrono::seconds(5));
    const auto r = kbtest::wait(std::move(task));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.msg(), QStringLiteral("Network error: no answer within 20 s"));
    // Nothing may stay in flight: the request is aborted, not merely ignored.
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 0);
}

TEST_F(BooksTest, LateUploadSaysItMayStillBeRead)
{
    const QString upload = QDir(kbtest::home()).filePath(QStringLiteral("bill.png"));
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
    f.close();
    backend->setAnswer(QStringLiteral("bills/upload"),
                       Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}}).after(60'000));
    // The caller's own limit of 45 s applies here, and the clock is moved by just that much.
    auto task = api().postFiles(QStringLiteral("bills/upload"), QStringLiteral("files[]"), {upload},
                                std::chrono::seconds(45));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges().isEmpty(); }));
    kbtest::clock().advance(std::chrono::seconds(45));
    const auto r = kbtest::wait(std::move(task));
    EXPECT_FALSE(r.ok());
    // The wording differs from a network error because the server already has the upload and may
    // still act on it, so the user should not take it as simply lost.
    EXPECT_TRUE(r.msg()->startsWith(QStringLiteral("No answer in time. ")));
    EXPECT_EQ(r.status(), std::nullopt);
    const books::Exchange e = backend->exchanges().first();
    // The field name goes out as given, brackets included, while the file name is only the last
    // part of the path.
    EXPECT_TRUE(e.body.contains(R"(name="files[]"; filename="bill.png")"));
    EXPECT_FALSE(e.header("Content-Type")->startsWith("application/json"));
}

// Returns the client's own headers in the order they were sent, spelled as in the list below
// whatever their case on the wire. Headers added by the network library are skipped, and a header
// sent twice would appear twice.
QStringList ourHeaderNames(const books::Exchange& e)
{
    static const QStringList ours{
        QStringLiteral("Content-Type"),  QStringLiteral("Accept"),
        QStringLiteral("Authorization"), QStringLiteral("X-Books-Business"),
        QStringLiteral("X-Till-Location"), QStringLiteral("X-Device-Name"),
        QStringLiteral("X-Closing-Password"), QStringLiteral("Idempotency-Key")};
    QStringList names;
    for (const auto& [name, value] : e.headers) {
        const QString n = QString::fromLatin1(name);
        for (const QString& o : ours) {
            if (o.compare(n, Qt::CaseInsensitive) == 0) {
                names << o;
            }
        }
    }
    return names;
}

TEST_F(BooksTest, HeadersComeInOrder)
{
    kbtest::networkInfo().host = QStringLiteral("  Front Till  ");
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 7));
    // The credential covers businesses 1 and 2, so entering 2 is allowed and must show in
    // X-Books-Business.
    backend->addCredential(retailtest::kCredential, {1, 2});
    FirmContext::enter(2);
    ASSERT_TRUE(kbtest::wait(api().currencies()).ok());
    // An unknown path answers 404; the headers went all the same.
    kbtest::wait(api().postForMap(QStringLiteral("accounting/journal"), {}, QStringLiteral("k-1")));

    const auto exchanges = backend->exchanges();
    ASSERT_EQ(exchanges.size(), 2);
    EXPECT_EQ(ourHeaderNames(exchanges[0]),
              (QStringList{"Content-Type", "Accept", "Authorization", "X-Books-Business",
                           "X-Till-Location", "X-Device-Name"}));
    EXPECT_EQ(exchanges[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(exchanges[0].header("X-Books-Business"), "2");
    EXPECT_EQ(exchanges[0].header("X-Till-Location"), "7");
    EXPECT_EQ(exchanges[0].header("X-Device-Name"), "Front Till");
    // The key is the third argument of postForMap and comes after all the other headers.
    EXPECT_EQ(ourHeaderNames(exchanges[1]).last(), QStringLiteral("Idempotency-Key"));
}

TEST_F(BooksTest, NoLocationAndNoCredentialStillSendEmptyAuthorization)
{
    // Location 0 means none: its header is left out rather than sent as 0.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 0));
    kbtest::wait(SecureAuthHelper::clearToken());
    const auto r = kbtest::wait(api().warranties());
    EXPECT_EQ(r.status(), 401);
    const books::Exchange e = backend->exchanges().first();
    // The header must be present with an empty value, which is not the same as being absent.
    EXPECT_EQ(e.header("Authorization"), QByteArray(""));
    EXPECT_FALSE(e.header("X-Till-Location"));
    EXPECT_EQ(signOuts, 0);
}

TEST_F(BooksTest, ActingForBooksTheUserHasNoRightToIsRefused)
{
    // Business 9 is outside what the account may act for, so the call ends in a 403 whose message
    // names the business.
    FirmContext::enter(9);
    const auto r = kbtest::wait(api().currencies());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status(), 403);
    EXPECT_EQ(r.msg(), QStringLiteral("This account has no access to the books of business 9."));
}

TEST(DeviceName, KeepsPrintableAsciiUpTo80)
{
    // Characters outside printable ASCII are dropped, not replaced: é and the curly apostrophe
    // vanish, while the inner space stays.
    EXPECT_EQ(DeviceName::clean(QStringLiteral("Café’s Mac")), QStringLiteral("Cafs Mac"));
    EXPECT_EQ(DeviceName::clean(QStringLiteral("  till-2\t")), QStringLiteral("till-2"));
    EXPECT_EQ(DeviceName::clean(QString(100, QLatin1Char('a'))), QString(80, QLatin1Char('a')));
    // When nothing printable is left, the header value is empty.
    kbtest::networkInfo().host = QStringLiteral("ééé");
    EXPECT_TRUE(DeviceName::header().isEmpty());
}

TEST_F(BooksTest, EndpointsParseTheDemoAnswers)
{
    const auto taxes = kbtest::wait(api().taxRates());
    ASSERT_TRUE(taxes.ok());
    EXPECT_EQ(taxes.data()->size(), 4);
    const auto labels = kbtest::wait(api().businessCustomLabels());
    ASSERT_TRUE(labels.ok());
    const QJsonDocument labelDoc = QJsonDocument::fromJson(labels.data()->toUtf8());
    EXPECT_EQ(labelDoc["payments"]["custom_pay_1"], QStringLiteral("Voucher"));
    EXPECT_EQ(labelDoc["payments"]["custom_pay_2"], QStringLiteral("Gift card"));
    const auto rate = kbtest::wait(api().exchangeRate(QStringLiteral("eur"), QDate(2026, 1, 15)));
    ASSERT_TRUE(rate.ok());
    // The result has two layers: whether the call worked, and whether a rate exists. Hence the
    // double dereference below.
    ASSERT_TRUE(rate.data()->has_value());
    EXPECT_EQ((**rate.data())[QStringLiteral("rate")].toDouble(), 1.49);
    // The code is upper-cased on its way into the query, so "eur" is sent as EUR, and the date
    // goes in ISO form.
    EXPECT_EQ(backend->exchanges().last().query, QStringLiteral("currency=EUR&date=2026-01-15"));
    // An unknown currency is a successful call without a rate, not a failure.
    const auto none = kbtest::wait(api().exchangeRate(QStringLiteral("xyz"), QDate(2026, 1, 15)));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.data()->has_value());
}

} // namespace

namespace {

// GETs keep their connection; a write ends the one it went on, so none serves after a write.
TEST_F(BooksTest, GetsShareAConnectionWritesCloseTheirs)
{
    ASSERT_TRUE(kbtest::wait(api().warranties()).ok());
    ASSERT_TRUE(kbtest::wait(api().lotSettings()).ok());
    // Without this the path would answer 404 and the writes below would fail.
    backend->setAnswer(QStringLiteral("accounting/journal"),
                       books::Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}}));
    ASSERT_TRUE(kbtest::wait(api().postJson(QStringLiteral("accounting/journal"), {})).ok());
    ASSERT_TRUE(kbtest::wait(api().postJson(QStringLiteral("accounting/journal"), {})).ok());
    ASSERT_TRUE(kbtest::wait(api().warranties()).ok());

    const auto e = backend->exchanges();
    // Indexes 0 and 1 are the GETs, 2 and 3 the writes, and 4 the GET after them.
    ASSERT_EQ(e.size(), 5);
    EXPECT_EQ(e[0].connectionId, e[1].connectionId);
    EXPECT_FALSE(e[0].header("Connection").value_or("").contains("close"));
    EXPECT_EQ(e[2].header("Connection"), "close");
    // Each write closes its connection, so neither the next write nor the last GET can go out on
    // the one before it.
    EXPECT_NE(e[3].connectionId, e[2].connectionId);
    EXPECT_NE(e[4].connectionId, e[3].connectionId);
}

} // namespace

namespace {

TEST(ReadMigration, EnvelopeRules)
{
    // No server is involved: the reader works from a status and a body alone. The message is
    // merged into the data, so {"n":4} comes back with msg beside n.
    const auto ok = RetailApi::readMigration(200, R"({"success":"1","msg":"Imported","data":{"n":4}})");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok.data(), (QJsonObject{{"n", 4}, {"msg", "Imported"}}));

    // The JSON value true is refused where the text "1" was accepted, even with status 200, and
    // the server's own message is kept.
    const auto refused = RetailApi::readMigration(200, R"({"success":true,"msg":"Check the file"})");
    EXPECT_EQ(refused.msg(), QStringLiteral("Check the file"));
    const auto page = RetailApi::readMigration(200, "<html></html>");
    EXPECT_EQ(page.msg(), QStringLiteral("Server error 200"));
    // An expired session gets a fixed text in place of the server's, and no status.
    const auto expired = RetailApi::readMigration(401, R"({"message":"Unauthenticated."})");
    EXPECT_EQ(expired.msg(), QStringLiteral("Session expired — please log in again."));
    EXPECT_EQ(expired.status(), std::nullopt);
}

TEST(BooksServer, OneSettingForEveryClient)
{
    // Kept so that the end of the test can put it back, as the default is shared by the whole
    // process.
    const QString builtIn = BooksServer::defaultBaseUrl();
    EXPECT_EQ(UrlController().baseUrl, builtIn);
    BooksServer::setDefaultBaseUrl(QStringLiteral("http://127.0.0.1:8790/connector/api/"));
    EXPECT_EQ(UrlController().baseUrl, QStringLiteral("http://127.0.0.1:8790/connector/api/"));
    // A stored address wins over the default, and each new UrlController picks it up, as does the
    // API's own url().
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey,
                                           QStringLiteral("https://books.example.com/connector/api/")));
    EXPECT_EQ(UrlController().baseUrl, QStringLiteral("https://books.example.com/connector/api/"));
    EXPECT_EQ(RetailApi::instance().url(QStringLiteral("tax-json")).toString(),
              QStringLiteral("https://books.example.com/connector/api/tax-json"));
    // The checks above use EXPECT, which carries on after a failure, so this line is still reached
    // and later tests get the built-in address.
    BooksServer::setDefaultBaseUrl(builtIn);
}

// A reset between tests aborts what is in flight; the client itself stays.
TEST_F(BooksTest, ResetAbortsRequestsInFlight)
{
    backend->setAnswer(QStringLiteral("warranties"), Answer::json(200, QJsonObject{}).after(60'000));
    auto task = api().warranties();
    // The reset must find a request in flight, so wait until the server has seen it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges().isEmpty(); }));
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 1);
    QNetworkAccessManager* client = &PooledHttp::instance().client();

    platform::resetRegistry();

    // Finishes without any service registered, well before the answer would come.
    ASSERT_TRUE(kbtest::waitUntil([&] { return task.isReady(); }, std::chrono::seconds(2)));
    // A QCoro task can be moved but not copied, so it is handed over to wait.
    const auto r = kbtest::wait(std::move(task));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.msg()->startsWith(QStringLiteral("Network error: ")));
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 0);
    EXPECT_EQ(&PooledHttp::instance().client(), client);
}

} // namespace
