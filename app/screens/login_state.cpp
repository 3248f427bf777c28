/*
 * Carries a password sign-in from the typed name to a token answer, which _afterToken then turns
 * into a session, and holds the state and request helpers that the passkey way shares. One
 * LoginState serves the whole process while views come and go, so after a wait the view is used
 * only once viewShown() has confirmed it. _authenticate and _signInWithPasskey are the ways in,
 * and one flag keeps their attempts from overlapping. Their requests pass through sendGuarded,
 * which refuses to send a secret to an address that BooksServer does not accept.
 */
#include "screens/login_state.h"

#include "admin/services/staff_login_rules.h"
#include "functions/data_last_synced.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/login_view.h"
#include "security/device_identity.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Cut from the end of the server's base address by tokenUrl(), as the token endpoint lies beside
// this path and not below it.
const QString kConnectorPath = QStringLiteral("connector/api/");
const QString kCannotConnect =
    QStringLiteral("Login failed: cannot connect to server. Check internet connection.");

// Being a coroutine keeps the DataLastSynced object alive in its frame until the awaited call
// ends. The two steps below rely on the same.
QCoro::Task<QString> checkLastSyncStep()
{
    DataLastSynced sync;
    QString time = co_await sync.checkLastSync();
    co_return time;
}

QCoro::Task<void> fullSyncStep()
{
    DataLastSynced sync;
    co_await sync.getDataToLocalDB();
}

// Taken by value: a reference could outlive the caller's text while the coroutine is suspended.
QCoro::Task<void> deltaSyncStep(QString lastSync)
{
    DataLastSynced sync;
    co_await sync.updateDataToLocalDB(std::move(lastSync));
}

// The failures are read through a static call, so they can still be asked for after the object
// that ran the sync is gone.
LoginState::SyncSteps defaultSyncSteps()
{
    return {&checkLastSyncStep, &fullSyncStep, &deltaSyncStep,
            [] { return DataLastSynced::lastSyncFailures(); }};
}

// Bodies go to the log cut short: they are for telling failures apart, not for archiving.
QString loggedBody(const QByteArray& body)
{
    // The limit counts bytes, so it may split the last character; fromUtf8 then puts a replacement
    // character in its place.
    return QString::fromUtf8(body.left(LoginState::kLoggedBodyBytes));
}

// Clears the running-attempt flag however the attempt ends.
class AttemptMark {
public:
    explicit AttemptMark(bool& flag) : m_flag(flag) { m_flag = true; }
    ~AttemptMark() { m_flag = false; }
    // Copying is ruled out because the copy's destructor would clear the flag while the attempt is
    // still running.
    AttemptMark(const AttemptMark&) = delete;
    AttemptMark& operator=(const AttemptMark&) = delete;

private:
    bool& m_flag;
};

} // namespace

// Checks types before reading anything: each of the four keys may be absent or text, and any other
// type, null included, makes the whole answer unusable. {"message": null} gives nothing, while {}
// gives a model without an error.
std::optional<LoginState::Model> LoginState::Model::fromJson(const QJsonObject& answer)
{
    const auto textOrAbsent = [&answer](const QString& key) {
        const QJsonValue v = answer.value(key);
        return v.isUndefined() || v.isString();
    };
    for (const QString& key : {QStringLiteral("error"), QStringLiteral("error_description"),
                               QStringLiteral("message"), QStringLiteral("token_type")}) {
        if (!textOrAbsent(key)) {
            return std::nullopt;
        }
    }
    Model m;
    m.error = answer.value(QStringLiteral("error")).toString();
    // An absent message stays apart from an empty one, because _afterToken falls back to the error
    // code only when it is absent.
    if (answer.contains(QStringLiteral("message"))) {
        m.message = answer.value(QStringLiteral("message")).toString();
    }
    m.tokenType = answer.value(QStringLiteral("token_type")).toString();
    return m;
}

