// The cheque printer setup and stock dialogs: entries held to their ranges, what Save, Cancel and
// the alignment test store and print, and the stock question before a print.
#include "../dialog/dialog_fixture.h"
#include "cheque_fixture.h"
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/cheque_dialogs.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace {

using dialogtest::findNamed;

// Each test drives the real dialog through its named widgets and then reads back what was stored,
// so widget, parsing and storage are covered in one pass.
class ChequeDialogs : public ::testing::Test {
protected:
    void SetUp() override { chequetest::useShippedFonts(); }

    // Opens the setup dialog; alignment tests land in `opened`.
    QCoro::Task<void> open(dialogtest::TestWindow& w)
    {
        // A copy of the shared pointer, not of `this`, goes into the callback, so the list stays
        // alive for as long as the dialog holds the callback.
        auto got = opened;
        return showChequeSetupDialog(&w.window, [got](QByteArray bytes) -> QCoro::Task<void> {
            got->append(bytes);
            co_return;
        });
    }
    // `key` is the tail of the object name, such as "nudge_x" or "payee_x". The result is null
    // when the dialog has no such entry.
    static QLineEdit* entry(QWidget* dialog, const QString& key)
    {
        return dialog->findChild<QLineEdit*>(QStringLiteral("cheque-setup-") + key);
    }
    // Sends real key events after clearing, so the entry sees the text as a user would enter it,
    // character by character. An empty `text` just leaves the entry cleared. ASSERT_NE returns
    // from this helper, not from the test that called it, though the failure is still recorded
    // there.
    static void type(QLineEdit* e, const QString& text)
    {
        ASSERT_NE(e, nullptr);
        e->clear();
        QTest::keyClicks(e, text);
    }
    // Looks for a KitButton first and falls back to a QAbstractButton of the same name, so kit
    // buttons, radio buttons and check boxes can be tapped the same way.
    static void tap(QWidget* dialog, const char* name)
    {
        if (auto* kit = findNamed<KitButton>(dialog, name)) {
            kit->click();
        } else {
            auto* b = findNamed<QAbstractButton>(dialog, name);
            ASSERT_NE(b, nullptr) << name;
            b->click();
        }
        QCoreApplication::processEvents(); // a rebuild runs after the tap
    }
    // The named control of the dialog as it shows now (a rebuild drops the old ones later).
    static QWidget* shown(QWidget* dialog, const char* name)
    {
        // Several children can carry one name while a replaced control waits for its deletion, so
        // findChild could return the stale one. isVisibleTo asks whether the control would show if
        // the dialog did, which leaves the window's own state out of the answer.
        for (QWidget* c : dialog->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (c->isVisibleTo(dialog)) {
                return c;
            }
        }
        return nullptr;
    }
    // Reads the store afresh on each call, so a check sees what was persisted and not what the
    // dialog still holds in memory.
    static ChequeSetup stored() { return kbtest::wait(ChequeSetup::load()); }

    // googletest builds a new fixture object for each test, so a test starts with an empty list.
    std::shared_ptr<QList<QByteArray>> opened = std::make_shared<QList<QByteArray>>();
};

TEST_F(ChequeDialogs, EntriesAreHeldToTheirRanges)
{
    struct Case {
        const char* entry;
        const char* typed;
        // A pointer to member lets one loop compare a different field of the setup in each case.
        double ChequeSetup::*member;
        double want;
    };
    // Values outside a range go to its nearer end: nudge_x 45 becomes 30 and -45 becomes -30,
    // width 20 becomes 50 and 400 becomes 300. The 2.5 lies inside its range and shows that
    // fractions survive.
    const QList<Case> cases{
        {"nudge_x", "45", &ChequeSetup::nudgeX, 30},
        {"nudge_x", "-45", &ChequeSetup::nudgeX, -30},
        {"nudge_y", "2.5", &ChequeSetup::nudgeY, 2.5},
        {"width", "20", &ChequeSetup::width, 50},
        {"width", "400", &ChequeSetup::width, 300},
        {"height", "10", &ChequeSetup::height, 30},
        {"font", "4", &ChequeSetup::fontSize, 6},
        {"font", "20", &ChequeSetup::fontSize, 16},
    };
    // A round opens on whatever the previous round saved, so only the field typed in this round is
    // compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.typed);
        dialogtest::TestWindow w;
        auto done = open(w);
        QWidget* dialog = w.content();
        ASSERT_NE(dialog, nullptr);
        // Width belongs to the single cheque's section, so that style is chosen before typing. It
        // also differs from the default stock, top, so the stock check at the end proves that Save
        // wrote it.
        tap(dialog, "cheque-style-single");
        type(entry(dialog, c.entry), c.typed);
        tap(dialog, "cheque-setup-save");
        // Save finishes asynchronously, and the store may be read only once the dialog's task has
        // completed.
        kbtest::wait(std::move(done));
        // Exact comparison works here because the wanted values, 2.5 included, have an exact
        // binary form.
        EXPECT_EQ(stored().*c.member, c.want);
        EXPECT_EQ(kbtest::wait(loadChequeStock()), ChequeStock::single);
    }
}

