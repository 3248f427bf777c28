// The session set-up of LoginState: what follows a token answer.
#include "screens/login_state.h"

#include "Local_db/local_db.h"
#include "admin/admin_auth_gate.h"
#include "admin/services/pos_permissions.h"
#include "admin/services/staff_login_rules.h"
#include "database_helper/local_db_engine.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "my_home_page.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_access.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "screens/login_view.h"
#include "services/app_product_service.h"
#include "services/company_registry.h"
#include "services/error_reporting_service.h"
#include "services/global_pay_cloud_service.h"
#include "services/url_controller.h"
#include "utils/bounded_wait.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

// Given both for an HTML page in place of JSON and for a 403 that brings no msg.
const QString kUnverified = QStringLiteral("Email verification failed: Please verify your email.");
// Shown for a user check that failed on the wire, in parsing or in its fields; the exact cause
// goes to the log and the report instead.
const QString kUnableToLoad = QStringLiteral("unable to load logged in user.");
const QString kUnusableAnswer = QStringLiteral("Login failed: invalid server response exception.");

// Takes only JSON numbers without a fraction and within 9.0e15 of zero, a range in which a double
// still holds each integer exactly. 12.0 gives 12, while 12.5 and the text "12" give nothing.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The company count is remembered when the list arrives; the sign-in does not wait for it.
QCoro::Task<void> rememberCompanyCount()
{
    // Without a usable list nothing is written, so the count remembered earlier stays.
    const RetailResult<QJsonArray> companies = co_await RetailApi::instance().myCompanies();
    if (companies.ok() && companies.data()) {
        co_await CompanyRegistry::rememberServerCount(static_cast<int>(companies.data()->size()));
    }
}

} // namespace

// The legacy remembered-login rows go from this till's own file only, overwritten on disk: a
// clear-text password must not travel to or linger on another till.
QCoro::Task<void> LoginState::emptyLegacyRememberedLogin()
{
    LocalDbEngine engine;
    const QString pragmaSql = QStringLiteral("PRAGMA secure_delete = ON");
    const QVariantList none;
    const DbResult<DbRows> pragma = co_await engine.getDataTable(pragmaSql, none);
    if (!pragma.ok()) {
        co_return;
    }
    const QString deleteSql = QStringLiteral("DELETE FROM kavro");
    co_await engine.emptyTable(deleteSql, none);
}

