// The attachments window against the books stand-in: drops and folders, the rows, detaching
// with a reason, opening several files, pending files of an unsaved record, and what may reach
// the system's opener.
#include "../retail/books_fixture.h"
#include "platform/memory_platform.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/attachment_pending.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/attachments_window.h"
#include "retail/widgets/local_pinch_zoom.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Writes a small file, replacing one of the same name, and returns its full path. The file is
// closed when f goes out of scope on return, so callers find the bytes already on disk.
QString touch(const QDir& dir, const QString& name, const QByteArray& bytes = "data")
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return dir.filePath(name);
}

TEST(AttachmentDrops, SplitNamesWhatCannotBeAttached)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    // The upper-case extension is deliberate: matching must ignore case.
    const QString report = touch(dir, QStringLiteral("Report.PDF"));
    const QString notes = touch(dir, QStringLiteral("notes"));
    const QString dotOnly = touch(dir, QStringLiteral(".pdf"));
    // The inner folder holds a file that would be accepted by its type, so it shows up in the
    // result if folders are read deeper than one level.
    dir.mkpath(QStringLiteral("box/inner"));
    const QDir box(dir.filePath(QStringLiteral("box")));
    // Created before a.jpg, so the expected order comes from sorting rather than from creation.
    touch(box, QStringLiteral("b.pdf"));
    touch(box, QStringLiteral("a.jpg"));
    touch(box, QStringLiteral("c.zip"));
    touch(QDir(box.filePath(QStringLiteral("inner"))), QStringLiteral("deep.pdf"));
    // Contains a folder but no file, which still has to count as empty.
    dir.mkpath(QStringLiteral("hollow/sub"));

    struct Case {
        const char* name;
        QStringList dropped;
        QStringList accepted;
        QStringList rejected;
    };
    // Accepted entries are full paths, ready for attaching, while rejected ones are bare names,
    // ready for a message. A name needs something before its dot, so ".pdf" is refused although it
    // looks like a known type. A file dropped twice is accepted once.
    const QList<Case> cases{
        {"file and a name without extension", {report, notes}, {report}, {QStringLiteral("notes")}},
        {"nothing before the dot", {dotOnly}, {}, {QStringLiteral(".pdf")}},
        {"folder read one level, sorted",
         {box.path()},
         {box.filePath(QStringLiteral("a.jpg")), box.filePath(QStringLiteral("b.pdf"))},
         {QStringLiteral("c.zip")}},
        {"folder of folders", {dir.filePath(QStringLiteral("hollow"))}, {},
         {QStringLiteral("hollow (empty folder)")}},
        {"same file twice", {report, report}, {report}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DroppedPaths split = splitDroppedPaths(c.dropped);
        EXPECT_EQ(split.accepted, c.accepted);
        EXPECT_EQ(split.rejected, c.rejected);
    }

    EXPECT_EQ(rejectedDropText({QStringLiteral("notes")}),
              QStringLiteral("Not attached (only PDF, Word, Excel, CSV, text and photos can be): notes."));
    // Five names are written out and the rest counted: with seven, a to e appear and 7 - 5 leaves
    // "2 more".
    const QStringList seven{"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(rejectedDropText(seven),
              QStringLiteral("Not attached (only PDF, Word, Excel, CSV, text and photos can be): "
                             "a, b, c, d, e and 2 more."));
}

TEST(AttachmentDrops, IconsAndAddedTimes)
{
    // The type comes from the extension alone, in either case. A type that cannot be attached and
    // a name without an extension both get the plain "file" icon.
    const QList<std::pair<QString, QString>> icons{
        {"x.PDF", "pdf"},     {"x.docx", "text"},   {"x.csv", "grid"}, {"x.txt", "article"},
        {"x.heic", "picture"}, {"x.zip", "file"},   {"noext", "file"}};
    for (const auto& [name, kind] : icons) {
        EXPECT_EQ(attachmentIconFor(name), kind) << name.toStdString();
    }
    // The stored time is turned into month, day, year and a 12-hour clock, so 14:07 becomes 2:07
    // PM. Text that is not a time is shown unchanged, except the word "null", which gives an empty
    // string.
    EXPECT_EQ(attachmentAddedText(QStringLiteral("2024-03-05 14:07:00")),
              QStringLiteral("03/05/2024 2:07 PM"));
    EXPECT_EQ(attachmentAddedText(QStringLiteral("soon")), QStringLiteral("soon"));
    EXPECT_EQ(attachmentAddedText(QStringLiteral("null")), QString());
}