TEST_F(ChequeDialogs, TextThatIsNoNumberKeepsTheOldValue)
{
    ChequeSetup before;
    before.nudgeX = 2.5;
    // A stored size for which no entry is typed below; it has to pass through the dialog
    // unchanged.
    before.fields.find("payee")->w = 50;
    kbtest::wait(before.save());
    dialogtest::TestWindow w;
    auto done = open(w);
    QWidget* dialog = w.content();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(entry(dialog, "nudge_x")->text(), "2.5");
    // Unreadable text falls back to the stored 2.5, and the emptied nudge_y to its stored 0.
    type(entry(dialog, "nudge_x"), "abc");
    type(entry(dialog, "nudge_y"), "");
    tap(dialog, "cheque-style-single");
    // Positions are clamped as well: -5 is stored as 0, and 350 below as 300.
    type(entry(dialog, "payee_x"), "-5");
    type(entry(dialog, "memo_y"), "350");
    type(entry(dialog, "width"), "200");
    // The single section's entries outlive its hiding: the Width typed is stored.
    tap(dialog, "cheque-style-middle");
    // The entry is still found here, so changing the style hides the section and does not delete
    // it. The 200 typed above can therefore still be read on Save.
    EXPECT_EQ(entry(dialog, "width")->isVisible(), false);
    tap(dialog, "cheque-setup-save");
    kbtest::wait(std::move(done));
    const ChequeSetup s = stored();
    EXPECT_EQ(s.nudgeX, 2.5);
    EXPECT_EQ(s.nudgeY, 0);
    EXPECT_EQ(s.fields.value("payee")->x, 0);
    EXPECT_EQ(s.fields.value("payee")->w, 50.0) << "sizes are never touched";
    EXPECT_EQ(s.fields.value("memo")->y, 300);
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(kbtest::wait(loadChequeStock()), ChequeStock::middle);
}

TEST_F(ChequeDialogs, CompanyNameShowsOnlyForPlainSheets)
{
    dialogtest::TestWindow w;
    auto done = open(w);
    QWidget* dialog = w.content();
    ASSERT_NE(dialog, nullptr);
    // With nothing stored the stock is top and the sheets are plain, which is the one combination
    // in this test where the box shows.
    EXPECT_NE(shown(dialog, "cheque-setup-company-name"), nullptr);
    // The box starts ticked, so this click turns the company name off. The last checks expect that
    // answer to survive both ways of hiding the box.
    static_cast<QAbstractButton*>(shown(dialog, "cheque-setup-company-name"))->click();
    tap(dialog, "cheque-style-single");
    EXPECT_EQ(shown(dialog, "cheque-setup-company-name"), nullptr);
    // Going back to a sheet first means that only the pre-printed setting can hide the box in the
    // next check.
    tap(dialog, "cheque-style-top");
    tap(dialog, "cheque-setup-preprinted");
    EXPECT_EQ(shown(dialog, "cheque-setup-company-name"), nullptr);
    tap(dialog, "cheque-setup-save");
    kbtest::wait(std::move(done));
    EXPECT_FALSE(stored().companyName) << "kept while hidden";
    EXPECT_TRUE(stored().preprinted);
}

TEST_F(ChequeDialogs, PutBackThenCancelStoresNothingThenSaveStoresTheDefaults)
{
    ChequeSetup moved;
    moved.fields.find("date")->x = 90;
    moved.fields.find("words")->y = 40;
    kbtest::wait(moved.save());
    // Stores the stock by name, without going through the dialog, so that it opens on the single
    // cheque, whose field positions are edited here.
    ASSERT_TRUE(kbtest::wait(kbtest::prefs().setString(kChequeStockKey, "single")));
    // Cancel has to come first: the second round expects to find the moved date at 90 again, which
    // would fail had a save already replaced it with the default.
    for (const char* close : {"cheque-setup-cancel", "cheque-setup-save"}) {
        dialogtest::TestWindow w;
        auto done = open(w);
        QWidget* dialog = w.content();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(entry(dialog, "date_x")->text(), "90");
        // Changes only the entries on screen: the date goes from 90 to its default 112, and the
        // store keeps 90 until Save.
        tap(dialog, "cheque-setup-reset-fields");
        EXPECT_EQ(entry(dialog, "date_x")->text(), "112");
        tap(dialog, close);
        kbtest::wait(std::move(done));
        if (QLatin1String(close) == QLatin1String("cheque-setup-cancel")) {
            EXPECT_EQ(stored(), moved);
        } else {
            EXPECT_EQ(stored().fields, ChequeSetup::defaultFields());
        }
    }
}

