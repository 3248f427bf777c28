/*
 * Runs a live-support chat held in memory, and parses the multipart forms in which files reach it.
 * Requests enter through answer, which picks a branch by method and path, looks up the
 * conversation, grant or message by the id in the path, and gives another credential's item the
 * same 404 as a missing one. Calls from outside and the demo agent change the same conversations,
 * so what they raise appears in the next poll. Uploads, frames and decisions are also appended to
 * record lists. References into the conversation and message lists may dangle once the list they
 * point into grows.
 */
#include "books_backend/books_support.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QUrlQuery>

namespace books {

namespace {

Answer notFound()
{
    return Answer::json(404,
                        QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}});
}

// Success is inserted last, so it overrides a field of that name in extra.
Answer ok(const QJsonObject& extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("success"), 1);
    return Answer::json(200, o);
}

QJsonValue textOrNull(const QString& s)
{
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// The file's bytes are not included: the client fetches them separately through "attachment/" with
// this message's id.
QJsonObject messageJson(const SupportDesk::Message& m)
{
    const bool attached = !m.attachmentName.isEmpty();
    return QJsonObject{{QStringLiteral("id"), m.id},
                       {QStringLiteral("sender_type"), m.senderType},
                       {QStringLiteral("sender_name"), textOrNull(m.senderName)},
                       {QStringLiteral("body"), textOrNull(m.body)},
                       {QStringLiteral("has_attachment"), attached},
                       {QStringLiteral("attachment_name"), textOrNull(m.attachmentName)},
                       {QStringLiteral("attachment_mime"), textOrNull(m.attachmentMime)},
                       {QStringLiteral("created_at"), m.createdAt}};
}

// Quotes are removed only as a pair, and escapes are undone only inside them. The size test keeps
// a lone quote from counting as both ends.
QByteArray unquote(QByteArray v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) {
        v = v.mid(1, v.size() - 2);
        v.replace("\\\"", "\"");
        v.replace("\\\\", "\\");
    }
    return v;
}

// A parameter of a header value such as `form-data; name="file"; filename="a.png"`.
QByteArray headerParameter(const QByteArray& value, const QByteArray& name)
{
    for (const QByteArray& piece : value.split(';')) {
        const QByteArray p = piece.trimmed();
        const int eq = p.indexOf('=');
        // Pieces without "=", such as the leading form-data, are passed over. Only the header's
        // side is lowered, so callers must pass name in lower case.
        if (eq > 0 && p.left(eq).trimmed().toLower() == name) {
            return unquote(p.mid(eq + 1));
        }
    }
    return {};
}

// Splits "12/messages" into 12 and "messages"; a bare "12" leaves rest empty. When the first
// segment is not a number, rest is not touched.
std::optional<qint64> leadingId(const QString& path, QString* rest)
{
    const int slash = path.indexOf(QLatin1Char('/'));
    bool okId = false;
    const qint64 id = path.left(slash < 0 ? path.size() : slash).toLongLong(&okId);
    if (!okId) {
        return std::nullopt;
    }
    *rest = slash < 0 ? QString() : path.mid(slash + 1);
    return id;
}

} // namespace

// Walks from delimiter to delimiter. Each round starts with at on a delimiter and ends with it on
// the next one, and a body cut off midway still yields the parts completed before the cut.
QList<FormField> parseMultipart(const QByteArray& contentType, const QByteArray& body)
{
    QList<FormField> fields;
    if (!contentType.toLower().startsWith("multipart/form-data")) {
        return fields;
    }
    // Read from the original header, not the lowered copy, because the boundary must match the
    // body's bytes exactly, including case.
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty()) {
        return fields;
    }
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        qsizetype start = at + delimiter.size();
        if (body.mid(start, 2) == "--") {
            break; // the closing delimiter
        }
        // The part begins after the line end that follows the delimiter, so padding on that line
        // is skipped.
        start = body.indexOf("\r\n", start);
        if (start < 0) {
            break;
        }
        start += 2;
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the data while preserving a newline that ends the file itself.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0) {
            break;
        }
        const QByteArray part = body.mid(start, next - start);
        // The first blank line divides headers from data. A part without one is dropped.
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split >= 0) {
            FormField f;
            // Splitting at the line feed leaves a carriage return on each line, which the trimming
            // below removes.
            for (const QByteArray& line : part.left(split).split('\n')) {
                const int colon = line.indexOf(':');
                if (colon < 0) {
                    continue;
                }
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-disposition") {
                    f.name = headerParameter(value, "name");
                    f.fileName = QString::fromUtf8(headerParameter(value, "filename"));
                } else if (name == "content-type") {
                    f.contentType = value;
                }
            }
            f.data = part.mid(split + 4);
            fields.append(f);
        }
        // Steps over the two bytes of the line break, so at lands on the delimiter itself.
        at = next + 2;
    }
    return fields;
}

