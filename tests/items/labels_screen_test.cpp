// The label wizard on screen against the books stand-in's demo catalogue: searching and queuing,
// opening from a document, restoring, Escape, the sheet preview and the three ways a run ends.
#include "../ledger/ledger_books_fixture.h"
#include "../pdf_core/document_printer_fixture.h"

#include "functions/data_last_synced.h"
#include "retail/inventory/label_designer.h"
#include "retail/inventory/labels_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/print/label_preview.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/retail_workspace.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the label wizard as a user would and reads the outcome from its state, its snack
// messages, the PDFs in a test Downloads folder and the jobs recorded by scripted printer
// programs. Set-up syncs the demo catalogue into the local database and points saving and printing
// at folders under the test home. A test then calls open(), moves between steps with goToStep(),
// fills the queue by type() or addItem(), and ends with run(). open() has to come before type()
// and run(), because both act on the screen it stores. Folders, printer programs and the
// environment variable belong to the whole process, so tear-down puts them back.
class LabelsScreenTest : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the rest uses its window and signed-in session;
        // TearDown mirrors this by calling the base last.
        SignedInBooksTest::SetUp();
        window.resize(1200, 760);
        // The café's catalogue, as the till downloads it.
        DataLastSynced sync;
        // Waited for, because variationOf() and the searches need the products to be in the local
        // database already.
        kbtest::wait(sync.getDataToLocalDB());
        downloads = QDir(kbtest::home()).filePath(QStringLiteral("Downloads"));
        QDir().mkpath(downloads);
        retail_pdf_open::setFolders(downloads, downloads, kbtest::home());
        state = QDir(kbtest::home()).filePath(QStringLiteral("cups"));
        // setTools() is handed only the two program paths, so the state folder is passed through
        // the environment. recordedJobs() later reads the same folder.
        qputenv(cups_tools::kStateVariable, state.toLocal8Bit());
        // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(cups_tools::Script{}.write(state));
        DocumentPrinter::setTools({cups_tools::lpstatProgram(), cups_tools::lpProgram()});
    }

    void TearDown() override
    {
        // The screen goes before the folders and tools it may use are reset. If a test has already
        // deleted it, the pointer is null and this delete does nothing.
        delete screen.data();
        DocumentPrinter::setTools({});
        retail_pdf_open::setFolders({}, {}, {});
        qunsetenv(cups_tools::kStateVariable);
        SignedInBooksTest::TearDown();
    }

    // Makes a screen on the fixture's window and returns once it has both listed the printers and
    // restored the stored choice. Waiting for both keeps a late restore from overwriting what a
    // test sets next. The spies are attached after show(), so the two signals must come later from
    // the event loop; one emitted in the constructor would be missed and the wait would fail.
    LabelsScreen* open(QList<LabelInitialItem> lines = {})
    {
        screen = new LabelsScreen(std::move(lines), &window);
        screen->resize(window.size());
        screen->show();
        QSignalSpy printers(screen.data(), &LabelsScreen::printersLoaded);
        QSignalSpy restored(screen.data(), &LabelsScreen::restored);
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(kbtest::waitUntil([&] { return printers.size() && restored.size(); }));
        return screen;
    }

    // Types `text` into the search and waits for its answer.
    void type(const QString& text)
    {
        // The spy exists before the text changes, so an answer given at once is counted too. It
        // counts any search that ends, so a search still under way from before could end the wait
        // early. A failed ASSERT below leaves only this helper, not the calling test.
        QSignalSpy searched(screen.data(), &LabelsScreen::searched);
        screen->searchField()->setText(text);
        ASSERT_TRUE(kbtest::waitUntil([&] { return searched.size() > 0; }));
    }

    // Clicks Print or Download on the print step and waits for `generated`. That signal also ends
    // a refused run, which is why the tests for an empty queue and a failed save can use this
    // helper. It does not suit a run that stops at a dialog, because nothing here would answer it.
    void run(bool print)
    {
        QSignalSpy done(screen.data(), &LabelsScreen::generated);
        // Lets the step that was just opened settle before its button is looked up and clicked.
        kbtest::processEvents();
        RButton* button = shown<RButton>(screen, print ? "labelsPrint" : "labelsDownload");
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return done.size() > 0; }));
    }

    // Gives bare file names, so a caller that opens one has to join it to `downloads`. The pattern
    // leaves other files in the folder out of the count.
    QStringList savedPdfs() const
    {
        return QDir(downloads).entryList({QStringLiteral("labels-*.pdf")}, QDir::Files);
    }

    // Looks up the lowest variation id of the product with exactly this name, so a product with
    // several variations gives the same one each time. Returns 0 when there is none; callers
    // assert on that before using the id.
    qint64 variationOf(const QString& product)
    {
        LocalDB db;
        const auto rows = kbtest::wait(db.getDataTable(
            QStringLiteral("SELECT v.id FROM variations v JOIN products p ON p.id = v.product_id "
                           "WHERE p.name = ? ORDER BY v.id LIMIT 1"),
            {product}));
        return rows.value.isEmpty() ? 0 : rows.value.first().value("id").toLongLong();
    }

    // A QPointer turns null when the screen is destroyed, which lets a test delete the screen
    // itself without TearDown deleting it twice.
    QPointer<LabelsScreen> screen;
    QString downloads;
    QString state;
};

