#include "retail/widgets/r_confirm.h"

#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

ThemedLabel* rAlertTitle(const QString& title)
{
    auto* l = new ThemedLabel(title, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    l->setObjectName(QStringLiteral("kb_alert_title"));
    return l;
}

namespace {

ThemedLabel* alertBody(const QString& message)
{
    auto* l = new ThemedLabel(message, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
    });
    l->setObjectName(QStringLiteral("kb_alert_body"));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

KitButton* rPopButton(const QString& label, KitButton::Variant variant, KitButton::Tone tone,
                      const QVariant& value)
{
    auto* b = new KitButton(label, variant, tone);
    b->setAction([b, value] {
        if (auto* route = ModalRoute::of(b)) {
            route->pop(value);
        }
    });
    return b;
}

QCoro::Task<bool> rConfirm(QWidget* context, QString title, QString message, QString confirmLabel,
                           bool danger)
{
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = alertBody(message);
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                           KitButton::Tone::Primary, false),
                 rPopButton(confirmLabel, KitButton::Variant::Filled,
                           danger ? KitButton::Tone::Danger : KitButton::Tone::Primary, true)};
    f.scrollable = false;
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, new RAlertDialog(f), options);
    co_return v.isValid() && v.typeId() == QMetaType::Bool && v.toBool();
}

QCoro::Task<void> rNotice(QWidget* context, QString message, QString title)
{
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = alertBody(message);
    f.actions = {rPopButton(QStringLiteral("OK"), KitButton::Variant::Text,
                           KitButton::Tone::Primary, QVariant())};
    const ModalOptions options;
    co_await showOverlayDialog(context, new RAlertDialog(f), options);
}