// Whole seconds left, never below zero: with 900 granted, 100.9 seconds later 800 remain. The
// status stays "granted" when time runs out, so this value, not the status, tells whether a grant
// is still running.
int SupportDesk::secondsLeft(const Access& a)
{
    if (a.status != QStringLiteral("granted")) {
        return 0;
    }
    const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - a.grantedAtMs) / 1000;
    return static_cast<int>(std::max<qint64>(0, a.grantedSeconds - elapsed));
}

SupportDesk::Conversation* SupportDesk::conversationById(qint64 id)
{
    for (Conversation& c : m_conversations) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The cast only lets the const version share the lookup, which changes nothing.
const SupportDesk::Conversation* SupportDesk::conversation(qint64 id) const
{
    return const_cast<SupportDesk*>(this)->conversationById(id);
}

// Searches from the newest backwards. 0 can stand for "none" because the counter is raised before
// use, so ids start at 1.
qint64 SupportDesk::conversationOf(const QString& credential) const
{
    for (auto it = m_conversations.crbegin(); it != m_conversations.crend(); ++it) {
        if (it->credential == credential && it->status != QStringLiteral("closed")) {
            return it->id;
        }
    }
    return 0;
}

// With no open conversation the id is 0, which matches nothing, and a new one is made. After a
// close, the credential therefore gets a fresh id and an empty history.
SupportDesk::Conversation& SupportDesk::openFor(const QString& credential)
{
    if (Conversation* c = conversationById(conversationOf(credential))) {
        return *c;
    }
    Conversation c;
    c.id = ++m_nextConversation;
    c.credential = credential;
    m_conversations.append(c);
    return m_conversations.last();
}

// Finds only the current grant of each conversation, as a new request overwrites the one before.
// The owner is written only on a match.
SupportDesk::Access* SupportDesk::accessById(qint64 id, Conversation** owner)
{
    for (Conversation& c : m_conversations) {
        if (c.access && c.access->id == id) {
            if (owner) {
                *owner = &c;
            }
            return &*c.access;
        }
    }
    return nullptr;
}

// One counter serves all conversations, so a message id is unique across the desk, which the
// attachment lookup depends on. Finish using the returned reference before adding another message
// to the conversation.
SupportDesk::Message& SupportDesk::addMessage(Conversation& c, const QString& senderType,
                                              const QString& name, const QString& body)
{
    Message m;
    m.id = ++m_nextMessage;
    m.senderType = senderType;
    m.senderName = name;
    m.body = body;
    m.createdAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    c.messages.append(m);
    return c.messages.last();
}

qint64 SupportDesk::addAgentMessage(const QString& credential, const QString& body,
                                    const QString& name)
{
    Conversation& c = openFor(credential);
    return addMessage(c, QStringLiteral("agent"), name, body).id;
}

qint64 SupportDesk::addSystemMessage(qint64 conversationId, const QString& body)
{
    Conversation* c = conversationById(conversationId);
    return c ? addMessage(*c, QStringLiteral("system"), QString(), body).id : 0;
}

// The text is stored unchecked; conversationOf treats everything except "closed" as open.
void SupportDesk::setStatus(qint64 conversationId, const QString& status)
{
    if (Conversation* c = conversationById(conversationId)) {
        c->status = status;
    }
}

qint64 SupportDesk::requestAccess(qint64 conversationId, int durationMinutes)
{
    Conversation* c = conversationById(conversationId);
    if (!c) {
        return 0;
    }
    Access a;
    a.id = ++m_nextAccess;
    a.durationMinutes = durationMinutes;
    // Replaces an earlier grant, even a running one, whose id then no longer resolves. The new one
    // is pending and has no time until it is allowed.
    c->access = a;
    return a.id;
}

void SupportDesk::setAccessStatus(qint64 accessId, const QString& status, int secondsLeftNow)
{
    if (Access* a = accessById(accessId)) {
        a->status = status;
        // The countdown restarts at this call. The seconds matter only for "granted", since
        // secondsLeft gives 0 for other statuses.
        a->grantedAtMs = QDateTime::currentMSecsSinceEpoch();
        a->grantedSeconds = secondsLeftNow;
    }
}

void SupportDesk::setAccessOverride(qint64 conversationId, std::optional<QJsonObject> access)
{
    if (Conversation* c = conversationById(conversationId)) {
        // An empty optional removes the override, and polls show the real grant again.
        c->accessOverride = std::move(access);
    }
}

qint64 SupportDesk::requestDiagnostics(qint64 conversationId, const QStringList& probes)
{
    Conversation* c = conversationById(conversationId);
    if (!c) {
        return 0;
    }
    const qint64 id = ++m_nextDiag;
    // Only one request can be pending per conversation. A newer one replaces it, and an upload for
    // the older id then gets a 404.
    c->pendingDiag = QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("probes"), QJsonArray::fromStringList(probes)}};
    return id;
}

