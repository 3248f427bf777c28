// Grid entry of a style: the search, the colour × size grid, fills, costs and the lines it gives.
#include "../retail/books_fixture.h"

#include "Local_db/local_db.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/variant_matrix_sheet.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using books::Answer;

const QString kSalesTitle = QStringLiteral("Grid entry \u2014 size / colour run");

// Runs one statement and waits for it, so rows are in place when the next line runs. The SQL goes
// into the failure message, since many calls share this one check. It returns void because
// ASSERT_FALSE needs that.
void exec(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

// The Oxford shirt in Red, Blue and White × S, M, L, XL (Blue without XL), stock at locations 1
// and 2; beside it styles the search must never list.
class VariantMatrixTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The names containing "Ox" would all match the search "ox", and each is ruled out by
        // something else: 502 by its single live variation, 503 by being inactive and 504 by its
        // business. The NULL in 505 has to count as active.
        exec("INSERT INTO products (id, business_id, name, sku, type, is_inactive) VALUES "
             "(501, 1, 'Oxford shirt', 'OXF', 'variable', 0), "
             "(502, 1, 'Oxblood belt', 'OXB', 'single', 0), "
             "(503, 1, 'Ox cart', 'OXC', 'variable', 1), "
             "(504, 2, 'Oxford skirt', 'OXS', 'variable', 0), "
             "(505, 1, 'Tee', 'TEE', 'variable', NULL)");
        QStringList values;
        int id = 5000;
        // Ids run without gaps in this order: Red 5001 to 5004, Blue 5005 to 5007, White 5008 to
        // 5011. The tests rely on them for the stock figures and for the first line's
        // variation_id.
        for (const char* colour : {"Red", "Blue", "White"}) {
            for (const char* size : {"S", "M", "L", "XL"}) {
                if (QString::fromLatin1(colour) == "Blue" && QString::fromLatin1(size) == "XL") {
                    // Skipped before the id is raised, so the missing Blue / XL leaves a hole in
                    // the grid but none in the ids.
                    continue;
                }
                ++id;
                // The first arg() fills %1 and the second fills the three markers left, using the
                // size twice: (5001, 'Red / S', 501, 'RED-S', 12.5, NULL).
                values << QStringLiteral("(%1, '%2 / %3', 501, '%4-%3', 12.5, NULL)")
                              .arg(id)
                              .arg(QString::fromLatin1(colour), QString::fromLatin1(size),
                                   QString::fromLatin1(colour).left(3).toUpper());
                // Location 1 holds id % 7 − 2 of each, location 2 ten more.
                exec(QStringLiteral("INSERT INTO variation_location_details (product_id, "
                                    "variation_id, location_id, qty_available) VALUES "
                                    "(501, %1, 1, '%2'), (501, %1, 2, '%3')")
                         .arg(id)
                         .arg(id % 7 - 2)
                         .arg(id % 7 + 8));
            }
        }
        exec(QStringLiteral("INSERT INTO variations (id, name, product_id, sub_sku, dpp_inc_tax, "
                            "deleted_at) VALUES ") +
             values.join(QStringLiteral(", ")));
        // 502 has two variations but one is deleted, so it falls below the two a style needs. 503
        // and 504 have two live ones each, so only their product row keeps them out. The text
        // 'null' in deleted_at means not deleted, just as NULL does, and Tee reaches two only if
        // it is read that way.
        exec("INSERT INTO variations (id, name, product_id, sub_sku, deleted_at) VALUES "
             "(6001, 'Default', 502, 'OXB', NULL), "
             "(6002, 'Gone', 502, 'OXB-2', '2026-01-01'), "
             "(6003, 'A', 503, NULL, NULL), (6004, 'B', 503, NULL, 'null'), "
             "(6005, 'A', 504, NULL, NULL), (6006, 'B', 504, NULL, NULL), "
             "(6007, 'S', 505, 'TEE-S', 'null'), (6008, 'M', 505, 'TEE-M', NULL)");
        window.resize(1100, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    void TearDown() override
    {
        // A test may end with its sheet still open, so the layer is emptied before the base class
        // tears down. No layer means there is nothing to close.
        if (auto* layer = OverlayLayer::of(&window)) {
            layer->closeAll();
        }
        BooksTest::TearDown();
    }

    // Starts the sheet and returns it once it is on the window, or null if it does not appear in
    // time. The running task stays with the caller, who later waits on it for the lines or for the
    // empty result of a closed sheet.
    VariantMatrixSheetState* open(QCoro::Task<std::optional<QVariantList>>& task,
                                  std::optional<qint64> location, bool withCost)
    {
        task = pickFromMatrix(&window, location, withCost, kSalesTitle);
        VariantMatrixSheetState* s = nullptr;
        // The sheet is not there yet when the call above returns, so the window is searched again
        // on each turn of the wait.
        kbtest::waitUntil([&] {
            s = window.findChild<VariantMatrixSheetState*>();
            return s != nullptr;
        });
        return s;
    }

    // Types into the search field and opens the first style listed.
    static bool pickStyle(VariantMatrixSheetState* s, const QString& text)
    {
        QTest::keyClicks(s->searchField(), text);
        // Reports failure by its return value, because a function that returns bool can't use the
        // ASSERT macros; callers wrap the call in ASSERT_TRUE.
        if (!kbtest::waitUntil([s] { return !s->resultButtons().isEmpty(); })) {
            return false;
        }
        QTest::mouseClick(s->resultButtons().first(), Qt::LeftButton);
        // The click only starts loading the style; the grid may be used once the matrix is there.
        return kbtest::waitUntil([s] { return s->matrix().has_value(); });
    }

    // Answers the fill dialog a label opened.
    void fill(QPushButton* label, const QString& typed)
    {
        QTest::mouseClick(label, Qt::LeftButton);
        // Turns null by itself when the dialog deletes the field, so the last wait below can test
        // for both a deleted and a hidden field.
        QPointer<QLineEdit> field;
        ASSERT_TRUE(kbtest::waitUntil([&] {
            for (QLineEdit* f : window.findChildren<QLineEdit*>(QStringLiteral("kb_matrix_fill"))) {
                // The field of an earlier fill may still exist while hidden, so only a visible one
                // belongs to this dialog.
                if (f->isVisible()) {
                    field = f;
                }
            }
            return !field.isNull();
        }));
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(kbtest::waitUntil([&] { return !field || !field->isVisible(); }));
        // Lets work queued by the closing dialog run before the caller looks at the grid.
        kbtest::processEvents();
    }

    QWidget window;
};

TEST_F(VariantMatrixTest, TheSearchListsActiveStylesWithMoreThanOneLiveVariation)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->searchField()->placeholderText(), "Search a style by name, SKU or barcode");
    EXPECT_TRUE(s->emptyPanel()->text().contains("For products that come in sizes or colours"));

    struct Case {
        const char* typed;
        QStringList names; // the results as name and count, in order
    };
    // Every case but the last asks the database. The results give the style once with its count,
    // even when the text matched a single variation, and the count is 11 as Blue has no XL.
    const QList<Case> cases{
        {"ox", {"Oxford shirt/11 variations"}},
        {"blu-m", {"Oxford shirt/11 variations"}}, // one variation's sub-SKU finds the style
        {"tee", {"Tee/2 variations"}},             // "null" is a live variation too
        {"belt", {}},                              // one live variation only
        {"o", {}},                                 // one character asks nothing
    };
    for (const Case& c : cases) {
        s->searchField()->clear();
        QTest::keyClicks(s->searchField(), QString::fromLatin1(c.typed));
        // Waits for the search to finish and not for results, since two of the cases expect none.
        ASSERT_TRUE(kbtest::waitUntil([s] { return !s->busy(); })) << c.typed;
        QStringList names;
        for (QPushButton* b : s->resultButtons()) {
            const QList<QLabel*> labels = b->findChildren<QLabel*>();
            // The first label in a result is the style's name and the second its count, joined
            // here so one list checks both.
            names << labels.first()->text() + "/" + labels.at(1)->text();
        }
        EXPECT_EQ(names, c.names) << c.typed;
        // The panel shows exactly when there are no results. isVisibleTo() asks about the panel
        // within the sheet, whether or not the window itself is on screen.
        EXPECT_EQ(s->emptyPanel()->isVisibleTo(s), c.names.isEmpty()) << c.typed;
    }
    // The last case typed a single character, so this is still the opening advice and not a
    // message about a failed search.
    EXPECT_TRUE(s->emptyPanel()->text().contains("For products that come in sizes or colours"));
    // Two characters are enough to ask, and the finished search without a match changes the
    // panel's text.
    s->searchField()->setText("zz");
    ASSERT_TRUE(kbtest::waitUntil([s] { return !s->busy(); }));
    EXPECT_TRUE(
        s->emptyPanel()->text().contains("No style with more than one variation matched"));
}