TEST(AttachmentPreview, ZoomStaysBetweenFittedAndSixTimesAndPinchesStayInside)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto* image = new ZoomableImage(picture, 6.0);
    LocalPinchZoom zone(image);
    zone.resize(400, 300);
    zone.show();
    QCoreApplication::processEvents();
    // Scales are held between 1.0, the fitted size, and the 6.0 given to the constructor: 10.0
    // becomes 6.0, 0.2 becomes 1.0, and 2.5 is kept.
    const QList<std::pair<double, double>> cases{{10.0, 6.0}, {0.2, 1.0}, {2.5, 2.5}};
    for (const auto& [asked, kept] : cases) {
        image->setScale(asked);
        EXPECT_DOUBLE_EQ(image->scale(), kept);
    }
    // Ctrl+wheel over the picture zooms it and is taken there, not passed on.
    image->setScale(1.0);
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch takes the scale from
    // 1.0 to 1.25. The scale was put back to 1.0 first because the last case above left it at 2.5.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers the event before returning, so both the scale and the accepted flag can
    // be read straight away.
    QCoreApplication::sendEvent(image, &wheel);
    EXPECT_DOUBLE_EQ(image->scale(), 1.25);
    EXPECT_TRUE(wheel.isAccepted());
}

// Runs the attachments window over the backend from BooksTest, inside a shown top-level widget
// that carries the overlay layer. Files are written to a temporary folder, and the shared file
// opener is emptied for each test.
class AttachmentsWindowTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        ASSERT_TRUE(files.isValid());
        // Points the folders used for opened files into the temporary directory, so that a test
        // never writes into the real user's folders.
        retail_pdf_open::setFolders(files.filePath(QStringLiteral("dl")),
                                    files.filePath(QStringLiteral("docs")),
                                    files.filePath(QStringLiteral("tmp")));
        QDir().mkpath(files.filePath(QStringLiteral("tmp")));
        // The opener is shared between tests; entries left from an earlier one would upset the
        // counts made here.
        kbtest::urlOpener().opened.clear();
        kbtest::urlOpener().succeed = true;
        window.resize(1000, 760);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }
    void TearDown() override
    {
        // Overlays are closed and pending events run while the backend still exists, so the base
        // class is torn down last. The folder settings are emptied as well, since the temporary
        // directory they name is about to be removed.
        OverlayLayer::of(&window)->closeAll();
        QCoreApplication::processEvents();
        retail_pdf_open::setFolders({}, {}, {});
        BooksTest::TearDown();
    }

    // Opens the window and waits for its first load.
    AttachmentsWindow* open(qint64 id, AttachmentPending* pending = nullptr)
    {
        // The task ends only when the window is closed, so it is kept in the fixture instead of
        // being waited for here. Opening a second window replaces the task of the first.
        shown.emplace(showAttachmentsWindow(&window, id, QStringLiteral("purchase"),
                                            QStringLiteral("Bill PO-503"), pending));
        AttachmentsWindow* w = nullptr;
        // Finding the window is enough for an unsaved record, which has nothing to fetch; with a
        // real id the spinner must also have gone. If the wait runs out, the check fails but the
        // test goes on with whatever was found, possibly null, so callers assert on it or on its
        // rows.
        EXPECT_TRUE(kbtest::waitUntil([&] {
            w = window.findChild<AttachmentsWindow*>();
            return w != nullptr && (id <= 0 || !w->findChild<QLabel*>(QStringLiteral("attach-spinner"))->isVisible());
        }));
        return w;
    }

    QWidget* row(AttachmentsWindow* w, const QString& key)
    {
        return w->findChild<QWidget*>(QStringLiteral("attach-row-") + key);
    }

    // Finds a dialog's button by its text. The attachments window names its own buttons, such as
    // "attach-detach", so asking for an empty object name leaves them out. Returns null when no
    // visible button matches.
    KitButton* dialogButton(const QString& text)
    {
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->text() == text && b->objectName().isEmpty() && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    // Returns an empty string when no snack bar is showing, so a missing message fails a
    // comparison instead of crashing.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    // Puts a file on the backend directly, without the window, so that a test can prepare a
    // record's attachments before opening it.
    qint64 upload(const QString& name, qint64 id)
    {
        const auto r = kbtest::wait(api().uploadAttachment(touch(QDir(files.path()), name), id,
                                                           QStringLiteral("purchase")));
        EXPECT_TRUE(r.ok());
        return r.data()->value(QStringLiteral("id")).toInteger();
    }

    QWidget window;
    QTemporaryDir files;
    // Declared last and therefore destroyed first, while the widget the task was started on still
    // exists.
    std::optional<QCoro::Task<bool>> shown;
};

