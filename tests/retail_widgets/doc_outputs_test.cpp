// A saved document's outputs: the fixed order, the questions, the messages, the file name, the
// picker and the buttons, against the books stand-in's share paths.
#include "../retail/books_fixture.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/widgets/doc_outputs.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace {

// Counts the builder calls, failed ones included, to show how often a PDF was really built. It is
// global because the builders are plain functions, and SetUp sets it back to 0 for each fixture
// test.
int g_builds = 0;

// Finishes without suspending. The bytes are compared later with the attachment that was sent.
QCoro::Task<DocPdf> goodPdf()
{
    ++g_builds;
    co_return DocPdf::built(QByteArrayLiteral("%PDF-1.4 adjustment"));
}

// The reason given here is expected to reach the user at the end of the "Could not build" message.
QCoro::Task<DocPdf> brokenPdf()
{
    ++g_builds;
    co_return DocPdf::failed(QStringLiteral("no lines to print"));
}

// A builder that takes a moment, as a real one does.
QCoro::Task<DocPdf> slowPdf()
{
    // The count goes up before the pause, so a build that has begun is counted even while it is
    // waiting.
    ++g_builds;
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    co_return DocPdf::built(QByteArrayLiteral("%PDF-1.4 slow"));
}

// The answer of a failed check. DocOutputsButtons must then stop before it builds or asks
// anything.
QCoro::Task<bool> refuse()
{
    co_return false;
}

QCoro::Task<bool> allow()
{
    co_return true;
}

// The values are awkward on purpose. An address of "null" has to count as none, the file name
// holds characters that are not allowed in one, and the noun starts with a capital that has to
// become small in mid-sentence.
DocSpec adjustmentSpec()
{
    DocSpec s;
    s.body = QStringLiteral("Attached is the found-stock note for your records.");
    s.docType = QStringLiteral("stock_adjustment");
    s.emailTo = QStringLiteral("null");
    s.fileName = QStringLiteral("StockAdjustment-SA/0042: back room");
    s.noun = QStringLiteral("Found-stock note");
    s.pdf = goodPdf;
    s.subject = QStringLiteral("Stock adjustment SA/0042");
    s.transactionId = 42;
    s.whatsAppMessage = QStringLiteral("Stock adjustment SA/0042 - $12.00 added to stock");
    return s;
}

// One message as passed to the watcher, with false for a failure.
struct Said {
    QString text;
    bool good;
};

class DocOutputsTest : public retailtest::BooksTest {
protected:
    // The outputs write to temporary folders, not to the user's own. The watcher captures this
    // fixture and is held outside it, so TearDown has to clear it again.
    void SetUp() override
    {
        BooksTest::SetUp();
        ASSERT_TRUE(folders.isValid());
        QDir(folders.path()).mkpath(QStringLiteral("dl"));
        QDir(folders.path()).mkpath(QStringLiteral("tmp"));
        retail_pdf_open::setFolders(folders.filePath(QStringLiteral("dl")), QString(),
                                    folders.filePath(QStringLiteral("tmp")));
        setDocOutputsWatcher([this](const QString& text, bool good) { said.append({text, good}); });
        g_builds = 0;
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Open questions are closed first, while the watcher may still append to a living list. The
    // folders and the watcher are then put back so that later tests do not inherit them.
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        setDocOutputsWatcher({});
        retail_pdf_open::setFolders(QString(), QString(), QString());
        BooksTest::TearDown();
    }

