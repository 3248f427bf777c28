// The document stamp: its texts and times, and the band against the books stand-in (loading, the
// audited mark sent once, a refusal from the backend).
#include "../retail/books_fixture.h"
#include "retail/widgets/document_stamp.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Runs with this machine's clock five hours behind UTC, all year round.
class FixedZone {
public:
    // POSIX zone strings count hours west of Greenwich as positive, so EST5 is UTC minus five. It
    // names no summer zone, which keeps the offset the same in March and in July.
    FixedZone() : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", "EST5");
        // The C library keeps its own copy of the zone rules. Setting TZ in the environment is not
        // enough until tzset reads it again, which is why both the constructor and the destructor
        // call it.
        tzset();
    }
    ~FixedZone()
    {
        // TZ is process-wide, so the destructor puts it back for the tests that run afterwards. An
        // empty saved value means the variable is removed, not set to an empty text.
        if (m_old.isEmpty()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_old);
        }
        tzset();
    }

private:
    QByteArray m_old;
};

TEST(DocumentStampTimes, ZonedTimesMoveToLocalNaiveOnesStay)
{
    FixedZone zone;
    // Times with a zone are converted: 19:07Z minus five hours is 14:07, shown as 2:07 PM, and
    // 20:07+01:00 is the same instant. Times without a zone are taken as local already, whether a
    // blank or a T separates date and time, so 14:07 stays 2:07 PM. A text that is no time gives
    // an empty text, not an error.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"2027-03-05T19:07:00Z", "5 Mar 2027, 2:07 PM"},
        {"2027-03-05T20:07:00+01:00", "5 Mar 2027, 2:07 PM"},
        {"2027-03-05 14:07:00", "5 Mar 2027, 2:07 PM"},
        {"2027-03-05T09:30:00", "5 Mar 2027, 9:30 AM"},
        {"soon", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(document_stamp::when(QString::fromLatin1(c.given)), QString::fromLatin1(c.shown))
            << c.given;
    }
    // A real JSON null goes through the QJsonValue overload, unlike the text "null" in the table
    // above, and must give an empty text too.
    EXPECT_EQ(document_stamp::when(QJsonValue()), QString());
}

TEST(DocumentStampLook, PartsFollowWhatTheStampHolds)
{
    // A stamp is written as the JSON the backend would send, so a case can leave a key out
    // altogether as well as set it to null or false.
    const auto stamp = [](const char* json) {
        return QJsonDocument::fromJson(json).object();
    };
    struct Case {
        const char* name;
        QJsonObject stamp;
        QString created, modified, audit, toggle;
    };
    // Keys left out have a meaning here. The second case has no audited key and still reads
    // "Un-audited", and the third has no can_mark and gets an empty toggle text, meaning no
    // button. A person without a readable time keeps the line with empty brackets, as in "Created
    // by Cleo ()", while a null creator with no time drops the line. A missing auditor name falls
    // back to "an accountant".
    const QList<Case> cases{
        {"created only, may not mark",
         stamp(R"({"created_by":"Cleo","created_at":"2027-03-05 14:07:00","audited":false})"),
         "Created by Cleo (5 Mar 2027, 2:07 PM)", "", "Un-audited", ""},
        {"modified without a place",
         stamp(R"({"modified_by":"Bea","modified_at":"2027-03-06 08:00:00","can_mark":true})"), "",
         "Modified by Bea (6 Mar 2027, 8:00 AM)", "Un-audited", "Mark audited"},
        {"modified on a place, unreadable creation time",
         stamp(R"({"created_by":"Cleo","created_at":"later","modified_by":"Bea",
                   "modified_at":"2027-03-06 08:00:00","modified_on":"Back office"})"),
         "Created by Cleo ()", "Modified by Bea (6 Mar 2027, 8:00 AM on Back office)",
         "Un-audited", ""},
        {"audited by nobody named",
         stamp(R"({"audited":true,"audited_at":"2027-03-07 10:15:00","can_mark":true,
                   "created_by":null})"),
         "", "", "Audited by an accountant (7 Mar 2027, 10:15 AM)", "Clear audited"},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to a failure of any of the four checks below, which
        // otherwise would not tell which stamp was used.
        SCOPED_TRACE(c.name);
        const document_stamp::Look look = document_stamp::lookOf(c.stamp);
        EXPECT_EQ(look.created, c.created);
        EXPECT_EQ(look.modified, c.modified);
        EXPECT_EQ(look.audit, c.audit);
        EXPECT_EQ(look.toggle, c.toggle);
    }
}

class DocumentStampTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        column = new QVBoxLayout(&window);
        window.resize(900, 300);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // The snack bar that snackText reads is looked up through the overlay layer of this
        // window, so the layer is attached before a test can cause a message.
        OverlayLayer::attach(&window);
    }
    void TearDown() override
    {
        // Overlays are closed and pending events delivered while the window and the base fixture
        // are still up. The window itself is a member and goes only after TearDown has returned.
        OverlayLayer::of(&window)->closeAll();
        QCoreApplication::processEvents();
        BooksTest::TearDown();
    }

    // A band for the demo invoice, shown and loaded.
    DocumentStamp* band(qint64 id)
    {
        // Adding the band to the column makes the window its parent, so the window deletes it and
        // tests may hold the plain pointer until they end.
        auto* b = new DocumentStamp(id);
        column->addWidget(b);
        // The spy is connected before show, so a settled signal sent during show is counted as
        // well.
        QSignalSpy settled(b, &DocumentStamp::settled);
        b->show();
        // An id of zero is an unsaved document that asks the backend nothing, so there is no
        // signal to wait for. The check is an EXPECT because the ASSERT macros return without a
        // value and do not compile in a function that returns one.
        if (id > 0) {
            EXPECT_TRUE(kbtest::waitUntil([&] { return settled.count() > 0; }));
        }
        return b;
    }

    // Gives an empty text when there is no snack bar or no label in it, so a missing message fails
    // the comparison in the test instead of crashing it.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    QWidget window;
    QVBoxLayout* column = nullptr;
};

TEST_F(DocumentStampTest, UnsavedDocumentShowsNothingAndAsksNothing)
{
    DocumentStamp* b = band(0);
    // The helper does not wait for an unsaved document, so events run here to give a wrongly
    // queued request the chance to show up in the exchanges.
    kbtest::processEvents();
    EXPECT_FALSE(b->stamp().has_value());
    EXPECT_EQ(b->height(), 0);
    EXPECT_TRUE(backend->exchanges().isEmpty());
    // The service itself turns down an id that is not positive. The call fails and the list of
    // exchanges stays empty, so nothing was sent.
    EXPECT_FALSE(kbtest::wait(api().setDocumentAudited(-3, true)).ok());
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(DocumentStampTest, DoubleClickOnMarkAuditedSendsOnePost)
{
    // The right is granted before the band loads, because the button is offered from the stamp
    // that the load brings back.
    backend->allowAuditMark(retailtest::kCredential, true);
    DocumentStamp* b = band(1043);
    ASSERT_TRUE(b->stamp().has_value());
    EXPECT_EQ(b->auditLabel()->text(), QStringLiteral("Un-audited"));
    QPushButton* toggle = b->toggleButton();
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Mark audited"));
    // A new spy starts at zero, so the load that band() waited for cannot be mistaken for the
    // answer to the mark.
    QSignalSpy settled(b, &DocumentStamp::settled);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The first click disables the button until the answer is in, so the second one falls on a
    // disabled button and does nothing. The exchange count of one below proves it.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isEnabled());
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled.count() > 0; }));
    EXPECT_EQ(backend->exchanges(QStringLiteral("documents/1043/audited")).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(
                  backend->exchanges(QStringLiteral("documents/1043/audited")).first().body)
                  .object(),
              QJsonObject({{QStringLiteral("audited"), true}}));
    // Only the start of the text is compared, since the time after the bracket is set when the
    // mark is made.
    EXPECT_TRUE(b->auditLabel()->text().startsWith(QStringLiteral("Audited by an accountant (")));
    EXPECT_EQ(toggle->text(), QStringLiteral("Clear audited"));
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(backend->documentStampOf(1043)->value(QStringLiteral("audited")).toBool());
    // The band reads its id as given: another document reloads it.
    b->setTransactionId(77);
    // The spy already holds the signal from the mark, so the reload is done when the count passes
    // one. Document 77 ends without a stamp, which also shows that the stamp of 1043 is not kept.
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled.count() > 1; }));
    EXPECT_FALSE(b->stamp().has_value());
}