// Creates the object on first use and never deletes it. A reset puts the fields back to their
// defaults instead of replacing the object, so coroutines that are still suspended keep a valid
// pointer.
LoginState& LoginState::instance()
{
    static LoginState* state = [] {
        auto* s = new LoginState; // process lifetime: attempts may outlive every screen
        platform::onReset([s] {
            s->m_view.clear();
            s->m_limits = Limits{};
            s->m_sync = defaultSyncSteps();
            s->m_username.clear();
            s->m_password.clear();
            s->m_rememberMe = false;
            s->m_busy = false;
            // An attempt cut off by the reset must not block the next one.
            s->m_attemptRunning = false;
            s->m_handleDismissed = false;
            s->m_typedSinceOpening = false;
            s->m_rememberedHandle.reset();
            s->m_model.reset();
            s->m_attemptToken.clear();
        });
        return s;
    }();
    return *state;
}

LoginState::LoginState() : m_sync(defaultSyncSteps()) {}

LoginState::~LoginState() = default;

// Replaces the given steps and puts the default in place of each empty one. syncCatalogue calls
// the steps without testing them, so none may be left empty.
void LoginState::setSyncSteps(SyncSteps steps)
{
    const SyncSteps fallback = defaultSyncSteps();
    m_sync.checkLastSync = steps.checkLastSync ? steps.checkLastSync : fallback.checkLastSync;
    m_sync.fullSync = steps.fullSync ? steps.fullSync : fallback.fullSync;
    m_sync.deltaSync = steps.deltaSync ? steps.deltaSync : fallback.deltaSync;
    m_sync.failures = steps.failures ? steps.failures : fallback.failures;
}

// Starts a new offer of the remembered handle for this view: the marks for dismissing and typing
// are reset, and the stored handle is taken only if StaffLoginRules finds no error in it. The name
// and password already held are kept.
void LoginState::attach(LoginView* view)
{
    m_view = view;
    m_handleDismissed = false;
    m_typedSinceOpening = false;
    m_rememberedHandle.reset();
    const auto handle = platform::preferences().getString(kStaffHandleKey);
    if (handle && !handle->isEmpty() && !StaffLoginRules::handleError(*handle)) {
        m_rememberedHandle = *handle;
    }
}

void LoginState::setUsername(const QString& text)
{
    m_username = text;
}

bool LoginState::viewShown() const
{
    return m_view && m_view->isShown();
}

// The flag is kept even without a view, so set-up steps may call this after the screen has gone.
void LoginState::setBusy(bool on)
{
    m_busy = on;
    if (m_view) {
        m_view->setBusy(on);
    }
}

// Offers the remembered handle only while it could still complete the name. It is withheld once
// the user dismissed it or the name has an "@", and also for a name that was filled in before any
// typing, since that one was not entered with the offer in mind.
std::optional<QString> LoginState::_offeredHandle() const
{
    if (!m_rememberedHandle || m_handleDismissed || m_username.contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    if (!m_username.isEmpty() && !m_typedSinceOpening) {
        return std::nullopt;
    }
    return m_rememberedHandle;
}

// Gives the name to send. With the handle "corner" on offer, a typed "anna" becomes "anna@corner",
// while "anna@corner" stays as it is. A blank name stays empty and gets no handle, so the form
// check can still find it.
QString LoginState::_signInName() const
{
    const QString trimmed = m_username.trimmed();
    const auto handle = _offeredHandle();
    if (handle && !trimmed.isEmpty()) {
        return trimmed + QLatin1Char('@') + *handle;
    }
    return trimmed;
}

// Builds the token address beside the connector path: "host/connector/api/" and plain "host" both
// lead to "host/oauth/token". The slash is added only where it is lacking, so none is doubled.
QUrl LoginState::tokenUrl()
{
    QString base = BooksServer::baseUrl();
    if (base.endsWith(kConnectorPath)) {
        base.chop(kConnectorPath.size());
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    return QUrl(base + QStringLiteral("oauth/token"));
}

QByteArray LoginState::formBody(const FormFields& fields)
{
    // Every reserved character is escaped: a "+" left bare would arrive as a blank.
    QByteArray body;
    // Fields keep their order and empty values are sent too: username "a+b" followed by an empty
    // scope gives "username=a%2Bb&scope=".
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body.append('&');
        }
        body.append(QUrl::toPercentEncoding(name));
        body.append('=');
        body.append(QUrl::toPercentEncoding(value));
    }
    return body;
}

