// The stand-in's accounting classes. Shapes:
//
// GET accounting/classes[?include_closed=1]
//   200 {"success": 1, "data": {"classes": [{"id", "name", "code", "status": "active" |
//        "closed", "note", "parent_id" (null at the top), "depth" (1 at the top), "path"
//        ("Retail:East"), "income", "cost", "profit"}, …], "unclassified": {"income", "cost"},
//        "migrated": true}}
//   Classes come in tree order, each sub-class after its parent; closed classes only with
//   include_closed=1. Not set up for classes: {"classes": [], "unclassified": …,
//   "migrated": false}.
// POST accounting/classes, PUT accounting/classes/<id> {name, code, status, note, parent_id}
//   200 {"success": 1, "msg": "Class saved.", "data": {"id"}}; 422 {"success": false, "msg"}
//   for a blank name, an unknown parent, or a parent that is the class or lies below it;
//   404 for an unknown id (digits only). Not set up for classes: 422.
// DELETE accounting/classes/<id>
//   200 {"success": true}; 422 {"success": false, "msg"} for a class that has figures or
//   sub-classes; 404 for an unknown id.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <cmath>

namespace books {

namespace {

// One class as it is stored. Income and cost are the class's own figures; those of its sub-classes
// are not added in anywhere. The status is either "active" or "closed".
struct ClassRecord {
    int id = 0;
    QString name;
    QString code;
    QString status = QStringLiteral("active");
    QString note;
    int parentId = 0; // 0: top level
    double income = 0;
    double cost = 0;
};

using ClassMap = QMap<int, ClassRecord>;

// Retail with East inside it, Wholesale, and Events, closed.
ClassMap demoClassRecords()
{
    // The ids here stay below the 100 at which ClassBook starts numbering, so a class added later
    // cannot overwrite one of these.
    ClassMap m;
    m.insert(1, ClassRecord{1, QStringLiteral("Retail"), QStringLiteral("RT"),
                            QStringLiteral("active"), QString(), 0, 12400, 7100});
    m.insert(2, ClassRecord{2, QStringLiteral("East"), QString(), QStringLiteral("active"),
                            QStringLiteral("The east-side store"), 1, 3200, 1900});
    m.insert(3, ClassRecord{3, QStringLiteral("Wholesale"), QStringLiteral("WS"),
                            QStringLiteral("active"), QString(), 0, 8000, 5300});
    // With no figures and no sub-classes, this is the one demo class besides those emptied later
    // that can be deleted at once.
    m.insert(4,
             ClassRecord{4, QStringLiteral("Events"), QStringLiteral("EV"),
                         QStringLiteral("closed"), QStringLiteral("Summer fairs, ended"), 0, 0, 0});
    return m;
}

Answer classRefusal(int status, const QString& msg)
{
    return Answer::json(
        status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

// Rounds to the nearest cent, so that a sum such as 0.1 + 0.2 goes out as 0.3.
double roundedCents(double amount)
{
    return std::round(amount * 100.0) / 100.0;
}

// True when `id` lies below `ancestor` (a loop already in the books stops the walk).
bool isBelow(const ClassMap& classes, int id, int ancestor)
{
    // Walks up from id through its parents. With the demo classes, East (2) has parent 1, so
    // isBelow(2, 1) is true at the first step. A class does not count as below itself, which is
    // why the caller tests for equality separately.
    QSet<int> seen;
    int at = id;
    while (classes.contains(at) && !seen.contains(at)) {
        seen.insert(at);
        at = classes.value(at).parentId;
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

QString pathOf(const ClassMap& classes, const ClassRecord& c)
{
    QStringList names{c.name};
    // Starting with the class's own id stops the walk if the parents lead back to it. A parent
    // that no longer exists simply ends the path.
    QSet<int> seen{c.id};
    int at = c.parentId;
    while (classes.contains(at) && !seen.contains(at)) {
        seen.insert(at);
        names.prepend(classes.value(at).name);
        at = classes.value(at).parentId;
    }
    return names.join(QLatin1Char(':'));
}

// The depth is taken from the caller and not worked out, while the path is found afresh from the
// parents. Profit is rounded from the raw difference, not from the two rounded figures.
QJsonObject classJson(const ClassMap& classes, const ClassRecord& c, int depth)
{
    const auto text = [](const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
    return QJsonObject{
        {QStringLiteral("id"), c.id},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("code"), text(c.code)},
        {QStringLiteral("status"), c.status},
        {QStringLiteral("note"), text(c.note)},
        {QStringLiteral("parent_id"), c.parentId > 0 ? QJsonValue(c.parentId) : QJsonValue()},
        {QStringLiteral("depth"), depth},
        {QStringLiteral("path"), pathOf(classes, c)},
        {QStringLiteral("income"), roundedCents(c.income)},
        {QStringLiteral("cost"), roundedCents(c.cost)},
        {QStringLiteral("profit"), roundedCents(c.income - c.cost)},
    };
}

// Depth first from the top-level classes (and those whose parent is gone), in id order.
void appendTree(const ClassMap& classes, int parentId, int depth, bool includeClosed,
                QSet<int>& placed, QJsonArray& out)
{
    // The map is sorted by id, which gives the order among sub-classes of the same parent.
    for (const ClassRecord& c : classes) {
        const bool top = c.parentId == 0 || !classes.contains(c.parentId);
        // A parentId of 0 asks for the top level, which takes in classes whose parent is missing;
        // any other value asks for that class's direct sub-classes. The set is shared by the whole
        // recursion, so a class is listed once at most.
        if ((parentId == 0 ? !top : c.parentId != parentId) || placed.contains(c.id)) {
            continue;
        }
        placed.insert(c.id);
        if (includeClosed || c.status != QLatin1String("closed")) {
            out.append(classJson(classes, c, depth));
        }
        // The walk goes on below a closed class even when the class itself is left out. An active
        // sub-class of a closed one is therefore still listed, at its true depth and with its full
        // path.
        appendTree(classes, c.id, depth + 1, includeClosed, placed, out);
    }
}

std::optional<int> classIdIn(const QString& path)
{
    // Nine digits at most keep the value within an int, so the conversion cannot overflow.
    static const QRegularExpression digits(QStringLiteral("^accounting/classes/([0-9]{1,9})$"));
    const QRegularExpressionMatch m = digits.match(path);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1).toInt();
}

// A missing key, a null or a number all read as empty text, the same as a blank string.
QString bodyText(const QJsonObject& body, const char* key)
{
    const QJsonValue v = body.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : QString();
}

} // namespace

struct BooksBackend::ClassBook {
    QHash<int, ClassMap> byBusiness;
    // One counter serves all businesses and only goes up, so the id of a deleted class is not
    // given out again.
    int nextId = 100;

    ClassMap& of(int business)
    {
        if (!byBusiness.contains(business)) {
            // A business gets its map on first use: business 1 starts with the demo classes, the
            // others with none.
            byBusiness.insert(business, business == 1 ? demoClassRecords() : ClassMap());
        }
        // The reference leads into the hash, and adding another business may move its entries, so
        // it should not be held across a call for a different business.
        return byBusiness[business];
    }
};

BooksBackend::ClassBook& BooksBackend::classBook() const
{
    if (!m_classBook) {
        // The book is made on first need, also from const methods, hence the cast. make_shared
        // needs the full type, so this has to stay below the definition of ClassBook.
        const_cast<BooksBackend*>(this)->m_classBook = std::make_shared<ClassBook>();
    }
    return *m_classBook;
}

// Replaces the figures rather than adding to them, and does nothing for an unknown id. A class
// with figures set here can no longer be deleted.
void BooksBackend::setClassFigures(int business, int id, double income, double cost)
{
    ClassMap& classes = classBook().of(business);
    if (classes.contains(id)) {
        classes[id].income = income;
        classes[id].cost = cost;
    }
}

// A flat list in id order, closed classes included. Each row has depth 1 wherever the class sits,
// so use path or parent_id to learn its place.
QList<QJsonObject> BooksBackend::classRecords(int business) const
{
    const ClassMap& classes = classBook().of(business);
    QList<QJsonObject> out;
    for (const ClassRecord& c : classes) {
        out.append(classJson(classes, c, 1));
    }
    return out;
}

// Gives nullopt only for paths outside accounting/classes. The checks run from the route to the
// verb, the set-up state, the id and then the body, and the map is changed only once they have all
// passed.
std::optional<Answer> BooksBackend::classesAnswer(const QByteArray& method, const QString& path,
                                                  const QHttpServerRequest& request, int business)
{
    const bool list = path == QStringLiteral("accounting/classes");
    const std::optional<int> id = classIdIn(path);
    if (!list && !id && !path.startsWith(QStringLiteral("accounting/classes/"))) {
        return std::nullopt;
    }
    // Reached by a path below the list that is not one to nine digits, such as
    // accounting/classes/abc.
    if (!list && !id) {
        return classRefusal(404, QStringLiteral("Not found."));
    }
    ClassMap& classes = classBook().of(business);
    const QJsonObject unclassified{{QStringLiteral("income"), m_unclassified.first},
                                   {QStringLiteral("cost"), m_unclassified.second}};
    if (method == "GET" && list) {
        const bool includeClosed =
            QUrlQuery(request.url()).queryItemValue(QStringLiteral("include_closed")) == "1";
        QJsonArray rows;
        // A server not set up for classes still answers the list with 200 and no rows, while
        // changes are refused further down.
        if (m_classesMigrated) {
            QSet<int> placed;
            appendTree(classes, 0, 1, includeClosed, placed, rows);
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1},
                             {QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("classes"), rows},
                                          {QStringLiteral("unclassified"), unclassified},
                                          {QStringLiteral("migrated"), m_classesMigrated}}}});
    }
    const bool create = method == "POST" && list;
    const bool update = method == "PUT" && id;
    const bool remove = method == "DELETE" && id;
    // Also catches verbs on the wrong path: a POST to a single class, a PUT to the list, or a GET
    // of one class.
    if (!create && !update && !remove) {
        return classRefusal(405, QStringLiteral("Method not allowed."));
    }
    if (!m_classesMigrated) {
        return classRefusal(422, QStringLiteral("Classes are not set up on this server yet."));
    }
    if ((update || remove) && !classes.contains(*id)) {
        return classRefusal(404, QStringLiteral("That class is not in these books."));
    }
    if (remove) {
        // value() returns a copy, kept alive by the reference, so c does not depend on the entry
        // removed below.
        const ClassRecord& c = classes.value(*id);
        bool hasChildren = false;
        for (const ClassRecord& other : classes) {
            hasChildren = hasChildren || other.parentId == c.id;
        }
        // The margin is under half a cent, so a rounding remnant counts as zero while a single
        // cent does not. Income and cost are tested apart, because 500 of each gives no profit but
        // the class has still been used.
        if (std::abs(c.income) > 0.004 || std::abs(c.cost) > 0.004 || hasChildren) {
            return classRefusal(422, QStringLiteral("\"") + c.name +
                                         QStringLiteral("\" has been used. Close it instead."));
        }
        classes.remove(*id);
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    const QJsonDocument doc = QJsonDocument::fromJson(request.body());
    if (!doc.isObject()) {
        return classRefusal(422, QStringLiteral("The body is not a JSON object."));
    }
    const QJsonObject body = doc.object();
    const QString name = bodyText(body, "name");
    if (name.isEmpty()) {
        return classRefusal(422, QStringLiteral("The class needs a name."));
    }
    const QJsonValue parentValue = body.value(QStringLiteral("parent_id"));
    // A null, a missing key or a number sent as text all mean the top level.
    const int parentId = parentValue.isDouble() ? parentValue.toInt() : 0;
    if (parentId != 0 && !classes.contains(parentId)) {
        return classRefusal(422, QStringLiteral("That parent class is not in these books."));
    }
    // Keeps the tree free of loops. Moving Retail (1) under East (2) is refused because 2 already
    // lies below 1. A new class needs no such test, since nothing can sit below it yet.
    if (update && parentId != 0 && (parentId == *id || isBelow(classes, parentId, *id))) {
        return classRefusal(422, QStringLiteral("A class cannot sit inside itself or one of its "
                                                "own sub-classes."));
    }
    // Anything but "closed" counts as active, so an update that leaves the status out reopens a
    // closed class.
    const QString status = bodyText(body, "status") == QLatin1String("closed")
                               ? QStringLiteral("closed")
                               : QStringLiteral("active");
    // An update starts from the stored record so that income and cost survive. The name, code,
    // note, status and parent are all replaced, so a code or note left out of the body is cleared.
    ClassRecord c = update ? classes.value(*id) : ClassRecord{};
    if (create) {
        // The number is taken only after the body has passed its checks, so a refused request uses
        // none up.
        c.id = classBook().nextId++;
    }
    c.name = name;
    c.code = bodyText(body, "code");
    c.note = bodyText(body, "note");
    c.status = status;
    c.parentId = parentId;
    // Adds the new class, or overwrites the stored one under the same id.
    classes.insert(c.id, c);
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("msg"), QStringLiteral("Class saved.")},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), c.id}}}});
}

} // namespace books
