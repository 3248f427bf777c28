/*
 * Turns table rows and columns into the plain values a table view needs: cell text, sort keys,
 * search and export strings, filter fields, column widths, storage keys and saved views. Free
 * functions derive one value from the rows and columns passed in, and RTablePipeline combines them
 * into the list of visible rows. Data runs from cell to text to inferred key: _searched drops rows
 * by facets and query, then _applySort orders what is left and assigns stripes. The pipeline keeps
 * a pointer to its options and per-row caches, so setOptions must come first and again whenever
 * the rows change. Changes to query, facets or options reach the visible rows only through
 * _applySort.
 */
#include "retail/widgets/r_data_table.h"

#include "retail/theme/retail_theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

// parseMonthDate and parseIsoDay read these same three shapes by testing fixed character
// positions, so changing this list alone does not change which texts are recognised as dates.
const QStringList _kDateFormats = {QStringLiteral("MMM d, yyyy \u00b7 HH:mm"),
                                   QStringLiteral("MMM d, yyyy"), QStringLiteral("yyyy-MM-dd")};

// ---- cells ---------------------------------------------------------------------------------

RCell RCell::wrap(RCell child)
{
    // A wrapper holds exactly one child; textIn and _textOf give no text for a wrapper with any
    // other number of parts.
    RCell c;
    c.kind = RCellKind::wrapper;
    c.parts.append(std::move(child));
    return c;
}

RCell RCell::row(QList<RCell> parts)
{
    RCell c;
    c.kind = RCellKind::hrow;
    c.parts = std::move(parts);
    return c;
}

RCell RCell::column(QList<RCell> parts)
{
    RCell c;
    c.kind = RCellKind::vcolumn;
    c.parts = std::move(parts);
    return c;
}

RCell RCell::icon(const QString& name)
{
    // The name is stored in text, but the text readers skip icon cells, so the name never turns up
    // in search, export or inferred sort keys.
    RCell c;
    c.kind = RCellKind::icon;
    c.text = name;
    return c;
}

RCell RCell::pill(const QString& text, const QColor& color)
{
    // The caption of a pill is not read by _textOf either. A column of pills sorts, searches and
    // exports through the row's sortKeys, or through its values where a field is looked up by
    // name.
    RCell c;
    c.kind = RCellKind::pill;
    c.text = text;
    c.color = color;
    return c;
}

RCell RCell::button(const QString& caption, std::function<void()> onTap)
{
    RCell c;
    c.kind = RCellKind::button;
    c.text = caption;
    c.onTap = std::move(onTap);
    return c;
}

RCell rCellText(const QString& text, bool strong)
{
    RCell c;
    c.kind = RCellKind::text;
    c.text = text;
    c.strong = strong;
    return c;
}

RCell rCellNum(const QString& text, std::optional<QColor> color, bool strong)
{
    RCell c;
    c.kind = RCellKind::num;
    c.text = text;
    c.strong = strong;
    // Without a color the cell keeps the default of RCell, so a given color and an absent one stay
    // distinct for the caller.
    if (color) {
        c.color = *color;
    }
    return c;
}

RCell rCellCode(const QString& text)
{
    RCell c;
    c.kind = RCellKind::code;
    c.text = text;
    c.color = RetailTheme::primary();
    c.strong = true;
    return c;
}

RColumn RColumn::actions()
{
    // The label is left empty and sorting is off, so _applySort never marks this column as
    // sortable, whatever its cells hold.
    RColumn c;
    c.label = QString();
    c.width = 91;
    c.sortable = false;
    return c;
}

RColumn RColumn::of(const QString& label, std::optional<double> width, int flex, bool numeric,
                    bool sortable)
{
    RColumn c;
    c.label = label;
    c.width = width;
    c.flex = flex;
    c.numeric = numeric;
    c.sortable = sortable;
    return c;
}

// ---- derivations ---------------------------------------------------------------------------

namespace {

// The text a part shows, without copying it (null: none); `_textOf` in the order it reads.
const QString* textIn(const RCell& part, int depth = 0)
{
    // The cell itself is depth 0, so text is found under at most three levels of nesting: a text
    // inside three wrappers is read, inside four it is not. _textOf has the same limit and the two
    // must agree.
    if (depth > 3) {
        return nullptr;
    }
    switch (part.kind) {
    case RCellKind::text:
    case RCellKind::num:
    case RCellKind::code:
        // The pointer leads into the cell itself, so it is good only while the row lives and stays
        // unchanged.
        return &part.text;
    case RCellKind::wrapper:
        return part.parts.size() == 1 ? textIn(part.parts.first(), depth + 1) : nullptr;
    case RCellKind::hrow:
        // The first child with visible text speaks for the whole row: an icon, a blank text and
        // then "Paid" give "Paid".
        for (const RCell& child : part.parts) {
            const QString* t = textIn(child, depth + 1);
            if (t && !QStringView(*t).trimmed().isEmpty()) {
                return t;
            }
        }
        return nullptr;
    case RCellKind::vcolumn:
        // Only the top part of a column counts. A name above a note gives the name, and if the top
        // part has no text the lower ones are not tried.
        return part.parts.isEmpty() ? nullptr : textIn(part.parts.first(), depth + 1);
    default:
        return nullptr;
    }
}

} // namespace

