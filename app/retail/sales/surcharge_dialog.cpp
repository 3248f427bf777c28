/*
 * Builds a one-field modal, waits for it inside a coroutine and turns its result into an optional
 * percentage. Apply and Enter share one handler, which either shows the error label or pops the
 * route with a double, while Cancel carries an empty QVariant. The code after the wait tells the
 * two apart by the variant's type alone.
 */
#include "retail/sales/surcharge_dialog.h"

#include "retail/sales/invoice_charge_rules.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

QCoro::Task<std::optional<double>> askCardSurcharge(QWidget* context, double current, double cap)
{
    // The widget can be destroyed while the coroutine is suspended; the guarded pointer then reads
    // null instead of dangling.
    QPointer<QWidget> screen(context);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("surcharge-percentage"));
    // This limits characters, not form: "1.2.3" can be typed and is judged in tryApply. The
    // pattern also accepts an empty field, so Enter still emits returnPressed there and the error
    // can show.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]*")), field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (current > 0) {
        field->setText(charge_rules::trimPct(current));
    }
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(new QLabel(QStringLiteral("%")));
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("surcharge-error"));
    error->setStyleSheet(QStringLiteral("color:#C22F2F;"));
    error->hide();
    auto* note = new QLabel(QStringLiteral("Credit card surcharges in Canada are capped at ") +
                            charge_rules::trimPct(2.4) + QStringLiteral("%."));
    note->setWordWrap(true);
    col->addWidget(new QLabel(QStringLiteral("Percentage")));
    col->addLayout(row);
    col->addWidget(error);
    col->addWidget(note);

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Card surcharge"));
    f.content = body;
    auto* apply = new KitButton(QStringLiteral("Apply"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    apply->setObjectName(QStringLiteral("surcharge-apply"));
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 apply};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("card-surcharge-dialog"));
    QPointer<RAlertDialog> shown(dialog);
    const auto tryApply = [shown, field, error, cap] {
        const std::optional<double> pct = charge_rules::parseCustomSurcharge(field->text(), cap);
        if (!pct) {
            error->setText(charge_rules::customSurchargeError(cap));
            error->show();
            return;
        }
        // Looked up when the handler runs, since the dialog is handed to showOverlayDialog only
        // further down.
        if (ModalRoute* route = shown ? ModalRoute::of(shown) : nullptr) {
            route->pop(QVariant(*pct));
        }
    };
    apply->setAction(tryApply);
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, tryApply);
    field->setFocus();
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(screen, dialog, options);
    // A popped 0.0 is still a Double, so a surcharge of 0 comes back as 0 and not as none.
    if (!screen || v.typeId() != QMetaType::Double) {
        co_return std::nullopt;
    }
    const std::optional<double> pct = v.toDouble();
    co_return pct;
}
