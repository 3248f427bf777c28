// Label stock geometry and reading, the folding of document lines, and the wizard's counts,
// first page and texts.
#include "retail/inventory/labels_wizard.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Text that does not parse yields an empty object without any complaint, so a typo in a test's
// JSON would quietly test the defaults instead.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The result is unwrapped without a check, so the id has to be one of the presets.
LabelStock preset(const char* id)
{
    return LabelStock::preset(QString::fromLatin1(id)).value();
}

// A catalogue row as the search returns it. The price including tax is null and the variation is
// the DUMMY placeholder unless a test overrides them, and the SKU follows from the id: 5 gives
// SKU5.
QVariantMap row(qint64 id, const QString& name, const QString& variation = QStringLiteral("DUMMY"))
{
    return {{"var_id", id},
            {"var_name", variation},
            {"sub_sku", QStringLiteral("SKU%1").arg(id)},
            {"default_sell_price", 3.0},
            {"sell_price_inc_tax", QVariant()},
            {"pname", name}};
}

// Id and quantity are variants so that tests can pass text, fractions or null, as documents may
// hold them. Without a lot the key is present but null.
QVariantMap line(const QVariant& variation, const QVariant& quantity, const QVariant& lot = {})
{
    return {{"variation_id", variation}, {"quantity", quantity}, {"lot_number", lot}};
}

TEST(LabelStock, PositionsOfTheSixtyFiveSheetAndEveryPresetFits)
{
    const LabelStock s = LabelStock::defaultStock();
    EXPECT_EQ(s.id, "a4_65");
    const struct {
        int i;
        double x, y;
    } cases[] = {{0, 4.7, 10.7}, {5, 4.7, 31.9}, {64, 167.1, 265.1}};
    // Positions count from 0 along a row of five, then down. Index 5 starts the second row at y =
    // 10.7 + 21.2 = 31.9. Index 64 is column 4 of row 12: x = 4.7 + 4 × (38.1 + 2.5) = 167.1 and y
    // = 10.7 + 12 × 21.2 = 265.1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_NEAR(s.originOf(c.i).x(), c.x, 1e-9);
        EXPECT_NEAR(s.originOf(c.i).y(), c.y, 1e-9);
    }
    // The last label ends inside the page.
    EXPECT_LT(s.originOf(64).x() + s.lw, 210);
    EXPECT_LT(s.originOf(64).y() + s.lh, 297);

    ASSERT_EQ(LabelStock::presets().size(), 14);
    for (const LabelStock& p : LabelStock::presets()) {
        SCOPED_TRACE(p.id.toStdString());
        EXPECT_TRUE(p.fitsPage());
        EXPECT_TRUE(p.withinBounds());
        // The id prefix and the media must agree for every preset, so a new roll needs an id that
        // starts with roll.
        EXPECT_EQ(p.isRoll(), p.id.startsWith("roll"));
    }
    // 10 + 5 × 40 + 4 × 2.5 = 220 on a 210 page; 210.5 is still within the leeway.
    LabelStock over = LabelStock::custom(LabelMedia::sheet, 40, 20, 5, 1, 210, 297, 10, 0, 2.5, 0);
    EXPECT_FALSE(over.fitsPage());
    // The left margin alone moves the total from 220 to 210.5, and fitsPage works from the fields
    // as they stand now.
    over.ml = 0.5;
    EXPECT_TRUE(over.fitsPage());
}

