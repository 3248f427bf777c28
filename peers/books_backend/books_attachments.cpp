// Files attached to books records and the company's document centre:
// - POST `attachments` (multipart: model_type, model_id, optional description, file part `file`)
//   keeps the file in memory and links it to the record;
// - GET `attachments?model_type&model_id` lists a record's files, GET `attachments/counts
//   ?model_type` counts them per record, GET `attachments/<id>/download` answers the bytes;
// - DELETE `attachments/<id>[?reason=]` detaches: the file stays in the register, listed with
//   `include_removed=1` together with who detached it and why;
// - POST `attachments/<id>/details` {description, keywords}; POST `attachments/link`
//   {media_id, model_type, model_id} links a document-centre file to a record;
// - GET `attachments/register?side[&q][&from][&to][&include_removed=1]`: the document centre.
// Failures are set per path with setAnswer/script (a non-JSON 200, `success` 0 without `msg`, a
// 500 with `msg`, a late answer, a closing-date refusal).
// The first café's books hold a bill (purchase 3) with a PDF and a photo, and twelve more files.

#include "books_backend/books_backend.h"
#include "books_backend/books_support.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

// One file of the register, bytes included. It knows nothing of the records it belongs to: Link
// holds that, so one file can serve several records.
struct StoredFile {
    qint64 id = 0;
    QString fileName;
    QByteArray bytes;
    QString description;
    QString keywords;
    QString createdAt;
};

// Ties one stored file to one record. The document, number and party texts are set when the link
// is made and not looked up again. Detaching sets `removed` and `reason` but keeps the link, so
// the register can still show it.
struct Link {
    qint64 fileId = 0;
    QString modelType;
    qint64 modelId = 0;
    QString document; // what the register shows for the record
    QString number;
    QString party;
    QString attachedAt;
    bool removed = false;
    QString reason;
};

// Judges by the ending of the name alone, in any letter case: "Till.JPG" counts as an image, "jpg"
// without its dot does not. The bytes are not looked at.
bool isImageName(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif", ".tif", ".tiff"}) {
        if (lower.endsWith(QLatin1String(ext))) {
            return true;
        }
    }
    return false;
}

// UTC text of fixed width, so comparing two of these as text gives their order in time.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The query's values, '+' read as a space.
QHash<QString, QString> queryValues(const QString& encodedQuery)
{
    // The query must arrive still encoded: splitting on '&' and '=' comes before decoding, so a
    // "%26" inside a value does not cut it in two. A name given twice keeps its last value.
    QHash<QString, QString> values;
    for (const QString& pair : encodedQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QByteArray name = (eq < 0 ? pair : pair.left(eq)).toUtf8();
        QByteArray value = (eq < 0 ? QString() : pair.mid(eq + 1)).toUtf8();
        // Runs before percent-decoding so that a real plus survives: "a%2Bb+c" becomes "a%2Bb c"
        // and then "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        values.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return values;
}

QByteArray demoPdf(const QString& title)
{
    return "%PDF-1.4\n% " + title.toUtf8() + "\n%%EOF\n";
}

// A 1×1 PNG.
QByteArray demoPng()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
}

} // namespace

// Holds the attachments of all businesses in memory, with files and links kept per business. Files
// are only appended; a detach changes links alone, which is why a detached file can still be
// downloaded by its id.
struct BooksBackend::AttachmentBook {
    QHash<int, QList<StoredFile>> files; // per business
    QHash<int, QList<Link>> links;
    // Shared by all businesses, so no two files have the same id. Counting starts at 100, so 0,
    // the result of a failed number conversion, matches no file.
    qint64 nextFileId = 100;
    QSet<int> seeded;

    // Searches only this business's files, so another business's id gives null. The pointer goes
    // into the list itself, which lets callers edit the file, but it must not be used after the
    // next add for that business, which may move the list's storage.
    StoredFile* file(int business, qint64 id)
    {
        for (StoredFile& f : files[business]) {
            if (f.id == id) {
                return &f;
            }
        }
        return nullptr;
    }

    qint64 add(int business, const QString& name, const QByteArray& bytes,
               const QString& description = {})
    {
        // Names are not compared: adding "a.pdf" twice gives two files with two ids. Keywords
        // start empty and are set through the details path.
        StoredFile f{nextFileId++, name, bytes, description, {}, nowText()};
        files[business].append(f);
        return f.id;
    }