TEST_F(AttachmentsWindowTest, ClickRowsDetachWithAReasonAndConfirm)
{
    AttachmentsWindow* w = open(3);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->rows().size(), 2); // the demo bill's PDF and photo
    // The keys are copied now because the rows are gone once the files are detached.
    const QString first = w->rows().at(0).key;
    const QString second = w->rows().at(1).key;
    auto* detach = w->findChild<KitButton*>(QStringLiteral("attach-detach"));
    auto* details = w->findChild<KitButton*>(QStringLiteral("attach-view-details"));
    EXPECT_FALSE(detach->isEnabled());

    QTest::mouseClick(row(w, first), Qt::LeftButton);
    EXPECT_TRUE(details->isEnabled());
    // A plain click adds a row to the selection rather than replacing it. Details need exactly one
    // row, so the button turns off again at two.
    QTest::mouseClick(row(w, second), Qt::LeftButton);
    EXPECT_FALSE(details->isEnabled()); // two rows
    EXPECT_EQ(w->selection().size(), 2);

    QTest::mouseClick(detach, Qt::LeftButton);
    QLineEdit* reason = nullptr;
    // The question appears in a later turn of the event loop, so the field has to be waited for
    // before typing into it.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        reason = window.findChild<QLineEdit*>(QStringLiteral("attach-reason"));
        return reason != nullptr && reason->isVisible();
    }));
    QTest::keyClicks(reason, QStringLiteral("Wrong bill"));
    KitButton* confirm = dialogButton(QStringLiteral("Detach"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);

    // Both conditions are needed: the list may be empty while the window is still finishing its
    // work.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w->rows().isEmpty() && !w->busy(); }));
    EXPECT_EQ(snackText(), QStringLiteral("Detached. The file is kept in the Doc Center."));
    QStringList queries;
    for (const books::Exchange& e : backend->exchanges()) {
        if (e.method == "DELETE") {
            queries << e.query;
        }
    }
    // One request goes out for each file, and both carry the single reason typed, with its space
    // encoded as a plus sign.
    EXPECT_EQ(queries, (QStringList{QStringLiteral("reason=Wrong+bill"), QStringLiteral("reason=Wrong+bill")}));
    EXPECT_TRUE(w->changed());
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("attach-count-label"))->text() ==
                QStringLiteral("ATTACHMENTS (0)"));
}

