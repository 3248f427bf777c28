/*
 * Puts up a two-button modal dialog over a widget and waits for its result, turning whatever the
 * dialog closes with into a plain yes or no.
 */
#include "retail/sales/cancel_invoice_dialog.h"

#include "retail/sales/saved_invoice_rules.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>

QCoro::Task<bool> askCancelWholeInvoice(QWidget* context, QString ref)
{
    RAlertDialog::Fields f;
    f.title = rAlertTitle(saved_invoice::cancelInvoiceTitle(ref));
    auto* body = new QLabel(saved_invoice::cancelInvoiceText());
    body->setWordWrap(true);
    body->setObjectName(QStringLiteral("kb_alert_body"));
    f.content = body;
    f.actions = {rPopButton(QStringLiteral("Keep editing"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, false),
                 rPopButton(QStringLiteral("Choose how to reverse…"), KitButton::Variant::Filled,
                            KitButton::Tone::Danger, true)};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("cancel-invoice-dialog"));
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // A dialog closed without either button need not bring back a bool. The type is tested first
    // because toBool would also turn a non-zero number into true, and only the red button's own
    // true may count as a yes.
    co_return v.typeId() == QMetaType::Bool && v.toBool();
}
