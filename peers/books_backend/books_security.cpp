// The stand-in's two-step sign-in: challenges on the token request, code checks, texted and
// e-mailed codes, linking by proof, passkey hand-offs and trusted devices.
#include "books_backend.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace books {

namespace {

// Runs the second step of a sign-in, passing state between requests through random keys held in
// maps. twoStepRequired answers a token request with a challenge; securityAnswer takes that
// challenge through a code, a link proof or a passkey, and success ends in issueTicket. The client
// then repeats the token request with the ticket, which lets it through once. A remembered device
// skips the step until its stored time passes. A passkey started without a challenge ends in an
// access token instead of a ticket.
constexpr int kTrustDays = 30;

// The text is twice as long as the byte count: 16 bytes give 32 hex characters. The fill writes
// whole 32-bit words into an uninitialized buffer, so the count must be a multiple of 4.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// A body that is not a JSON object becomes an empty object, so its fields read as absent and each
// branch handles them that way; there is no separate parse error.
QJsonObject bodyOf(const QHttpServerRequest& request)
{
    return QJsonDocument::fromJson(request.body()).object();
}

Answer refusal(int status, const QString& message)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("message"), message}});
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// Computes the standard time-based one-time code: an HMAC-SHA1 over the number of the 30-second
// step. Seconds 30 to 59 all fall in step 1 and share a code; second 60 starts step 2.
QString totpCode(const QByteArray& secret, qint64 unixSeconds)
{
    QByteArray counter(8, '\0');
    // The standard hashes the step number as eight big-endian bytes; host order would give codes
    // that no authenticator app shows.
    qToBigEndian<quint64>(static_cast<quint64>(unixSeconds / 30), counter.data());
    const QByteArray mac =
        QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    // The low four bits of the last byte choose a start from 0 to 15. A SHA-1 result has 20 bytes,
    // so the four bytes read from there end at index 18 at the latest.
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    // Masking the top bit keeps the value within 31 bits. The other bytes go through quint8 first,
    // since a negative char would otherwise spread its sign over the higher bytes.
    const quint32 bin = (static_cast<quint32>(mac.at(offset) & 0x7f) << 24) |
                        (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 1))) << 16) |
                        (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 2))) << 8) |
                        static_cast<quint32>(static_cast<quint8>(mac.at(offset + 3)));
    // Zero padding matters because verify compares text: 1234 must read "001234".
    return QStringLiteral("%1").arg(bin % 1000000, 6, 10, QLatin1Char('0'));
}

// If codes went out both ways, the texted one is returned. An unknown challenge, or one with no
// code sent yet, gives an empty string.
QString BooksBackend::sentCode(const QString& challenge) const
{
    const Challenge c = m_challenges.value(challenge);
    for (const QString& method : {QStringLiteral("sms"), QStringLiteral("email")}) {
        if (c.codes.contains(method)) {
            return c.codes.value(method);
        }
    }
    return {};
}

// Challenges are marked and kept, so that a later request gets 410 for an expired sign-in and not
// the 404 of an unknown one.
void BooksBackend::expireChallenges()
{
    for (Challenge& c : m_challenges) {
        c.expired = true;
    }
}

// The check keeps the index operator from creating an entry for an unknown key. The status set
// here is picked up by the next passkey/poll request.
void BooksBackend::finishPasskey(const QString& poll, bool done)
{
    if (m_polls.contains(poll)) {
        m_polls[poll].status = done ? QStringLiteral("done") : QStringLiteral("failed");
    }
}

// nullopt lets the token request go on; an Answer stops it with 401 and a new challenge. A user
// with no second-step methods passes straight through.
std::optional<Answer> BooksBackend::twoStepRequired(const DemoUser& user,
                                                    const QHash<QString, QString>& form)
{
    if (user.twoStepMethods.isEmpty()) {
        return std::nullopt;
    }
    const QString name = user.username.toLower();
    const QString ticket = form.value(QStringLiteral("two_factor_ticket"));
    // The ticket must have been issued to this same user. One that belongs to someone else is not
    // spent, and the request goes on to the device check.
    if (!ticket.isEmpty() && m_tickets.value(ticket) == name) {
        m_tickets.remove(ticket); // each ticket once
        return std::nullopt;
    }
    const QString device = form.value(QStringLiteral("device_key"));
    // An unknown pair of user and device reads as 0, which is not later than now. With the name in
    // the key, a device trusted for one user does not count for another.
    if (!device.isEmpty() && m_trusted.value(name + QLatin1Char('|') + device) > nowSeconds()) {
        return std::nullopt;
    }
    const QString challenge = randomToken(16);
    // The name is stored in lower case because securityAnswer looks the user up by comparing
    // lower-case names.
    m_challenges.insert(challenge, Challenge{name, {}, false});
    QJsonObject block{{QStringLiteral("step"), QStringLiteral("verify")},
                      {QStringLiteral("methods"), QJsonArray::fromStringList(user.twoStepMethods)},
                      {QStringLiteral("challenge"), challenge},
                      {QStringLiteral("trust_days"), kTrustDays}};
    if (!user.phoneHint.isEmpty()) {
        block.insert(QStringLiteral("phone_hint"), user.phoneHint);
    }
    return Answer::json(
        401, QJsonObject{{QStringLiteral("error"), QStringLiteral("two_factor_required")},
                         {QStringLiteral("message"),
                          QStringLiteral("A second sign-in step is required.")},
                         {QStringLiteral("two_factor"), block}});
}

