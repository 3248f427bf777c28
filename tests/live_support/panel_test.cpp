// The Live Support panel on the offscreen platform, against the stand-in's support desk.

#include "live_support_fixture.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace livesupport;
using books::Answer;

// Drives the panel as a user would, by typing, picking files and clicking, while the desk or
// scripted answers play the other side. Nearly every test opens the panel, changes something at
// the backend and calls poll(), since that is how the change reaches the panel. Results are
// checked both in the panel's own state and in the labels on screen, found by object name. Where
// the number of requests matters, the exchanges recorded for a path are counted.
class Panel : public LiveSupport {
protected:
    // Asks the desk, not the panel, so it gives the id the backend holds for this credential even
    // when the panel's own state is under test.
    qint64 conversation() { return backend.support().conversationOf(kCredential); }

    QPushButton* pushButton(const QString& name) const
    {
        return panel()->findChild<QPushButton*>(name);
    }

    void type(const QString& text)
    {
        panel()->findChild<QPlainTextEdit*>(QStringLiteral("supportInput"))->setPlainText(text);
    }

    // Polls and sent messages share this path, so the exchanges recorded for it can hold both
    // kinds. The id is looked up on each call, so the desk must already have the conversation.
    QString messagesPath()
    {
        return QStringLiteral("support/conversation/%1/messages").arg(conversation());
    }
};

TEST_F(Panel, OpeningTwiceShowsOnePanel)
{
    openPanel();
    showSupportChatPanel(&window);
    kbtest::processEvents();
    EXPECT_EQ(window.findChildren<SupportChatPanel*>().size(), 1);
    EXPECT_TRUE(isSupportChatPanelOpen());
    // The second call has to find the open panel: one widget, and no second open request to the
    // backend.
    EXPECT_EQ(desk().opens().size(), 1);
    EXPECT_TRUE(panel()->isPolling());
    // A window 1000 wide gives the panel its fixed width, while one 599 wide is filled from edge
    // to edge.
    EXPECT_EQ(panel()->placeIn(QSize(1000, 700)).width(), SupportChatPanel::kWideWidth);
    EXPECT_EQ(panel()->placeIn(QSize(599, 700)).width(), 599);

    ModalRoute::of(panel())->dismiss(); // a tap on the barrier
    kbtest::processEvents();
    EXPECT_FALSE(isSupportChatPanelOpen());
}

// A message two polls carry is shown once; a lower id is never shown.
TEST_F(Panel, AMessageCarriedTwiceShowsOnce)
{
    desk().addAgentMessage(kCredential, QStringLiteral("Hello"));
    openPanel();
    ASSERT_EQ(panel()->messages().size(), 1);
    const qint64 first = panel()->messages().first().id;
    const QJsonObject again{{"id", first}, {"sender_type", "agent"}, {"body", "Hello"}};
    // The gap of five shows that ids need not follow each other. If the first message is 1, this
    // one is 6, and the second poll must ask for after_id=6.
    const QJsonObject newer{{"id", first + 5}, {"sender_type", "agent"}, {"body", "Still there?"}};
    const QJsonObject poll{
        {"conversation", QJsonObject{{"id", conversation()}, {"status", "open"}}},
        {"messages", QJsonArray{again, newer}}};
    backend.script(messagesPath(), {Answer::json(200, poll), Answer::json(200, poll)});
    // The JSON object named poll hides the fixture's method of that name, so the call needs
    // this->.
    this->poll();
    this->poll();
    ASSERT_EQ(panel()->messages().size(), 2);
    EXPECT_EQ(panel()->messages().last().id, first + 5);
    // The bubbles are counted as well as the messages, because a repeat could be kept out of the
    // list and still be drawn.
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("supportBubbleBody")).size(), 2);
    EXPECT_EQ(backend.exchanges(messagesPath()).last().query,
              QStringLiteral("after_id=%1").arg(first + 5));
}

TEST_F(Panel, AnEmptyInputSendsNothing)
{
    openPanel();
    type(QStringLiteral("  \n "));
    kbtest::wait(panel()->send());
    // Text made only of blanks and line breaks counts as empty: no request goes out and no error
    // is shown.
    EXPECT_TRUE(backend.exchanges(messagesPath()).isEmpty());
    EXPECT_TRUE(panel()->messages().isEmpty());
    EXPECT_EQ(panel()->errorText(), QString());
}

