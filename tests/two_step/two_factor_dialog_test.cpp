/*
 * Opens TwoFactorDialog over a shown window and works it with key presses and clicks, as a user
 * would. open() starts the dialog and keeps its task in shown; the helpers then look up widgets by
 * object name in the topmost overlay. result() waits for the task, so a test has to close the
 * dialog first, by Cancel or by a right code. The backend supplies the answers and records what
 * the dialog sent. CompanySwitchProof holds a proof from an earlier company, which the dialog can
 * use to share that login's two-step verification.
 */
#include "two_step_fixture.h"

#include "helpers/secure_auth_helper.h"
#include "security/device_identity.h"
#include "security/two_factor_dialog.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

using books::Answer;
using twosteptest::BackendTest;

// The choice goes by preference, not by list order: totp wins over an email listed before it, and
// recovery gives way to the other methods here. An empty list gives no method.
TEST(TwoFactorChoice, FirstMethodAndTrustDays)
{
    const struct {
        QStringList methods;
        std::optional<QString> first;
    } cases[] = {
        {{"email", "totp"}, QStringLiteral("totp")},
        {{"recovery", "sms"}, QStringLiteral("sms")},
        {{"recovery", "passkey"}, QStringLiteral("passkey")},
        {{"email", "recovery"}, QStringLiteral("email")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TwoFactorDialog::_firstCodeMethod(c.methods), c.first)
            << c.methods.join(',').toStdString();
    }
    // Anything but a whole number falls back to 30 days, fractions included, while a number
    // written as text is accepted.
    EXPECT_EQ(TwoFactorDialog::trustDays(QJsonValue("x")), 30);
    EXPECT_EQ(TwoFactorDialog::trustDays(QJsonValue(2.5)), 30);
    EXPECT_EQ(TwoFactorDialog::trustDays(QJsonValue()), 30);
    EXPECT_EQ(TwoFactorDialog::trustDays(QJsonValue("14")), 14);
    EXPECT_EQ(TwoFactorDialog::trustDays(QJsonValue(7)), 7);
}