// Sends a call unless it carries a secret to an address that BooksServer rejects. A refusal comes
// back as a Failed answer without touching the network, so callers handle it like any request that
// did not get through.
QCoro::Task<HttpAnswer> LoginState::sendGuarded(HttpCall call, bool carriesSecret,
                                                std::chrono::milliseconds limit)
{
    if (carriesSecret && !BooksServer::isSafeAddress(call.url)) {
        HttpAnswer refused;
        refused.outcome = HttpAnswer::Outcome::Failed;
        // User info and query are cut out because callers write this text to the log and to
        // reports.
        refused.error = QStringLiteral("refused to send credentials to ") +
                        call.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) +
                        QStringLiteral(": only https or this computer");
        co_return refused;
    }
    HttpAnswer answer = co_await PooledHttp::instance().send(call, limit);
    co_return answer;
}

QCoro::Task<HttpAnswer> LoginState::_authPost(QUrl url, FormFields fields,
                                              std::chrono::milliseconds limit)
{
    HttpCall call;
    call.verb = "POST";
    call.url = std::move(url);
    call.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    call.body = formBody(fields);
    // Always marked as secret, since the sign-in form holds the password and the client secret.
    HttpAnswer answer = co_await sendGuarded(std::move(call), true, limit);
    co_return answer;
}

// Decides from the headers whether the call carries a secret. The health check has no
// Authorization header, so it may go to a server till at a plain address, while the status and
// user checks may not.
QCoro::Task<HttpAnswer> LoginState::_authGet(QUrl url, HttpHeaders headers,
                                             std::chrono::milliseconds limit)
{
    bool carriesSecret = false;
    for (const auto& [name, value] : headers) {
        // HTTP header names ignore case, so "authorization" has to count as well.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            carriesSecret = true;
        }
    }
    HttpCall call;
    call.verb = "GET";
    call.url = std::move(url);
    call.headers = std::move(headers);
    HttpAnswer answer = co_await sendGuarded(std::move(call), carriesSecret, limit);
    co_return answer;
}

QCoro::Task<void> LoginState::_authenticate()
{
    // Nothing is awaited between this test and the mark below, so a second tap on the same thread
    // cannot slip in between.
    if (m_attemptRunning) {
        qInfo().noquote() << QStringLiteral("[AUTH] A sign-in is already running; ignored.");
        co_return;
    }
    // The mark lives in the coroutine's frame, so the flag is cleared on each way out of the
    // attempt.
    const AttemptMark mark(m_attemptRunning);
    co_await runPasswordAttempt();
    // An accepted user's token has been saved by now, so the copy in memory is no longer needed
    // after either outcome.
    m_attemptToken.clear();
}

QCoro::Task<void> LoginState::_signInWithPasskey()
{
    if (m_attemptRunning) {
        qInfo().noquote() << QStringLiteral("[AUTH] A sign-in is already running; ignored.");
        co_return;
    }
    // The same flag as in _authenticate, so a passkey attempt and a password attempt shut each
    // other out.
    const AttemptMark mark(m_attemptRunning);
    co_await runPasskeyAttempt();
    m_attemptToken.clear();
}