    // The field of the question now open, waiting for it; null when none opens.
    QLineEdit* question()
    {
        // Both questions use the same object name, and an answered one can linger in the window.
        // Asking for an open route keeps the e-mail field from being taken for the WhatsApp one
        // that follows it.
        QLineEdit* found = nullptr;
        kbtest::waitUntil([&] {
            for (QLineEdit* f : window.findChildren<QLineEdit*>(QStringLiteral("ask_one_field"))) {
                if (ModalRoute* r = ModalRoute::of(f); r && r->isOpen() && f->isVisible()) {
                    found = f;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QString questionTitle(QLineEdit* field) const
    {
        // The title label may hold markup, so it is reduced to plain text before it is compared.
        const auto* title =
            ModalRoute::of(field)->findChild<QLabel*>(QStringLiteral("kb_alert_title"));
        return title ? QTextDocumentFragment::fromHtml(title->text()).toPlainText() : QString();
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Said& s : said) {
            out << s.text;
        }
        return out;
    }

    QStringList savedFiles() const
    {
        return QDir(folders.filePath(QStringLiteral("dl"))).entryList(QDir::Files);
    }

    QTemporaryDir folders;
    QWidget window;
    QList<Said> said;
};

TEST_F(DocOutputsTest, AllFourRunInOrderWithOnePdf)
{
    DocOutputs all{true, true, true, true};
    // The task starts at once and stops at the first question, which is why the viewer and the
    // saved file can be checked before it is finished.
    auto run = runDocOutputs(&window, all, adjustmentSpec());

    // Viewer, then the file, then the e-mail question, empty for an address of "null".
    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(texts(), (QStringList{"Found-stock note opened — press Ctrl+P to print.",
                                    "Found-stock note saved to your Downloads."}));
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_TRUE(kbtest::urlOpener().opened.at(0).toLocalFile().contains(
        QStringLiteral("StockAdjustment-SA-0042- back room")));
    ASSERT_EQ(savedFiles().size(), 1);
    EXPECT_EQ(questionTitle(email), QStringLiteral("Email the found-stock note to"));
    EXPECT_EQ(email->text(), QString());
    EXPECT_TRUE(email->hasFocus());
    // The spaces show where the answer is trimmed. The address that is sent has none, while the
    // message repeats the text as typed.
    QTest::keyClicks(email, QStringLiteral("  ops@demo.test "));
    QTest::keyClick(email, Qt::Key_Return);

    QLineEdit* phone = question();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(questionTitle(phone), QStringLiteral("WhatsApp number"));
    EXPECT_EQ(texts().last(), QStringLiteral("Found-stock note emailed to   ops@demo.test ."));
    QTest::keyClicks(phone, QStringLiteral("+1 416 555 0100"));
    KitButton* send = nullptr;
    // The e-mail question was answered with Return, this one with its button, so both ways of
    // accepting are covered.
    for (KitButton* b : ModalRoute::of(phone)->findChildren<KitButton*>()) {
        if (b->labelWidget()->text() == QStringLiteral("Send")) {
            send = b;
        }
    }
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    // Waits until the whole run is over. The counts and requests below are final from here on.
    kbtest::wait(std::move(run));

    // One build serves the viewer, the file and both messages.
    EXPECT_EQ(g_builds, 1);
    EXPECT_EQ(texts().last(), QStringLiteral("Found-stock note sent to +1 416 555 0100."));
    for (const Said& s : said) {
        EXPECT_TRUE(s.good) << s.text.toStdString();
    }
    const QList<books::ShareRequest> sent = backend->shareRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].path.endsWith(QStringLiteral("share/email")));
    EXPECT_EQ(sent[0].body.value("to").toString(), QStringLiteral("ops@demo.test"));
    EXPECT_EQ(sent[0].attachment, QByteArrayLiteral("%PDF-1.4 adjustment"));
    EXPECT_EQ(sent[0].attachmentName, QStringLiteral("StockAdjustment-SA-0042- back room.pdf"));
    // No link and no button were given: neither goes out.
    EXPECT_FALSE(sent[0].body.contains(QStringLiteral("url")));
    EXPECT_FALSE(sent[0].body.contains(QStringLiteral("cta_label")));
    EXPECT_TRUE(sent[1].path.endsWith(QStringLiteral("share/whatsapp")));
    EXPECT_EQ(sent[1].body.value("to").toString(), QStringLiteral("+1 416 555 0100"));
}

TEST_F(DocOutputsTest, ACancelledOrBlankQuestionSkipsOnlyItsOutput)
{
    DocOutputs some;
    some.email = true;
    some.whatsApp = true;
    auto run = runDocOutputs(&window, some, adjustmentSpec());
    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    // Escape drops the e-mail and nothing else: the run goes on to the WhatsApp question.
    QTest::keyClick(email, Qt::Key_Escape);

    QLineEdit* phone = question();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(questionTitle(phone), QStringLiteral("WhatsApp number"));
    // Blanks count as no number. The output is skipped quietly, without a message or a request.
    QTest::keyClicks(phone, QStringLiteral("   "));
    QTest::keyClick(phone, Qt::Key_Return);
    kbtest::wait(std::move(run));
    EXPECT_TRUE(said.isEmpty());
    EXPECT_TRUE(backend->shareRequests().isEmpty());
}

TEST_F(DocOutputsTest, APdfThatCannotBeBuiltStopsEverything)
{
    DocSpec doc = adjustmentSpec();
    doc.pdf = brokenPdf;
    // All four outputs need the PDF, so a failed build gives one message and ends the run before
    // the viewer, the file or a question.
    kbtest::wait(runDocOutputs(&window, DocOutputs{true, true, true, true}, doc));
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].text, QStringLiteral("Could not build the found-stock note: no lines to print"));
    EXPECT_FALSE(said[0].good);
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());

    // Nothing chosen: the PDF is not even built, and nothing is said.
    kbtest::wait(runDocOutputs(&window, DocOutputs{}, adjustmentSpec()));
    // Still 1 from the broken build above, so the empty choice did not call its builder.
    EXPECT_EQ(g_builds, 1);
    EXPECT_EQ(said.size(), 1);
}

