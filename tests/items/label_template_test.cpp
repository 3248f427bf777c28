// Label designs: the built-ins, the stored form and the limits a stored design is held to, and
// the field edits of the designer.
#include "retail/inventory/label_designer.h"
#include "retail/print/label_pdf.h"
#include "retail/print/label_template.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One expected field of a design. Rows fill it by position, so the member order must match the
// tables below. The four box numbers are shares of the label between 0 and 1, not millimetres,
// while font is in points.
struct Part {
    LabelFieldType type;
    double x, y, w, h, font;
    bool bold;
};

TEST(LabelTemplates, BuiltInsAreTheThreeStartingDesigns)
{
    using T = LabelFieldType;
    // Designs and their fields are compared by index, so a change of order fails here just as a
    // changed number does. A new or altered built-in needs the same edit in this table.
    const QList<std::pair<QString, QList<Part>>> expected{
        {QStringLiteral("Retail price label"),
         {{T::productName, 0.02, 0.02, 0.96, 0.20, 6.5, true},
          {T::variation, 0.02, 0.22, 0.96, 0.14, 5.5, false},
          {T::barcode, 0.06, 0.37, 0.88, 0.40, 7.0, false},
          {T::price, 0.02, 0.79, 0.96, 0.19, 9.0, true}}},
        {QStringLiteral("Small label (barcode + price)"),
         {{T::barcode, 0.04, 0.06, 0.92, 0.56, 7.0, false},
          {T::price, 0.02, 0.66, 0.96, 0.30, 8.0, true}}},
        {QStringLiteral("Apparel swing tag"),
         {{T::brand, 0.02, 0.02, 0.96, 0.16, 7.0, true},
          {T::productName, 0.02, 0.18, 0.96, 0.14, 5.5, false},
          {T::variation, 0.02, 0.32, 0.96, 0.18, 8.0, true},
          {T::barcode, 0.08, 0.52, 0.84, 0.28, 7.0, false},
          {T::price, 0.02, 0.81, 0.96, 0.17, 8.0, true}}},
    };
    const QList<LabelTemplate>& builtIns = label_template::builtIns();
    // The size is asserted rather than expected, because the loop indexes both lists and would run
    // past the end of the shorter one.
    ASSERT_EQ(builtIns.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const LabelTemplate& t = builtIns[i];
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_EQ(t.name, expected[i].first);
        EXPECT_DOUBLE_EQ(t.padding, 1.5);
        EXPECT_FALSE(t.showBorder);
        // Asserted for the same reason: the inner loop takes its bound from the design but also
        // indexes the expected list.
        ASSERT_EQ(t.fields.size(), expected[i].second.size());
        for (qsizetype j = 0; j < t.fields.size(); ++j) {
            const LabelField& f = t.fields[j];
            const Part& e = expected[i].second[j];
            EXPECT_EQ(f.type, e.type);
            EXPECT_DOUBLE_EQ(f.x, e.x);
            EXPECT_DOUBLE_EQ(f.y, e.y);
            EXPECT_DOUBLE_EQ(f.w, e.w);
            EXPECT_DOUBLE_EQ(f.h, e.h);
            EXPECT_DOUBLE_EQ(f.fontSize, e.font);
            EXPECT_EQ(f.bold, e.bold);
            EXPECT_EQ(f.align, LabelAlign::center);
            EXPECT_TRUE(f.text.isEmpty() && f.prefix.isEmpty());
            EXPECT_EQ(f.symbology, LabelSymbology::code128);
            EXPECT_TRUE(f.showBarcodeText);
        }
        // Stored and read back, a built-in is itself.
        EXPECT_EQ(LabelTemplate::fromJson(t.toJson()), t);
    }
    // The named accessor and the first list entry have to stay the same design.
    EXPECT_EQ(label_template::retailPriceLabel(), builtIns.front());
}

TEST(LabelTemplates, ReadingAStoredDesign)
{
    // An empty object is not an error: each missing key falls back to its default, here the name
    // Label, no fields, no border and 1.5 of padding.
    const LabelTemplate empty = LabelTemplate::fromJson({});
    EXPECT_EQ(empty.name, QStringLiteral("Label"));
    EXPECT_TRUE(empty.fields.isEmpty());
    EXPECT_FALSE(empty.showBorder);
    EXPECT_DOUBLE_EQ(empty.padding, 1.5);

    // Values of the wrong JSON type are converted where they can be: the number 7 becomes the name
    // "7", the text "2" a padding of 2, and the text TRUE a set border.
    const LabelTemplate read = LabelTemplate::fromJson(
        QJsonObject{{QStringLiteral("name"), 7},
                    {QStringLiteral("padding"), QStringLiteral("2")},
                    {QStringLiteral("showBorder"), QStringLiteral("TRUE")},
                    {QStringLiteral("fields"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("price")}}, 5,
                                QStringLiteral("x"),
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("sku")}}}}});
    EXPECT_EQ(read.name, QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(read.padding, 2);
    EXPECT_TRUE(read.showBorder);
    ASSERT_EQ(read.fields.size(), 2); // only the objects are fields
    // Skipped entries leave no gap, so the sku object at array index 3 becomes field 1.
    EXPECT_EQ(read.fields[0].type, LabelFieldType::price);
    EXPECT_EQ(read.fields[1].type, LabelFieldType::sku);

    // A fields value that is not an array gives a design without fields instead of a failure.
    EXPECT_TRUE(LabelTemplate::fromJson(QJsonObject{{QStringLiteral("fields"), QJsonObject{}}})
                    .fields.isEmpty());
}

