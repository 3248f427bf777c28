/*
 * Saves the card surcharge dialog twice, as opened and after an entry it refuses. Both pictures
 * come from the same dialog, so the first must be taken before the field is changed.
 */
#include "sales_charge.h"
#include "back_office_forms.h"

#include "retail/sales/surcharge_dialog.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_alert_dialog.h"
#include "widgets/kit_widgets.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

int renderSalesCharge(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: the dialog is closed below with nothing chosen.
    auto shown = askCardSurcharge(page.get(), 2.4, 2.4);
    QApplication::processEvents();
    int failures = page->grab().save(QDir(folder).filePath(QStringLiteral("sales_card_surcharge.png"))) ? 0 : 1;
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("surcharge-percentage"));
    auto* apply = page->findChild<KitButton*>(QStringLiteral("surcharge-apply"));
    // If either widget is missing, the second picture is still taken, but it shows the dialog
    // unchanged.
    if (field && apply) {
        // 3.5 is above the 2.4 the dialog was opened with, so applying it leaves the dialog open
        // with its refusal.
        field->setText(QStringLiteral("3.5"));
        apply->click();
        QApplication::processEvents();
    }
    failures += page->grab().save(QDir(folder).filePath(QStringLiteral("sales_card_surcharge_refused.png"))) ? 0 : 1;
    if (auto* dialog = page->findChild<RAlertDialog*>(QStringLiteral("card-surcharge-dialog"))) {
        docdialog::close(dialog, QVariant());
    }
    QApplication::processEvents();
    return failures;
}
