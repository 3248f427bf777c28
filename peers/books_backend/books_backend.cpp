/*
 * Answers the books API over HTTP from memory. handleRequest records the request as an exchange,
 * checks its credential, repeats a stored answer or asks route for one, and passes the result to
 * deliver, which writes, delays, holds or drops it. route looks at scripted and fixed answers
 * first and then tries its handlers in order, an empty optional meaning "not mine". tokenAnswer
 * turns a known user into a credential and a session, which the credential check and userOf read
 * on later requests.
 */
#include "books_backend/books_backend.h"

#include "books_backend/books_catalogue.h"
#include "books_backend/books_gp_relay.h"
#include "books_backend/books_support.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace books {

namespace {

// The handlers compare these texts, so a method without a case here becomes "OTHER" and matches
// none of the named ones. HEAD is kept apart from GET and does not reach the branches that ask for
// "GET".
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// The refusal form of the API: `success` as the number 0 with a `msg`. The sign-in and
// missing-credential refusals use other forms and do not go through here.
Answer envelopeError(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Paths a client calls before anyone signs in: no credential is checked.
bool isPublicPath(const QString& path)
{
    // Compares the path as the exchange stores it, without the API prefix or the leading slash, so
    // "/oauth/token" at the root and the same path under the prefix both match. Requests that
    // match also skip the Idempotency-Key handling in handleRequest.
    return path == QStringLiteral("app-version") || path == QStringLiteral("oauth/token") ||
           path == QStringLiteral("api/health") || path == QStringLiteral("register") ||
           path == QStringLiteral("home") || path == QStringLiteral("forget-password") ||
           // The second step of a sign-in runs before there is a session.
           path.startsWith(QStringLiteral("two-factor/")) ||
           // Pictures and the demo's control path need no credential.
           path.startsWith(QStringLiteral("uploads/")) || path == QStringLiteral("img/default.png") ||
           path == QStringLiteral("demo/change") || path == QStringLiteral("demo/paytm-paid") ||
           // The card gateway posts results back without a session.
           path == QStringLiteral("moneris-response");
}

// These paths are served at the server's root, outside the API prefix. handleRequest takes only
// the leading slash off them, so "/oauth/token" is handled as "oauth/token".
const QString kOauthPath = QStringLiteral("/oauth/token");
// A server till's health path: a second instance stands in for a server till in tests.
const QString kHealthPath = QStringLiteral("/api/health");
// The web pages the sign-in screen links to: sign-up and the back office's home.
const QString kRegisterPage = QStringLiteral("/register");
const QString kHomePage = QStringLiteral("/home");

// The pictures of the media and web hosts, and the demo's control path (loopback only).
const QString kUploads = QStringLiteral("/uploads/");
const QString kDefaultPicture = QStringLiteral("/img/default.png");
// route compares this one with the full URL path, so "demo/change" under the API prefix does not
// reach the catalogue's change call.
const QString kDemoChange = QStringLiteral("/demo/change");
const QString kDemoPaytmPaid = QStringLiteral("/demo/paytm-paid");

bool isRootPath(const QString& fullPath)
{
    // A root path missing from this list is answered 404 before any handler is asked. Being listed
    // here does not lift the credential check; isPublicPath decides that separately, so a new open
    // page has to be added to both.
    return fullPath == kOauthPath || fullPath == kHealthPath || fullPath == kRegisterPage ||
           fullPath == kHomePage || fullPath.startsWith(kUploads) || fullPath == kDefaultPicture ||
           fullPath == kDemoChange || fullPath == kDemoPaytmPaid;
}

// The fields of a form body, decoded ("+" read as a blank, as form bodies define it).
QHash<QString, QString> formFields(const QByteArray& body)
{
    QHash<QString, QString> fields;
    // Splits before decoding, so an encoded '&' or '=' stays inside its value. Only the first '='
    // separates: "a=b=c" gives the name "a" and the value "b=c". A name without '=' gets an empty
    // value, and a repeated name keeps its last one.
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Has to come before percent-decoding, or a plus sent as "%2B", in a password for example,
        // would turn into a blank.
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// Fills the fields every demo user needs. Roles, permissions, app access and second-step settings
// keep DemoUser's defaults until the caller sets them.
DemoUser demoUser(const QString& username, const QString& password, int userId,
                  const QString& firstName, const QString& email, int businessId,
                  const QString& businessName)
{
    DemoUser u;
    u.username = username;
    u.password = password;
    u.userId = userId;
    u.firstName = firstName;
    u.email = email;
    u.businessId = businessId;
    u.businessName = businessName;
    return u;
}

// Sends the text twice, as `error_description` and as `message`, so a client reading either key
// finds it.
Answer oauthError(const QString& error, const QString& message)
{
    return Answer::json(401, QJsonObject{{QStringLiteral("error"), error},
                                         {QStringLiteral("error_description"), message},
                                         {QStringLiteral("message"), message}});
}

bool wantsClose(const QHttpServerRequest& request)
{
    // The header can hold a list in any letter case, such as "Keep-Alive, Close", hence the
    // lower-casing and the search inside the value.
    return request.value("Connection").toLower().contains("close");
}

} // namespace

Answer Answer::json(int status, const QJsonValue& body)
{
    Answer a;
    a.status = status;
    if (body.isObject()) {
        a.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    } else if (body.isArray()) {
        a.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // Scalars: wrap, encode, unwrap.
        const QByteArray wrapped = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
        // QJsonDocument takes only an object or an array at the top, so the scalar travels in an
        // array whose brackets are cut off: true gives "[true]", 6 bytes, and the 4 bytes from
        // position 1 are "true".
        a.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return a;
}

Answer Answer::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    return a;
}

// For a request that gets no reply at all: deliver closes the connection without writing a byte.
Answer Answer::dropped()
{
    Answer a;
    a.drop = true;
    return a;
}

// Keeps the real status and body, unlike dropped. A keyed write that was applied but whose reply
// is lost can therefore be repeated from the stored copy when the client tries again.
Answer Answer::lost() const
{
    Answer a = *this;
    a.drop = true;
    return a;
}

// Returns a changed copy, as lost does, so the two can be chained: a delayed and lost answer
// closes the connection once the delay is over.
Answer Answer::after(int ms) const
{
    Answer a = *this;
    a.delayMs = ms;
    return a;
}

// Header names match in any letter case and the first match wins. An absent header gives an empty
// optional, which differs from a header sent with an empty value.
std::optional<QByteArray> Exchange::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

BooksBackend::BooksBackend(QObject* parent)
    : QAbstractHttpServer(parent), m_catalogue(std::make_unique<Catalogue>()),
      m_gpRelay(std::make_unique<GpRelay>()), m_support(std::make_unique<SupportDesk>())
{
}

// Defined here because the unique_ptr members can only be destroyed where Catalogue, GpRelay and
// SupportDesk are complete types.
BooksBackend::~BooksBackend() = default;

// Returns the port in use, or 0 when listening fails. Asking for port 0 lets the system choose a
// free one, which baseUrl then reports.
quint16 BooksBackend::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

QString BooksBackend::baseUrl() const
{
    // Empty until start has succeeded, because there is no listening server to take the port from.
    const auto list = servers();
    if (list.isEmpty()) {
        return {};
    }
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(list.first()->serverPort())
        .arg(QString::fromLatin1(kPrefix));
}

// The key is the whole Authorization value, "Bearer " included. Adding a value again replaces its
// businesses and lifts an earlier revocation. The order of the list matters: route acts for the
// first business in it.
void BooksBackend::addCredential(const QString& authorization, const QList<int>& businesses)
{
    m_credentials.insert(authorization, businesses);
    m_revoked.remove(authorization);
}

void BooksBackend::addUser(const DemoUser& user)
{
    m_users.append(user);
}

void BooksBackend::addCompanyFor(const QString& username, int businessId, const QString& name)
{
    // Stored under the lower-case name because userAnswer looks it up that way; "Sam" and "sam"
    // share one list.
    m_otherCompanies[username.toLower()].append({businessId, name});
}

const DemoUser* BooksBackend::userOf(const QHttpServerRequest& request) const
{
    // The session holds the lower-case user name, so the users are compared in lower case too. A
    // credential given through addCredential alone has no session and yields null here, although
    // handleRequest accepts it.
    const QString name = m_sessions.value(QString::fromUtf8(request.value("Authorization")));
    for (const DemoUser& u : m_users) {
        if (!name.isEmpty() && u.username.toLower() == name) {
            // Points into m_users, so it must not be kept across a later addUser, which may move
            // the list.
            return &u;
        }
    }
    return nullptr;
}

// Checks in a fixed order: the client, then the name and password, then the second step. A token
// is made only after all of them pass, so a refused attempt leaves no credential or session
// behind.
Answer BooksBackend::tokenAnswer(const QHttpServerRequest& request)
{
    const QHash<QString, QString> f = formFields(request.body());
    if (f.value(QStringLiteral("grant_type")) != QStringLiteral("password") ||
        f.value(QStringLiteral("client_id")) != QLatin1String(kClientId) ||
        f.value(QStringLiteral("client_secret")) != QLatin1String(kClientSecret)) {
        return oauthError(QStringLiteral("invalid_client"),
                          QStringLiteral("Client authentication failed"));
    }
    // The name is trimmed and lower-cased, so " Owner" and "owner" are the same; the password is
    // compared exactly as sent.
    const QString username = f.value(QStringLiteral("username")).trimmed().toLower();
    const DemoUser* user = nullptr;
    for (const DemoUser& u : m_users) {
        if (u.username.toLower() == username) {
            user = &u;
        }
    }
    // An unknown name and a wrong password get the same answer, so the client cannot tell which of
    // the two was wrong.
    if (!user || user->password != f.value(QStringLiteral("password"))) {
        return oauthError(QStringLiteral("invalid_grant"),
                          QStringLiteral("The user credentials were incorrect."));
    }
    // Asked only after the password has matched. A returned answer means the sign-in stops at this
    // step and no token is made.
    if (const auto step = twoStepRequired(*user, f)) {
        return *step;
    }
    // Concerns only users with a fixed ticket. The first attempt carries none, compares as empty
    // text and gets the 401 that names the second step; repeating the sign-in with the right
    // `two_factor_ticket` goes through.
    if (user->twoFactorTicket &&
        f.value(QStringLiteral("two_factor_ticket")) != *user->twoFactorTicket) {
        return Answer::json(
            401,
            QJsonObject{
                {QStringLiteral("error"), QStringLiteral("two_factor_required")},
                {QStringLiteral("message"), QStringLiteral("A second sign-in step is required.")},
                {QStringLiteral("two_factor"),
                 QJsonObject{{QStringLiteral("step"), QStringLiteral("totp")},
                             {QStringLiteral("methods"), QJsonArray{QStringLiteral("totp")}}}}});
    }
    // The counter goes up with each sign-in, so one user can hold several valid tokens: a counter
    // of 4 and user 30 give "standin-4-30", and the next sign-in gets another text.
    const QString access =
        QStringLiteral("standin-%1-%2").arg(++m_nextToken).arg(QString::number(user->userId));
    const QString authorization = QStringLiteral("Bearer ") + access;
    // Both entries are needed: the credential gets later requests past handleRequest, and the
    // session lets userOf find who is asking. The client adds "Bearer " itself, so both are stored
    // under the text with it, while the answer carries the bare token.
    addCredential(authorization, {user->businessId});
    m_sessions.insert(authorization, user->username.toLower());
    return Answer::json(200, QJsonObject{{QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                         {QStringLiteral("expires_in"), 31536000},
                                         {QStringLiteral("access_token"), access}});
}

// Does not look at the method, so these paths answer to GET and POST alike. Without a signed-in
// user only my-companies is answered and everything else is left to later handlers.
std::optional<Answer> BooksBackend::userAnswer(const QString& path,
                                               const QHttpServerRequest& request)
{
    const DemoUser* user = userOf(request);
    if (!user && path == QStringLiteral("my-companies")) {
        // A credential given without a user: the businesses it may act for.
        QJsonArray companies;
        const QString authorization = QString::fromUtf8(request.value("Authorization"));
        // There are no names to show here, so they are made from the id: business 4 is listed as
        // "Business 4". An unknown credential gives an empty list.
        for (const int id : m_credentials.value(authorization)) {
            companies.append(
                QJsonObject{{QStringLiteral("business_id"), id},
                            {QStringLiteral("name"), QStringLiteral("Business %1").arg(id)}});
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), companies}});
    }
    if (!user) {
        return std::nullopt;
    }
    if (path == QStringLiteral("user/loggedin")) {
        QJsonObject data{
            {QStringLiteral("id"), user->userId},
            {QStringLiteral("first_name"), user->firstName},
            {QStringLiteral("username"), user->username},
            {QStringLiteral("email"), user->email},
            {QStringLiteral("business_id"), user->businessId},
            {QStringLiteral("is_admin"), user->isAdmin ? 1 : 0},
            {QStringLiteral("all_permissions"), QJsonArray::fromStringList(user->permissions)},
            {QStringLiteral("business"), QJsonObject{{QStringLiteral("name"), user->businessName},
                                                     {QStringLiteral("app_type"), user->appType}}}};
        // The key is left out when no value is set, so a client can tell "not given" from an empty
        // text.
        if (user->appAccess) {
            data.insert(QStringLiteral("app_access"), *user->appAccess);
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), data}});
    }
    if (path == QStringLiteral("account-status")) {
        return Answer::json(200,
                            QJsonObject{{QStringLiteral("email_verified"), user->emailVerified},
                                        {QStringLiteral("email"), user->email}});
    }
    if (path == QStringLiteral("resend-verification")) {
        ++m_verificationsSent;
        return Answer::json(
            200, QJsonObject{{QStringLiteral("msg"), QStringLiteral("Verification email sent to ") +
                                                         user->email + QLatin1Char('.')}});
    }
    if (path == QStringLiteral("my-companies")) {
        QJsonArray companies;
        // Keeps each business to one entry. The user's own accounts come first, so if they cover
        // business 1 and addCompanyFor gave 1 and 2, the answer lists 1 from the account and then
        // 2 from the extra list.
        QSet<int> seen;
        for (const DemoUser& u : m_users) {
            if (u.username.toLower() == user->username.toLower() && !seen.contains(u.businessId)) {
                seen.insert(u.businessId);
                companies.append(QJsonObject{{QStringLiteral("business_id"), u.businessId},
                                             {QStringLiteral("name"), u.businessName}});
            }
        }
        // These entries also carry `username`, which the ones built from the user's own accounts
        // above do not.
        for (const auto& [id, name] : m_otherCompanies.value(user->username.toLower())) {
            if (!seen.contains(id)) {
                seen.insert(id);
                companies.append(QJsonObject{{QStringLiteral("business_id"), id},
                                             {QStringLiteral("name"), name},
                                             {QStringLiteral("username"), user->username}});
            }
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), companies}});
    }
    return std::nullopt;
}

