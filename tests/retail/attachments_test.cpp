#include "books_fixture.h"

#include "books_backend/books_support.h"
#include "retail/services/attachment_pending.h"
#include "widgets/overlay_layer.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWidget>

namespace {

using books::Answer;
using retailtest::BooksTest;

const QString kBill = QStringLiteral("purchase");

class AttachmentsTest : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        saved = api().timeouts();
    }
    void TearDown() override
    {
        // The time-outs live in the single RetailApi instance, which outlives the test; without
        // this a changed value would carry over into the next one.
        api().setTimeouts(saved);
        BooksTest::TearDown();
    }

    // Returns the full path of a newly written file. The QFile closes on return, so the bytes are
    // on disk before the caller uploads them.
    QString file(const QString& name, const QByteArray& bytes = "bytes of a file")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QList<books::Exchange> uploads() const
    {
        QList<books::Exchange> posts;
        for (const books::Exchange& e : backend->exchanges(QStringLiteral("attachments"))) {
            if (e.method == "POST") {
                posts.append(e);
            }
        }
        return posts;
    }

    // The number 1 matters here: the upload does not take a boolean true as success.
    static Answer accepted()
    {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}});
    }

    QTemporaryDir dir;
    RetailApi::Timeouts saved;
};

// Gives an empty text when the window has no snack bar or the bar has no such label, so a missing
// message shows up as a failed comparison and not as a crash.
QString snackText(QWidget* window)
{
    QWidget* snack = OverlayLayer::of(window)->snackBar();
    auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
    return label ? label->text() : QString();
}

TEST_F(AttachmentsTest, UploadListCountDownloadAndDetachRoundTrip)
{
    const QString path = file(QStringLiteral("Report.PDF"), "%PDF-1.4 report");
    const auto up = kbtest::wait(api().uploadAttachment(path, 42, kBill, QStringLiteral("  note ")));
    ASSERT_TRUE(up.ok()) << up.msg().value_or(QString()).toStdString();
    // The id from the upload's own answer is what the download and the detach below work with.
    const qint64 id = up.data()->value(QStringLiteral("id")).toInteger();
    ASSERT_GT(id, 0);

    // The upload goes with only the credential and Accept, its fields trimmed and typed.
    const books::Exchange sent = uploads().constLast();
    EXPECT_EQ(sent.header("Authorization"), retailtest::kCredential.toUtf8());
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/json"));
    // A comparison with nullopt asks that the header be absent; one sent with an empty value would
    // fail.
    EXPECT_EQ(sent.header("X-Device-Name"), std::nullopt);
    EXPECT_EQ(sent.header("X-Closing-Password"), std::nullopt);
    QMap<QByteArray, QByteArray> fields;
    QString fileName;
    for (const books::FormField& f :
         books::parseMultipart(sent.header("Content-Type").value_or(QByteArray()), sent.body)) {
        fields.insert(f.name, f.data);
        // The file part's data goes into the map like the other fields, but its name is a separate
        // property of the part and has to be picked out here.
        if (f.name == "file") {
            fileName = f.fileName;
        }
    }
    EXPECT_EQ(fields.value("model_type"), QByteArray("purchase"));
    EXPECT_EQ(fields.value("model_id"), QByteArray("42"));
    EXPECT_EQ(fields.value("description"), QByteArray("note"));
    EXPECT_EQ(fields.value("file"), QByteArray("%PDF-1.4 report"));
    EXPECT_EQ(fileName, QStringLiteral("Report.PDF"));

    const auto list = kbtest::wait(api().attachments(kBill, 42));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.data()->size(), 1);
    EXPECT_EQ(list.data()->at(0).toObject().value(QStringLiteral("display_name")).toString(),
              QStringLiteral("Report.PDF"));
    const auto counts = kbtest::wait(api().attachmentCounts(kBill));
    ASSERT_TRUE(counts.ok());
    // The map is keyed by record id: bill 42 has just the file uploaded above.
    EXPECT_EQ(counts.data()->value(42), 1);
    EXPECT_EQ(counts.data()->value(3), 2); // the demo bill's PDF and photo
    const auto bytes = kbtest::wait(api().attachmentBytes(id));
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes.data(), QByteArray("%PDF-1.4 report"));

    // Detached with a reason: gone from the record, kept in the register with the reason.
    ASSERT_TRUE(kbtest::wait(api().deleteAttachment(id, QStringLiteral(" a & b "))).ok());
    EXPECT_TRUE(kbtest::wait(api().attachments(kBill, 42)).data()->isEmpty());
    RetailApi::AttachmentRegisterQuery plain;
    plain.search = QStringLiteral("report");
    EXPECT_TRUE(kbtest::wait(api().attachmentRegister(plain)).data()->isEmpty());
    RetailApi::AttachmentRegisterQuery removed = plain;
    removed.includeRemoved = true;
    const auto reg = kbtest::wait(api().attachmentRegister(removed));
    ASSERT_EQ(reg.data()->size(), 1);
    // The reason travels in the query of the delete call, so its & must be escaped on the way;
    // otherwise the stored reason would end after the a.
    EXPECT_EQ(reg.data()->at(0).toObject().value(QStringLiteral("removed_reason")).toString(),
              QStringLiteral("a & b"));
    const books::Exchange regCall = backend->exchanges(QStringLiteral("attachments/register")).constLast();
    // The last register call is the one with includeRemoved set. Its side was never set here, so
    // side=all is what a default query sends.
    EXPECT_EQ(regCall.query, QStringLiteral("side=all&q=report&include_removed=1"));

    // The document centre holds the demo's dozen files and links one to a record.
    const auto all = kbtest::wait(api().attachmentRegister({}));
    ASSERT_TRUE(all.ok());
    EXPECT_GE(all.data()->size(), 14);
    const qint64 media = all.data()->at(5).toObject().value(QStringLiteral("id")).toInteger();
    ASSERT_TRUE(kbtest::wait(api().linkAttachment(media, QStringLiteral("journal"), 9)).ok());
    EXPECT_EQ(kbtest::wait(api().attachments(QStringLiteral("journal"), 9)).data()->size(), 1);
}

