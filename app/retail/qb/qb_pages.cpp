/*
 * Maps menu keys to page titles and page builders through one table made on first use, so a page
 * added there is known to the title lookup and to the builder lookup alike.
 */
#include "retail/qb/qb_pages.h"

#include "retail/inventory/location_list_page.h"

const QHash<QString, QbPageEntry>& kQbPages()
{
    static const QHash<QString, QbPageEntry> pages{
        {QStringLiteral("location_list"),
         {QStringLiteral("Inventory Site List"), [] { return new LocationListPage; }}},
    };
    return pages;
}

QString qbPageTitle(const QString& key, const QString& label)
{
    const auto it = kQbPages().find(key);
    if (it != kQbPages().end() && !it->title.isEmpty()) {
        return it->title;
    }
    return label.isEmpty() ? key : label;
}

std::function<QWidget*()> qbPage(const QString& key, std::function<QWidget*()> placeholder)
{
    const auto it = kQbPages().find(key);
    if (it == kQbPages().end() || !it->build) {
        return placeholder;
    }
    const std::function<QWidget*()> build = it->build;
    // Both functions are captured by value, so the result can outlive this call. The placeholder
    // steps in here only when the builder returns null.
    return [build, placeholder]() -> QWidget* {
        QWidget* page = build();
        return page ? page : placeholder();
    };
}
