/*
 * Asks for the second step of a sign-in and returns the ticket the server grants for it.
 * `TwoFactorDialog::show` places the three host widgets of a TwoFactorPanel in a dialog; the panel
 * reads the server's block once and from then on redraws title, body and actions from its own
 * fields. Static coroutines send a code, verify it or hand over to the browser for a passkey, each
 * holding a QPointer because the panel can vanish during a request. A ticket passes through
 * `finish`, which may first show recovery codes, and `close` pops the dialog with it.
 */
#include "security/two_factor_dialog.h"

#include "admin/widgets/admin_dialog.h"
#include "diagnostics/safe_run.h"
#include "retail/widgets/r_alert_dialog.h"
#include "security/device_identity.h"
#include "security/passkey_handoff.h"
#include "security/recovery_codes_panel.h"
#include "security/security_api.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor kGoodGreen(0x2e, 0x7d, 0x32);

// Reads a list of ids that may be text or numbers. Anything that is not a list gives an empty
// result, because toArray then returns an empty array.
QStringList textsOf(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        out.append(item.isString() ? item.toString() : QString::number(item.toDouble()));
    }
    return out;
}

// `name` becomes the object name by which the label can be found; it is read as Latin-1.
ThemedLabel* bodyText(const QString& text, const char* name)
{
    auto* l = new ThemedLabel(text, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), t.onSurface, 0, 0};
    });
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
}

ThemedLabel* smallText(const QString& text)
{
    auto* l = new ThemedLabel(text, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 400), t.onSurfaceVariant, 0, 0};
    });
    l->setWordWrap(true);
    return l;
}

// The dialog's state and its three redrawn parts (title, body, actions) inside the frame.
class TwoFactorPanel : public QObject {
public:
    TwoFactorPanel(QJsonObject block, QString login)
        : m_block(std::move(block)), m_login(std::move(login))
    {
        // Going through a variant accepts a challenge sent as a number as well as one sent as
        // text.
        m_token = m_block.value(QStringLiteral("challenge")).toVariant().toString();
        // Only the exact text "setup" chooses setting up; any other or missing step means
        // verifying.
        m_setup = m_block.value(QStringLiteral("step")).toString() == QStringLiteral("setup");
        m_methods = textsOf(m_block.value(QStringLiteral("methods")));
        m_setupMethods = textsOf(m_block.value(QStringLiteral("setup_methods")));
        m_trustDays = TwoFactorDialog::trustDays(m_block.value(QStringLiteral("trust_days")));
        if (!m_setup) {
            // While setting up, m_method stays empty, which hides the Verify button and makes
            // `verify` return at once.
            m_method = TwoFactorDialog::_firstCodeMethod(m_methods).value_or(QString());
        }
        m_share = CompanySwitchProof::forSignIn(m_login);

        m_titleHost = new QWidget;
        new QVBoxLayout(m_titleHost);
        m_bodyHost = new QWidget;
        new QVBoxLayout(m_bodyHost);
        m_actionsHost = new QWidget;
        new QHBoxLayout(m_actionsHost);
        for (QWidget* host : {m_titleHost, m_bodyHost, m_actionsHost}) {
            host->layout()->setContentsMargins(0, 0, 0, 0);
        }
        // The body host owns the panel, so the panel lives exactly as long as that widget unless
        // it is deleted first.
        setParent(m_bodyHost);
        // Must come last: it fills the three hosts and reads the fields set above.
        redraw();
    }

    QWidget* titleHost() const { return m_titleHost; }
    QWidget* bodyHost() const { return m_bodyHost; }
    QWidget* actionsHost() const { return m_actionsHost; }

    // Replaces the message line and redraws. The message then stays until the next call or until
    // another method is chosen; empty text removes the line.
    void say(const QString& message, bool good = false)
    {
        m_message = message;
        m_good = good;
        redraw();
    }

    static QCoro::Task<void> send(QPointer<TwoFactorPanel> self, QString method);
    static QCoro::Task<void> verify(QPointer<TwoFactorPanel> self);
    static QCoro::Task<void> shareIfChosen(QPointer<TwoFactorPanel> self);
    static QCoro::Task<void> passkey(QPointer<TwoFactorPanel> self);

private:
    // Pops the dialog with a ticket, or with an invalid variant for Cancel. Does nothing when the
    // body is in no route.
    void close(const QVariant& value)
    {
        if (auto* route = ModalRoute::of(m_bodyHost)) {
            route->pop(value);
        }
    }

