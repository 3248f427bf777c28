// The café's kitchen tickets (`get-kots`, `store-kots`), the kitchen-display backup
// (`store-kds-data`) and contact edits (`contactapi/<id>`).
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>

namespace books {

namespace {

// A station names the printer it prints on: one of the café's printers of `get-printers`.
QJsonObject demoKot(int id, const char* name, const QList<int>& categories, int printerId,
                    const char* printerName)
{
    // Category ids go out as objects, so {4, 5} becomes [{"id": 4}, {"id": 5}].
    QJsonArray mapped;
    for (int c : categories) {
        mapped.append(QJsonObject{{"id", c}});
    }
    return QJsonObject{{"id", id},
                       {"name", QString::fromUtf8(name)},
                       {"is_deleted", 0},
                       {"printer_id", printerId},
                       {"printer_name", QString::fromUtf8(printerName)},
                       {"updated_at", "2026-01-10T09:00:00.000000Z"},
                       {"categories", mapped},
                       {"products", QJsonArray{}},
                       {"food_types", QJsonArray{}}};
}

} // namespace

// Method and path must both match one of the four branches; anything else, such as a GET on
// store-kots, falls through to the empty optional at the end. Stored tickets, display backups and
// contact edits are appended to members of the backend, so they last beyond the request.
std::optional<Answer> BooksBackend::kitchenAnswer(const QByteArray& method, const QString& path,
                                                  const QHttpServerRequest& request)
{
    if (method == "GET" && path == QStringLiteral("get-kots")) {
        // Kitchen: bakery and lunch, on the kitchen's printer; Bar: coffee, tea and cold drinks,
        // on the front counter's.
        return Answer::json(
            200, QJsonObject{{"data", QJsonArray{demoKot(1, "Kitchen", {4, 5}, 12, "Kitchen"),
                                                 demoKot(2, "Bar", {1, 2, 3}, 11, "Front Counter")}}});
    }
    if (method == "POST" && path == QStringLiteral("store-kots")) {
        // An unreadable body, a missing kot and a kot that is not an object all collapse to an
        // empty object here, so the single check below refuses each of them.
        const QJsonObject kot = QJsonDocument::fromJson(request.body())
                                    .object()
                                    .value(QStringLiteral("kot"))
                                    .toObject();
        if (kot.isEmpty()) {
            return Answer::json(422, QJsonObject{{"success", false}, {"msg", "No kot."}});
        }
        // Append before answering, because the id is 100 plus the new count: the first stored
        // ticket gets 101, clear of the built-in stations 1 and 2. The get-kots answer stays at
        // those two.
        m_storedKots.append(kot);
        return Answer::json(
            200, QJsonObject{{"success", true},
                             {"data", QJsonObject{{"id", 100 + int(m_storedKots.size())}}}});
    }
    if (method == "POST" && path == QStringLiteral("store-kds-data")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        // Only the presence of order_id is tested; its value is not read. A second backup of the
        // same order is stored as another record.
        if (!doc.isObject() || doc.object().value(QStringLiteral("order_id")).isUndefined()) {
            return Answer::json(422, QJsonObject{{"success", false}, {"msg", "No order."}});
        }
        m_storedKds.append(doc.object());
        return Answer::json(
            201,
            QJsonObject{{"success", true}, {"data", QJsonObject{{"id", int(m_storedKds.size())}}}});
    }
    if (method == "PUT" && path.startsWith(QStringLiteral("contactapi/"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        if (!doc.isObject()) {
            return Answer::json(422, QJsonObject{{"error", true}, {"msg", "No contact."}});
        }
        QJsonObject contact = doc.object();
        // The id in the path wins over one in the body. The prefix "contactapi/" is 11 characters,
        // so mid(11) is the id, and a tail that is not a number reads as 0.
        contact.insert(QStringLiteral("id"), path.mid(11).toInt());
        m_catalogue->updateContact(path.mid(11).toInt(), contact);
        m_updatedContacts.append(contact);
        // Read back after the update so the answer carries the catalogue's own record; the sent
        // contact stands in when the catalogue has none under that id.
        const std::optional<QJsonObject> saved = m_catalogue->contactById(path.mid(11).toInt());
        return Answer::json(200, QJsonObject{{"error", false},
                                             {"success", 1},
                                             {"msg", "Contact updated."},
                                             {"data", saved.value_or(contact)}});
    }
    return std::nullopt;
}

} // namespace books