Answer BooksBackend::forgetPasswordAnswer(const QByteArray& body) const
{
    // Each answer form a reset request can get: a user whose e-mail is not verified gets the
    // old fixed text, another user a message, an unknown address the `email` complaint, and a
    // request without an address a 422.
    const QUrlQuery form(QString::fromUtf8(body));
    // Unlike formFields, QUrlQuery does not read '+' as a blank, so a plus sign in an address
    // stays part of it.
    const QString email =
        form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
    if (email.isEmpty()) {
        return Answer::json(
            422, QJsonObject{{QStringLiteral("message"), QStringLiteral("The email field is required.")}});
    }
    for (const DemoUser& u : m_users) {
        if (u.email.compare(email, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (!u.emailVerified) {
            // The body is a bare JSON string, so the quote marks are part of the bytes; the other
            // answers of this method are objects.
            return Answer::text(
                200, "\"A new password has been emailed to you. Kindly check your email\"",
                "application/json");
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("message"),
                                              QStringLiteral("We have emailed your password reset "
                                                             "link to ") +
                                                  u.email + QLatin1Char('.')}});
    }
    // The status is 200 here as well, so a client has to see the `email` key in the body to know
    // that nothing was sent.
    return Answer::json(
        200, QJsonObject{{QStringLiteral("email"),
                          QJsonArray{QStringLiteral("We can't find a user with that email address.")}}});
}

