#include "themes/theme_style.h"
// The label designer on screen: the canvas and properties against the design, and the saved
// designs against the books stand-in (save, replace, use, delete, refusals and failures).
#include "../ledger/ledger_books_fixture.h"
#include "retail/inventory/label_designer.h"
#include "retail/print/label_template.h"
#include "retail/widgets/layout_canvas.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

namespace {

class LabelDesignerTest : public ledgertest::SignedInBooksTest {
protected:
    // The base signs in first. The window then takes the same 1200 by 720 that open() gives the
    // designer, so no part of it lies outside.
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        window.resize(1200, 720);
    }

    // The window is the designer's parent and deletes it in the end; a test may delete it sooner,
    // and Qt then takes it out of the window's children.
    LabelDesigner* open(LabelTemplate design = label_template::retailPriceLabel())
    {
        designer = new LabelDesigner(LabelStock::defaultStock(), design, &window);
        designer->setGeometry(0, 0, 1200, 720);
        designer->show();
        // Lets the pending show and layout events run before a test reads positions or looks for
        // parts.
        kbtest::processEvents();
        return designer;
    }

    // A rebuilt part is shown on the next event turn.
    template <typename T = QWidget> T* named(const QString& name) const
    {
        kbtest::processEvents();
        return shown<T>(&window, name);
    }

    // Waits for the part first: a list rebuilt after an answer shows a turn or more later.
    void press(const QString& name)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the steps after
        // it still run.
        ASSERT_TRUE(kbtest::waitUntil([&] { return named(name) != nullptr; }))
            << name.toStdString();
        auto* w = named(name);
        // click() works on the button itself wherever it lies; any other widget gets a real mouse
        // press and release at its centre.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
        }
    }

    // Saves under `name` through the one-field dialog.
    void saveAs(const QString& name)
    {
        press(QStringLiteral("label-save-design"));
        ASSERT_TRUE(kbtest::waitUntil([&] { return named<QLineEdit>("ask_one_field"); }));
        auto* field = named<QLineEdit>(QStringLiteral("ask_one_field"));
        // The dialog opens with the design's present name filled in. setText replaces it whole, so
        // what is submitted is `name` exactly, outer spaces included.
        EXPECT_EQ(field->text(), designer->design().name);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Answers the open question dialog with the button labelled `label`.
    void answer(const QString& label)
    {
        // The text is read from the button's label widget and must match exactly. Hidden buttons
        // are passed over, so one left from another dialog is not taken for the answer.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            for (KitButton* b : window.findChildren<KitButton*>()) {
                if (b->isVisibleTo(&window) && b->labelWidget()->text() == label) {
                    return true;
                }
            }
            return false;
        })) << label.toStdString();
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->isVisibleTo(&window) && b->labelWidget()->text() == label) {
                // Returns right after the click, since the click may close the dialog and the rest
                // of the list could then point at deleted buttons.
                b->click();
                return;
            }
        }
    }

    // In the order recorded, with an exact match on path. Refused, failed and still unanswered
    // requests count too, which the failure and timeout tests rely on.
    QList<books::Exchange> sent(const QByteArray& method, const QString& path) const
    {
        QList<books::Exchange> out;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.method == method && e.path == path) {
                out << e;
            }
        }
        return out;
    }

    // Counts up from label-saved-use-0 to the first number not shown: rows 0 and 1 give 2. This
    // needs rows numbered without gaps.
    int savedRows() const
    {
        kbtest::processEvents();
        int n = 0;
        while (shown<QWidget>(&window, QStringLiteral("label-saved-use-") + QString::number(n))) {
            ++n;
        }
        return n;
    }

    // Null until open(), and not owned here.
    LabelDesigner* designer = nullptr;
};