QJsonObject SupportDesk::accessJson(const Conversation& c) const
{
    if (c.accessOverride) {
        return *c.accessOverride;
    }
    // Needs a grant when no override is set; the messages poll checks for either before calling.
    const Access& a = *c.access;
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("status"), a.status},
                       {QStringLiteral("duration_minutes"), a.durationMinutes},
                       {QStringLiteral("seconds_left"), secondsLeft(a)}};
}

void SupportDesk::agentReply(Conversation& c, const QString& body)
{
    if (!m_demoAgent) {
        return;
    }
    const QString lower = body.toLower();
    // Tested before "log", so a message with both words only raises the screen request. These are
    // substring matches: "login" counts as "log".
    if (lower.contains(QStringLiteral("screen"))) {
        addMessage(c, QStringLiteral("agent"), QStringLiteral("Mia"),
                   QStringLiteral("Could I take a look at your screen? Please allow the request."));
        requestAccess(c.id, 15);
    } else if (lower.contains(QStringLiteral("log"))) {
        addMessage(c, QStringLiteral("agent"), QStringLiteral("Mia"),
                   QStringLiteral("Thanks — I am collecting a few diagnostics from your till."));
        requestDiagnostics(
            c.id, {QStringLiteral("system"), QStringLiteral("printer"), QStringLiteral("network")});
    } else {
        addMessage(c, QStringLiteral("agent"), QStringLiteral("Mia"),
                   QStringLiteral("Thanks, got it — looking into it now."));
    }
}