// Settles the name, checks a client till's server, validates the form, asks for the token and, if
// the server wants it, for a second factor. Each step that fails ends the attempt with the busy
// state cleared; only a decoded answer reaches _afterToken.
QCoro::Task<void> LoginState::runPasswordAttempt()
{
    // 1. The name that will be sent, shown in the field from now on.
    const QString name = _signInName();
    // Written back so that later uses of m_username, such as the stored user id and handle, match
    // the name the server received.
    if (name != m_username.trimmed() && viewShown()) {
        m_username = name;
        m_view->showFields(m_username, m_password);
    }

    // 2. The till's role and its server till.
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    const PreferenceStore& prefs = platform::preferences();
    const QString serverUrl = prefs.getString(AppTypeDetector::kServerUrlKey).value_or(QString());
    const bool serverMode = prefs.getBool(AppTypeDetector::kServerModeKey).value_or(false);
    const QUrl oauthUrl = tokenUrl();
    const QString oauthText = oauthUrl.toString();

    // 3.
    const OrderedJson startDetails = details({{QStringLiteral("appType"), appType},
                                              {QStringLiteral("serverMode"), serverMode},
                                              {QStringLiteral("serverUrl"), serverUrl},
                                              {QStringLiteral("oauthUrl"), oauthText}});
    logEvent(QStringLiteral("authenticate_start"), startDetails);
    qInfo().noquote() << QStringLiteral("[AUTH] appType=") + appType;

    // 4. A client till first makes sure its server till answers.
    if (appType == AppTypeDetector::kClient && !serverUrl.isEmpty()) {
        // A client till without a stored server address skips this check and goes straight on to
        // the form.
        const QUrl healthUrl(serverUrl + QStringLiteral("/api/health"));
        HttpHeaders healthHeaders{{"Content-Type", "application/json"}};
        const HttpAnswer health =
            co_await _authGet(healthUrl, std::move(healthHeaders), m_limits.health);
        // No answer and a wrong status are kept apart, because only the second has a number to
        // show. Both end the attempt before the password is sent.
        if (health.outcome != HttpAnswer::Outcome::Answered) {
            const QString error =
                health.outcome == HttpAnswer::Outcome::TimedOut
                    ? QStringLiteral("timed out after %1 ms").arg(m_limits.health.count())
                    : health.error;
            qInfo().noquote() << QStringLiteral("[AUTH] Server health check exception: ") + error;
            setBusy(false);
            const OrderedJson extra = details(
                {{QStringLiteral("appType"), appType}, {QStringLiteral("serverUrl"), serverUrl}});
            reportFailure(extra, error, QStringLiteral("client_health_check_exception"));
            _showLoginFailure(QStringLiteral("Login failed: server health check exception. "
                                             "Please verify server access."));
            if (viewShown()) {
                m_view->showServerOffline();
            }
            co_return;
        }
        const OrderedJson healthDetails =
            details({{QStringLiteral("serverUrl"), serverUrl},
                     {QStringLiteral("statusCode"), health.status},
                     {QStringLiteral("body"), loggedBody(health.body)}});
        logEvent(QStringLiteral("client_health_check"), healthDetails);
        if (health.status != 200) {
            qInfo().noquote() << QStringLiteral("[AUTH] Server health check failed: status=") +
                                     QString::number(health.status);
            setBusy(false);
            const QString text = QStringLiteral("Login failed: server health check returned ") +
                                 QString::number(health.status) + QLatin1Char('.');
            const OrderedJson extra = details({{QStringLiteral("appType"), appType},
                                               {QStringLiteral("serverUrl"), serverUrl},
                                               {QStringLiteral("statusCode"), health.status}});
            reportFailure(extra, text, QStringLiteral("client_health_check_failed"));
            _showLoginFailure(text);
            if (viewShown()) {
                m_view->showServerOffline();
            }
            co_return;
        }
    }

    // 5. The request's fields.
    const DeviceIdentity::Fields device = co_await DeviceIdentity::signInFields();
    // Kept for the whole attempt, because the second step repeats these fields and adds its
    // ticket. A client secret in the preferences takes precedence over the built-in one.
    FormFields fields{
        {QStringLiteral("grant_type"), QStringLiteral("password")},
        {QStringLiteral("client_id"), kClientId},
        {QStringLiteral("client_secret"),
         prefs.getString(kClientSecretKey).value_or(kDefaultClientSecret)},
        {QStringLiteral("username"), name},
        {QStringLiteral("password"), m_password},
        {QStringLiteral("scope"), QString()},
    };
    fields.append(device);

    // 6. The form.
    qInfo().noquote() << QStringLiteral("[AUTH] About to validate form...");
    const QString usernameError = m_username.trimmed().isEmpty()
                                      ? QStringLiteral("Username or email is required")
                                      : QString();
    const QString passwordError =
        m_password.isEmpty() ? QStringLiteral("Password is required") : QString();
    // Only emptiness is tested, and the password is not trimmed, so one made of blanks passes. As
    // this follows the health check, an unreachable server till is reported before an empty field.
    if (!usernameError.isEmpty() || !passwordError.isEmpty()) {
        qInfo().noquote() << QStringLiteral(
            "[AUTH] Form validation FAILED — check field values/validators");
        logEvent(QStringLiteral("form_validation_failed"));
        setBusy(false);
        if (viewShown()) {
            m_view->showFieldErrors(usernameError, passwordError);
        }
        co_return;
    }
    if (viewShown()) {
        // Empty texts take away the errors left by an earlier attempt.
        m_view->showFieldErrors(QString(), QString());
    }

    // 7. - 8.
    qInfo().noquote() << QStringLiteral("[AUTH] Form valid, calling OAuth: ") + oauthText;
    setBusy(true);
    const HttpAnswer token = co_await _authPost(oauthUrl, fields, m_limits.token);
    if (token.outcome != HttpAnswer::Outcome::Answered) {
        const QString error =
            token.outcome == HttpAnswer::Outcome::TimedOut
                ? QStringLiteral("timed out after %1 ms").arg(m_limits.token.count())
                : token.error;
        qInfo().noquote() << QStringLiteral("[AUTH] OAuth request failed: ") + error;
        setBusy(false);
        const OrderedJson extra = details(
            {{QStringLiteral("appType"), appType}, {QStringLiteral("oauthUrl"), oauthText}});
        reportFailure(extra, error, QStringLiteral("oauth_request_failed"));
        _showLoginFailure(kCannotConnect);
        co_return;
    }
    const OrderedJson responseDetails = details({{QStringLiteral("statusCode"), token.status}});
    logEvent(QStringLiteral("oauth_response"), responseDetails);

    // 9.
    QJsonParseError parseError;
    // The status is not judged here: a rejected password also arrives as JSON, and _afterToken
    // shows the error found in it.
    const QJsonDocument decoded = QJsonDocument::fromJson(token.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setBusy(false);
        const OrderedJson extra = details({{QStringLiteral("statusCode"), token.status},
                                           {QStringLiteral("body"), loggedBody(token.body)}});
        reportFailure(extra, parseError.errorString(),
                      QStringLiteral("oauth_response_decode_failed"));
        _showLoginFailure(QStringLiteral("Login failed: invalid server response exception."));
        co_return;
    }
    // A JSON array is passed on too; _afterToken then turns it down as unusable.
    QJsonValue answer =
        decoded.isObject() ? QJsonValue(decoded.object()) : QJsonValue(decoded.array());

    // 10. The second step.
    const QJsonValue twoFactor = answer.toObject().value(QStringLiteral("two_factor"));
    // Only a 401 with a two_factor object asks for the second step. Any other 401 goes on to
    // _afterToken.
    if (token.status == 401 && decoded.isObject() && twoFactor.isObject()) {
        setBusy(false);
        const OrderedJson stepDetails =
            details({{QStringLiteral("step"),
                      OrderedJson::fromVariant(
                          twoFactor.toObject().value(QStringLiteral("step")).toVariant())}});
        logEvent(QStringLiteral("two_factor_challenge"), stepDetails);
        if (!viewShown()) {
            co_return;
        }
        const QJsonObject challenge = twoFactor.toObject();
        const QString typed = m_username.trimmed();
        // The attempt stays marked as running while the user answers. No ticket means that the
        // user cancelled, which is logged but not shown as a failure.
        const std::optional<QString> ticket = co_await m_view->askTwoFactor(challenge, typed);
        if (!ticket) {
            logEvent(QStringLiteral("two_factor_cancelled"));
            co_return;
        }
        // The first request's fields are sent again in full, the password included, with the
        // ticket added at the end.
        fields.append({QStringLiteral("two_factor_ticket"), *ticket});
        setBusy(true);
        const HttpAnswer again = co_await _authPost(oauthUrl, fields, m_limits.token);
        QJsonParseError againError;
        const QJsonDocument againDecoded = again.outcome == HttpAnswer::Outcome::Answered
                                               ? QJsonDocument::fromJson(again.body, &againError)
                                               : QJsonDocument();
        // The parse error starts as NoError and is set only when there was a body to parse, so the
        // outcome must be tested along with it.
        const bool againOk = again.outcome == HttpAnswer::Outcome::Answered &&
                             againError.error == QJsonParseError::NoError;
        if (!againOk) {
            const QString error =
                again.outcome == HttpAnswer::Outcome::Answered   ? againError.errorString()
                : again.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
                                                                 : again.error;
            setBusy(false);
            const OrderedJson extra = details({{QStringLiteral("appType"), appType}});
            reportFailure(extra, error, QStringLiteral("two_factor_token_failed"));
            _showLoginFailure(kCannotConnect);
            co_return;
        }
        answer = againDecoded.isObject() ? QJsonValue(againDecoded.object())
                                         : QJsonValue(againDecoded.array());
    }

    // 11.
    co_await _afterToken(answer, appType);
}