TEST_F(VariantMatrixTest, KeysAndClicksFillTheGridAndAddToTheDocument)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "ox"));
    // Counts the rows and columns of the grid, 3 and 4, although one of the 12 places has no
    // variation.
    EXPECT_EQ(s->subtitle(), "Oxford shirt \u00B7 3 \u00D7 4");
    EXPECT_EQ(s->matrix()->colours, (QStringList{"Blue", "Red", "White"}));
    // Colours come in alphabetical order but sizes in the order they are worn; sorted by letter, L
    // would come first.
    EXPECT_EQ(s->matrix()->sizes, (QStringList{"S", "M", "L", "XL"}));
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    // A colour and size without a variation gets no field, so callers of cellField() have to
    // expect null.
    EXPECT_EQ(s->cellField("Blue", "XL"), nullptr);
    EXPECT_FALSE(s->singleAxisNote()->isVisibleTo(s));
    EXPECT_FALSE(s->addButton()->isEnabled());

    QLineEdit* redS = s->cellField("Red", "S");
    redS->setFocus();
    QTest::keyClicks(redS, "2");
    QTest::keyClick(redS, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), s->cellField("Red", "M"));
    // Typed into whatever has the focus, which shows that Tab made the next size ready for input.
    QTest::keyClicks(QApplication::focusWidget(), "3.5");
    EXPECT_EQ(s->rowTotalLabel("Red")->text(), "5.50");
    // An empty row shows a dash and not a zero total.
    EXPECT_EQ(s->rowTotalLabel("Blue")->text(), "\u2014");
    fill(s->colourButton("White"), "4");
    EXPECT_EQ(s->cellField("White", "XL")->text(), "4");
    // Two cells typed in Red and four filled in White make 6 lines, and 2 + 3.5 + 4 × 4 = 21.5
    // units.
    EXPECT_EQ(s->footerText(), "6 lines \u00B7 21.50 units");
    EXPECT_TRUE(s->addButton()->isEnabled());

    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    const std::optional<QVariantList> lines = kbtest::wait(std::move(task));
    ASSERT_TRUE(lines);
    QStringList got;
    for (const QVariant& v : *lines) {
        const QVariantMap line = v.toMap();
        got << line.value("variation_name").toString() + "=" + line.value("quantity").toString();
        EXPECT_EQ(line.value("product_id").toLongLong(), 501);
        EXPECT_EQ(line.value("product_name").toString(), "Oxford shirt");
        // The sheet was opened without costs, so the key is left out altogether and not set to
        // zero.
        EXPECT_FALSE(line.contains("purchase_price"));
    }
    // Lines follow the grid, row by row and then by size, and not the order of typing. Blue comes
    // first in the grid but is empty, so it gives none.
    EXPECT_EQ(got, (QStringList{"Red / S=2", "Red / M=3.5", "White / S=4", "White / M=4",
                                "White / L=4", "White / XL=4"}));
    const QVariantMap first = lines->first().toMap();
    EXPECT_EQ(first.value("sub_sku").toString(), "RED-S");
    EXPECT_EQ(first.value("variation_id").toLongLong(), 5001);
}

