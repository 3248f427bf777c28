// Saved documents' audit stamps, the audited mark and the transactions related to them
// (documents/<id>/stamp, documents/<id>/audited, documents/<id>/related). Each stamp answers
// `can_mark` for the person asking, and the mark itself is refused (403) to anyone not allowed,
// whatever the program showed them.

#include "books_backend/books_backend.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace books {

namespace {

// The one business whose documents are kept here; a request for any other is answered as if the
// document did not exist.
constexpr int kDocumentsBusiness = 1;

// Invoice INV-1043 of 112.00: a 50.00 payment, a 10.00 payment returned, a credit note's 20.00
// applied; entered by the clerk (a UTC time) and last edited by the bookkeeper (a time without a
// zone), not audited yet.
QJsonObject demoInvoiceStamp()
{
    return QJsonObject{{QStringLiteral("created_by"), QStringLiteral("Cleo")},
                       {QStringLiteral("created_at"), QStringLiteral("2026-12-14T15:05:00Z")},
                       {QStringLiteral("modified_by"), QStringLiteral("Bea")},
                       {QStringLiteral("modified_at"), QStringLiteral("2026-12-15 16:20:00")},
                       {QStringLiteral("modified_on"), QStringLiteral("Back office")},
                       {QStringLiteral("audited"), false}};
}

// Paid is 50.00 - 10.00 + 20.00 = 60.00, which leaves 112.00 - 60.00 = 52.00. Some amounts and ids
// are numbers and others are strings, so a reader of this answer has to accept both forms.
QJsonObject demoInvoiceRelated()
{
    const QJsonObject document{{QStringLiteral("number"), QStringLiteral("INV-1043")},
                               {QStringLiteral("amount"), 112.0},
                               {QStringLiteral("paid"), QStringLiteral("60.00")},
                               {QStringLiteral("balance"), 52.0}};
    const QJsonArray related{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("Payment")},
                    {QStringLiteral("payment_id"), 501},
                    {QStringLiteral("number"), QStringLiteral("PAY-0501")},
                    {QStringLiteral("date"), QStringLiteral("2026-12-14 15:10:00")},
                    {QStringLiteral("amount"), 50.0},
                    {QStringLiteral("is_return"), false}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("Payment")},
                    {QStringLiteral("payment_id"), QStringLiteral("502")},
                    {QStringLiteral("number"), QStringLiteral("PAY-0502")},
                    {QStringLiteral("date"), QStringLiteral("2026-12-15 09:30:00")},
                    {QStringLiteral("amount"), QStringLiteral("10.00")},
                    {QStringLiteral("is_return"), true}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("Credit applied")},
                    {QStringLiteral("source_type"), QStringLiteral("Credit note")},
                    {QStringLiteral("document_id"), 1050},
                    {QStringLiteral("number"), QStringLiteral("CN-1050")},
                    {QStringLiteral("date"), QStringLiteral("2026-12-16 11:00:00")},
                    {QStringLiteral("amount"), 20.0},
                    {QStringLiteral("is_return"), false}}};
    // Repeats the created and modified people and times of demoInvoiceStamp, though the created
    // time has no zone here. Keep the two in step.
    const QJsonArray log{QJsonObject{{QStringLiteral("at"), QStringLiteral("2026-12-14 15:05:00")},
                                     {QStringLiteral("who"), QStringLiteral("Cleo")}},
                         QJsonObject{{QStringLiteral("at"), QStringLiteral("2026-12-15 16:20:00")},
                                     {QStringLiteral("who"), QStringLiteral("Bea")}}};
    return QJsonObject{{QStringLiteral("document"), document},
                       {QStringLiteral("related"), related},
                       {QStringLiteral("log"), log}};
}

// Serves both an unknown id and another business's request, so the two cannot be told apart from
// the answer.
Answer documentMissing()
{
    return Answer::json(404, QJsonObject{{QStringLiteral("success"), false},
                                         {QStringLiteral("msg"),
                                          QStringLiteral("Document not found.")}});
}

} // namespace

// The state behind all document calls. An id in stamps is what makes a document exist; related is
// only read once that has been checked.
struct BooksBackend::DocumentBook {
    QHash<qint64, QJsonObject> stamps;
    QHash<qint64, QJsonObject> related;
    QSet<QString> markers; // sign-in names (lower case) and bare credentials
};

// Creates the book on first use and fills it with the demo invoice and the bookkeeper's right to
// mark. All access goes through here, so the demo entries are in place before anything is added,
// replaced or removed.
BooksBackend::DocumentBook& BooksBackend::documentBook() const
{
    // The const readers may be the first to need the book, so constness is cast away to let them
    // create it.
    auto& book = const_cast<BooksBackend*>(this)->m_documentBook;
    // Filled once only; filling it again would undo marks and rights changed since.
    if (!book) {
        book = std::make_shared<DocumentBook>();
        book->stamps.insert(1043, demoInvoiceStamp());
        book->related.insert(1043, demoInvoiceRelated());
        book->markers.insert(QStringLiteral("books@demo.test"));
    }
    return *book;
}

