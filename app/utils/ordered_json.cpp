/*
 * Builds, edits, reads and writes JSON values whose lists and maps sit behind shared pointers.
 * Copies share that storage, and items() and ownMembers(), which hand out a writable list, clone
 * it first when another value still holds it. Text comes in through parse(), which runs a one-pass
 * reader and picks Int or Double by how a number is written. It goes out through writeJson(),
 * which appends to one string. doubleText() marks whole doubles with ".0" or an exponent, so the
 * reader picks Double for them again.
 */
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

OrderedJson::OrderedJson(double d)
{
    // A value that is not finite skips this block and stays Null, the default of m_type. JSON has
    // no text for infinity or NaN, so the writer never has to deal with one held here.
    if (std::isfinite(d)) {
        m_type = Type::Double;
        m_double = d;
    }
}

OrderedJson::OrderedJson(const std::optional<qint64>& i)
{
    if (i) {
        m_type = Type::Int;
        m_int = *i;
    }
}

OrderedJson::OrderedJson(const std::optional<double>& d)
{
    if (d && std::isfinite(*d)) {
        m_type = Type::Double;
        m_double = *d;
    }
}

// Always allocates the list, even an empty one, because the writable items() dereferences m_items
// for an array without testing it.
OrderedJson OrderedJson::array(Array items)
{
    OrderedJson v;
    v.m_type = Type::Array;
    v.m_items = std::make_shared<Array>(std::move(items));
    return v;
}

// The members are taken as given, repeated keys included. find() then sees only the first of them,
// while writeJson() writes them all.
OrderedJson OrderedJson::object(Object members)
{
    OrderedJson v;
    v.m_type = Type::Object;
    v.m_members = std::make_shared<Object>(std::move(members));
    return v;
}

// Other kinds get one shared empty list, so loops over items() need no type check.
const OrderedJson::Array& OrderedJson::items() const
{
    static const Array none;
    return m_items ? *m_items : none;
}

// Detaches the list before a caller can write to it. Take the reference again after copying the
// value: the copy shares the same list, and a write through the older reference would show in
// both.
OrderedJson::Array& OrderedJson::items()
{
    if (m_type != Type::Array) {
        // Emptied on each call, so whatever a caller pushed into it last time is gone and the
        // value itself stays unchanged.
        static Array scratch;
        scratch.clear();
        return scratch;
    }
    if (m_items.use_count() > 1) {
        m_items = std::make_shared<Array>(*m_items);
    }
    return *m_items;
}

const OrderedJson::Object& OrderedJson::members() const
{
    static const Object none;
    return m_members ? *m_members : none;
}

// Callers check for Type::Object first, since m_members is null for the other kinds and is
// dereferenced here. A list held by this value alone is returned without a copy.
OrderedJson::Object& OrderedJson::ownMembers()
{
    if (m_members.use_count() > 1) {
        m_members = std::make_shared<Object>(*m_members);
    }
    return *m_members;
}

// Taking `v` by value makes appending a list to itself work: `v` shares the storage, so items()
// sees two holders and clones it, and `v` keeps the old list instead of a loop onto itself.
void OrderedJson::append(OrderedJson v)
{
    if (m_type != Type::Array) {
        return;
    }
    items().push_back(std::move(v));
}