// Checks how an upload's answer is judged: by its success member when the body is JSON, by msg for
// the text shown, and by a built text with the status code when there is no msg.
TEST_F(AttachmentsTest, UploadAnswersAndTheirTexts)
{
    const QString path = file(QStringLiteral("a.pdf"));
    struct Case {
        const char* name;
        Answer answer;
        bool ok;
        QString msg;
    };
    // The number 0 and the boolean true both count as refused, even with status 200 or 201, while
    // the text "1" is accepted. A 200 whose body is not JSON at all also counts as accepted.
    const QList<Case> cases{
        {"non-JSON 200", Answer::text(200, "stored", "text/plain"), true, {}},
        {"success 0 without msg",
         Answer::json(200, QJsonObject{{QStringLiteral("success"), 0}}), false,
         QStringLiteral("The file was not accepted (200).")},
        {"success true is not 1",
         Answer::json(201, QJsonObject{{QStringLiteral("success"), true}}), false,
         QStringLiteral("The file was not accepted (201).")},
        {"success \"1\"",
         Answer::json(200, QJsonObject{{QStringLiteral("success"), QStringLiteral("1")}}), true,
         {}},
        {"500 with msg",
         Answer::json(500, QJsonObject{{QStringLiteral("msg"), QStringLiteral("Disk full")}}),
         false, QStringLiteral("Disk full")},
        {"closing date",
         Answer::json(422, QJsonObject{{QStringLiteral("success"), 0},
                                       {QStringLiteral("msg"),
                                        QStringLiteral("Enter the closing date password")}}),
         false, QStringLiteral("Enter the closing date password")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->setAnswer(QStringLiteral("attachments"), c.answer);
        const auto r = kbtest::wait(api().uploadAttachment(path, 5, kBill));
        EXPECT_EQ(r.ok(), c.ok);
        // An accepted upload has no message, which value_or turns into an empty text equal to the
        // empty one in the case.
        EXPECT_EQ(r.msg().value_or(QString()), c.msg);
        if (c.ok) {
            // Neither accepted answer describes an attachment, so the data is an empty object,
            // even where the body did hold a success member.
            EXPECT_TRUE(r.data()->isEmpty());
        }
    }

    // A send left unanswered fails once its 120 s have passed.
    backend->setAnswer(QStringLiteral("attachments"), accepted().after(5000));
    // The cases above have already left uploads on record, so the wait below looks for one more
    // than this count and not for a first one.
    const qsizetype before = uploads().size();
    QCoro::Task<RetailResult<QJsonObject>> hanging = api().uploadAttachment(path, 5, kBill);
    ASSERT_TRUE(kbtest::waitUntil([&] { return uploads().size() > before; }));
    kbtest::clock().advance(std::chrono::seconds(119));
    // Gives a time-out that fires too early the chance to finish the task, so that the check at
    // 119 s means something. The next step goes to 121 s, just past the limit.
    QCoreApplication::processEvents();
    EXPECT_FALSE(hanging.isReady());
    kbtest::clock().advance(std::chrono::seconds(2));
    const auto late = kbtest::wait(std::move(hanging));
    EXPECT_FALSE(late.ok());
    EXPECT_EQ(late.msg().value_or(QString()), QStringLiteral("Upload failed: no answer within 120 s"));

    // A set answer stays in force until it is cleared, and the delayed one must not reach the
    // calls that follow.
    backend->clearAnswer(QStringLiteral("attachments"));
    const auto missing =
        kbtest::wait(api().uploadAttachment(dir.filePath(QStringLiteral("gone.pdf")), 5, kBill));
    EXPECT_FALSE(missing.ok());
    // Only the start of the text is compared, so the test does not depend on how the failure to
    // read the file is worded.
    EXPECT_TRUE(missing.msg().value_or(QString()).startsWith(QStringLiteral("Upload failed: ")));
}

// These functions are static and need neither server nor sign-in, so the tests do without the
// fixture.
TEST(AttachmentCalls, DeletePathAndCountsParse)
{
    // A reason of blanks alone is trimmed to nothing, and then no query is added.
    EXPECT_EQ(RetailApi::attachmentDeletePath(7, QStringLiteral("   ")),
              QStringLiteral("attachments/7"));
    EXPECT_EQ(RetailApi::attachmentDeletePath(7, QStringLiteral(" a & b ")),
              QStringLiteral("attachments/7?reason=a+%26+b"));
    // Left as it is, the # would begin the URL's fragment and the reason would reach the server as
    // x=1.
    EXPECT_EQ(RetailApi::attachmentDeletePath(7, QStringLiteral("x=1#y")),
              QStringLiteral("attachments/7?reason=x%3D1%23y"));

    // Only pairs with a whole-number id and a whole-number count survive: 12 with 3, and 13 with
    // the text "4" read as 4. The key x, the count 1.5 and the count "two" are dropped one by one
    // without spoiling the rest.
    const QJsonObject body{{QStringLiteral("data"),
                            QJsonObject{{QStringLiteral("12"), 3},
                                        {QStringLiteral("x"), 1},
                                        {QStringLiteral("13"), QStringLiteral("4")},
                                        {QStringLiteral("14"), 1.5},
                                        {QStringLiteral("15"), QStringLiteral("two")}}}};
    const QMap<qint64, int> expected{{12, 3}, {13, 4}};
    EXPECT_EQ(RetailApi::readAttachmentCounts(body), expected);
    // A body of the wrong shape gives an empty map, not an error.
    EXPECT_TRUE(RetailApi::readAttachmentCounts(QJsonArray{1, 2}).isEmpty());
}

TEST_F(AttachmentsTest, FlushSendsEachItemOnceAndKeepsWhatFailed)
{
    AttachmentPending pending;
    const QString first = file(QStringLiteral("first.pdf"));
    const QString second = file(QStringLiteral("second.jpg"));
    EXPECT_TRUE(pending.addPath(first));
    // A path already waiting is refused, so the same file cannot go up twice from one list.
    EXPECT_FALSE(pending.addPath(first));
    EXPECT_TRUE(pending.addPath(second));

    // No record id: nothing is sent and nothing changes.
    EXPECT_EQ(kbtest::wait(pending.flush(kBill, 0)), 0);
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_EQ(pending.count(), 2);

    // The second refused: one failure, and only it stays.
    backend->script(QStringLiteral("attachments"),
                    {accepted(), Answer::json(500, QJsonObject{{QStringLiteral("msg"),
                                                                QStringLiteral("No room")}})});
    // The scripted answers are used in order, so first.pdf is accepted and second.jpg gets the
    // 500. flush() returns the number of items that failed, here 1.
    EXPECT_EQ(kbtest::wait(pending.flush(kBill, 8)), 1);
    // The accepted file has left the list, so a second flush would send only the one that failed.
    EXPECT_EQ(pending.paths(), QStringList{second});
}

TEST_F(AttachmentsTest, AfterSaveStepWordsItsLosses)
{
    QWidget window;
    window.resize(700, 500);
    window.show();
    // The snack bar belongs to the window's overlay layer, which has to be attached before a
    // message can be shown or read back.
    OverlayLayer::attach(&window);

    {
        AttachmentPending pending;
        pending.addPath(file(QStringLiteral("one.pdf")));
        pending.addPath(file(QStringLiteral("two.pdf")));
        backend->script(QStringLiteral("attachments"),
                        {accepted(), Answer::json(200, QJsonObject{{QStringLiteral("success"), 0}})});
        // Unlike flush(), this step leaves nothing waiting: the refused file is dropped too, and
        // the message is what tells the user to attach it again. A 200 with success 0 counts as
        // the one loss.
        kbtest::wait(flushPendingAttachments(&window, &pending, kBill, 8));
        EXPECT_TRUE(pending.isEmpty());
        EXPECT_EQ(snackText(&window),
                  QStringLiteral("Saved, but 1 attached file could not be attached. Open it and "
                                 "attach it again."));
    }
    {
        AttachmentPending pending;
        pending.addPath(file(QStringLiteral("one.pdf")));
        pending.addPath(file(QStringLiteral("two.pdf")));
        pending.addMedia(QJsonValue(104), QStringLiteral("Lease-2027.pdf"));
        // The number 104 and the text "104" are the same media id, so the second one is refused as
        // a duplicate.
        EXPECT_FALSE(pending.addMedia(QJsonValue(QStringLiteral("104")), QStringLiteral("again")));
        // Clears the record so that the check below can ask for no request at all, on any path.
        backend->clearExchanges();
        // With record id 0 there is nothing to attach to, so all that was waiting is dropped: two
        // paths and one media item make the 3 in the message.
        kbtest::wait(flushPendingAttachments(&window, &pending, kBill, 0));
        EXPECT_TRUE(pending.isEmpty());
        EXPECT_TRUE(backend->exchanges().isEmpty());
        EXPECT_EQ(snackText(&window),
                  QStringLiteral("Saved, but the 3 files you attached could not go with it. Open "
                                 "it (once it has synced, if it was saved offline) and attach "
                                 "them again."));
    }
    // The wording changes with the number: "1 attached file" and "it" for one, "files" and "them"
    // for more.
    EXPECT_EQ(attachFailedText(2),
              QStringLiteral("Saved, but 2 attached files could not be attached. Open it and "
                             "attach them again."));
    EXPECT_EQ(attachDroppedText(1),
              QStringLiteral("Saved, but the 1 file you attached could not go with it. Open it "
                             "(once it has synced, if it was saved offline) and attach it again."));
}

TEST_F(AttachmentsTest, TwoFlushesStartedTogetherShareOneRun)
{
    QWidget window;
    OverlayLayer::attach(&window);
    AttachmentPending pending;
    pending.addPath(file(QStringLiteral("a.pdf")));
    pending.addPath(file(QStringLiteral("b.pdf")));
    const auto all = kbtest::wait(api().attachmentRegister({}));
    ASSERT_TRUE(all.ok() && !all.data()->isEmpty());
    pending.addMedia(all.data()->at(0).toObject().value(QStringLiteral("id")),
                     QStringLiteral("centre file"));
    // Forgets the register call above, so that only the traffic of the two flushes is counted.
    backend->clearExchanges();

    // The host's after-save step and the strip's own flush, as they both start on a new id.
    QCoro::Task<void> host = flushPendingAttachments(&window, &pending, kBill, 31);
    // Started before the first task has been waited for, so both work on the same list at once.
    // Without a shared run each would send the items the other was still sending.
    QCoro::Task<int> strip = pending.flush(kBill, 31);
    kbtest::wait(std::move(host));
    EXPECT_EQ(kbtest::wait(std::move(strip)), 0);

    // Two files and one media item give two uploads and one link, not twice that, and the record
    // ends up with 3 attachments.
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_EQ(backend->exchanges(QStringLiteral("attachments/link")).size(), 1);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(kbtest::wait(api().attachments(kBill, 31)).data()->size(), 3);
}

TEST_F(AttachmentsTest, CountsHolderPublishesUntilDisposed)
{
    AttachCounts counts(kBill);
    int published = 0;
    // Counts the signals, to tell a load that published from one that left the holder alone.
    QObject::connect(&counts, &AttachCounts::changed, [&] { ++published; });
    kbtest::wait(counts.load());
    EXPECT_EQ(counts.value().value(3), 2);
    EXPECT_EQ(published, 1);

    // A failed load keeps what was shown.
    backend->setAnswer(QStringLiteral("attachments/counts"),
                       Answer::json(500, QJsonObject{{QStringLiteral("msg"), QStringLiteral("x")}}));
    kbtest::wait(counts.load());
    EXPECT_EQ(counts.value().value(3), 2);

    // An answer arriving after dispose changes nothing.
    backend->setAnswer(QStringLiteral("attachments/counts"),
                       Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                                      QJsonObject{{QStringLiteral("3"), 9}}}})
                           .after(200));
    // The answer is held back for 200 ms, so the load is still under way when dispose() is called
    // on the next line. The 9 in that answer would show if it were taken over.
    QCoro::Task<void> late = counts.load();
    counts.dispose();
    kbtest::wait(std::move(late));
    EXPECT_EQ(counts.value().value(3), 2);
    // Still the one signal of the first load: neither the failed load nor the late answer
    // announced a change.
    EXPECT_EQ(published, 1);
}

} // namespace