// One design goes through its whole life: saved, replaced under a name that differs only in case,
// then deleted.
TEST_F(LabelDesignerTest, SavingTwiceUnderOneNameReplacesAndDeletingRemoves)
{
    open();
    designer->addField(LabelFieldType::mrp);
    // The outer spaces are dropped before sending: the message and the request body both say
    // "Shelf A".
    saveAs(QStringLiteral("  Shelf A "));
    ASSERT_TRUE(kbtest::waitUntil([&] { return savedRows() == 1; }));
    EXPECT_EQ(snackText(), QStringLiteral("Design \"Shelf A\" saved."));
    const QList<books::Exchange> posts = sent("POST", QStringLiteral("label-templates"));
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("Shelf A"));
    EXPECT_EQ(LabelStock::fromJson(body.value("stock").toObject()), LabelStock::defaultStock());
    EXPECT_EQ(LabelTemplate::fromJson(body.value("template").toObject()), designer->design());
    // Header names are compared in lower case because HTTP ignores their case.
    for (const auto& [name, value] : posts[0].headers) {
        EXPECT_NE(name.toLower(), QByteArray("idempotency-key"));
    }

    // A change between the two saves, so the stored copy shows whether the second one really took
    // the place of the first.
    designer->setShowBorder(true);
    saveAs(QStringLiteral("shelf a"));
    // Waits for the message, because the row count is 1 both before and after a replacement.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return snackText() == QStringLiteral("Design \"shelf a\" updated."); }));
    ASSERT_EQ(backend->labelTemplates(1).size(), 1);
    EXPECT_TRUE(LabelTemplate::fromJson(backend->labelTemplates(1)[0].value("template").toObject())
                    .showBorder);
    // Saving leaves the design and stock as they were.
    EXPECT_TRUE(designer->design().showBorder);
    EXPECT_EQ(designer->stock(), LabelStock::defaultStock());

    // Rows are numbered by position from 0, while the request names the design by its id, here 1.
    press(QStringLiteral("label-saved-delete-0"));
    answer(QStringLiteral("Delete"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return savedRows() == 0; }));
    EXPECT_TRUE(backend->labelTemplates(1).isEmpty());
    const QList<books::Exchange> deletes = sent("DELETE", QStringLiteral("label-templates/1"));
    EXPECT_EQ(deletes.size(), 1);
}

TEST_F(LabelDesignerTest, WithoutTheLabelsRightNothingIsSent)
{
    backend->addDemoLabelTemplate();
    // This person can still load and see the saved designs; it is saving and deleting that are
    // refused.
    signInAs(QStringLiteral("books@demo.test"));
    open();
    kbtest::wait(designer->loadSaved());
    ASSERT_EQ(savedRows(), 1);

    press(QStringLiteral("label-save-design"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return named("kb_permission_auth"); }));
    named<KitButton>(QStringLiteral("kb_permission_auth_cancel"))->click();
    // The first approval has to be gone, or the wait for the second one could be met by it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !named("kb_permission_auth"); }));
    EXPECT_FALSE(named("ask_one_field"));

    press(QStringLiteral("label-saved-delete-0"));
    answer(QStringLiteral("Delete"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return named("kb_permission_auth"); }));
    named<KitButton>(QStringLiteral("kb_permission_auth_cancel"))->click();
    kbtest::processEvents();

    EXPECT_TRUE(sent("POST", QStringLiteral("label-templates")).isEmpty());
    EXPECT_TRUE(sent("DELETE", QStringLiteral("label-templates/1")).isEmpty());
    EXPECT_EQ(backend->labelTemplates(1).size(), 1);
}