TEST_F(Panel, AFileAbove20MiBIsRefused)
{
    openPanel();
    struct Case {
        qint64 size;
        bool taken;
    };
    // The limit is 20 * 1024 * 1024 = 20971520 bytes and is itself allowed; one byte more is
    // refused. The refused file goes first, so the second round also shows that a good choice
    // clears the earlier error.
    for (const Case c : {Case{20971521, false}, Case{20971520, true}}) {
        const QString path = kbtest::home() + QStringLiteral("/f%1.zip").arg(c.size);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without holding 20 MiB in memory; only the size matters here.
        ASSERT_TRUE(f.resize(c.size));
        f.close();
        // The picker takes its answer from this queue, so it has to be filled before pickFile()
        // runs.
        kbtest::filePicker().pickAnswers.push_back(QStringList{path});
        kbtest::wait(panel()->pickFile());
        EXPECT_EQ(panel()->chosenFile().isEmpty(), !c.taken) << c.size;
        EXPECT_EQ(panel()->errorText(), c.taken ? QString() : support_chat::kFileTooLarge)
            << c.size;
    }
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("supportFileName"))->text(),
              QStringLiteral("f20971520.zip"));
}

TEST_F(Panel, EndChatAndSendLogWaitForSomeoneToWrite)
{
    openPanel(); // a fresh conversation
    desk().addSystemMessage(conversation(), QStringLiteral("Support hours are 8 to 8."));
    poll();
    ASSERT_EQ(panel()->messages().size(), 1);
    EXPECT_EQ(visibleTexts(QStringLiteral("supportSystemLine")),
              QStringList{QStringLiteral("Support hours are 8 to 8.")});
    // A system line counts as a message but not as someone writing, so both buttons stay hidden
    // until the agent's message below.
    EXPECT_FALSE(pushButton(QStringLiteral("supportEndChat"))->isVisible());
    EXPECT_FALSE(pushButton(QStringLiteral("supportSendLog"))->isVisible());

    desk().addAgentMessage(kCredential, QStringLiteral("How can we help?"));
    poll();
    EXPECT_TRUE(pushButton(QStringLiteral("supportEndChat"))->isVisible());
    EXPECT_TRUE(pushButton(QStringLiteral("supportSendLog"))->isVisible());
}

TEST_F(Panel, AResolvedConversationInvitesANewOneAndASentMessageReopensIt)
{
    desk().addAgentMessage(kCredential, QStringLiteral("Fixed it!"));
    openPanel();
    auto* input = panel()->findChild<QPlainTextEdit*>(QStringLiteral("supportInput"));
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Describe the problem…"));
    // The change is made at the desk only; the panel learns of it from the next poll.
    desk().setStatus(conversation(), QStringLiteral("resolved"));
    poll();
    EXPECT_EQ(panel()->status(), QStringLiteral("resolved"));
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Write to start a new conversation…"));
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("supportSubtitle"))->text(),
              QStringLiteral("Conversation resolved"));
    EXPECT_FALSE(pushButton(QStringLiteral("supportEndChat"))->isVisible());

    // The blanks around the text must not reach the backend: the message comes back as "It broke
    // again".
    type(QStringLiteral("  It broke again  "));
    kbtest::wait(panel()->send());
    // The test does not poll here, so sending alone must bring the status, and with it the
    // placeholder, back to open.
    EXPECT_EQ(panel()->status(), QStringLiteral("open"));
    EXPECT_EQ(input->toPlainText(), QString());
    EXPECT_EQ(panel()->messages().last().body, QStringLiteral("It broke again"));
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Describe the problem…"));
}

TEST_F(Panel, AFailedSendKeepsTheTextAndSaysSo)
{
    openPanel();
    // Unlike a scripted answer, which is used once, this one stays in force for the path.
    backend.setAnswer(messagesPath(), Answer::json(500, QJsonObject{}));
    type(QStringLiteral("hello"));
    kbtest::wait(panel()->send());
    EXPECT_EQ(panel()->errorText(), support_chat::kSendFailed);
    // The input is emptied only after a successful send, so the user can try again without
    // retyping.
    EXPECT_EQ(panel()->findChild<QPlainTextEdit*>(QStringLiteral("supportInput"))->toPlainText(),
              QStringLiteral("hello"));
}