// Looks through the members one by one, as they are kept in order and not indexed; the cost grows
// with the number of keys. The pointer holds only until the members change, since an added key can
// move the vector.
const OrderedJson* OrderedJson::find(QStringView key) const
{
    for (const Member& m : members()) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

OrderedJson* OrderedJson::find(QStringView key)
{
    if (m_type != Type::Object) {
        return nullptr;
    }
    // Detaches before searching, because the caller may write through the result. A shared map is
    // therefore cloned even when the key turns out to be absent; use the const find() or
    // contains() for a plain test.
    for (Member& m : ownMembers()) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

const OrderedJson& OrderedJson::value(QStringView key) const
{
    // One null for all misses, so value("a").value("b") can be chained through absent members
    // without a check.
    static const OrderedJson null;
    const OrderedJson* v = find(key);
    return v ? *v : null;
}

void OrderedJson::insert(const QString& key, OrderedJson v)
{
    if (m_type != Type::Object) {
        return;
    }
    // The writable find() has already detached the map, so neither the assignment here nor the
    // ownMembers() call below touches a copy's members.
    if (OrderedJson* existing = find(key)) {
        *existing = std::move(v);
        return;
    }
    ownMembers().emplace_back(key, std::move(v));
}

bool OrderedJson::remove(QStringView key)
{
    // contains() uses the const find(), so asking to remove a missing key does not clone a map
    // shared with other values.
    if (m_type != Type::Object || !contains(key)) {
        return false;
    }
    Object& own = ownMembers();
    for (auto it = own.begin(); it != own.end(); ++it) {
        if (it->first == key) {
            own.erase(it);
            return true;
        }
    }
    return false;
}

// Counts direct entries only; strings, numbers and null give 0.
int OrderedJson::size() const
{
    switch (m_type) {
    case Type::Array:
        return static_cast<int>(items().size());
    case Type::Object:
        return static_cast<int>(members().size());
    default:
        return 0;
    }
}

// A string comes back bare here, but inside a list it is written by toJson() with quotes: "a"
// gives a, while a list holding it gives ["a"].
QString OrderedJson::text() const
{
    switch (m_type) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(m_int);
    case Type::Double:
        return doubleText(m_double);
    case Type::String:
        return m_string;
    case Type::Array:
    case Type::Object:
        return toJson();
    }
    return QString();
}

std::optional<qint64> OrderedJson::parseInt() const
{
    switch (m_type) {
    case Type::Int:
        return m_int;
    case Type::String:
        return parseIntText(m_string);
    default:
        // Doubles ("12.0"), booleans, null, lists and maps never read as integers.
        return std::nullopt;
    }
}

// An Int beyond 2^53 may lose its last digits on the way to a double.
std::optional<double> OrderedJson::parseDouble() const
{
    switch (m_type) {
    case Type::Int:
        return static_cast<double>(m_int);
    case Type::Double:
        return m_double;
    case Type::String:
        return parseDoubleText(m_string);
    default:
        return std::nullopt;
    }
}

namespace {

// Copies unescaped stretches in one go rather than character by character. For a"b the quote at
// index 1 flushes "a", writes the escape and sets runStart to 2; the append after the loop adds
// "b". Characters beyond ASCII pass through as they are.
void writeJsonString(QString& out, const QString& s)
{
    out += QLatin1Char('"');
    const QChar* data = s.constData();
    const qsizetype n = s.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\') {
            continue;
        }
        out.append(data + runStart, i - runStart);
        runStart = i + 1;
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QLatin1String("\\u00");
            out += QLatin1Char("0123456789abcdef"[(u >> 4) & 0xF]);
            out += QLatin1Char("0123456789abcdef"[u & 0xF]);
        }
    }
    out.append(data + runStart, n - runStart);
    out += QLatin1Char('"');
}

} // namespace

// Appends to the caller's string, so nested values add to one buffer instead of building and
// joining their own texts. It calls itself once per nesting level.
void OrderedJson::writeJson(QString& out) const
{
    switch (m_type) {
    case Type::Null:
        out += QLatin1String("null");
        return;
    case Type::Bool:
        out += m_bool ? QLatin1String("true") : QLatin1String("false");
        return;
    case Type::Int:
        out += QString::number(m_int);
        return;
    case Type::Double:
        out += doubleText(m_double);
        return;
    case Type::String:
        writeJsonString(out, m_string);
        return;
    case Type::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const OrderedJson& item : items()) {
            if (!first) {
                out += QLatin1Char(',');
            }
            first = false;
            item.writeJson(out);
        }
        out += QLatin1Char(']');
        return;
    }
    case Type::Object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const Member& m : members()) {
            if (!first) {
                out += QLatin1Char(',');
            }
            first = false;
            writeJsonString(out, m.first);
            out += QLatin1Char(':');
            m.second.writeJson(out);
        }
        out += QLatin1Char('}');
        return;
    }
    }
}

QString OrderedJson::toJson() const
{
    QString out;
    writeJson(out);
    return out;
}

// A strict recursive-descent reader of RFC 8259 JSON text.
class OrderedJsonReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit OrderedJsonReader(QStringView text) : m_text(text) {}

    // Accepts exactly one value with blanks around it; anything after that is an error. `error` is
    // written on failure only and keeps its old content on success.
    std::optional<OrderedJson> readDocument(QString* error)
    {
        OrderedJson v;
        skipBlanks();
        if (!readValue(v, 0)) {
            if (error) {
                *error = m_error;
            }
            return std::nullopt;
        }
        skipBlanks();
        if (m_pos != m_text.size()) {
            if (error) {
                *error = QStringLiteral("unexpected text after the value at offset %1").arg(m_pos);
            }
            return std::nullopt;
        }
        return v;
    }