    // With codes, they are shown first and the ticket waits for "I have saved them — continue".
    void finish(const QString& ticket, const QStringList& codes = {})
    {
        if (codes.isEmpty()) {
            close(QVariant(ticket));
            return;
        }
        // From here on `redraw` shows only the codes: nothing empties m_codes again, so the button
        // that hands over the ticket is the one control left in the actions row.
        m_codes = codes;
        m_ticket = ticket;
        redraw();
    }

    // Rebuilds everything instead of updating widgets, so whatever must survive, such as typed
    // text and ticked boxes, has to be kept in fields.
    void redraw()
    {
        AdminDialog::clear(m_titleHost);
        AdminDialog::clear(m_bodyHost);
        AdminDialog::clear(m_actionsHost);
        // The old input field went with the body that was just cleared. The pointer is set again
        // only if the new body has a field.
        m_codeField = nullptr;
        if (!m_codes.isEmpty()) {
            m_titleHost->layout()->addWidget(
                AdminDialog::titleRow(QStringLiteral("🛡"), QStringLiteral("Save your recovery codes")));
            m_bodyHost->layout()->addWidget(new RecoveryCodesPanel(m_codes));
            auto* row = static_cast<QHBoxLayout*>(m_actionsHost->layout());
            row->addStretch(1);
            auto* saved = new KitButton(QStringLiteral("I have saved them — continue"),
                                        KitButton::Variant::Filled, KitButton::Tone::Primary);
            saved->setObjectName(QStringLiteral("kb_2fa_codes_saved"));
            saved->setAction([this] { close(QVariant(m_ticket)); });
            row->addWidget(saved);
            return;
        }
        m_titleHost->layout()->addWidget(AdminDialog::titleRow(
            QStringLiteral("🛡"), m_setup ? QStringLiteral("Set up two-step verification")
                                          : QStringLiteral("Two-step verification")));
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        if (m_setup) {
            column->addWidget(bodyText(
                QStringLiteral("Your company requires a second step when ") + m_login +
                    QStringLiteral(" signs in. Choose one; you can add more later in Settings ▸ "
                                   "Security."),
                "kb_2fa_line"));
        } else {
            verifyBody(column);
        }
        endOfBody(column);
        m_bodyHost->layout()->addWidget(body);
        actions();
        // The new field has no focus of its own, so without this the user would have to click into
        // it after every redraw.
        if (m_codeField) {
            m_codeField->setFocus();
            if (m_selectCode) {
                m_codeField->selectAll();
            }
        }
        // The wish to select the text holds for one redraw only; otherwise a later redraw would
        // select what the user is typing.
        m_selectCode = false;
    }