// Copying twin of textIn, with the same choice of child for each kind. _exportCell tries textIn
// first and falls back to this one, so a cell kind added to one must be added to the other or
// exports and sort keys will drift apart.
std::optional<QString> _textOf(const RCell& part, int depth)
{
    if (depth > 3) {
        return std::nullopt;
    }
    switch (part.kind) {
    case RCellKind::text:
    case RCellKind::num:
    case RCellKind::code:
        return part.text;
    case RCellKind::wrapper:
        if (part.parts.size() != 1) {
            return std::nullopt;
        }
        return _textOf(part.parts.first(), depth + 1);
    case RCellKind::hrow:
        for (const RCell& child : part.parts) {
            const auto t = _textOf(child, depth + 1);
            if (t && !t->trimmed().isEmpty()) {
                return t;
            }
        }
        return std::nullopt;
    case RCellKind::vcolumn:
        if (part.parts.isEmpty()) {
            return std::nullopt;
        }
        return _textOf(part.parts.first(), depth + 1);
    default:
        return std::nullopt;
    }
}

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

// Reads a run of exactly count ASCII digits. The bounds test comes before the first at(), and *out
// is written only on success, so a failed try leaves the caller's value alone. The callers ask for
// four digits at most, which cannot overflow an int.
bool digitsAt(const QString& s, qsizetype from, qsizetype count, int* out)
{
    if (from + count > s.size()) {
        return false;
    }
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = s.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        v = v * 10 + (c.unicode() - '0');
    }
    *out = v;
    return true;
}

// A day and a time of day as a text states them. Making a local QDateTime asks the time-zone
// rules (a file check per call with glibc), far too slow for a key per row: rows compare on this.
struct WallTime {
    QDate date;
    int msOfDay = 0;
    QDateTime toDateTime() const
    {
        // Midnight goes through startOfDay because in some time zones a clock change skips 00:00
        // on certain days; startOfDay then gives the first moment that exists.
        return msOfDay == 0 ? date.startOfDay()
                            : QDateTime(date, QTime::fromMSecsSinceStartOfDay(msOfDay));
    }
    // Milliseconds on one continuous day count, so plain integer comparison is chronological:
    // 23:59 on one day and 00:00 on the next differ by 60000. wallKeyText splits the value again
    // with the same factor.
    qint64 key() const { return date.toJulianDay() * qint64(86400000) + msOfDay; }
};

// "MMM d, yyyy" with an optional " · HH:mm", read in English whatever the desktop's locale.
std::optional<WallTime> parseMonthDate(const QString& s)
{
    // The shortest accepted text, "May 1, 2024", has 11 characters. The test also makes the fixed
    // reads at positions 0 to 4 below valid.
    if (s.size() < 11) {
        return std::nullopt;
    }
    const QString mon = s.left(3).toLower();
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (mon == QLatin1String(kMonths[i])) {
            month = i + 1;
        }
    }
    if (month == 0 || s.at(3) != QLatin1Char(' ')) {
        return std::nullopt;
    }
    qsizetype p = 4;
    int day = 0;
    // Two digits are tried first and must be followed by a comma. "May 12, 2024" moves p from 4 to
    // 6; in "May 1, 2024" the second character is the comma, so the one-digit branch takes p to 5.
    if (digitsAt(s, p, 2, &day) && s.size() > p + 2 && s.at(p + 2) == QLatin1Char(',')) {
        p += 2;
    } else if (digitsAt(s, p, 1, &day)) {
        p += 1;
    } else {
        return std::nullopt;
    }
    int year = 0;
    // p stands on the comma, and comma, space and four year digits make the 6 characters needed.
    // The length test must stay first, since the at() calls rely on it.
    if (p + 6 > s.size() || s.at(p) != QLatin1Char(',') || s.at(p + 1) != QLatin1Char(' ')
        || !digitsAt(s, p + 2, 4, &year)) {
        return std::nullopt;
    }
    p += 6;
    const QDate date(year, month, day);
    // Digits in the right places are not enough: "Feb 30, 2024" gets this far and is refused here.
    if (!date.isValid()) {
        return std::nullopt;
    }
    if (p == s.size()) {
        return WallTime{date, 0};
    }
    int hh = 0;
    int mm = 0;
    // The time part is exactly 8 characters: space, dot, space, two digits, colon, two digits. " ·
    // 14:30" gives 14 * 3600000 + 30 * 60000 = 52200000 ms. Any other tail makes the whole text no
    // date, rather than a date with the tail ignored.
    if (s.size() == p + 8 && s.mid(p, 3) == QStringLiteral(" \u00b7 ") && digitsAt(s, p + 3, 2, &hh)
        && s.at(p + 5) == QLatin1Char(':') && digitsAt(s, p + 6, 2, &mm)) {
        const QTime time(hh, mm);
        if (time.isValid()) {
            return WallTime{date, time.msecsSinceStartOfDay()};
        }
    }
    return std::nullopt;
}

std::optional<WallTime> parseIsoDay(const QString& s)
{
    int y = 0;
    int m = 0;
    int d = 0;
    // The length test comes first so that the separators at 4 and 7 can be read; a text with
    // anything after the day fails it.
    if (s.size() == 10 && digitsAt(s, 0, 4, &y) && s.at(4) == QLatin1Char('-')
        && digitsAt(s, 5, 2, &m) && s.at(7) == QLatin1Char('-') && digitsAt(s, 8, 2, &d)) {
        const QDate date(y, m, d);
        if (date.isValid()) {
            return WallTime{date, 0};
        }
    }
    return std::nullopt;
}

