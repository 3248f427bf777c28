// Saved label designs of the shelf-label wizard, per business:
//   GET    label-templates        200 {"success": 1, "data": [{id, name, stock, template}, …]}
//   POST   label-templates        {name, stock, template} → 200 {"success": 1, "msg",
//                                  "data": {id, name, replaced}}; 422 {"success": 0, "msg"}
//   DELETE label-templates/<id>   200 {"success": true, "msg"}; 404 for an unknown id

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QJsonDocument>

namespace books {

namespace {

// Serves as the exact list path and, with a slash added, as the prefix in front of a design's id.
const QString kPath = QStringLiteral("label-templates");
// Longer than any caller waits.
constexpr int kHangMs = 10 * 60 * 1000;

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Designs are compared by this key, so " Shelf Edge" and "shelf edge" count as the same name. The
// stored name keeps its capitals.
QString nameKey(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

} // namespace

// Appends one ready-made design to the demo business, going past the request handler and its check
// for an equal name, so each call adds another copy under a new id.
void BooksBackend::addDemoLabelTemplate()
{
    // The 5 columns by 13 rows make the 65 labels in the stock's id.
    const QJsonObject stock{{QStringLiteral("id"), QStringLiteral("a4_65")},
                            {QStringLiteral("media"), QStringLiteral("sheet")},
                            {QStringLiteral("lw"), 38.1},
                            {QStringLiteral("lh"), 21.2},
                            {QStringLiteral("cols"), 5},
                            {QStringLiteral("rows"), 13},
                            {QStringLiteral("pw"), 210.0},
                            {QStringLiteral("ph"), 297.0},
                            {QStringLiteral("ml"), 4.7},
                            {QStringLiteral("mt"), 10.7},
                            {QStringLiteral("gx"), 2.5},
                            {QStringLiteral("gy"), 0.0}};
    // Every field gets the same full set of keys, so text fields carry the barcode settings too.
    const auto field = [](const char* type, double x, double y, double w, double h, double font,
                          bool bold) {
        return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                           {QStringLiteral("x"), x},
                           {QStringLiteral("y"), y},
                           {QStringLiteral("w"), w},
                           {QStringLiteral("h"), h},
                           {QStringLiteral("fontSize"), font},
                           {QStringLiteral("bold"), bold},
                           {QStringLiteral("align"), QStringLiteral("center")},
                           {QStringLiteral("text"), QString()},
                           {QStringLiteral("symbology"), QStringLiteral("code128")},
                           {QStringLiteral("showBarcodeText"), true},
                           {QStringLiteral("prefix"), QString()}};
    };
    // Positions and sizes stay between 0 and 1, and the fields are stacked without overlap: the
    // first ends at 0.02 + 0.16 = 0.18, where the second starts, and the last ends at 0.78 + 0.20
    // = 0.98.
    const QJsonObject design{{QStringLiteral("name"), QStringLiteral("Shelf edge")},
                             {QStringLiteral("showBorder"), false},
                             {QStringLiteral("padding"), 1.5},
                             {QStringLiteral("fields"),
                              QJsonArray{field("businessName", 0.02, 0.02, 0.96, 0.16, 5.5, false),
                                         field("productName", 0.02, 0.18, 0.96, 0.18, 6.5, true),
                                         field("barcode", 0.06, 0.38, 0.88, 0.38, 7.0, false),
                                         field("price", 0.02, 0.78, 0.96, 0.20, 9.0, true)}}};
    // Ids come from one counter shared by all businesses, the same one that newly saved designs
    // use.
    m_labelTemplates[Catalogue::kBusinessId].append(
        QJsonObject{{QStringLiteral("id"), m_nextLabelTemplateId++},
                    {QStringLiteral("name"), QStringLiteral("Shelf edge")},
                    {QStringLiteral("stock"), stock},
                    {QStringLiteral("template"), design}});
}

// An empty optional means only that the path is not a label-template one. Once the path matches,
// the request is answered here in any case, with 405 for a method that does not fit.
std::optional<Answer> BooksBackend::labelTemplateAnswer(const QByteArray& method,
                                                        const QString& path, const QByteArray& body,
                                                        int business)
{
    const bool list = path == kPath;
    // The slash is part of the test, so a path like "label-templates-old" matches neither form.
    const bool one = path.startsWith(kPath + QLatin1Char('/'));
    if (!list && !one) {
        return std::nullopt;
    }
    // The two failure switches come before any method is looked at, so they leave the saved
    // designs untouched. Hanging is tested first and wins when both are set.
    if (m_labelTemplatesHang) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}}).after(kHangMs);
    }
    if (m_labelTemplatesFailing) {
        return refusal(500, QStringLiteral("Label designs are unavailable right now."));
    }
    // This must stay a reference: the changes below are made straight in the business's own list.
    // A business seen for the first time starts with an empty one.
    QList<QJsonObject>& saved = m_labelTemplates[business];
    if (list && method == "GET") {
        QJsonArray rows;
        for (const QJsonObject& row : saved) {
            rows.append(row);
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), rows}});
    }
    if (list && method == "POST") {
        // An unreadable body becomes an empty object and is then refused for its missing name.
        const QJsonObject in = QJsonDocument::fromJson(body).object();
        const QString name = in.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) {
            return refusal(422, QStringLiteral("The design needs a name."));
        }
        // Both only have to be objects; what is inside them is stored as sent, without further
        // checks.
        if (!in.value(QStringLiteral("stock")).isObject() ||
            !in.value(QStringLiteral("template")).isObject()) {
            return refusal(422, QStringLiteral("The design needs its label stock and layout."));
        }
        // Only these three values are taken over, so an id sent in the body has no effect.
        QJsonObject record{{QStringLiteral("name"), name},
                           {QStringLiteral("stock"), in.value(QStringLiteral("stock"))},
                           {QStringLiteral("template"), in.value(QStringLiteral("template"))}};
        bool replaced = false;
        for (QJsonObject& row : saved) {
            if (nameKey(row.value(QStringLiteral("name")).toString()) == nameKey(name)) {
                // Saving under an existing name overwrites that design in place and keeps its id,
                // so references to the id stay good. The new spelling of the name replaces the old
                // one.
                record.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
                row = record;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // The counter moves on with each new design and deleting does not turn it back, so a
            // removed id is not handed out again here.
            record.insert(QStringLiteral("id"), m_nextLabelTemplateId++);
            saved.append(record);
        }
        return Answer::json(
            200,
            QJsonObject{{QStringLiteral("success"), 1},
                        {QStringLiteral("msg"), replaced ? QStringLiteral("Design updated")
                                                         : QStringLiteral("Design saved")},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("id"), record.value(QStringLiteral("id"))},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("replaced"), replaced}}}});
    }
    if (one && method == "DELETE") {
        bool ok = false;
        const qint64 id = path.mid(kPath.size() + 1).toLongLong(&ok);
        // An id that does not parse leaves ok false, so the loop never starts and
        // "label-templates/abc" ends in the same 404 as an unknown number.
        for (qsizetype i = 0; ok && i < saved.size(); ++i) {
            if (saved[i].value(QStringLiteral("id")).toInteger() == id) {
                saved.removeAt(i);
                return Answer::json(
                    200, QJsonObject{{QStringLiteral("success"), true},
                                     {QStringLiteral("msg"), QStringLiteral("Design deleted")}});
            }
        }
        return refusal(404, QStringLiteral("That design was not found."));
    }
    // Reached by a method that does not suit the form of the path, such as DELETE on the whole
    // list or GET on a single design.
    return refusal(405, QStringLiteral("Method not allowed."));
}

} // namespace books
