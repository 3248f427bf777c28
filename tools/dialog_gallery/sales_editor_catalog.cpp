/*
 * Saves pictures of the new-product form and the new-customer sheet, each opened with a name
 * already filled in. Both go through one helper that grabs the page and then presses the dialog's
 * own cancel button, so nothing is created.
 */
#include "sales_editor_catalog.h"
#include "back_office_forms.h"

#include "retail/contacts/create_customer_sheet.h"
#include "retail/inventory/product_editor_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>

namespace {

// Grabs the page with the dialog open, then closes it with its Cancel button.
bool grabAndCancel(QWidget* page, const QString& file, const QString& cancelName)
{
    QApplication::processEvents();
    const bool saved = page->grab().save(file);
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        // With a cancelName, only the object name counts; with an empty one, the button is found
        // by its "Cancel" text. The loop stops at the first match because the click may delete
        // other buttons in the list.
        if (b->objectName() == cancelName || (cancelName.isEmpty() && b->text() == QStringLiteral("Cancel"))) {
            b->click();
            break;
        }
    }
    QApplication::processEvents();
    return saved;
}

} // namespace

int renderSalesEditorCatalog(const QString& folder)
{
    int failures = 0;
    {
        // Each dialog has its own block, so the first page is gone before the second is built. The
        // page is declared before the pending task and therefore outlives it.
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        auto shown = product_editor_dialog::showNewProductDialog(page.get(), QStringLiteral("Linen apron"));
        failures += !grabAndCancel(page.get(), QDir(folder).filePath(QStringLiteral("sales_new_product.png")),
                                   QString());
    }
    {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        auto shown = create_customer_sheet::showCreateCustomer(page.get(), QStringLiteral("Noor Haddad"));
        failures += !grabAndCancel(page.get(), QDir(folder).filePath(QStringLiteral("sales_new_customer.png")),
                                   QStringLiteral("contactCancel"));
    }
    return failures;
}