std::optional<double> parseDecimal(const QString& s)
{
    bool ok = false;
    // The C locale keeps the decimal point a dot on every desktop. Words such as "inf" and "nan"
    // can parse as doubles, so the finite test below turns them away and they remain ordinary
    // text.
    const double d = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

bool hasDigit(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

namespace {

// A key as inferred from a cell text, before it becomes a QVariant.
struct InferredKey {
    // kind says which one of n, wall and s carries the value; the others keep their defaults. none
    // means the cell has nothing to sort on.
    enum Kind { none, number, when, text } kind = none;
    double n = 0;
    WallTime wall;
    QString s;
};

InferredKey numberKey(double n)
{
    InferredKey k;
    k.kind = InferredKey::number;
    k.n = n;
    return k;
}

InferredKey inferKeyRaw(const std::optional<QString>& raw, bool numeric)
{
    if (!raw) {
        return {};
    }
    const QString text = raw->trimmed();
    // A lone dash counts as an empty cell, so it gets no key and sorts after the rows that have
    // one, in both directions.
    if (text.isEmpty() || text == QStringLiteral("\u2014") || text == QStringLiteral("-")) {
        return {};
    }
    if (numeric) {
        QString kept;
        kept.reserve(text.size());
        for (const QChar c : text) {
            // In a numeric column everything but digits, signs, dot, exponent letter and
            // parentheses is dropped, which removes currency signs and thousands commas:
            // "$1,234.50" becomes "1234.50" and then 1234.5.
            if (c.isDigit() || c == QLatin1Char('e') || c == QLatin1Char('E')
                || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')
                || c == QLatin1Char('(') || c == QLatin1Char(')')) {
                kept.append(c);
            }
        }
        bool negate = false;
        // Parentheses around the whole amount mean a negative number: "(1,250.00)" is kept as
        // "(1250.00)", stripped to "1250.00" and returned as -1250.
        if (kept.size() >= 2 && kept.startsWith(QLatin1Char('(')) && kept.endsWith(QLatin1Char(')'))) {
            negate = true;
            kept = kept.mid(1, kept.size() - 2);
        }
        const auto n = parseDecimal(kept);
        // A numeric column never falls back to a text key. What does not parse has no key, so
        // inferred keys in such a column are of one kind only.
        if (!n) {
            return {};
        }
        return numberKey(negate ? -*n : *n);
    }
    // "12.5%" sorts as 12.5, not 0.125. If the part before the sign is no number, the text goes on
    // to the tests below.
    if (text.endsWith(QLatin1Char('%'))) {
        QString before = text.left(text.size() - 1);
        before.remove(QLatin1Char(','));
        if (const auto n = parseDecimal(before.trimmed())) {
            return numberKey(*n);
        }
    }
    // A cheap test that spares most plain words the date parsers. It loses nothing, as the ISO
    // form needs 10 characters and the month form at least 11.
    if (text.size() >= 8 && hasDigit(text)) {
        auto wall = parseMonthDate(text);
        if (!wall) {
            wall = parseIsoDay(text);
        }
        if (wall) {
            InferredKey k;
            k.kind = InferredKey::when;
            k.wall = *wall;
            return k;
        }
    }
    // Commas are taken out of a copy, so "1,234" becomes 1234 while a text that is no number keeps
    // its commas in the key below.
    QString bare = text;
    bare.remove(QLatin1Char(','));
    if (const auto n = parseDecimal(bare)) {
        return numberKey(*n);
    }
    InferredKey k;
    k.kind = InferredKey::text;
    // Lower case makes inferred text keys sort without regard to case.
    k.s = text.toLower();
    return k;
}

} // namespace

// Gives the inferred key as a QVariant. A date becomes a local QDateTime here, which costs a
// time-zone lookup; sorting avoids that by calling inferKeyRaw through sortKeyOf.
QVariant _inferKey(const std::optional<QString>& raw, bool numeric)
{
    const InferredKey k = inferKeyRaw(raw, numeric);
    switch (k.kind) {
    case InferredKey::number: return k.n;
    case InferredKey::when: return k.wall.toDateTime();
    case InferredKey::text: return k.s;
    default: return {};
    }
}

QVariant _keyFor(const RRow& row, int column, const QList<RColumn>& columns)
{
    // A valid, non-null key given by the row wins; an empty slot in sortKeys falls through to the
    // cell's text. sortKeyOf follows the same precedence, so a change to one belongs in both.
    if (row.sortKeys && column >= 0 && column < row.sortKeys->size()) {
        const QVariant& k = row.sortKeys->at(column);
        if (k.isValid() && !k.isNull()) {
            return k;
        }
    }
    if (column < 0 || column >= row.cells.size()) {
        return {};
    }
    // Rows may have more cells than there are columns; a cell without a column is read as
    // non-numeric.
    const bool numeric = column < columns.size() && columns.at(column).numeric;
    return _inferKey(_textOf(row.cells.at(column)), numeric);
}

QString exportCellText(const std::optional<QString>& text, const QVariant& value)
{
    // Visible text comes first and the value only fills in for cells that show none. Dates are
    // written by day alone, so a value of May 1, 2024 at 14:30 is exported as "2024-05-01".
    if (text && !text->trimmed().isEmpty()) {
        return text->trimmed();
    }
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (value.typeId() == QMetaType::QDate) {
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    return rValueText(value);
}

static QVariant rowSortKeyAt(const RRow& row, int column)
{
    // The slot is returned as it is, possibly invalid or null, so callers must test it before use.
    if (row.sortKeys && column >= 0 && column < row.sortKeys->size()) {
        return row.sortKeys->at(column);
    }
    return {};
}

QString _exportCell(const RRow& row, int column, const QList<RColumn>&)
{
    if (column >= 0 && column < row.cells.size()) {
        // The common case without copies: a text that is already trimmed.
        if (const QString* text = textIn(row.cells.at(column)); text && !text->isEmpty()
            && !text->front().isSpace() && !text->back().isSpace()) {
            return *text;
        }
        // Cells without readable text, such as icons and pills, are exported by their sort key. A
        // row with fewer cells than columns takes the same route below.
        return exportCellText(_textOf(row.cells.at(column)), rowSortKeyAt(row, column));
    }
    return exportCellText(std::nullopt, rowSortKeyAt(row, column));
}

QVariant _fieldValue(const RRow& row, const QString& field, const QList<RColumn>& columns)
{
    auto fromColumn = [&](int i) -> QVariant {
        // The sort key is preferred because it keeps its type, so a number or date stays one for
        // whoever compares the field; the export text is the fallback.
        const QVariant k = rowSortKeyAt(row, i);
        if (k.isValid() && !k.isNull()) {
            return k;
        }
        return _exportCell(row, i, columns);
    };
    // "#2" names the column at index 2. _filterable hands out this form for columns without a key,
    // and an index that does not parse or is out of range gives an invalid value.
    if (field.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int i = field.mid(1).toInt(&ok);
        if (!ok || i < 0 || i >= columns.size()) {
            return {};
        }
        return fromColumn(i);
    }
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).key == field) {
            // The row's own value for the field goes before sort key and text. The first column
            // with this key decides, and a field that no column carries gives nothing even if
            // row.values holds it.
            if (row.values && row.values->contains(field)) {
                return row.values->value(field);
            }
            return fromColumn(i);
        }
    }
    return {};
}