private:
    // Deep enough for any cart, shallow enough for the stack.
    static constexpr int kMaxDepth = 256;

    QStringView m_text;
    qsizetype m_pos = 0;
    QString m_error;

    // Returns false so that a caller can report and give up in one statement. The offset is where
    // m_pos stands at that moment, counted in UTF-16 units, so move m_pos only after a check has
    // passed if the message should point at the culprit.
    bool fail(const QString& what)
    {
        m_error = QStringLiteral("%1 at offset %2").arg(what).arg(m_pos);
        return false;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Gives 0 at the end of the text, which matches no digit, quote or bracket, so the readers can
    // test the next character without a bounds check.
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    // Only the four blanks JSON allows; a no-break space, for example, is left to be refused as an
    // unexpected character.
    void skipBlanks()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                return;
            }
            ++m_pos;
        }
    }

    // Checks just the start of the remaining text. In "truex" the word is taken here, and the "x"
    // is then refused by whoever looks for a comma, a closing bracket or the end.
    bool readLiteral(QLatin1String word)
    {
        if (m_text.mid(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return fail(QStringLiteral("invalid literal"));
    }

    bool readValue(OrderedJson& out, int depth)
    {
        // The outermost value has depth 0 and each list or map adds one, so a value at depth 257
        // is refused before the recursion goes further.
        if (depth > kMaxDepth) {
            return fail(QStringLiteral("nesting too deep"));
        }
        if (atEnd()) {
            return fail(QStringLiteral("unexpected end of text"));
        }
        switch (peek()) {
        case u'{':
            return readObject(out, depth);
        case u'[':
            return readArray(out, depth);
        case u'"': {
            QString s;
            if (!readString(s)) {
                return false;
            }
            out = OrderedJson(std::move(s));
            return true;
        }
        case u't':
            // Set before the word is checked; this does no harm, as a failed literal fails the
            // whole document and readDocument() drops the value.
            out = OrderedJson(true);
            return readLiteral(QLatin1String("true"));
        case u'f':
            out = OrderedJson(false);
            return readLiteral(QLatin1String("false"));
        case u'n':
            out = OrderedJson();
            return readLiteral(QLatin1String("null"));
        default:
            return readNumber(out);
        }
    }

    // Entered with m_pos on the opening brace and left just past the closing one. The empty map is
    // handled before the loop, so a brace after a comma, as in {"a":1,}, fails with "expected a
    // key".
    bool readObject(OrderedJson& out, int depth)
    {
        ++m_pos; // {
        out = OrderedJson::object();
        skipBlanks();
        if (peek() == u'}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipBlanks();
            if (peek() != u'"') {
                return fail(QStringLiteral("expected a key"));
            }
            QString key;
            if (!readString(key)) {
                return false;
            }
            skipBlanks();
            if (peek() != u':') {
                return fail(QStringLiteral("expected ':'"));
            }
            ++m_pos;
            skipBlanks();
            OrderedJson v;
            if (!readValue(v, depth + 1)) {
                return false;
            }
            // A repeated key keeps its first place and takes the last value, as JSON readers do.
            out.insert(key, std::move(v));
            skipBlanks();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return true;
            }
            return fail(QStringLiteral("expected ',' or '}'"));
        }
    }

    // Follows the same pattern as readObject(). In [1,] the bracket after the comma goes to
    // readValue(), which ends in readNumber() and fails with "unexpected character".
    bool readArray(OrderedJson& out, int depth)
    {
        ++m_pos; // [
        out = OrderedJson::array();
        skipBlanks();
        if (peek() == u']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipBlanks();
            OrderedJson v;
            if (!readValue(v, depth + 1)) {
                return false;
            }
            out.items().push_back(std::move(v));
            skipBlanks();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return true;
            }
            return fail(QStringLiteral("expected ',' or ']'"));
        }
    }

    // Starts after the "u" and moves m_pos only once all four digits are good. Each digit shifts
    // the earlier ones up by four bits: 00e9 goes 0, 0, 0xe, 0xe9.
    bool readHex4(char16_t& out)
    {
        if (m_pos + 4 > m_text.size()) {
            return fail(QStringLiteral("short \\u escape"));
        }
        char16_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            v = static_cast<char16_t>(v << 4);
            if (c >= u'0' && c <= u'9') {
                v |= c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                v |= c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                v |= c - u'A' + 10;
            } else {
                return fail(QStringLiteral("bad \\u escape"));
            }
        }
        m_pos += 4;
        out = v;
        return true;
    }

    // Text without escapes is taken as one slice. At the first backslash or control character the
    // loop stops, and the second loop goes on from there, adding to the part already read.
    bool readString(QString& out)
    {
        ++m_pos; // opening quote
        const qsizetype start = m_pos;
        // Fast path: no escapes.
        while (!atEnd()) {
            const char16_t c = peek();
            if (c == u'"') {
                out = m_text.mid(start, m_pos - start).toString();
                ++m_pos;
                return true;
            }
            if (c == u'\\' || c < 0x20) {
                break;
            }
            ++m_pos;
        }
        out = m_text.mid(start, m_pos - start).toString();
        while (!atEnd()) {
            const char16_t c = peek();
            if (c == u'"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) {
                return fail(QStringLiteral("control character in string"));
            }
            ++m_pos;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            // A text that ends right after a backslash leaves the loop and is reported as
            // unterminated.
            if (atEnd()) {
                break;
            }
            const char16_t e = peek();
            ++m_pos;
            switch (e) {
            case u'"':
                out += QLatin1Char('"');
                break;
            case u'\\':
                out += QLatin1Char('\\');
                break;
            case u'/':
                out += QLatin1Char('/');
                break;
            case u'b':
                out += QLatin1Char('\b');
                break;
            case u'f':
                out += QLatin1Char('\f');
                break;
            case u'n':
                out += QLatin1Char('\n');
                break;
            case u'r':
                out += QLatin1Char('\r');
                break;
            case u't':
                out += QLatin1Char('\t');
                break;
            case u'u': {
                char16_t unit = 0;
                if (!readHex4(unit)) {
                    return false;
                }
                out += QChar(unit);
                break;
            }
            default:
                return fail(QStringLiteral("bad escape"));
            }
        }
        return fail(QStringLiteral("unterminated string"));
    }

    // Walks the JSON number grammar first and converts afterwards, so forms that only the Qt
    // conversions would take, such as "+1" or ".5", are refused.
    bool readNumber(OrderedJson& out)
    {
        const qsizetype start = m_pos;
        bool fractional = false;
        if (peek() == u'-') {
            ++m_pos;
        }
        // A leading zero stands alone: "01" is read as 0, and the caller then refuses the "1".
        if (peek() == u'0') {
            ++m_pos;
        } else if (peek() >= u'1' && peek() <= u'9') {
            while (peek() >= u'0' && peek() <= u'9') {
                ++m_pos;
            }
        } else {
            return fail(QStringLiteral("unexpected character"));
        }
        if (peek() == u'.') {
            fractional = true;
            ++m_pos;
            if (!(peek() >= u'0' && peek() <= u'9')) {
                return fail(QStringLiteral("digit expected"));
            }
            while (peek() >= u'0' && peek() <= u'9') {
                ++m_pos;
            }
        }
        // An exponent makes the number a Double even when it is whole: 2e3 becomes 2000.0, not the
        // integer 2000.
        if (peek() == u'e' || peek() == u'E') {
            fractional = true;
            ++m_pos;
            if (peek() == u'+' || peek() == u'-') {
                ++m_pos;
            }
            if (!(peek() >= u'0' && peek() <= u'9')) {
                return fail(QStringLiteral("digit expected"));
            }
            while (peek() >= u'0' && peek() <= u'9') {
                ++m_pos;
            }
        }
        const QStringView digits = m_text.mid(start, m_pos - start);
        // Whole numbers that do not fit in 64 bits fall through to the double below:
        // 9223372036854775808 is one past the largest qint64 and becomes a Double.
        if (!fractional) {
            bool ok = false;
            const qint64 i = digits.toLongLong(&ok);
            if (ok) {
                out = OrderedJson(i);
                return true;
            }
        }
        bool ok = false;
        const double d = digits.toDouble(&ok);
        if (!ok || !std::isfinite(d)) {
            return fail(QStringLiteral("number out of range"));
        }
        out = OrderedJson(d);
        return true;
    }
};