TEST_F(VariantMatrixTest, FillsAndTypingClearOnlyWhatTheyReach)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "oxford"));
    fill(s->sizeButton("XL"), "5");
    // Quantities are keyed as colour, a bar and size, and hold only cells that have one.
    EXPECT_EQ(s->quantities(),
              (QHash<QString, double>{{"Red|XL", 5}, {"White|XL", 5}})); // Blue has no XL
    fill(s->colourButton("Red"), "2");
    fill(s->colourButton("Red"), "0");
    // The 2 went into all four Red cells, replacing the 5 under XL, and the 0 then removed all
    // four. White is out of reach of a Red fill and keeps its 5.
    EXPECT_EQ(s->quantities(), (QHash<QString, double>{{"White|XL", 5}}));
    EXPECT_TRUE(s->cellField("Red", "XL")->text().isEmpty());
    fill(s->colourButton("White"), "1e999"); // not finite: no quantity
    fill(s->sizeButton("XL"), "5");
    // Red / XL holds 5 again from the line above, so its absence below shows that such a fill
    // clears its cells and does not leave them as they were.
    fill(s->colourButton("Red"), "1e999");
    EXPECT_EQ(s->quantities(), (QHash<QString, double>{{"White|XL", 5}}));

    QLineEdit* blueM = s->cellField("Blue", "M");
    QTest::keyClicks(blueM, "7");
    EXPECT_EQ(s->quantities().value("Blue|M"), 7);
    blueM->clear();
    QTest::keyClicks(blueM, "1.2.3");
    // The text passed through "1.2", which is a number, on its way to "1.2.3", which is not; the
    // quantity has to go again although the text stays.
    EXPECT_FALSE(s->quantities().contains("Blue|M"));
    QTest::keyClicks(blueM, "abc");
    EXPECT_EQ(blueM->text(), "1.2.3"); // only digits and full stops go in
    // Only White / XL is left, so "line" is singular, and a whole number of units is shown without
    // decimals.
    EXPECT_EQ(s->footerText(), "1 line \u00B7 5 units");
}

