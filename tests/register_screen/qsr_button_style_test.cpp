// The "Button Style" dialog: its colour arithmetic, the hex field's rules, the working values
// and the result map, and the dialog opened by a long press as the owner uses it.

#include "diagnostics/safe_run.h"
#include "platform/memory_platform.h"
#include "register_b_support.h"
#include "tab/qsr_button_style.h"
#include "tab/register_seams.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using qsr_colour::Hsv;

// Unreadable or empty text gives opaque white here, whereas register_look::colorFromHex gives
// alpha 0. "F00" is not shorthand: the result equals FF put in front, FFF00, so the alpha is 00,
// red 0F and green FF.
TEST(QsrColour, HexTextReadsAndWrites)
{
    struct Case {
        const char* text;
        QRgb argb;
    };
    for (const Case& c : {Case{"ff8800", 0xFFFF8800}, Case{"#1565C0", 0xFF1565C0}, Case{"80FF0000", 0x80FF0000},
                          Case{"F00", 0x000FFF00}, Case{"junk", 0xFFFFFFFF}, Case{"", 0xFFFFFFFF}}) {
        EXPECT_EQ(qsr_colour::fromHex(c.text).rgba(), c.argb) << c.text;
    }
    // Writing drops the alpha, so the 10 of the input does not appear in the text.
    EXPECT_EQ(qsr_colour::toHex(QColor(0x0a, 0xb1, 0xff, 0x10)), "#0AB1FF");
}

TEST(QsrColour, HsvAndThePickersLimits)
{
    const Hsv orange = qsr_colour::toHsv(QColor(0xFF, 0x88, 0x00));
    // Red is the largest channel and blue is 0, so the hue is 60 × 0x88 / 0xFF = 60 × 136 / 255 =
    // 32.
    EXPECT_NEAR(orange.hue, 32, 0.1);
    EXPECT_EQ(orange.saturation, 1);
    EXPECT_EQ(orange.value, 1);
    for (QRgb rgb : {0xFFFF8800u, 0xFF1565C0u, 0xFF000000u, 0xFF808080u, 0xFFFF00FFu, 0x80FF0000u}) {
        // Going to HSV and back must return every channel exactly, alpha included; otherwise
        // opening the picker could shift a stored colour. Black and grey are here because they
        // have no hue of their own.
        EXPECT_EQ(qsr_colour::fromHsv(qsr_colour::toHsv(QColor::fromRgba(rgb))).rgba(), rgb) << std::hex << rgb;
    }
    EXPECT_EQ(qsr_colour::fromHsv(Hsv{1, 360, 1, 1}), qsr_colour::fromHsv(Hsv{1, 0, 1, 1}));

    const Hsv h{1, 120, 0.5, 0.5};
    // Across the square runs saturation, and value falls from top to bottom. A drag may leave the
    // square, so both are held between 0 and 1: x −40 gives 0, and y 900 of 300 gives 0.
    const Hsv low = qsr_colour::fromSquare(h, QPointF(-40, 900), 300);
    EXPECT_EQ(low.saturation, 0);
    EXPECT_EQ(low.value, 0);
    const Hsv high = qsr_colour::fromSquare(h, QPointF(900, -5), 300);
    EXPECT_EQ(high.saturation, 1);
    EXPECT_EQ(high.value, 1);
    EXPECT_EQ(high.hue, 120);
    EXPECT_EQ(qsr_colour::fromStrip(h, -3, 300).hue, 0);
    EXPECT_EQ(qsr_colour::fromStrip(h, 301, 300).hue, 360);

    // The automatic label colour turns at a relative luminance of 0.35.
    EXPECT_EQ(qsr_colour::autoFontColour(QColor(0xA2, 0xA2, 0xA2)), QColor(Qt::black)); // ≈ 0.36
    EXPECT_EQ(qsr_colour::autoFontColour(QColor(0x9E, 0x9E, 0x9E)), QColor(Qt::white)); // ≈ 0.34
    // A chosen size is held between 12 and 40, so 5 shows as 12. Size 0 means automatic and takes
    // the second argument, which is capped as well: 60 becomes 40.
    EXPECT_EQ(qsr_colour::previewFontSize(5, 11), 12);
    EXPECT_EQ(qsr_colour::previewFontSize(0, 14), 14);
    EXPECT_EQ(qsr_colour::previewFontSize(0, 60), 40);
}

