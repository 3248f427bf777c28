// Opening and closing the cash session: what goes to `cash-register` and what the cashier sees.

#include "drawer/open_close_register.h"
#include "register_day_fixture.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using dayfix::RegisterDayTest;

// Keeps the screen in a column layout inside the shared window, and the tests drive it through its
// real buttons and fields, then read what reached the backend.
class OpenCloseRegisterTest : public RegisterDayTest {
protected:
    void SetUp() override
    {
        // The base goes first: it starts the backend and saves location 7 and the session, and the
        // forms and headers checked below carry both.
        RegisterDayTest::SetUp();
        auto* column = new QVBoxLayout(&window);
        screen = new OpenAndCloseRegister(&window);
        column->addWidget(screen);
        screen->show();
    }

    // Presses OPEN or CLOSE and waits for the form to come back.
    void press(KitButton* button)
    {
        // Counted before the click, so that exchanges from earlier presses cannot satisfy the
        // wait.
        const int before = static_cast<int>(backend.exchanges(QStringLiteral("cash-register")).size());
        QTest::mouseClick(button, Qt::LeftButton);
        // The request can be on record while the form is still busy, so both conditions must hold
        // before a test types again.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return backend.exchanges(QStringLiteral("cash-register")).size() > before &&
                   !screen->isBusy();
        }));
    }

    // The window is its Qt parent and deletes it, unless a test deletes it first.
    OpenAndCloseRegister* screen = nullptr;
};

TEST_F(OpenCloseRegisterTest, SendsTheTextsAsTypedAndForgetsThemWithTheFields)
{
    // OPEN with an empty amount and a note: the note is not part of an opening.
    screen->noteField()->lineEdit()->setText(QStringLiteral("float from the safe"));
    press(screen->openButton());
    // CLOSE 250 with nothing in the note field.
    screen->amountField()->lineEdit()->setText(QStringLiteral("250"));
    press(screen->closeButton());
    // Pressing again without typing sends what is on show: empty fields.
    press(screen->closeButton());

    const auto forms = backend.cashRegisterForms();
    ASSERT_EQ(forms.size(), 3);
    using Form = QHash<QString, QString>;
    // The whole form is compared, so a stray note key would fail here.
    EXPECT_EQ(forms[0], (Form{{"location_id", "7"}, {"initial_amount", ""}}));
    // The empty note shows that the text typed before OPEN was forgotten with that press.
    EXPECT_EQ(forms[1], (Form{{"location_id", "7"}, {"closing_amount", "250"}, {"closing_note", ""}}));
    EXPECT_EQ(forms[2], (Form{{"location_id", "7"}, {"closing_amount", ""}, {"closing_note", ""}}));
    EXPECT_TRUE(screen->amountField()->lineEdit()->text().isEmpty());
    EXPECT_TRUE(screen->heldAmount().isEmpty());
    EXPECT_TRUE(screen->heldNote().isEmpty());

    const books::Exchange first = backend.exchanges(QStringLiteral("cash-register")).first();
    EXPECT_EQ(first.header("Accept").value_or(""), QByteArray("application/json"));
    EXPECT_EQ(first.header("Authorization").value_or(""), dayfix::kSession.toUtf8());
    // A prefix match, because the multipart boundary follows the type.
    EXPECT_TRUE(first.header("Content-Type").value_or("").startsWith("multipart/form-data"));
    EXPECT_FALSE(toastText().contains(QStringLiteral("Something went wrong")));
}

TEST_F(OpenCloseRegisterTest, ARefusalOrNoAnswerSaysSomethingWentWrongAndTheFormReturns)
{
    // A 200 with an empty object counts as a refusal, just like a 500 or a dropped connection.
    for (const books::Answer& answer :
         {books::Answer::json(200, QJsonObject{}), books::Answer::json(500, QJsonObject{}),
          books::Answer::dropped()}) {
        backend.setAnswer(QStringLiteral("cash-register"), answer);
        screen->amountField()->lineEdit()->setText(QStringLiteral("100"));
        press(screen->openButton());
        EXPECT_TRUE(waitForToast(QStringLiteral("Something went wrong")));
        EXPECT_TRUE(screen->openButton()->isVisible());
        // Replaces the notice, so the next round cannot pass on the text left by this one.
        CommonFunctions::toastMsg(QStringLiteral("reset notice error"), &window);
    }
}

TEST_F(OpenCloseRegisterTest, LeavingWhileBusyDoesNotFail)
{
    // The delay leaves time to delete the screen while its request is still open.
    backend.setAnswer(QStringLiteral("cash-register"),
                      books::Answer::json(201, QJsonObject{}).after(300));
    // Not press(), which would wait until the form is no longer busy.
    QTest::mouseClick(screen->openButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->isBusy(); }));
    delete screen;
    screen = nullptr;
    // The request still completes without its screen, and waiting runs the event loop while the
    // answer arrives.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const auto e = backend.exchanges(QStringLiteral("cash-register"));
        return !e.isEmpty() && e.first().status == 201;
    }));
    // A fresh visit starts on the form.
    OpenAndCloseRegister again(&window);
    EXPECT_FALSE(again.isBusy());
}

} // namespace
