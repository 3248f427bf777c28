#include "retail/inventory/product_editor_dialog.h"

namespace product_editor_dialog {

QString validate(const NewProduct&)
{
    return {};
}

QCoro::Task<SaveResult> saveNewProduct(NewProduct)
{
    co_return SaveResult{0, QStringLiteral("not ready")};
}

QCoro::Task<bool> showNewProductDialog(QWidget*, QString, std::optional<QVariantMap>)
{
    co_return false;
}

} // namespace product_editor_dialog
