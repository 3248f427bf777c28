/*
 * Turns size names into integer ranks, sorts by them, and lays a style's variation rows out as a
 * colour × size grid. buildMatrix reads each row through textAt, splits the name into colour and
 * size, gathers the distinct values of both, then hands the sizes to sortSizes. That sort compares
 * results of sizeRank, which tries the caller's ranks first and falls back to words, numbers and
 * plain text. Nothing is kept between calls except constant tables and compiled patterns.
 */
#include "retail/inventory/size_order.h"

#include "retail/services/tax_values.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace size_order {
namespace {

// Different spellings of one size hold neighbouring places: they sort together without
// ranking equal.
const std::array<const char*, 29> kSizeWords = {
    "xxxs", "3xs", "xxs", "2xs", "xs", "extra small", "s", "small", "m", "md",
    "medium", "l", "large", "xl", "x-large", "extra large", "xxl", "2xl", "xx-large", "xxxl",
    "3xl", "xxxxl", "4xl", "xxxxxl", "5xl", "os", "one size", "free size", "free"};

// Each kind of size starts at its own base: "m" is word 8 and gets 100008, "38" gets 300380 and
// "38 regular" gets 400380. A number from 0 to 9999 stays inside its band, as its tenths reach at
// most 99990.
constexpr qint64 kWordBase = 100000;
constexpr qint64 kNumberBase = 300000;
constexpr qint64 kLeadingNumberBase = 400000;
constexpr qint64 kOtherBase = 500000;
constexpr qint64 kEmptyRank = 900000;

// Tenths of a number, rounded halves away from zero; held within a range that cannot overflow.
qint64 tenths(double n)
{
    // 7.25 becomes 72.5 and then 73. The clamp comes before llround because a value outside qint64
    // has no defined result there.
    const double t = std::clamp(n * 10.0, -1.0e15, 1.0e15);
    return std::llround(t);
}

std::optional<QString> textAt(const QVariantMap& row, const char* key, const char* fallback)
{
    const QString k = QString::fromLatin1(key);
    // A key that is present decides the result even when its value has no text; the fallback is
    // read only when the key is absent.
    if (row.contains(k)) {
        return taxvalues::textOf(row.value(k));
    }
    if (fallback) {
        return taxvalues::textOf(row.value(QString::fromLatin1(fallback)));
    }
    return std::nullopt;
}

std::optional<double> finiteNumber(const std::optional<QString>& text)
{
    return text ? readNumber(*text) : std::nullopt;
}

} // namespace