TEST(LabelStock, ReadingTakesPresetsByIdAndOutOfBoundsFallsBack)
{
    // Without the custom flag a known id wins, and the stored width of 99 is ignored.
    EXPECT_EQ(LabelStock::fromJson(obj(R"({"id":"a4_24","lw":99})")), preset("a4_24"));

    // With the flag set, the record's own sizes count even under a preset's id. Missing sizes come
    // from the general defaults, such as one column, and not from the preset of that name.
    const LabelStock flagged =
        LabelStock::fromJson(obj(R"({"id":"a4_24","lw":99,"custom":"TRUE"})"));
    EXPECT_EQ(flagged.id, "a4_24");
    EXPECT_EQ(flagged.lw, 99);
    EXPECT_EQ(flagged.lh, 25);
    EXPECT_EQ(flagged.pw, 210);
    EXPECT_EQ(flagged.cols, 1);
    EXPECT_TRUE(flagged.note.isEmpty());

    const LabelStock bare = LabelStock::fromJson({});
    EXPECT_EQ(bare.id, "custom");
    EXPECT_EQ(bare.name, "Custom");
    EXPECT_EQ(bare.media, LabelMedia::sheet);
    EXPECT_EQ(QSizeF(bare.lw, bare.lh), QSizeF(50, 25));
    EXPECT_EQ(QSizeF(bare.pw, bare.ph), QSizeF(210, 297));
    EXPECT_EQ(bare.perPage(), 1);

    // An unknown id without the flag is read as its own sizes, numbers as text included.
    const LabelStock mine = LabelStock::fromJson(obj(R"({"id":"shelf","cols":"3","lw":"30.5"})"));
    EXPECT_EQ(mine.id, "shelf");
    EXPECT_EQ(mine.cols, 3);
    EXPECT_EQ(mine.lw, 30.5);

    // One value out of bounds rejects the whole record in favour of the default stock; nothing is
    // clamped, unlike in LabelStock::custom. Text is converted before the check, so "0.2" fails as
    // a page width that is too small.
    for (const char* stored :
         {R"({"cols":0})", R"({"cols":10000})", R"({"rows":-3})", R"({"cols":1e300})",
          R"({"lw":0})", R"({"lh":5000})", R"({"pw":"0.2"})", R"({"gx":-1})", R"({"ml":1e9})"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(LabelStock::fromJson(obj(stored)), LabelStock::defaultStock());
    }
}

TEST(LabelStock, WritingKeepsTheCustomFlagAndNeverTheNote)
{
    // A preset is written with the flag off, so reading finds it again by its id and the round
    // trip holds without the note.
    const QJsonObject written = preset("a4_65").toJson();
    EXPECT_EQ(written.keys().size(), 14);
    EXPECT_EQ(written.value("custom"), QJsonValue(false));
    EXPECT_FALSE(written.contains("note"));
    EXPECT_EQ(LabelStock::fromJson(written), preset("a4_65"));

    // A custom stock has no preset to fall back on: the flag and the written sizes are what bring
    // it back.
    const LabelStock custom =
        LabelStock::custom(LabelMedia::sheet, 30, 20, 6, 12, 210, 297, 5, 8, 2, 1);
    EXPECT_EQ(custom.toJson().value("custom"), QJsonValue(true));
    EXPECT_EQ(LabelStock::fromJson(custom.toJson()), custom);
}

TEST(LabelStock, CustomSizesAreNamedAndHeldToTheirBounds)
{
    // A roll's page is one row of labels, so it is worked out and not taken from the arguments:
    // width 3 × 50.8 + 2 × 2.4 = 157.2, height that of the label. Rows become 1, and the margins
    // and the vertical gap become 0.
    const LabelStock roll =
        LabelStock::custom(LabelMedia::roll, 50.8, 25.4, 3, 13, 210, 297, 4, 4, 2.4, 3);
    EXPECT_EQ(roll.name, "Custom · 50.8 × 25.4 mm · 3 across");
    EXPECT_NEAR(roll.pw, 157.2, 1e-9);
    EXPECT_EQ(roll.ph, 25.4);
    EXPECT_EQ(roll.rows, 1);
    EXPECT_EQ(QPointF(roll.ml, roll.mt), QPointF(0, 0));
    EXPECT_EQ(roll.gy, 0);
    EXPECT_EQ(roll.summary(), "50.8 × 25.4 mm · roll");

    // A single column has no neighbour, so the gap of 5 is dropped and the page is exactly as wide
    // as the label. The name leaves out the "across" part.
    const LabelStock one = LabelStock::custom(LabelMedia::roll, 40, 30, 1, 1, 0, 0, 0, 0, 5, 0);
    EXPECT_EQ(one.name, "Custom · 40.0 × 30.0 mm");
    EXPECT_EQ(one.pw, 40);
    EXPECT_EQ(one.gx, 0);
    // A roll holds at most six labels across, so 8 becomes 6.
    EXPECT_EQ(LabelStock::custom(LabelMedia::roll, 40, 30, 8, 1, 0, 0, 0, 0, 0, 0).cols, 6);

    // Typed sizes are clamped one by one: lengths to 1 to 1000, columns to at least 1, rows to at
    // most 100 and a negative margin to 0. The result is within bounds, but whether it fits the
    // page is a separate question for fitsPage.
    const LabelStock typed =
        LabelStock::custom(LabelMedia::sheet, 0, 5000, 0, 500, -4, 1e9, -1, 0, 0, 0);
    EXPECT_EQ(QSizeF(typed.lw, typed.lh), QSizeF(1, 1000));
    EXPECT_EQ(typed.cols, 1);
    EXPECT_EQ(typed.rows, 100);
    EXPECT_EQ(QSizeF(typed.pw, typed.ph), QSizeF(1, 1000));
    EXPECT_EQ(typed.ml, 0);
    EXPECT_TRUE(typed.withinBounds());
}

TEST(LabelItems, DocumentLinesFoldIntoOneRecordPerVariation)
{
    // Variation 7 adds up to 3.5 and gives 4 copies, as parts of a label are rounded up; its lots
    // match once trimmed. Variation 8 has lots A and B, so its lot is blank and stays blank when A
    // returns. Variation 10 shows qty read in place of quantity and the text "null" read as no
    // lot. The "abc" line adds nothing, and the text id "12.0" is read as 12.
    const QVariantList lines{
        line(7, 2.5, "A"),
        line("7", 1, " A "),
        line(8, 1, "A"),
        line(8, 2, "B"),
        line(8, 1, "A"),
        line(9, 0),
        line(QVariant(), 3),
        QStringLiteral("x"),
        QVariantMap{{"variation_id", 10}, {"qty", "2"}, {"lot_number", "null"}},
        line(11, 12000),
        line(12, "abc"),
        line("12.0", 1.2, "L9")};
    const QList<LabelInitialItem> got = labels_screen::labelItemsForLines(lines);
    // Each record is lot, copies, variation id, in the order in which the variations first appear.
    EXPECT_EQ(got, (QList<LabelInitialItem>{
                       {"A", 4, 7}, {"", 4, 8}, {"", 2, 10}, {"", 9999, 11}, {"L9", 2, 12}}));
    EXPECT_TRUE(labels_screen::labelItemsForLines({line(1, 0), line(QVariant(), 2)}).isEmpty());
}

TEST(LabelItems, CatalogueRowsBecomeItems)
{
    // Placeholder names, in upper or lower case for DUMMY, are shown as blank so that they do not
    // end up on a label; real names are trimmed.
    const struct {
        const char* variation;
        const char* shown;
    } names[] = {{"Default Size", ""}, {"DUMMY", ""}, {"dummy", ""}, {"  Red ", "Red"}, {"", ""}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.variation);
        EXPECT_EQ(LabelItem::fromRow(row(5, "Tee", n.variation))->variation, n.shown);
    }
    // While the price including tax is null the default sell price of 3.0 is used. Once it is set
    // it takes precedence, also when it arrives as text.
    QVariantMap priced = row(5, "Tee");
    EXPECT_EQ(LabelItem::fromRow(priced)->price, 3.0);
    priced.insert("sell_price_inc_tax", "3.45");
    const LabelItem item = LabelItem::fromRow(priced, 12000, "B7").value();
    EXPECT_EQ(item.price, 3.45);
    EXPECT_EQ(item.copies, 9999);
    EXPECT_EQ(item.batch, "B7");
    EXPECT_EQ(item.barcode, "SKU5");
    EXPECT_EQ(item.variationId, 5);
    // Copies are held to 0 to 9999 on a copied item too, not just when it is read from a row.
    EXPECT_EQ(item.copyWith(std::nullopt, -3).copies, 0);

    QVariantMap noId = row(5, "Tee");
    // A null, non-numeric or fractional id gives no item at all; 2.5 is not rounded to some other
    // variation.
    for (const QVariant& id : {QVariant(), QVariant("abc"), QVariant(2.5)}) {
        noId.insert("var_id", id);
        EXPECT_EQ(LabelItem::fromRow(noId), std::nullopt);
    }
}

