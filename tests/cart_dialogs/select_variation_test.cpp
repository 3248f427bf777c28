// The variation picker on the offscreen platform; its close timer runs on the fake clock.

#include "../dialog/dialog_fixture.h"
#include "harness.h"
#include "ui_widgets/select_variation.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QLabel>

namespace {

using dialogtest::findNamed;
using dialogtest::TestWindow;

// Clicks through the variation picker in an offscreen window and checks the value its pending
// result settles on. Each test opens the picker with SelectVariation::open, finds the widget in
// the top route, clicks it and then hands the result to the wait helper. Cancel and the lone Close
// button give an invalid QVariant, a tapped card gives its row's id as text, and skipping gives
// back the whole list. A tapped card settles only after the fake clock has moved 200 ms, so those
// tests advance the clock before they wait.
DbRow row(qint64 id, const char* name = nullptr, std::optional<QVariant> price = std::nullopt)
{
    DbRow r{{QStringLiteral("id"), id}, {QStringLiteral("product_name"), QStringLiteral("T-shirt")},
            {QStringLiteral("type"), QStringLiteral("variable")}};
    // An omitted name or price leaves its key out of the row altogether, so the picker meets a
    // missing column and not a null value.
    if (name) {
        r.insert(QStringLiteral("var_name"), QString::fromUtf8(name));
    }
    if (price) {
        r.insert(QStringLiteral("price"), *price);
    }
    return r;
}

// The ids differ from the list positions, so a result of "12" can only be Medium's id and not its
// index 1.
const DbRows kSizes{row(11, "Small"), row(12, "Medium"), row(13, "Large")};

SelectVariation* shownPicker(TestWindow& w)
{
    return w.top() ? findNamed<SelectVariation>(w.top(), "kb_select_variation") : nullptr;
}

VariationCard* cardTitled(SelectVariation* picker, const QString& title)
{
    for (VariationCard* c : picker->cards()) {
        if (c->title() == title) {
            return c;
        }
    }
    // A fatal assertion needs a function returning void, so a miss is recorded as a plain failure
    // and null is returned.
    ADD_FAILURE() << "no card " << title.toStdString();
    return nullptr;
}

TEST(SelectVariation, ShowsOneCardPerRowWithNamesCountAndPrices)
{
    TestWindow w(1000, 800);
    // The last row has no name and takes its title from its place in the list: position 3 gives
    // "Variation 3", not "Variation 13".
    const DbRows rows{row(11, "Small", QVariant(15)), row(12, "Medium"), row(13)};
    auto picked = SelectVariation::open(&w.window, rows);
    SelectVariation* picker = shownPicker(w);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("Select Variation"));
    ASSERT_NE(picker->closeButton(), nullptr);
    EXPECT_EQ(findNamed<ThemedLabel>(picker, "kb_variation_count")->styledText(),
              QStringLiteral("Select from 3 available variations"));
    QStringList titles;
    for (VariationCard* c : picker->cards()) {
        titles << c->title();
    }
    EXPECT_EQ(titles, (QStringList{"Small", "Medium", "Variation 3"}));
    EXPECT_EQ(picker->cards()[0]->priceLine(), QStringLiteral("$15"));
    EXPECT_FALSE(picker->cards()[1]->priceLine().has_value()); // rows without price
    EXPECT_EQ(picker->buttonRow()->cancelButton()->labelWidget()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(picker->buttonRow()->confirmButton()->labelWidget()->text(), QStringLiteral("Skip Selection"));
    // The limit is 40 percent of the layer's height, rounded: an area 800 high would give 320.
    EXPECT_EQ(picker->cardsArea()->maximumHeight(), qRound(w.layer()->area().height() * 0.4));

    w.tapOutside(); // not dismissible
    // Lets a close set off by the tap take effect before the picker is looked up again.
    kbtest::processEvents();
    ASSERT_EQ(shownPicker(w), picker);
    QTest::mouseClick(picker->buttonRow()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(kbtest::wait(std::move(picked)).isValid());
}

TEST(SelectVariation, ATapClosesWithTheIdAsText200msLater)
{
    TestWindow w;
    auto picked = SelectVariation::open(&w.window, kSizes);
    SelectVariation* picker = shownPicker(w);
    ASSERT_NE(picker, nullptr);
    VariationCard* medium = cardTitled(picker, "Medium");
    QTest::mouseClick(medium, Qt::LeftButton);
    EXPECT_TRUE(medium->isHighlighted());
    EXPECT_FALSE(cardTitled(picker, "Small")->isHighlighted());
    // The steps add up to the delay: 150 ms completes the highlight, 49 more reach 199 with the
    // picker still open, and the last 1 reaches 200.
    kbtest::clock().advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(medium->highlightProgress(), 1.0);
    kbtest::clock().advance(std::chrono::milliseconds(49));
    kbtest::processEvents();
    ASSERT_EQ(shownPicker(w), picker); // still open at 199 ms
    kbtest::clock().advance(std::chrono::milliseconds(1));
    const QVariant v = kbtest::wait(std::move(picked));
    // The type is checked separately because toString would also turn a numeric 12 into "12".
    EXPECT_EQ(v.typeId(), QMetaType::QString);
    EXPECT_EQ(v.toString(), QStringLiteral("12"));
}

TEST(SelectVariation, ASecondTapOrTheCloseButtonWhilePendingChangeNothing)
{
    TestWindow w;
    // The screen beneath: another modal that must stay open.
    auto beneath = showOverlayDialog(&w.window, new QLabel(QStringLiteral("register")));
    // Remembered before the picker opens, so the end of the test can tell whether a second close
    // also popped this route.
    ModalRoute* below = w.top();
    auto picked = SelectVariation::open(&w.window, kSizes);
    SelectVariation* picker = shownPicker(w);
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(cardTitled(picker, "Medium"), Qt::LeftButton);
    QTest::mouseClick(cardTitled(picker, "Large"), Qt::LeftButton);
    QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
    QTest::mouseClick(picker->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(cardTitled(picker, "Large")->isHighlighted());
    // Twice the 200 ms delay, so a timer started by one of the later clicks would have fired as
    // well.
    kbtest::clock().advance(std::chrono::milliseconds(400));
    EXPECT_EQ(kbtest::wait(std::move(picked)).toString(), QStringLiteral("12"));
    kbtest::processEvents();
    EXPECT_EQ(w.top(), below);
    EXPECT_TRUE(below->isOpen());
    // Closing the lower modal by hand settles its own result, which the next line waits for.
    below->pop();
    kbtest::wait(std::move(beneath));
}

TEST(SelectVariation, SkipSelectionGivesTheListBack)
{
    TestWindow w;
    auto picked = SelectVariation::open(&w.window, kSizes);
    SelectVariation* picker = shownPicker(w);
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->buttonRow()->confirmButton(), Qt::LeftButton);
    const QVariant v = kbtest::wait(std::move(picked));
    // Checked first because value would quietly return an empty list for a QVariant of another
    // type.
    ASSERT_TRUE(v.canConvert<DbRows>());
    EXPECT_EQ(v.value<DbRows>(), kSizes);
}

TEST(SelectVariation, NoRowsShowOnlyTheMessageAndClose)
{
    TestWindow w;
    auto picked = SelectVariation::open(&w.window, {});
    SelectVariation* picker = shownPicker(w);
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(findNamed<QWidget>(picker, "kb_no_variations"), nullptr);
    EXPECT_TRUE(picker->cards().isEmpty());
    EXPECT_EQ(picker->buttonRow(), nullptr);
    EXPECT_EQ(findNamed<QWidget>(picker, "kb_variation_header"), nullptr);
    KitButton* close = picker->closeOnlyButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->labelWidget()->text(), QStringLiteral("Close"));
    // The layout must have run before the button's width can be compared with its parent's.
    kbtest::processEvents();
    EXPECT_NEAR(close->width(), close->parentWidget()->width(), 1);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(kbtest::wait(std::move(picked)).isValid());
}

} // namespace
