// The label vocabulary: field JSON with its tolerant readers and defaults, the symbology facts,
// millimetres, and the stock and design values the renderer reads.
#include "retail/print/label_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Pins how label fields, templates and stock are read from JSON and written back. Missing or
// unusable values turn into defaults one member at a time, so one bad value does not spoil its
// neighbours, and what toJson writes must read back as an equal value. obj() supplies the input
// for most cases; text that does not parse to an object would come out empty and read as all
// defaults. The tests share no state and can run in any order.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The values checked here are also the fallbacks that the loose readings in the next test rely on.
TEST(LabelSpec, EmptyObjectReadsAsTheDefaultField)
{
    const LabelField f = LabelField::fromJson(QJsonObject());
    EXPECT_EQ(f.type, LabelFieldType::customText);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.w, 0.5);
    EXPECT_EQ(f.h, 0.2);
    EXPECT_EQ(f.fontSize, 7);
    EXPECT_FALSE(f.bold);
    EXPECT_EQ(f.align, LabelAlign::center);
    EXPECT_EQ(f.text, QString());
    EXPECT_EQ(f.prefix, QString());
    EXPECT_EQ(f.symbology, LabelSymbology::code128);
    EXPECT_TRUE(f.showBarcodeText);
}

TEST(LabelSpec, LooseValuesReadByTheirRules)
{
    struct Case {
        const char* json;
        bool bold;
        bool shown;
    };
    // Text is true as "true" in any case or as "1", and a number only when it is 1, so 2 and "yes"
    // leave bold off. Null means the member's own default, which is why it leaves bold off but
    // showBarcodeText on. A row that omits a member checks that member's default too.
    const Case cases[] = {
        {R"({"bold":"TRUE"})", true, true},
        {R"({"bold":"yes"})", false, true},
        {R"({"bold":2})", false, true},
        {R"({"bold":1.0})", true, true},
        {R"({"bold":"1"})", true, true},
        {R"({"bold":"0"})", false, true},
        {R"({"bold":""})", false, true},
        {R"({"bold":null})", false, true},
        {R"({"showBarcodeText":false})", false, false},
        {R"({"showBarcodeText":"0"})", false, false},
        {R"({"showBarcodeText":null})", false, true},
        {R"({"showBarcodeText":"True"})", false, true},
    };
    for (const Case& c : cases) {
        const LabelField f = LabelField::fromJson(obj(c.json));
        EXPECT_EQ(f.bold, c.bold) << c.json;
        EXPECT_EQ(f.showBarcodeText, c.shown) << c.json;
    }

    // Numbers may come as text with spaces around them, so " 0.25 " reads as 0.25. "abc", empty
    // text and a boolean are no numbers and give the default of that member.
    const LabelField f = LabelField::fromJson(obj(
        R"({"w":"abc","x":" 0.25 ","fontSize":9,"h":"","y":true,"align":"centre",
            "symbology":"EAN13","type":"Price","text":12,"prefix":null})"));
    EXPECT_EQ(f.w, 0.5);
    EXPECT_EQ(f.x, 0.25);
    EXPECT_EQ(f.fontSize, 9.0);
    EXPECT_EQ(f.h, 0.2);
    EXPECT_EQ(f.y, 0);
    // "centre" is not a known name; it ends at center only because that is the default. The
    // "right" case below shows that a valid name is really read.
    EXPECT_EQ(f.align, LabelAlign::center);
    EXPECT_EQ(f.symbology, LabelSymbology::code128); // names match exactly
    EXPECT_EQ(f.type, LabelFieldType::customText);
    EXPECT_EQ(f.text, QStringLiteral("12"));
    EXPECT_EQ(f.prefix, QString());
    EXPECT_EQ(LabelField::fromJson(obj(R"({"align":"right","symbology":"upcE"})")).align,
              LabelAlign::right);
    EXPECT_EQ(LabelField::fromJson(obj(R"({"symbology":"upcE"})")).symbology, LabelSymbology::upcE);
}