// Reads one remembered pair from the table that emptyLegacyRememberedLogin empties. A failed query
// and an empty table both give nothing, so the caller cannot tell them apart.
QCoro::Task<std::optional<std::pair<QString, QString>>> LoginState::legacyRememberedLogin()
{
    LocalDbEngine engine;
    const QString sql = QStringLiteral("SELECT one, two FROM kavro LIMIT 1");
    const QVariantList none;
    const DbResult<DbRows> rows = co_await engine.getDataTable(sql, none);
    if (!rows.ok() || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow& row = rows.value.first();
    const std::pair<QString, QString> pair{row.value(QStringLiteral("one")).toString(),
                                           row.value(QStringLiteral("two")).toString()};
    co_return pair;
}

// Clears the token held for the attempt and the one kept by SecureAuthHelper together, so that a
// refused user leaves neither behind.
QCoro::Task<void> LoginState::dropAttemptToken()
{
    m_attemptToken.clear();
    co_await SecureAuthHelper::clearToken();
}

// The common end of both sign-in ways. The token is held in m_attemptToken while the account
// status and the user are checked, and each refusal up to there clears the busy state and returns.
// Once loggedInUser has accepted the user, nothing stops the sign-in any more: a failed sync or a
// late QSR restore is logged and the home screen still opens.
QCoro::Task<void> LoginState::_afterToken(QJsonValue answer, QString appType, bool viaPasskey)
{
    // 1. The answer.
    const QJsonObject object = answer.toObject();
    // An answer that is not an object, such as an array, leaves the model empty and ends in the
    // unusable-answer branch below.
    m_model = answer.isObject() ? Model::fromJson(object) : std::nullopt;
    const QJsonValue accessToken = object.value(QStringLiteral("access_token"));
    // A rejection is looked for before the token, so the server's own words reach the user. An
    // error "invalid_grant" without a message shows "Login failed: invalid_grant"; with a message,
    // the message is shown in its place.
    if (m_model && !m_model->error.isEmpty()) {
        const QString message = m_model->message.value_or(QString());
        qInfo().noquote() << QStringLiteral("[AUTH] Login rejected: error=") +
                                 quoted(m_model->error) + QStringLiteral(" message=") +
                                 quoted(message);
        setBusy(false);
        const QString text =
            QStringLiteral("Login failed: ") + (m_model->message ? message : m_model->error);
        const OrderedJson extra =
            details({{QStringLiteral("oauthError"), m_model->error},
                     {QStringLiteral("oauthMessage"),
                      m_model->message ? OrderedJson(message) : OrderedJson()}});
        reportFailure(extra, text, QStringLiteral("login_rejected"));
        _showLoginFailure(text);
        co_return;
    }
    // Model::fromJson does not look at access_token, so its type and content are checked here. An
    // empty model means that the answer was no object or had a field of the wrong type.
    if (!m_model || !accessToken.isString() || accessToken.toString().isEmpty()) {
        setBusy(false);
        const OrderedJson extra = details({{QStringLiteral("appType"), appType}});
        reportFailure(extra, QStringLiteral("unusable token answer"),
                      QStringLiteral("oauth_response_decode_failed"));
        _showLoginFailure(kUnusableAnswer);
        co_return;
    }

    // 2. The credential stays with the attempt until the user check passed.
    const QString type =
        m_model->tokenType.isEmpty() ? QStringLiteral("Bearer") : m_model->tokenType;
    // This is the whole Authorization value, ready for the header: an empty token_type and the
    // token "abc" give "Bearer abc".
    m_attemptToken = type + QLatin1Char(' ') + accessToken.toString();

    // 3.
    PreferenceStore& prefs = platform::preferences();
    // Trimmed and in lower case, so " Anna@Corner" and "anna@corner" are stored as the same user.
    const QString userId = m_username.trimmed().toLower();
    co_await prefs.setString(kUserIdKey, userId);
    const std::optional<QString> handle = StaffLoginRules::handleOfLogin(m_username);
    // attach() offers this handle when the next view opens. A login without a handle must remove
    // the old one, or it would be offered to a user it does not belong to.
    if (handle) {
        co_await prefs.setString(kStaffHandleKey, *handle);
    } else {
        co_await prefs.remove(kStaffHandleKey);
    }

    // 4. The remembered sign-in.
    if (!viaPasskey) {
        // A passkey sign-in skips this block: it has no password to remember, so the saved
        // credentials and the remember-me choice stay as they were.
        if (m_rememberMe) {
            co_await SecureAuthHelper::saveCredentials(m_username, m_password);
            co_await SecureAuthHelper::setRememberMe(true);
            // The old rows go only after the save has been awaited, so stopping between the two
            // steps does not lose the remembered sign-in.
            co_await emptyLegacyRememberedLogin();
        } else {
            co_await SecureAuthHelper::clearCredentials();
            co_await SecureAuthHelper::setRememberMe(false);
        }
    }

    // 5. The account's e-mail address.
    const std::optional<QJsonObject> status = co_await _accountStatus();
    const QJsonValue verified =
        status ? status->value(QStringLiteral("email_verified")) : QJsonValue();
    // Only an explicit false or 0 stops the sign-in. No status at all, or a status without the
    // key, lets it go on, since an undefined value equals neither.
    if (status && (verified == QJsonValue(false) || verified == QJsonValue(0))) {
        logEvent(QStringLiteral("email_unverified"));
        setBusy(false);
        if (viewShown()) {
            const QJsonValue email = status->value(QStringLiteral("email"));
            // The address on the account is preferred; the typed login stands in when the server
            // sends none.
            const QString address = email.isString() && !email.toString().isEmpty()
                                        ? email.toString()
                                        : m_username.trimmed();
            co_await _handleUnverifiedEmail(address);
        }
        // Dropped only after the dialog has closed, because its "Resend email" still needs
        // m_attemptToken.
        co_await dropAttemptToken();
        co_return;
    }

    // 6. The user check.
    qInfo().noquote() << QStringLiteral("[LOGIN] Calling loggedInUser()...");
    const QString result = co_await loggedInUser();
    qInfo().noquote() << QStringLiteral("[LOGIN] loggedInUser() returned: ") + quoted(result);
    const OrderedJson resultDetails = details({{QStringLiteral("result"), result}});
    logEvent(QStringLiteral("logged_in_user_result"), resultDetails);
    // An empty text means that the user was accepted; any other text is the reason to show. The
    // token is dropped here because most refusals inside loggedInUser return with it still set.
    if (!result.isEmpty()) {
        setBusy(false);
        co_await dropAttemptToken();
        const OrderedJson extra = details({{QStringLiteral("appType"), appType}});
        reportFailure(extra, result, QStringLiteral("logged_in_user_failed"));
        _showLoginFailure(QStringLiteral("Login failed: ") + result);
        co_return;
    }

    // 7. - 8.
    co_await syncCatalogue();
    // Runs after the sync, because it reads a table of the local database that the sync may just
    // have filled. The wait is bounded, and running over it is only logged.
    auto qsr = _applyQsrModeFromDB();
    const bool qsrDone = co_await waitAtMost(std::move(qsr), m_limits.qsrRestore);
    if (!qsrDone) {
        logEvent(QStringLiteral("qsr_mode_timed_out"), std::nullopt, QStringLiteral("ERROR"));
    }

    // 9.
    setBusy(false);
    logEvent(QStringLiteral("navigate_dashboard"));
    qInfo().noquote() << QStringLiteral("[LOGIN] Navigating to DashboardModule...");
    // Cleared even if the screen has closed by now, since the session is already set up; only
    // opening the home screen depends on the view.
    co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, false);

    // 10. - 12. The onboarding hand-off belongs to the admin hub; its keys stay for it.
    if (viewShown()) {
        m_view->openHome();
    }
}