    // Builds the passkey tile, if offered, then the input for m_method, then the other choices.
    // With "passkey" as the method there is no input, just the tile and the alternatives.
    void verifyBody(QVBoxLayout* column)
    {
        column->addWidget(bodyText(QStringLiteral("Signing in as ") + m_login +
                                       QStringLiteral(". Confirm it is you."),
                                   "kb_2fa_line"));
        if (m_methods.contains(QStringLiteral("passkey"))) {
            auto* tile = new KitButton(QStringLiteral("Use a passkey"), KitButton::Variant::Outlined,
                                       KitButton::Tone::Primary);
            tile->setObjectName(QStringLiteral("kb_2fa_passkey"));
            tile->setEnabled(!m_busy);
            // The action can outlast this panel, so it holds a watched pointer and `passkey` tests
            // it.
            QPointer<TwoFactorPanel> self(this);
            tile->setAction([self] { diagnostics::safeRun([self] { return passkey(self); }); });
            column->addWidget(tile);
            column->addWidget(
                smallText(QStringLiteral("Windows Hello, Face ID, fingerprint or security key.")));
        }
        if (m_method == QStringLiteral("totp")) {
            column->addWidget(
                bodyText(QStringLiteral("Enter the 6-digit code from your authenticator app."),
                         "kb_2fa_prompt"));
            column->addWidget(codeField());
        } else if (m_method == QStringLiteral("sms") || m_method == QStringLiteral("email")) {
            const bool sms = m_method == QStringLiteral("sms");
            // The hint comes from the server's block; when it is missing, plain words such as
            // "your mobile" take its place.
            const QString hint =
                m_block.value(sms ? QStringLiteral("phone_hint") : QStringLiteral("email_hint"))
                    .toString();
            column->addWidget(bodyText(
                sms ? QStringLiteral("We will text a code to ") +
                          (hint.isEmpty() ? QStringLiteral("your mobile") : hint) +
                          QStringLiteral(".")
                    : QStringLiteral("We will email a code to ") +
                          (hint.isEmpty() ? QStringLiteral("your email") : hint) +
                          QStringLiteral("."),
                "kb_2fa_prompt"));
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* sendButton = new KitButton(
                m_sent ? QStringLiteral("Send again")
                       : (sms ? QStringLiteral("Text me a code") : QStringLiteral("Email me a code")),
                KitButton::Variant::Outlined, KitButton::Tone::Primary);
            sendButton->setObjectName(QStringLiteral("kb_2fa_send"));
            sendButton->setEnabled(!m_busy);
            QPointer<TwoFactorPanel> self(this);
            // Copied so that the button sends by the method it was drawn for.
            const QString method = m_method;
            sendButton->setAction([self, method] {
                diagnostics::safeRun([self, method] { return send(self, method); });
            });
            rowLayout->addWidget(sendButton);
            // There is nothing to type before a code has been sent, so the field appears only
            // after a successful send.
            if (m_sent) {
                rowLayout->addWidget(codeField(), 1);
            }
            column->addWidget(row);
        } else if (m_method == QStringLiteral("recovery")) {
            column->addWidget(
                bodyText(QStringLiteral("Enter one of your recovery codes. Each works once."),
                         "kb_2fa_prompt"));
            // Starts with the text typed so far, because a redraw replaces the field.
            auto* field = new QLineEdit(m_code);
            field->setObjectName(QStringLiteral("kb_2fa_code"));
            field->setPlaceholderText(QStringLiteral("XXXXX-XXXXX"));
            // Shows typed letters as capitals. textEdited fires for the user's edits and not for
            // setText, so the change below does not call this again. setText moves the cursor to
            // the end, hence the saved position: typing "c" after "AB" in "ABDE" gives "ABCDE"
            // with the cursor back at 3 instead of 5.
            QObject::connect(field, &QLineEdit::textEdited, this, [this, field](const QString& t) {
                const QString upper = t.toUpper();
                if (upper != t) {
                    const int at = field->cursorPosition();
                    field->setText(upper);
                    field->setCursorPosition(at);
                }
                m_code = upper;
            });
            connectEnter(field);
            m_codeField = field;
            column->addWidget(field);
        }
        otherWays(column);
    }

