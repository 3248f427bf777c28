// The cheque layout designer driven as a user would: dragging fields on the canvas, switching
// styles, the shift entries, Reset, Cancel, Save and the sample on plain paper.

#include "pdf_flow_fixture.h"
#include "retail/print/cheque_dialogs.h"
#include "retail/print/cheque_layout_designer.h"
#include "retail/widgets/layout_canvas.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoroSignal>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Stands in for the program that shows a finished PDF. The bytes are recorded before the first
// suspension, so a test can see the PDF arrive while the designer is still waiting for this task.
// With a gate, the task ends on the timer's timeout or after twenty seconds; without one it ends
// at once. Both pointers must outlive the task.
QCoro::Task<void> keepPdf(QList<QByteArray>* into, QTimer* gate, QByteArray bytes)
{
    into->append(bytes);
    if (gate) {
        co_await qCoro(gate, &QTimer::timeout, std::chrono::seconds(20));
    }
}

// Lets a plain test body start the dialog and poll a flag. QCoro runs the coroutine up to its
// first suspension and lets it go on when the returned task is dropped, so `done` must stay alive
// until the dialog has closed.
QCoro::Task<void> runSetup(QWidget* context, bool* done)
{
    co_await showChequeSetupDialog(QPointer<QWidget>(context), {});
    *done = true;
}

// `out` stays empty while the dialog is open, which keeps "not answered yet" apart from an answer
// of false.
QCoro::Task<void> runDesigner(QWidget* context, ChequePdfOpener open, std::optional<bool>* out)
{
    *out = co_await openChequeLayoutDesigner(context, std::move(open));
}

class ChequeDesigner : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1100, 860);
        window.show();
    }

    // Opens the designer over the window; its answer lands in `answer`.
    void open()
    {
        // A test may open the designer more than once. A leftover answer would let close() return
        // before the new dialog has replied.
        answer.reset();
        // holdPdf is read when a PDF is handed over, not when the designer opens. The lambda only
        // passes pointers to fixture members on to keepPdf, so the suspended task does not depend
        // on the lambda's captures.
        ChequePdfOpener opener = [this](QByteArray bytes) {
            return keepPdf(&pdfs, holdPdf ? &gate : nullptr, bytes);
        };
        runDesigner(&window, opener, &answer);
        // A failed ASSERT here leaves only open(), not the test that called it.
        ASSERT_TRUE(kbtest::waitUntil([&] { return find<QWidget>("cheque-designer") != nullptr; }));
        kbtest::processEvents();
    }

    // Searches the window's whole widget tree by object name. The result is null when the name is
    // absent or the widget is not a T.
    template <typename T> T* find(const QString& name) { return window.findChild<T*>(name); }

    // The canvas carries the name of the layout on show, voucher for the three sheet styles and
    // single for the other. Fetch it again after a style switch instead of keeping the pointer.
    LayoutCanvas* canvas()
    {
        auto* c = find<LayoutCanvas>("cheque-designer-canvas-voucher");
        return c ? c : find<LayoutCanvas>("cheque-designer-canvas-single");
    }

    // Looks in the layout on show only, and returns null for an id that layout does not have.
    std::shared_ptr<LayoutBox> box(const QString& id)
    {
        for (const auto& b : canvas()->config().boxes) {
            if (b->id == id) {
                return b;
            }
        }
        return nullptr;
    }

    QString selectedLine() { return find<QLabel>("cheque-designer-selected")->text(); }

    void click(const QString& name)
    {
        auto* w = find<QWidget>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        kbtest::processEvents();
    }

    // `by` is in widget pixels, not millimetres. Both moves are measured from the press point, so
    // the detour of 30 pixels down is not added to the result: with (40, 0) the pointer ends level
    // with where it began. With snap on, the box may settle on the grid instead of exactly under
    // the pointer.
    void dragBox(const QString& id, QPoint by)
    {
        LayoutCanvas* c = canvas();
        const QPoint from = c->boxRect(id)->center().toPoint();
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        QTest::mouseMove(c, from + QPoint(0, 30));
        QTest::mouseMove(c, from + by);
        QTest::mouseRelease(c, Qt::LeftButton, {}, from + by);
        kbtest::processEvents();
    }

    // Clicks a closing button and waits for the designer's answer.
    bool close(const QString& name)
    {
        click(name);
        EXPECT_TRUE(kbtest::waitUntil([&] { return answer.has_value(); }));
        // The answer can come before the widget is gone. Waiting for both keeps a following open()
        // from finding the old dialog and taking it for the new one.
        EXPECT_TRUE(kbtest::waitUntil([&] { return find<QWidget>("cheque-designer") == nullptr; }));
        return answer.value_or(false);
    }

    QJsonObject stored() const
    {
        const QString text =
            kbtest::prefs().getString(QStringLiteral("retail_cheque_setup")).value_or(QString());
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // Replaces the whole stored setup and waits for the write, so call it before open() for the
    // designer to start from these values.
    void store(const QJsonObject& setup)
    {
        kbtest::wait(kbtest::prefs().setString(
            QStringLiteral("retail_cheque_setup"),
            QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact))));
    }

    QWidget window;
    std::optional<bool> answer;
    QList<QByteArray> pdfs;
    bool holdPdf = false;
    // Start it only once the PDF is in `pdfs`. By then keepPdf is listening for the timeout; an
    // earlier one would be missed and the task would sit out its twenty seconds.
    QTimer gate;
};