TEST_F(AttachmentsWindowTest, OpenStartsFiveAndNeverHandsOverAFileThatWouldRun)
{
    // Eight files are more than the five that one press of Open may start, so the limit shows.
    for (int i = 1; i <= 8; ++i) {
        upload(QStringLiteral("f%1.pdf").arg(i), 60);
    }
    AttachmentsWindow* w = open(60);
    ASSERT_EQ(w->rows().size(), 8);
    QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("attach-select-all")), Qt::LeftButton);
    EXPECT_EQ(w->selection().size(), 8);
    QTest::mouseClick(w->findChild<KitButton*>(QStringLiteral("attach-open")), Qt::LeftButton);
    // Waiting for the window to be idle as well as for five files makes sure that a sixth is not
    // still on its way.
    ASSERT_TRUE(kbtest::waitUntil([&] { return kbtest::urlOpener().opened.size() == 5 && !w->busy(); }));
    QStringList names;
    for (const QUrl& u : kbtest::urlOpener().opened) {
        // Keeps what stands before the first dash. The local copy's name must continue with a dash
        // after the original base name, or the result would still carry ".pdf" and not equal "f1".
        names << QFileInfo(u.toLocalFile()).fileName().section(QLatin1Char('-'), 0, 0);
        EXPECT_EQ(QFileInfo(u.toLocalFile()).absolutePath(), retail_pdf_open::privateFolder());
    }
    EXPECT_EQ(names, (QStringList{"f1", "f2", "f3", "f4", "f5"}));

    // A launcher stored on the backend is never handed to the opener.
    upload(QStringLiteral("run.desktop"), 61);
    upload(QStringLiteral("report.pdf"), 61);
    OverlayLayer::of(&window)->closeAll();
    // Deferred deletions are delivered by hand, because the window must really be gone before
    // open() is used again; otherwise its search could find the old one.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.findChild<AttachmentsWindow*>() == nullptr;
    }));
    kbtest::urlOpener().opened.clear();
    w = open(61);
    ASSERT_EQ(w->rows().size(), 2);
    // The rows follow the order of upload, so the launcher is row 0 and the PDF row 1.
    w->setSelected(w->rows().at(0).key, true);
    kbtest::wait(w->openSelected());
    // The user sees the same message as when no program fits the file, and the opener is not
    // called at all.
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
    EXPECT_EQ(snackText(), QStringLiteral("No application on this machine could open run.desktop."));
    // The launcher is deselected first, since the selection adds up and the next call would
    // otherwise take both files.
    w->setSelected(w->rows().at(0).key, false);
    w->setSelected(w->rows().at(1).key, true);
    kbtest::wait(w->openSelected());
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_TRUE(kbtest::urlOpener().opened.first().toLocalFile().endsWith(QStringLiteral(".pdf")));
}

TEST_F(AttachmentsWindowTest, UnsavedRecordKeepsPickedAndDroppedFilesPending)
{
    AttachmentPending pending;
    // An id of 0 stands for a record not yet saved. With a pending list given, files can still be
    // added, but they are held there instead of being sent.
    AttachmentsWindow* w = open(0, &pending);
    ASSERT_NE(w, nullptr);
    const QDir dir(files.path());
    // The picker takes its answers from this queue, so the answer must be in place before the
    // button is pressed.
    kbtest::filePicker().pickAnswers.push_back(
        QStringList{touch(dir, QStringLiteral("one.pdf")), touch(dir, QStringLiteral("two.jpg"))});
    QTest::mouseClick(w->findChild<KitButton*>(QStringLiteral("attach-from-computer")), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return pending.count() == 2; }));

    // Dropping Report.PDF and notes: the first goes pending, notes is named.
    const QString report = touch(dir, QStringLiteral("Report.PDF"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(report), QUrl::fromLocalFile(touch(dir, QStringLiteral("notes")))});
    QWidget* zone = w->findChild<QWidget*>(QStringLiteral("attach-drop-zone"));
    // The enter event comes first, as in a real drag, and changes the zone's text to say that the
    // files will be taken.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("attach-drop-text"))->text(), QStringLiteral("Drop to attach."));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    ASSERT_TRUE(kbtest::waitUntil([&] { return pending.count() == 3; }));
    // Dropped files join the end of the same list as the two picked ones, while the refused name
    // is reported only in the snack bar.
    EXPECT_EQ(pending.paths().last(), report);
    EXPECT_EQ(snackText(),
              QStringLiteral("Not attached (only PDF, Word, Excel, CSV, text and photos can be): notes."));
    // Nothing may reach the backend before the record has an id to attach to.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("attachments")).isEmpty());

    // Pending rows detach without a question.
    w->setSelected(QStringLiteral("p") + report, true);
    // A pending row's key is "p" followed by the file's path. With nothing stored yet there is no
    // reason to record, so the count drops from 3 to 2 and no reason field appears.
    kbtest::wait(w->detachSelected());
    EXPECT_EQ(pending.count(), 2);
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("attach-reason")), nullptr);

    QTest::mouseClick(w->findChild<KitButton*>(QStringLiteral("attach-done")), Qt::LeftButton);
    // Done closes the window and completes the task, which can now be waited for; its answer is
    // true after these changes. The task can only be moved, so the emptied holder is reset
    // afterwards.
    EXPECT_TRUE(kbtest::wait(std::move(*shown)));
    shown.reset();
}

