#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The one search rule of the back office: the typed text splits into words, and a record matches
// when every word occurs in its searchable fields, either as typed or with punctuation ignored
// (ab12 finds AB-12). `matchesSearch` applies it to values in memory, `sqlSearch` writes the same
// test as a WHERE condition for the local database.

// The lower-cased words of `text`, split at whitespace.
QStringList searchWords(const QString& text);

// Whether a record with these searchable values matches; null values and the text "null" are
// ignored. A blank search matches everything.
bool matchesSearch(const QString& text, const QVariantList& values);

// The searchable values of one record joined and lower-cased, as typed and with punctuation
// dropped: made once and tested against many searches (in-memory lists searched per keystroke).
struct SearchHaystack {
    QString text;
    QString compact;
};
SearchHaystack searchHaystack(const QVariantList& values);
// `matchesSearch` for the words of a search (`searchWords`) against a prepared record.
bool matchesHaystack(const QStringList& words, const SearchHaystack& haystack);

// A condition over `columns` and the patterns to bind to its "?" in order. A blank search or no
// columns gives "1". Each column is a name, optionally after a table alias and a point
// ("p.name"); any other expression is refused: the condition is then "0" (nothing matches), no
// column text is written and `error` names the refused expression.
struct SqlSearch {
    QString condition;
    QVariantList args;
    QString error;

    bool ok() const { return error.isEmpty(); }
};
SqlSearch sqlSearch(const QString& text, const QStringList& columns);