TEST_F(ChequeDesigner, OpensOnDefaultsAndDescribesThePickedField)
{
    open();
    auto* top = find<RFilterChip>("cheque-designer-stock-top");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isSelected());
    EXPECT_FALSE(find<RFilterChip>("cheque-designer-stock-single")->isSelected());
    ASSERT_NE(find<LayoutCanvas>("cheque-designer-canvas-voucher"), nullptr);
    QStringList ids;
    for (const auto& b : canvas()->config().boxes) {
        ids << b->id;
    }
    EXPECT_EQ(ids,
              (QStringList{"date", "payee", "amount", "words", "memo", "address", "signature"}));
    EXPECT_DOUBLE_EQ(canvas()->config().pageWidth, 215.9);
    EXPECT_EQ(selectedLine(), "Click a field to see where it sits.");
    EXPECT_TRUE(find<QCheckBox>("cheque-designer-snap")->isChecked());
    EXPECT_EQ(find<QComboBox>("cheque-designer-grid")->currentText(), "1 mm");
    EXPECT_EQ(find<QLineEdit>("cheque-designer-nudge_x")->text(), "0");

    QTest::mouseClick(canvas(), Qt::LeftButton, {}, canvas()->boxRect("payee")->center().toPoint());
    kbtest::processEvents();
    EXPECT_EQ(selectedLine(), "Pay to the order of: 36 mm across, 34 mm down, 110 × 6 mm");
    // The grid and snap switches reach the canvas.
    auto* grid = find<QComboBox>("cheque-designer-grid");
    EXPECT_EQ(grid->count(), 3);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand.
    grid->setCurrentIndex(1);
    emit grid->activated(1);
    EXPECT_DOUBLE_EQ(canvas()->config().grid, 2.5);
    EXPECT_TRUE(canvas()->config().snap);
    // To look at: KB_DESIGNER_SHOT=dir writes the window as it stands, on the sheet and on the
    // single cheque.
    const QString shots = qEnvironmentVariable("KB_DESIGNER_SHOT");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(window.grab().save(shots + "/cheque_designer_sheet.png"));
        click("cheque-designer-stock-single");
        EXPECT_TRUE(window.grab().save(shots + "/cheque_designer_single.png"));
    }
    EXPECT_FALSE(close("cheque-designer-cancel"));
}

