/*
 * Talks to the support endpoints of the books server and keeps the unread badge current. The
 * conversation, access and diagnostics methods build an HttpCall, pass it through exchange, which
 * adds address, headers and limits, and turn the answer into a SupportReply with a value or an
 * error text. The badge runs beside them on a timer that re-arms itself: refreshBadge fetches the
 * count, m_refreshing holds off a second request, and m_generation marks counts that arrive after
 * a stop or reset as stale. A successful poll also clears the badge.
 */
#include "services/support_chat_service.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"
#include "support/support_chat_panel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrlQuery>

#include <exception>

namespace {

// Joined to the base URL without a separator, so the base URL has to end in a slash.
const QString kSupportPath = QStringLiteral("support/");

// A missing field, null and a value of another type all give none; an empty string stays a value.
std::optional<QString> textOrNull(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// An integer field: a JSON number without a fraction, or none.
std::optional<qint64> integerField(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The round trip through an integer detects a fraction: 12.0 comes back equal and passes, 12.5
    // comes back as 12 and gives none.
    if (d != static_cast<double>(static_cast<qint64>(d))) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// The credential as the REST core sends it: empty text when nobody is signed in.
QString currentCredential()
{
    return SecureAuthHelper::memoryToken().value_or(QString());
}

// One exchange with a support path: the address, headers and limits every call shares.
struct SupportExchange {
    HttpAnswer answer;
    QString credential; // what the request carried
    QString refused;    // not sent: why
};

QCoro::Task<SupportExchange> exchange(HttpCall call, QString path)
{
    SupportExchange out;
    // Read once, before the request is awaited. The caller can then tell which credential the
    // answer belongs to, even if the user signs in or out meanwhile.
    out.credential = currentCredential();
    call.url = QUrl(BooksServer::baseUrl() + kSupportPath + path);
    if (!call.url.isValid() || !BooksServer::isSafeAddress(call.url)) {
        // The credential never travels in the clear beyond this computer.
        out.refused = QStringLiteral("The books server address must use https");
        co_return out;
    }
    QByteArray credential = out.credential.toUtf8();
    // Turns a null array into an empty one that is not null, so the Authorization header has a
    // value even when nobody is signed in.
    if (credential.isNull()) {
        credential = QByteArray("", 0);
    }
    HttpHeaders headers;
    // Form posts keep their content in formParts and leave body empty, so they are not labelled as
    // JSON here.
    if (!call.body.isEmpty()) {
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    headers.append({QByteArrayLiteral("Authorization"), credential});
    call.headers = headers;
    // The default limit is taken to mean that the caller chose none; any other limit stays as it
    // was set.
    if (call.maxAnswerBytes == kDefaultAnswerLimit) {
        call.maxAnswerBytes = SupportChatService::kAnswerLimit;
    }
    if (call.verb == "GET") {
        out.answer = co_await PooledHttp::instance().fetch(call, SupportChatService::kTimeout);
    } else {
        out.answer = co_await PooledHttp::instance().send(call, SupportChatService::kTimeout);
    }
    co_return out;
}

// The failure of an exchange as text; empty for a 2xx answer.
QString failureOf(const SupportExchange& e)
{
    // Checked first: a refused exchange was never sent, so its answer describes nothing.
    if (!e.refused.isEmpty()) {
        return e.refused;
    }
    switch (e.answer.outcome) {
    case HttpAnswer::Outcome::TimedOut:
        return QStringLiteral("The support server did not answer in time");
    case HttpAnswer::Outcome::Failed:
        // Callers read an empty text as success, so a failure without its own message needs this
        // one.
        return e.answer.error.isEmpty() ? QStringLiteral("Network error") : e.answer.error;
    case HttpAnswer::Outcome::Answered:
        break;
    }
    // Redirects count as failures too: a 302 gives "HTTP 302".
    if (e.answer.status < 200 || e.answer.status > 299) {
        return QStringLiteral("HTTP %1").arg(e.answer.status);
    }
    return {};
}

// The answer's JSON object; none (with `error` set) when the call failed or it is no object.
std::optional<QJsonObject> answerObject(const SupportExchange& e, QString* error)
{
    *error = failureOf(e);
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    // A body that does not parse yields an empty document, which fails the same object test as an
    // array does.
    const QJsonDocument doc = QJsonDocument::fromJson(e.answer.body);
    if (!doc.isObject()) {
        *error = QStringLiteral("The support server's answer is not readable");
        return std::nullopt;
    }
    return doc.object();
}

// All or nothing: one unreadable entry rejects the whole list, so no message is dropped silently.
// An empty array is a valid, empty list.
std::optional<QList<SupportChatMessage>> messageList(const QJsonValue& v)
{
    if (!v.isArray()) {
        return std::nullopt;
    }
    QList<SupportChatMessage> out;
    for (const QJsonValue& item : v.toArray()) {
        auto m = SupportChatMessage::fromJson(item);
        if (!m) {
            return std::nullopt;
        }
        out.append(*m);
    }
    return out;
}

// Even an empty object is written as {}, so the body is never empty and exchange adds the JSON
// content type.
HttpCall jsonPost(const QJsonObject& body)
{
    HttpCall call;
    call.verb = "POST";
    call.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return call;
}

HttpCall emptyPost()
{
    HttpCall call;
    call.verb = "POST";
    return call;
}

// The file's bytes travel from memory, so the last field, which sendFile fills with a path, stays
// empty.
HttpCall bundlePost(const QByteArray& name, const QString& fileName, const QByteArray& type,
                    const QByteArray& data)
{
    HttpCall call;
    call.verb = "POST";
    call.formParts = {FormPart{name, fileName, type, data, {}}};
    return call;
}

// For calls where the status alone matters: any 2xx gives true, and the body is not read.
// Otherwise the value stays unset and the error says why. Call and path come by value, because the
// coroutine may outlive the caller's temporaries.
QCoro::Task<SupportReply<bool>> runDone(HttpCall call, QString path)
{
    const SupportExchange e = co_await exchange(std::move(call), path);
    SupportReply<bool> reply;
    reply.error = failureOf(e);
    if (reply.error.isEmpty()) {
        reply.value = true;
    }
    co_return reply;
}

QCoro::Task<SupportReply<SupportChatMessage>> runMessage(HttpCall call, QString path)
{
    const SupportExchange e = co_await exchange(std::move(call), path);
    SupportReply<SupportChatMessage> reply;
    if (const auto o = answerObject(e, &reply.error)) {
        reply.value = SupportChatMessage::fromJson(o->value(QStringLiteral("message")));
        // A 2xx answer can still lack a readable message; without this text the reply would have
        // neither value nor error.
        if (!reply.value) {
            reply.error = QStringLiteral("The support server's answer holds no message");
        }
    }
    co_return reply;
}

// An unreadable package gives an empty version, which does not keep a conversation from opening.
QString appVersion()
{
    const PackageInfoResult info = platform::packageInfo().read();
    return info.ok ? info.version : QString();
}

// Id 0 means that no timer is armed. The id comes by value, so callers set m_badgeTimer to 0
// themselves.
void disarmBadge(int timerId)
{
    // After a reset the clock may be gone, and its timers with it.
    if (timerId != 0 && platform::registry().clock) {
        platform::registry().clock->cancel(timerId);
    }
}

} // namespace

bool SupportChatMessage::isImage() const
{
    // Goes by the declared type alone, and the case counts: "image/png" matches, "Image/png" does
    // not, and a message without a type is no image.
    return attachmentMime && attachmentMime->startsWith(QStringLiteral("image/"));
}

std::optional<SupportChatMessage> SupportChatMessage::fromJson(const QJsonValue& value)
{
    // toObject gives an empty object for anything else, so the lookups are harmless and the type
    // can be tested afterwards. Only id and sender_type are required.
    const QJsonObject o = value.toObject();
    const auto id = integerField(o, QStringLiteral("id"));
    const QJsonValue sender = o.value(QStringLiteral("sender_type"));
    if (!value.isObject() || !id || !sender.isString()) {
        return std::nullopt;
    }
    SupportChatMessage m;
    m.id = *id;
    m.senderType = sender.toString();
    m.senderName = textOrNull(o, QStringLiteral("sender_name"));
    m.body = textOrNull(o, QStringLiteral("body"));
    // Only a JSON true counts; 1 or "true" leaves the message without an attachment.
    m.hasAttachment = o.value(QStringLiteral("has_attachment")) == QJsonValue(true);
    m.attachmentName = textOrNull(o, QStringLiteral("attachment_name"));
    m.attachmentMime = textOrNull(o, QStringLiteral("attachment_mime"));
    m.createdAt = textOrNull(o, QStringLiteral("created_at"));
    return m;
}

bool SupportAccessState::isActive() const
{
    // A grant needs time left as well as its status. fromJson fills in 0 when seconds_left is
    // missing, so such a grant is not active.
    return status == QStringLiteral("granted") && secondsLeft > 0;
}

bool SupportAccessState::isPending() const
{
    return status == QStringLiteral("pending");
}

std::optional<SupportAccessState> SupportAccessState::fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const auto id = integerField(o, QStringLiteral("id"));
    const QJsonValue status = o.value(QStringLiteral("status"));
    const QJsonValue remote = o.value(QStringLiteral("remote_id"));
    // remote_id may be absent, null or text. Any other type, such as the number 7, rejects the
    // whole grant, and poll then fails with it.
    if (!value.isObject() || !id || !status.isString() ||
        (!remote.isUndefined() && !remote.isNull() && !remote.isString())) {
        return std::nullopt;
    }
    SupportAccessState s;
    s.id = *id;
    s.status = status.toString();
    // The defaults also replace values that are not whole numbers: a duration of 12.5 becomes 30
    // minutes.
    s.durationMinutes =
        static_cast<int>(integerField(o, QStringLiteral("duration_minutes")).value_or(30));
    s.secondsLeft = static_cast<int>(integerField(o, QStringLiteral("seconds_left")).value_or(0));
    return s;
}

std::optional<PendingDiag> PendingDiag::fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const auto id = integerField(o, QStringLiteral("id"));
    if (!value.isObject() || !id) {
        return std::nullopt;
    }
    PendingDiag d;
    d.id = *id;
    // Missing probes give an empty list, not a failure. Entries that are not strings are turned
    // into text, so 5 becomes "5".
    for (const QJsonValue& p : o.value(QStringLiteral("probes")).toArray()) {
        d.probes.append(p.isString() ? p.toString() : p.toVariant().toString());
    }
    return d;
}

SupportChatService& SupportChatService::instance()
{
    static SupportChatService service;
    // A second static registers the reset hook exactly once, on the first call. The hook can use
    // the service without capturing it, because that is static too.
    static const bool hooked = [] {
        platform::onReset([] {
            disarmBadge(service.m_badgeTimer);
            service.m_badgeTimer = 0;
            // Written directly and not through setUnreadCount, so a reset emits no
            // unreadCountChanged.
            service.m_unreadCount = 0;
            service.m_lastSeen = 0;
            service.m_refreshing = false;
            // A refresh still waiting for its answer compares this number with the one it started
            // with, and so drops a count from before the reset.
            ++service.m_generation;
            service.m_openPanel = nullptr;
        });
        return true;
    }();
    (void)hooked;
    return service;
}

QCoro::Task<SupportReply<SupportChatOpenResult>> SupportChatService::openConversation()
{
    const HttpCall call = jsonPost(QJsonObject{{QStringLiteral("app_version"), appVersion()},
                                               {QStringLiteral("platform"), kPlatform}});
    const SupportExchange e = co_await exchange(call, QStringLiteral("conversation"));
    SupportReply<SupportChatOpenResult> reply;
    const auto o = answerObject(e, &reply.error);
    if (!o) {
        co_return reply;
    }
    // A missing conversation becomes an empty object; its id is then none, and the check below
    // reports it.
    const QJsonObject conversation = o->value(QStringLiteral("conversation")).toObject();
    const auto id = integerField(conversation, QStringLiteral("id"));
    const QJsonValue status = conversation.value(QStringLiteral("status"));
    const auto messages = messageList(o->value(QStringLiteral("messages")));
    // Id, status and message list must all be there; a new conversation with an empty list passes.
    if (!id || !status.isString() || !messages) {
        reply.error = QStringLiteral("The support server's answer holds no conversation");
        co_return reply;
    }
    reply.value = SupportChatOpenResult{*id, status.toString(), *messages};
    co_return reply;
}

QCoro::Task<SupportReply<SupportChatPollResult>> SupportChatService::poll(qint64 conversationId,
                                                                          qint64 afterId)
{
    HttpCall call;
    call.verb = "GET";
    QString path =
        QStringLiteral("conversation/%1/messages?after_id=%2").arg(conversationId).arg(afterId);
    SupportExchange e = co_await exchange(call, path);
    SupportReply<SupportChatPollResult> reply;
    const auto o = answerObject(e, &reply.error);
    if (!o) {
        co_return reply;
    }
    const QJsonValue status =
        o->value(QStringLiteral("conversation")).toObject().value(QStringLiteral("status"));
    const auto messages = messageList(o->value(QStringLiteral("messages")));
    if (!status.isString() || !messages) {
        reply.error = QStringLiteral("The support server's answer holds no conversation");
        co_return reply;
    }
    SupportChatPollResult r;
    r.status = status.toString();
    r.messages = *messages;
    const QJsonValue access = o->value(QStringLiteral("access"));
    // An absent or null access means that there is no grant. An object that cannot be read fails
    // the whole poll, so a broken grant is not mistaken for none.
    if (access.isObject()) {
        r.access = SupportAccessState::fromJson(access);
        if (!r.access) {
            reply.error = QStringLiteral("The support server's access grant is not readable");
            co_return reply;
        }
    }
    const QJsonValue diag = o->value(QStringLiteral("pending_diag"));
    // Unlike access, an unreadable diagnostics request is left out, and the messages still reach
    // the caller.
    if (diag.isObject()) {
        r.pendingDiag = PendingDiag::fromJson(diag);
    }
    reply.value = r;
    // Reached only by a poll that succeeded; the failed ones return earlier and leave the badge
    // alone. m_lastSeen keeps its value until the next refreshBadge.
    setUnreadCount(0);
    co_return reply;
}

QCoro::Task<SupportReply<SupportChatMessage>> SupportChatService::sendText(qint64 conversationId,
                                                                           QString text)
{
    // The text goes out as given, while sendFile trims its own.
    const HttpCall call = jsonPost(QJsonObject{{QStringLiteral("body"), text}});
    const QString path = QStringLiteral("conversation/%1/messages").arg(conversationId);
    SupportReply<SupportChatMessage> reply = co_await runMessage(call, path);
    co_return reply;
}

QCoro::Task<SupportReply<SupportChatMessage>>
SupportChatService::sendFile(qint64 conversationId, QString filePath, QString text)
{
    HttpCall call;
    call.verb = "POST";
    const QString trimmed = text.trimmed();
    // Text of nothing but spaces adds no body part, so the file goes alone.
    if (!trimmed.isEmpty()) {
        call.formParts.append(FormPart{QByteArrayLiteral("body"), {}, {}, trimmed.toUtf8(), {}});
    }
    // Carries the path in place of the bytes, and only the last part of the path as the visible
    // name. The type is the same for every file.
    call.formParts.append(FormPart{QByteArrayLiteral("file"),
                                   QFileInfo(filePath).fileName(),
                                   QByteArrayLiteral("application/octet-stream"),
                                   {},
                                   filePath});
    const QString path = QStringLiteral("conversation/%1/messages").arg(conversationId);
    SupportReply<SupportChatMessage> reply = co_await runMessage(call, path);
    co_return reply;
}

QCoro::Task<SupportReply<bool>> SupportChatService::sendLog(qint64 conversationId,
                                                            QByteArray bundleJson)
{
    const HttpCall call = bundlePost(QByteArrayLiteral("bundle"), QStringLiteral("log.json"),
                                     QByteArrayLiteral("application/json"), bundleJson);
    SupportReply<bool> reply =
        co_await runDone(call, QStringLiteral("conversation/%1/send-log").arg(conversationId));
    co_return reply;
}

QCoro::Task<SupportReply<bool>> SupportChatService::uploadDiagnostics(qint64 diagnosticsId,
                                                                      QByteArray bundleJson)
{
    const HttpCall call = bundlePost(QByteArrayLiteral("bundle"), QStringLiteral("bundle.json"),
                                     QByteArrayLiteral("application/json"), bundleJson);
    SupportReply<bool> reply =
        co_await runDone(call, QStringLiteral("diag/%1/upload").arg(diagnosticsId));
    co_return reply;
}

QCoro::Task<SupportReply<bool>> SupportChatService::respondAccess(qint64 accessId, bool allow,
                                                                  std::optional<QString> platform)
{
    QJsonObject body{
        {QStringLiteral("decision"), allow ? QStringLiteral("allow") : QStringLiteral("deny")}};
    // Without a platform the key is left out of the JSON, not sent as null.
    if (platform) {
        body.insert(QStringLiteral("platform"), *platform);
    }
    const HttpCall call = jsonPost(body);
    SupportReply<bool> reply =
        co_await runDone(call, QStringLiteral("access/%1/respond").arg(accessId));
    co_return reply;
}

QCoro::Task<SupportReply<bool>> SupportChatService::endAccess(qint64 accessId)
{
    SupportReply<bool> reply =
        co_await runDone(emptyPost(), QStringLiteral("access/%1/end").arg(accessId));
    co_return reply;
}

QCoro::Task<SupportReply<bool>> SupportChatService::closeConversation(qint64 conversationId)
{
    SupportReply<bool> reply =
        co_await runDone(emptyPost(), QStringLiteral("conversation/%1/close").arg(conversationId));
    co_return reply;
}

// Has three results: an error when the exchange failed, true while the server reports the access
// as active, and false when it does not. The caller can thus tell a lost frame from an ended
// access.
QCoro::Task<SupportReply<bool>> SupportChatService::uploadScreenFrame(qint64 accessId,
                                                                      QByteArray png)
{
    const HttpCall call = bundlePost(QByteArrayLiteral("frame"), QStringLiteral("frame.png"),
                                     QByteArrayLiteral("image/png"), png);
    const SupportExchange e =
        co_await exchange(call, QStringLiteral("access/%1/frame").arg(accessId));
    SupportReply<bool> reply;
    reply.error = failureOf(e);
    if (reply.error.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(e.answer.body);
        // A 2xx answer that is no object, or whose "active" is anything but a JSON true, gives
        // false without an error.
        reply.value =
            doc.isObject() && doc.object().value(QStringLiteral("active")) == QJsonValue(true);
    }
    co_return reply;
}

SupportAttachmentRequest SupportChatService::attachmentRequest(qint64 messageId) const
{
    // Only describes the download, with address and credential; nothing is sent from here. The
    // credential is the one held at this moment, so a request kept for later can carry an old one.
    SupportAttachmentRequest r;
    r.url = QUrl(BooksServer::baseUrl() + kSupportPath +
                 QStringLiteral("attachment/%1").arg(messageId));
    QByteArray credential = currentCredential().toUtf8();
    if (credential.isNull()) {
        credential = QByteArray("", 0);
    }
    r.headers.append({QByteArrayLiteral("Authorization"), credential});
    return r;
}

void SupportChatService::setOpenPanelCallback(std::function<void()> callback)
{
    // An empty function is allowed and turns the automatic opening off, since refreshBadge tests
    // it before the call.
    m_openPanel = std::move(callback);
}

void SupportChatService::setUnreadCount(int count)
{
    // Repeated values stay quiet, so each poll can set 0 without a signal. The count is stored
    // before the signal, so a slot that reads it sees the new one.
    if (m_unreadCount != count) {
        m_unreadCount = count;
        emit unreadCountChanged(count);
    }
}

void SupportChatService::armBadgeTimer()
{
    // The clock fires once per call, so the callback arms the next shot itself. It does so before
    // the refresh, which means that m_badgeTimer already holds the new id if the refresh leads to
    // a stop.
    m_badgeTimer =
        platform::clock().singleShot(kBadgeInterval, QCoreApplication::instance(), [this] {
            armBadgeTimer(); // periodic: the next refresh is due 25 s after this one
            refreshBadge();
        });
}

void SupportChatService::startBadgePolling()
{
    // A second start keeps the running timer and its generation and only asks for a refresh now,
    // so two timers never run side by side.
    if (m_badgeTimer == 0) {
        ++m_generation;
        armBadgeTimer();
    }
    refreshBadge();
}

void SupportChatService::stopBadgePolling()
{
    disarmBadge(m_badgeTimer);
    m_badgeTimer = 0;
    // Cleared so that a restart can refresh at once, even if an older request is still on its way.
    // The new generation keeps that request's count out of the badge.
    m_refreshing = false;
    ++m_generation;
}

QCoro::Task<void> SupportChatService::refreshBadge()
{
    SupportChatService& self = instance();
    // A tick that finds a request under way is skipped, not queued; the next one tries again.
    // Without a credential nothing is sent.
    if (self.m_refreshing || currentCredential().isEmpty()) {
        co_return;
    }
    self.m_refreshing = true;
    // Remembered before the wait, to tell afterwards whether a stop, restart or reset came in
    // between.
    const int generation = self.m_generation;
    try {
        HttpCall call;
        call.verb = "GET";
        const SupportExchange e = co_await exchange(call, QStringLiteral("unread"));
        if (e.refused.isEmpty() && e.answer.outcome == HttpAnswer::Outcome::Answered &&
            e.answer.status == 401) {
            // The session-end check decides: only a 401 for the credential still held signs out.
            const QString body = QString::fromUtf8(e.answer.body);
            const std::optional<QString> carried = e.credential;
            // This path returns before the release at the end, so the flag is released here, ahead
            // of the wait for the session check.
            self.m_refreshing = false;
            co_await SessionExpiry::report(body, 401, carried);
            co_return;
        }
        QString error;
        const auto o = answerObject(e, &error);
        // Success has to be the number 1; a JSON true does not match. A failed or stale answer
        // leaves the badge as it was.
        if (o && self.m_generation == generation &&
            o->value(QStringLiteral("success")) == QJsonValue(1)) {
            const int count =
                static_cast<int>(integerField(*o, QStringLiteral("customer_unread")).value_or(0));
            self.setUnreadCount(count);
            // Worked out before m_lastSeen is overwritten. Only a step up from zero opens the
            // panel: 0 to 3 does, 3 to 5 does not, and after a refresh that found 0, a 1 does
            // again. m_unreadCount would not serve here, because poll sets it to 0 between
            // refreshes.
            const bool rose = count > 0 && self.m_lastSeen == 0;
            self.m_lastSeen = count;
            if (rose && !isSupportChatPanelOpen() && self.m_openPanel) {
                self.m_openPanel();
            }
        }
    } catch (const std::exception& ex) {
        // The timer and startBadgePolling drop the returned task, so an exception would reach
        // nobody. It ends as a warning, and the flag is still released below.
        qWarning().noquote() << QStringLiteral("Support badge refresh failed: ") +
                                    QString::fromUtf8(ex.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Support badge refresh failed");
    }
    // After a stop or reset the flag may already belong to a newer refresh, so only the same
    // generation clears it.
    if (self.m_generation == generation) {
        self.m_refreshing = false;
    }
}
