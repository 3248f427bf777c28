/*
 * Takes pictures of two dialogs on one shared back-office page, one after the other. Each is
 * opened by its own task and handed to a helper that grabs the page and closes the dialog, so the
 * second picture is taken with the first dialog already dismissed. The failed saves are added up.
 */
#include "sales_outputs.h"
#include "back_office_forms.h"

#include "retail/sales/invoice_outputs_dialogs.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_alert_dialog.h"

#include <QApplication>
#include <QDir>

namespace {

// Draws the dialog `name` the step opened on `page` into `file`, then closes it unanswered.
int picture(QWidget* page, const QString& name, const QString& folder, const QString& file)
{
    QApplication::processEvents();
    const int failures = page->grab().save(QDir(folder).filePath(file)) ? 0 : 1;
    // The name must match the object name the dialog was given; without a match nothing is closed.
    if (auto* dialog = page->findChild<RAlertDialog*>(name)) {
        docdialog::close(dialog, QVariant());
    }
    QApplication::processEvents();
    return failures;
}

} // namespace

int renderSalesOutputs(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    // Left waiting: each dialog is closed with nothing chosen.
    auto asked = outputs_dialogs::askContactDetail(page.get(), QStringLiteral("WhatsApp number"),
                                                   outputs_dialogs::ContactKind::phone);
    int failures = picture(page.get(), QStringLiteral("share-contact-dialog"), folder,
                           QStringLiteral("sales_share_contact.png"));
    auto texts = outputs_dialogs::editTemplateTexts(page.get());
    failures += picture(page.get(), QStringLiteral("template-settings-dialog"), folder,
                        QStringLiteral("sales_template_settings.png"));
    return failures;
}