TEST_F(DocumentStampTest, RefusedMarkShowsTheBackendsMessageAndKeepsTheStamp)
{
    // The stamp offered the button, then the right was taken away: the backend decides.
    backend->allowAuditMark(retailtest::kCredential, true);
    DocumentStamp* b = band(1043);
    // The right goes away after the load, so the band still shows its button and the click does
    // reach the backend.
    backend->allowAuditMark(retailtest::kCredential, false);
    QSignalSpy settled(b, &DocumentStamp::settled);
    QTest::mouseClick(b->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled.count() > 0; }));
    EXPECT_EQ(snackText(), QStringLiteral("Only an accountant may change the audited mark."));
    EXPECT_EQ(b->auditLabel()->text(), QStringLiteral("Un-audited"));
    EXPECT_TRUE(b->toggleButton()->isEnabled());
    EXPECT_FALSE(backend->documentStampOf(1043)->value(QStringLiteral("audited")).toBool());
    // Nobody allowed: no button at all.
    DocumentStamp* other = band(1043);
    // isVisibleTo asks whether the button would show if the band did, so the answer does not
    // depend on the state of the window around it.
    EXPECT_FALSE(other->toggleButton()->isVisibleTo(other));
}

// The demo's own people: the bookkeeper may mark the demo invoice audited, the clerk may not,
// even when the clerk's program sends the request anyway.
TEST_F(DocumentStampTest, DemoBookkeeperMarksTheClerkIsRefused)
{
    backend->addDemoRoleUsers();
    // Gets a token with the password grant, as the program would, and stores it with the Bearer
    // prefix for the calls that follow. A second call replaces the first user. The login is
    // percent-encoded for its @ sign, while the password goes in as it stands and must need no
    // encoding.
    const auto signInAs = [this](const QByteArray& login, const QByteArray& password) {
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(backend->baseUrl() + QStringLiteral("oauth/token")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        const QByteArray form = QByteArrayLiteral("grant_type=password&client_id=") +
                                books::BooksBackend::kClientId + "&client_secret=" +
                                books::BooksBackend::kClientSecret + "&username=" +
                                QUrl::toPercentEncoding(login) + "&password=" + password;
        QNetworkReply* reply = net.post(request, form);
        // The network manager is local to the lambda, so the reply has to be finished and read
        // before the lambda returns.
        EXPECT_TRUE(kbtest::waitUntil([&] { return reply->isFinished(); }));
        const QString token =
            QJsonDocument::fromJson(reply->readAll()).object().value("access_token").toString();
        reply->deleteLater();
        EXPECT_FALSE(token.isEmpty());
        EXPECT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer ") + token)));
    };

    signInAs("clerk@demo.test", "demo-clerk-1");
    const auto clerkStamp = kbtest::wait(api().documentStamp(1043));
    ASSERT_TRUE(clerkStamp.ok());
    EXPECT_FALSE(clerkStamp.data()->value("can_mark").toBool());
    // Calls the service directly, with no button in between, so the 403 comes from the backend's
    // own check of the user.
    const auto refused = kbtest::wait(api().setDocumentAudited(1043, true));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.status(), 403);

    signInAs("books@demo.test", "demo-books-1");
    EXPECT_TRUE(kbtest::wait(api().documentStamp(1043)).data()->value("can_mark").toBool());
    const auto marked = kbtest::wait(api().setDocumentAudited(1043, true));
    ASSERT_TRUE(marked.ok());
    // The answer to a mark wraps the new stamp in "data", while documentStamp above gives the
    // stamp's keys at the top level.
    const QJsonObject stamp = marked.data()->value("data").toObject();
    EXPECT_TRUE(stamp.value("audited").toBool());
    EXPECT_EQ(stamp.value("audited_by").toString(), "Bea");
}

} // namespace