TEST(LabelWizard, QueueAddsToAVariationAndHoldsCopies)
{
    LabelsWizard w;
    EXPECT_EQ(w.design.name, "Retail price label");
    EXPECT_EQ(w.nextLabel(), "Next: Design");
    // With an empty queue the button is disabled, and its text tells the user why.
    w.step = LabelsWizard::itemsStep;
    EXPECT_EQ(w.nextLabel(), "Add an item to continue");
    EXPECT_FALSE(w.nextEnabled());

    // Stands in for search hits, which adding an item clears. The return value is the item's index
    // in the queue: adding Tea again gives 0 both times and raises its copies to 2 instead of
    // adding a second entry.
    w.results = {row(1, "Tea"), row(2, "Coffee")};
    EXPECT_EQ(w.addItem(row(1, "Tea")), 0);
    EXPECT_TRUE(w.results.isEmpty());
    EXPECT_EQ(w.addItem(row(1, "Tea")), 0);
    EXPECT_EQ(w.addItem(row(2, "Coffee"), 9998), 1);
    // 9998 + 5 would be 10003 and is held to 9999. The row without an id below returns -1 and
    // leaves the queue unchanged.
    EXPECT_EQ(w.addItem(row(2, "Coffee"), 5), 1);
    EXPECT_EQ(w.addItem({{"pname", "No id"}}), -1);
    ASSERT_EQ(w.items.size(), 2);
    EXPECT_EQ(w.items[0].copies, 2);
    EXPECT_EQ(w.items[1].copies, 9999);
    EXPECT_EQ(w.nextLabel(), "Next: Preview");

    // An item set to 0 copies stays in the queue, but it is left out of the items to print and
    // adds nothing to the total.
    w.setCopies(0, -1);
    EXPECT_EQ(w.items[0].copies, 0);
    w.setCopies(1, 10000);
    EXPECT_EQ(w.items[1].copies, 9999);
    EXPECT_EQ(w.totalLabels(), 9999);
    EXPECT_EQ(w.itemsToPrint().size(), 1);
    EXPECT_EQ(w.hint(), "9999 label(s) queued");

    // Empty, zero and unreadable input all mean one copy each, and large numbers stop at 9999.
    for (const auto& [typed, copies] : std::initializer_list<std::pair<const char*, int>>{
             {"", 1}, {"0", 1}, {"25", 25}, {"12000", 9999}, {"x", 1}}) {
        EXPECT_EQ(LabelsWizard::eachCopies(typed), copies) << typed;
    }
}