// The dialog over a shown window, against the stand-in.
class DialogTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        twosteptest::showWindow(window);
    }

    // Builds the block the server would send. challenge and methods are inserted last, so they win
    // over the same keys in extra. The dialog must be on the overlay as soon as show() returns,
    // before events are processed. Call result() before opening another, because emplace() drops
    // the earlier task.
    void open(const QStringList& methods, QJsonObject extra = {})
    {
        QJsonObject block = extra;
        block.insert("challenge", "ch-1");
        block.insert("methods", QJsonArray::fromStringList(methods));
        shown.emplace(TwoFactorDialog::show(&window, block, QStringLiteral("anna@south")));
        ASSERT_NE(top(), nullptr);
    }

    // A company switch away from `username` took a proof "p-1".
    void takeProofFor(const QString& username)
    {
        // The proof request goes out with the saved token, so the token has to be stored, and
        // known to the backend, before take() runs.
        const QString credential = QStringLiteral("Bearer leaving");
        backend.addCredential(credential, {1});
        kbtest::wait(SecureAuthHelper::saveToken(credential));
        backend.setAnswer("security/link-proof",
                          Answer::json(200, QJsonObject{{"proof", "p-1"}, {"username", username}}));
        kbtest::wait(CompanySwitchProof::take());
    }

    // Null when no dialog is open.
    ModalRoute* top() { return OverlayLayer::of(&window)->top(); }
    // Handles pending events first, so that a change just made to the dialog is in place. A hidden
    // widget gives null like a missing one, so a null result means that the user cannot see it.
    template <typename T> T* find(const QString& name)
    {
        kbtest::processEvents();
        auto* w = top() ? top()->findChild<T*>(name) : nullptr;
        return w && w->isVisibleTo(top()) ? w : nullptr;
    }
    KitButton* button(const QString& name) { return find<KitButton>(name); }
    // Returns the labels of the visible buttons in the order findChildren() gives them, which the
    // tests compare as well. A dialog must be open.
    QStringList otherWays()
    {
        kbtest::processEvents();
        QStringList out;
        for (auto* b : top()->findChildren<KitButton*>()) {
            if (b->objectName().startsWith("kb_2fa_other_") && b->isVisibleTo(top())) {
                out.append(b->text());
            }
        }
        return out;
    }
    void click(const QString& name)
    {
        auto* b = button(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Moves the task out of shown, so it can be called only once for each open().
    std::optional<QString> result()
    {
        return kbtest::wait(std::move(*shown));
    }

    // Declared before the task, so the window outlives it on destruction.
    QStackedWidget window;
    std::optional<QCoro::Task<std::optional<QString>>> shown;
};

TEST_F(DialogTest, PasskeyOnlyAndEmptyListsOfferNoCodeEntry)
{
    open({"passkey"});
    EXPECT_NE(button("kb_2fa_passkey"), nullptr);
    EXPECT_EQ(find<QLineEdit>("kb_2fa_code"), nullptr);
    EXPECT_EQ(button("kb_2fa_verify"), nullptr);
    EXPECT_TRUE(otherWays().isEmpty());
    click("kb_2fa_cancel");
    EXPECT_EQ(result(), std::nullopt);

    // With no methods at all the dialog still says who is signing in and shows the trust box, but
    // Cancel is the way out.
    open({});
    EXPECT_EQ(find<QLabel>("kb_2fa_line")->text(),
              QStringLiteral("Signing in as anna@south. Confirm it is you."));
    EXPECT_EQ(button("kb_2fa_passkey"), nullptr);
    EXPECT_EQ(button("kb_2fa_verify"), nullptr);
    EXPECT_EQ(find<QLineEdit>("kb_2fa_code"), nullptr);
    EXPECT_TRUE(otherWays().isEmpty());
    EXPECT_NE(find<QCheckBox>("kb_2fa_trust"), nullptr);
    // A tap outside leaves it open.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    kbtest::processEvents();
    // Checked before clicking Cancel, which needs the dialog to be still there.
    ASSERT_NE(top(), nullptr);
    click("kb_2fa_cancel");
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(DialogTest, OtherWaysSkipPasskeyAndTheMethodInUse)
{
    // totp is chosen first, so it is missing from the other ways; choosing email swaps the two.
    // Passkey has a button of its own and is not listed. The unusable trust_days value gives the
    // 30 days in the label.
    open({"email", "passkey", "totp", "recovery"}, {{"trust_days", "x"}});
    EXPECT_EQ(otherWays(), (QStringList{"Email a code", "Recovery code"}));
    EXPECT_EQ(find<QCheckBox>("kb_2fa_trust")->text(),
              QStringLiteral("Trust this computer for 30 days"));
    click("kb_2fa_other_email");
    EXPECT_EQ(otherWays(), (QStringList{"Authenticator app", "Recovery code"}));
    // The block holds no hint for the address, so the prompt falls back to "your email".
    EXPECT_EQ(find<QLabel>("kb_2fa_prompt")->text(),
              QStringLiteral("We will email a code to your email."));
    click("kb_2fa_cancel");
    result();
}

TEST_F(DialogTest, TextedCodeOffersVerifyOnlyAfterASuccessfulSend)
{
    open({"sms"}, {{"phone_hint", "••• 42"}});
    EXPECT_EQ(find<QLabel>("kb_2fa_prompt")->text(), QStringLiteral("We will text a code to ••• 42."));
    EXPECT_EQ(button("kb_2fa_send")->text(), QStringLiteral("Text me a code"));
    EXPECT_EQ(button("kb_2fa_verify"), nullptr);

    // After a failed send there is no code to type, so the code field and Verify must stay away.
    backend.setAnswer("two-factor/send", Answer::json(429, QJsonObject{{"message", "Too many codes"}}));
    click("kb_2fa_send");
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_2fa_message") != nullptr; }));
    EXPECT_EQ(find<QLabel>("kb_2fa_message")->text(), QStringLiteral("Too many codes"));
    EXPECT_EQ(button("kb_2fa_verify"), nullptr);
    EXPECT_EQ(find<QLineEdit>("kb_2fa_code"), nullptr);

    backend.setAnswer("two-factor/send", Answer::json(200, QJsonObject{{"message", "Code sent"}}));
    click("kb_2fa_send");
    // Waits for Verify and not for the message label, which may still be there from the failed
    // send.
    ASSERT_TRUE(kbtest::waitUntil([&] { return button("kb_2fa_verify") != nullptr; }));
    EXPECT_EQ(find<QLabel>("kb_2fa_message")->text(), QStringLiteral("Code sent"));
    EXPECT_EQ(button("kb_2fa_send")->text(), QStringLiteral("Send again"));
    EXPECT_NE(find<QLineEdit>("kb_2fa_code"), nullptr);
    click("kb_2fa_cancel");
    result();
}

TEST_F(DialogTest, WrongCodeIsSelectedAndAnExpiredOneEmptied)
{
    open({"totp"});
    backend.setAnswer("two-factor/verify", Answer::json(422, QJsonObject{{"message", "Wrong code"}}));
    // Nine digits are typed and the field keeps eight.
    QTest::keyClicks(find<QLineEdit>("kb_2fa_code"), "123456789");
    EXPECT_EQ(find<QLineEdit>("kb_2fa_code")->text(), QStringLiteral("12345678"));
    // Return in the field submits just as the Verify button does.
    QTest::keyClick(find<QLineEdit>("kb_2fa_code"), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_2fa_message") != nullptr; }));
    EXPECT_EQ(find<QLabel>("kb_2fa_message")->text(), QStringLiteral("Wrong code"));
    // The wrong code is left selected, so the next key typed replaces it.
    EXPECT_EQ(find<QLineEdit>("kb_2fa_code")->selectedText(), QStringLiteral("12345678"));
    const auto sent = QJsonDocument::fromJson(backend.exchanges("two-factor/verify").last().body).object();
    EXPECT_EQ(sent.value("code"), QJsonValue("12345678"));
    EXPECT_EQ(sent.value("method"), QJsonValue("totp"));
    EXPECT_EQ(sent.value("challenge"), QJsonValue("ch-1"));

    backend.setAnswer("two-factor/verify", Answer::json(410, QJsonObject{{"message", "Expired"}}));
    click("kb_2fa_verify");
    // The label may still show "Wrong code" from the first try, so its text is awaited and not
    // just its presence.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* m = find<QLabel>("kb_2fa_message");
        return m && m->text() == QStringLiteral("Expired");
    }));
    EXPECT_TRUE(find<QLineEdit>("kb_2fa_code")->text().isEmpty());
    // Nothing to verify with an empty code.
    click("kb_2fa_verify");
    kbtest::processEvents();
    // The two tries above are the only requests; the click with an empty field sent nothing.
    EXPECT_EQ(backend.exchanges("two-factor/verify").size(), 2);
    click("kb_2fa_cancel");
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(DialogTest, RightCodeClosesWithTheTicketAndSharesWhenChosen)
{
    // The proof belongs to another login than anna@south, which is why the share box is offered.
    // It has to be taken before the dialog opens.
    takeProofFor(QStringLiteral("anna@north"));

    open({"totp"}, {{"trust_days", 14}});
    EXPECT_EQ(find<QCheckBox>("kb_2fa_share")->text(),
              QStringLiteral("From now on, use the same two-step verification as anna@north"));
    // The share box is left alone, yet the link request is expected below: it starts out ticked.
    find<QCheckBox>("kb_2fa_trust")->setChecked(false);
    backend.setAnswer("two-factor/verify", Answer::json(200, QJsonObject{{"ticket", "t-9"}}));
    backend.setAnswer("two-factor/link", Answer::json(200, QJsonObject{{"ok", true}}));
    // The spaces around the code must not reach the server; the request is expected to hold just
    // 654321.
    QTest::keyClicks(find<QLineEdit>("kb_2fa_code"), " 654321 ");
    click("kb_2fa_verify");
    EXPECT_EQ(result(), QStringLiteral("t-9"));
    const auto verify = QJsonDocument::fromJson(backend.exchanges("two-factor/verify").last().body).object();
    EXPECT_EQ(verify.value("code"), QJsonValue("654321"));
    EXPECT_EQ(verify.value("remember_device"), QJsonValue(false));
    // The link names the same challenge as the verify request, tying the proof to this sign-in.
    const auto link = QJsonDocument::fromJson(backend.exchanges("two-factor/link").last().body).object();
    EXPECT_EQ(link.value("proof"), QJsonValue("p-1"));
    EXPECT_EQ(link.value("challenge"), QJsonValue("ch-1"));
    // Once used for the link the proof is gone, so a later sign-in is not offered it again.
    EXPECT_FALSE(CompanySwitchProof::forSignIn(QStringLiteral("anna@south")));
}

TEST_F(DialogTest, SameLoginAsTheProofGetsNoShareCheckBox)
{
    // Differs from the dialog's login only in its capitals. That counts as the same login, and
    // there is nothing to share with oneself.
    takeProofFor(QStringLiteral("Anna@South"));
    open({"totp"});
    EXPECT_EQ(find<QCheckBox>("kb_2fa_share"), nullptr);
    click("kb_2fa_cancel");
    result();
}

} // namespace