Answer SupportDesk::answer(const QByteArray& method, const QString& path,
                           const QHttpServerRequest& request, const QString& credential)
{
    const QByteArray contentType = request.value("Content-Type");
    if (method == "GET" && path == QStringLiteral("unread")) {
        // Greets before counting, so the poll that triggers the greeting already reports it as
        // unread.
        if (m_demoAgent && !credential.isEmpty() && !m_greeted.contains(credential)) {
            m_greeted.append(credential);
            addAgentMessage(credential,
                            QStringLiteral("Hi! I'm Mia from KavroBooks Support. "
                                           "Write to me here whenever you need a hand."));
        }
        int unread = 0;
        if (const Conversation* c = conversation(conversationOf(credential))) {
            for (const Message& m : c->messages) {
                // System messages count as unread along with the agent's; the customer's own do
                // not.
                if (m.senderType != QStringLiteral("customer") && m.id > c->readUpTo) {
                    ++unread;
                }
            }
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("customer_unread"), unread}});
    }
    if (method == "POST" && path == QStringLiteral("conversation")) {
        m_opens.append(QJsonDocument::fromJson(request.body()).object());
        Conversation& c = openFor(credential);
        // Opening returns the whole history but leaves readUpTo alone, so the messages stay unread
        // until they are polled.
        QJsonArray messages;
        for (const Message& m : c.messages) {
            messages.append(messageJson(m));
        }
        return ok(QJsonObject{
            {QStringLiteral("conversation"),
             QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("status"), c.status}}},
            {QStringLiteral("messages"), messages}});
    }
    if (path.startsWith(QStringLiteral("conversation/"))) {
        QString rest;
        const auto id = leadingId(path.mid(13), &rest);
        Conversation* c = id ? conversationById(*id) : nullptr;
        if (!c || c->credential != credential) {
            return notFound();
        }
        if (method == "GET" && rest == QStringLiteral("messages")) {
            // A missing or malformed after_id becomes 0, which returns all messages.
            const qint64 after =
                QUrlQuery(request.url()).queryItemValue(QStringLiteral("after_id")).toLongLong();
            QJsonArray messages;
            for (const Message& m : c->messages) {
                if (m.id > after) {
                    messages.append(messageJson(m));
                }
                // Runs for skipped messages too, so a poll marks the whole conversation as read
                // whatever after_id was.
                c->readUpTo = std::max(c->readUpTo, m.id);
            }
            QJsonObject o{
                {QStringLiteral("success"), 1},
                {QStringLiteral("conversation"),
                 QJsonObject{{QStringLiteral("id"), c->id}, {QStringLiteral("status"), c->status}}},
                {QStringLiteral("messages"), messages}};
            if (c->access || c->accessOverride) {
                o.insert(QStringLiteral("access"), accessJson(*c));
            }
            // Repeated in each poll until a bundle is uploaded for it.
            if (c->pendingDiag) {
                o.insert(QStringLiteral("pending_diag"), *c->pendingDiag);
            }
            return Answer::json(200, o);
        }
        if (method == "POST" && rest == QStringLiteral("messages")) {
            QString body;
            FormField file;
            const QList<FormField> fields = parseMultipart(contentType, request.body());
            // No form fields means the body is read as JSON instead, so plain text messages need
            // no multipart form.
            if (fields.isEmpty()) {
                body = QJsonDocument::fromJson(request.body())
                           .object()
                           .value(QStringLiteral("body"))
                           .toString();
            }
            for (const FormField& f : fields) {
                if (f.name == "body") {
                    body = QString::fromUtf8(f.data);
                } else if (f.name == "file") {
                    file = f;
                }
            }
            // A file without text is enough, but it must have a file name; a nameless one counts
            // as no file.
            if (body.trimmed().isEmpty() && file.fileName.isEmpty()) {
                return Answer::json(
                    422, QJsonObject{{QStringLiteral("message"),
                                      QStringLiteral("Write a message or attach a file.")}});
            }
            // Writing to a closed conversation opens it again.
            c->status = QStringLiteral("open");
            Message& m = addMessage(*c, QStringLiteral("customer"), QString(), body);
            if (!file.fileName.isEmpty()) {
                m.attachmentName = file.fileName;
                m.attachment = file.data;
                // The type is worked out from the file's name and bytes; the type declared in the
                // form is not used.
                m.attachmentMime =
                    QMimeDatabase().mimeTypeForFileNameAndData(file.fileName, file.data).name();
            }
            // Built before agentReply, which may append to the same list and leave m dangling.
            const QJsonObject sent = messageJson(m);
            // Sending also marks everything before it as read. The demo agent's reply comes after
            // this and gets a higher id, so it stays unread.
            c->readUpTo = std::max(c->readUpTo, m.id);
            agentReply(*c, body);
            return ok(QJsonObject{{QStringLiteral("message"), sent}});
        }
        if (method == "POST" && rest == QStringLiteral("send-log")) {
            for (const FormField& f : parseMultipart(contentType, request.body())) {
                if (f.name == "bundle") {
                    // The first bundle field ends the request. Data that is not a JSON object is
                    // recorded as an empty one.
                    m_logs.append({c->id, f.fileName, QJsonDocument::fromJson(f.data).object()});
                    addMessage(*c, QStringLiteral("system"), QString(),
                               QStringLiteral("Diagnostics log received."));
                    return ok();
                }
            }
            return Answer::json(
                422, QJsonObject{{QStringLiteral("message"), QStringLiteral("No bundle.")}});
        }
        if (method == "POST" && rest == QStringLiteral("close")) {
            c->status = QStringLiteral("closed");
            return ok();
        }
        return notFound();
    }
    if (method == "POST" && path.startsWith(QStringLiteral("diag/"))) {
        QString rest;
        const auto id = leadingId(path.mid(5), &rest);
        for (Conversation& c : m_conversations) {
            // The id must be the one still pending in a conversation of this credential, so an
            // outdated or finished request falls through to the 404.
            if (id && rest == QStringLiteral("upload") && c.credential == credential &&
                c.pendingDiag && c.pendingDiag->value(QStringLiteral("id")).toInteger() == *id) {
                for (const FormField& f : parseMultipart(contentType, request.body())) {
                    if (f.name == "bundle") {
                        m_bundles.append(
                            {*id, f.fileName, QJsonDocument::fromJson(f.data).object()});
                        // Cleared only once a bundle has arrived: a form without one leaves the
                        // request pending for another try, while a repeat after success gets a
                        // 404.
                        c.pendingDiag.reset();
                        return ok();
                    }
                }
                return Answer::json(
                    422, QJsonObject{{QStringLiteral("message"), QStringLiteral("No bundle.")}});
            }
        }
        return notFound();
    }
    if (method == "POST" && path.startsWith(QStringLiteral("access/"))) {
        QString rest;
        const auto id = leadingId(path.mid(7), &rest);
        Conversation* owner = nullptr;
        Access* a = id ? accessById(*id, &owner) : nullptr;
        // A match always sets owner, so it can be read once a is known to be non-null.
        if (!a || owner->credential != credential) {
            return notFound();
        }
        if (rest == QStringLiteral("respond")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
            // Recorded before the decision is read, so refusals and malformed replies are kept as
            // well.
            m_responses.append({a->id, body});
            // Only the exact word "allow" grants access; a missing or different decision denies
            // it.
            if (body.value(QStringLiteral("decision")).toString() == QStringLiteral("allow")) {
                a->status = QStringLiteral("granted");
                a->grantedAtMs = QDateTime::currentMSecsSinceEpoch();
                // Time runs from the moment of consent, not from the request: 15 minutes become
                // 900 seconds from now.
                a->grantedSeconds = a->durationMinutes * 60;
            } else {
                a->status = QStringLiteral("denied");
            }
            return ok();
        }
        if (rest == QStringLiteral("end")) {
            m_ends.append(a->id);
            a->status = QStringLiteral("ended");
            return ok();
        }
        if (rest == QStringLiteral("frame")) {
            // False once the viewer is closed, the time has run out or the grant is not "granted".
            // Frames are recorded either way, together with the answer they got.
            const bool active = m_framesWanted && secondsLeft(*a) > 0;
            for (const FormField& f : parseMultipart(contentType, request.body())) {
                if (f.name == "frame") {
                    m_frames.append({a->id, f.data, active});
                }
            }
            return Answer::json(200, QJsonObject{{QStringLiteral("active"), active}});
        }
        return notFound();
    }
    if (method == "GET" && path.startsWith(QStringLiteral("attachment/"))) {
        QString rest;
        const auto id = leadingId(path.mid(11), &rest);
        for (const Conversation& c : m_conversations) {
            for (const Message& m : c.messages) {
                // The id in the path is the message's own, and a message without a file is treated
                // as not found.
                if (id && m.id == *id && !m.attachmentName.isEmpty()) {
                    if (c.credential != credential) {
                        return notFound();
                    }
                    return Answer::text(200, m.attachment, m.attachmentMime.toUtf8());
                }
            }
        }
        return notFound();
    }
    return notFound();
}

} // namespace books