TEST(LabelWizard, PagesSkipAndTheFirstPage)
{
    LabelsWizard w;
    w.addItem(row(1, "Tea"), 10);
    // Skipped positions take up room on the first sheet: 60 + 10 = 70 positions need two sheets of
    // 65. The first page then holds 60 empty slots and 5 labels, and the other 5 go to the second.
    w.skip = 60;
    EXPECT_EQ(w.previewTitle(), "Page 1 of 2");
    EXPECT_EQ(w.printTotal(), "10 label(s) · 2 page(s)");
    EXPECT_EQ(w.previewCount(), "10 label(s) · first 60 position(s) skipped");
    QList<std::optional<LabelItem>> page = w.firstPageSlots();
    ASSERT_EQ(page.size(), 65);
    EXPECT_EQ(std::count(page.begin(), page.begin() + 60, std::nullopt), 60);
    EXPECT_TRUE(std::all_of(page.begin() + 60, page.end(), [](const auto& c) { return c; }));

    // Skip 40 held to the 14 positions of another sheet.
    w.skip = 40;
    w.chooseStock(preset("a4_14"));
    // The most that can be skipped is one less than the sheet holds, 14 - 1 = 13, so that one
    // label can still be printed on the first sheet.
    EXPECT_EQ(w.skipInEffect(), 13);
    EXPECT_EQ(w.skipText(), "Starts at position 14 of 14");

    w.chooseStock(LabelStock::defaultStock());
    w.skip = 3;
    page = w.firstPageSlots();
    EXPECT_FALSE(page[0] || page[1] || page[2]);
    ASSERT_TRUE(page[3]);
    EXPECT_EQ(page[3]->productName, "Tea");

    // A roll never skips, and counts rows of labels.
    w.chooseStock(preset("roll_2up_51x25"));
    // Cleared first, or the ten Tea labels would count as well. Five labels at two across make
    // three rows, and each row of a roll counts as a page.
    w.items.clear();
    w.addItem(row(2, "Coffee"), 5);
    EXPECT_EQ(w.skipInEffect(), 0);
    EXPECT_FALSE(w.showsSkip());
    EXPECT_EQ(w.previewTitle(), "First label");
    EXPECT_EQ(w.sheetPreviewTitle(), "First row · 2 labels across");
    EXPECT_EQ(w.printTotal(), "5 label(s) · 3 page(s)");

    // With nothing queued the preview still shows one blank page, while the print total says 0
    // pages.
    LabelsWizard empty;
    EXPECT_EQ(empty.previewTitle(), "Page 1 of 1");
    EXPECT_EQ(empty.previewCount(), "Nothing queued — add items on step 3");
    EXPECT_EQ(empty.printTotal(), "0 label(s) · 0 page(s)");
    EXPECT_EQ(empty.refusal(), "Add at least one product first, with a count above 0.");
    EXPECT_EQ(empty.stockSummary(), "38.1 × 21.2 mm · 65/sheet");
    EXPECT_EQ(empty.skipText(), "Starts at the first label");
}

