#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// One suggested address, in the order the place-search service gives them.
struct AddressSuggestion {
    QString description;
    QString placeId; // never empty
};

// A picked address broken into a form's fields; `region` and `country` are short codes
// ("BC", "CA").
struct ResolvedAddress {
    QString street;
    QString city;
    QString region;
    QString postalCode;
    QString country;

    // The country alone does not make an address.
    bool isEmpty() const
    {
        return street.isEmpty() && city.isEmpty() && region.isEmpty() && postalCode.isEmpty();
    }
};

// Completes Canadian and US postal addresses while the user types, through the place-search web
// service: suggestions for the typed text, then the fields of the one picked.
//
// The service's key is a secret: it lives in the secure store (`places_api_key`), is read into
// memory at first use, and is sent only to a base address where it cannot travel in the clear
// (https, or this computer). Without a key nothing is requested. Error texts lose their query
// string (which carries the key) before they reach a log line or `lastError`.
class AddressLookup {
public:
    static inline const QString kKeyEntry = QStringLiteral("places_api_key");
    static inline const QString kBaseUrlKey = QStringLiteral("places_base_url");
    static inline const QString kDefaultBaseUrl = QStringLiteral("https://maps.googleapis.com");
    static inline const QString kUnavailableText = QStringLiteral("Address lookup unavailable");
    static constexpr int kMinimumInput = 3;

    static AddressLookup& instance();

    // The host may replace the built-in base (the preference still wins).
    static void setDefaultBaseUrl(const QString& url);
    static QString baseUrl();

    // Whether a key is set (reads the secure store at first use).
    QCoro::Task<bool> isConfigured();
    // Suggestions for the typed text; none below three characters or without a key.
    QCoro::Task<QList<AddressSuggestion>> suggest(QString text);
    // The fields of a suggestion; the empty address on any failure.
    QCoro::Task<ResolvedAddress> resolve(QString placeId);

    // The reason of the last failed lookup, for the form to show.
    std::optional<QString> lastError() const { return m_lastError; }

    struct KeySetup {
        bool ok = false;
        QString message;
    };
    // Stores the key (trimmed; an empty text removes it) in the secure store and in memory.
    QCoro::Task<KeySetup> storeKey(QString key);

    // An error text as it may be shown or logged: every query string, and the key wherever else
    // it stands, removed.
    static QString scrubbed(QString text, const QString& key);

private:
    AddressLookup() = default;

    QCoro::Task<QString> key();

    std::optional<QString> m_lastError;
    std::optional<QString> m_key; // none until read
};
