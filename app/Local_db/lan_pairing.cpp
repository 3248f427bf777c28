/*
 * Pairs this till with a server till in two steps: check() talks to the server and save() stores
 * the result. check() asks for the health answer, has proves() challenge the server to show that
 * it knows the token, and only then sends the token itself to register this till's id. The
 * certificate seen during the proof pins the registration call and is handed back in the outcome,
 * for the caller to pass to save(). check() itself does not store the token, the pin or the server
 * mode.
 */
#include "Local_db/lan_pairing.h"

#include "Local_db/database_server.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// An empty `pin` accepts whatever certificate the server presents. The token is not added here, so
// a caller that wants it sent must append the header itself.
HttpCall jsonPost(const QString& url, const QJsonObject& body, const QString& pin)
{
    HttpCall call;
    call.pinnedCertificate = pin;
    call.verb = "POST";
    call.url = QUrl(url);
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    call.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return call;
}

// "host:port" of a base URL, or empty when it is not one.
QString hostPortOf(const QString& url)
{
    const QUrl u(url);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty() ||
        u.port() <= 0) {
        return {};
    }
    return u.host() + QLatin1Char(':') + QString::number(u.port());
}

using Outcome = LanPairing::Outcome;
using Result = LanPairing::Result;

} // namespace

// Sends a fresh nonce, not the token, and checks that the answer holds a MAC only a holder of the
// token can compute. Gives the fingerprint of the certificate that answered, or none when any
// check fails.
QCoro::Task<std::optional<QString>> LanPairing::proves(QString url, QString token,
                                                       std::optional<QString> pin)
{
    const QString nonce = ServerLinkConfig::_generateToken();
    const QJsonObject body{{QStringLiteral("nonce"), nonce}};
    const HttpCall call =
        jsonPost(url + QStringLiteral("/api/pairProof"), body, pin.value_or(QString()));
    const HttpAnswer a = co_await PooledHttp::instance().send(call, LanPairing::kTimeout);
    // The certificate this till itself received on the connection that answered.
    const QString certificate = a.peerCertificate;
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status != 200 ||
        !ServerLinkConfig::isFingerprint(certificate) || (pin && certificate != *pin)) {
        co_return std::nullopt;
    }
    // A body that is not a JSON object reads as an empty one, which leaves the address list empty
    // and fails the check below.
    const QJsonObject proof = QJsonDocument::fromJson(a.body).object();
    QStringList addresses;
    for (const QJsonValue& v : proof.value(QStringLiteral("addresses")).toArray()) {
        addresses.append(v.toString());
    }
    // Only the address the cashier typed, named by the server itself, may get the token: a
    // relay passing the proof along answers from an address the list does not hold.
    if (!addresses.contains(hostPortOf(url))) {
        co_return std::nullopt;
    }
    // The MAC covers the addresses joined in the order received, so the list must not be sorted or
    // deduplicated first. It uses the certificate seen on this connection, so a proof made for a
    // different certificate does not match.
    const QString expected = DatabaseServer::proofMac(token, nonce, addresses, certificate);
    if (!DatabaseServer::tokenMatches(proof.value(QStringLiteral("mac")).toString().toLatin1(),
                                      expected.toLatin1())) {
        co_return std::nullopt;
    }
    co_return std::optional<QString>(certificate);
}

QString LanPairing::pairedText(const QString& url)
{
    return QStringLiteral("Paired with the server till at ") + url + QStringLiteral(".");
}

QString LanPairing::noServerText(const QString& url)
{
    return QStringLiteral("No server till answered at ") + url + QStringLiteral(".");
}