TEST_F(LabelsScreenTest, QueuesADemoItemBySearchAndSavesItsPdf)
{
    // The inventory module's labels page is the wizard, with no items.
    RetailNavState nav;
    // Goes through the workspace's own routing instead of constructing the screen, so a changed
    // tab key or a different page behind it fails here.
    const RetailScreenChoice choice =
        RetailWorkspace::_tabScreen(RetailModule::inventory, QStringLiteral("labels"), {});
    std::unique_ptr<QWidget> page(RetailWorkspace::screenFor(choice, &nav));
    // The checked cast has to pass before the unchecked one on the next line may be used.
    ASSERT_TRUE(qobject_cast<LabelsScreen*>(page.get()));
    EXPECT_TRUE(static_cast<LabelsScreen*>(page.get())->wizard().items.isEmpty());
    page.reset();

    open();
    EXPECT_EQ(screen->wizard().step, LabelsWizard::stockStep);
    // With nothing stored yet, these are the defaults that the restore test also falls back to.
    EXPECT_EQ(screen->wizard().stock.id, "a4_65");
    EXPECT_EQ(screen->wizard().design.name, "Retail price label");

    screen->goToStep(LabelsWizard::itemsStep);
    // One letter gives no results although "Flat White" begins with it. The search still has to
    // answer with its signal, or type() would time out.
    type(QStringLiteral("f"));
    EXPECT_TRUE(screen->wizard().results.isEmpty());
    type(QStringLiteral("flat whi"));
    ASSERT_FALSE(screen->wizard().results.isEmpty());
    EXPECT_EQ(screen->wizard().results.first().value("pname"), "Flat White");
    // Enter, as a scanner ends its code, queues the first result; again adds a copy.
    QTest::keyClick(screen->searchField(), Qt::Key_Return);
    // The field empties itself after Enter, so the next scanned code does not get appended to the
    // last one.
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    type(QStringLiteral("flat whi"));
    QTest::keyClick(screen->searchField(), Qt::Key_Return);
    // The second Enter found the variation already queued and raised its copies from 1 to 2
    // instead of adding another line.
    ASSERT_EQ(screen->wizard().items.size(), 1);
    EXPECT_EQ(screen->wizard().items[0].productName, "Flat White");
    EXPECT_EQ(screen->wizard().items[0].copies, 2);

    screen->goToStep(LabelsWizard::printStep);
    run(false);
    const QStringList saved = savedPdfs();
    // The snack text is printed on failure because it carries the reason a save was refused.
    ASSERT_EQ(saved.size(), 1) << snackText().toStdString();
    QFile pdf(QDir(downloads).filePath(saved.first()));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");
    EXPECT_EQ(snackText(), "2 label(s) saved to your Downloads folder.");
    // The run stored the stock and design for the next opening.
    const QString stored = kbtest::prefs().getString(LabelsScreen::kStockKey).value_or(QString());
    EXPECT_EQ(LabelStock::fromJson(QJsonDocument::fromJson(stored.toUtf8()).object()).id, "a4_65");
}