    // The field for authenticator, text and email codes. It makes itself m_codeField so that
    // `redraw` can give it the focus, and returns itself for the caller to place.
    QLineEdit* codeField()
    {
        auto* field = new QLineEdit(m_code);
        field->setObjectName(QStringLiteral("kb_2fa_code"));
        field->setPlaceholderText(QStringLiteral("123456"));
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(8);
        // Only a hint for on-screen keyboards; it does not stop letters from a real one.
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        QFont mono = kitFont(QStringLiteral("monospace"), 24, 600);
        mono.setStyleHint(QFont::Monospace);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 6);
        field->setFont(mono);
        QObject::connect(field, &QLineEdit::textEdited, this,
                         [this](const QString& t) { m_code = t; });
        connectEnter(field);
        m_codeField = field;
        return field;
    }

    // Enter takes the same path as the Verify button. The field stays enabled during a request, so
    // it is the busy test inside `verify` that stops a second Enter from sending twice.
    void connectEnter(QLineEdit* field)
    {
        QPointer<TwoFactorPanel> self(this);
        QObject::connect(field, &QLineEdit::returnPressed, this, [self] {
            diagnostics::safeRun([self] { return verify(self); });
        });
    }

    // Offers the methods not in use, leaving out the passkey because it has its own tile. With
    // passkey, totp and sms offered and totp in use, only "Text a code" remains. When nothing
    // remains, the heading is left out too.
    void otherWays(QVBoxLayout* column)
    {
        QStringList others;
        for (const QString& id : m_methods) {
            if (id != m_method && id != QStringLiteral("passkey")) {
                others.append(id);
            }
        }
        if (others.isEmpty()) {
            return;
        }
        column->addWidget(bodyText(QStringLiteral("Other ways:"), "kb_2fa_other_ways"));
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        for (const QString& id : others) {
            const QString label = id == QStringLiteral("email") ? QStringLiteral("Email a code")
                                  : id == QStringLiteral("sms") ? QStringLiteral("Text a code")
                                                                : TwoFactorDialog::methodLabel(id);
            auto* b = new KitButton(label, KitButton::Variant::Text, KitButton::Tone::Primary);
            b->setObjectName(QStringLiteral("kb_2fa_other_") + id);
            b->setEnabled(!m_busy);
            b->setAction([this, id] {
                // A code, a sent mark or a message belongs to the method that was in use, so all
                // three are dropped. For text or email the user thus starts again with the send
                // button.
                m_method = id;
                m_code.clear();
                m_sent = false;
                m_message.clear();
                redraw();
            });
            rowLayout->addWidget(b);
        }
        rowLayout->addStretch(1);
        column->addWidget(row);
    }

    void endOfBody(QVBoxLayout* column)
    {
        // The offer to share needs a stored proof for this login and makes sense only when
        // verifying, not when setting up.
        if (!m_setup && m_share) {
            auto* share = new QCheckBox(
                QStringLiteral("From now on, use the same two-step verification as ") +
                m_share->username);
            share->setObjectName(QStringLiteral("kb_2fa_share"));
            // The box is made anew at each redraw and takes its state from the field, so the
            // user's choice is not lost.
            share->setChecked(m_shareChosen);
            QObject::connect(share, &QCheckBox::toggled, this,
                             [this](bool on) { m_shareChosen = on; });
            column->addWidget(share);
            column->addWidget(smallText(QStringLiteral(
                "Then switching between the two companies on this computer does not ask again.")));
        }
        auto* trust = new QCheckBox(QStringLiteral("Trust this computer for %1 days").arg(m_trustDays));
        trust->setObjectName(QStringLiteral("kb_2fa_trust"));
        trust->setChecked(m_remember);
        QObject::connect(trust, &QCheckBox::toggled, this, [this](bool on) { m_remember = on; });
        column->addWidget(trust);
        column->addWidget(
            smallText(QStringLiteral("Only on your own computer. Not on a shared or public one.")));
        if (!m_message.isEmpty()) {
            // Copied so that the style function does not depend on the panel when it is called
            // later.
            const bool good = m_good;
            auto* line = new ThemedLabel(m_message, [good](const AppTheme& t) {
                return TextStyle{kitFont(QString(), 13, 500), good ? kGoodGreen : t.error, 0, 0};
            });
            line->setObjectName(QStringLiteral("kb_2fa_message"));
            line->setWordWrap(true);
            column->addWidget(line);
        }
    }

    // Cancel is present in both modes. Verify is added only when there is a field to fill in: at
    // once for totp and recovery, after a successful send for sms and email, and not for a
    // passkey.
    void actions()
    {
        auto* cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                     KitButton::Tone::Primary);
        cancel->setObjectName(QStringLiteral("kb_2fa_cancel"));
        cancel->setEnabled(!m_busy);
        cancel->setAction([this] { close(QVariant()); });
        auto* row = static_cast<QHBoxLayout*>(m_actionsHost->layout());
        row->addStretch(1);
        row->addWidget(cancel);
        const bool codeMethod =
            m_method == QStringLiteral("totp") || m_method == QStringLiteral("recovery") ||
            ((m_method == QStringLiteral("sms") || m_method == QStringLiteral("email")) && m_sent);
        if (!m_setup && codeMethod) {
            auto* verifyButton = new KitButton(QStringLiteral("Verify"), KitButton::Variant::Filled,
                                               KitButton::Tone::Primary);
            verifyButton->setObjectName(QStringLiteral("kb_2fa_verify"));
            verifyButton->setEnabled(!m_busy);
            QPointer<TwoFactorPanel> self(this);
            verifyButton->setAction([self] {
                diagnostics::safeRun([self] { return verify(self); });
            });
            row->addWidget(verifyButton);
        }
    }

    QJsonObject m_block;
    QString m_login;
    QString m_token;
    bool m_setup = false;
    QStringList m_methods;
    QStringList m_setupMethods;
    int m_trustDays = 30;
    // Id of the method in use; empty while setting up or when the server offered none.
    QString m_method;
    bool m_remember = true;
    // A request to send or verify is out. Buttons drawn meanwhile are disabled, so each change of
    // it needs a redraw to show.
    bool m_busy = false;
    // A code has gone out by the current method. Choosing another method resets it.
    bool m_sent = false;
    QString m_message;
    bool m_good = false;
    // The text as typed, kept across redraws; `verify` trims it.
    QString m_code;
    // The proof and user name of the account to share with; none when nothing is stored for this
    // login.
    std::optional<CompanySwitchProof::Pair> m_share;
    bool m_shareChosen = true;
    bool m_selectCode = false;
    QStringList m_codes;
    // Holds the granted ticket while the recovery codes are on screen.
    QString m_ticket;

    QWidget* m_titleHost = nullptr;
    QWidget* m_bodyHost = nullptr;
    QWidget* m_actionsHost = nullptr;
    QLineEdit* m_codeField = nullptr;
};