QCoro::Task<Outcome> LanPairing::check(QString url, QString token)
{
    token = token.trimmed();
    // Both input checks come before any network traffic. The URL must be https with a host and an
    // explicit port, since proves() later compares that same "host:port" with the server's list.
    if (hostPortOf(url).isEmpty()) {
        co_return Outcome{Result::NoServer, noServerText(url), {}, {}};
    }
    if (!ServerLinkConfig::isTokenShaped(token)) {
        co_return Outcome{Result::NotProven, kNotProvenText, {}, {}};
    }
    HttpCall healthCall;
    healthCall.verb = "GET";
    healthCall.url = QUrl(url + QStringLiteral("/api/health"));
    healthCall.pinnedCertificate = QString(); // nothing secret: any certificate
    const HttpAnswer health = co_await PooledHttp::instance().send(healthCall, kTimeout);
    const bool healthy =
        health.outcome == HttpAnswer::Outcome::Answered && health.status == 200 &&
        QJsonDocument::fromJson(health.body).object().value(QStringLiteral("server")).toString() ==
            DatabaseServer::kServerName;
    if (!healthy) {
        co_return Outcome{Result::NoServer, noServerText(url), {}, {}};
    }
    // None differs from an empty string here: none skips the pin comparison in proves(), while an
    // empty pin would be compared with the fingerprint and fail.
    const std::optional<QString> noPin;
    const std::optional<QString> proven = co_await proves(url, token, noPin);
    if (!proven) {
        co_return Outcome{Result::NotProven, kNotProvenText, {}, {}};
    }
    // From here on the token goes only to the certificate the proof named.
    const QString certificate = *proven;
    const std::optional<QString> install = co_await ServerLinkConfig::installId();
    const std::optional<QString> firstId = co_await TerminalIdentity::id();
    std::optional<QString> tillId = firstId;
    // Each 409 draws a new till id and registers again under the same install id, so at most
    // kMaxRenewals + 1 requests go out: with a limit of 2, the third 409 is final. A missing
    // install id or till id ends the loop and leads to the last return.
    for (int renewals = 0; install && tillId; ++renewals) {
        const QJsonObject body{{QStringLiteral("terminal_id"), *tillId},
                               {QStringLiteral("install_id"), *install}};
        HttpCall call = jsonPost(url + QStringLiteral("/api/registerTill"), body, certificate);
        call.headers.append({ServerLinkConfig::kTokenHeader, token.toUtf8()});
        const HttpAnswer a = co_await PooledHttp::instance().send(call, kTimeout);
        // Tested before the general outcome, so that a certificate other than the proven one is
        // reported as not proven instead of as no server answering.
        if (a.certificateRefused) {
            co_return Outcome{Result::NotProven, kNotProvenText, {}, {}};
        }
        if (a.outcome != HttpAnswer::Outcome::Answered) {
            co_return Outcome{Result::NoServer, noServerText(url), {}, {}};
        }
        if (a.status == 200) {
            // Returns the id the server accepted, which differs from the first one after a
            // renewal.
            co_return Outcome{Result::Paired, pairedText(url), *tillId, certificate};
        }
        if (a.status != 409 || renewals == kMaxRenewals) {
            const QString why =
                QJsonDocument::fromJson(a.body).object().value(QStringLiteral("error")).toString();
            co_return Outcome{Result::Refused,
                              QStringLiteral("The server till refused this till: ") + why, {}, {}};
        }
        tillId = co_await TerminalIdentity::drawNew();
    }
    co_return Outcome{
        Result::Refused, QStringLiteral("This till's id could not be saved."), {}, {}};
}

// The order matters: the token and the pin are stored before the mode is switched, and a failure
// in either returns early, so this call does not turn on client mode without both.
QCoro::Task<bool> LanPairing::save(QString url, QString token, QString certificate)
{
    if (!ServerLinkConfig::isFingerprint(certificate)) {
        co_return false;
    }
    const bool stored = co_await ServerLinkConfig::storeToken(token.trimmed());
    if (!stored) {
        co_return false;
    }
    const QString pinKey = ServerLinkConfig::kPinKey;
    const bool pinned = co_await platform::preferences().setString(pinKey, certificate);
    if (!pinned) {
        co_return false;
    }
    ServerLinkConfig::setLinkProblem(QString());
    // The role is set even when saving the mode fails; the result is true only if both succeed.
    const bool modeSaved = co_await LocalDbManager::instance().setServerMode(true, url);
    const QString role = AppTypeDetector::kClient;
    const AppTypeDetector::SetResult roleSaved =
        co_await AppTypeDetector::instance().setAppType(role);
    co_return modeSaved&& roleSaved.ok;
}
