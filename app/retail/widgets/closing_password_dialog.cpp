/*
 * Builds the closing-date password dialog, shows it and turns its outcome into an optional text.
 * Every button and the Enter key end the dialog by popping a QVariant off the modal route, and
 * whether that variant is valid separates an answer from a cancel. The inner function reports
 * exactly what was typed, while the outer one also treats blank text as no answer and confirms the
 * rest with a snack bar.
 */
#include "retail/widgets/closing_password_dialog.h"

#include "retail/services/closing_password.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Takes a function rather than a finished value, because the field's text must be read at the
// click and not when the button is built.
KitButton* closingPasswordButton(const QString& label, KitButton::Variant variant,
                                 std::function<QVariant()> value)
{
    auto* b = new KitButton(label, variant, KitButton::Tone::Primary);
    b->setAction([b, value] {
        if (auto* route = ModalRoute::of(b)) {
            route->pop(value());
        }
    });
    return b;
}

RAlertDialog* buildClosingPasswordDialog()
{
    // The texts are the books client's, so the request side and the dialog never drift apart.
    const ClosingPasswordPrompt prompt = ClosingPassword::prompt();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("kb_closing_password_body"));
    // Its width on a wide window; a phone gets what is left inside the dialog.
    body->setMaximumWidth(prompt.widthPoints);
    body->setMinimumWidth(0);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* text = new ThemedLabel(
        prompt.body,
        [](const AppTheme& t) { return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0}; },
        body);
    text->setObjectName(QStringLiteral("kb_closing_password_text"));
    col->addWidget(text);
    col->addSpacing(12);
    auto* label = new ThemedLabel(prompt.fieldLabel, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 500), textRoles(t).accent, 0, 0};
    }, body);
    col->addWidget(label);
    col->addSpacing(4);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("kb_closing_password_field"));
    field->setAccessibleName(prompt.fieldLabel);
    field->setEchoMode(QLineEdit::Password);
    // The style property takes the character as its decimal code, so a bullet (U+2022) would be
    // written as 8226.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: %1;")
                             .arg(prompt.obscuringCharacter.unicode()));
    field->setProperty("kbAutofocus", true);
    label->setBuddy(field);
    col->addWidget(field);
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
        if (auto* route = ModalRoute::of(field)) {
            route->pop(field->text());
        }
    });

    auto* title = new ThemedLabel(prompt.title, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    title->setObjectName(QStringLiteral("kb_alert_title"));
    RAlertDialog::Fields f;
    f.title = title;
    f.content = body;
    // The OK action reads the field through this guarded pointer; if the field is already gone, it
    // answers like Cancel.
    QPointer<QLineEdit> guard(field);
    f.actions = {closingPasswordButton(prompt.cancelLabel, KitButton::Variant::Text,
                                       [] { return QVariant(); }),
                 closingPasswordButton(prompt.okLabel, KitButton::Variant::Filled, [guard] {
                     return guard ? QVariant(guard->text()) : QVariant();
                 })};
    return new RAlertDialog(f);
}

} // namespace

QCoro::Task<std::optional<QString>> showClosingDatePasswordDialog(QWidget* window)
{
    const ModalOptions options;
    auto* dialog = buildClosingPasswordDialog();
    const QVariant v = co_await showOverlayDialog(window, dialog, options);
    // Only an invalid variant means cancelled. OK on an empty field pops a valid variant holding
    // an empty string, so the caller gets "" here and not none.
    if (!v.isValid()) {
        co_return std::nullopt;
    }
    co_return v.toString();
}

QCoro::Task<std::optional<QString>> askClosingDatePassword(QWidget* window)
{
    // The window can be destroyed while the dialog is awaited, so it is checked again before the
    // snack bar uses it.
    QPointer<QWidget> guard(window);
    const std::optional<QString> typed = co_await showClosingDatePasswordDialog(window);
    // Trimming serves the blank test only: "  " gives none, but " ab " is returned with its
    // spaces.
    if (!typed || typed->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    if (guard) {
        showSnackBar(guard, ClosingPassword::kNotedText, std::chrono::seconds(4));
    }
    co_return typed;
}
