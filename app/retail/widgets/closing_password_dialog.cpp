#include "retail/widgets/closing_password_dialog.h"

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
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("kb_closing_password_body"));
    body->setFixedWidth(400);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* text = new ThemedLabel(
        QStringLiteral("That is dated in a closed period. Enter the closing date password to save "
                       "into it, then save again. It is kept for 30 minutes on this computer, in "
                       "memory only."),
        [](const AppTheme& t) { return TextStyle{kitFont(QString(), 14, 400), t.onSurface, 0, 0}; },
        body);
    text->setObjectName(QStringLiteral("kb_closing_password_text"));
    col->addWidget(text);
    col->addSpacing(12);
    auto* label = new ThemedLabel(QStringLiteral("Password"), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 500), t.primary, 0, 0};
    }, body);
    col->addWidget(label);
    col->addSpacing(4);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("kb_closing_password_field"));
    field->setAccessibleName(QStringLiteral("Password"));
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setProperty("kbAutofocus", true);
    label->setBuddy(field);
    col->addWidget(field);
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
        if (auto* route = ModalRoute::of(field)) {
            route->pop(field->text());
        }
    });

    auto* title = new ThemedLabel(QStringLiteral("Closing date password"), [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    title->setObjectName(QStringLiteral("kb_alert_title"));
    RAlertDialog::Fields f;
    f.title = title;
    f.content = body;
    QPointer<QLineEdit> guard(field);
    f.actions = {closingPasswordButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                       [] { return QVariant(); }),
                 closingPasswordButton(QStringLiteral("OK"), KitButton::Variant::Filled, [guard] {
                     return guard ? QVariant(guard->text()) : QVariant();
                 })};
    return new RAlertDialog(f);
}

} // namespace

QCoro::Task<std::optional<QString>> showClosingDatePasswordDialog(QWidget* window)
{
    const QVariant v = co_await showOverlayDialog(window, buildClosingPasswordDialog(), ModalOptions{});
    if (!v.isValid()) {
        co_return std::nullopt;
    }
    co_return v.toString();
}

QCoro::Task<std::optional<QString>> askClosingDatePassword(QWidget* window)
{
    QPointer<QWidget> guard(window);
    const std::optional<QString> typed = co_await showClosingDatePasswordDialog(window);
    if (!typed || typed->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    if (guard) {
        showSnackBar(guard, kClosingPasswordNotedText, std::chrono::seconds(4));
    }
    co_return typed;
}