std::optional<OrderedJson> OrderedJson::parse(QStringView text, QString* error)
{
    OrderedJsonReader reader(text);
    return reader.readDocument(error);
}

QVariant OrderedJson::toVariant() const
{
    switch (m_type) {
    case Type::Null:
        // A null pointer variant rather than an invalid one; fromVariant() turns either back into
        // Null.
        return QVariant::fromValue(nullptr);
    case Type::Bool:
        return m_bool;
    case Type::Int:
        return QVariant::fromValue<qint64>(m_int);
    case Type::Double:
        return m_double;
    case Type::String:
        return m_string;
    case Type::Array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(items().size()));
        for (const OrderedJson& item : items()) {
            list << item.toVariant();
        }
        return list;
    }
    case Type::Object: {
        QVariantMap map;
        for (const Member& m : members()) {
            map.insert(m.first, m.second.toVariant());
        }
        return map;
    }
    }
    return QVariant();
}

// Converts depth first. Types without a case of their own are stored as the text QVariant gives
// for them.
OrderedJson OrderedJson::fromVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return OrderedJson();
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return OrderedJson(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return OrderedJson(static_cast<qint64>(v.toLongLong()));
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        // Larger values would turn negative as qint64, so they are kept as doubles, at the cost of
        // exact digits.
        if (u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return OrderedJson(static_cast<qint64>(u));
        }
        return OrderedJson(static_cast<double>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return OrderedJson(v.toDouble());
    case QMetaType::QString:
        return OrderedJson(v.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Array items;
        const QVariantList list = v.toList();
        items.reserve(static_cast<size_t>(list.size()));
        for (const QVariant& e : list) {
            items.push_back(fromVariant(e));
        }
        return array(std::move(items));
    }
    case QMetaType::QVariantMap: {
        Object members;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            members.emplace_back(it.key(), fromVariant(it.value()));
        }
        return object(std::move(members));
    }
    case QMetaType::QJsonValue:
        return fromVariant(v.toJsonValue().toVariant());
    case QMetaType::QJsonObject:
        return fromVariant(v.toJsonObject().toVariantMap());
    case QMetaType::QJsonArray:
        return fromVariant(v.toJsonArray().toVariantList());
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = v.toJsonDocument();
        // A document that is not a list is read as a map, which is empty when the document holds
        // nothing.
        return doc.isArray() ? fromVariant(doc.array().toVariantList())
                             : fromVariant(doc.object().toVariantMap());
    }
    default:
        return OrderedJson(v.toString());
    }
}