TEST_F(LabelDesignerTest, FailuresSayWhyAndKeepTheList)
{
    backend->addDemoLabelTemplate();
    open();
    kbtest::wait(designer->loadSaved());
    ASSERT_EQ(savedRows(), 1);

    // Switched on only after a good load, so that there is a row for the failures to keep.
    backend->setLabelTemplatesFailing(true);
    kbtest::wait(designer->loadSaved());
    EXPECT_EQ(savedRows(), 1); // a failed load keeps the list, silently
    EXPECT_TRUE(snackText().isEmpty());

    // Counted after both loads, so any further GET would be a reload set off by the save.
    const int gets = int(sent("GET", QStringLiteral("label-templates")).size());
    saveAs(QStringLiteral("Mine"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), QStringLiteral("Label designs are unavailable right now."));
    EXPECT_EQ(sent("GET", QStringLiteral("label-templates")).size(), gets); // no reload

    press(QStringLiteral("label-saved-delete-0"));
    answer(QStringLiteral("Delete"));
    // The failed save left the same text, so the message alone could be met too early; the
    // recorded DELETE shows that this step took place.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return sent("DELETE", QStringLiteral("label-templates/1")).size() == 1 &&
               snackText() == QStringLiteral("Label designs are unavailable right now.");
    }));
    EXPECT_EQ(savedRows(), 1);
}

// The row follows the reloaded list and not the DELETE's own answer: a 200 with success true, then
// a list that still holds the design, leaves the row in place and shows no message.
TEST_F(LabelDesignerTest, ADeletedDesignGoesOnlyWhenTheBooksNoLongerListIt)
{
    backend->addDemoLabelTemplate();
    open();
    kbtest::wait(designer->loadSaved());
    // The books say yes but keep the design.
    backend->setAnswer(QStringLiteral("label-templates/1"),
                       books::Answer::json(200, QJsonObject{{"success", true}}));
    const int gets = int(sent("GET", QStringLiteral("label-templates")).size());
    press(QStringLiteral("label-saved-delete-0"));
    answer(QStringLiteral("Delete"));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const QList<books::Exchange> reads = sent("GET", QStringLiteral("label-templates"));
        // Exactly one reload, and already answered: the status tells a finished read from one
        // still under way.
        return reads.size() == gets + 1 && reads.last().status == 200;
    }));
    QTest::qWait(100); // the reload's answer reaches the designer
    EXPECT_EQ(savedRows(), 1);
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(LabelDesignerTest, AHungSaveTimesOutAndIsDroppedWithTheDesigner)
{
    open();
    backend->setLabelTemplatesHang(true);
    saveAs(QStringLiteral("Late"));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return sent("POST", QStringLiteral("label-templates")).size() == 1; }));
    // Each poll moves the test clock on by half a second, so the timeout comes without waiting for
    // it in real time.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::milliseconds(500));
        return !snackText().isEmpty();
    }));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Network error: ")))
        << snackText().toStdString();

    // The first message must run out as well, or the check at the end could not tell it from one
    // caused by the second save.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::milliseconds(500));
        return snackText().isEmpty();
    }));
    saveAs(QStringLiteral("Later"));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return sent("POST", QStringLiteral("label-templates")).size() == 2; }));
    // Deleted while its request is still open; the window stays, so a late message would still
    // have a place to appear.
    delete designer;
    // The helpers read this pointer, and the window no longer has the designer to delete.
    designer = nullptr;
    // The save times out after the designer is gone: nothing is shown, nothing reloads.
    for (int i = 0; i < 50; ++i) {
        // 50 steps of 500 ms take the clock 25 seconds on, with events run after each so that a
        // late answer would be delivered.
        kbtest::clock().advance(std::chrono::milliseconds(500));
        kbtest::processEvents();
    }
    EXPECT_TRUE(snackText().isEmpty());
    // Covers the whole test: neither opening the designer nor a save that timed out asks for the
    // list.
    EXPECT_TRUE(sent("GET", QStringLiteral("label-templates")).isEmpty());
}