// Marks the panel busy and redraws before asking, which disables the button that was pressed. That
// is what keeps a second press from sending another code.
QCoro::Task<void> TwoFactorPanel::send(QPointer<TwoFactorPanel> self, QString method)
{
    if (!self) {
        co_return;
    }
    self->m_busy = true;
    self->m_method = method;
    self->redraw();
    const QString token = self->m_token;
    const SecurityResult r = co_await SecurityApi::sendCode(token, method);
    if (!self) {
        co_return;
    }
    self->m_busy = false;
    // A failed "Send again" leaves the mark as it was, so the field for the earlier code stays.
    if (r.ok) {
        self->m_sent = true;
    }
    // One redraw shows the message, enables the buttons again and, after a success, brings in the
    // code field.
    self->say(r.message, r.ok);
}

QCoro::Task<void> TwoFactorPanel::verify(QPointer<TwoFactorPanel> self)
{
    // Both the button and Enter lead here, so the conditions are tested here and not by the
    // callers. A code of blanks counts as empty.
    if (!self || self->m_busy || self->m_method.isEmpty() || self->m_code.trimmed().isEmpty()) {
        co_return;
    }
    self->m_busy = true;
    self->redraw();
    // Everything the request needs is copied before the await, so later typing or another choice
    // cannot alter what is being verified.
    const QString token = self->m_token;
    const QString method = self->m_method;
    const QString code = self->m_code.trimmed();
    const bool remember = self->m_remember;
    const SecurityResult r = co_await SecurityApi::verify(token, method, code, remember);
    if (!self) {
        co_return;
    }
    self->m_busy = false;
    const std::optional<QJsonValue> ticket = r[QStringLiteral("ticket")];
    // A ticket is required as well as ok. An answer that is ok but has no ticket is handled like a
    // refusal and shows its message.
    if (r.ok && ticket && !ticket->isNull()) {
        // Linking comes before `finish`, because it needs the panel's challenge and choices and
        // `finish` closes the dialog. The panel is tested again afterwards, since this is another
        // await.
        co_await shareIfChosen(self);
        if (self) {
            self->finish(ticket->toVariant().toString());
        }
        co_return;
    }
    // On 410 the typed code is thrown away. After any other refusal it stays in the field,
    // selected, so that typing replaces it.
    if (r.status == 410) {
        self->m_code.clear();
    }
    // Set before `say`, whose redraw uses the mark up.
    self->m_selectCode = true;
    self->say(r.message);
}

// Links this sign-in with the other account if a proof is stored and the box is ticked. After the
// await it touches nothing in the panel, so it needs no second test; callers must make their own.
QCoro::Task<void> TwoFactorPanel::shareIfChosen(QPointer<TwoFactorPanel> self)
{
    if (!self || !self->m_share || !self->m_shareChosen) {
        co_return;
    }
    const QString challenge = self->m_block.value(QStringLiteral("challenge")).toVariant().toString();
    const QString proof = self->m_share->proof;
    const bool remember = self->m_remember;
    const SecurityResult r = co_await SecurityApi::link(challenge, proof, remember);
    // A failed link leaves the sign-in as it is; the next switch asks again.
    if (r.ok) {
        // The stored proof is dropped only once the server has accepted it, so a failed link keeps
        // it for another try.
        CompanySwitchProof::clear();
    }
}