    void seed(int business)
    {
        // Runs on each request that reaches the book, so it has to work once per business; without
        // this test the demo files would be added again each time.
        if (seeded.contains(business)) {
            return;
        }
        seeded.insert(business);
        if (business != 1) {
            return;
        }
        const qint64 pdf = add(business, QStringLiteral("Coastal-Foods-invoice-8841.pdf"),
                               demoPdf(QStringLiteral("Coastal Foods invoice 8841")),
                               QStringLiteral("Supplier invoice"));
        const qint64 photo =
            add(business, QStringLiteral("delivery-photo.png"), demoPng(), QStringLiteral("Pallet on arrival"));
        // Both files hang on the same record, so the counts for `purchase` start at {"3": 2}.
        for (const qint64 id : {pdf, photo}) {
            links[business].append(Link{id, QStringLiteral("purchase"), 3, QStringLiteral("Bill"),
                                        QStringLiteral("PO-503"), QStringLiteral("Coastal Foods"),
                                        nowText(), false, {}});
        }
        const QStringList centre{
            QStringLiteral("Lease-2027.pdf"),         QStringLiteral("Insurance-certificate.pdf"),
            QStringLiteral("Hydro-January.pdf"),      QStringLiteral("Hydro-February.pdf"),
            QStringLiteral("Espresso-machine.jpg"),   QStringLiteral("Bank-letter.pdf"),
            QStringLiteral("Menu-prices.xlsx"),       QStringLiteral("Supplier-list.csv"),
            QStringLiteral("Fire-inspection.pdf"),    QStringLiteral("Health-permit.png"),
            QStringLiteral("Payroll-notes.txt"),      QStringLiteral("Renovation-quote.docx")};
        // These files get no link. The register shows them with an empty document, number and
        // party until attachments/link ties them to a record.
        for (const QString& name : centre) {
            const QByteArray bytes = isImageName(name) ? demoPng()
                                     : name.endsWith(QStringLiteral(".pdf"))
                                         ? demoPdf(name)
                                         : name.toUtf8() + "\n";
            add(business, name, bytes);
        }
    }

    QJsonObject record(const StoredFile& f) const
    {
        return QJsonObject{{QStringLiteral("id"), f.id},
                           {QStringLiteral("display_name"), f.fileName},
                           {QStringLiteral("file_name"), f.fileName},
                           {QStringLiteral("is_image"), isImageName(f.fileName)},
                           {QStringLiteral("description"), f.description},
                           {QStringLiteral("keywords"), f.keywords},
                           {QStringLiteral("created_at"), f.createdAt}};
    }
};