TEST_F(DocOutputsTest, FailuresAreToldInRedAndTheNextOutputStillRuns)
{
    kbtest::urlOpener().succeed = false;
    backend->refuseEmailTo(QStringLiteral("no@demo.test"), QStringLiteral("Mailbox unavailable"));
    DocSpec doc = adjustmentSpec();
    doc.emailTo = QStringLiteral(" no@demo.test ");
    auto run = runDocOutputs(&window, DocOutputs{true, false, true, false}, doc);
    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    // A known address is offered already trimmed, and Return accepts it as it stands.
    EXPECT_EQ(email->text(), QStringLiteral("no@demo.test"));
    QTest::keyClick(email, Qt::Key_Return);
    kbtest::wait(std::move(run));
    // Two messages show that the failed viewer did not keep the e-mail from being tried.
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0].text, QStringLiteral("Could not open the PDF."));
    EXPECT_TRUE(said[1].text.startsWith(QStringLiteral("Email failed: ")));
    EXPECT_TRUE(said[1].text.contains(QStringLiteral("Mailbox unavailable")));
    EXPECT_FALSE(said[0].good || said[1].good);
}

TEST_F(DocOutputsTest, AClosedScreenIsToldNothingAndAsksNothing)
{
    DocSpec doc = adjustmentSpec();
    doc.pdf = slowPdf;
    auto run = runDocOutputs(&window, DocOutputs{false, true, true, true}, doc);
    // The window is hidden while slowPdf is still sleeping, so the run finds its screen gone when
    // the PDF is ready.
    window.hide();
    kbtest::wait(std::move(run));
    EXPECT_EQ(g_builds, 1);
    // The file is still saved; nothing is said and neither question opens.
    EXPECT_EQ(savedFiles().size(), 1);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_TRUE(window.findChildren<QLineEdit*>(QStringLiteral("ask_one_field")).isEmpty());
    EXPECT_TRUE(backend->shareRequests().isEmpty());
}