// Chooses the sync by the recorded time. An empty text runs the full sync without a time limit,
// kSkipSync runs none, and any other text runs a delta sync from that time under a limit. It must
// follow loggedInUser, which opens the database of the company being signed in to.
QCoro::Task<void> LoginState::syncCatalogue()
{
    qInfo().noquote() << QStringLiteral("[LOGIN] Starting sync...");
    auto check = m_sync.checkLastSync();
    const std::optional<QString> recorded =
        co_await waitAtMost(std::move(check), m_limits.lastSyncCheck);
    QString lastSync;
    if (!recorded) {
        // A check that ran over its limit counts as "skip", not as empty: an empty text would
        // start the full download.
        logEvent(QStringLiteral("sync_check_timed_out"), std::nullopt, QStringLiteral("ERROR"));
        lastSync = kSkipSync;
    } else {
        lastSync = *recorded;
    }
    qInfo().noquote() << QStringLiteral("[LOGIN] lastSync = ") + quoted(lastSync);
    const OrderedJson startDetails = details({{QStringLiteral("lastSync"), lastSync}});
    logEvent(QStringLiteral("sync_start"), startDetails);

    if (lastSync.isEmpty()) {
        qInfo().noquote() << QStringLiteral(
            "[LOGIN] Running getDataToLocalDB (first-time sync)...");
        co_await m_sync.fullSync();
        qInfo().noquote() << QStringLiteral("[LOGIN] getDataToLocalDB complete");
        // Asked for only after the full sync has been awaited, when its list of failures is
        // complete.
        const QStringList failures = m_sync.failures();
        if (!failures.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[LOGIN] sync incomplete: ") +
                                     failures.join(QStringLiteral(" | "));
            OrderedJson list = OrderedJson::array();
            for (const QString& f : failures) {
                list.append(f);
            }
            const OrderedJson failureDetails =
                LoginState::details({{QStringLiteral("failures"), list}});
            logEvent(QStringLiteral("sync_incomplete"), failureDetails);
            if (viewShown()) {
                // The dialog waits for the user, so the busy state is lifted meanwhile and put
                // back for the steps that follow.
                setBusy(false);
                // At most six are shown: of nine failures the dialog gets the first six, while the
                // event logged above carries all nine.
                const QStringList shown = failures.mid(0, 6);
                co_await m_view->showSyncFailures(shown);
                setBusy(true);
            }
        }
    } else if (lastSync != kSkipSync) {
        qInfo().noquote() << QStringLiteral("[LOGIN] Running updateDataToLocalDB (delta sync)...");
        auto delta = m_sync.deltaSync(lastSync);
        // Bounded, unlike the full sync: a till with a recorded sync already has data to work
        // with.
        const bool finished = co_await waitAtMost(std::move(delta), m_limits.deltaSync);
        qInfo().noquote() << QStringLiteral("[LOGIN] updateDataToLocalDB complete");
        // Running over the limit does not stop the sign-in. The failures gathered so far are
        // logged and no dialog is shown.
        if (!finished) {
            qInfo().noquote() << QStringLiteral("[LOGIN] delta sync overran 3 min — continuing.");
            OrderedJson list = OrderedJson::array();
            for (const QString& f : m_sync.failures()) {
                list.append(f);
            }
            const OrderedJson failureDetails =
                LoginState::details({{QStringLiteral("failures"), list}});
            logEvent(QStringLiteral("delta_sync_timed_out"), failureDetails,
                     QStringLiteral("ERROR"));
        }
    }
}