// Gives each sign-in and permission case a user of its own. Other code finds these users by name
// and by the number passed to demoUser, so both should stay unique when a user is added.
void BooksBackend::addDemoUsers()
{
    const QString demo = QStringLiteral("Harbour Bean Café");
    DemoUser owner = demoUser(QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1"), 1,
                              QStringLiteral("Olivia"), QStringLiteral("owner@demo.test"), 1, demo);
    owner.appAccess = QStringLiteral("both");
    owner.isAdmin = true;
    owner.permissions = {QStringLiteral("sell.create"), QStringLiteral("accounting.view")};
    addUser(owner);
    DemoUser staff = demoUser(QStringLiteral("sam@demobooks"), QStringLiteral("demo-staff-1"), 2,
                              QStringLiteral("Sam"), QStringLiteral("sam@demo.test"), 1, demo);
    // userAnswer hands this text on exactly as written, outer blanks and mixed capitals included,
    // so the client has to cope with both.
    staff.appAccess = QStringLiteral(" DirarIZI ");
    staff.permissions = {QStringLiteral("sell.create")};
    addUser(staff);
    DemoUser fresh = demoUser(QStringLiteral("new@demo.test"), QStringLiteral("demo-new-1"), 3,
                              QStringLiteral("Nia"), QStringLiteral("new@demo.test"), 1, demo);
    // Drives two answers: account-status reports the address as unverified, and
    // forgetPasswordAnswer gives this user the fixed text instead of an object.
    fresh.emailVerified = false;
    addUser(fresh);
    addUser(demoUser(QStringLiteral("ola@otherco.test"), QStringLiteral("demo-other-1"), 4,
                     QStringLiteral("Ola"), QStringLiteral("ola@otherco.test"), 2,
                     QStringLiteral("Other Co")));
    DemoUser stepped = demoUser(QStringLiteral("tfa@demo.test"), QStringLiteral("demo-tfa-1"), 5,
                                QStringLiteral("Tia"), QStringLiteral("tfa@demo.test"), 1, demo);
    // Brings this user to the ticket test in tokenAnswer, which is separate from the
    // twoStepMethods set on the users below.
    stepped.twoFactorTicket = QStringLiteral("demo-ticket-1");
    addUser(stepped);
    DemoUser totp = demoUser(QStringLiteral("totp@demo.test"), QStringLiteral("demo-totp-1"), 6,
                             QStringLiteral("Tom"), QStringLiteral("totp@demo.test"), 1, demo);
    totp.twoStepMethods = {QStringLiteral("totp"), QStringLiteral("sms"),
                           QStringLiteral("recovery")};
    totp.totpSecret = QByteArrayLiteral("StandInTotpSecret012");
    totp.recoveryCodes = {QStringLiteral("ABCDE-12345"), QStringLiteral("FGHIJ-67890")};
    totp.phoneHint = QStringLiteral("••• ••• 42");
    addUser(totp);
    DemoUser passkey = demoUser(QStringLiteral("pk@demo.test"), QStringLiteral("demo-pk-1"), 7,
                                QStringLiteral("Pia"), QStringLiteral("pk@demo.test"), 1, demo);
    passkey.twoStepMethods = {QStringLiteral("passkey")};
    addUser(passkey);
    // Belongs to the quick-service café. route serves its requests from the first café's catalogue
    // and passes the result through asQsrCafe, so this business needs no catalogue of its own.
    DemoUser latte = demoUser(QStringLiteral("latte@demo.test"), QStringLiteral("demo-latte-1"),
                              30, QStringLiteral("Lia"), QStringLiteral("latte@demo.test"),
                              kQsrCafe, QStringLiteral("Latte Lane Café"));
    latte.appAccess = QStringLiteral("both");
    latte.isAdmin = true;
    latte.permissions = {QStringLiteral("sell.create"), QStringLiteral("accounting.view")};
    addUser(latte);
    addDemoRoleUsers();
}

