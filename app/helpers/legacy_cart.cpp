#include "helpers/legacy_cart.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

LegacyCart& LegacyCart::instance()
{
    static LegacyCart cart;
    return cart;
}

int LegacyCart::itemCount() const
{
    const auto text = platform::preferences().getString(QStringLiteral("products"));
    if (!text) {
        return 0;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    return doc.isArray() ? static_cast<int>(doc.array().size()) : 0;
}