TEST(LabelTemplates, AStoredDesignIsHeldToWhatCanBeDrawn)
{
    // Builds a stored field where only the numbers vary; the type is fixed so that a difference
    // can come from nothing else.
    const auto field = [](double x, double y, double w, double h, double font) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("price")},
                           {QStringLiteral("x"), x},
                           {QStringLiteral("y"), y},
                           {QStringLiteral("w"), w},
                           {QStringLiteral("h"), h},
                           {QStringLiteral("fontSize"), font}};
    };
    // Each number is held to its own range: x -1 becomes 0, y 3 becomes 1, w 40 becomes 1, h -2
    // becomes 0, and the font size stops at its maximum. The field is corrected, not dropped, so
    // the second one keeps index 1.
    const LabelTemplate read = LabelTemplate::fromJson(
        QJsonObject{{QStringLiteral("padding"), -4},
                    {QStringLiteral("fields"),
                     QJsonArray{field(-1, 3, 40, -2, 1e9), field(0.25, 0.5, 0.5, 0.25, 30)}}});
    EXPECT_DOUBLE_EQ(read.padding, 0);
    const LabelField& wild = read.fields[0];
    EXPECT_DOUBLE_EQ(wild.x, 0);
    EXPECT_DOUBLE_EQ(wild.y, 1);
    EXPECT_DOUBLE_EQ(wild.w, 1);
    EXPECT_DOUBLE_EQ(wild.h, 0);
    EXPECT_DOUBLE_EQ(wild.fontSize, label_template::kMaxFontPt);
    // A sane field is kept exactly, a 30 pt font included.
    EXPECT_EQ(read.fields[1], LabelField::fromJson(field(0.25, 0.5, 0.5, 0.25, 30)));
    // Padding has an upper limit as well as the lower limit of 0 checked above.
    EXPECT_DOUBLE_EQ(
        LabelTemplate::fromJson(QJsonObject{{QStringLiteral("padding"), 5000}}).padding,
        label_template::kMaxPaddingMm);
}

TEST(LabelTemplates, CopyWithKeepsTheNameAndPadding)
{
    // Taken by value, so the edit below does not reach the shared built-in list. The padding is
    // set to 2.5 because the default 1.5 could not show whether copyWith carried it over.
    LabelTemplate t = label_template::builtIns()[1];
    t.padding = 2.5;
    // An argument of nullopt means "leave as it is", so only the border changes here.
    const LabelTemplate bordered = t.copyWith(std::nullopt, true);
    EXPECT_TRUE(bordered.showBorder);
    EXPECT_EQ(bordered.fields, t.fields);
    // An empty list is a real value, unlike nullopt: it removes the fields. The border argument is
    // left out and stays off.
    const LabelTemplate bare = t.copyWith(QList<LabelField>{});
    EXPECT_TRUE(bare.fields.isEmpty());
    EXPECT_FALSE(bare.showBorder);
    EXPECT_EQ(bare.name, t.name);
    EXPECT_DOUBLE_EQ(bare.padding, 2.5);
}

TEST(LabelDesignerFields, NewFieldsTakeTheirKindsDefaults)
{
    // Running over the whole list of kinds brings a newly listed kind under these defaults too.
    // Only three values depend on the kind: a barcode is taller (0.35 against 0.16), and a price
    // is larger (9 against 6.5) and bold.
    for (const LabelFieldType type : labelFieldTypes()) {
        SCOPED_TRACE(nameOf(type).toStdString());
        const LabelField f = newLabelField(type);
        EXPECT_EQ(f.type, type);
        EXPECT_DOUBLE_EQ(f.x, 0.05);
        EXPECT_DOUBLE_EQ(f.y, 0.05);
        EXPECT_DOUBLE_EQ(f.w, 0.9);
        EXPECT_DOUBLE_EQ(f.h, type == LabelFieldType::barcode ? 0.35 : 0.16);
        EXPECT_DOUBLE_EQ(f.fontSize, type == LabelFieldType::price ? 9 : 6.5);
        EXPECT_EQ(f.bold, type == LabelFieldType::price);
        EXPECT_EQ(f.align, LabelAlign::center);
        EXPECT_EQ(f.symbology, LabelSymbology::code128);
        EXPECT_TRUE(f.showBarcodeText);
    }
}