TEST(LabelWizard, RefusesOverrunningLayouts)
{
    LabelsWizard w;
    // An item is queued first, since an empty queue is refused too; the later refusal can then
    // only come from the layout. No value means printing may go ahead.
    w.addItem(row(1, "Tea"));
    EXPECT_EQ(w.refusal(), std::nullopt);
    w.chooseStock(LabelStock::custom(LabelMedia::sheet, 40, 20, 5, 1, 210, 297, 10, 0, 2.5, 0));
    EXPECT_EQ(w.refusal(),
              "That label layout does not fit the page — check the size, columns and margins.");
}

TEST(LabelWizard, ALateRestoreLeavesWhatTheUserChose)
{
    LabelTemplate stored;
    stored.name = QStringLiteral("Stored");
    LabelsWizard fresh;
    fresh.restore(preset("a4_24"), stored);
    EXPECT_EQ(fresh.stock.id, "a4_24");
    EXPECT_EQ(fresh.design.name, "Stored");

    // Stock and design are guarded separately: the stock picked by the user stays, while the
    // untouched design is still taken from the stored one.
    LabelsWizard picked;
    picked.chooseStock(preset("us_30"));
    picked.restore(preset("a4_24"), stored);
    EXPECT_EQ(picked.stock.id, "us_30");
    EXPECT_EQ(picked.design.name, "Stored");

    LabelTemplate mine;
    mine.name = QStringLiteral("Mine");
    picked.chooseDesign(mine);
    // A missing stock is allowed when restoring. The design the user has chosen since the earlier
    // restore is not overwritten.
    picked.restore(std::nullopt, stored);
    EXPECT_EQ(picked.design.name, "Mine");
}

TEST(LabelWizard, EscapeClearsTheSelectionThenStepsBack)
{
    LabelsWizard w;
    // The result tells whether there was anything to go back from. On the first step without a
    // selection there is not, so the caller can let Escape do something else.
    EXPECT_FALSE(w.back());
    w.step = LabelsWizard::designStep;
    // The selection is cleared before the step changes, so leaving the design step takes two calls
    // here. An index of -1 means no field is selected.
    w.selectedField = 2;
    EXPECT_TRUE(w.back());
    EXPECT_EQ(w.selectedField, -1);
    EXPECT_EQ(w.step, LabelsWizard::designStep);
    EXPECT_TRUE(w.back());
    EXPECT_EQ(w.step, LabelsWizard::stockStep);
    EXPECT_FALSE(w.back());
}

TEST(LabelWizard, SearchNeedsTwoCharactersAndBindsEveryValue)
{
    // Surrounding spaces do not count towards the two characters, so " a " gives no query.
    EXPECT_EQ(labelSearchQuery(QStringLiteral(" a "), 1), std::nullopt);
    const std::optional<LabelQuery> q = labelSearchQuery(QStringLiteral("o'brien"), 4);
    ASSERT_TRUE(q);
    // The search text must reach the database as a bound value, never inside the SQL, where the
    // quote in this name would end the string. The location of each value matters: the second
    // argument is bound first, and the number of placeholders has to equal the number of values.
    EXPECT_FALSE(q->sql.contains("o'brien"));
    EXPECT_EQ(q->args.value(0), 4);
    EXPECT_EQ(q->sql.count('?'), q->args.size());

    QList<qint64> ids;
    for (int i = 1; i <= 1001; ++i) {
        ids << i;
    }
    // Ids are split into queries of at most 500 placeholders: 1001 ids make 500, 500 and 1, with
    // the last id alone in the third query.
    const QList<LabelQuery> parts = labelRowsQueries(ids);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[2].args, QVariantList{qint64(1001)});
    EXPECT_EQ(parts[0].sql.count('?'), 500);
}

} // namespace