// The queue sizes are worked out from the number of results found, so the test holds if the demo
// catalogue gains another latte.
TEST_F(LabelsScreenTest, AddAllAndTheCopiesField)
{
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("latte"));
    const int found = int(screen->wizard().results.size());
    // At least two lines are needed, so that changing one can be told apart from changing them
    // all.
    ASSERT_GE(found, 2);
    kbtest::processEvents();
    EXPECT_EQ(shown<RButton>(screen, "labelsAddAll")->label(),
              QStringLiteral("Add all %1").arg(found));
    // The count in this field applies to each line that "Add all" queues: two results would give 2
    // lines and 50 labels.
    screen->eachField()->setText(QStringLiteral("25"));
    QTest::mouseClick(shown<RButton>(screen, "labelsAddAll"), Qt::LeftButton);
    ASSERT_EQ(screen->wizard().items.size(), found);
    EXPECT_EQ(screen->wizard().totalLabels(), 25 * found);

    // Typing sets the copies as it goes; an empty field left keeps them, Enter on it makes 0.
    const qint64 first = screen->wizard().items[0].variationId;
    kbtest::processEvents();
    QLineEdit* copies = screen->copiesField(first);
    ASSERT_TRUE(copies && copies->isVisible());
    // Selecting first makes the typed 7 replace the old 25; otherwise the digit would be added to
    // it.
    copies->selectAll();
    QTest::keyClicks(copies, QStringLiteral("7"));
    EXPECT_EQ(screen->wizard().items[0].copies, 7);
    // The total follows each keystroke. With two lines it is 7 + 25 × 1 = 32.
    EXPECT_EQ(shown<QLabel>(screen, "labelsTotal")->text(),
              QStringLiteral("%1 label(s)").arg(7 + 25 * (found - 1)));
    copies->clear();
    // Emitted by hand to stand for leaving the field, since no focus change happens here. The
    // empty text is then replaced by the 7 that was kept.
    emit copies->editingFinished();
    EXPECT_EQ(screen->wizard().items[0].copies, 7);
    EXPECT_EQ(copies->text(), "7");
    copies->clear();
    // QLineEdit emits returnPressed and then editingFinished for this key, so the 0 must survive
    // the handling that put the 7 back above.
    QTest::keyClick(copies, Qt::Key_Return);
    EXPECT_EQ(screen->wizard().items[0].copies, 0);
    QTest::mouseClick(shown<RButton>(screen, "labelsFewer"), Qt::LeftButton);
    // Zero is the floor: "fewer" on a line without copies must not make the count negative.
    EXPECT_EQ(screen->wizard().items[0].copies, 0);

    QTest::mouseClick(shown<RButton>(screen, "labelsRemove"), Qt::LeftButton);
    EXPECT_EQ(screen->wizard().items.size(), found - 1);
    // The lookup gives null for a line that is gone, not a leftover field.
    EXPECT_EQ(screen->copiesField(first), nullptr);
}

TEST_F(LabelsScreenTest, AStaleSearchAnswerIsDropped)
{
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    // One spy covers both searches, so the count below shows whether the older one also reported
    // an answer.
    QSignalSpy searched(screen.data(), &LabelsScreen::searched);
    // Two searches under way at once: only the newer one's answer is shown.
    screen->searchField()->setText(QStringLiteral("latte"));
    // Set without waiting, unlike type(), so that the first search is still open when the second
    // begins.
    screen->searchField()->setText(QStringLiteral("mocha"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return searched.size() > 0; }));
    // Gives a late answer to the older search a chance to arrive before the count is checked.
    kbtest::processEvents();
    // A dropped answer must not emit the signal either, since listeners would take it for the
    // current result.
    EXPECT_EQ(searched.size(), 1);
    ASSERT_FALSE(screen->wizard().results.isEmpty());
    for (const QVariantMap& r : screen->wizard().results) {
        EXPECT_EQ(r.value("pname"), "Mocha");
    }
}

