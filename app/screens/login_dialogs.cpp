/*
 * Builds the sign-in flow's three modal dialogs: email verification, unfinished data sync and
 * offline server. Each is a coroutine that assembles its text and buttons, hands them to an
 * RAlertDialog and awaits showOverlayDialog, so the calling sign-in step goes on only once that
 * await completes. The closing buttons pop the modal route with an empty value, and no dialog
 * returns a choice to its caller. Resending the verification email runs as a separate task beside
 * its open dialog and reports through a snack bar on the calling widget.
 */
#include "screens/login_dialogs.h"

#include "diagnostics/safe_run.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

ThemedLabel* loginDialogText(const QString& text, double px, const char* name)
{
    // The colour is picked inside the callback from the theme passed in, so no colour is fixed
    // when the label is built.
    auto* l = new ThemedLabel(text, [px](const AppTheme& t) {
        return TextStyle{kitFont(QString(), px, 400), t.onSurface, 0, 0};
    });
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
}

QWidget* loginDialogTitle(const QString& title, const QString& glyph, bool errorIcon = false)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty glyph leaves the icon out altogether, as the sync failure dialog does, so the title
    // starts at the row's left edge.
    if (!glyph.isEmpty()) {
        auto* icon = new ThemedLabel(glyph, [errorIcon](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 20, 400), errorIcon ? t.error : t.primary, 0, 0};
        });
        icon->setObjectName(QStringLiteral("kb_login_dialog_icon"));
        layout->addWidget(icon);
    }
    auto* text = new ThemedLabel(title, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    text->setObjectName(QStringLiteral("kb_login_dialog_title"));
    layout->addWidget(text, 1);
    return row;
}

KitButton* closingButton(const QString& label, KitButton::Variant variant)
{
    auto* b = new KitButton(label, variant, KitButton::Tone::Primary);
    b->setAction([b] {
        // The route is looked up on the press, not when the button is built, because at that point
        // the button is not yet inside a dialog.
        if (auto* route = ModalRoute::of(b)) {
            route->pop(QVariant());
        }
    });
    return b;
}

// Both parameters are taken by value so that they live in the coroutine's frame across the await,
// even if the dialog and its button are gone by then.
QCoro::Task<void> resendAndTell(QPointer<QWidget> anchor,
                                std::function<QCoro::Task<QString>()> resend)
{
    const QString text = co_await resend();
    // The widget may have been destroyed while the resend ran; the QPointer is then null and the
    // result text is dropped.
    if (anchor) {
        showSnackBar(anchor, text);
    }
}

} // namespace

namespace login_dialogs {

QCoro::Task<void> showVerifyEmail(QWidget* context, QString email,
                                  std::function<QCoro::Task<QString>()> resend)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(loginDialogText(
        QStringLiteral("We’ve emailed a verification link to ") + email +
            QStringLiteral(".\n\nOpen the link in that email to confirm your address, then sign "
                           "in again."),
        14, "kb_verify_email_text"));
    auto* resendButton = new KitButton(QStringLiteral("Resend email"), KitButton::Variant::Text,
                                       KitButton::Tone::Primary);
    resendButton->setObjectName(QStringLiteral("kb_verify_email_resend"));
    QPointer<QWidget> anchor(context);
    // The action pops no route, so the dialog stays open and the user can press again; each press
    // starts another resend. The inner lambda is not a coroutine itself: it passes its captures on
    // to resendAndTell, which keeps its own copies.
    resendButton->setAction([anchor, resend] {
        diagnostics::safeRun([anchor, resend] { return resendAndTell(anchor, resend); });
    });
    auto* gotIt = closingButton(QStringLiteral("Got it"), KitButton::Variant::Filled);
    gotIt->setObjectName(QStringLiteral("kb_verify_email_close"));

    RAlertDialog::Fields f;
    f.title = loginDialogTitle(QStringLiteral("Verify your email"), QStringLiteral("✉"));
    f.content = body;
    f.actions = {resendButton, gotIt};
    ModalOptions options;
    options.dismissible = true;
    auto* dialog = new RAlertDialog(f);
    co_await showOverlayDialog(context, dialog, options);
}

QCoro::Task<void> showSyncFailures(QWidget* context, QStringList failures)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(loginDialogText(kSyncFailureText, 14, "kb_sync_failure_text"));
    // Every failure gets its own label, all under the same object name, so a lookup by that name
    // can match several. An empty list leaves just the opening text.
    for (const QString& failure : failures) {
        column->addWidget(
            loginDialogText(QStringLiteral("• ") + failure, 12, "kb_sync_failure_line"));
    }
    auto* goOn = closingButton(QStringLiteral("Continue anyway"), KitButton::Variant::Filled);
    goOn->setObjectName(QStringLiteral("kb_sync_failure_continue"));

    RAlertDialog::Fields f;
    f.title = loginDialogTitle(QStringLiteral("Data sync did not finish"), QString());
    f.content = body;
    f.actions = {goOn};
    // The number of failure lines has no upper bound here, so the content has to be able to
    // scroll.
    f.scrollable = true;
    ModalOptions options;
    // With dismissal off, the button is the one way out this dialog offers, so going on with
    // incomplete data takes an explicit press.
    options.dismissible = false;
    auto* dialog = new RAlertDialog(f);
    co_await showOverlayDialog(context, dialog, options);
}

QCoro::Task<void> showServerOffline(QWidget* context)
{
    auto* ok = closingButton(QStringLiteral("OK"), KitButton::Variant::Text);
    ok->setObjectName(QStringLiteral("kb_server_offline_ok"));
    QFont bold = ok->font();
    bold.setBold(true);
    ok->setFont(bold);

    RAlertDialog::Fields f;
    auto* title = loginDialogTitle(QStringLiteral("Server is Offline"), QStringLiteral("⛔"), true);
    f.title = title;
    // A single label serves as the whole content, so no body widget or column is needed as in the
    // other two dialogs.
    f.content = loginDialogText(
        QStringLiteral("Server is Offline. Please start the Server First then login again."), 14,
        "kb_server_offline_text");
    f.actions = {ok};
    ModalOptions options;
    options.dismissible = false;
    auto* dialog = new RAlertDialog(f);
    co_await showOverlayDialog(context, dialog, options);
}

} // namespace login_dialogs