TEST_F(ChequeDesigner, OneDragStoresAllSevenSheetBoxesRounded)
{
    open();
    // Snap off, so the dragged payee lands between tenths.
    click("cheque-designer-snap");
    EXPECT_FALSE(find<QCheckBox>("cheque-designer-snap")->isChecked());
    dragBox("payee", QPoint(37, 23));
    const auto payee = box("payee");
    const double x = payee->x;
    const double y = payee->y;
    // Makes sure the rounding check below has something to prove. An x of 41.37 gives 413.7, which
    // is 0.3 away from a whole number, and must be stored as 41.4; an x already on a tenth would
    // pass without any rounding.
    EXPECT_GT(std::abs(x * 10 - std::round(x * 10)), 1e-6);
    EXPECT_TRUE(selectedLine().startsWith("Pay to the order of: "));

    // The three sheet styles share one layout; the single style has its own and no selection.
    click("cheque-designer-stock-middle");
    EXPECT_TRUE(find<RFilterChip>("cheque-designer-stock-middle")->isSelected());
    // The drag was made under the top style and still shows under middle.
    EXPECT_DOUBLE_EQ(box("payee")->x, x);
    EXPECT_EQ(selectedLine(), "Click a field to see where it sits.");
    click("cheque-designer-stock-single");
    ASSERT_NE(find<LayoutCanvas>("cheque-designer-canvas-single"), nullptr);
    EXPECT_EQ(canvas()->config().boxes.size(), 6);
    EXPECT_DOUBLE_EQ(canvas()->config().pageWidth, 152);
    EXPECT_DOUBLE_EQ(box("payee")->w, 94);
    click("cheque-designer-stock-top");

    EXPECT_TRUE(close("cheque-designer-save"));
    const QJsonObject s = stored();
    const QJsonObject voucher = s["voucher"].toObject();
    EXPECT_EQ(voucher.size(), 7);
    for (const QString& key : voucher.keys()) {
        for (const char* v : {"x", "y", "w", "h"}) {
            const double n = voucher[key][v].toDouble();
            // Most tenths have no exact binary value, so the product is compared with a small
            // tolerance.
            EXPECT_NEAR(n * 10, std::round(n * 10), 1e-9) << key.toStdString() << " " << v;
        }
    }
    EXPECT_DOUBLE_EQ(voucher["payee"]["x"].toDouble(), std::round(x * 10) / 10);
    EXPECT_DOUBLE_EQ(voucher["payee"]["y"].toDouble(), std::round(y * 10) / 10);
    EXPECT_DOUBLE_EQ(voucher["payee"]["w"].toDouble(), 110);
    // The signature was never dragged; its entry shows that moving one box writes out the whole
    // sheet layout.
    EXPECT_DOUBLE_EQ(voucher["signature"]["x"].toDouble(), 120.9);
    // The untouched single layout keeps its positions without sizes.
    EXPECT_FALSE(s["fields"]["payee"].toObject().contains("w"));
    EXPECT_EQ(kbtest::prefs().getString("retail_cheque_stock"), QString("top"));
}

TEST_F(ChequeDesigner, UntouchedLayoutsStoreNoSizesAndShiftsAreHeldToThirty)
{
    struct Case {
        const char* right;
        double nudgeX;
    };
    // The stored shift is 2.5; unreadable text keeps it.
    for (const Case c :
         {Case{"12.5", 12.5}, Case{"40", 30}, Case{"-45", -30}, Case{"abc", 2.5}, Case{"", 2.5}}) {
        store(QJsonObject{{"nudge_x", "2.5"}, {"nudge_y", 1}});
        open();
        EXPECT_EQ(find<QLineEdit>("cheque-designer-nudge_x")->text(), "2.5");
        find<QLineEdit>("cheque-designer-nudge_x")->setText(c.right);
        // Changing the style alone does not count as touching a layout, so the save below must
        // still leave out the voucher boxes and the field sizes.
        click("cheque-designer-stock-bottom");
        EXPECT_TRUE(close("cheque-designer-save")) << c.right;
        const QJsonObject s = stored();
        EXPECT_DOUBLE_EQ(s["nudge_x"].toDouble(), c.nudgeX) << c.right;
        EXPECT_DOUBLE_EQ(s["nudge_y"].toDouble(), 1);
        EXPECT_FALSE(s.contains("voucher")) << c.right;
        EXPECT_FALSE(s["fields"]["date"].toObject().contains("w"));
        EXPECT_EQ(kbtest::prefs().getString("retail_cheque_stock"), QString("bottom"));
    }
}