// Opens labels from document lines by way of the navigation's drill stack. No workspace is shown
// in this test, so it calls the drill's builder itself and gives the result a parent.
TEST_F(LabelsScreenTest, ADocumentOpensOnItemsAndNamesTheLinesNotInTheCatalogue)
{
    const qint64 latte = variationOf(QStringLiteral("Latte"));
    const qint64 mocha = variationOf(QStringLiteral("Mocha"));
    ASSERT_TRUE(latte && mocha);
    // The three lines cover a fractional quantity with a lot number, an id that the catalogue does
    // not hold, and a plain line.
    const QVariantList lines{
        QVariantMap{{"variation_id", latte}, {"quantity", 2.5}, {"lot_number", "L1"}},
        QVariantMap{{"variation_id", 987654}, {"quantity", 1}},
        QVariantMap{{"variation_id", mocha}, {"quantity", 3}}};
    RetailNavState nav;
    // openLabelsForLines() is given only a widget, so the navigation state has to be attached to
    // the window for the drill to land in it.
    RetailNavScope::attach(&window, &nav);
    labels_screen::openLabelsForLines(&window, lines, QStringLiteral("Labels · B-7"));
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Labels · B-7");
    screen = qobject_cast<LabelsScreen*>(nav.topDrill().build());
    ASSERT_TRUE(screen);
    // The window takes ownership, and the screen's messages can then be read through the window
    // like those of the other tests.
    screen->setParent(&window);
    screen->show();
    // Attached after the screen is built, so the loading must finish later from the event loop and
    // not inside the constructor.
    QSignalSpy loaded(screen.data(), &LabelsScreen::initialLoaded);
    ASSERT_TRUE(kbtest::waitUntil([&] { return loaded.size() > 0; }));
    EXPECT_EQ(screen->wizard().step, LabelsWizard::itemsStep);
    ASSERT_EQ(screen->wizard().items.size(), 2);
    // A quantity of 2.5 becomes 3 copies, as copies are whole labels. The unknown line is left out
    // and the other two keep their order, so Mocha moves up to index 1.
    EXPECT_EQ(screen->wizard().items[0].copies, 3);
    EXPECT_EQ(screen->wizard().items[0].batch, "L1");
    EXPECT_EQ(screen->wizard().items[1].productName, "Mocha");
    EXPECT_EQ(snackText(), "1 line(s) of the bill are not in this computer's catalogue yet — "
                           "sync, then add them by search.");

    labels_screen::openLabelsForLines(&window, {QVariantMap{{"quantity", 2}}}, "Labels · Bill");
    // A line without a variation id cannot be labelled, so no second page is pushed and the count
    // stays at 1.
    EXPECT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(snackText(), "This document has no items to label.");
    // `nav` lives on this test's stack while the window belongs to the fixture, so it is detached
    // before it goes out of scope.
    RetailNavScope::attach(&window, nullptr);
}

TEST_F(LabelsScreenTest, RestoresTheStoredChoiceUnlessTheUserChoseFirst)
{
    LabelTemplate stored = LabelTemplate();
    stored.name = QStringLiteral("Shelf strip");
    // Writes the same form the screen reads: compact JSON kept as a string.
    const auto text = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    // The writes are waited for, so the screen opened next cannot read the preferences before they
    // are there.
    kbtest::wait(kbtest::prefs().setString(LabelsScreen::kStockKey,
                                           text(LabelStock::preset("a4_14")->toJson())));
    kbtest::wait(kbtest::prefs().setString(LabelsScreen::kDesignKey, text(stored.toJson())));
    open();
    EXPECT_EQ(screen->wizard().stock.id, "a4_14");
    EXPECT_EQ(screen->wizard().design.name, "Shelf strip");
    EXPECT_EQ(screen->designer()->design().name, "Shelf strip");
    delete screen.data();

    // A stock chosen before the restore answers stays.
    screen = new LabelsScreen({}, &window);
    QSignalSpy restored(screen.data(), &LabelsScreen::restored);
    screen->chooseStock(*LabelStock::preset("us_30"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return restored.size() > 0; }));
    EXPECT_EQ(screen->wizard().stock.id, "us_30");
    // Stock and design are decided separately: the chosen stock stays while the untouched design
    // still comes from the preferences.
    EXPECT_EQ(screen->wizard().design.name, "Shelf strip");
    delete screen.data();

    // Text that is not JSON keeps the defaults, the design's too.
    kbtest::wait(kbtest::prefs().setString(LabelsScreen::kStockKey, QStringLiteral("{oops")));
    open();
    EXPECT_EQ(screen->wizard().stock.id, "a4_65");
    // Only the stock text was spoiled, yet the design falls back as well, so a restore with one
    // unreadable half applies neither.
    EXPECT_EQ(screen->wizard().design.name, "Retail price label");
}