std::optional<double> readNumber(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

SizeRanks sizeRanksFromTemplates(const QJsonArray& templates)
{
    SizeRanks ranks;
    for (const QJsonValue& group : templates) {
        const QJsonValue values = group.toObject().value(QStringLiteral("values"));
        if (!group.isObject() || !values.isArray()) {
            continue;
        }
        for (const QJsonValue& v : values.toArray()) {
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject value = v.toObject();
            const QString name =
                taxvalues::textOf(value.value(QStringLiteral("name"))).value_or(QString())
                    .trimmed()
                    .toLower();
            // The order is read from its text form: 5.0 is not a whole number here.
            int order = 0;
            // Zero stands for an unusable order and is dropped below. The text "5.0" fails toInt
            // and gives 0, while the JSON number 5.0 gives 5 and 2.5 gives 0; the size limit keeps
            // the cast to int in range.
            const QJsonValue raw = value.value(QStringLiteral("sort_order"));
            if (raw.isString()) {
                bool ok = false;
                order = raw.toString().trimmed().toInt(&ok);
                order = ok ? order : 0;
            } else if (raw.isDouble()) {
                const double d = raw.toDouble();
                order = (d == std::floor(d) && std::fabs(d) < 1.0e9) ? int(d) : 0;
            }
            if (!name.isEmpty() && order > 0 && !ranks.contains(name)) {
                ranks.insert(name, order);
            }
        }
    }
    return ranks;
}

qint64 sizeRank(const QString& size, const SizeRanks& ranks)
{
    const QString s = size.trimmed().toLower();
    if (s.isEmpty()) {
        return kEmptyRank;
    }
    // A business's own rank wins over the built-in words. Zero serves as "not listed", since the
    // templates give positive ranks only.
    const int taught = ranks.value(s, 0);
    if (taught > 0) {
        return taught;
    }
    for (std::size_t i = 0; i < kSizeWords.size(); ++i) {
        if (s == QLatin1String(kSizeWords[i])) {
            return kWordBase + qint64(i);
        }
    }
    static const QRegularExpression wholeNumber(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (wholeNumber.match(s).hasMatch()) {
        const double n = s.toDouble();
        if (std::isfinite(n)) {
            return kNumberBase + tenths(n);
        }
    }
    static const QRegularExpression leadingNumber(QStringLiteral("^\\d+(\\.\\d+)?"));
    const QRegularExpressionMatch lead = leadingNumber.match(s);
    if (lead.hasMatch()) {
        return kLeadingNumberBase + tenths(lead.captured(0).toDouble());
    }
    // The first three characters are read as base-256 digits: "ab" gives 97 × 256 + 98 = 24930.
    // Longer words that share their first three tie here, and sortSizes separates them by their
    // full text.
    qint64 fold = 0;
    for (int i = 0; i < std::min<qsizetype>(3, s.size()); ++i) {
        fold = fold * 256 + s.at(i).unicode();
    }
    return kOtherBase + fold;
}

QStringList sortSizes(const QStringList& sizes, const SizeRanks& ranks)
{
    QStringList out = sizes;
    // Ranks are worked out afresh at each comparison. "M" and "m" tie on both rank and lower-cased
    // text, so stable_sort leaves them in input order.
    std::stable_sort(out.begin(), out.end(), [&ranks](const QString& a, const QString& b) {
        const qint64 ra = sizeRank(a, ranks);
        const qint64 rb = sizeRank(b, ranks);
        if (ra != rb) {
            return ra < rb;
        }
        return a.toLower() < b.toLower();
    });
    return out;
}

std::pair<std::optional<QString>, QString> splitVariantName(const QString& name)
{
    const QString trimmed = name.trimmed();
    static const QStringList separators = {
        QStringLiteral(" / "), QStringLiteral("/"), QStringLiteral(" | "),
        QStringLiteral("|"), QStringLiteral(" - "), QStringLiteral(" \u2014 ")};
    // Separators are tried in list order, not by position, and just the first occurrence of each
    // counts: "Navy/White - L" splits at the slash into "Navy" and "White - L". Dashes need spaces
    // around them, so "X-Large" stays whole.
    for (const QString& sep : separators) {
        const qsizetype at = trimmed.indexOf(sep);
        if (at <= 0 || at + sep.size() >= trimmed.size()) {
            continue;
        }
        const QString first = trimmed.left(at).trimmed();
        const QString second = trimmed.mid(at + sep.size()).trimmed();
        if (!first.isEmpty() && !second.isEmpty()) {
            return {first, second};
        }
    }
    return {std::nullopt, trimmed};
}

VariantMatrix buildMatrix(const SizeRanks& ranks, qint64 productId, const QString& productName,
                          const QList<QVariantMap>& rows)
{
    VariantMatrix m;
    m.productId = productId;
    m.productName = productName;
    QStringList colours;
    QStringList sizes;
    QSet<QString> seenColours;
    QSet<QString> seenSizes;
    for (const QVariantMap& row : rows) {
        const std::optional<QString> idText = textAt(row, "var_id", "id");
        bool ok = false;
        const qint64 id = idText ? idText->trimmed().toLongLong(&ok) : 0;
        // ok also stays false when there is no id text, so this one test drops rows with a missing
        // or unreadable id before they add a colour or size.
        if (!ok) {
            continue;
        }
        const QString name = textAt(row, "var_name", "name").value_or(QString()).trimmed();
        const auto [first, size] = splitVariantName(name);
        QString colour = QStringLiteral("\u2014");
        if (first) {
            m.twoAxis = true;
            colour = *first;
        }
        if (!seenColours.contains(colour)) {
            seenColours.insert(colour);
            colours.append(colour);
        }
        if (!seenSizes.contains(size)) {
            seenSizes.insert(size);
            sizes.append(size);
        }
        MatrixCell cell;
        cell.variationId = id;
        cell.productId = productId;
        cell.colour = colour;
        cell.name = name;
        cell.subSku = textAt(row, "sub_sku", nullptr);
        // An unreadable cost or quantity stays without a value instead of turning into 0.
        cell.cost = finiteNumber(textAt(row, "purchase_price", "dpp_inc_tax"));
        cell.onHand = finiteNumber(textAt(row, "qty_local", nullptr));
        m.cells.insert(VariantMatrix::key(colour, size), cell);
    }
    std::stable_sort(colours.begin(), colours.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    m.colours = colours;
    m.sizes = sortSizes(sizes, ranks);
    return m;
}

} // namespace size_order
