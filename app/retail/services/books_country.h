#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// An ordered table of region code → region name.
using RegionTable = QList<std::pair<QString, QString>>;

// The country of each business's books, "CA" or "US": kept in the preference
// `books_country_<bid>` and in memory.
class BooksCountry {
public:
    static inline const QString kKeyPrefix = QStringLiteral("books_country_");

    // "US" for any spelling of the United States, else "CA" (also for none).
    static QString normalise(const std::optional<QString>& text);
    // The trimmed, upper-cased text is exactly "US".
    static bool isUnitedStatesCode(const QString& text);

    // Keeps the normalised country for the business; an empty or missing one does nothing. A
    // failing preference store still leaves the value in memory. Never fails.
    static QCoro::Task<void> remember(qint64 businessId, std::optional<QString> country);
    // Memory first, then the preference (normalised and memoised); "CA" when nothing is known.
    static QString forBusiness(qint64 businessId);
    // Told during this run, or a preference exists.
    static bool isKnown(qint64 businessId);
    // The remembered country (memory first, then the preference), or none.
    static std::optional<QString> of(qint64 businessId);
};

// The regions of the two books countries, with the export buckets of destination tax.
class RegionCatalog {
public:
    static bool isUnitedStates(const QString& country);
    static bool isBucket(const QString& code);
    // The US table when `isUnitedStates(country)`, else the Canadian one (buckets included).
    static const RegionTable& regionsFor(const QString& country);
    static std::optional<QString> nameFor(const QString& country, const QString& code);
    static QString regionNoun(const QString& country);
    // The table without the buckets, in order: the choices of a region picker.
    static RegionTable subdivisionsFor(const QString& country);
};

// The words and feature switches of one books country.
struct CountryVocabulary {
    QString code;
    QString countryName;
    QString taxAuthority;
    QString businessNumberLabel;
    QString salesTaxName;
    bool taxRecoverable = false;
    bool filedPerRegion = false;
    QString contractorSlip;
    QJsonObject contractorSlipTypes;
    QString employeeSlip;
    QString remittanceForm;
    QString depreciationName;
    QString depreciationForm;
    QStringList features;

    static const QStringList& featureKeys();
    static const CountryVocabulary& canada();
    static const CountryVocabulary& unitedStates();
    static const CountryVocabulary& forCountry(const QString& country);

    // The vocabulary of the signed-in business: Canadian until `warm` ran for that business.
    // A vocabulary warmed for another business than the signed-in one is not used.
    static const CountryVocabulary& current();
    // Makes the business's books country's vocabulary the current one and gives it.
    static const CountryVocabulary& warm(qint64 businessId);
    // Back to the Canadian vocabulary (sign-out).
    static void reset();

    bool supports(const QString& key) const;
    QString regionNoun() const;
};