QString _rowText(const RRow& row, const QList<RColumn>& columns)
{
    // Built in place: this runs once per row of a list, and lists run to 100,000 rows.
    QString out;
    out.reserve(16 * columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            // The space keeps neighbouring cells apart: "12" next to "5" must not be found by a
            // search for "125".
            out.append(QLatin1Char(' '));
        }
        out.append(_exportCell(row, i, columns));
    }
    return out;
}

QString rSearchText(const RRow& row, const QList<RColumn>& columns,
                    const std::optional<QStringList>& searchFields)
{
    // No field list means the whole row is searched. An empty list is different: it gives an empty
    // text, which no search word matches.
    if (!searchFields) {
        return rLower(_rowText(row, columns));
    }
    QStringList parts;
    for (const QString& f : *searchFields) {
        parts.append(rValueText(_fieldValue(row, f, columns)));
    }
    return parts.join(QLatin1Char(' ')).toLower();
}

QList<RFilterable> _filterable(const QList<RColumn>& columns)
{
    QList<RFilterable> out;
    for (int i = 0; i < columns.size(); ++i) {
        const RColumn& c = columns.at(i);
        // A column with neither key nor label has nothing to show in a filter menu, so it is left
        // out. The index stored with each entry is therefore the position in columns, not in the
        // result.
        if (!c.key && c.labelBlank()) {
            continue;
        }
        if (c.key) {
            out.append({i, *c.key, c.type});
        } else {
            // Must stay the form that _fieldValue reads back: column 3 without a key becomes "#3".
            // The type is then taken from the numeric flag, not from c.type.
            out.append({i, QStringLiteral("#") + QString::number(i),
                        c.numeric ? RFieldType::number : RFieldType::text});
        }
    }
    return out;
}

// ---- signature and keys --------------------------------------------------------------------

QString rColumnSignature(const QList<RColumn>& columns)
{
    // The signature depends on the labels and their order. Renaming, adding or moving a column
    // changes it, and with it each storage key and place id built from it.
    QStringList labels;
    for (const RColumn& c : columns) {
        labels.append(c.label);
    }
    return labels.join(QLatin1Char('|'));
}

QString rWidthsKey(const QList<RColumn>& columns)
{
    QString cleaned;
    for (const QChar c : rColumnSignature(columns)) {
        const ushort u = c.unicode();
        // Only ASCII letters, digits and the separator survive, in lower case: "Unit Price" and
        // "Qty" give "rtable_w_unitprice|qty".
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '|') {
            cleaned.append(QChar(u).toLower());
        }
    }
    if (cleaned.size() > 100) {
        // Long names are cut to 100 characters followed by the full length: 130 cleaned characters
        // become the first 100 plus "130".
        cleaned = cleaned.left(100) + QString::number(cleaned.size());
    }
    return QStringLiteral("rtable_w_") + cleaned;
}

QString rHiddenKey(const QList<RColumn>& columns)
{
    // 9 is the length of the prefix "rtable_w_"; what follows it is shared, so both settings of a
    // table sit under matching keys. The number must follow any change to that prefix.
    return QStringLiteral("rtable_h_") + rWidthsKey(columns).mid(9);
}

QString rViewsKey(const QList<RColumn>& columns, const std::optional<QString>& title)
{
    // A titled table keeps its views under the title alone, so they survive a change of columns,
    // and tables with the same title share them. Only an untitled table depends on the signature.
    if (title && !title->trimmed().isEmpty()) {
        return QStringLiteral("rtable.views.") + title->trimmed();
    }
    return QStringLiteral("rtable.views.") + rColumnSignature(columns);
}

QString rPlaceId(const QList<RColumn>& columns, const std::optional<QString>& memoryKey)
{
    return QStringLiteral("r_data_table|") + memoryKey.value_or(QString()) + QLatin1Char('|')
           + rColumnSignature(columns);
}

QVariant rPlaceEntry(const RTablePlace& place)
{
    // rReadPlace expects exactly this pair, the cursor first and the offset second.
    return QVariantList{place.cursor, place.offset};
}