// A diagnostics request is answered without asking, once per panel unless its upload failed,
// and the user is told it was.
TEST_F(Panel, ADiagnosticsRequestIsAnsweredOnceAndShown)
{
    desk().addAgentMessage(kCredential, QStringLiteral("Let me look"));
    openPanel();
    const qint64 diag = desk().requestDiagnostics(conversation(), {QStringLiteral("system")});
    const QString upload = QStringLiteral("support/diag/%1/upload").arg(diag);
    // Only the first upload gets the 500; the next one falls through to the desk, which records
    // the bundle.
    backend.script(upload, {Answer::json(500, QJsonObject{})});
    poll();
    // The poll can return before the upload it started has finished, so the test waits for the
    // exchange itself.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend.exchanges(upload).size() == 1; }));
    // Lets the 500 be read and gives a wrong notice time to appear before its absence is checked.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(visibleTexts(QStringLiteral("supportLocalLine")).isEmpty());

    poll(); // still pending: tried again
    ASSERT_TRUE(kbtest::waitUntil([&] { return desk().bundles().size() == 1; }));
    kbtest::processEvents();
    EXPECT_EQ(desk().bundles().first().fileName, QStringLiteral("bundle.json"));
    EXPECT_TRUE(desk().bundles().first().bundle.contains(QStringLiteral("system")));
    // Only "system" was asked for; the meta section comes along with the requested probes.
    EXPECT_TRUE(desk().bundles().first().bundle.contains(QStringLiteral("meta")));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return visibleTexts(QStringLiteral("supportLocalLine")).size() == 1; }));
    EXPECT_EQ(visibleTexts(QStringLiteral("supportLocalLine")).first(),
              support_chat::kDiagnosticsTaken);

    // Polls that still carry the answered request send nothing more.
    const QJsonObject carried{
        {"conversation", QJsonObject{{"id", conversation()}, {"status", "open"}}},
        {"messages", QJsonArray{}},
        {"pending_diag", QJsonObject{{"id", diag}, {"probes", QJsonArray{"system"}}}}};
    backend.script(messagesPath(), {Answer::json(200, carried), Answer::json(200, carried)});
    poll();
    poll();
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    // The two are the failed upload and the successful one. If either of the last polls had
    // answered the request again, there would be three or more.
    EXPECT_EQ(backend.exchanges(upload).size(), 2);
}

TEST_F(Panel, SendLogSendsTheWholeBundleOrSaysItCouldNot)
{
    desk().addAgentMessage(kCredential, QStringLiteral("Send me your log please"));
    openPanel();
    const QString path = QStringLiteral("support/conversation/%1/send-log").arg(conversation());
    // The first attempt fails and the second reaches the desk, which also shows that a success
    // clears the error text.
    backend.script(path, {Answer::json(500, QJsonObject{})});
    kbtest::wait(panel()->sendLog());
    EXPECT_EQ(panel()->errorText(), support_chat::kLogFailed);
    EXPECT_TRUE(desk().logs().isEmpty());

    kbtest::wait(panel()->sendLog());
    EXPECT_EQ(panel()->errorText(), QString());
    ASSERT_EQ(desk().logs().size(), 1);
    EXPECT_EQ(desk().logs().first().fileName, QStringLiteral("log.json"));
    // No probes are named for a log, so all nine sections must be there, unlike the diagnostics
    // bundle, which follows the request.
    for (const char* probe : {"meta", "dirarizi", "system", "printer", "terminal", "config",
                              "access", "network", "activity"}) {
        EXPECT_TRUE(desk().logs().first().bundle.contains(QLatin1String(probe))) << probe;
    }
    // The poll after it shows the desk's notice at once.
    EXPECT_EQ(panel()->messages().last().body, QStringLiteral("Diagnostics log received."));
    EXPECT_EQ(pushButton(QStringLiteral("supportSendLog"))->text(),
              QStringLiteral("Send Log (shares settings, no personal data)"));
}