TEST(SafeDocFileName, ForbiddenCharactersBlanksAndNothingLeft)
{
    // Each forbidden character becomes one hyphen, while a run of blanks, tabs or line breaks
    // becomes one space and is cut off at the ends. If nothing is left, the name falls back to
    // "Document", so a file gets a usable name.
    const std::pair<const char*, const char*> cases[] = {
        {"Transfer-TR/7: a\\b*c?d\"e<f>g|h", "Transfer-TR-7- a-b-c-d-e-f-g-h"},
        {"  Goods \t received\n  note  ", "Goods received note"},
        {" \t\n ", "Document"},
        {"", "Document"},
        {"a  \t b", "a b"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(safeDocFileName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
    // Only forbidden characters: they become hyphens, which are kept.
    EXPECT_EQ(safeDocFileName(QStringLiteral("/:")), QStringLiteral("--"));
}

TEST_F(DocOutputsTest, ThePickerFlipsTheHostsFlags)
{
    // The picker gets a pointer to these flags and changes them in place, then calls the callback.
    // Three clicks make three calls, and the second click on Email turns it off again.
    DocOutputs outputs;
    int changes = 0;
    auto* picker = new DocOutputsPicker(&outputs, [&changes] { ++changes; },
                                        QStringLiteral("On save, also"), &window);
    picker->show();
    auto* emailChip = static_cast<QAbstractButton*>(picker->chip(QStringLiteral("Email")));
    ASSERT_NE(emailChip, nullptr);
    QTest::mouseClick(emailChip, Qt::LeftButton);
    QTest::mouseClick(picker->chip(QStringLiteral("Print")), Qt::LeftButton);
    EXPECT_TRUE(outputs.email && outputs.print);
    EXPECT_FALSE(outputs.savePdf || outputs.whatsApp);
    EXPECT_TRUE(emailChip->isChecked());
    QTest::mouseClick(emailChip, Qt::LeftButton);
    EXPECT_FALSE(outputs.email);
    EXPECT_FALSE(emailChip->isChecked());
    EXPECT_EQ(changes, 3);
    // An unknown label gives null, so a caller has to use the exact text of a chip.
    EXPECT_EQ(picker->chip(QStringLiteral("Fax")), nullptr);
}

// The buttons take a function that makes the spec and not a finished DocSpec.
DocSpec specForButtons()
{
    return adjustmentSpec();
}

TEST_F(DocOutputsTest, AButtonRunsOnlyItsOutputAfterTheCheck)
{
    auto* refused = new DocOutputsButtons(specForButtons, QStringLiteral("Send the estimate"),
                                          refuse, &window);
    refused->show();
    QTest::mouseClick(refused->button(QStringLiteral("Email")), Qt::LeftButton);
    // A refused click leaves nothing to wait for, so a short pause gives a wrongly started run
    // time to show itself.
    QTest::qWait(50);
    EXPECT_EQ(g_builds, 0);
    EXPECT_TRUE(window.findChildren<QLineEdit*>(QStringLiteral("ask_one_field")).isEmpty());

    auto* buttons = new DocOutputsButtons(specForButtons, QStringLiteral("Send this document"),
                                          allow, &window);
    // Both sets of buttons share one window, so the second is moved clear of the first.
    buttons->move(0, 200);
    buttons->show();
    QTest::mouseClick(buttons->button(QStringLiteral("Email")), Qt::LeftButton);
    QLineEdit* email = question();
    ASSERT_NE(email, nullptr);
    // No viewer was opened, and no file is found below either: the Email button runs the e-mail
    // output alone, although all of them work from the same spec.
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
    QTest::keyClicks(email, QStringLiteral("ops@demo.test"));
    QTest::keyClick(email, Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([this] { return !said.isEmpty(); }));
    EXPECT_EQ(texts(), QStringList{"Found-stock note emailed to ops@demo.test."});
    EXPECT_EQ(backend->shareRequests().size(), 1);
    EXPECT_TRUE(savedFiles().isEmpty());
}

} // namespace