void BooksBackend::revokeCredential(const QString& authorization)
{
    // Only marks the value: its businesses and session stay in place. From the next request on
    // handleRequest answers 401 on protected paths, until addCredential is called again with the
    // same text.
    m_revoked.insert(authorization);
}

void BooksBackend::setAppVersion(const AppVersionAnswer& answer)
{
    m_appVersion = answer;
}

// Holds for all methods on the path and stays until clearAnswer or another call replaces it. The
// path is written as exchanges store it, without the API prefix. The credential check still comes
// first, so a protected path shows this answer only to a valid credential.
void BooksBackend::setAnswer(const QString& path, const Answer& answer)
{
    m_switches.insert(path, answer);
}

void BooksBackend::clearAnswer(const QString& path)
{
    m_switches.remove(path);
}

// Adds to the end of the path's queue; route hands out each answer once and ahead of any
// setAnswer. With A set and B, C scripted, the requests get B, C, A, A. A keyed retry that
// handleRequest answers from its store does not use one up.
void BooksBackend::script(const QString& path, const QList<Answer>& answers)
{
    auto& queue = m_scripts[path];
    for (const Answer& a : answers) {
        queue.push_back(a);
    }
}

// The number of open requests can only reach a new peak when one opens, so it is enough to count
// at each opening. For A opened at 1, B at 2, A closed at 3 and C opened at 4, the counts are 1, 2
// and 2, so the result is 2. Without a matching request it is 0.
int BooksBackend::mostOpenAtOnce(const QString& prefix) const
{
    int most = 0;
    for (const Exchange& e : m_exchanges) {
        if (!e.path.startsWith(prefix)) {
            continue;
        }
        int open = 0;
        for (const Exchange& other : m_exchanges) {
            // Times come from the shared event counter, not a clock, so no two events are equal. A
            // closedAt of 0 means still open, and the request itself is part of its own count.
            if (other.path.startsWith(prefix) && other.openedAt <= e.openedAt &&
                (other.closedAt == 0 || other.closedAt > e.openedAt)) {
                ++open;
            }
        }
        most = std::max(most, open);
    }
    return most;
}

