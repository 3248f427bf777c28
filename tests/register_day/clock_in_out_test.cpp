// Punching the staff clock: the checks before sending, what each punch sends, and the texts of
// the backend's answers. The password never stays in the field nor reaches a log.

#include "drawer/clock_in_out.h"
#include "provider/drawer_provider.h"
#include "register_day_fixture.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>

namespace {

using dayfix::RegisterDayTest;

// Opens the dialog through its public entry point and works it by its fields and buttons, so the
// checks cover the whole way from a press to the recorded punch.
class ClockTest : public RegisterDayTest {
protected:
    ClockInOutDialog* open()
    {
        clockInOut::showClockInOutDialog(&window);
        return waitForChild<ClockInOutDialog>();
    }
    // Types and presses; waits until the request has been answered and the dialog is idle.
    void punch(ClockInOutDialog* dialog, const QString& user, const QString& password, bool in)
    {
        // Counted before the click, so that the wait below looks for a new exchange and not for
        // one left by an earlier punch.
        const int before = static_cast<int>(backend.exchanges().size());
        dialog->userIdEdit()->setText(user);
        dialog->passwordEdit()->setText(password);
        QTest::mouseClick(in ? dialog->clockInButton() : dialog->clockOutButton(), Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return backend.exchanges().size() > before; }));
        // A punch that was taken closes the dialog, which may then be deleted. The search comes
        // first so that the pointer is not used once the dialog is gone.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return window.findChild<ClockInOutDialog*>() == nullptr || !dialog->isProcessing();
        }));
    }
};

TEST_F(ClockTest, EmptyFieldsAreRefusedBeforeAnythingIsSent)
{
    ClockInOutDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->clockInButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return snackText() == ClockInOutDialog::kNeedUserId; }));
    // A field filled and then emptied counts as empty.
    dialog->userIdEdit()->setText(QStringLiteral("2"));
    dialog->userIdEdit()->clear();
    QTest::mouseClick(dialog->clockOutButton(), Qt::LeftButton);
    EXPECT_EQ(snackText(), ClockInOutDialog::kNeedUserId);
    // With the user filled in, the same press gets as far as the password check, which shows that
    // the user is checked first.
    dialog->userIdEdit()->setText(QStringLiteral("2"));
    QTest::mouseClick(dialog->clockInButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return snackText() == QStringLiteral("Enter your password \u2014 the punch is yours");
    }));
    // Read after the three refused presses, so one check covers them together.
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

TEST_F(ClockTest, APunchTheBackendTakesClosesTheDialog)
{
    ClockInOutDialog* dialog = open();
    // The last argument picks the button: false presses clock out, true clock in. Going out first
    // shows that the dialog does not insist on a clock-in before it.
    punch(dialog, QStringLiteral("2"), QStringLiteral("demo-staff-1"), false);
    EXPECT_TRUE(kbtest::waitUntil([&] { return window.findChild<ClockInOutDialog*>() == nullptr; }));
    EXPECT_EQ(backend.clockPunches(), QStringList{QStringLiteral("out:2")});
    // The first dialog has closed, so the pointer must be taken anew before the second punch.
    dialog = open();
    punch(dialog, QStringLiteral("2"), QStringLiteral("demo-staff-1"), true);
    EXPECT_TRUE(kbtest::waitUntil([&] { return window.findChild<ClockInOutDialog*>() == nullptr; }));
    EXPECT_EQ(backend.clockPunches(), (QStringList{QStringLiteral("out:2"), QStringLiteral("in:2")}));

    // Only the clock-out asks for JSON; both carry the session and a form.
    const auto out = backend.exchanges(QStringLiteral("clock-out")).first();
    const auto in = backend.exchanges(QStringLiteral("clock-in")).first();
    EXPECT_EQ(out.header("Accept").value_or(""), QByteArray("application/json"));
    // Asks for the header to be absent, not merely empty: the clock-in is sent without it.
    EXPECT_FALSE(in.header("Accept").has_value());
    EXPECT_EQ(in.header("Authorization").value_or(""), dayfix::kSession.toUtf8());
    // Compares just the beginning, because a multipart content type goes on with a boundary that
    // differs from request to request.
    EXPECT_TRUE(in.header("Content-Type").value_or("").startsWith("multipart/form-data"));
}

// One row of the table of refusals: what is typed, what the backend answers and the text the
// cashier must read. The name is used to mark a failure.
struct RefusalCase {
    const char* name;
    QString user;
    QString password;
    std::optional<books::Answer> answer; // none: the stand-in's own
    QString shown;
};

TEST_F(ClockTest, RefusalsReadAsTheBackendSaysAndThePasswordGoes)
{
    const QString html = QStringLiteral("<html><body>Bad gateway</body></html>");
    // The capitals row shows that the shift hint is chosen without regard to case, while the
    // backend's wording is kept and the advice is added after a full stop. An empty error object
    // falls through to msg, and a web page is replaced by a general text rather than shown.
    const QList<RefusalCase> cases{
        {"no shift", "1", "demo-owner-1", std::nullopt,
         "No active shift for this user. Ask your admin to assign you a shift in Admin > HRM & "
         "Payroll > Shifts."},
        {"shift in capitals", "2", "demo-staff-1",
         books::Answer::json(422, QJsonObject{{"error", QJsonObject{{"message", "NO ACTIVE SHIFT found"}}}}),
         "NO ACTIVE SHIFT found. Ask your admin to assign you a shift in Admin > HRM & Payroll > "
         "Shifts."},
        {"wrong password", "2", "not-it", std::nullopt, "Invalid User ID or password"},
        {"msg beside an empty error", "2", "demo-staff-1",
         books::Answer::json(400, QJsonObject{{"error", QJsonObject{}}, {"msg", "Locked till"}}),
         "Locked till"},
        {"html", "2", "demo-staff-1", books::Answer::text(502, html.toUtf8(), "text/html"),
         "Something went wrong \u2014 please try again"},
        {"dropped", "2", "demo-staff-1", books::Answer::dropped(),
         "No connection \u2014 the punch was NOT recorded. Try again when the till is back online."},
    };
    ClockInOutDialog* dialog = open();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            backend.setAnswer(QStringLiteral("clock-in"), *c.answer);
        } else {
            // An answer set by an earlier row stays in force until cleared, and would otherwise be
            // given to a row that wants the backend's own.
            backend.clearAnswer(QStringLiteral("clock-in"));
        }
        // Puts up a different text first, so a message left over from the row before cannot
        // satisfy the wait below.
        CommonFunctions::toastMsg(QStringLiteral("reset notice error"), &window);
        punch(dialog, c.user, c.password, true);
        // Compares the pointer, so a dialog that closed and opened again would not pass as the
        // same one.
        ASSERT_EQ(window.findChild<ClockInOutDialog*>(), dialog) << "the dialog stays";
        EXPECT_TRUE(waitForToast(c.shown)) << toastText().toStdString();
        EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
        // The user stays for the next try while the password has to be typed again.
        EXPECT_EQ(dialog->userIdEdit()->text(), c.user);
    }
    EXPECT_TRUE(backend.clockPunches().isEmpty());
    // Searched after the whole table has run, so the passwords of both refused answers and the
    // dropped connection are covered.
    for (const QString& secret : {QStringLiteral("demo-owner-1"), QStringLiteral("demo-staff-1"),
                                  QStringLiteral("not-it")}) {
        EXPECT_FALSE(kbtest::loggedContaining(secret)) << secret.toStdString();
    }
}

} // namespace
