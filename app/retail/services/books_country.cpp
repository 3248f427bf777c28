#include "retail/services/books_country.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>
#include <QHash>

namespace {

QHash<qint64, QString>& remembered()
{
    static ResetValue<QHash<qint64, QString>> countries;
    return *countries;
}

} // namespace

QCoro::Task<void> BooksCountry::remember(qint64 businessId, std::optional<QString> country)
{
    const QString trimmed = country ? country->trimmed() : QString();
    if (trimmed.isEmpty()) {
        co_return;
    }
    remembered().insert(businessId, trimmed);
    const QString key = kKeyPrefix + QString::number(businessId);
    const bool saved = co_await platform::preferences().setString(key, trimmed);
    if (!saved) {
        qWarning().noquote() << QStringLiteral("[BooksCountry] the country could not be saved");
    }
}

std::optional<QString> BooksCountry::of(qint64 businessId)
{
    const auto found = remembered().constFind(businessId);
    if (found != remembered().constEnd()) {
        return *found;
    }
    const auto pref = platform::preferences().getString(kKeyPrefix + QString::number(businessId));
    if (pref && !pref->trimmed().isEmpty()) {
        return pref->trimmed();
    }
    return std::nullopt;
}

void CountryVocabulary::warm(qint64) {}
