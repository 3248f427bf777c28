/*
 * Opens the approval dialog for one banking right over a visible page, fills in a login if the
 * field is found, takes the picture and then presses the dialog's cancel button.
 */
#include "back_office_rights.h"
#include "back_office_forms.h"

#include "admin/permission_auth_dialog.h"
#include "retail/services/books_permissions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>

int renderBackOfficeRights(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    const QString id = QStringLiteral("accounting.banking.reconcile");
    // Left waiting: the dialog is closed below, which ends it with false.
    auto asked = showPermissionAuthDialog(page.get(), BooksPermCatalog::labelFor(id), BooksPerm::allow(id));
    // Gives the dialog a chance to build its widgets before they are looked up by object name.
    QApplication::processEvents();
    if (auto* login = page->findChild<QLineEdit*>(QStringLiteral("kb_permission_auth_login"))) {
        login->setText(QStringLiteral("manager@demo.test"));
    }
    QApplication::processEvents();
    const bool saved = page->grab().save(QDir(folder).filePath(QStringLiteral("windows_approval.png")));
    if (auto* cancel = page->findChild<QAbstractButton*>(QStringLiteral("kb_permission_auth_cancel"))) {
        cancel->click();
    }
    // Lets the cancelled dialog finish while its page still exists.
    QApplication::processEvents();
    return saved ? 0 : 1;
}