// A plain function, so that the challenge is copied into the coroutine's own frame. A lambda that
// is itself a coroutine keeps its captures in the lambda object, which must then outlive every
// await.
QCoro::Task<SecurityResult> startPasskeyFor(QString challenge)
{
    const SecurityResult r = co_await SecurityApi::passkeyStart(challenge);
    co_return r;
}

// Runs the browser step over this dialog. No result, which includes a closed waiting dialog,
// leaves this dialog as it was, so the user can choose again.
QCoro::Task<void> TwoFactorPanel::passkey(QPointer<TwoFactorPanel> self)
{
    if (!self || self->m_busy) {
        co_return;
    }
    const QString token = self->m_token;
    const bool setup = self->m_setup;
    // An ordinary lambda that only starts the task; the handoff calls it when it is ready to ask.
    PasskeyHandoff::Start start = [token] { return startPasskeyFor(token); };
    const QString title =
        setup ? QStringLiteral("Create your passkey") : QStringLiteral("Use your passkey");
    const QString waiting = setup ? QStringLiteral("Waiting for the passkey to be created…")
                                  : QStringLiteral("Waiting for your passkey…");
    const bool remember = self->m_remember;
    QWidget* context = self->m_bodyHost;
    const std::optional<SecurityResult> r =
        co_await PasskeyHandoff::run(context, start, title, waiting, remember);
    if (!self || !r) {
        co_return;
    }
    const std::optional<QJsonValue> ticket = (*r)[QStringLiteral("ticket")];
    if (!ticket || ticket->isNull()) {
        co_return;
    }
    // Sharing is offered only when verifying, so setting up skips the link.
    if (!setup) {
        co_await shareIfChosen(self);
    }
    if (self) {
        // An answer without recovery codes gives an empty list, and `finish` then closes at once
        // with the ticket.
        self->finish(ticket->toVariant().toString(), r->strings(QStringLiteral("recovery_codes")));
    }
}

} // namespace

// Picks the method shown first. The first totp or sms in the server's order wins, then the
// passkey, then whatever leads the list: email, sms, totp gives sms; email, passkey gives passkey;
// recovery, email gives recovery. An empty list gives nullopt.
std::optional<QString> TwoFactorDialog::_firstCodeMethod(const QStringList& methods)
{
    for (const QString& id : methods) {
        if (id == QStringLiteral("totp") || id == QStringLiteral("sms")) {
            return id;
        }
    }
    if (methods.contains(QStringLiteral("passkey"))) {
        return QStringLiteral("passkey");
    }
    if (methods.isEmpty()) {
        return std::nullopt;
    }
    return methods.first();
}

// Accepts a whole number or its text form: 14 and " 14 " both give 14. A fraction such as 14.5,
// other text or a missing value gives 30.
int TwoFactorDialog::trustDays(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<int>(d))) {
            return static_cast<int>(d);
        }
        return 30;
    }
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : 30;
}

QString TwoFactorDialog::methodLabel(const QString& id)
{
    if (id == QStringLiteral("passkey")) {
        return QStringLiteral("Passkey or security key");
    }
    if (id == QStringLiteral("totp")) {
        return QStringLiteral("Authenticator app");
    }
    if (id == QStringLiteral("sms")) {
        return QStringLiteral("Text message");
    }
    if (id == QStringLiteral("email")) {
        return QStringLiteral("Email");
    }
    if (id == QStringLiteral("recovery")) {
        return QStringLiteral("Recovery code");
    }
    // An unknown id is shown as it is, so a method this list does not cover still gets a readable
    // button.
    return id;
}

QCoro::Task<std::optional<QString>> TwoFactorDialog::show(QWidget* context, QJsonObject block,
                                                          QString login)
{
    // No delete is needed here: the panel is a child of its body host, which goes into the frame.
    auto* panel = new TwoFactorPanel(std::move(block), std::move(login));
    RAlertDialog* frame =
        AdminDialog::build(panel->titleHost(), panel->bodyHost(), {panel->actionsHost()});
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed = co_await showOverlayDialog(context, frame, options);
    // Cancel pops an invalid variant. An empty ticket is treated the same way, so a returned
    // ticket is never empty.
    if (!closed.isValid() || closed.toString().isEmpty()) {
        co_return std::nullopt;
    }
    const QString ticket = closed.toString();
    co_return ticket;
}