TEST(LabelSpec, JsonRoundTripsAndKeepsMembersOfOtherTypes)
{
    // Each of the twelve members gets a value other than its default, so one lost on the way makes
    // the comparison fail.
    LabelField f;
    f.type = LabelFieldType::price;
    f.x = 0.125;
    f.y = 0.3;
    f.w = 0.75;
    f.h = 0.4;
    f.fontSize = 11.5;
    f.bold = true;
    f.align = LabelAlign::right;
    f.text = QStringLiteral("unused");
    f.symbology = LabelSymbology::qr;
    f.showBarcodeText = false;
    f.prefix = QStringLiteral("Now ");
    const QJsonObject json = f.toJson();
    // All members are written whatever the type is: this price field keeps its symbology and its
    // text.
    EXPECT_EQ(json.size(), 12);
    EXPECT_EQ(json.value("symbology").toString(), QStringLiteral("qr"));
    EXPECT_EQ(json.value("type").toString(), QStringLiteral("price"));
    EXPECT_TRUE(json.value("bold").isBool());
    EXPECT_TRUE(json.value("fontSize").isDouble());
    // Through text too, as the store keeps it.
    const QJsonObject stored = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    EXPECT_EQ(LabelField::fromJson(stored), f);
    EXPECT_EQ(LabelField::fromJson(LabelField().toJson()), LabelField());

    // The fifth argument is the font size, and nullopt keeps a member as it is. Setting 11.5 again
    // must give f back, which shows that nothing else changed.
    const LabelField bigger =
        f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 14);
    EXPECT_EQ(bigger.fontSize, 14);
    EXPECT_EQ(bigger.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 11.5), f);

    LabelTemplate t;
    t.name = QStringLiteral("Shelf");
    t.showBorder = true;
    t.padding = 2;
    t.fields = {f, LabelField()};
    EXPECT_EQ(LabelTemplate::fromJson(t.toJson()), t);
    // The 1 is not an object and is skipped, while {} counts as a field of defaults, so one field
    // remains.
    const LabelTemplate bare = LabelTemplate::fromJson(obj(R"({"fields":[1,{}]})"));
    EXPECT_EQ(bare.name, QStringLiteral("Label"));
    EXPECT_EQ(bare.padding, 1.5);
    EXPECT_EQ(bare.fields.size(), 1);
}

TEST(LabelSpec, SymbologyFactsAndMillimetres)
{
    // An inch is 25.4 mm or 72 points, so 210 mm is 210 / 25.4 * 72, about 595.276.
    EXPECT_DOUBLE_EQ(mm(25.4), 72.0);
    EXPECT_NEAR(mm(210), 595.28, 0.005);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::code128), std::nullopt);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::qr), std::nullopt);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::codabar), std::nullopt);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::upcE), 7);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::ean8), 7);
    // The check digit is not counted: an EAN-13 code needs 12 digits, and ITF-14 below needs 13.
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::ean13), 12);
    EXPECT_EQ(LabelSymbologyX::requiredDigits(LabelSymbology::itf14), 13);
    int strict = 0;
    for (LabelSymbology s : labelSymbologies()) {
        strict += LabelSymbologyX::isStrictNumeric(s) ? 1 : 0;
        // Fields store the symbology by name, so each name must lead back to its own value; an
        // unknown one would load as code128.
        EXPECT_EQ(labelSymbologyNamed(nameOf(s)), s);
        EXPECT_FALSE(LabelSymbologyX::label(s).isEmpty());
    }
    // The total is fixed, so a change in which symbologies are strict has to be entered here as
    // well.
    EXPECT_EQ(strict, 5);
    EXPECT_EQ(labelSymbologies().size(), 12);
    EXPECT_EQ(LabelSymbologyX::label(LabelSymbology::qr), QStringLiteral("QR code"));
    EXPECT_EQ(labelFieldTypes().size(), 12);
    EXPECT_EQ(LabelFieldTypeX::label(LabelFieldType::sku), QStringLiteral("Barcode number"));
}

TEST(LabelSpec, StockPlacesPositionsRowByRow)
{
    // The label width is given as text and the other sizes as numbers, and both forms must read
    // alike.
    const LabelStock s = LabelStock::fromJson(
        obj(R"({"media":"roll","lw":"38.1","lh":21.2,"cols":5,"rows":13,"ml":4.7,"mt":10.7,
                "gx":2.5,"gy":0,"pw":210,"ph":297})"));
    EXPECT_EQ(s.media, LabelMedia::roll);
    EXPECT_EQ(s.perPage(), 65);
    EXPECT_EQ(s.originOf(0), QPointF(4.7, 10.7));
    // Positions count from 0 and fill a row first: with 5 columns, 7 % 5 is column 2 and 7 / 5 is
    // row 1. A column step is 38.1 + 2.5 = 40.6, so x is 85.9, and with no row gap y is 31.9.
    const QPointF seventh = s.originOf(7); // column 2, row 1
    EXPECT_NEAR(seventh.x(), 4.7 + 2 * 40.6, 1e-9);
    EXPECT_NEAR(seventh.y(), 10.7 + 21.2, 1e-9);
    EXPECT_EQ(LabelStock::fromJson(s.toJson()), s);
    // The media name must match exactly; "Roll" is unknown and falls back to sheet.
    EXPECT_EQ(LabelStock::fromJson(obj(R"({"media":"Roll"})")).media, LabelMedia::sheet);
}

} // namespace