// The same unsaved record as above but without a pending list, so there is nowhere to keep a file:
// the zone explains why and all three ways of adding are switched off.
TEST_F(AttachmentsWindowTest, WithoutAnIdOrAListNothingCanBeAdded)
{
    AttachmentsWindow* w = open(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("attach-drop-text"))->text(),
              QStringLiteral("Save this first: a file has to be attached to something that exists."));
    for (const char* key : {"attach-from-computer", "attach-from-scanner", "attach-from-doc-centre"}) {
        EXPECT_FALSE(w->findChild<KitButton*>(QLatin1String(key))->isEnabled()) << key;
    }
}

// Lists the chips' tooltips in child order. Chips hidden within the strip are left out, and the
// test uses isVisibleTo() so that the strip's own visibility does not matter.
QStringList chipNames(QWidget* strip)
{
    QStringList names;
    for (QLabel* l : strip->findChildren<QLabel*>(QStringLiteral("attach-chip-name"))) {
        if (l->isVisibleTo(strip)) {
            names << l->toolTip();
        }
    }
    return names;
}

// Returns the first text label not hidden within the strip, or an empty string when there is none.
QString stripText(QWidget* strip)
{
    for (QLabel* l : strip->findChildren<QLabel*>(QStringLiteral("attach-strip-text"))) {
        if (l->isVisibleTo(strip)) {
            return l->text();
        }
    }
    return {};
}