TEST_F(LabelsScreenTest, ACustomSizeBecomesTheStockAndIsStored)
{
    open();
    kbtest::processEvents();
    RButton* create = shown<RButton>(screen, "labelsCustomSize");
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    // Searches from the window, because the size dialog is not looked for inside the screen. The
    // result is null until the dialog exists, which the wait below relies on.
    const auto box = [this](const char* key) {
        return window.findChild<QLineEdit*>(QStringLiteral("custom-stock-") + key);
    };
    ASSERT_TRUE(kbtest::waitUntil([&] { return box("lw") != nullptr; }));
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("custom-stock-roll")),
                      Qt::LeftButton);
    for (const auto& [key, typed] : {std::pair{"lw", "50.8"}, std::pair{"lh", "25.4"},
                                     std::pair{"cols", "3"}, std::pair{"gx", "2.4"}}) {
        // Emptied first, so the typed number does not get added to a preset one.
        box(key)->clear();
        QTest::keyClicks(box(key), QString::fromLatin1(typed));
    }
    window.findChild<KitButton*>(QStringLiteral("custom-stock-use"))->click();
    // No stock was stored before, so the key's appearance marks the save. No print run is needed
    // for a custom size to be kept.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return kbtest::prefs().getString(LabelsScreen::kStockKey).has_value(); }));
    EXPECT_EQ(screen->wizard().stock.name, "Custom · 50.8 × 25.4 mm · 3 across");
    // The roll's width is worked out from the typed values: 3 × 50.8 plus 2 gaps of 2.4 gives
    // 157.2. The comparison allows for floating-point rounding.
    EXPECT_NEAR(screen->wizard().stock.pw, 157.2, 1e-9);
    // The designer holds a stock of its own, which must be the same as the wizard's or designs
    // would be drawn at the old size.
    EXPECT_EQ(screen->designer()->stock(), screen->wizard().stock);
    const QString stored = *kbtest::prefs().getString(LabelsScreen::kStockKey);
    // Reading the stored text back has to give an equal stock, so no field may get lost in the
    // JSON.
    EXPECT_EQ(LabelStock::fromJson(QJsonDocument::fromJson(stored.toUtf8()).object()),
              screen->wizard().stock);
    kbtest::processEvents();
    EXPECT_EQ(shown<QLabel>(screen, "labelsStockSummary")->text(), "50.8 × 25.4 mm · roll");
    bool customTile = false;
    for (QWidget* tile : screen->findChildren<QWidget*>("labelsStockTile")) {
        // Visibility is asked relative to the screen, so hidden leftover tiles do not count.
        customTile |= tile->isVisibleTo(screen) && tile->property("stockId") == "custom";
    }
    EXPECT_TRUE(customTile);
}

// wizardBack() tells whether it used the key press. False on the first step lets the caller handle
// Escape itself.
TEST_F(LabelsScreenTest, EscapeClearsTheDesignSelectionThenStepsBack)
{
    open();
    EXPECT_FALSE(screen->wizardBack());
    screen->goToStep(LabelsWizard::designStep);
    screen->designer()->selectField(0);
    EXPECT_TRUE(screen->wizardBack());
    // -1 stands for no selection. The first press only clears it and must leave the step alone;
    // the second one moves back.
    EXPECT_EQ(screen->designer()->selectedField(), -1);
    EXPECT_EQ(screen->wizard().step, LabelsWizard::designStep);
    EXPECT_TRUE(screen->wizardBack());
    EXPECT_EQ(screen->wizard().step, LabelsWizard::stockStep);
    EXPECT_FALSE(screen->wizardBack());
}