// Returns an empty text when the user is accepted, otherwise the text to show. The first half
// checks the answer without storing anything; the second saves the token, switches the company
// database and stores the identity. Keep that order: a bad answer must not leave the till with
// half of a new identity.
QCoro::Task<QString> LoginState::loggedInUser()
{
    const QString url = UrlController().baseUrl + QStringLiteral("user/loggedin");
    QString failure;
    // The token comes from the attempt, not from the secure store, where it is saved only after
    // the checks below.
    HttpHeaders headers{{"Authorization", m_attemptToken.toUtf8()}};
    const QUrl checkUrl(url);
    const HttpAnswer answer =
        co_await _authGet(checkUrl, std::move(headers), m_limits.loggedInUser);
    QJsonObject data;
    qint64 newId = 0;
    qint64 userId = 0;
    QString firstName;
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        failure = QStringLiteral("timed out after %1 ms").arg(m_limits.loggedInUser.count());
    } else if (answer.outcome == HttpAnswer::Outcome::Failed) {
        failure = answer.error;
    } else {
        const OrderedJson responseDetails =
            details({{QStringLiteral("statusCode"), answer.status}});
        logEvent(QStringLiteral("logged_in_user_response"), responseDetails);
        // An HTML page in place of JSON is read as an unverified e-mail address, whatever the
        // status. It has to be tested before parsing, or it would end as a parse error.
        if (answer.body.contains("!DOCTYPE")) {
            co_return kUnverified;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
        if (answer.status == 403) {
            const QJsonValue msg = doc.object().value(QStringLiteral("msg"));
            // The server's own reason is used when there is one. No report is made here, as
            // _afterToken reports the text it receives.
            if (parseError.error == QJsonParseError::NoError && doc.isObject() &&
                !msg.isUndefined() && !msg.isNull()) {
                const QString reason = msg.isString() ? msg.toString() : msg.toVariant().toString();
                co_return reason;
            }
            co_return kUnverified;
        }
        // Everything the set-up needs is checked before anything is stored.
        const QJsonValue dataValue = doc.object().value(QStringLiteral("data"));
        // On a wrong type toObject() gives an empty object, so these reads find nothing and the
        // chain below picks the first reason that applies.
        data = dataValue.toObject();
        const auto businessId = wholeNumber(data.value(QStringLiteral("business_id")));
        const auto id = wholeNumber(data.value(QStringLiteral("id")));
        const QJsonValue first = data.value(QStringLiteral("first_name"));
        if (parseError.error != QJsonParseError::NoError) {
            failure = parseError.errorString();
        } else if (!dataValue.isObject()) {
            failure = QStringLiteral("the answer has no data object");
        } else if (!businessId || *businessId < 1) {
            // Zero is refused as well, since 0 stands for "no company" in the comparison further
            // down and in _applyQsrModeFromDB.
            failure = QStringLiteral("business_id is not an integer id");
        } else if (!id) {
            failure = QStringLiteral("id is not an integer");
        } else if (!first.isString()) {
            failure = QStringLiteral("first_name is not text");
        } else {
            newId = *businessId;
            userId = *id;
            firstName = first.toString();
        }
    }
    // Transport, parsing and field errors meet here. The detail is logged and reported, and the
    // user sees one general text.
    if (!failure.isEmpty()) {
        qInfo().noquote() << QStringLiteral("loggedInUser() failed: ") + failure;
        const OrderedJson extra = details({{QStringLiteral("url"), url}});
        reportFailure(extra, failure, QStringLiteral("logged_in_user_exception"));
        co_return kUnableToLoad;
    }

    // 5.2 The edition the user's role allows.
    const QJsonValue business = data.value(QStringLiteral("business"));
    // Asked before the token is saved, so a role that this edition does not allow never gets a
    // stored session.
    const std::optional<QString> refusal = AppProductService::refusalFor(business, data);
    if (refusal) {
        co_await dropAttemptToken();
        co_return *refusal;
    }
    // The user may go on: from here the credential is the session's.
    const QString sessionToken = m_attemptToken;
    co_await SecureAuthHelper::saveToken(sessionToken);

    // 5.3 Another company: its own file and its own location.
    PreferenceStore& prefs = platform::preferences();
    const qint64 currentId = BooksSession::businessId().value_or(0);
    // An unset id reads as 0 and differs from every accepted id, so a first sign-in also goes
    // through this block and opens its database. The test for a positive id then keeps it from
    // storing a location under company 0.
    if (currentId != newId) {
        const std::optional<qint64> location = prefs.getInt(BooksSession::kLocationIdKey);
        if (currentId > 0 && location) {
            // Each company keeps its last location under its own key. Moving from company 3 at
            // location 7 to company 5 stores 7 under the prefix followed by "3", then looks for a
            // value under the prefix followed by "5".
            const QString locationKey = kLocationPrefix + QString::number(currentId);
            const qint64 locationId = *location;
            co_await prefs.setInt(locationKey, locationId);
        }
        LocalDB closing;
        // The old database is closed while its company id is still the current one, and the next
        // is opened only after the new id and location are stored.
        co_await closing.closeDataBase();
        co_await prefs.setInt(BooksSession::kBusinessIdKey, newId);
        const std::optional<qint64> remembered =
            prefs.getInt(kLocationPrefix + QString::number(newId));
        if (remembered) {
            const qint64 rememberedId = *remembered;
            co_await prefs.setInt(BooksSession::kLocationIdKey, rememberedId);
        } else {
            // With nothing remembered the key must go, or the new company would run with a
            // location id of the old one.
            co_await prefs.remove(BooksSession::kLocationIdKey);
        }
        LocalDB opening;
        co_await opening.getDB();
    }

    // 5.4 - 5.6 The identity.
    co_await prefs.setInt(BooksSession::kBusinessIdKey, newId);
    co_await prefs.setInt(BooksSession::kUserIdKey, userId);
    co_await GlobalPayCloudService::applyForSignedInUser();
    const QJsonValue username = data.value(QStringLiteral("username"));
    const QJsonValue email = data.value(QStringLiteral("email"));
    const QString usernameText = username.isString()   ? username.toString()
                                 : username.isDouble() ? QString::number(username.toDouble())
                                                       : QString();
    const QString emailText = email.isString() ? email.toString() : QString();
    co_await prefs.setString(kUsernameKey, usernameText);
    co_await prefs.setString(kUserEmailKey, emailText);
    const QJsonValue isAdmin = data.value(QStringLiteral("is_admin"));
    // Only true and the number 1 make an administrator; a missing value or the text "1" does not.
    const bool admin = isAdmin == QJsonValue(true) || isAdmin == QJsonValue(1);
    co_await prefs.setBool(kIsAdminKey, admin);
    const QJsonValue permissions = data.value(QStringLiteral("all_permissions"));
    int permissionCount = 0;
    // An array is stored even when it is empty; anything else removes the key. "No permissions"
    // thus stays distinct from "no list sent", and the previous user's list does not remain.
    if (permissions.isArray()) {
        QJsonArray keys;
        for (const QJsonValue& p : permissions.toArray()) {
            // Entries of another type become text, so a list of "a" and 5 is stored as ["a","5"].
            keys.append(p.isString() ? p.toString() : p.toVariant().toString());
        }
        permissionCount = static_cast<int>(keys.size());
        const QString permissionText =
            QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
        co_await prefs.setString(kPermissionsKey, permissionText);
    } else {
        co_await prefs.remove(kPermissionsKey);
    }
    qInfo().noquote() << QStringLiteral("[LOGIN] identity stored: is_admin=") +
                             (admin ? QStringLiteral("true") : QStringLiteral("false")) +
                             QStringLiteral(", permissions=") + QString::number(permissionCount);

    // 5.8 - 5.10
    co_await AppProductService::saveFromBusiness(business);
    co_await AppProductService::applyProductDefaults();
    // These three drop what they hold from before the sign-in. They come after the new identity is
    // stored, so that nothing read afresh still belongs to the previous user.
    PosPermissions::instance().invalidate();
    AdminAuthGate::clearSessionApproval();
    BooksAccess::instance().reset();
    co_await prefs.setString(kFirstNameKey, firstName);

    // 5.11 The company registry.
    const QString companyName = business.isObject()
                                    ? business.toObject().value(QStringLiteral("name")).toString()
                                    : QString();
    const QString registryUser = m_username.trimmed();
    co_await CompanyRegistry::record(newId, companyName, registryUser);
    if (m_rememberMe) {
        co_await CompanyRegistry::savePassword(newId, m_password);
    } else {
        // Without remember-me, a password kept by an earlier sign-in to this company is removed
        // too, not just left unchanged.
        co_await CompanyRegistry::clearPassword(newId);
    }

    // 5.12 - 5.13
    rememberCompanyCount(); // not awaited: the list may come later
    co_await ErrorReportingService::instance().captureContext();
    co_return QString();
}