TEST_F(ChequeDesigner, TouchingTheSingleLayoutStoresEveryFieldsSize)
{
    open();
    click("cheque-designer-stock-single");
    dragBox("memo", QPoint(40, 0));
    EXPECT_TRUE(close("cheque-designer-save"));
    const QJsonObject fields = stored()["fields"].toObject();
    EXPECT_EQ(fields.size(), 6);
    for (const QString& key : fields.keys()) {
        EXPECT_TRUE(fields[key].toObject().contains("w")) << key.toStdString();
        EXPECT_TRUE(fields[key].toObject().contains("h")) << key.toStdString();
    }
    EXPECT_DOUBLE_EQ(fields["words"]["w"].toDouble(), 138);
    // Snap is on and the canvas scale is not fixed here, so only the direction of the move is
    // checked.
    EXPECT_GT(fields["memo"]["x"].toDouble(), 14);
    EXPECT_FALSE(stored().contains("voucher"));
    EXPECT_EQ(kbtest::prefs().getString("retail_cheque_stock"), QString("single"));
}

TEST_F(ChequeDesigner, ResetThenCancelStoresNothingAndResetThenSaveStoresTheStandard)
{
    QJsonObject moved{{"x", 30}, {"y", 20}, {"w", 50}, {"h", 7}};
    // Both layouts start out moved, so the test can tell whether Reset reaches the one that is not
    // on show.
    store(QJsonObject{{"fields", QJsonObject{{"payee", moved}}},
                      {"voucher", QJsonObject{{"payee", moved}}}});
    kbtest::wait(kbtest::prefs().setString("retail_cheque_stock", "middle"));
    const auto before = kbtest::prefs().getString("retail_cheque_setup");

    open();
    EXPECT_TRUE(find<RFilterChip>("cheque-designer-stock-middle")->isSelected());
    EXPECT_DOUBLE_EQ(box("payee")->x, 30);
    click("cheque-designer-reset");
    EXPECT_DOUBLE_EQ(box("payee")->x, 36);
    EXPECT_DOUBLE_EQ(box("payee")->w, 110);
    EXPECT_FALSE(close("cheque-designer-cancel"));
    // Compares the raw text, so even rewriting the same values in another form would be noticed.
    EXPECT_EQ(kbtest::prefs().getString("retail_cheque_setup"), before);
    EXPECT_EQ(kbtest::prefs().getString("retail_cheque_stock"), QString("middle"));

    open();
    click("cheque-designer-reset");
    EXPECT_TRUE(close("cheque-designer-save"));
    const QJsonObject s = stored();
    EXPECT_FALSE(s.contains("voucher"));
    // Reset was clicked with the sheet layout on show, yet the single layout is back at its
    // standard position too. The exact match also shows that no width or height is stored for it.
    EXPECT_EQ(s["fields"]["payee"].toObject(), (QJsonObject{{"x", 22}, {"y", 24}}));
}

TEST_F(ChequeDesigner, SampleHasOutlinesAndRulerAndHoldsTheButtonsWhilePrinting)
{
    PDF_NEED_TOOL("pdftoppm");
    holdPdf = true;
    gate.setSingleShot(true);
    open();
    click("cheque-designer-sample");
    // At this point the opener has the bytes but is held by the gate, so the button states below
    // are those during printing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return pdfs.size() == 1; }));
    EXPECT_FALSE(find<KitButton>("cheque-designer-reset")->isEnabled());
    EXPECT_FALSE(find<KitButton>("cheque-designer-sample")->isEnabled());
    EXPECT_FALSE(find<KitButton>("cheque-designer-save")->isEnabled());
    EXPECT_TRUE(find<KitButton>("cheque-designer-cancel")->isEnabled());
    gate.start(0);
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return find<KitButton>("cheque-designer-save")->isEnabled(); }));

    // The sample is the alignment test of the unsaved layout with outlines (and so the ruler),
    // not the plain test the setup dialog prints.
    const ChequeSetup untouched;
    const ChequePdfResult with =
        kbtest::wait(buildChequeAlignmentPdf(ChequeStock::top, true, untouched));
    const ChequePdfResult without =
        kbtest::wait(buildChequeAlignmentPdf(ChequeStock::top, false, untouched));
    ASSERT_TRUE(with.ok() && without.ok());
    const QImage sample = pdftest::render(pdftest::save(pdfs[0], "designer_sample.pdf"), 1, 36);
    const QImage outlined = pdftest::render(pdftest::save(with.bytes, "outlined.pdf"), 1, 36);
    const QImage plain = pdftest::render(pdftest::save(without.bytes, "plain.pdf"), 1, 36);
    ASSERT_FALSE(sample.isNull());
    EXPECT_EQ(sample, outlined);
    // Shows that outlines do change the picture; otherwise the match above would say nothing about
    // which kind was printed.
    EXPECT_NE(sample, plain);

    // The single style's sample is a page of the single cheque's size.
    click("cheque-designer-stock-single");
    click("cheque-designer-sample");
    ASSERT_TRUE(kbtest::waitUntil([&] { return pdfs.size() == 2; }));
    gate.start(0);
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return find<KitButton>("cheque-designer-save")->isEnabled(); }));
    const QList<QSizeF> sizes = pdftest::pageSizes(pdftest::save(pdfs[1], "single_sample.pdf"));
    ASSERT_EQ(sizes.size(), 1);
    // 152 × 70 mm.
    EXPECT_NEAR(sizes[0].width(), 430.87, 0.01);
    EXPECT_NEAR(sizes[0].height(), 198.43, 0.01);
    EXPECT_FALSE(kbtest::prefs().contains("retail_cheque_setup")) << "a sample stores nothing";
    EXPECT_FALSE(close("cheque-designer-cancel"));
}