// Call this only once the second step has been passed, since it may also trust the device. The
// username must be in lower case, as twoStepRequired compares the stored name with a lower-case
// one.
QString BooksBackend::issueTicket(const QString& username, const QJsonObject& body)
{
    const QString ticket = randomToken(16);
    m_tickets.insert(ticket, username);
    const QString device = body.value(QStringLiteral("device_key")).toString();
    if (body.value(QStringLiteral("remember_device")).toBool() && !device.isEmpty()) {
        // Trust ends 30 * 86400 = 2592000 seconds from now. Passing the step again with the same
        // device replaces the old end time.
        m_trusted.insert(username + QLatin1Char('|') + device,
                         nowSeconds() + qint64(kTrustDays) * 86400);
    }
    return ticket;
}

// The order of the branches matters: passkey requests come first because they may have no
// challenge, while send, verify and link share the challenge, expiry and user checks below them.
// nullopt means the request is not handled here.
std::optional<Answer> BooksBackend::securityAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request)
{
    if (method != "POST") {
        return std::nullopt;
    }
    const QJsonObject body = bodyOf(request);
    if (path == QStringLiteral("security/link-proof")) {
        const DemoUser* user = userOf(request);
        if (!user) {
            return refusal(403, QStringLiteral("No user."));
        }
        const QString proof = randomToken(16);
        // Proofs live in the challenge map under a "proof:" prefix. The client receives the bare
        // token, and two-factor/link puts the prefix back.
        m_challenges.insert(QStringLiteral("proof:") + proof,
                            Challenge{user->username.toLower(), {}, false});
        return Answer::json(200, QJsonObject{{QStringLiteral("proof"), proof},
                                             {QStringLiteral("username"), user->username}});
    }
    if (!path.startsWith(QStringLiteral("two-factor/"))) {
        return std::nullopt;
    }
    if (path == QStringLiteral("two-factor/passkey/poll")) {
        const QString key = body.value(QStringLiteral("poll")).toString();
        if (!m_polls.contains(key)) {
            return refusal(404, QStringLiteral("This passkey request is unknown or over."));
        }
        // This is a copy, because the entry is removed before its fields are used. A pending poll
        // stays; a finished one is reported once, and asking again gives 404.
        const PasskeyPoll poll = m_polls.value(key);
        if (poll.status == QStringLiteral("pending")) {
            return Answer::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
        }
        m_polls.remove(key);
        if (poll.status == QStringLiteral("failed")) {
            return Answer::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("failed")},
                                                 {QStringLiteral("message"),
                                                  QStringLiteral("The passkey was not accepted.")}});
        }
        if (!poll.challenge.isEmpty()) {
            // Read the name before the challenge is removed, as the ticket is issued to it.
            const QString user = m_challenges.value(poll.challenge).username;
            m_challenges.remove(poll.challenge);
            return Answer::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("done")},
                                                 {QStringLiteral("ticket"), issueTicket(user, body)}});
        }
        // A passkey alone signs in: a token, with no token type.
        const QString access = QStringLiteral("standin-pk-%1").arg(++m_nextToken);
        for (const DemoUser& u : m_users) {
            if (u.username.toLower() == poll.username) {
                // The credential and the session are both keyed by the full "Bearer ..." text,
                // while the client is given the bare token.
                addCredential(QStringLiteral("Bearer ") + access, {u.businessId});
                m_sessions.insert(QStringLiteral("Bearer ") + access, poll.username);
                return Answer::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("done")},
                                                     {QStringLiteral("access_token"), access},
                                                     {QStringLiteral("username"), u.username}});
            }
        }
        return refusal(404, QStringLiteral("No passkey user."));
    }
    if (path == QStringLiteral("two-factor/passkey/start")) {
        const QString challenge = body.value(QStringLiteral("challenge")).toString();
        PasskeyPoll poll;
        // With a challenge, the passkey serves as the second step of that sign-in; without one, it
        // is the whole sign-in.
        if (!challenge.isEmpty()) {
            if (!m_challenges.contains(challenge)) {
                return refusal(404, QStringLiteral("This sign-in is unknown."));
            }
            poll.challenge = challenge;
        } else {
            for (const DemoUser& u : m_users) {
                // Only a user whose sole method is passkey matches, and the last such user wins.
                // With none, the name stays empty and a poll marked done ends in 404.
                if (u.twoStepMethods == QStringList{QStringLiteral("passkey")}) {
                    poll.username = u.username.toLower();
                }
            }
        }
        const QString key = randomToken(16);
        m_polls.insert(key, poll);
        m_lastPoll = key;
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/passkey/%2")
                            .arg(serverPorts().value(0))
                            .arg(randomToken(8)));
        return Answer::json(200, QJsonObject{{QStringLiteral("url"), page.toString()},
                                             {QStringLiteral("poll"), key},
                                             {QStringLiteral("expires_in"), 300}});
    }
    const QString challenge = body.value(QStringLiteral("challenge")).toString();
    if (!m_challenges.contains(challenge)) {
        return refusal(404, QStringLiteral("This sign-in is unknown. Sign in again."));
    }
    // A reference, so that a code stored by send is still there for verify. It dangles once the
    // entry is removed, so copy what is needed first.
    Challenge& c = m_challenges[challenge];
    if (c.expired) {
        return refusal(410, QStringLiteral("This sign-in has expired. Sign in again."));
    }
    const DemoUser* user = nullptr;
    for (const DemoUser& u : m_users) {
        if (u.username.toLower() == c.username) {
            user = &u;
        }
    }
    if (!user) {
        return refusal(404, QStringLiteral("This sign-in is unknown. Sign in again."));
    }
    if (path == QStringLiteral("two-factor/send")) {
        const QString how = body.value(QStringLiteral("method")).toString();
        // Both tests are needed: the user must have the method, and it must be one that carries a
        // code. Thus totp is refused here even for a user who has it.
        if (!user->twoStepMethods.contains(how) ||
            (how != QStringLiteral("sms") && how != QStringLiteral("email"))) {
            return refusal(422, QStringLiteral("No code can be sent that way."));
        }
        // The range is 0 to 999999, padded to six digits, so 42 is sent as "000042". Sending again
        // the same way replaces the earlier code.
        c.codes.insert(how, QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000),
                                                     6, 10, QLatin1Char('0')));
        return Answer::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Code sent.")}});
    }
    if (path == QStringLiteral("two-factor/verify")) {
        const QString how = body.value(QStringLiteral("method")).toString();
        const QString code = body.value(QStringLiteral("code")).toString().trimmed();
        bool good = false;
        if (how == QStringLiteral("totp") && user->twoStepMethods.contains(how)) {
            // Accepts the previous, current and next step to allow for clock drift. At second 95
            // the codes of steps 2, 3 and 4 all pass.
            for (int step = -1; step <= 1; ++step) {
                good = good || code == totpCode(user->totpSecret, nowSeconds() + step * 30);
            }
        } else if (how == QStringLiteral("sms") || how == QStringLiteral("email")) {
            // The empty test comes first because a method with no code sent reads as empty, and an
            // empty typed code would otherwise equal it.
            good = !c.codes.value(how).isEmpty() && c.codes.value(how) == code;
        } else if (how == QStringLiteral("recovery")) {
            // Used codes are remembered per user in upper case, so retyping one in lower case does
            // not make it count as new.
            const QString used = c.username + QLatin1Char('|') + code.toUpper();
            good = user->recoveryCodes.contains(code.toUpper()) && !m_usedRecovery.contains(used);
            if (good) {
                m_usedRecovery.insert(used);
            }
        }
        if (!good) {
            return refusal(422, QStringLiteral("That code is not right. Try again."));
        }
        // Copied before the removal, since c refers into the entry being removed. A wrong code
        // returns earlier and leaves the challenge open for another try.
        const QString name = c.username;
        m_challenges.remove(challenge);
        return Answer::json(200, QJsonObject{{QStringLiteral("ticket"), issueTicket(name, body)}});
    }
    if (path == QStringLiteral("two-factor/link")) {
        const QString proof = QStringLiteral("proof:") + body.value(QStringLiteral("proof")).toString();
        if (!m_challenges.contains(proof)) {
            return refusal(422, QStringLiteral("That proof is not valid."));
        }
        // Linking spends the proof as well as the challenge, so repeating the request is refused.
        m_challenges.remove(proof);
        const QString name = c.username;
        m_challenges.remove(challenge);
        return Answer::json(200, QJsonObject{{QStringLiteral("ticket"), issueTicket(name, body)}});
    }
    // An unknown two-factor path gets this far only with a live challenge; otherwise it has
    // already been answered 404 or 410.
    return std::nullopt;
}

} // namespace books