TEST_F(LabelsScreenTest, PreviewSkipsUsedPositions)
{
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("latte"));
    ASSERT_FALSE(screen->wizard().results.isEmpty());
    screen->addItem(screen->wizard().results.first(), 10);
    // Skipping 3 leaves indexes 0 to 2 empty, so the 10 labels take indexes 3 to 12 and index 13
    // is the first free one.
    screen->setSkip(3);
    screen->goToStep(LabelsWizard::previewStep);
    kbtest::processEvents();
    auto* sheet = shown<LabelSheetPreview>(screen);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->labelAt(0) || sheet->labelAt(1) || sheet->labelAt(2));
    ASSERT_TRUE(sheet->labelAt(3));
    EXPECT_EQ(sheet->labelAt(3)->item(), screen->wizard().items[0]);
    // The fourth position: column 3 of the first row.
    EXPECT_EQ(sheet->labelAt(3)->pos(), sheet->positionBox(3).topLeft().toPoint());
    EXPECT_TRUE(sheet->labelAt(12));
    EXPECT_FALSE(sheet->labelAt(13));
    EXPECT_EQ(shown<QLabel>(screen, "labelsPreviewTitle")->text(), "Page 1 of 1");
    // Positions are counted from 1 in the text but from 0 in labelAt(), so a skip of 3 reads as
    // position 4.
    EXPECT_EQ(shown<QLabel>(screen, "labelsSkipText")->text(), "Starts at position 4 of 65");
    // A picture of the step for the README's command.
    if (const QString dir = qEnvironmentVariable("KB_LABELS_SHOT"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window.grab().save(QDir(dir).filePath(QStringLiteral("labels_preview.png"))));
    }
}

TEST_F(LabelsScreenTest, PrintsStraightToTheChosenLabelPrinterAtActualSize)
{
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("mocha"));
    ASSERT_FALSE(screen->wizard().results.isEmpty());
    screen->addItem(screen->wizard().results.first(), 3);
    screen->goToStep(LabelsWizard::printStep);
    kbtest::processEvents();
    auto* printers = shown<QComboBox>(screen, "labelsPrinter");
    ASSERT_TRUE(printers);
    // The viewer entry is always first, so the queues reported by the printer program start at
    // index 1, with the default one marked.
    EXPECT_EQ(printers->itemText(0), "Open as a PDF to print");
    EXPECT_EQ(printers->itemText(1), "Office_Laser (default)");
    // Waited for, because the choice is stored and the next check reads it back from the
    // preferences.
    kbtest::wait(screen->chooseLabelPrinter(QStringLiteral("zebra_GK420")));
    EXPECT_EQ(kbtest::wait(DocumentPrinter::loadLabel()),
              (DocumentPrinterConfig{QStringLiteral("zebra_GK420"), true, 1}));
    run(true);
    const QList<cups_tools::RecordedJob> jobs = cups_tools::recordedJobs(state);
    ASSERT_EQ(jobs.size(), 1);
    const QStringList argv = jobs[0].argv;
    // One copy of the file is asked for although there are 3 labels, since the copies are already
    // laid out inside the PDF. Scaling is turned off because a page fitted to the paper would
    // shift the labels off their positions.
    EXPECT_EQ(argv.mid(0, 6),
              (QStringList{"-d", "zebra_GK420", "-n", "1", "-o", "print-scaling=none"}));
    EXPECT_TRUE(QFileInfo(argv.last()).fileName().startsWith("labels-"));
    EXPECT_TRUE(argv.last().endsWith(".pdf"));
    EXPECT_TRUE(jobs[0].file.startsWith("%PDF"));
    EXPECT_EQ(snackText(), "3 label(s) sent to zebra_GK420.");
    // A direct print must leave no file in Downloads.
    EXPECT_TRUE(savedPdfs().isEmpty());
    // "Download PDF" saves even with a printer chosen, and prints nothing.
    run(false);
    EXPECT_EQ(savedPdfs().size(), 1);
    // The job recorded by the earlier print is still the only one, so the download sent nothing.
    EXPECT_EQ(cups_tools::recordedJobs(state).size(), 1);

    // Back to the viewer: stored off, without a name.
    kbtest::wait(screen->chooseLabelPrinter(QString()));
    EXPECT_EQ(kbtest::wait(DocumentPrinter::loadLabel()),
              (DocumentPrinterConfig{QString(), false, 1}));
}

