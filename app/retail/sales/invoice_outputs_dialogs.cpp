/*
 * Builds two modal forms and turns how they were closed into a result. Both follow one path: lay
 * out the fields, copy each edit into a string local to the coroutine, wait for the overlay
 * dialog, and act only if it closed with a boolean true. The copies are needed because the fields
 * are destroyed with the dialog, before the result is read. The contact form just returns its
 * text, while the template form reads its starting values from the preferences and writes them
 * back.
 */
#include "retail/sales/invoice_outputs_dialogs.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/invoice_outputs_rules.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace outputs_dialogs {

namespace {

// Gives both forms the same frame. The body and buttons are handed over in the dialog's fields,
// and showing the dialog is left to the caller.
RAlertDialog* dialogOf(const QString& title, QWidget* body, QList<QWidget*> actions)
{
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = body;
    f.actions = std::move(actions);
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    return new RAlertDialog(f);
}

// A box of `minLines` to `maxLines` lines of the field's font.
QPlainTextEdit* linesBox(const QString& name, const QString& text, const QString& hint,
                         int minLines, int maxLines)
{
    auto* box = new QPlainTextEdit(text);
    box->setObjectName(name);
    box->setPlaceholderText(hint);
    // By default Tab would type a tab character into the box; this way it moves to the next field,
    // as in the single-line ones.
    box->setTabChangesFocus(true);
    const int line = QFontMetrics(box->font()).lineSpacing();
    // Frame and document margin count twice, for top and bottom. With a line spacing of 16, a
    // frame of 1 and a margin of 4 this is 10, so a box of 3 to 6 lines may be 58 to 106 pixels
    // high.
    const int frame = 2 * (box->frameWidth() + int(box->document()->documentMargin()));
    box->setMinimumHeight(minLines * line + frame);
    box->setMaximumHeight(maxLines * line + frame);
    return box;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

QCoro::Task<std::optional<QString>> askContactDetail(QWidget* context, QString title,
                                                     ContactKind kind)
{
    QPointer<QWidget> screen(context);
    // Tested before any widget is created, since the widgets built below have no owner until the
    // dialog takes them.
    if (!screen) {
        co_return std::nullopt;
    }
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("share-contact-field"));
    // The kind changes only the placeholder, the input hint and the help line. Hints steer an
    // on-screen keyboard and do not check the text, so the caller receives whatever was typed.
    if (kind == ContactKind::phone) {
        field->setPlaceholderText(QStringLiteral("+1 416 555 0123"));
        field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    } else {
        field->setPlaceholderText(QStringLiteral("name@example.com"));
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    }
    col->addWidget(field);
    if (kind == ContactKind::phone) {
        auto* help = caption(QStringLiteral("Include the country code for WhatsApp."));
        help->setObjectName(QStringLiteral("share-contact-help"));
        help->setStyleSheet(QStringLiteral("color:#6B7490;"));
        col->addWidget(help);
    }
    // Each button closes the dialog with its own value, false for Skip and true for Send, and that
    // value is what the wait below returns.
    KitButton* skip = rPopButton(QStringLiteral("Skip"), KitButton::Variant::Text,
                                 KitButton::Tone::Primary, QVariant(false));
    skip->setObjectName(QStringLiteral("share-contact-skip"));
    KitButton* send = rPopButton(QStringLiteral("Send"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary, QVariant(true));
    send->setObjectName(QStringLiteral("share-contact-send"));
    RAlertDialog* dialog = dialogOf(title, body, {skip, send});
    dialog->setObjectName(QStringLiteral("share-contact-dialog"));
    QPointer<RAlertDialog> shown(dialog);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [shown] {
        // Enter closes with the same true as the Send button. The guarded pointer and the route
        // lookup make it do nothing once the dialog is gone or not on a route.
        if (ModalRoute* route = shown ? ModalRoute::of(shown) : nullptr) {
            route->pop(QVariant(true));
        }
    });
    field->setFocus();
    const ModalOptions options;
    // The text as it stands when the dialog closes (the field goes with the dialog).
    QString text;
    // The lambda writes into a local of this coroutine, which stays alive while it waits for the
    // dialog. With the field as receiver, the connection ends when the field is destroyed.
    QObject::connect(field, &QLineEdit::textChanged, field, [&text](const QString& t) { text = t; });
    const QVariant v = co_await showOverlayDialog(screen, dialog, options);
    // A dismissal without a button may bring back a value that is not a boolean, so the type is
    // tested before the value. Together with Skip and a closed screen it gives no result.
    if (!screen || v.typeId() != QMetaType::Bool || !v.toBool()) {
        co_return std::nullopt;
    }
    // Send on an empty field returns an empty string, not "none", so the caller can tell it from
    // Skip.
    const std::optional<QString> out = text.trimmed();
    co_return out;
}

QCoro::Task<bool> editTemplateTexts(QWidget* context)
{
    QPointer<QWidget> screen(context);
    if (!screen) {
        co_return false;
    }
    PreferenceStore& prefs = platform::preferences();
    // A preference that was never stored reads as an empty text, so its field just shows the
    // placeholder.
    const auto read = [&prefs](const QString& key) {
        return prefs.getString(key).value_or(QString());
    };
    auto* body = new QWidget;
    // 460 less 48 leaves a fixed 412 pixels, the width at which the captions wrap.
    body->setFixedWidth(460 - 2 * 24);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* note = caption(QStringLiteral("Printed by the Classic Trade template. Leave a field "
                                        "empty to hide its block on the invoice."));
    note->setStyleSheet(QStringLiteral("color:#6B7490;"));
    col->addWidget(note);
    col->addSpacing(6);
    col->addWidget(caption(QStringLiteral("Notice line")));
    auto* notice = new QLineEdit(read(outputs_rules::kInvoiceNoteKey));
    notice->setObjectName(QStringLiteral("template-notice"));
    notice->setPlaceholderText(QStringLiteral("e.g. Final Sale, No Returns OR Exchanges"));
    col->addWidget(notice);
    col->addWidget(caption(QStringLiteral("Terms & conditions — one per line")));
    // The stored text keeps its line breaks and each line is one term. The box starts 3 lines high
    // at least and stops growing at 6.
    QPlainTextEdit* terms = linesBox(
        QStringLiteral("template-terms"), read(outputs_rules::kInvoiceTermsKey),
        QStringLiteral("No Return and No Exchange.\nOverdue balances subject to 2%/month service "
                       "charge."),
        3, 6);
    col->addWidget(terms);
    col->addWidget(caption(QStringLiteral("Bank transfer details — one per line")));
    QPlainTextEdit* bank = linesBox(
        QStringLiteral("template-bank"), read(outputs_rules::kBankDetailsKey),
        QStringLiteral("Company Name: …\nBank Name: …\nTransit / Institution / Account: …"), 3, 6);
    col->addWidget(bank);

    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant(false));
    cancel->setObjectName(QStringLiteral("template-cancel"));
    KitButton* save = rPopButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary, QVariant(true));
    save->setObjectName(QStringLiteral("template-save"));
    RAlertDialog* dialog =
        dialogOf(QStringLiteral("Invoice template settings"), body, {cancel, save});
    dialog->setObjectName(QStringLiteral("template-settings-dialog"));
    // The texts as they stand when the dialog closes.
    QString noticeText = notice->text();
    QString termsText = terms->toPlainText();
    QString bankText = bank->toPlainText();
    // The change signals fire only on edits, so the strings had to be filled from the fields
    // first. Otherwise saving after changing one field would overwrite the two untouched ones with
    // nothing.
    QObject::connect(notice, &QLineEdit::textChanged, notice,
                     [&noticeText](const QString& t) { noticeText = t; });
    // Unlike the line edit's signal, this one carries no text, so the box is read again on each
    // change.
    QObject::connect(terms, &QPlainTextEdit::textChanged, terms,
                     [&termsText, terms] { termsText = terms->toPlainText(); });
    QObject::connect(bank, &QPlainTextEdit::textChanged, bank,
                     [&bankText, bank] { bankText = bank->toPlainText(); });
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(screen, dialog, options);
    // Nothing is written before this point, so Cancel or any other dismissal leaves the
    // preferences as they were.
    if (!screen || v.typeId() != QMetaType::Bool || !v.toBool()) {
        co_return false;
    }
    // A cleared field is stored as an empty text, which replaces the old one.
    bool ok = co_await prefs.setString(outputs_rules::kInvoiceNoteKey, noticeText.trimmed());
    // The wait stands left of `&&`, so each text is written even after an earlier one failed. If
    // only the first write fails, the other two are still stored and the result is false.
    ok = co_await prefs.setString(outputs_rules::kInvoiceTermsKey, termsText.trimmed()) && ok;
    ok = co_await prefs.setString(outputs_rules::kBankDetailsKey, bankText.trimmed()) && ok;
    co_return ok;
}

} // namespace outputs_dialogs
