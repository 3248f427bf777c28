/*
 * Splits a typed search into lower-case words and tests them against a record, in memory or
 * through SQL. The in-memory path turns a record into a haystack, one text as typed and one
 * compact, and looks for each word in the first and then, without punctuation, in the second.
 * sqlSearch() checks the column names first and then writes one clause for each word, keeping the
 * patterns to bind apart in args. Words may match in different fields, but all of them must match.
 */
#include "retail/services/search_match.h"

#include "helpers/secure_database_helper.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

const QRegularExpression& spaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}


// Applied to lower-case text: every character but a-z and 0-9 counts as punctuation. A plain
// loop: the catalogue makes this once for each of its rows.
QString compactOf(const QString& lowered)
{
    QString out;
    out.reserve(lowered.size());
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        // Accented letters are dropped too: "café-9" becomes "caf9".
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            out.append(c);
        }
    }
    return out;
}

// LIKE pattern text that matches `word` literally: "\" escapes itself, "%" and "_".
QString likeEscaped(const QString& word)
{
    QString out;
    out.reserve(word.size() + 4);
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            out.append(QLatin1Char('\\'));
        }
        out.append(c);
    }
    return out;
}

bool isColumnExpression(const QString& column)
{
    const QStringList parts = column.split(QLatin1Char('.'));
    // "p.name" gives two parts, each checked on its own; "a.b.c" gives three and is refused.
    if (parts.size() > 2) {
        return false;
    }
    for (const QString& part : parts) {
        if (!SecureDatabaseHelper::isValidIdentifier(part)) {
            return false;
        }
    }
    return true;
}

} // namespace

QStringList searchWords(const QString& text)
{
    return text.toLower().split(spaceRun(), Qt::SkipEmptyParts);
}

bool matchesSearch(const QString& text, const QVariantList& values)
{
    const QStringList words = searchWords(text);
    return matchesHaystack(words, compactWords(words), searchHaystack(values));
}

SearchHaystack searchHaystack(const QVariantList& values)
{
    QStringList kept;
    for (const QVariant& v : values) {
        if (v.isNull() || !v.isValid()) {
            continue;
        }
        const QString s = v.toString().toLower();
        if (s.isEmpty() || s == QStringLiteral("null")) {
            continue;
        }
        kept << s;
    }
    SearchHaystack out;
    out.text = kept.join(QLatin1Char(' '));
    // The joining spaces go as well, so the fields "AB" and "12" together match the word "ab12".
    out.compact = compactOf(out.text);
    return out;
}

QStringList compactWords(const QStringList& words)
{
    QStringList out;
    out.reserve(words.size());
    for (const QString& word : words) {
        out << compactOf(word);
    }
    return out;
}

bool matchesHaystack(const QStringList& words, const QStringList& compact,
                     const SearchHaystack& haystack)
{
    // Comes before the empty-record test, so a blank search also finds a record with no searchable
    // text.
    if (words.isEmpty()) {
        return true;
    }
    if (haystack.text.isEmpty()) {
        return false;
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (haystack.text.contains(words.at(i))) {
            continue;
        }
        const QString& compactWord = compact.at(i);
        // A word of punctuation alone has an empty compact form, which any text contains, so it
        // must not match that way.
        if (compactWord.isEmpty() || !haystack.compact.contains(compactWord)) {
            return false;
        }
    }
    return true;
}

SqlSearch sqlSearch(const QString& text, const QStringList& columns)
{
    SqlSearch out;
    // Runs before the blank-search test, so a bad name is refused whatever was typed.
    for (const QString& column : columns) {
        if (!isColumnExpression(column)) {
            // Never written into a statement: the caller's query then matches nothing.
            out.condition = QStringLiteral("0");
            out.error = QStringLiteral("Invalid column name: ") + column;
            qWarning().noquote() << QStringLiteral("[search] refused column expression");
            return out;
        }
    }
    const QStringList words = searchWords(text);
    if (words.isEmpty() || columns.isEmpty()) {
        out.condition = QStringLiteral("1");
        return out;
    }
    // Each column lower-cased, a SQL null and the stored text "null" as the empty text (as in
    // memory), joined by single spaces.
    QStringList lowered;
    for (const QString& column : columns) {
        // Without ifnull, one null column would make the whole || chain null and the row could not
        // match.
        lowered << QStringLiteral("ifnull(nullif(lower(%1), 'null'), '')").arg(column);
    }
    const QString joined = lowered.join(QStringLiteral(" || ' ' || "));
    const QString compact =
        QStringLiteral("replace(replace(replace(replace(%1, ' ', ''), '-', ''), "
                       "'.', ''), '/', '')")
            .arg(joined);
    QStringList clauses;
    for (const QString& word : words) {
        const QString compactWord = compactOf(word);
        // For "ab-12" the patterns are %ab-12% and %ab12%. A word of punctuation alone is used
        // twice, because its empty compact form would give %% and match any row.
        const QString second = !compactWord.isEmpty() && compactWord != word ? compactWord : word;
        clauses << QStringLiteral("(%1 LIKE ? ESCAPE '\\' OR %2 LIKE ? ESCAPE '\\')")
                       .arg(joined, compact);
        // Two patterns for each word, in the order of the two ? marks in its clause.
        out.args << QStringLiteral("%") + likeEscaped(word) + QStringLiteral("%");
        out.args << QStringLiteral("%") + likeEscaped(second) + QStringLiteral("%");
    }
    out.condition = QLatin1Char('(') + clauses.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    return out;
}
