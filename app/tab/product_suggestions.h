#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>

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

class CustomerApi {
public:
    static constexpr int kMinimumLength = 3;

    // The suggestions for a typed text: the products whose SKU equals it (any case), else those
    // whose name or SKU contains it. Under 3 characters, none.
    static QCoro::Task<QList<Customer>> getUserSuggestion(QString text);

    // Set when the last search ended with exactly one product whose SKU equals the typed text;
    // a wedge scanner's code then goes into the cart without a tap.
    static bool singleHit();
    static void setSingleHit(bool on);

    // The catalogue query of the suggestions: (business id, pattern, pattern).
    static QString likeSql();
    // The same rows and order through the trigram index (texts of 3 characters or more).
    static QString indexedSql();
    // Creates the trigram index over product names and SKUs with its triggers, once per file;
    // false when the engine lacks the tokenizer (the plain query then serves).
    static QCoro::Task<bool> ensureIndex();
    // Whether the index is known to be there (set by ensureIndex).
    static bool indexReady();
    static void forgetIndex();

    // The suggestions of the rows for `text`: exact SKUs first, else every containing row.
    static QList<Customer> pick(const DbRows& rows, const QString& text);
};

} // namespace register_search
