#pragma once

// Making a product from text that found nothing in the catalogue, for the document editors'
// no-match bar.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace new_item_from_search {

// Opens the new-product dialog with `text` as the proposed name. None when nothing was saved
// (cancelled, no text). When a product was saved, the catalogue rows of its variations
// (search-row keys); the dialog does not tell them, so the list is empty and a caller finds
// the product by searching for it.
QCoro::Task<std::optional<QList<QVariantMap>>> createItemFromSearch(QWidget* context, QString text);

} // namespace new_item_from_search