TEST_F(VariantMatrixTest, OnHandIsTheSheetsLocationsAndNoneWithoutOne)
{
    // Location 1 holds the remainder less 2 and location 2 ten more, so Red / S with remainder 3
    // has 1 and 11. Without a location there is no figure at all, which differs from a stock of
    // zero.
    struct Case {
        std::optional<qint64> location;
        QString redS; // id 5001: 5001 % 7 = 3
        QString redM; // id 5002: 5002 % 7 = 4
        QString redL; // id 5003: 5003 % 7 = 5
    };
    const QList<Case> cases{{1, "1", "2", "3"}, {2, "11", "12", "13"}, {std::nullopt, "", "", ""}};
    for (const Case& c : cases) {
        QCoro::Task<std::optional<QVariantList>> task;
        VariantMatrixSheetState* s = open(task, c.location, false);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(pickStyle(s, "ox"));
        const auto onHand = [s](const QString& colour, const QString& size) {
            const MatrixCell* cell = s->matrix()->cell(colour, size);
            // A missing cell and a cell without a stock figure both give an empty string.
            return cell && cell->onHand ? QString::number(*cell->onHand) : QString();
        };
        EXPECT_EQ(onHand("Red", "S"), c.redS);
        EXPECT_EQ(onHand("Red", "M"), c.redM);
        EXPECT_EQ(onHand("Red", "L"), c.redL);
        // Closed within the loop, so the next open() can't find this sheet, and waiting on the
        // task makes sure it has ended before the task is dropped.
        OverlayLayer::of(&window)->closeAll();
        EXPECT_EQ(kbtest::wait(std::move(task)), std::nullopt);
    }
}

TEST_F(VariantMatrixTest, CostsComeFromTheColourThenCostForAllThenTheCell)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, true);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "ox"));
    // Each colour's cost starts from its first cell's cost.
    EXPECT_EQ(s->costField("Red")->text(), "12.50");
    // Emptied by key as a user would do it. Only a colour with no cost of its own falls back to
    // the cost for all.
    for (const QString& colour : {QStringLiteral("Red"), QStringLiteral("White")}) {
        s->costField(colour)->selectAll();
        QTest::keyClick(s->costField(colour), Qt::Key_Backspace);
    }
    s->costField("Blue")->selectAll();
    QTest::keyClicks(s->costField("Blue"), "6");
    QTest::keyClicks(s->costForAllField(), "4");
    // The fallback is shown as a placeholder, so the field itself stays empty and the colour still
    // has no cost of its own.
    EXPECT_EQ(s->costField("Red")->placeholderText(), "4");
    QTest::keyClicks(s->cellField("Red", "S"), "2");
    QTest::keyClicks(s->cellField("Blue", "M"), "1");
    // Red has no cost and takes the 4 for all, Blue keeps its own 6: 2 × 4 + 1 × 6 = 14.
    EXPECT_EQ(s->footerText(), "2 lines \u00B7 3 units \u00B7 14.00");

    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    const std::optional<QVariantList> lines = kbtest::wait(std::move(task));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2);
    EXPECT_EQ(lines->at(0).toMap().value("purchase_price").toDouble(), 6); // Blue first
    EXPECT_EQ(lines->at(1).toMap().value("purchase_price").toDouble(), 4);
}