// An empty optional tells route to go on to its next handler, while a refusal is an answer and
// ends the search. The fixed paths are compared first; what remains is read as attachments/<id>.
std::optional<Answer> BooksBackend::attachmentAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request,
                                                     int business)
{
    // The slash is part of the test, so a path such as "attachments-old" is left to other
    // handlers.
    if (business == 0 || (path != QStringLiteral("attachments") &&
                          !path.startsWith(QStringLiteral("attachments/")))) {
        return std::nullopt;
    }
    if (!m_attachmentBook) {
        m_attachmentBook = std::make_shared<AttachmentBook>();
    }
    AttachmentBook& book = *m_attachmentBook;
    book.seed(business);
    const QHash<QString, QString> query =
        queryValues(request.url().query(QUrl::FullyEncoded));
    const auto refuse = [](int status, const QString& msg) {
        return Answer::json(status, QJsonObject{{QStringLiteral("success"), 0},
                                                {QStringLiteral("msg"), msg}});
    };
    const auto ok = [](const QJsonValue& data) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"), data}});
    };
    // A reference into the hash, so the appends below change the book itself. It holds only while
    // no other business's list is inserted into `book.links`.
    QList<Link>& links = book.links[business];

    if (method == "POST" && path == QStringLiteral("attachments")) {
        QString modelType;
        qint64 modelId = 0;
        QString description;
        const FormField* file = nullptr;
        const QList<FormField> fields = parseMultipart(request.value("Content-Type"), request.body());
        for (const FormField& f : fields) {
            if (f.name == "model_type") {
                modelType = QString::fromUtf8(f.data);
            } else if (f.name == "model_id") {
                modelId = f.data.toLongLong();
            } else if (f.name == "description") {
                description = QString::fromUtf8(f.data);
            } else if (f.name == "file" && !f.fileName.isEmpty()) {
                // Points into `fields`, which has to outlive its use below. A file part with an
                // empty file name is passed over, and of several file parts the last one counts.
                file = &f;
            }
        }
        // toLongLong turns text that is not a number into 0, so a bad model_id is refused here
        // too.
        if (file == nullptr || modelType.isEmpty() || modelId <= 0) {
            return refuse(422, QStringLiteral("A file, model_type and model_id are required."));
        }
        const qint64 id = book.add(business, file->fileName, file->data, description);
        // The register gets the raw type and id: model_type "expense" with model_id 7 shows
        // document "expense", number "7" and no party.
        links.append(Link{id, modelType, modelId, modelType, QString::number(modelId), {},
                          nowText(), false, {}});
        return ok(book.record(*book.file(business, id)));
    }
    if (method == "GET" && path == QStringLiteral("attachments")) {
        const QString type = query.value(QStringLiteral("model_type"));
        const qint64 id = query.value(QStringLiteral("model_id")).toLongLong();
        QJsonArray list;
        for (const Link& l : links) {
            if (!l.removed && l.modelType == type && l.modelId == id) {
                if (const StoredFile* f = book.file(business, l.fileId)) {
                    list.append(book.record(*f));
                }
            }
        }
        return ok(list);
    }
    if (method == "GET" && path == QStringLiteral("attachments/counts")) {
        const QString type = query.value(QStringLiteral("model_type"));
        QMap<qint64, int> counts;
        for (const Link& l : links) {
            if (!l.removed && l.modelType == type) {
                ++counts[l.modelId];
            }
        }
        QJsonObject map;
        // A record gets a key only when a live link is met, so records without files are absent
        // from the answer instead of counted as 0.
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            map.insert(QString::number(it.key()), it.value());
        }
        return ok(map);
    }
    if (method == "GET" && path == QStringLiteral("attachments/register")) {
        const bool withRemoved = query.value(QStringLiteral("include_removed")) == QStringLiteral("1");
        const QString q = query.value(QStringLiteral("q")).toLower();
        QJsonArray list;
        // Gives one entry per file, however many records it is linked to; the inner loop picks the
        // link to show.
        for (const StoredFile& f : book.files[business]) {
            const Link* shown = nullptr;
            bool anyLink = false;
            for (const Link& l : links) {
                if (l.fileId != f.id) {
                    continue;
                }
                anyLink = true;
                // A live link wins over a detached one, and the last live one is shown. A detached
                // link is taken only while nothing is chosen, and a later live link replaces it.
                if (!l.removed || (withRemoved && shown == nullptr)) {
                    shown = &l;
                }
            }
            if (anyLink && shown == nullptr) {
                continue; // detached everywhere: only with include_removed
            }
            // Only the file name is searched, in any letter case: "HYDRO" finds both Hydro demo
            // files.
            if (!q.isEmpty() && !f.fileName.toLower().contains(q)) {
                continue;
            }
            QJsonObject entry{{QStringLiteral("id"), f.id},
                              {QStringLiteral("display_name"), f.fileName},
                              {QStringLiteral("document"), shown ? shown->document : QString()},
                              {QStringLiteral("number"), shown ? shown->number : QString()},
                              {QStringLiteral("party"), shown ? shown->party : QString()},
                              {QStringLiteral("attached_at"),
                               shown ? shown->attachedAt : QString()}};
            if (shown && shown->removed) {
                entry.insert(QStringLiteral("removed"), true);
                entry.insert(QStringLiteral("removed_reason"), shown->reason);
            }
            list.append(entry);
        }
        return ok(list);
    }
    if (method == "POST" && path == QStringLiteral("attachments/link")) {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        const qint64 mediaId = body.value(QStringLiteral("media_id")).toInteger();
        const QString type = body.value(QStringLiteral("model_type")).toString();
        const qint64 modelId = body.value(QStringLiteral("model_id")).toInteger();
        // Missing values read as 0 or empty text, and a body that is not JSON gives an empty
        // object, so those requests end here as well.
        if (book.file(business, mediaId) == nullptr || type.isEmpty() || modelId <= 0) {
            return refuse(404, QStringLiteral("That document is not in the Doc Center."));
        }
        links.append(Link{mediaId, type, modelId, type, QString::number(modelId), {}, nowText(),
                          false, {}});
        return ok(book.record(*book.file(business, mediaId)));
    }
    // attachments/<id>[/download|/details]
    const QString rest = path.mid(QStringLiteral("attachments/").size());
    const QStringList parts = rest.split(QLatin1Char('/'));
    bool idOk = false;
    const qint64 id = parts.value(0).toLongLong(&idOk);
    StoredFile* file = idOk ? book.file(business, id) : nullptr;
    if (file == nullptr) {
        return refuse(404, QStringLiteral("No such attachment."));
    }
    if (method == "GET" && parts.size() == 2 && parts.at(1) == QStringLiteral("download")) {
        return Answer::text(200, file->bytes, "application/octet-stream");
    }
    if (method == "POST" && parts.size() == 2 && parts.at(1) == QStringLiteral("details")) {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        // Both texts are replaced together: one left out of the body becomes empty.
        file->description = body.value(QStringLiteral("description")).toString();
        file->keywords = body.value(QStringLiteral("keywords")).toString();
        return ok(book.record(*file));
    }
    if (method == "DELETE" && parts.size() == 1) {
        for (Link& l : links) {
            // Detaches the file from all its records at once. A link detached earlier keeps its
            // first reason, and repeating the DELETE still answers success.
            if (l.fileId == id && !l.removed) {
                l.removed = true;
                l.reason = query.value(QStringLiteral("reason"));
            }
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    return std::nullopt;
}

void BooksBackend::attachDemoFile(int business, const QString& modelType, qint64 modelId,
                                  const QString& fileName)
{
    if (!m_attachmentBook) {
        m_attachmentBook = std::make_shared<AttachmentBook>();
    }
    AttachmentBook& book = *m_attachmentBook;
    // Seeding first gives a business's demo files lower ids than the file added here.
    book.seed(business);
    // Unlike in seed, any name that is not an image gets PDF bytes, "notes.txt" included.
    const QByteArray bytes = isImageName(fileName) ? demoPng() : demoPdf(fileName);
    const qint64 id = book.add(business, fileName, bytes);
    book.links[business].append(Link{id, modelType, modelId, modelType, QString::number(modelId),
                                      {}, nowText(), false, {}});
}

} // namespace books
