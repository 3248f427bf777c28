/*
 * Opens the Memorize dialog for an invoice over a back-office page, saves the page as a picture,
 * then closes the dialog with an empty answer so that the waiting form can end while its page
 * still exists.
 */
#include "sales_memorize.h"
#include "back_office_forms.h"

#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/memorize.h"

#include <QApplication>
#include <QDir>

int renderSalesMemorize(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: the dialog is closed with nothing below, so nothing is sent.
    auto shown = memorize::memorizeForm(page.get(), QStringLiteral("invoice"), 1043,
                                        QStringLiteral("Avery Chen INV-1043"));
    QApplication::processEvents();
    const bool saved = page->grab().save(QDir(folder).filePath(QStringLiteral("sales_memorize.png")));
    if (auto* dialog = page->findChild<memorize::MemorizeDialog*>()) {
        docdialog::close(dialog, QVariant());
    }
    QApplication::processEvents();
    return saved ? 0 : 1;
}