TEST_F(AttachmentsWindowTest, UnsavedStripShowsClockChipsThenSendsThemOnceWhenSaved)
{
    AttachmentPending pending;
    // The strip is given the same pending list that the test later flushes, so files picked in the
    // window it opens turn up in both.
    auto* strip = new AttachmentStrip({QStringLiteral("purchase"), 0, QStringLiteral("Vendor's invoice"),
                                       &pending, {}, {}},
                                      &window);
    strip->show();
    EXPECT_EQ(stripText(strip), QStringLiteral("Attach the vendor's invoice now: it goes on when you save."));

    // Two files picked in the window the strip's button opens, closed with Done.
    const QDir dir(files.path());
    const QString one = touch(dir, QStringLiteral("one.pdf"));
    const QString two = touch(dir, QStringLiteral("two.png"));
    kbtest::filePicker().pickAnswers.push_back(QStringList{one, two});
    QTest::mouseClick(strip->findChild<KitButton*>(QStringLiteral("attach-button")), Qt::LeftButton);
    AttachmentsWindow* w = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] { return (w = window.findChild<AttachmentsWindow*>()) != nullptr; }));
    QTest::mouseClick(w->findChild<KitButton*>(QStringLiteral("attach-from-computer")), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return pending.count() == 2; }));
    QTest::mouseClick(w->findChild<KitButton*>(QStringLiteral("attach-done")), Qt::LeftButton);
    // The chips can change only after the window has closed, which needs deferred deletions
    // delivered, so each round of the wait sends them.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return chipNames(strip) == QStringList{QStringLiteral("one.pdf"), QStringLiteral("two.png")};
    }));
    EXPECT_EQ(stripText(strip), QStringLiteral("Attached when you save."));
    EXPECT_EQ(strip->button()->count(), 2);
    EXPECT_EQ(strip->findChild<QLabel*>(QStringLiteral("attach-button-badge"))->text(), QStringLiteral("2"));
    EXPECT_EQ(strip->findChildren<QLabel*>(QStringLiteral("attach-chip-icon")).first()->text(),
              QStringLiteral("[clock]"));

    // The host saves: its after-save step and the strip's own flush start together.
    QCoro::Task<void> host = flushPendingAttachments(&window, &pending, QStringLiteral("purchase"), 77);
    // Called before the host's task is waited for, so two flushes are under way over one pending
    // list. Each file must still be taken by only one of them.
    strip->setModelId(77);
    kbtest::wait(std::move(host));
    ASSERT_TRUE(kbtest::waitUntil([&] { return strip->attachments().size() == 2 && !strip->busy(); }));
    // Counts the uploads themselves: two files must give two POST requests, where a double flush
    // would give four. The strip's own list could hide that if it were checked alone.
    int posts = 0;
    for (const books::Exchange& e : backend->exchanges(QStringLiteral("attachments"))) {
        posts += e.method == "POST" ? 1 : 0;
    }
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(pending.isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return strip->button()->count() == 2; }));
}

TEST_F(AttachmentsWindowTest, StripWordingButtonNounsAndCountCells)
{
    // With neither an id nor a pending list, the strip can only ask for the document to be saved
    // first.
    AttachmentStrip bare({QStringLiteral("transaction"), 0, QStringLiteral("Attachments"), nullptr, {}, {}});
    EXPECT_EQ(stripText(&bare),
              QStringLiteral("Save this document first — a file has to be attached to something that exists."));
    // This one has an id but no attachments, so its wording appears only after the empty answer
    // has come back.
    AttachmentStrip empty({QStringLiteral("journal"), 404, QStringLiteral("Supporting document"), nullptr, {}, {}});
    ASSERT_TRUE(kbtest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return stripText(&empty).startsWith(QStringLiteral("No source document yet."));
    }));
    EXPECT_TRUE(stripText(&empty).endsWith(QStringLiteral("CRA expects it kept for six years.")));

    EXPECT_EQ(attachmentDocumentNoun(QStringLiteral("transaction")), QStringLiteral("Transaction"));
    EXPECT_EQ(attachmentDocumentNoun(QStringLiteral("purchase_return")), QStringLiteral("Vendor Credit"));

    AttachCounts counts(QStringLiteral("purchase"));
    // The cells are made before the counts are loaded. Until then the cell invites the user to
    // attach files; load() must then update the existing cell to "2 files attached" without it
    // being made again.
    std::unique_ptr<QWidget> none(counts.cell(0, QStringLiteral("Employee")));
    std::unique_ptr<QWidget> bill(counts.cell(3, QStringLiteral("PO-503")));
    EXPECT_EQ(bill->toolTip(), QStringLiteral("Attach files to PO-503"));
    kbtest::wait(counts.load());
    EXPECT_EQ(bill->toolTip(), QStringLiteral("2 files attached"));
    EXPECT_EQ(bill->objectName(), QStringLiteral("attach-cell-3"));

    none->setParent(&window);
    none->show();
    // An id of 0 means there is no record to attach to, so clicking this cell must not open the
    // window.
    QTest::mouseClick(none.get(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<AttachmentsWindow*>(), nullptr);
    // The window became the cell's parent above and will delete it, so the pointer gives up its
    // ownership.
    none.release();
}

} // namespace
