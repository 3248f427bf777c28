#pragma once

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

// The business's home currency, its active currencies and the currency list, loaded from the
// books backend; exchange rates by date with the last remembered rate as fallback. The lists
// belong to the business they were loaded for: under another business they start empty.
class BusinessCurrencies {
public:
    // The last rate a user entered for a currency: this prefix and the code.
    static inline const QString kLastRatePrefix = QStringLiteral("fx_last_rate_");

    // Starts a load when forced or while no home currency is known and none runs; otherwise
    // joins the load under way, or returns at once.
    static QCoro::Task<void> load(bool force = false);

    static QString home();
    // The active codes; the home currency alone when none are known but it is.
    static QStringList active();
    static QJsonArray all();
    static QString nameOf(const QString& code);
    // A picker entry: the code, or for the home currency "<home> (home)" / "Home currency".
    static QString label(const QString& code);
    // 1.0 for the home currency; else the backend's rate above 0, the remembered one above 0,
    // or none.
    static QCoro::Task<std::optional<double>> rateOn(QString code, QDate date);

    // Forgets everything (sign-out).
    static void reset();
};
