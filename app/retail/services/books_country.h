#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The country of each business as the books side knows it: kept in the preference
// `books_country_<bid>` and in memory.
class BooksCountry {
public:
    static inline const QString kKeyPrefix = QStringLiteral("books_country_");

    // Keeps the trimmed, non-empty country for the business; an empty or missing one does
    // nothing. A failing preference store still leaves the value in memory. Never fails.
    static QCoro::Task<void> remember(qint64 businessId, std::optional<QString> country);
    // The remembered country (memory first, then the preference), or none.
    static std::optional<QString> of(qint64 businessId);
};

// The wording of the books side for the business's country.
class CountryVocabulary {
public:
    // Makes the remembered country's vocabulary the current one; the vocabularies themselves
    // come with the tax and pricing work, so for now this leaves the current one as it is.
    static void warm(qint64 businessId);
};
