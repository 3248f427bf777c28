/*
 * Opens the product dialog with the trimmed text and reports only whether something was saved. A
 * caller must test the optional itself, since the list inside is empty even after a save.
 */
#include "retail/purchases/new_item_from_search.h"

#include "retail/inventory/product_editor_dialog.h"

#include <QPointer>
#include <QWidget>

namespace new_item_from_search {

QCoro::Task<std::optional<QList<QVariantMap>>> createItemFromSearch(QWidget* context, QString text)
{
    const std::optional<QList<QVariantMap>> nothing;
    const QString name = text.trimmed();
    if (!context || name.isEmpty()) {
        co_return nothing;
    }
    const bool saved = co_await product_editor_dialog::showNewProductDialog(context, name);
    const std::optional<QList<QVariantMap>> rows =
        saved ? std::optional<QList<QVariantMap>>(QList<QVariantMap>()) : std::nullopt;
    co_return rows;
}

} // namespace new_item_from_search
