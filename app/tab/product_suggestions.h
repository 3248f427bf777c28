#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

// The register's product search. Its suggestion record and source keep the names the search
// field has always used; the namespace keeps them apart from the customer lookup's namesakes.
namespace register_search {

// One product suggestion of the search field.
struct Customer {
    QString name;
    QString qty;   // on hand, empty when unknown
    QString sku;
    QString price; // 2 decimals
    QString categoryId;
    QString id;    // product id
    QString varId; // the product's highest variation id

    static Customer fromJson(const DbRow& row);
};

// How a page of suggestions was read.
enum class SearchRoad {
    None,    // no search: a text under 3 characters
    Exact,   // the products whose code equals the text, through the code index
    Indexed, // a rare text: its few trigram candidates, sorted
    Walk,    // a common text: the products in the list's order, until the page is full
    Plain,   // the whole containment query, sliced (when an index is missing)
};
QString roadName(SearchRoad road);

// Where a page of suggestions starts: the text, and after which suggestion.
struct SuggestionCursor {
    QString text;
    bool started = false;     // false: from the first suggestion
    bool exact = false;       // the search's list is its exact codes (set by the first page)
    SearchRoad road = SearchRoad::None; // the containment road of the first page
    QVariant lastName;        // the name of the last suggestion given; null when it has none
    qint64 lastId = 0;
};

// One page of a search's suggestions, in the list's order (name, id, code).
struct SuggestionPage {
    QList<Customer> rows;
    bool more = false;        // further suggestions follow this page
    SearchRoad road = SearchRoad::None;
    SuggestionCursor next;    // where the next page starts (when `more`)
    QString error;            // the statement's error when no road could read the page
};

class CustomerApi {
public:
    static constexpr int kMinimumLength = 3;
    static constexpr int kPageSize = 50;
    // Trigram candidates up to which a text is rare enough for the index; above, the walk in
    // the list's order fills a page sooner.
    static constexpr int kIndexedRoadLimit = 1200;

    // The first page of the suggestions for a typed text: the products whose SKU equals it (any
    // case), else those whose name or SKU contains it, ordered by name, id and SKU. Under 3
    // characters, none. Sets the single-hit flag.
    static QCoro::Task<SuggestionPage> getUserSuggestion(QString text, int pageSize = kPageSize);
    // The page after `after` of the same search.
    static QCoro::Task<SuggestionPage> nextSuggestions(SuggestionCursor after,
                                                       int pageSize = kPageSize);
    // A page from `from`; `road` Indexed, Walk or Plain forces the containment road (tests,
    // benchmark), None chooses by how common the text is.
    static QCoro::Task<SuggestionPage> fetchPage(SuggestionCursor from, int pageSize,
                                                 SearchRoad road = SearchRoad::None);

    // Set when the last search ended with exactly one product whose SKU equals the typed text;
    // a wedge scanner's code then goes into the cart without a tap.
    static bool singleHit();
    static void setSingleHit(bool on);

    // The whole containment query of the suggestions: (business id, pattern, pattern).
    static QString likeSql();
    // The statement of one page by a road; `keyset` 0 from the start, 1 after a named
    // suggestion, 2 after one without a name (benchmark plans).
    static QString pageSql(SearchRoad road, int keyset = 0);
    // Creates the trigram index over product names and SKUs with its triggers, once per file;
    // false when the engine lacks the tokenizer (the walk then serves every text).
    static QCoro::Task<bool> ensureIndex();
    // Whether the index is known to be there (set by ensureIndex).
    static bool indexReady();
    static void forgetIndex();

    // The suggestions of the rows for `text`: exact SKUs first, else every containing row.
    static QList<Customer> pick(const DbRows& rows, const QString& text);
};

} // namespace register_search