// Sets both entries together, so a document with a stamp also has its related data. An id already
// present is replaced, the demo invoice included.
void BooksBackend::addDocument(qint64 id, const QJsonObject& stamp, const QJsonObject& related)
{
    documentBook().stamps.insert(id, stamp);
    documentBook().related.insert(id, related);
}

// Grants or withdraws the right to change the audited mark. Withdrawing it from someone who never
// had it does nothing.
void BooksBackend::allowAuditMark(const QString& who, bool allowed)
{
    const QString key = who.contains(QLatin1Char(' ')) ? who : who.toLower();
    if (allowed) {
        documentBook().markers.insert(key);
    } else {
        documentBook().markers.remove(key);
    }
}

// Returns a copy of the stored stamp, or nullopt for an unknown id. It has no can_mark unless the
// stamp was added with one, because that is worked out per request.
std::optional<QJsonObject> BooksBackend::documentStampOf(qint64 id) const
{
    const DocumentBook& book = documentBook();
    if (!book.stamps.contains(id)) {
        return std::nullopt;
    }
    return book.stamps.value(id);
}

// Handles the three document paths and returns nullopt for other paths, leaving them to the
// caller. The checks run in a fixed order: the document exists (404), the method fits (405), the
// person may mark (403), the body is valid (422). Nothing is stored until all four have passed.
std::optional<Answer> BooksBackend::documentAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request, int business)
{
    // Static, so the pattern is compiled once and not per request. The anchors keep longer paths
    // that merely contain this shape from matching.
    static const QRegularExpression shape(QStringLiteral("^documents/(\\d+)/(stamp|audited|related)$"));
    const QRegularExpressionMatch m = shape.match(path);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    DocumentBook& book = documentBook();
    // Digits too large for a qint64 give 0 here, which is then looked up like any other id.
    const qint64 id = m.captured(1).toLongLong();
    const QString leaf = m.captured(2);
    if (business != kDocumentsBusiness || !book.stamps.contains(id)) {
        return documentMissing();
    }
    const DemoUser* user = userOf(request);
    const QString credential = QString::fromUtf8(request.value("Authorization"));
    // The right comes from either the signed-in user's name or the whole header value. The second
    // way works even when userOf finds no user, so user may be null from here on.
    const bool mayMark = (user && book.markers.contains(user->username.toLower())) ||
                         book.markers.contains(credential);
    // A copy, so one person's can_mark is never written into the stamp that others will read.
    QJsonObject stamp = book.stamps.value(id);
    stamp.insert(QStringLiteral("can_mark"), mayMark);
    if (method == "GET" && leaf == QStringLiteral("stamp")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), stamp}});
    }
    if (method == "GET" && leaf == QStringLiteral("related")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), book.related.value(id)}});
    }
    // Whatever is left must be a POST to audited; a GET of audited or a POST to stamp ends here.
    if (method != "POST" || leaf != QStringLiteral("audited")) {
        return Answer::json(405, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Method not allowed.")}});
    }
    // Checked again on the server and before the body is read, so someone without the right learns
    // nothing about whether their body was valid.
    if (!mayMark) {
        return Answer::json(403, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Only an accountant may change the "
                                                             "audited mark.")}});
    }
    const QJsonDocument doc = QJsonDocument::fromJson(request.body());
    const QJsonValue audited = doc.object().value(QStringLiteral("audited"));
    // A body that is not JSON parses to a null document and fails isObject. Only a real boolean is
    // taken: 1 or "true" gets 422 and is not converted.
    if (!doc.isObject() || !audited.isBool()) {
        return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("audited must be true or false.")}});
    }
    // A reference into the hash, unlike the copy above, so the changes below are kept. The id was
    // checked earlier, so operator[] does not create an empty entry.
    QJsonObject& kept = book.stamps[id];
    kept.insert(QStringLiteral("audited"), audited.toBool());
    if (audited.toBool()) {
        const QString name = user && !user->firstName.isEmpty() ? user->firstName : QString();
        // Someone marking by bare credential has no first name to record. An earlier auditor's
        // name is removed then, or it would stand beside the new time.
        if (name.isEmpty()) {
            kept.remove(QStringLiteral("audited_by"));
        } else {
            kept.insert(QStringLiteral("audited_by"), name);
        }
        // Marking an audited document again renews the time. It is UTC in ISO form, so it ends in
        // Z.
        kept.insert(QStringLiteral("audited_at"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    } else {
        // Name and time go together with the mark, so an unaudited stamp shows neither.
        kept.remove(QStringLiteral("audited_by"));
        kept.remove(QStringLiteral("audited_at"));
    }
    // Copied after the change so that the caller gets the new state. can_mark can be set to true
    // outright, as anyone without the right was turned away above.
    QJsonObject answer = kept;
    answer.insert(QStringLiteral("can_mark"), true);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"),
                                          audited.toBool() ? QStringLiteral("Marked audited.")
                                                           : QStringLiteral("Audited mark cleared.")},
                                         {QStringLiteral("data"), answer}});
}

} // namespace books