TEST(QsrButtonStyleForm, HexInputFollowsItsRules)
{
    QsrButtonStyleForm f{QsrButtonStyleForm::Options{}};
    EXPECT_EQ(f.hexText, "#FFFFFF");
    // No colour chosen is empty text in color, while the field still shows white. The two must
    // stay apart, or saving an untouched form would store white.
    EXPECT_TRUE(f.color.isEmpty());
    struct Step {
        const char* text;
        bool revert;
        const char* color;
        const char* hex;
    };
    // One form goes through these steps in order, so each expectation includes what the earlier
    // steps left. The flag marks a submit: junk then restores the last good text, while unfinished
    // typing leaves the colour alone.
    const QList<Step> steps{
        {"#a1b2c3", false, "#A1B2C3", "#A1B2C3"}, // typed: taken on the sixth digit
        {"#a1b2c", false, "#A1B2C3", "#A1B2C3"},  // typed, short: nothing
        {"zz", true, "#A1B2C3", "#A1B2C3"},       // Enter on junk: the current text back
        {" #0f0f0f ", true, "#0F0F0F", "#0F0F0F"}, // pasted with blanks
        {"", true, "", "#FFFFFF"},                 // empty submit: no colour
    };
    for (const Step& s : steps) {
        f.applyHexInput(s.text, s.revert);
        EXPECT_EQ(f.color, s.color) << s.text;
        EXPECT_EQ(f.hexText, s.hex) << s.text;
    }
    // The empty submit also puts the picker back to opaque white, with hue 0, saturation 0 and
    // value 1.
    EXPECT_EQ(f.hsv, (Hsv{1, 0, 0, 1}));
}

TEST(QsrButtonStyleForm, WorkingValuesAndTheResult)
{
    register_seams::ProductStyleRequest product;
    product.label = "Latte";
    product.color = "ff8800";
    product.showAskQuantity = false; // quantity-first mode
    product.sortOrder = 7;
    QsrButtonStyleForm p(QsrButtonStyleForm::forProduct(product));
    EXPECT_EQ(p.hexText, "ff8800");
    EXPECT_EQ(p.previewFill(), QColor(0xFF, 0x88, 0x00));
    // Both inputs are outside the accepted range and are ignored, not cut to the nearest limit, so
    // the 7 from the request remains.
    p.typeSort("1000");
    p.typeSort("-2");
    EXPECT_EQ(p.sortOrder, 7);
    p.typeSort("12");
    QVariantMap r = p.result();
    EXPECT_EQ(r.value("color").toString(), "ff8800"); // returned as stored
    EXPECT_EQ(r.value("sort_order").toInt(), 12);
    // With the switch hidden the key is absent rather than false, so the code that saves can keep
    // the stored choice.
    EXPECT_FALSE(r.contains("ask_quantity"));
    EXPECT_EQ(r.size(), 10);

    product.showAskQuantity = true;
    product.color = "80FF0000";
    QsrButtonStyleForm q(QsrButtonStyleForm::forProduct(product));
    EXPECT_NEAR(q.hsv.alpha, 0x80 / 255.0, 1e-9);
    // 150 of 300 is half the strip, hue 180. Full saturation and value make that cyan, and the
    // written text loses the 80 alpha.
    q.onHsvChanged(qsr_colour::fromStrip(q.hsv, 150, 300));
    EXPECT_EQ(q.color, "#00FFFF"); // six digits, no alpha
    EXPECT_TRUE(q.result().contains("ask_quantity"));

    // Black keeps its text while the strip moves; the square then uses the new hue.
    q.applyHexInput("000000", false);
    // 100 of 300 is hue 120. At value 0 every hue is black, so the text cannot show the change;
    // the hue has to live in hsv and not be read back from the text, or the corner below would
    // give red, not green.
    q.onHsvChanged(qsr_colour::fromStrip(q.hsv, 100, 300));
    EXPECT_EQ(q.color, "#000000");
    q.onHsvChanged(qsr_colour::fromSquare(q.hsv, QPointF(300, 0), 300));
    EXPECT_EQ(q.color, "#00FF00");

    register_seams::CategoryStyleRequest category;
    category.sorting = "price_low";
    QsrButtonStyleForm c(QsrButtonStyleForm::forCategory(category));
    // The request's "price_low" comes back as empty text in the result.
    EXPECT_EQ(c.result().value("sorting").toString(), "");
    EXPECT_FALSE(c.result().value("enable_drag").toBool());
    // The arguments are the value, the step and the upper limit; the result stays between 0 and
    // that limit.
    EXPECT_EQ(QsrButtonStyleForm::stepped(40, 1, 40), 40);
    EXPECT_EQ(QsrButtonStyleForm::stepped(0, -1, 40), 0);
    EXPECT_EQ(QsrButtonStyleForm::stepped(0, 1, 40), 1);
}