TEST_F(LabelDesignerTest, UsingASavedDesignTakesItsStockAndDesign)
{
    backend->addDemoLabelTemplate();
    // Starts from another design with a field selected, so that the change of design and the
    // cleared selection both show.
    open(label_template::builtIns()[1]);
    kbtest::wait(designer->loadSaved());
    designer->selectField(0);
    QSignalSpy used(designer, &LabelDesigner::savedDesignUsed);
    press(QStringLiteral("label-saved-use-0"));
    // Checked straight after the click, with no events run in between: the design comes from the
    // list already loaded.
    EXPECT_EQ(used.size(), 1);
    EXPECT_EQ(designer->design().name, QStringLiteral("Shelf edge"));
    EXPECT_EQ(designer->design().fields.size(), 4);
    EXPECT_EQ(designer->stock().id, QStringLiteral("a4_65"));
    // An index kept from the old design would point at an unrelated field of the new one.
    EXPECT_EQ(designer->selectedField(), -1);
    EXPECT_EQ(snackText(), QStringLiteral("Using \"Shelf edge\" — ") + designer->stock().name +
                               QLatin1Char('.'));
}

// Positions and sizes are fractions of the safe area, so a field lies inside while x + w and y + h
// are at most 1. The canvas names its boxes "f" and the field's index: "f3" is fields[3].
TEST_F(LabelDesignerTest, DraggingAndResizingStopAtTheSafeArea)
{
    open();
    LayoutCanvas* canvas = designer->canvas();
    const QPoint price = canvas->boxRect(QStringLiteral("f3"))->center().toPoint();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, price);
    ASSERT_EQ(designer->selectedField(), 3);
    EXPECT_TRUE(named(QStringLiteral("label-field-font-caption")));

    // Dragged far to the left and down: held at x 0 and y 1 - h.
    QTest::mousePress(canvas, Qt::LeftButton, {}, price);
    QTest::mouseMove(canvas, price + QPoint(0, 30));
    QTest::mouseMove(canvas, price + QPoint(-900, 900));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, price + QPoint(-900, 900));
    // A copy, so it has to be read again after each drag.
    LabelField f = designer->design().fields[3];
    EXPECT_NEAR(f.x, 0, 1e-9);
    EXPECT_NEAR(f.y, 1 - f.h, 1e-9);
    // Moving leaves the width alone. At 0.96 wide the field has only 0.04 of sideways play.
    EXPECT_DOUBLE_EQ(f.w, 0.96);

    // Shrunk past nothing: 5 % of the safe area; grown past the edge: up to it.
    const QPoint handle = canvas->handleRect(QStringLiteral("f3"))->center().toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, handle);
    QTest::mouseMove(canvas, handle + QPoint(0, -30));
    QTest::mouseMove(canvas, handle + QPoint(-900, -900));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, handle + QPoint(-900, -900));
    f = designer->design().fields[3];
    EXPECT_NEAR(f.w, 0.05, 1e-9);
    EXPECT_NEAR(f.h, 0.05, 1e-9);
    // The handle moved when the box shrank, so its place is asked for again.
    const QPoint small = canvas->handleRect(QStringLiteral("f3"))->center().toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, small);
    QTest::mouseMove(canvas, small + QPoint(0, 30));
    QTest::mouseMove(canvas, small + QPoint(900, 900));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, small + QPoint(900, 900));
    f = designer->design().fields[3];
    EXPECT_NEAR(f.x + f.w, 1, 1e-9);
    EXPECT_NEAR(f.y + f.h, 1, 1e-9);
}