TEST(LabelDesignerFields, MovesAndResizesStayInsideTheSafeArea)
{
    LabelField f = newLabelField(LabelFieldType::price);
    // Sets x, y, w and h. With a width of 0.3 and a height of 0.2, the furthest the corner can go
    // is x = 1 - 0.3 = 0.7 and y = 1 - 0.2 = 0.8.
    f = f.copyWith(0.5, 0.5, 0.3, 0.2);
    struct Move {
        double dx, dy, x, y;
    };
    // Each axis is held separately. In the last case x goes from 0.5 to 0.7 and just touches the
    // edge, while y would be -0.1 and stops at 0.
    for (const Move& m : {Move{0.1, 0.1, 0.6, 0.6}, Move{2, 2, 0.7, 0.8}, Move{-3, -3, 0, 0},
                          Move{0.2, -0.6, 0.7, 0}}) {
        const LabelField moved = movedLabelField(f, m.dx, m.dy);
        // Compared with a tolerance because sums such as 0.5 + 0.1 are not exact in binary
        // floating point.
        EXPECT_NEAR(moved.x, m.x, 1e-12) << m.dx;
        EXPECT_NEAR(moved.y, m.y, 1e-12) << m.dy;
        // A move that hits the edge shortens the shift, not the field.
        EXPECT_DOUBLE_EQ(moved.w, f.w);
    }
    struct Size {
        double dw, dh, w, h;
    };
    // The corner sits at 0.5, so each side can grow to 1 - 0.5 = 0.5 at most. Shrinking by 1 would
    // give a negative side and stops at 0.05, which keeps the field from vanishing.
    for (const Size& s :
         {Size{0.1, 0.1, 0.4, 0.3}, Size{5, 5, 0.5, 0.5}, Size{-1, -1, 0.05, 0.05}}) {
        const LabelField sized = resizedLabelField(f, s.dw, s.dh);
        EXPECT_NEAR(sized.w, s.w, 1e-12) << s.dw;
        EXPECT_NEAR(sized.h, s.h, 1e-12) << s.dh;
        EXPECT_DOUBLE_EQ(sized.x, f.x);
    }
}

TEST(LabelDesignerFields, ABlankCustomTextShowsWhatItStandsForOnTheCanvasOnly)
{
    LabelField f = newLabelField(LabelFieldType::customText);
    EXPECT_EQ(labelOverlayText(f), QStringLiteral("Custom text"));
    f.prefix = QStringLiteral("Lot ");
    EXPECT_EQ(labelOverlayText(f), QStringLiteral("Lot Custom text"));
    f.text = QStringLiteral("  ");
    EXPECT_EQ(labelOverlayText(f), QStringLiteral("Lot   "));
    f.text = QStringLiteral("Fresh");
    EXPECT_FALSE(labelOverlayText(f)); // the label itself shows it
    // Kinds other than custom text get no overlay, even when their text is empty.
    EXPECT_FALSE(labelOverlayText(newLabelField(LabelFieldType::price)));

    // On the label a blank custom text prints nothing.
    const LabelField blank = newLabelField(LabelFieldType::customText);
    EXPECT_TRUE(labelFieldText(blank, labelDesignSample(), QStringLiteral("Shop"),
                               QStringLiteral("01/01/2027"))
                    .isEmpty());
}

TEST(LabelDesignerSaved, ARecordTakesWhatItHoldsAndKeepsTheRest)
{
    // The current stock and design differ from what the records below hold, so a kept value can be
    // told from a read one.
    LabelStock current = LabelStock::defaultStock();
    const LabelTemplate design = label_template::builtIns()[2];
    const LabelStock roll =
        LabelStock::custom(LabelMedia::roll, 50.8, 25.4, 3, 1, 0, 0, 0, 0, 2.4, 0);

    // The template is text instead of an object, so it is ignored and the current design stays.
    // One unreadable half does not cost the other half.
    const auto onlyStock =
        readSavedLabelDesign(QJsonObject{{QStringLiteral("id"), 4},
                                         {QStringLiteral("name"), QStringLiteral("Roll")},
                                         {QStringLiteral("stock"), roll.toJson()},
                                         {QStringLiteral("template"), QStringLiteral("broken")}},
                             current, design);
    ASSERT_TRUE(onlyStock);
    EXPECT_EQ(onlyStock->stock, roll);
    EXPECT_EQ(onlyStock->design, design);

    const auto onlyDesign = readSavedLabelDesign(
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Small")},
                    {QStringLiteral("template"), label_template::builtIns()[1].toJson()}},
        current, design);
    ASSERT_TRUE(onlyDesign);
    EXPECT_EQ(onlyDesign->stock, current);
    EXPECT_EQ(onlyDesign->design, label_template::builtIns()[1]);

    // With neither half present the result is empty, so a caller can tell "nothing saved here"
    // from a record that happens to match the current choice.
    EXPECT_FALSE(readSavedLabelDesign({}, current, design));
}

} // namespace
