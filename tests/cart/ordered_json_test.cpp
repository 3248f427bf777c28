/*
 * Pins OrderedJson, a JSON value that keeps the order of its keys and tells integers from doubles.
 * The tests build or parse values, write them as text and read them back, then cover the edges:
 * copies, Qt conversions, escapes, malformed input and the reading of numbers held as text. Number
 * text matters throughout, since 2 and 2.0 are different values here.
 */
#include "utils/ordered_json.h"

#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(OrderedJson, KeepsKeyOrderAndNumberKindsThroughWriteAndRead)
{
    OrderedJson o = OrderedJson::object({
        {QStringLiteral("zeta"), 1},
        {QStringLiteral("alpha"), 2.0},
        {QStringLiteral("mid"),
         OrderedJson::array({OrderedJson(), true, 0.1, QStringLiteral("x")})},
    });
    o.insert(QStringLiteral("alpha"), 2.5); // replaced in place
    // This is 2^53 + 1, which a double cannot hold; an integer passing through one would come back
    // ending in 992.
    o.insert(QStringLiteral("beta"), qint64(9007199254740993));
    const QString text = o.toJson();
    EXPECT_EQ(text,
              QStringLiteral(
                  R"({"zeta":1,"alpha":2.5,"mid":[null,true,0.1,"x"],"beta":9007199254740993})"));
    const std::optional<OrderedJson> back = OrderedJson::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, o);
    EXPECT_EQ(back->toJson(), text);

    // 2 and 2.0 stay apart.
    EXPECT_EQ(OrderedJson::parse(u"[2,2.0]")->toJson(), QStringLiteral("[2,2.0]"));
    EXPECT_FALSE(OrderedJson(2) == OrderedJson(2.0));
}

TEST(OrderedJson, CopiesAreIndependentValues)
{
    const OrderedJson original = *OrderedJson::parse(uR"([{"a":1,"b":[1,2]},{"c":2}])");
    const QString before = original.toJson();
    OrderedJson copy = original;
    // The edits reach nested elements, where storage shared with the original would show through
    // even if the outer array had been copied.
    copy.items()[0].insert(QStringLiteral("a"), 5);
    copy.items()[0].remove(u"b");
    copy.items()[1].insert(QStringLiteral("d"), true);
    copy.append(OrderedJson());
    EXPECT_EQ(original.toJson(), before);
    EXPECT_EQ(copy.toJson(), QStringLiteral(R"([{"a":5},{"c":2,"d":true},null])"));

    OrderedJson inner = original.items()[0].value(u"b");
    inner.append(3);
    EXPECT_EQ(original.toJson(), before);
    EXPECT_FALSE(copy == original);
}

TEST(OrderedJson, BridgesToQtValues)
{
    const OrderedJson v = *OrderedJson::parse(uR"({"b":[1,2.5,"x",null,true],"a":{"k":7}})");
    // Qt's maps sort their keys; the content survives the round trip.
    EXPECT_EQ(OrderedJson::fromVariant(v.toVariant()).toJson(),
              QStringLiteral(R"({"a":{"k":7},"b":[1,2.5,"x",null,true]})"));
    // The 3 must come back from Qt's JSON object as an integer, not as 3.0.
    const QJsonObject o{{QStringLiteral("n"), 3}, {QStringLiteral("s"), QStringLiteral("t")}};
    EXPECT_EQ(OrderedJson::fromVariant(QVariant(o)).toJson(), QStringLiteral(R"({"n":3,"s":"t"})"));
    EXPECT_EQ(OrderedJson::fromVariant(QVariant(QStringList{"a", "b"})).toJson(),
              QStringLiteral(R"(["a","b"])"));
}

TEST(OrderedJson, EscapesAndUnescapesStrings)
{
    const QString tricky = QStringLiteral("a\"b\\c\nd\te") + QChar(0x01) + QStringLiteral("é€😀/");
    const QString text = OrderedJson(tricky).toJson();
    EXPECT_EQ(text, QStringLiteral("\"a\\\"b\\\\c\\nd\\te\\u0001é€😀/\""));
    EXPECT_EQ(OrderedJson::parse(text)->toString(), tricky);
    // A surrogate pair joins into one character, and an escaped slash is accepted although the
    // writer leaves slashes plain.
    EXPECT_EQ(OrderedJson::parse(u"\"\\u00e9\\ud83d\\ude00\\/\"")->toString(),
              QStringLiteral("é😀/"));
}

TEST(OrderedJson, RejectsWhatIsNotJson)
{
    // Some of these would pass in a lenient reader, such as the leading zero, the trailing text
    // and the raw line break in a string. Each must also give a reason.
    for (const char16_t* bad : {u"", u"{", u"[1,]", u"{\"a\" 1}", u"nul", u"01", u"1.", u"\"abc",
                                u"[1] x", u"{'a':1}", u"\"a\nb\"", u"-", u"1e"}) {
        QString why;
        EXPECT_FALSE(OrderedJson::parse(QStringView(bad), &why))
            << QString::fromUtf16(bad).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    // None of the 300 arrays is closed; nesting this deep must end in an ordinary failure.
    QString deep(300, QLatin1Char('['));
    EXPECT_FALSE(OrderedJson::parse(deep));
}

TEST(OrderedJson, DoubleTextIsShortestWithPointOnWholeValues)
{
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {1.5, "1.5"},
        {2.0, "2.0"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {10.004, "10.004"},
        {1e21, "1e+21"},
        {123456789.125, "123456789.125"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [d, want] : cases) {
        EXPECT_EQ(doubleText(d), QString::fromLatin1(want)) << want;
        // Reading back must give the same double, which is why 0.1 + 0.2 keeps all 17 digits: 0.3
        // is another double.
        EXPECT_EQ(doubleText(d).toDouble(), d) << want;
    }
    // JSON has no number for these, so they become null on construction.
    EXPECT_TRUE(OrderedJson(std::numeric_limits<double>::quiet_NaN()).isNull());
    EXPECT_TRUE(OrderedJson(std::numeric_limits<double>::infinity()).isNull());
}

TEST(OrderedJson, ValueTextParsesLikeTheCartReadsIt)
{
    EXPECT_EQ(OrderedJson(QStringLiteral(" 7 ")).parseInt(), 7);
    // An integer is read from the text form, so 7.0 and 12.0 fail on their decimal point even
    // though they are whole.
    EXPECT_EQ(OrderedJson(QStringLiteral("7.0")).parseInt(), std::nullopt);
    EXPECT_EQ(OrderedJson(12.0).parseInt(), std::nullopt);
    EXPECT_EQ(OrderedJson(12.0).text(), QStringLiteral("12.0"));
    EXPECT_EQ(OrderedJson(true).parseInt(), std::nullopt);
    // A value beyond the 64-bit range gives nothing instead of a clamped number.
    EXPECT_EQ(OrderedJson(QStringLiteral("99999999999999999999")).parseInt(), std::nullopt);
    EXPECT_EQ(OrderedJson(QStringLiteral("2.5")).parseDouble(), 2.5);
    EXPECT_EQ(OrderedJson(QStringLiteral("NaN")).parseDouble(), std::nullopt);
    EXPECT_EQ(OrderedJson(QStringLiteral("")).parseDouble(), std::nullopt);
    EXPECT_EQ(OrderedJson(3).parseDouble(), 3.0);
}

} // namespace