TEST_F(LabelDesignerTest, PropertiesFollowTheSelectedField)
{
    LabelTemplate design = label_template::retailPriceLabel();
    // Larger than the slider can show, to see that selecting the field does not cut its size down.
    design.fields[3].fontSize = 30;
    open(design);

    designer->selectField(3);
    EXPECT_EQ(named<QLabel>(QStringLiteral("label-field-font-caption"))->text(),
              QStringLiteral("FONT SIZE 30.0 pt"));
    auto* slider = named<QSlider>(QStringLiteral("label-field-font"));
    // The slider counts half points: 48 is 24 pt, and 11 below gives 5.5 pt. The caption still
    // tells the true 30.
    EXPECT_EQ(slider->value(), 48); // 24 pt, the slider's end
    slider->setValue(11);
    EXPECT_DOUBLE_EQ(designer->design().fields[3].fontSize, 5.5);
    QTest::keyClicks(named<QLineEdit>(QStringLiteral("label-field-prefix")),
                     QStringLiteral("Now "));
    EXPECT_EQ(designer->design().fields[3].prefix, QStringLiteral("Now "));

    designer->selectField(2);
    EXPECT_FALSE(named(QStringLiteral("label-field-font")));
    auto* kind = named<QComboBox>(QStringLiteral("label-field-symbology"));
    ASSERT_TRUE(kind);
    kind->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    emit kind->activated(3);
    kbtest::processEvents();
    EXPECT_EQ(designer->design().fields[2].symbology, LabelSymbology::ean13);
    EXPECT_EQ(named<QLabel>(QStringLiteral("label-field-digits"))->text(),
              QStringLiteral("EAN-13 needs exactly 12 digits. Anything else prints as Code 128 "
                             "and is listed after printing."));
    EXPECT_TRUE(named(QStringLiteral("label-field-show-number")));
    // Looked up again, since the change of symbology may have rebuilt the properties.
    kind = named<QComboBox>(QStringLiteral("label-field-symbology"));
    emit kind->activated(9); // QR code
    kbtest::processEvents();
    EXPECT_FALSE(named(QStringLiteral("label-field-show-number")));
    EXPECT_FALSE(named(QStringLiteral("label-field-digits")));

    // To look at: KB_LABEL_DESIGNER_SHOT=dir writes the designer with a QR code selected, then
    // under a dark theme with nothing selected.
    const QString shots = qEnvironmentVariable("KB_LABEL_DESIGNER_SHOT");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(window.grab().save(shots + "/label_designer.png"));
        ThemeApplier::apply(QStringLiteral("stone_gray"));
        kbtest::processEvents();
        designer->selectField(-1);
        kbtest::processEvents();
        EXPECT_TRUE(window.grab().save(shots + "/label_designer_dark.png"));
        ThemeApplier::apply(QStringLiteral("corporate_blue"));
        // Selects the barcode again, because the removal below acts on the selected field.
        designer->selectField(2);
    }

    press(QStringLiteral("label-field-remove"));
    kbtest::processEvents();
    // Four fields less the barcode at index 2; the price moves down from index 3 to 2 and is still
    // found by its type.
    EXPECT_EQ(designer->design().fields.size(), 3);
    EXPECT_EQ(designer->selectedField(), -1);
    EXPECT_TRUE(named(QStringLiteral("label-outline")));
    EXPECT_FALSE(designer->designUses(LabelFieldType::barcode));
    EXPECT_TRUE(designer->designUses(LabelFieldType::price));
    // False when there was nothing to clear; with a field selected it returns true, as the next
    // test shows.
    EXPECT_FALSE(designer->clearSelection());
}

TEST_F(LabelDesignerTest, AddingAndStartingFromABuiltIn)
{
    open(LabelTemplate{});
    // Attached after opening, so it counts only the changes made from here on.
    QSignalSpy changed(designer, &LabelDesigner::designChanged);
    press(QStringLiteral("label-add-price"));
    ASSERT_EQ(designer->design().fields.size(), 1);
    EXPECT_EQ(designer->selectedField(), 0);
    EXPECT_EQ(designer->design().fields[0], newLabelField(LabelFieldType::price));
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(designer->clearSelection());
    EXPECT_EQ(designer->selectedField(), -1);

    designer->selectField(0);
    // A built-in replaces the whole design and clears the selection but keeps the stock, whereas a
    // saved design brings its own.
    press(QStringLiteral("label-builtin-2"));
    EXPECT_EQ(designer->design(), label_template::builtIns()[2]);
    EXPECT_EQ(designer->selectedField(), -1);
    EXPECT_EQ(designer->stock(), LabelStock::defaultStock());
}

} // namespace