namespace {

bool placeIsInteger(const QVariant& v)
{
    // A cursor held as a floating-point value is refused even when it is whole, such as 3.0; the
    // offset may be any number.
    return rIsNumberValue(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

} // namespace

std::optional<RTablePlace> rReadPlace(const QVariant& entry)
{
    if (entry.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = entry.toList();
    if (list.size() != 2 || !placeIsInteger(list.at(0)) || !rIsNumberValue(list.at(1))) {
        return std::nullopt;
    }
    // An index past what an int holds names no row; an offset that is not finite has no place.
    const QVariant& first = list.at(0);
    // Unsigned values are tested before the conversion to signed, because a huge one would wrap:
    // the largest unsigned 64-bit value turns into -1 and would pass the int range test below.
    const bool tooLarge = first.typeId() == QMetaType::ULongLong
                          && first.toULongLong() > qulonglong(std::numeric_limits<int>::max());
    const qlonglong cursor = first.toLongLong();
    const double offset = list.at(1).toDouble();
    if (tooLarge || cursor < std::numeric_limits<int>::min() || cursor > std::numeric_limits<int>::max()
        || !std::isfinite(offset)) {
        return std::nullopt;
    }
    return RTablePlace{int(cursor), offset};
}

// ---- widths --------------------------------------------------------------------------------

RResolvedWidths _resolveWidths(const QList<RColumn>& columns, const QMap<int, double>& userWidths,
                               const QSet<int>& hidden, double bodyWidth)
{
    // The 24 taken off here is added back to bodyWidth when the table scrolls, so the two places
    // must use the same number.
    const double available = std::max(0.0, bodyWidth - 24);
    RResolvedWidths r;
    r.widths.resize(columns.size());
    double fixed = 0;
    double shares = 0;
    QList<int> flexible;
    for (int i = 0; i < columns.size(); ++i) {
        // The order of the tests is the order of precedence: hidden, then the user's width, then
        // the column's own width, then a share of the rest. A hidden column counts as 0 even if a
        // user width is stored for it.
        if (hidden.contains(i)) {
            r.widths[i] = 0;
        } else if (userWidths.contains(i)) {
            r.widths[i] = userWidths.value(i);
            fixed += r.widths[i];
        } else if (columns.at(i).width) {
            r.widths[i] = *columns.at(i).width;
            fixed += r.widths[i];
        } else {
            flexible.append(i);
            // A flex below 1 counts as 1, here and in the loop below, so shares is above zero
            // whenever there is a flexible column to divide for.
            shares += std::max(1, columns.at(i).flex);
        }
    }
    // With bodyWidth 1024, available is 1000. Fixed columns of 400 leave 600, and flex values 1
    // and 2 get 200 and 400, as long as both exceed kRTableMinWidth.
    const double left = std::max(0.0, available - fixed);
    for (int i : flexible) {
        const double share = std::max(1, columns.at(i).flex);
        // Raising a share to the minimum takes nothing from the other columns, so the total can
        // pass the available width; the table then scrolls instead of squeezing them.
        r.widths[i] = std::max(kRTableMinWidth, share * left / shares);
    }
    for (double w : r.widths) {
        r.total += w;
    }
    // Half a pixel of slack keeps rounding in the shares from turning on scrolling for a table
    // that fits.
    r.scrolls = r.total > available + 0.5;
    r.bodyWidth = r.scrolls ? r.total + 24 : bodyWidth;
    return r;
}

QString rWidthsText(const QMap<int, double>& widths)
{
    QStringList parts;
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it) {
        // Gives for instance "0:120.0,3:88.5", in index order. One decimal is kept, so a width
        // read back can differ by up to 0.05.
        parts.append(QString::number(it.key()) + QLatin1Char(':')
                     + QString::number(it.value(), 'f', 1));
    }
    return parts.join(QLatin1Char(','));
}

QMap<int, double> rParseWidths(const QString& text, int columnCount)
{
    QMap<int, double> out;
    for (const QString& entry : text.split(QLatin1Char(','))) {
        const QStringList kv = entry.split(QLatin1Char(':'));
        // Each bad entry is skipped on its own and the rest still count. With four columns,
        // "0:120.0,x,9:50" keeps only column 0, and an empty text gives an empty map.
        if (kv.size() != 2) {
            continue;
        }
        bool okIndex = false;
        const int i = kv.at(0).trimmed().toInt(&okIndex);
        const auto w = parseDecimal(kv.at(1).trimmed());
        if (!okIndex || i < 0 || i >= columnCount || !w) {
            continue;
        }
        // Stored widths are brought into the allowed range on reading. A repeated index takes its
        // last entry.
        out.insert(i, std::clamp(*w, kRTableMinWidth, kRTableMaxWidth));
    }
    return out;
}

QString rHiddenText(const QSet<int>& hidden)
{
    // A QSet has no fixed order; sorting makes equal sets give equal text.
    QList<int> sorted(hidden.begin(), hidden.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int i : sorted) {
        parts.append(QString::number(i));
    }
    return parts.join(QLatin1Char(','));
}

QSet<int> rParseHidden(const QString& text, const QList<RColumn>& columns)
{
    QSet<int> out;
    for (const QString& item : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int i = item.trimmed().toInt(&ok);
        // Columns with a blank label cannot be hidden through stored text.
        if (ok && i >= 0 && i < columns.size() && !columns.at(i).labelBlank()) {
            out.insert(i);
        }
    }
    // Hiding every column would leave an empty table, so such a text is treated as hiding none.
    if (out.size() == columns.size()) {
        return {};
    }
    return out;
}

// ---- saved views ---------------------------------------------------------------------------

QString rViewsText(const RViews& views)
{
    // Views in the order first saved, each condition's members in their stored order.
    OrderedJson o = OrderedJson::object();
    for (const auto& [name, filters] : views) {
        OrderedJson a = OrderedJson::array();
        for (const RFilter& f : filters) {
            a.append(f.toOrderedJson());
        }
        o.insert(name, std::move(a));
    }
    return o.text();
}

std::optional<RViews> rParseViews(const QString& text, QString* error)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    // Only malformed JSON gives nullopt and fills error. Well-formed JSON that is not an object is
    // read as having no views.
    if (err.error != QJsonParseError::NoError) {
        if (error) {
            *error = err.errorString();
        }
        return std::nullopt;
    }
    RViews views;
    if (!doc.isObject()) {
        return views;
    }
    // Members in the order they are written, which is the order they were saved: the names at
    // the object's top level, found by a scan that follows strings and nesting.
    QStringList order;
    // QJsonObject gives its members sorted by key, so the saved order has to be taken from the
    // text itself. The parse above has already proved the text valid, which lets the scan stay
    // this simple.
    const QJsonObject o = doc.object();
    int depth = 0;
    bool inString = false;
    qsizetype stringStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (c == QLatin1Char('\\')) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string.
                ++i;
            } else if (c == QLatin1Char('"')) {
                inString = false;
                if (depth == 1) {
                    qsizetype j = i + 1;
                    while (j < text.size() && text.at(j).isSpace()) {
                        ++j;
                    }
                    // At depth 1 a string followed by a colon is a member name; without the colon
                    // it is a value and is passed over.
                    if (j < text.size() && text.at(j) == QLatin1Char(':')) {
                        const QString quoted = text.mid(stringStart, i - stringStart + 1);
                        // The quoted name is wrapped in an array and parsed, so that its escapes
                        // are decoded and it matches the key held in the object.
                        const QJsonDocument nameDoc = QJsonDocument::fromJson(
                            (QLatin1Char('[') + quoted + QLatin1Char(']')).toUtf8());
                        const QString name = nameDoc.array().at(0).toString();
                        if (o.contains(name) && !order.contains(name)) {
                            order.append(name);
                        }
                    }
                }
            }
        } else if (c == QLatin1Char('"')) {
            inString = true;
            stringStart = i;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        }
    }
    // A name the scan did not yield is still kept and goes to the end, so the order may be
    // imperfect but no view is lost through it.
    for (const QString& key : o.keys()) {
        if (!order.contains(key)) {
            order.append(key);
        }
    }
    for (const QString& name : order) {
        const QJsonValue v = o.value(name);
        if (!v.isArray()) {
            continue;
        }
        const QList<RFilter> filters = RFilter::listFromJson(v);
        // A view that yields no filters is left out of the result.
        if (!filters.isEmpty()) {
            views.append({name, filters});
        }
    }
    return views;
}