// Matches the whole path, unlike the prefix test in mostOpenAtOnce, and returns copies in order of
// arrival. Answers still being delayed are included, with closedAt at 0.
QList<Exchange> BooksBackend::exchanges(const QString& path) const
{
    QList<Exchange> out;
    for (const Exchange& e : m_exchanges) {
        if (e.path == path) {
            out.append(e);
        }
    }
    return out;
}

int BooksBackend::connectionIdOf(QTcpSocket* socket)
{
    // The number is kept on the socket itself, so all requests over one kept-alive connection
    // share it, and it goes away with the socket. Equal ids in two exchanges show that the client
    // reused its connection.
    const QVariant id = socket->property("kbConnectionId");
    if (id.isValid()) {
        return id.toInt();
    }
    const int next = ++m_nextConnection;
    socket->setProperty("kbConnectionId", next);
    return next;
}

// Checks go from path to credential to business to repeat key, and the first that fails decides
// the answer. Each request is recorded before any of this, so refused ones appear in the exchanges
// too.
bool BooksBackend::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Exchange e;
    // Ids start at 1 and follow the list position, which holds as long as entries are only
    // appended.
    e.id = static_cast<int>(m_exchanges.size()) + 1;
    e.connectionId = connectionIdOf(socket);
    e.method = methodName(request.method());
    QString fullPath = request.url().path();
    const QString prefix = QString::fromLatin1(kPrefix);
    const QString publicPrefix = QString::fromLatin1(kPublicPrefix);
    // Rewrites the public prefix to the ordinary one so that both addresses lead to the same
    // handlers. Only this local text changes; request.url() still has the path as sent, and route
    // reads that for pictures and demo/change.
    if (fullPath.startsWith(publicPrefix)) {
        fullPath = prefix + fullPath.mid(publicPrefix.size());
    }
    // Three cases: the API prefix is cut off, a root path loses its slash, and any other path
    // stays whole. "/other" is therefore recorded as "/other" and gets the 404 below.
    e.path = fullPath.startsWith(prefix) ? fullPath.mid(prefix.size())
             : isRootPath(fullPath)      ? fullPath.mid(1)
                                         : fullPath;
    e.query = request.url().query();
    // Kept beside the decoded path because decoding loses information: an encoded slash and a real
    // one look the same afterwards.
    e.encodedPath = request.url().path(QUrl::FullyEncoded);
    e.headers = request.headers();
    e.body = request.body();
    e.openedAt = ++m_events;
    m_exchanges.append(e);
    // An index is kept instead of a reference because the list may move its storage when later
    // requests arrive before this one is answered.
    const int index = static_cast<int>(m_exchanges.size()) - 1;

    Answer answer;
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    const QByteArray key = request.value("Idempotency-Key");
    if (!fullPath.startsWith(prefix) && !isRootPath(fullPath)) {
        answer = envelopeError(404, QStringLiteral("Not found."));
    } else if (isPublicPath(e.path)) {
        answer = route(e.method, e.path, request);
    } else if (!m_credentials.contains(authorization) || m_revoked.contains(authorization)) {
        answer = Answer::json(
            401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthenticated.")}});
    } else if (const QByteArray acting = request.value("X-Books-Business");
               !acting.isEmpty() && !m_credentials.value(authorization).contains(acting.toInt())) {
        answer = envelopeError(
            403, QStringLiteral("This account has no access to the books of business %1.")
                     .arg(QString::fromLatin1(acting)));
    } else if (e.method == "POST" &&
               (e.path == QStringLiteral("sell") || e.path == QStringLiteral("store-printer") ||
                e.path == QStringLiteral("sell-return") || e.path == QStringLiteral("purchases") ||
                e.path == QStringLiteral("purchase-orders")) &&
               !key.isEmpty()) {
        // A sale's key is its own repeat rule: the first answer, whatever the body. A return's
        // key repeats only a recorded note, so a refused attempt can be tried again.
        answer = route(e.method, e.path, request);
    } else if (!key.isEmpty() && e.method != "GET" && m_keyed.contains(key)) {
        const Keyed& earlier = m_keyed.value(key);
        // The key alone finds the entry, so path and body have to match before its answer is
        // repeated. A changed body under the same key gets the 409 and is not applied.
        if (earlier.path == e.path && earlier.body == e.body) {
            answer = earlier.answer;
            answer.delayMs = 0;
            answer.drop = false;
            // Set through the index because `e` was already copied into the list; a change to `e`
            // would not show in exchanges().
            m_exchanges[index].replayed = true;
        } else {
            answer = envelopeError(
                409, QStringLiteral("This Idempotency-Key was already used for another request."));
        }
    } else {
        answer = route(e.method, e.path, request);
        // Only answers from 200 to 299 are kept. A refused or failed write leaves its key free, so
        // the client may correct the body and send it again under the same key.
        if (!key.isEmpty() && e.method != "GET" && answer.status >= 200 && answer.status < 300) {
            // Applied: a retry of this write gets the same answer, even when this one is lost.
            Answer kept = answer;
            kept.drop = false;
            kept.delayMs = 0;
            m_keyed.insert(key, Keyed{e.path, e.body, kept});
        }
    }
    deliver(request, socket, index, answer);
    // Returned for refusals and drops too, since deliver has taken over the reply. Returning false
    // would make the server call missingHandler.
    return true;
}