TEST_F(LabelsScreenTest, AFailedSaveIsSaidEvenWithBarcodeWarnings)
{
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("latte"));
    ASSERT_FALSE(screen->wizard().results.isEmpty());
    // Works on a copy of a real search result with its SKU blanked, which leaves the label without
    // a number for its barcode.
    QVariantMap row = screen->wizard().results.first();
    row.insert("sub_sku", QString());
    screen->addItem(row, 2);
    screen->goToStep(LabelsWizard::printStep);
    // Downloads that cannot be written: a plain file stands where the folder should be.
    const QString blocked = QDir(kbtest::home()).filePath(QStringLiteral("not-a-folder"));
    QFile block(blocked);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // A folder below a plain file cannot be created, so the save fails whatever rights the test
    // runs with.
    retail_pdf_open::setFolders(blocked + "/x", blocked + "/x", kbtest::home());
    run(false);
    EXPECT_EQ(snackText(), "Could not save the PDF.");
    // The warnings appear beside the failure message, so neither may replace the other.
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QLabel>(&window, "labelsWarningsTitle"); }));
    EXPECT_EQ(shown<QLabel>(&window, "labelsWarningsTitle")->text(),
              "2 label(s) printed — 2 to check");
    int lines = 0;
    // Only the ending is compared, as the text before it differs by line. Two copies of the one
    // product give two warnings, one for each label.
    for (QLabel* l : window.findChildren<QLabel*>("labelsWarning")) {
        lines += l->text().endsWith("No barcode number — label printed without one") ? 1 : 0;
    }
    EXPECT_EQ(lines, 2);
}

// Opening, searching and queuing work without the right; the approval is asked for only when the
// PDF is to be made.
TEST_F(LabelsScreenTest, WithoutTheLabelsRightNothingIsBuilt)
{
    signInAs(QStringLiteral("books@demo.test"));
    open();
    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("mocha"));
    screen->addItem(screen->wizard().results.first(), 1);
    screen->goToStep(LabelsWizard::printStep);
    // Does not use run(), which would wait for `generated` while the approval dialog is still
    // waiting for an answer.
    QSignalSpy done(screen.data(), &LabelsScreen::generated);
    kbtest::processEvents();
    QTest::mouseClick(shown<RButton>(screen, "labelsDownload"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QWidget>(&window, "kb_permission_auth"); }));
    window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"))->click();
    // Cancelling must still end the run with the signal, or whatever waits for it would hang.
    ASSERT_TRUE(kbtest::waitUntil([&] { return done.size() > 0; }));
    EXPECT_TRUE(savedPdfs().isEmpty());
    // Stock and design are stored only by a run that goes ahead, so a refused one leaves the
    // preferences untouched.
    EXPECT_FALSE(kbtest::prefs().contains(LabelsScreen::kStockKey));
}

TEST_F(LabelsScreenTest, AnEmptyQueueOrAnOverrunningLayoutIsRefused)
{
    open();
    screen->goToStep(LabelsWizard::printStep);
    run(true);
    EXPECT_EQ(snackText(), "Add at least one product first, with a count above 0.");
    EXPECT_EQ(shown<QLabel>(screen, "labelsPrintTotal")->text(), "0 label(s) · 0 page(s)");

    screen->goToStep(LabelsWizard::itemsStep);
    type(QStringLiteral("mocha"));
    screen->addItem(screen->wizard().results.first(), 1);
    // Five columns of 40 already take 200 of the 210 page width, and the 10 and 2.5 passed after
    // the page size push the row past the edge.
    screen->chooseStock(
        LabelStock::custom(LabelMedia::sheet, 40, 20, 5, 1, 210, 297, 10, 0, 2.5, 0));
    screen->goToStep(LabelsWizard::printStep);
    kbtest::processEvents();
    // The notice is on the step before anything is clicked; the button then refuses with a message
    // as well.
    EXPECT_TRUE(shown<QLabel>(screen, "labelsOverrun"));
    run(true);
    EXPECT_EQ(snackText(),
              "That label layout does not fit the page — check the size, columns and margins.");
    // Covers both refusals above: neither one reached the printer program.
    EXPECT_TRUE(cups_tools::recordedJobs(state).isEmpty());
}

} // namespace