bool rPutView(RViews& views, const QString& name, const QList<RFilter>& filters)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    // Saving under an existing name replaces its filters in place, so the view keeps its position.
    // Names are compared after trimming and with regard to case; only a blank name is refused.
    for (auto& view : views) {
        if (view.first == trimmed) {
            view.second = filters;
            return true;
        }
    }
    views.append({trimmed, filters});
    return true;
}

// ---- pipeline ------------------------------------------------------------------------------

void RTablePipeline::setOptions(const RDataTableOptions* options)
{
    // Only the pointer is kept, so the options must outlive their use here. The caches are emptied
    // because they check nothing but the row count and would otherwise serve texts of old rows.
    // Visible rows are not rebuilt: until _applySort runs, m_visible still holds indexes into the
    // previous rows.
    m_options = options;
    m_searchCache.clear();
    m_rowTextCache.clear();
    m_searchDone.clear();
    m_rowTextDone.clear();
    m_passValid = false;
    m_keyCache.clear();
    // When the caller does the sorting, the options hold the true sort state; otherwise the user's
    // local choice survives new rows.
    if (options->onSort) {
        sortCol = options->sortColumn;
        asc = options->sortAscending;
    }
}

const QString& RTablePipeline::searchTextOf(int row) const
{
    if (m_searchCache.size() != m_options->rows.size()) {
        m_searchCache = QStringList(m_options->rows.size());
        m_searchDone = QList<bool>(m_options->rows.size(), false);
    }
    // A separate flag marks finished rows, since an empty text is a proper result and cannot stand
    // for "not yet built". The returned reference lasts until the caches are reset.
    if (!m_searchDone[row]) {
        m_searchCache[row] =
            rSearchText(m_options->rows.at(row), m_options->columns, m_options->searchFields);
        m_searchDone[row] = true;
    }
    return m_searchCache.at(row);
}

const QString& RTablePipeline::rowTextOf(int row) const
{
    if (m_rowTextCache.size() != m_options->rows.size()) {
        m_rowTextCache = QStringList(m_options->rows.size());
        m_rowTextDone = QList<bool>(m_options->rows.size(), false);
    }
    // Kept apart from the search text, which is lower-cased and may cover only searchFields;
    // facets are tested against the whole row as exported.
    if (!m_rowTextDone[row]) {
        m_rowTextCache[row] = _rowText(m_options->rows.at(row), m_options->columns);
        m_rowTextDone[row] = true;
    }
    return m_rowTextCache.at(row);
}

QList<int> RTablePipeline::_searched() const
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString q = query.trimmed().toLower();
    const QStringList words = q.split(spaces, Qt::SkipEmptyParts);
    const bool narrowing = !words.isEmpty() || !facets.isEmpty();
    const auto& rows = m_options->rows;
    const auto& columns = m_options->columns;
    // The chips change far less often than the search text: their verdict per row is kept.
    if (!facets.isEmpty() && (!m_passValid || m_passFacets != facets)) {
        m_pass = QList<bool>(rows.size(), false);
        const RRowTest test(facets);
        for (int i = 0; i < rows.size(); ++i) {
            const RRow& row = rows.at(i);
            m_pass[i] = test.passes(
                [&] { return rowTextOf(i); },
                [&](const QString& field) { return _fieldValue(row, field, columns); });
        }
        m_passFacets = facets;
        m_passValid = true;
    }
    QList<int> out;
    out.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const RRow& row = rows.at(i);
        // Full-width rows show only in the unfiltered list; any search word or facet removes them.
        if (narrowing && row.fullWidth) {
            continue;
        }
        // m_pass is indexed by given row and is current only while facets exist, so the emptiness
        // test must come first.
        if (!facets.isEmpty() && !m_pass.at(i)) {
            continue;
        }
        if (!words.isEmpty()) {
            const QString& text = searchTextOf(i);
            bool all = true;
            // Every word must occur, in any order and also inside longer words: "blue 12" finds a
            // row reading "order 123 blue".
            for (const QString& w : words) {
                if (!text.contains(w)) {
                    all = false;
                    break;
                }
            }
            if (!all) {
                continue;
            }
        }
        out.append(i);
    }
    return out;
}