void BooksBackend::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// The first handler to return an answer wins, so the order of the blocks is part of the behaviour:
// a handler that accepts a broad path hides those below it. A new one belongs above any that would
// take its path first.
Answer BooksBackend::route(const QByteArray& method, const QString& path,
                           const QHttpServerRequest& request)
{
    // Comes before all handlers, so a scripted answer replaces the real work: a scripted sale is
    // not recorded by sell. An emptied queue stays in the map, hence the second test.
    auto scripted = m_scripts.find(path);
    if (scripted != m_scripts.end() && !scripted->empty()) {
        Answer a = scripted->front();
        scripted->pop_front();
        return a;
    }
    if (m_switches.contains(path)) {
        return m_switches.value(path);
    }
    if (path.startsWith(QStringLiteral("gp-uci/"))) {
        // Cuts the 7 characters of "gp-uci/", so the relay sees its own paths; "gp-uci/a/b"
        // arrives as "a/b". Whatever it returns is final.
        return m_gpRelay->answer(method, path.mid(7), request);
    }
    if (path.startsWith(QStringLiteral("support/"))) {
        return m_support->answer(method, path.mid(8), request,
                                 QString::fromUtf8(request.value("Authorization")));
    }
    if (method == "GET" && path == QStringLiteral("app-version")) {
        return appVersionAnswer(request);
    }
    // The path as sent, not the shortened one, so the picture and demo/change branches answer only
    // at the server's root.
    const QString fullPath = request.url().path();
    if (method == "GET" && (fullPath.startsWith(kUploads) || fullPath == kDefaultPicture)) {
        // A picture the catalogue does not have is not refused here; the request goes on through
        // the handlers below.
        if (const auto picture = Catalogue::picture(path)) {
            return *picture;
        }
    }
    if (method == "POST" && fullPath == kDemoChange) {
        return m_catalogue->change(request.body());
    }
    // The key is passed along because handleRequest lets keyed sales through to this point each
    // time, and sell has to recognise a repeat itself.
    if (method == "POST" && path == QStringLiteral("sell")) {
        return sell(request.body(), QString::fromUtf8(request.value("Idempotency-Key")));
    }
    if (const auto answer = holdAnswer(method, path, request)) {
        return *answer;
    }
    if (method == "POST" && path == QStringLiteral("change-table-status")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    if (const auto answer = correctionAnswer(method, path, request.body())) {
        return *answer;
    }
    if (const auto answer = saleUpdate(method, path, request.body())) {
        return *answer;
    }
    if (const auto answer = printingAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = registerAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = registerDayAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = holdLookupAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = paytmAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = kitchenAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = monerisAnswer(method, path, request)) {
        return *answer;
    }
    if (method == "GET" && path == QStringLiteral("api/health")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    }
    if (method == "POST" && path == QStringLiteral("oauth/token")) {
        return tokenAnswer(request);
    }
    if (method == "POST" && path == QStringLiteral("forget-password")) {
        return forgetPasswordAnswer(request.body());
    }
    if (const auto answer = securityAnswer(method, path, request)) {
        return *answer;
    }
    if (method == "GET" && (path == QStringLiteral("register") || path == QStringLiteral("home"))) {
        const QByteArray title = path == QStringLiteral("register") ? "Sign up" : "Back office";
        return Answer::text(200,
                            "<!doctype html><html><head><title>" + title +
                                "</title></head><body><h1>" + title +
                                "</h1><p>Books stand-in page.</p></body></html>",
                            "text/html; charset=utf-8");
    }
    if (const auto answer = traceAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = paymentReceiptAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = chequePrintAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = payBillsAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = paymentsListAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = openItemsAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = editorHeaderAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = chargeFollowUpAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = sellReturnAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = receivePaymentAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = customerCreditAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = salesOrderAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = contactBalancesAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = salesOpenAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = contactCreditAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = storedSaleAnswer(method, path, request.query())) {
        return *answer;
    }
    if (const auto answer = shareAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = userAnswer(path, request)) {
        return *answer;
    }
    if (const auto answer = pickListAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = formResolveAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = statementAnswer(method, path, request)) {
        return *answer;
    }
    if (const auto answer = purchaseSaveAnswer(method, path, request)) {
        return *answer;
    }
    // Takes every path under "warehouse/" for any method, so nothing below sees one. The current
    // mode decides the reply, not the path.
    if (path.startsWith(QStringLiteral("warehouse/"))) {
        return warehouseAnswer(method, path);
    }
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // The credential's first business, or 0 when the credential is unknown, as on public paths.
    // Handlers above this line are not told a business and have to work from the request.
    const int acting = m_credentials.value(authorization).value(0, 0);
    // The quick-service café reads the first café's catalogue, moved to its own books.
    const bool qsrCafe = acting == kQsrCafe;
    // `business` names the catalogue to read and `acting` the books the request is for; they
    // differ only for the quick-service café. A handler given `business` treats that café as the
    // first one, and one given `acting` can tell them apart.
    const int business = qsrCafe ? Catalogue::kBusinessId : acting;
    if (const auto answer = recentSalesAnswer(method, path, request, acting)) {
        return *answer;
    }
    if (path == QStringLiteral("qsr-settings") && acting != 0) {
        if (method == "POST") {
            const QJsonDocument doc = QJsonDocument::fromJson(request.body());
            // A body that is not a JSON object, or one whose category_count is missing or sent as
            // text, such as "4", gets the 422 and leaves the saved settings as they were.
            if (!doc.isObject() || !doc.object().value(QStringLiteral("category_count")).isDouble()) {
                return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                     {QStringLiteral("msg"),
                                                      QStringLiteral("category_count is required")}});
            }
            // Keeps the whole object as sent, so keys not checked here come back on GET. The next
            // POST replaces it instead of merging. The two inserts come last and overwrite any
            // business_id or updated_at the client sent.
            QJsonObject record = doc.object();
            record.insert(QStringLiteral("business_id"), acting);
            record.insert(QStringLiteral("updated_at"),
                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            m_qsrSettings.insert(acting, record);
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("QSR settings saved")}});
        }
        // Without saved settings the GET is not answered here and goes on to the handlers below.
        if (method == "GET" && m_qsrSettings.contains(acting)) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                                 {QStringLiteral("data"), m_qsrSettings.value(acting)}});
        }
    }
    // The handler runs before `acting` is tested. With no business its answer is thrown away and
    // the search goes on. The blocks below that end in `acting != 0` work the same way.
    if (const auto answer = shellLinkAnswer(method, path); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = currencyAnswer(method, path, request.body(), business)) {
        return *answer;
    }
    if (const auto answer = contactSearchAnswer(method, path, request.query(), business)) {
        return *answer;
    }
    if (const auto answer = contactCreateAnswer(method, path, request.body(), business)) {
        return *answer;
    }
    if (const auto answer = termsAnswer(method, path, request.query(), business)) {
        return *answer;
    }
    if (const auto answer = jobsAnswer(method, path, request, business)) {
        return *answer;
    }
    if (const auto answer = billablesAnswer(method, path, request, business)) {
        return *answer;
    }
    if (const auto answer = accountingAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = statementsAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = ledgerPagesAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = generalLedgerAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = journalEntryAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = journalReportAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = consolidatedDayAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = accountRegisterAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    // Accounting classes, budget versus actual and the report catalogue.
    if (const auto answer = classesAnswer(method, path, request, business); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = budgetAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = reportCatalogueAnswer(method, path); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = reportRunAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = reportMemorizeAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    // Exchange rates and foreign-currency revaluation (books_fx.cpp).
    if (const auto answer = fxAnswer(method, path, request, business); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = attachmentAnswer(method, path, request, business)) {
        return *answer;
    }
    if (const auto answer = documentAnswer(method, path, request, business)) {
        return *answer;
    }
    // Answers only for the first café itself. The comparison uses `acting`, so the quick-service
    // café does not get these records although it shares the catalogue.
    if (const auto answer = itemRecordsAnswer(method, path, request); answer && acting == Catalogue::kBusinessId) {
        return *answer;
    }
    if (const auto answer = itemsAnswer(method, path, request, acting)) {
        return *answer;
    }
    if (const auto answer = product360Answer(method, path)) {
        return *answer;
    }
    if (const auto answer = postingMapAnswer(method, path); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = invoicePdfAnswer(method, path, request, business)) {
        return *answer;
    }
    if (const auto answer = labelTemplateAnswer(method, path, request.body(), business);
        answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = purchaseActionAnswer(method, path, business);
        answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = purchaseDocumentAnswer(method, path, business); answer && acting != 0) {
        return *answer;
    }
    if (const auto answer = ilvyAnswer(method, path, request); answer && acting != 0) {
        return *answer;
    }
    if (method == "GET") {
        // Asked before the catalogue, so what it returns for a business takes the place of the
        // catalogue's answer for that path. Writes skip it.
        if (const auto second = secondCompanyAnswer(path, business)) {
            return Answer::json(200, *second);
        }
    }
    if (const auto answer =
            m_catalogue->answer(method, path, request.query(), request.body(), business)) {
        // The catalogue answered with the first café's data, so for the quick-service café the
        // result is passed through asQsrCafe before it leaves.
        return qsrCafe ? asQsrCafe(path, *answer) : *answer;
    }
    if (method == "GET") {
        QMap<QString, QString> query;
        // A map holds one value per name, so a repeated query name keeps its last value for the
        // demo handlers. The catalogue calls get the full query instead.
        for (const auto& [k, v] : request.query().queryItems(QUrl::FullyDecoded)) {
            query.insert(k, v);
        }
        // A chain of sources: each is asked only while the ones before it found nothing, so the
        // catalogue's own data comes before the demo lists.
        std::optional<QJsonValue> demo = m_catalogue->json(path, request.query(), business);
        if (!demo) {
            demo = m_catalogue->deltaJson(path, request.query(), business);
        }
        if (!demo) {
            demo = demoAnswer(path, query);
        }
        if (!demo) {
            demo = variationTemplateAnswer(path);
        }
        if (!demo) {
            demo = demoListAnswer(path, query);
        }
        if (!demo) {
            demo = demoQuotationApprovals(path);
        }
        // These three calls are given the optional even when it is still empty, so the test for a
        // result has to come after them.
        withDemoRoles(path, demo);
        withServiceStaff(path, demo);
        m_catalogue->sinceAndChanges(path, request.query(), demo);
        if (demo) {
            return Answer::json(200, qsrCafe ? asQsrCafe(path, *demo) : *demo);
        }
    }
    return envelopeError(404, QStringLiteral("Not found."));
}

// Gives the same reply for every warehouse path, in the form the current mode asks for. The modes
// cover the ways a reply can mark success or failure, so a client's reading of them can be tried
// one at a time.
Answer BooksBackend::warehouseAnswer(const QByteArray& method, const QString& path) const
{
    const QJsonObject data{{QStringLiteral("path"), path},
                           {QStringLiteral("method"), QString::fromLatin1(method)}};
    switch (m_warehouseMode) {
    case WarehouseMode::Success:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), data},
                                             {QStringLiteral("msg"), QString()}});
    // Success as the number 1 instead of true, and without a `msg`; the next mode sends it as the
    // text "1" and leaves out `data`.
    case WarehouseMode::SuccessOne:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"), data}});
    case WarehouseMode::SuccessText:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), QStringLiteral("1")},
                                             {QStringLiteral("msg"), QStringLiteral("Saved")}});
    case WarehouseMode::Refused:
        return Answer::json(404, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"), QStringLiteral("Bin not found")}});
    // A body that is not JSON, as a gateway in between might send; a client that parses before
    // looking at the status or type fails on it.
    case WarehouseMode::Html:
        return Answer::text(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                            "text/html");
    // Status 200 with a JSON type but no bytes, which is not valid JSON: success by status alone,
    // with nothing to parse.
    case WarehouseMode::Empty:
        return Answer::text(200, QByteArray(), "application/json");
    }
    // Reached only if the mode holds a value that none of the cases names.
    return Answer::json(500, QJsonObject{});
}

