/*
 * Ties a storage object to a page by making it a direct child, so Qt deletes it with the page and
 * no registry is needed. attach and of work on one page, while nearest climbs from a widget to the
 * closest page that has one.
 */
#include "retail/widgets/r_page_storage.h"

#include <QWidget>

RPageStorage::RPageStorage(QWidget* page) : QObject(page)
{
    setObjectName(QStringLiteral("RPageStorage"));
}

RPageStorage* RPageStorage::attach(QWidget* page)
{
    if (!page) {
        return nullptr;
    }
    // Reusing the existing storage keeps its entries and leaves a page with one.
    if (RPageStorage* existing = of(page)) {
        return existing;
    }
    return new RPageStorage(page);
}

RPageStorage* RPageStorage::of(const QWidget* page)
{
    // Direct children only, or a page could pick up the storage of a page nested inside it.
    return page ? page->findChild<RPageStorage*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

RPageStorage* RPageStorage::nearest(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (RPageStorage* storage = of(w)) {
            return storage;
        }
    }
    return nullptr;
}

RPageStorage* RPageStorage::attachShared(QWidget* page,
                                         std::shared_ptr<QHash<QString, QVariant>> entries)
{
    RPageStorage* storage = attach(page);
    // A null map leaves the storage's own entries in place; otherwise storages given the same map
    // share one set of entries.
    if (storage && entries) {
        storage->m_entries = std::move(entries);
    }
    return storage;
}