namespace {

// A sort key of one kind: numbers (integers and decimals alike), date-times, texts.
struct SortKey {
    enum Kind { none, number, time, text } kind = none;
    double n = 0;
    qint64 t = 0;
    QString s;
};

SortKey toSortKey(const QVariant& v)
{
    SortKey k;
    if (!v.isValid() || v.isNull()) {
        return k;
    }
    if (rIsNumberValue(v)) {
        k.kind = SortKey::number;
        k.n = v.toDouble();
        return k;
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // Times compare as the local wall clock shows them, like the texts of the column.
        QDateTime dt = v.toDateTime();
        if (dt.timeSpec() != Qt::LocalTime) {
            dt = dt.toLocalTime();
        }
        k.kind = SortKey::time;
        k.t = WallTime{dt.date(), dt.time().msecsSinceStartOfDay()}.key();
        break;
    }
    case QMetaType::QDate:
        k.kind = SortKey::time;
        k.t = WallTime{v.toDate(), 0}.key();
        break;
    default:
        k.kind = SortKey::text;
        // A text key given by the row keeps its case, unlike an inferred one, which arrives in
        // lower case.
        k.s = v.toString();
        break;
    }
    return k;
}

// The key a row sorts on in a column: the screen's own key, else the one its text gives.
SortKey sortKeyOf(const RRow& row, int column, const QList<RColumn>& columns)
{
    if (row.sortKeys && column >= 0 && column < row.sortKeys->size()) {
        const QVariant& given = row.sortKeys->at(column);
        if (given.isValid() && !given.isNull()) {
            return toSortKey(given);
        }
    }
    if (column < 0 || column >= row.cells.size()) {
        return {};
    }
    const bool numeric = column < columns.size() && columns.at(column).numeric;
    // Calls inferKeyRaw rather than _inferKey, so a date goes straight to its integer key without
    // a QDateTime per row.
    const InferredKey inferred = inferKeyRaw(_textOf(row.cells.at(column)), numeric);
    SortKey k;
    switch (inferred.kind) {
    case InferredKey::number:
        k.kind = SortKey::number;
        k.n = inferred.n;
        break;
    case InferredKey::when:
        k.kind = SortKey::time;
        k.t = inferred.wall.key();
        break;
    case InferredKey::text:
        k.kind = SortKey::text;
        k.s = inferred.s;
        break;
    default:
        break;
    }
    return k;
}

QString wallKeyText(qint64 key)
{
    // Undoes WallTime::key: a remainder of 52200000 gives "14:30:00" after the day and a "t". ISO
    // order makes these texts sort by time, and the small "t" fits the lower-cased texts they are
    // compared with.
    const qint64 day = key / 86400000;
    const int ms = int(key % 86400000);
    return QDate::fromJulianDay(day).toString(Qt::ISODate) + QLatin1Char('t')
           + QTime::fromMSecsSinceStartOfDay(ms).toString(Qt::ISODate);
}

} // namespace

