/*
 * Decides whether table rows meet a list of filter conditions, and turns those conditions into
 * captions and to and from stored JSON. The conditions reach a row through rowPasses or a kept
 * RRowTest, which splits them into free-text words and per-field groups and hands the field values
 * to RFilter::matches. There the row value and the condition's text value go through the same
 * converters, so both sides are compared in one form. The enum names and caption words sit in
 * arrays indexed by enum value, so the order of the arrays has to follow the order of the enums.
 */
#include "retail/widgets/r_table_filter.h"

#include <algorithm>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

const char* const kTypeNames[] = {"text", "number", "date", "boolean"};
const char* const kOpNames[] = {"contains", "equals",   "notEquals", "greaterThan",
                                "lessThan", "isEmpty", "isNotEmpty"};
const char* const kOpWords[] = {"contains", "is", "is not", "more than", "less than", "is empty",
                                "is set"};

} // namespace

bool rIsNumberValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString rValueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // A whole number is printed without a fraction or exponent: 1000000.0 gives "1000000",
        // where the shortest 'g' form would give "1e+06". The 1e15 limit also keeps infinity and
        // values too large for qint64 away from the cast; NaN fails the floor comparison and goes
        // on to the line below.
        if (std::floor(d) == d && std::fabs(d) < 1e15) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

QString rFieldTypeName(RFieldType type)
{
    return QString::fromLatin1(kTypeNames[static_cast<int>(type)]);
}

std::optional<RFieldType> rFieldTypeFromName(const QString& name)
{
    // The bound is the length of kTypeNames. A type added to the enum needs a name there and a
    // larger bound here, or its stored name reads back as nothing.
    for (int i = 0; i < 4; ++i) {
        if (name == QLatin1String(kTypeNames[i])) {
            return static_cast<RFieldType>(i);
        }
    }
    return std::nullopt;
}

QString rFilterOpName(RFilterOp op)
{
    return QString::fromLatin1(kOpNames[static_cast<int>(op)]);
}

std::optional<RFilterOp> rFilterOpFromName(const QString& name)
{
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(kOpNames[i])) {
            return static_cast<RFilterOp>(i);
        }
    }
    return std::nullopt;
}

QString rFilterOpWords(RFilterOp op)
{
    return QString::fromLatin1(kOpWords[static_cast<int>(op)]);
}

// m_textValue is made from the member m_value, not from the parameter, which has been moved from
// by then. This depends on m_value being declared before m_textValue in the class, since members
// are initialised in declaration order.
RFilter::RFilter(std::optional<QString> field, QString label, RFilterOp op, QString value,
                 RFieldType type)
    : m_field(std::move(field)), m_label(std::move(label)), m_op(op), m_value(std::move(value)),
      m_type(type), m_textValue(rLower(m_value.trimmed()))
{
}

RFilter RFilter::freeText(const QString& words)
{
    return RFilter(std::nullopt, QString(), RFilterOp::contains, words, RFieldType::text);
}

QString RFilter::label() const
{
    if (isFreeText()) {
        return m_value;
    }
    if (m_op == RFilterOp::isEmpty || m_op == RFilterOp::isNotEmpty) {
        return m_label + QLatin1Char(' ') + rFilterOpWords(m_op);
    }
    return m_label + QLatin1Char(' ') + rFilterOpWords(m_op) + QLatin1Char(' ') + m_value;
}

QJsonObject RFilter::toJson() const
{
    QJsonObject o;
    // A free-text condition has no field and stores null here, which fromJson turns back into free
    // text.
    o.insert(QStringLiteral("field"), m_field ? QJsonValue(*m_field) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("label"), m_label);
    o.insert(QStringLiteral("op"), rFilterOpName(m_op));
    o.insert(QStringLiteral("value"), m_value);
    o.insert(QStringLiteral("type"), rFieldTypeName(m_type));
    return o;
}

OrderedJson RFilter::toOrderedJson() const
{
    return OrderedJson::object({{QStringLiteral("field"), m_field ? OrderedJson(*m_field) : OrderedJson()},
                                {QStringLiteral("label"), m_label},
                                {QStringLiteral("op"), rFilterOpName(m_op)},
                                {QStringLiteral("value"), m_value},
                                {QStringLiteral("type"), rFieldTypeName(m_type)}});
}

static QString jsonText(const QJsonValue& v)
{
    return rValueText(v.toVariant());
}