TEST_F(ChequeDialogs, AlignmentTestPrintsWhatSaveStoresWithoutOutlines)
{
    PDF_NEED_TOOL("pdftotext");
    dialogtest::TestWindow w;
    auto done = open(w);
    QWidget* dialog = w.content();
    ASSERT_NE(dialog, nullptr);
    type(entry(dialog, "nudge_x"), "4");
    tap(dialog, "cheque-setup-test");
    // The dialog stays open after a test print, so there is no finished task to wait for; the
    // arrival of the PDF in the callback is the signal.
    ASSERT_TRUE(kbtest::waitUntil([this] { return !opened->isEmpty(); }));
    EXPECT_EQ(stored().nudgeX, 4) << "the test stores first";
    ASSERT_NE(w.content(), nullptr) << "the dialog stays open";
    const QString sheet =
        pdftest::pageTexts(pdftest::save(opened->first(), "cheque_test_sheet.pdf")).join("");
    EXPECT_TRUE(sheet.contains("Alignment Test Payee Ltd."));
    EXPECT_TRUE(sheet.contains("000000"));
    EXPECT_FALSE(sheet.contains("Signature line")) << "no outlines";
    EXPECT_FALSE(sheet.contains("210")) << "no ruler on a sheet";

    tap(dialog, "cheque-style-single");
    tap(dialog, "cheque-setup-test");
    ASSERT_TRUE(kbtest::waitUntil([this] { return opened->size() == 2; }));
    const QString single =
        pdftest::pageTexts(pdftest::save(opened->last(), "cheque_test_single.pdf")).join("");
    // 150 fits on the default width of 152 mm. The sheet is 215.9 mm wide, which is why the checks
    // for a sheet look for 210 instead.
    EXPECT_TRUE(single.contains("150")) << "a single cheque has its ruler";
    EXPECT_FALSE(single.contains("Pay to the order of"));
    tap(w.content(), "cheque-setup-cancel");
    kbtest::wait(std::move(done));

    // The designer's sample: outlines and the ruler on a sheet too.
    const ChequePdfResult designer = kbtest::wait(buildChequeAlignmentPdf(ChequeStock::top, true));
    ASSERT_TRUE(designer.ok());
    const QString outlined =
        pdftest::pageTexts(pdftest::save(designer.bytes, "cheque_test_designer.pdf")).join("");
    EXPECT_TRUE(outlined.contains("Signature line"));
    EXPECT_TRUE(outlined.contains("210"));
}

TEST_F(ChequeDialogs, StockDialogAnswersTheChoiceOnlyOnPrint)
{
    // Starts from a stock that is neither the default nor the one clicked below, so both a stray
    // save and a lost setting would show.
    kbtest::wait(saveChequeStock(ChequeStock::bottom));
    {
        dialogtest::TestWindow w;
        auto answer = showChequeStockDialog(&w.window, 3);
        QWidget* dialog = w.content();
        ASSERT_NE(dialog, nullptr);
        auto* title = w.window.findChild<QLabel*>("cheque-stock-title");
        ASSERT_NE(title, nullptr);
        // The label holds rich text, so the markup is taken off before comparing.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(title->text()).toPlainText(),
                  "Print 3 cheque(s)");
        EXPECT_TRUE(findNamed<QRadioButton>(dialog, "cheque-style-bottom")->isChecked());
        // Changes the choice before cancelling; neither the answer nor the stored stock may follow
        // it.
        findNamed<QRadioButton>(dialog, "cheque-style-single")->click();
        findNamed<KitButton>(dialog, "cheque-stock-cancel")->click();
        EXPECT_EQ(kbtest::wait(std::move(answer)), std::nullopt);
        EXPECT_EQ(kbtest::wait(loadChequeStock()), ChequeStock::bottom);
    }
    {
        dialogtest::TestWindow w;
        auto answer = showChequeStockDialog(&w.window, 1);
        ASSERT_NE(w.content(), nullptr);
        // A tap beside the dialog counts as Cancel: the answer is empty.
        w.tapOutside();
        EXPECT_EQ(kbtest::wait(std::move(answer)), std::nullopt);
    }
    {
        dialogtest::TestWindow w;
        auto answer = showChequeStockDialog(&w.window, 1);
        QWidget* dialog = w.content();
        ASSERT_NE(dialog, nullptr);
        findNamed<QRadioButton>(dialog, "cheque-style-single")->click();
        // Print both returns the choice and remembers it as the stock for the next time.
        findNamed<KitButton>(dialog, "cheque-stock-print")->click();
        EXPECT_EQ(kbtest::wait(std::move(answer)), ChequeStock::single);
        EXPECT_EQ(kbtest::wait(loadChequeStock()), ChequeStock::single);
    }
    // No window to show it over: none, and no dialog.
    QPointer<QWidget> gone;
    // A default-constructed QPointer is null, just as one becomes when its window has been
    // destroyed before the question is asked.
    EXPECT_EQ(kbtest::wait(showChequeStockDialog(gone, 1)), std::nullopt);
}

TEST(ChequeMmText, WholeValuesWithoutDecimalsOthersWithOne)
{
    // 1.04 gives "1.0" and not "1": whether decimals are shown depends on the value itself and not
    // on the rounded text.
    for (const auto& [value, text] : QList<std::pair<double, QString>>{{88.9, "88.9"},
                                                                       {0, "0"},
                                                                       {1.04, "1.0"},
                                                                       {-3, "-3"},
                                                                       {215.9, "215.9"},
                                                                       {2.5, "2.5"},
                                                                       {12, "12"}}) {
        EXPECT_EQ(_mmText(value), text) << value;
    }
}

} // namespace