void RTablePipeline::_applySort()
{
    const auto& rows = m_options->rows;
    const auto& columns = m_options->columns;
    m_sortable = QList<bool>(columns.size(), false);
    for (int c = 0; c < columns.size(); ++c) {
        if (!columns.at(c).sortable) {
            continue;
        }
        // Only the first 40 given rows are sampled to keep this cheap; a column whose keys all
        // come later is not marked sortable. The given rows are used, not the filtered ones, so a
        // search does not change the result.
        for (int r = 0; r < std::min<qsizetype>(40, rows.size()); ++r) {
            if (sortKeyOf(rows.at(r), c, columns).kind != SortKey::none) {
                m_sortable[c] = true;
                break;
            }
        }
    }
    QList<int> visible = _searched();
    // With onSort the rows already arrive in order and are only filtered here.
    if (!m_options->onSort && sortCol && *sortCol >= 0 && *sortCol < columns.size()) {
        // Full-width rows have no place in a sorted order, so they leave the list while a local
        // sort is active.
        visible.removeIf([&](int i) { return rows.at(i).fullWidth; });
        // Each given row's key for the column, worked out once per rows list.
        auto& cached = m_keyCache[*sortCol];
        // Keys are built for all given rows, not just the visible ones, so a changed search can
        // reuse them. The cast below must name the same vector type as is made here.
        if (!cached) {
            auto all = std::make_shared<std::vector<SortKey>>();
            all->reserve(rows.size());
            for (const RRow& row : rows) {
                all->push_back(sortKeyOf(row, *sortCol, columns));
            }
            cached = all;
        }
        const auto& allKeys = *static_cast<const std::vector<SortKey>*>(cached.get());
        std::vector<SortKey> keys;
        keys.reserve(visible.size());
        QSet<int> kinds;
        for (int i : visible) {
            // Keys are copied because the mixed case below rewrites them, and the cached originals
            // must keep their kind for the next run.
            keys.push_back(allKeys[i]);
            if (keys.back().kind != SortKey::none) {
                kinds.insert(keys.back().kind);
            }
        }
        // Numbers, times and texts cannot be compared with each other, so a mixed column is turned
        // into text throughout. A column of one kind keeps its exact comparison.
        if (kinds.size() > 1) {
            for (SortKey& k : keys) {
                if (k.kind == SortKey::number) {
                    // Padding with zeros lines up the digits: without it "42" would sort before
                    // "5" as text.
                    k.s = rValueText(k.n).rightJustified(20, QLatin1Char('0'));
                } else if (k.kind == SortKey::time) {
                    k.s = wallKeyText(k.t);
                } else if (k.kind == SortKey::text) {
                    k.s = k.s.toLower();
                }
                // Empty keys stay empty, so they still go last.
                if (k.kind != SortKey::none) {
                    k.kind = SortKey::text;
                }
            }
        }
        // order holds positions in keys and visible, which run in parallel, not row indexes; the
        // loop after the sort maps them back.
        std::vector<int> order(visible.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        const bool ascending = asc;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SortKey& ka = keys[a];
            const SortKey& kb = keys[b];
            // Rows without a key go last in both directions, and two of them compare as equal,
            // which keeps the ordering consistent for the sort.
            if (ka.kind == SortKey::none || kb.kind == SortKey::none) {
                return ka.kind != SortKey::none && kb.kind == SortKey::none;
            }
            int cmp = 0;
            // Looking at one side's kind is enough, because by now all non-empty keys share the
            // same kind.
            switch (ka.kind) {
            case SortKey::number: cmp = ka.n < kb.n ? -1 : (kb.n < ka.n ? 1 : 0); break;
            case SortKey::time: cmp = ka.t < kb.t ? -1 : (kb.t < ka.t ? 1 : 0); break;
            default: cmp = ka.s.compare(kb.s); break;
            }
            // Descending swaps the test instead of reversing the result, so with the stable sort
            // equal rows keep their given order either way.
            return ascending ? cmp < 0 : cmp > 0;
        });
        QList<int> sorted;
        sorted.reserve(visible.size());
        for (int i : order) {
            sorted.append(visible.at(i));
        }
        visible = sorted;
    }
    m_visible = visible;
    m_stripes = QList<bool>(m_visible.size(), false);
    int n = 0;
    for (int i = 0; i < m_visible.size(); ++i) {
        if (!rows.at(m_visible.at(i)).fullWidth) {
            // Only ordinary rows advance the count. Ordinary, full-width, ordinary, ordinary gives
            // false, false, true, false, so stripes alternate across a full-width row.
            m_stripes[i] = (n++ % 2) == 1;
        }
    }
}

void RTablePipeline::_toggleSort(int column)
{
    if (m_options->onSort) {
        // When the caller sorts, a click only switches between the two directions, and a new
        // column starts ascending. The state is set before the callback, which therefore sees it
        // up to date, and the visible rows are not rebuilt here.
        const bool next = sortCol == column ? !asc : true;
        sortCol = column;
        asc = next;
        m_options->onSort(column, next);
        return;
    }
    // A local sort goes from ascending to descending to none on repeated clicks. Clearing it
    // brings back the given order, and with it the full-width rows if nothing narrows the list.
    if (sortCol != column) {
        sortCol = column;
        asc = true;
    } else if (asc) {
        asc = false;
    } else {
        sortCol.reset();
        asc = true;
    }
    _applySort();
}

bool RTablePipeline::_addFacet(const RFilter& filter)
{
    // Returns false for a filter already present, so the caller can skip a refresh. Neither this
    // nor _removeFacet updates the visible rows; _applySort has to follow.
    if (facets.contains(filter)) {
        return false;
    }
    facets.append(filter);
    return true;
}

void RTablePipeline::_removeFacet(const RFilter& filter)
{
    facets.removeAll(filter);
}

QString RTablePipeline::positionLabel(int cursor) const
{
    // cursor is an index into the visible rows, not the given ones; out of range or on a
    // full-width row there is no label.
    if (cursor < 0 || cursor >= m_visible.size() || visibleRow(cursor).fullWidth) {
        return {};
    }
    int k = 0;
    int m = 0;
    for (int i = 0; i < m_visible.size(); ++i) {
        if (!visibleRow(i).fullWidth) {
            ++m;
            // k counts ordinary rows up to and including the cursor, m counts them all. With
            // ordinary, full-width, ordinary and the cursor at 2, the label is "Row 2 of 2".
            if (i <= cursor) {
                ++k;
            }
        }
    }
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Row ") + en.toString(k) + QStringLiteral(" of ") + en.toString(m);
}

QString RTablePipeline::rowCountText() const
{
    const auto n = m_visible.size();
    QString text = QString::number(n) + QStringLiteral(" row");
    if (n != 1) {
        text += QLatin1Char('s');
    }
    // The total appears only when some rows are left out: "3 rows of 10", otherwise "10 rows".
    // Full-width rows are counted here, unlike in positionLabel.
    if (n != m_options->rows.size()) {
        text += QStringLiteral(" of ") + QString::number(m_options->rows.size());
    }
    return text;
}

QString RTablePipeline::headingTooltip(int column) const
{
    const QString label = m_options->columns.at(column).label;
    // An unset sortCol equals no column, so an unsorted table offers "Sort by" on each heading.
    // The texts must match the steps in _toggleSort.
    if (sortCol == column) {
        if (asc) {
            return QStringLiteral("Sorted A\u2192Z \u00b7 click for Z\u2192A");
        }
        // The server's sort never clears, so its heading offers the other direction.
        return m_options->onSort ? QStringLiteral("Sorted Z\u2192A \u00b7 click for A\u2192Z")
                                 : QStringLiteral("Sorted Z\u2192A \u00b7 click to clear");
    }
    return QStringLiteral("Sort by ") + label;
}