Answer BooksBackend::appVersionAnswer(const QHttpServerRequest& request) const
{
    const QString asked = request.query().queryItemValue(QStringLiteral("version"));
    QJsonObject body{
        {QStringLiteral("force_update"), m_appVersion.forceUpdate},
        {QStringLiteral("needs_update"), m_appVersion.needsUpdate},
        {QStringLiteral("latest_version"),
         m_appVersion.latestVersion.isEmpty() ? asked : m_appVersion.latestVersion},
        {QStringLiteral("message"), m_appVersion.message},
    };
    // Left out when unset, so the client sees no `store_url` key instead of an empty address.
    if (m_appVersion.storeUrl) {
        body.insert(QStringLiteral("store_url"), *m_appVersion.storeUrl);
    }
    return Answer::json(200, body);
}

// Builds one `send` step that finishes the exchange and then runs it now, after the delay, or
// whenever the held answers are released. Everything it needs from the request is taken
// beforehand, because the request may be gone by then.
void BooksBackend::deliver(const QHttpServerRequest& request, QTcpSocket* socket, int exchangeIndex,
                           const Answer& answer)
{
    // A responder can be moved but not copied, while `send` has to be copyable to be stored in the
    // held list, so the two share it through a pointer.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const bool close = wantsClose(request);
    // Both pointers turn null when their object is deleted. A client may hang up, or the backend
    // may be destroyed, while an answer is waiting.
    QPointer<QTcpSocket> guard(socket);
    QPointer<BooksBackend> self(this);
    auto send = [self, guard, responder, exchangeIndex, answer, close] {
        // Nothing is recorded in this case: closedAt stays 0, so mostOpenAtOnce goes on counting
        // the request as open, and `exchanged` is not emitted.
        if (!self || !guard) {
            return;
        }
        const int id = self->m_exchanges.value(exchangeIndex).id;
        // Uses the same counter as openedAt, so the order of openings and closings can be compared
        // directly. It is set before the signal, so a listener finds the exchange complete.
        self->m_exchanges[exchangeIndex].closedAt = ++self->m_events;
        if (answer.drop) {
            self->m_exchanges[exchangeIndex].dropped = true;
            // Closes without a status line, so the client sees a broken connection and not an
            // error answer. The exchange keeps its `dropped` mark and gets no status.
            guard->disconnectFromHost();
            emit self->exchanged(id);
            return;
        }
        self->m_exchanges[exchangeIndex].status = answer.status;
        // These are the low-level writes, so their order is fixed: status line, headers, body. The
        // headers are also ours to supply, Content-Length among them, by which a client on a
        // kept-alive connection knows where the body ends.
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
        responder->writeHeader("Content-Type", answer.contentType);
        responder->writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        // Extra headers of the answer are added after the two standard ones and do not replace
        // them.
        for (const auto& [name, value] : answer.headers) {
            responder->writeHeader(name, value);
        }
        if (close) {
            responder->writeHeader("Connection", "close");
        }
        responder->writeBody(answer.body);
        if (close) {
            // disconnectFromHost waits until the data already written has gone out, so the body
            // still reaches the client.
            guard->disconnectFromHost();
        }
        emit self->exchanged(id);
    };
    // Tested before the delay, so a held answer ignores its delayMs. Its exchange stays open until
    // the stored step is run, which lets several of these requests pile up on purpose.
    if (m_holdProduct360 &&
        m_exchanges.value(exchangeIndex).path.startsWith(QStringLiteral("product-360/"))) {
        m_heldProduct360.append(send);
        return;
    }
    if (answer.delayMs > 0) {
        // With `this` as the context object the timer does not fire once the backend is destroyed.
        QTimer::singleShot(answer.delayMs, this, send);
    } else {
        send();
    }
}

} // namespace books