std::optional<RFilter> RFilter::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    const QJsonValue rawValue = o.value(QStringLiteral("value"));
    // A value is required even for isEmpty and isNotEmpty, which do not use it; an empty string is
    // enough, and toJson writes one when the condition has no value.
    if (rawValue.isUndefined() || rawValue.isNull()) {
        return std::nullopt;
    }
    const QString value = jsonText(rawValue);
    const auto op = rFilterOpFromName(o.value(QStringLiteral("op")).toString());
    const auto type = rFieldTypeFromName(o.value(QStringLiteral("type")).toString());
    if (!o.value(QStringLiteral("op")).isString() || !o.value(QStringLiteral("type")).isString()
        || !op || !type) {
        return std::nullopt;
    }
    const QJsonValue rawField = o.value(QStringLiteral("field"));
    const QString field = rawField.isUndefined() || rawField.isNull() ? QString()
                                                                       : jsonText(rawField);
    // A missing, null or empty field makes the entry free text. Its stored label, operator and
    // type are then dropped, although the operator and type still had to be known names to get
    // this far.
    if (!field.isEmpty()) {
        const QJsonValue rawLabel = o.value(QStringLiteral("label"));
        const QString label = rawLabel.isUndefined() || rawLabel.isNull() ? field
                                                                           : jsonText(rawLabel);
        return RFilter(field, label, *op, value, *type);
    }
    return freeText(value);
}

QList<RFilter> RFilter::listFromJson(const QJsonValue& json)
{
    QList<RFilter> out;
    // toArray gives an empty array for JSON that is not an array, so such input ends as an empty
    // list.
    for (const QJsonValue& v : json.toArray()) {
        if (auto f = fromJson(v)) {
            out.append(*f);
        }
    }
    return out;
}

// Blank means no value, white space alone, or a single em dash. Zero and false are not blank, as
// their text forms are "0" and "false".
bool RFilter::isBlank(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    const QString text = rValueText(value);
    return text.trimmed().isEmpty() || text == QStringLiteral("\u2014");
}

// Numeric values are taken as they are; other values are read from their text, with characters
// other than digits, points and minus signs dropped. "(1,234.50)" loses its parentheses, becomes
// "1234.50" and is returned as -1234.5, the accounting way to write a negative amount. Text with
// nothing usable left, or with signs in the wrong place such as "12-3", gives no number.
std::optional<double> RFilter::asNumber(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (rIsNumberValue(value)) {
        return value.toDouble();
    }
    QString text = rValueText(value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool negate = false;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        negate = true;
        text = text.mid(1, text.size() - 2);
    }
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
            || c == QLatin1Char('-')) {
            kept.append(c);
        }
    }
    if (kept.isEmpty() || kept == QStringLiteral("-") || kept == QStringLiteral(".")) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = QLocale::c().toDouble(kept, &ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return negate ? -d : d;
}

std::optional<QDateTime> RFilter::asDate(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    if (value.typeId() == QMetaType::QDate) {
        return value.toDate().startOfDay();
    }
    const QString text = rValueText(value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // The length check leaves text with a time part to the date-time parse below, so that the time
    // is not lost. "2024-03-05" is taken here as the start of that day, while "2024-03-05 10:30"
    // goes on and gets a T in place of the space at index 10.
    if (day.isValid() && text.size() == 10) {
        return day.startOfDay();
    }
    QString iso = text;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) {
        iso[10] = QLatin1Char('T');
    }
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (dt.isValid()) {
        return dt;
    }
    return std::nullopt;
}

bool RFilter::asBool(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (rIsNumberValue(value)) {
        return value.toDouble() != 0;
    }
    const QString t = rValueText(value).trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")
           || t == QLatin1String("y");
}

bool RFilter::matches(const QVariant& rowValue) const
{
    // Both emptiness tests come before the switch on type because they need neither the
    // condition's value nor a conversion of the row's value.
    if (m_op == RFilterOp::isEmpty) {
        return isBlank(rowValue);
    }
    if (m_op == RFilterOp::isNotEmpty) {
        return !isBlank(rowValue);
    }
    switch (m_type) {
    case RFieldType::boolean: {
        const bool a = asBool(rowValue);
        const bool b = asBool(m_value);
        // Operators other than notEquals count as equals here. A null row value reads as false, so
        // a condition for false also accepts rows with no value.
        return m_op == RFilterOp::notEquals ? a != b : a == b;
    }
    case RFieldType::date: {
        const auto a = asDate(rowValue);
        const auto b = asDate(m_value);
        // A side that is not a date fails the condition whatever the operator, so a row without a
        // date is not found by notEquals either. The number case below follows the same rule.
        if (!a || !b) {
            return false;
        }
        // The day as written: the time and zone are dropped, not converted.
        const QDate da = a->date();
        const QDate db = b->date();
        switch (m_op) {
        case RFilterOp::equals: return da == db;
        case RFilterOp::notEquals: return da != db;
        case RFilterOp::greaterThan: return da > db;
        case RFilterOp::lessThan: return da < db;
        default: return false;
        }
    }
    case RFieldType::number: {
        const auto a = asNumber(rowValue);
        const auto b = asNumber(m_value);
        if (!a || !b) {
            return false;
        }
        switch (m_op) {
        case RFilterOp::equals: return *a == *b;
        case RFilterOp::notEquals: return *a != *b;
        case RFilterOp::greaterThan: return *a > *b;
        case RFilterOp::lessThan: return *a < *b;
        default: return false;
        }
    }
    case RFieldType::text: {
        // A null row value becomes empty text here, so it passes notEquals against "acme", unlike
        // in the date and number cases. Trimming and lower-casing match what the constructor did
        // for m_textValue, which keeps the comparison blind to case and outer spaces.
        const QString a = rLower(rValueText(rowValue).trimmed());
        const QString& b = m_textValue;
        switch (m_op) {
        case RFilterOp::contains: return a.contains(b);
        case RFilterOp::equals: return a == b;
        case RFilterOp::notEquals: return a != b;
        default: return false;
        }
    }
    }
    return false;
}

