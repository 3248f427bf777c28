#include "retail/nav/qb_favorites.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QHash>

QbFavorites& QbFavorites::instance()
{
    static QbFavorites* favorites = new QbFavorites();
    return *favorites;
}

QCoro::Task<void> QbFavorites::load()
{
    if (m_loaded) {
        co_return;
    }
    // An absent value means no favourites; a value of another type is read as none.
    const std::optional<QStringList> stored =
        platform::preferences().getStringList(QString::fromLatin1(kPreference));
    if (stored) {
        m_keys = *stored;
    }
    m_loaded = true;
    emit changed();
}

QCoro::Task<void> QbFavorites::save(QStringList keys)
{
    m_keys = keys;
    emit changed();
    // A failed write keeps the list in memory for this run.
    co_await platform::preferences().setStringList(QString::fromLatin1(kPreference), keys);
}

QbMenu QbFavorites::menu() const
{
    QHash<QString, QbItem> byKey;
    for (const QbFlatItem& flat : qbAllItems(kQbMenus())) {
        if (const auto key = qbItemKey(flat.item)) {
            byKey.insert(*key, flat.item);
        }
    }
    QbMenu menu;
    menu.label = QStringLiteral("Favorites");
    menu.mnemonic = QLatin1Char('t');
    for (const QString& key : m_keys) {
        const auto it = byKey.constFind(key);
        if (it != byKey.constEnd()) {
            menu.items.append(*it);
        }
    }
    if (!menu.items.isEmpty()) {
        menu.items.append(qbSeparator());
    }
    menu.items.append(qbCustomizeFavoritesItem());
    return menu;
}

void QbFavorites::resetForTests()
{
    m_keys.clear();
    m_loaded = false;
}

QCoro::Task<void> showCustomizeFavorites(QWidget* context)
{
    Q_UNUSED(context);
    co_return;
}