TEST_F(ChequeDesigner, CancelWhileASamplePrintsClosesAtOnce)
{
    holdPdf = true;
    gate.setSingleShot(true);
    open();
    click("cheque-designer-sample");
    ASSERT_TRUE(kbtest::waitUntil([&] { return pdfs.size() == 1; }));
    // The gate has not been started yet, so the answer cannot have waited for the sample to
    // finish.
    EXPECT_FALSE(close("cheque-designer-cancel"));
    // The sample's end finds the dialog gone.
    gate.start(0);
    // Lets the zero timer fire, so the held task resumes inside this test, after the dialog has
    // closed.
    kbtest::processEvents();
    EXPECT_FALSE(kbtest::prefs().contains("retail_cheque_setup"));
}

TEST_F(ChequeDesigner, TheSetupDialogTakesOverWhatTheDesignerSaved)
{
    installChequeLayoutDesigner();
    bool setupClosed = false;
    runSetup(&window, &setupClosed);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* b = find<QWidget>("cheque-setup-designer");
        return b && b->isEnabled();
    }));
    click("cheque-setup-designer");
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QWidget>("cheque-designer") != nullptr; }));
    kbtest::processEvents();
    find<QLineEdit>("cheque-designer-nudge_x")->setText("7.5");
    click("cheque-designer-save");
    // The setup field may be refreshed after the designer has gone, so all the conditions are
    // polled together.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        auto* e = find<QLineEdit>("cheque-setup-nudge_x");
        return find<QWidget>("cheque-designer") == nullptr && e && e->text() == "7.5";
    }));
    // The setup dialog is still open and is then cancelled, so this value was stored by the
    // designer's own Save.
    EXPECT_DOUBLE_EQ(stored()["nudge_x"].toDouble(), 7.5);
    click("cheque-setup-cancel");
    // runSetup writes to a local variable of this test, so the test must not return before the
    // dialog has ended.
    EXPECT_TRUE(kbtest::waitUntil([&] { return setupClosed; }));
    // The opener is shared by the whole process; clearing it keeps later tests from inheriting the
    // designer.
    setChequeLayoutDesignerOpener({});
}

TEST_F(ChequeDesigner, AGoneContextAnswersNoWithoutADialog)
{
    // The context exists but is hidden while its window is shown. The designer must answer false
    // by itself, as there is no dialog to close. An empty opener will do because no sample is
    // printed.
    auto* context = new QWidget(&window);
    context->hide();
    std::optional<bool> out;
    runDesigner(context, {}, &out);
    ASSERT_TRUE(kbtest::waitUntil([&] { return out.has_value(); }));
    EXPECT_FALSE(*out);
    EXPECT_EQ(find<QWidget>("cheque-designer"), nullptr);
}

} // namespace