class ButtonStyleDialog : public regtest::RegisterBTest {};

// Carries the dialog's answer out of the coroutine. The outer optional says that the dialog has
// finished, the inner one whether it returned values or was dismissed. The request is taken by
// value so that it lives across the await; the target behind out must outlive the coroutine.
QCoro::Task<void> presentInto(QWidget* context, register_seams::CategoryStyleRequest r,
                              std::optional<std::optional<QVariantMap>>* out)
{
    const std::optional<QVariantMap> result = co_await register_seams::hooks().presentCategoryStyle(context, r);
    *out = result;
}

TEST_F(ButtonStyleDialog, TheOwnerStylesACategoryFromItsLongPress)
{
    register_seams::CategoryStyleRequest r;
    r.label = "Coffee";
    r.autoLabelSize = 13;
    std::optional<std::optional<QVariantMap>> answer;
    QWidget* context = &window;
    // The call returns while the dialog is still open, so the test can act as the user. The lambda
    // only passes its captures to presentInto, whose own parameters then live in the coroutine
    // frame.
    diagnostics::safeRun([context, r, &answer] { return presentInto(context, r, &answer); });
    auto* dlg = waitForChild<QsrButtonStyleDialog>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_GE(dlg->width(), QsrButtonStyleDialog::kMinWidth);
    EXPECT_LE(dlg->width(), QsrButtonStyleDialog::kMaxWidth);
    EXPECT_GE(dlg->height(), QsrButtonStyleDialog::kMinHeight);
    EXPECT_LE(dlg->height(), QsrButtonStyleDialog::kMaxHeight);
    // Double height and the quantity question belong to product buttons, so a category's dialog
    // must not offer them.
    EXPECT_EQ(dlg->findRow("Double-height button"), nullptr);
    EXPECT_EQ(dlg->findRow("Ask quantity"), nullptr);
    ASSERT_NE(dlg->findRow("Enable drag"), nullptr);

    kbtest::pasteboard().setText("  #1565c0 ");
    dlg->pasteHex();
    // The pasted text is trimmed and put in capitals before it reaches the field.
    EXPECT_EQ(dlg->hexField()->text(), "#1565C0");
    QTest::keyClicks(dlg->sortField(), "5");
    EXPECT_EQ(dlg->form().sortOrder, 5); // "05"
    dlg->saveButton()->click();
    // The click only starts the closing; the result arrives through the waiting coroutine, so
    // reading the answer straight away could find it still empty.
    ASSERT_TRUE(kbtest::waitUntil([&answer] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->value("color").toString(), "#1565C0");
    EXPECT_EQ((*answer)->value("sort_order").toInt(), 5);
}

} // namespace