// Fetches the account status as a help, not as a gate: a timeout, a status other than 200 or a
// body that is no object gives nothing, and the sign-in goes on. A server that answers 404 here
// therefore does not lock its users out.
QCoro::Task<std::optional<QJsonObject>> LoginState::_accountStatus()
{
    if (m_attemptToken.isEmpty()) {
        co_return std::nullopt;
    }
    HttpHeaders headers{{"Authorization", m_attemptToken.toUtf8()}, {"Accept", "application/json"}};
    const QUrl url(UrlController().baseUrl + QStringLiteral("account-status"));
    const HttpAnswer answer = co_await _authGet(url, std::move(headers), m_limits.accountStatus);
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        const QString error = answer.outcome == HttpAnswer::Outcome::TimedOut
                                  ? QStringLiteral("timed out")
                                  : answer.error;
        qInfo().noquote() << QStringLiteral("_accountStatus failed (") + error +
                                 QStringLiteral(") — continuing");
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    if (answer.status != 200 || !doc.isObject()) {
        co_return std::nullopt;
    }
    co_return doc.object();
}

QCoro::Task<void> LoginState::_handleUnverifiedEmail(QString email)
{
    // One e-mail is sent at once, so the dialog opens with a message already requested; its button
    // repeats the same request.
    co_await _resendVerification();
    if (!viewShown()) {
        co_return;
    }
    LoginState* self = this;
    // The plain pointer holds because the instance is never deleted. The lambda only starts the
    // member coroutine and is none itself, so the returned task does not depend on the lambda's
    // captures.
    std::function<QCoro::Task<QString>()> resend = [self] { return self->_resendVerification(); };
    co_await m_view->showVerifyEmail(email, std::move(resend));
}

