// Contacts the program creates and edits: POST `contactapi` adds one to the business's list,
// PUT `contactapi/<id>` (books_kitchen.cpp) lays the edited fields over the stored contact, so a
// later GET `contactapi/<id>` or the contact list reads the saved values.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QJsonDocument>

namespace books {

namespace {

// The fields a contact form may set; anything else in a body is ignored.
const QStringList kEditable{
    "type",    "name",          "first_name",     "last_name", "supplier_business_name",
    "mobile",  "email",         "address_line_1", "address_line_2", "city",
    "state",   "zip_code",      "country",        "shipping_address", "tax_number"};

// Copies the allowed keys that the body holds, so a request can't set `id`, `business_id` or
// `balance` through addContact or updateContact. A key sent as an empty string or null is still
// copied, while an absent key stays absent; that is how an edit can clear one field and leave the
// others alone.
QJsonObject editableOf(const QJsonObject& body)
{
    QJsonObject out;
    for (const QString& key : kEditable) {
        if (body.contains(key)) {
            out.insert(key, body.value(key));
        }
    }
    return out;
}

} // namespace

// Filters the fields through editableOf, then adds the ones the books assign themselves. Nothing
// is checked here: contactCreateAnswer tests the name and type before calling, and addDemoNames
// passes its own values straight in.
QJsonObject Catalogue::addContact(QJsonObject fields)
{
    // The new id is one past the highest id found, not the number of contacts, so gaps don't lead
    // to a clash: ids 1, 2 and 7 give 8, and an empty list gives 1.
    int nextId = 0;
    for (int i = 0; i < contactCount(); ++i) {
        nextId = std::max(nextId, contact(i).value(QStringLiteral("id")).toInt());
    }
    ++nextId;
    QJsonObject stored = editableOf(fields);
    stored.insert(QStringLiteral("id"), nextId);
    stored.insert(QStringLiteral("business_id"), kBusinessId);
    // The id is padded with zeros to at least four digits: 7 becomes CO0007, and 12345 stays whole
    // as CO12345.
    stored.insert(QStringLiteral("contact_id"),
                  QStringLiteral("CO%1").arg(nextId, 4, 10, QLatin1Char('0')));
    stored.insert(QStringLiteral("is_default"), 0);
    stored.insert(QStringLiteral("balance"), QStringLiteral("0.0000"));
    stored.insert(QStringLiteral("deleted_at"), QJsonValue::Null);
    m_contacts.append(stored);
    return stored;
}

// Scans the list in order and returns a copy of the first match, so changing the result doesn't
// change the stored contact; updateContact does that.
std::optional<QJsonObject> Catalogue::contactById(int id) const
{
    for (const QJsonValue& c : m_contacts) {
        if (c.toObject().value(QStringLiteral("id")).toInt() == id) {
            return c.toObject();
        }
    }
    return std::nullopt;
}

// Returns false and changes nothing when no contact has the id. Otherwise the edited fields
// overwrite the stored ones and the contact keeps its place in the list.
bool Catalogue::updateContact(int id, const QJsonObject& fields)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_contacts.size() && index < 0; ++i) {
        if (m_contacts.at(i).toObject().value(QStringLiteral("id")).toInt() == id) {
            index = i;
        }
    }
    if (index < 0) {
        return false;
    }
    // `toObject()` gives a copy, so the edits reach the list only through the `replace` below.
    // Starting from the stored contact keeps its id, balance and every field the edit doesn't
    // name.
    QJsonObject stored = m_contacts.at(index).toObject();
    const QJsonObject edits = editableOf(fields);
    for (auto it = edits.begin(); it != edits.end(); ++it) {
        stored.insert(it.key(), it.value());
    }
    m_contacts.replace(index, stored);
    return true;
}

// The checks run in a fixed order: name, type, business, then the create switch. The switch
// therefore acts only on requests that would otherwise be stored, and a bad name gets its 422 even
// from another business.
std::optional<Answer> BooksBackend::contactCreateAnswer(const QByteArray& method,
                                                        const QString& path,
                                                        const QByteArray& body, int business)
{
    if (method != "POST" || path != QStringLiteral("contactapi")) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that isn't a JSON object gives an empty object here, so the lines up to the
    // `isObject` test can run without harm before the 422.
    QJsonObject fields = doc.object();
    // A name without `name` (employees and other names) is known by its first and last names.
    if (fields.value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
        // The outer trim drops the joining space when one part is missing: "Sam" with no last name
        // gives "Sam", and two missing parts give an empty name, which is refused below.
        const QString joined = (fields.value(QStringLiteral("first_name")).toString().trimmed() +
                                QLatin1Char(' ') +
                                fields.value(QStringLiteral("last_name")).toString().trimmed())
                                   .trimmed();
        fields.insert(QStringLiteral("name"), joined);
    }
    if (!doc.isObject() || fields.value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
        return Answer::json(422, QJsonObject{{"success", false}, {"msg", "The name is required."}});
    }
    const QString type = fields.value(QStringLiteral("type")).toString();
    if (type != QStringLiteral("customer") && type != QStringLiteral("supplier") &&
        type != QStringLiteral("both") && type != QStringLiteral("employee") &&
        type != QStringLiteral("other")) {
        return Answer::json(422, QJsonObject{{"success", false}, {"msg", "Unknown contact type."}});
    }
    if (business != Catalogue::kBusinessId) {
        return Answer::json(403, QJsonObject{{"success", false}, {"msg", "Not your business."}});
    }
    // Refuse and TextId both return before addContact, so neither stores anything. TextId still
    // answers 201, but with an id that isn't a number.
    switch (m_contactCreateSwitch) {
    case ContactCreateSwitch::Refuse:
        return Answer::json(422, QJsonObject{{"success", false},
                                             {"msg", "A contact with this name already exists."}});
    case ContactCreateSwitch::TextId:
        return Answer::json(201, QJsonObject{{"success", 1},
                                             {"msg", "Contact added."},
                                             {"data", QJsonObject{{"id", "x"},
                                                                  {"name", fields.value("name")}}}});
    case ContactCreateSwitch::Normal:
        break;
    }
    const QJsonObject stored = m_catalogue->addContact(fields);
    return Answer::json(201, QJsonObject{{"success", 1}, {"msg", "Contact added."}, {"data", stored}});
}

// Each call adds both contacts again under new ids, because addContact doesn't look for
// duplicates.
void BooksBackend::addDemoNames()
{
    m_catalogue->addContact(QJsonObject{{"type", "customer"},
                                        {"name", "Priya Nair"},
                                        {"first_name", "Priya"},
                                        {"last_name", "Nair"},
                                        {"supplier_business_name", "Harbourview Catering"},
                                        {"mobile", "604-555-2710"},
                                        {"email", "priya@harbourview.example.test"},
                                        {"address_line_1", "12 Quay Street"},
                                        {"city", "Vancouver"}});
    m_catalogue->addContact(QJsonObject{{"type", "employee"},
                                        {"name", "Sam Okafor"},
                                        {"first_name", "Sam"},
                                        {"last_name", "Okafor"},
                                        {"mobile", "604-555-2711"}});
}

} // namespace books