size_t qHash(const RFilter& filter, size_t seed)
{
    // Hashes the same members that operator== compares and leaves out the label, since equal
    // filters must have equal hashes. has_value is mixed in to tell a condition without a field
    // from one whose field is an empty string.
    return qHashMulti(seed, filter.field().value_or(QString()), filter.field().has_value(),
                      static_cast<int>(filter.op()), filter.value(),
                      static_cast<int>(filter.type()));
}

QString rLower(QString text)
{
    // Read first: a text already in lower case is given back without a copy.
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    bool upper = false;
    for (qsizetype i = 0; i < n; ++i) {
        // One character outside ASCII hands the whole text to Qt. Nothing has been changed by
        // then, so toLower sees the text as it came.
        if (in[i] >= 0x80) {
            return text.toLower();
        }
        upper = upper || (in[i] >= u'A' && in[i] <= u'Z');
    }
    if (!upper) {
        return text;
    }
    // data() detaches the string, so a copy shared with the caller keeps its capitals. The 32 is
    // the distance between the cases in ASCII: 'A' is 65 and 'a' is 97.
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= u'A' && p[i] <= u'Z') {
            p[i] = char16_t(p[i] + 32);
        }
    }
    return text;
}

bool rowPasses(const QList<RFilter>& filters, const std::function<QString()>& rowText,
               const std::function<QVariant(const QString&)>& valueOf)
{
    if (filters.isEmpty()) {
        return true;
    }
    // This sorts the conditions again on each call; a loop over many rows does better to build one
    // RRowTest and reuse it.
    return RRowTest(filters).passes(rowText, valueOf);
}

RRowTest::RRowTest(const QList<RFilter>& filters)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const RFilter& f : filters) {
        if (f.isFreeText()) {
            // The words are kept apart, so their order and spacing do not matter: "Acme  Ltd"
            // becomes "acme" and "ltd", and a row reading "ltd, acme" passes. A blank condition
            // leaves an empty word list, which no row can fail.
            m_words.append(f.value().trimmed().toLower().split(spaces, Qt::SkipEmptyParts));
            continue;
        }
        // Conditions are gathered by field: status is open, city is Rome, status is closed gives a
        // status group with two conditions and a city group with one. A row then needs either
        // status together with Rome.
        auto group = std::find_if(m_groups.begin(), m_groups.end(),
                                  [&](const auto& g) { return g.first == *f.field(); });
        if (group == m_groups.end()) {
            m_groups.append({*f.field(), {f}});
        } else {
            group->second.append(f);
        }
    }
}

bool RRowTest::passes(const std::function<QString()>& rowText,
                      const std::function<QVariant(const QString&)>& valueOf) const
{
    std::optional<QString> text;
    for (const QStringList& words : m_words) {
        // The row text is built when the first word needs it and reused for later conditions. The
        // inner loop may dereference text because it has a word to look at just when this branch,
        // now or earlier, has filled it.
        if (!text && !words.isEmpty()) {
            text = rLower(rowText());
        }
        for (const QString& w : words) {
            if (!text->contains(w)) {
                return false;
            }
        }
    }
    for (const auto& [key, conditions] : m_groups) {
        // The value is fetched once per field and shared by the conditions of its group. The first
        // group without a match ends the test, so the later fields are not asked for.
        const QVariant v = valueOf(key);
        if (std::none_of(conditions.begin(), conditions.end(),
                         [&](const RFilter& f) { return f.matches(v); })) {
            return false;
        }
    }
    return true;
}