// Pictures are fetched with the credential; one that cannot be had shows its name.
TEST_F(Panel, PictureAttachmentsLoadWithTheCredentialOrShowTheirName)
{
    openPanel();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = kbtest::home() + QStringLiteral("/shot.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    kbtest::filePicker().pickAnswers.push_back(QStringList{path});
    kbtest::wait(panel()->pickFile());
    kbtest::wait(panel()->send());
    ASSERT_TRUE(panel()->messages().last().isImage());
    const QString attachment =
        QStringLiteral("support/attachment/%1").arg(panel()->messages().last().id);
    // The label may exist before its picture does. QLabel drops its text when it is given a
    // pixmap, so an empty text marks the picture as loaded.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* image = window.findChild<QLabel*>(QStringLiteral("supportAttachmentImage"));
        return image && image->text().isEmpty();
    }));
    ASSERT_EQ(backend.exchanges(attachment).size(), 1);
    EXPECT_EQ(backend.exchanges(attachment).first().header("Authorization"), kCredential.toUtf8());

    // This message exists only in the scripted poll, so the desk has no attachment 999 to serve
    // and the fetch must fail. The id also has to be above those already shown, or the panel would
    // skip the message.
    const QJsonObject missing{{"id", 999},
                              {"sender_type", "agent"},
                              {"has_attachment", true},
                              {"attachment_name", "receipt.jpg"},
                              {"attachment_mime", "image/jpeg"}};
    const QJsonObject poll{
        {"conversation", QJsonObject{{"id", conversation()}, {"status", "open"}}},
        {"messages", QJsonArray{missing}}};
    backend.script(messagesPath(), {Answer::json(200, poll)});
    this->poll();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return window.findChild<QLabel*>(QStringLiteral("supportAttachmentBroken")) != nullptr;
    }));
    // Only the end of the text is compared, which leaves room for a mark in front of the name.
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("supportAttachmentBroken"))
                    ->text()
                    .endsWith(QStringLiteral("receipt.jpg")));
}

TEST_F(Panel, AFailedOpenSaysSoAndDoesNotPoll)
{
    backend.setAnswer(QStringLiteral("support/conversation"), Answer::json(503, QJsonObject{}));
    // A failed open also ends the loading state, so the wait in openPanel() finishes here as well.
    openPanel();
    EXPECT_EQ(panel()->errorText(), support_chat::kOpenFailed);
    EXPECT_EQ(visibleTexts(QStringLiteral("supportError")), QStringList{support_chat::kOpenFailed});
    EXPECT_FALSE(panel()->isPolling());
    // Without a conversation id there is no messages path to ask, which is why polling must stay
    // off.
    EXPECT_FALSE(panel()->conversationId().has_value());
}

TEST_F(Panel, EndingTheChatClosesItAndThanksTheUser)
{
    desk().addAgentMessage(kCredential, QStringLiteral("Anything else?"));
    openPanel();
    // Taken while the chat is still open, so that the final status can be looked up by id once the
    // panel is gone.
    const qint64 id = conversation();
    QTest::mouseClick(pushButton(QStringLiteral("supportEndChat")), Qt::LeftButton);
    // The click only brings up a question; the chat ends when "End chat" is pressed in that
    // dialog.
    ASSERT_TRUE(kbtest::waitUntil([&] { return button(QStringLiteral("Not yet")) != nullptr; }));
    press(QStringLiteral("End chat"), [&] { return !isSupportChatPanelOpen(); });
    EXPECT_EQ(desk().conversation(id)->status, QStringLiteral("closed"));
    // The thanks belong to the window's overlay and not to the panel, so they are still there
    // after the panel has closed.
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_NE(snack, nullptr);
    bool thanked = false;
    for (QLabel* l : snack->findChildren<QLabel*>()) {
        thanked = thanked || l->text() == support_chat::kChatEnded;
    }
    EXPECT_TRUE(thanked);
}

TEST_F(Panel, BubbleTimesComeFromTheTimestamp)
{
    // The hour and minute are taken as written, after a space or a T, with no time zone
    // conversion: 09:30:00Z stays 09:30 wherever the test runs. "2026-01-15 10:0" is one character
    // short of a full minute and gives an empty text, as does a missing timestamp.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("2026-01-15 10:04:12"), QStringLiteral("10:04")},
        {QStringLiteral("2026-01-15T09:30:00Z"), QStringLiteral("09:30")},
        {QStringLiteral("2026-01-15 10:0"), QString()},
        {std::nullopt, QString()},
    };
    for (const auto& [createdAt, time] : cases) {
        EXPECT_EQ(support_chat::timeOf(createdAt), time)
            << createdAt.value_or("none").toStdString();
    }
}

} // namespace
