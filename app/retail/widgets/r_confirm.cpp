/*
 * Asks yes/no questions and shows notices by assembling an alert dialog and awaiting its overlay.
 * A button closes the dialog by popping the modal route around it with a value, and that value
 * comes back as the result of the await. A question reads it as a strict yes or no, while a notice
 * ignores it. The title and button builders are also offered to other dialogs, which then look and
 * close the same way.
 */
#include "retail/widgets/r_confirm.h"

#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

namespace {

ThemedLabel* alertTitle(const QString& title)
{
    // The style is a function of the theme rather than a fixed value, so it can be worked out for
    // whichever theme is passed in.
    auto* l = new ThemedLabel(title, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    l->setObjectName(QStringLiteral("kb_alert_title"));
    return l;
}

ThemedLabel* alertBody(const QString& message)
{
    auto* l = new ThemedLabel(message, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
    });
    l->setObjectName(QStringLiteral("kb_alert_body"));
    // Lets the user select the message with the mouse, for instance to copy an error text.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

KitButton* popButton(const QString& label, KitButton::Variant variant, KitButton::Tone tone,
                     const QVariant& value)
{
    auto* b = new KitButton(label, variant, tone);
    b->setAction([b, value] {
        // The route is looked up at the click, because the button is not yet in any dialog when it
        // is made. Outside a modal route the click does nothing.
        if (auto* route = ModalRoute::of(b)) {
            route->pop(value);
        }
    });
    return b;
}

RAlertDialog* confirmDialog(const QString& title, const QString& message,
                            const QString& confirmLabel, bool danger, const QString& cancelLabel)
{
    RAlertDialog::Fields f;
    f.title = alertTitle(title);
    f.content = alertBody(message);
    // Cancel pops an explicit false, the confirm button below an explicit true.
    KitButton* cancel = popButton(cancelLabel, KitButton::Variant::Text, KitButton::Tone::Primary,
                                  false);
    cancel->setProperty("kbAutofocus", true);
    f.actions = {cancel,
                 popButton(confirmLabel, KitButton::Variant::Filled,
                           danger ? KitButton::Tone::Danger : KitButton::Tone::Primary, true)};
    f.scrollable = false;
    return new RAlertDialog(f);
}

} // namespace

QCoro::Task<bool> rConfirm(QWidget* context, QString title, QString message, QString confirmLabel,
                           bool danger)
{
    // Not a coroutine itself: it hands back the task of the labelled question.
    return rConfirm(context, std::move(title), std::move(message), std::move(confirmLabel), danger,
                    QStringLiteral("Cancel"));
}

QCoro::Task<bool> rConfirm(QWidget* context, QString title, QString message, QString confirmLabel,
                           bool danger, QString cancelLabel)
{
    // The strings are taken by value, so they live in the coroutine's frame and do not depend on
    // the caller's temporaries.
    RAlertDialog* dialog = confirmDialog(title, message, confirmLabel, danger, cancelLabel);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // The type is checked because a QVariant converts loosely: a number 1 or a non-empty text
    // could also read as true. A closing without a value, or with one that is not a bool, counts
    // as no.
    co_return v.isValid() && v.typeId() == QMetaType::Bool && v.toBool();
}

QCoro::Task<void> rNotice(QWidget* context, QString message, QString title)
{
    RAlertDialog::Fields f;
    f.title = alertTitle(title);
    f.content = alertBody(message);
    // The button pops an empty QVariant, as a notice has no answer to give.
    f.actions = {popButton(QStringLiteral("OK"), KitButton::Variant::Text,
                           KitButton::Tone::Primary, QVariant())};
    const ModalOptions options;
    // The result is dropped, so pressing OK and closing the notice in another way look the same to
    // the caller.
    co_await showOverlayDialog(context, new RAlertDialog(f), options);
}

ThemedLabel* rAlertTitle(const QString& title)
{
    return alertTitle(title);
}

KitButton* rPopButton(const QString& label, KitButton::Variant variant, KitButton::Tone tone,
                      const QVariant& value)
{
    return popButton(label, variant, tone, value);
}