TEST_F(VariantMatrixTest, QuantitiesTypedBeforeLateTemplatesSurvive)
{
    // The templates put XL first and arrive after the style is shown.
    const QJsonArray values{QJsonObject{{"name", "XL"}, {"sort_order", 1}},
                            QJsonObject{{"name", "S"}, {"sort_order", 2}}};
    Answer late = Answer::json(
        200, QJsonObject{{"data", QJsonArray{QJsonObject{{"values", values}}}}});
    late.delayMs = 800;
    // Set before the sheet opens, so that its request for the templates meets the delayed answer.
    backend->setAnswer(QStringLiteral("variation-template"), late);
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, true);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "ox"));
    // The templates must not be in yet, or the typing below would not come before them and the
    // test would show nothing.
    ASSERT_TRUE(s->sizeRanks().isEmpty());
    EXPECT_EQ(s->matrix()->sizes, (QStringList{"S", "M", "L", "XL"}));
    QTest::keyClicks(s->cellField("Red", "M"), "3");
    // Nothing is selected first, so the 9 is added behind the starting "12.50" and the cost
    // becomes 12.509.
    QTest::keyClicks(s->costField("Red"), "9");

    ASSERT_TRUE(kbtest::waitUntil([s] { return !s->sizeRanks().isEmpty(); }));
    // XL and S take their places from the templates; M and L, which those don't name, follow in
    // their usual order.
    EXPECT_EQ(s->matrix()->sizes, (QStringList{"XL", "S", "M", "L"}));
    EXPECT_EQ(s->cellField("Red", "M")->text(), "3");
    EXPECT_EQ(s->costField("Red")->text(), "12.509");
    // 3 × 12.509 = 37.527, rounded to two places. Typed quantities and costs have to outlast the
    // rebuilt grid.
    EXPECT_EQ(s->footerText(), "1 line \u00B7 3 units \u00B7 37.53");
}

TEST_F(VariantMatrixTest, SingleWordNamesShowOneRowOfSizes)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "tee"));
    // A name without " / " is taken as a size alone, and the single row gets a dash in place of a
    // colour.
    EXPECT_EQ(s->matrix()->colours, QStringList{"\u2014"});
    EXPECT_EQ(s->matrix()->sizes, (QStringList{"S", "M"}));
    EXPECT_TRUE(s->singleAxisNote()->isVisibleTo(s));
    EXPECT_NE(s->colourButton("\u2014"), nullptr);
}

TEST_F(VariantMatrixTest, RowsAreMadeAsTheyScrollIntoViewAndFillsReachTheRest)
{
    // Sixty colours with two sizes, with ids 1 to 120. The number is padded to two digits, so that
    // sorting by name also sorts by number and C59 is the last row.
    QList<QVariantMap> rows;
    for (int c = 0; c < 60; ++c) {
        for (const char* size : {"S", "M"}) {
            rows << QVariantMap{{"var_id", rows.size() + 1},
                                {"var_name", QStringLiteral("C%1 / %2").arg(c, 2, 10, QChar('0')).arg(size)}};
        }
    }
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    // Given to the sheet directly, so a long grid needs no rows in the database.
    s->showStyle(size_order::buildMatrix({}, 9, "Sock", rows));
    EXPECT_NE(s->colourButton("C00"), nullptr);
    // A null button means that the row's widgets have not been made yet, though the matrix already
    // holds the row.
    EXPECT_EQ(s->colourButton("C59"), nullptr);
    fill(s->sizeButton("M"), "2");
    // 60 cells of 2 each: the fill goes through the matrix and not through the fields, so rows
    // without widgets are counted too.
    EXPECT_EQ(s->footerText(), "60 lines \u00B7 120 units");

    // Scrolled to the end, again as each new batch of rows lengthens the grid.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (QScrollArea* area : s->findChildren<QScrollArea*>()) {
            // The maximum is read anew on each turn, because it grows with the rows that the last
            // scroll brought in.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        return s->colourButton("C59") != nullptr;
    }));
    // A field made late has to start from the quantity already held, or scrolling would seem to
    // lose the fill.
    EXPECT_EQ(s->cellField("C59", "M")->text(), "2");
    EXPECT_TRUE(s->cellField("C59", "S")->text().isEmpty());
}

TEST_F(VariantMatrixTest, EscapeStepsBackToTheSearchThenClosesWithNothing)
{
    QCoro::Task<std::optional<QVariantList>> task;
    VariantMatrixSheetState* s = open(task, 1, false);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pickStyle(s, "ox"));
    // A quantity is entered first, so the empty footer and lines below show that stepping back
    // drops it.
    QTest::keyClicks(s->cellField("Red", "S"), "2");
    QTest::keyClick(s->cellField("Red", "S"), Qt::Key_Escape);
    EXPECT_FALSE(s->matrix());
    EXPECT_EQ(s->subtitle(), "Find a product with sizes or colours");
    EXPECT_EQ(s->footerText(), "");
    EXPECT_EQ(s->buildLines(), QVariantList());
    QTest::keyClick(s->searchField(), Qt::Key_Escape);
    // Closing gives nullopt, which a caller can tell apart from a list of lines.
    EXPECT_EQ(kbtest::wait(std::move(task)), std::nullopt);
}

} // namespace
