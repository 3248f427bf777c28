/*
 * Opens the print pack settings over a back-office page, clicks the chip for three copies, saves a
 * picture of the result and cancels the dialog.
 */
#include "sales_print_pack.h"
#include "back_office_forms.h"

#include "retail/sales/invoice_print_pack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>

int renderSalesPrintPack(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: the dialog is cancelled below, which ends it with false.
    auto shown = showPrintPackSettings(page.get());
    QApplication::processEvents();
    if (auto* chip = page->findChild<QPushButton*>(QStringLiteral("kb_print_pack_chip_3"))) {
        chip->click();
    }
    // The click has to be processed before the grab, or the picture could still show the earlier
    // choice.
    QApplication::processEvents();
    const bool saved = page->grab().save(QDir(folder).filePath(QStringLiteral("sales_print_pack.png")));
    if (auto* cancel = page->findChild<QAbstractButton*>(QStringLiteral("kb_print_pack_cancel"))) {
        cancel->click();
    }
    QApplication::processEvents();
    return saved ? 0 : 1;
}