// Returns text for the snack bar in each case: the failure text, the server's msg, or a standard
// confirmation when a 200 answer brings no msg.
QCoro::Task<QString> LoginState::_resendVerification()
{
    const QString failed = QStringLiteral("Couldn't send the email. Please try again.");
    if (m_attemptToken.isEmpty()) {
        co_return failed;
    }
    HttpCall call;
    call.verb = "POST";
    call.url = QUrl(UrlController().baseUrl + QStringLiteral("resend-verification"));
    HttpHeaders headers{{"Authorization", m_attemptToken.toUtf8()}, {"Accept", "application/json"}};
    call.headers = std::move(headers);
    // The flag marks the call as carrying a credential. If sendGuarded refuses the address, the
    // outcome is not Answered and the user gets the failure text.
    const HttpAnswer answer = co_await sendGuarded(std::move(call), true, m_limits.resend);
    if (answer.outcome != HttpAnswer::Outcome::Answered || answer.status != 200) {
        co_return failed;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    const QJsonValue msg = doc.object().value(QStringLiteral("msg"));
    if (!doc.isObject() || msg.isUndefined() || msg.isNull()) {
        co_return QStringLiteral("Verification email sent.");
    }
    co_return msg.isString() ? msg.toString() : msg.toVariant().toString();
}

// Copies the company's QSR flag from the local database into the preferences. Without a company,
// or after a failed query, the stored mode stays as it is; a company without a row gets false.
QCoro::Task<void> LoginState::_applyQsrModeFromDB()
{
    const qint64 bid = BooksSession::businessId().value_or(0);
    if (bid == 0) {
        co_return;
    }
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT is_qsr_enabled FROM qsr_settings WHERE business_id = ? LIMIT 1");
    QVariantList args;
    args.append(bid);
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!rows.ok() || !rows.error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[LOGIN] _applyQsrModeFromDB failed: ") + rows.error;
        co_return;
    }
    bool on = false;
    if (!rows.value.isEmpty()) {
        const QVariant v = rows.value.first().value(QStringLiteral("is_qsr_enabled"));
        // The value may come back as text or as a number, depending on how it was stored. "1", 1
        // and 1.0 switch the mode on; null, 0, 2 and "true" leave it off.
        on = (v.typeId() == QMetaType::QString && v.toString() == QStringLiteral("1")) ||
             ((v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
               v.typeId() == QMetaType::Double) &&
              v.toDouble() == 1.0);
    }
    co_await platform::preferences().setBool(HomePageController::kIsQsrModeKey, on);
    qInfo().noquote() << QStringLiteral("[LOGIN] QSR mode restored from DB: ") +
                             (on ? QStringLiteral("true") : QStringLiteral("false")) +
                             QStringLiteral(" (bid=") + QString::number(bid) + QLatin1Char(')');
}