bool operator==(const OrderedJson& a, const OrderedJson& b)
{
    // The kind counts, so the integer 2 differs from the double 2.0.
    if (a.m_type != b.m_type) {
        return false;
    }
    switch (a.m_type) {
    case OrderedJson::Type::Null:
        return true;
    case OrderedJson::Type::Bool:
        return a.m_bool == b.m_bool;
    case OrderedJson::Type::Int:
        return a.m_int == b.m_int;
    case OrderedJson::Type::Double:
        return a.m_double == b.m_double;
    case OrderedJson::Type::String:
        return a.m_string == b.m_string;
    case OrderedJson::Type::Array:
        // Copies that still share their list are equal without looking inside; otherwise the items
        // are compared in turn.
        return a.m_items == b.m_items || a.items() == b.items();
    case OrderedJson::Type::Object:
        // Members are compared in order, so two maps with the same entries in a different order
        // are not equal.
        return a.m_members == b.m_members || a.members() == b.members();
    }
    return false;
}

QString doubleText(double d)
{
    if (!std::isfinite(d)) {
        return QStringLiteral("null");
    }
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        return QString::number(d, 'f', 0) + QLatin1String(".0");
    }
    // Every double this large is whole, and writing it out would take a long row of digits. The
    // exponent form, such as 1e+21, still reads back as a Double without ".0".
    if (std::fabs(d) >= 1e21) {
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(d, 'f', QLocale::FloatingPointShortest);
}

std::optional<qint64> parseIntText(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    // Plain decimal digits with an optional sign only (no "12.0", no "1e3", no hex).
    qsizetype i = (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
    // A sign with no digits after it is not a number.
    if (i == t.size()) {
        return std::nullopt;
    }
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Digits too large for qint64 give none rather than a clipped value.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> parseDoubleText(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}
