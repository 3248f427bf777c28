// The back office's kit parts, form rows and segments: looks, geometry and keys.
#include "harness.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/r_action_grid.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shared by the danger button and the star of a required field, so both are held to the same red.
const QColor kDanger(0xC2, 0x2F, 0x2F);

TEST(RButtonLook, FillLabelBorderAndSizeFollowTheOptions)
{
    struct Case {
        const char* name;
        // The options of each row are handed to the button unchanged, and the other members are
        // what it must then report. An empty border means that the button reports no colour at
        // all, which differs from a transparent one.
        RButton::Options options;
        QColor fill;
        QColor label;
        std::optional<QColor> border; // none: no border
        int height;
    };
    // The danger button's border is the label's red at 40 percent opacity.
    QColor danger40 = kDanger;
    danger40.setAlphaF(0.4);
    const QList<Case> cases{
        {"plain", {}, Qt::white, QColor(0x14, 0x1A, 0x2E), QColor(0xDF, 0xE3, 0xEF), 32},
        {"primary", {.primary = true}, RetailTheme::primary(), Qt::white, std::nullopt, 32},
        {"danger", {.danger = true}, Qt::white, kDanger, danger40, 32},
        {"primary wins over danger",
         {.primary = true, .danger = true},
         RetailTheme::primary(),
         Qt::white,
         std::nullopt,
         32},
        {"big", {.big = true}, Qt::white, QColor(0x14, 0x1A, 0x2E), QColor(0xDF, 0xE3, 0xEF), 42},
    };
    for (const Case& c : cases) {
        // The callback does nothing but must be there, since a button without one is dimmed.
        RButton b(
            QStringLiteral("Save"), [] {}, c.options);
        EXPECT_EQ(b.fillColor(), c.fill) << c.name;
        EXPECT_EQ(b.labelColor(), c.label) << c.name;
        EXPECT_EQ(b.borderColor(), c.border) << c.name;
        EXPECT_EQ(b.height(), c.height) << c.name;
    }
}

TEST(RButtonLook, WithoutActionItIsDimmedAndDeaf)
{
    QWidget window;
    int presses = 0;
    auto* live = new RButton(
        QStringLiteral("Go"), [&] { ++presses; }, RButton::Options{}, &window);
    // An empty function is what makes this button inert. Nobody calls setEnabled on it.
    auto* dead =
        new RButton(QStringLiteral("Go"), std::function<void()>(), RButton::Options{}, &window);
    // Both buttons start at the top left corner. Moving this one down by 40 clears the other's
    // height of 32, so they do not overlap.
    dead->move(0, 40);
    window.show();
    QTest::mouseClick(dead, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(dead->inert());
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(dead->graphicsEffect());
    // The cast gives null for a missing effect as well as for one of another kind, so it has to be
    // checked before the opacity is read.
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    QTest::mouseClick(live, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(live->inert());
    EXPECT_EQ(live->graphicsEffect(), nullptr);
    // A button its screen turns off looks the same, and back on is whole again.
    live->setEnabled(false);
    ASSERT_NE(qobject_cast<QGraphicsOpacityEffect*>(live->graphicsEffect()), nullptr);
    live->setEnabled(true);
    // Back on, the effect is removed altogether, not merely set to full opacity.
    EXPECT_EQ(live->graphicsEffect(), nullptr);
}

TEST(RButtonLook, KeyCapIsLightOnAPrimaryButton)
{
    RButton primary(
        QStringLiteral("Save"), [] {},
        RButton::Options{.primary = true, .kbd = QStringLiteral("F9")});
    RButton plain(
        QStringLiteral("Print"), [] {}, RButton::Options{.kbd = QStringLiteral("Ctrl+P")});
    RButton none(
        QStringLiteral("Close"), [] {}, RButton::Options{});
    ASSERT_NE(primary.kbd(), nullptr);
    // The key cap follows the button's fill: the primary one is dark and needs the light version,
    // the white one does not.
    EXPECT_TRUE(primary.kbd()->onDark());
    EXPECT_EQ(primary.kbd()->text(), QStringLiteral("F9"));
    ASSERT_NE(plain.kbd(), nullptr);
    EXPECT_FALSE(plain.kbd()->onDark());
    // Without a key text no cap is created, so callers have to expect null.
    EXPECT_EQ(none.kbd(), nullptr);
}

TEST(ActionGrid, RowsAreEvenAndALoneLastButtonKeepsOneCellWidth)
{
    // The cells follow from the width: two columns share 206 - 6 = 200, so each is 100 wide and
    // the second starts at 106. The second row starts at 32 + 6 = 38.
    struct Case {
        int children;
        ActionGridShape shape;
        QList<QRect> cells; // in a grid 206 wide, spacing 6, rows 32 high
    };
    // One child gets a grid of one column and the full 206. With three, the last stands alone in
    // its row but keeps the width of 100, so the columns stay aligned.
    const QList<Case> cases{
        {0, {0, 0}, {}},
        {1, {1, 1}, {QRect(0, 0, 206, 32)}},
        {3, {2, 2}, {QRect(0, 0, 100, 32), QRect(106, 0, 100, 32), QRect(0, 38, 100, 32)}},
        {4,
         {2, 2},
         {QRect(0, 0, 100, 32), QRect(106, 0, 100, 32), QRect(0, 38, 100, 32),
          QRect(106, 38, 100, 32)}},
    };
    for (const Case& c : cases) {
        // The shape holds rows first, then columns, and the 2 passed here is the most columns
        // allowed.
        EXPECT_EQ(actionGridShape(c.children, 2), c.shape) << c.children;
        EXPECT_EQ(actionGridCells(c.children, 2, 6, 206, 32), c.cells) << c.children;
    }
    // Five in two columns: three rows of at most two, never three in a row.
    EXPECT_EQ(actionGridShape(5, 2), (ActionGridShape{3, 2}));
    // Five in four columns: two rows of three and two rather than four and one.
    EXPECT_EQ(actionGridShape(5, 4), (ActionGridShape{2, 3}));
}

TEST(ActionGrid, PlacesItsButtonsInTheCells)
{
    QList<QWidget*> buttons;
    for (int i = 0; i < 3; ++i) {
        buttons << new RButton(
            QStringLiteral("A%1").arg(i), [] {}, RButton::Options{});
    }
    RActionGrid grid(buttons);
    // The height depends on the width, so it is asked for the same 206 that the grid is given.
    grid.resize(206, grid.heightForWidth(206));
    grid.show();
    // Three buttons need two rows: 32 * 2 + 6 = 70.
    EXPECT_EQ(grid.height(), 32 * 2 + 6);
    EXPECT_EQ(buttons[0]->geometry(), QRect(0, 0, 100, 32));
    EXPECT_EQ(buttons[2]->geometry(), QRect(0, 38, 100, 32));
    RActionGrid empty({});
    // Without buttons the grid asks for no space. A default QSize would be -1 by -1 and would not
    // compare equal.
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
}

// Gives an input dressed as a form field, without a parent, for the caller to hand to a field.
QLineEdit* textBox()
{
    auto* e = new QLineEdit;
    rFieldBox(e, QStringLiteral("hint"));
    return e;
}

TEST(FormRow, ThreeFieldsStackBelow620)
{
    // The limit belongs to the wide side: 619 stacks, 620 does not. An unknown width counts as
    // wide enough, and a single field does not stack even at 300.
    EXPECT_TRUE(formRowStacks(619, 3));
    EXPECT_FALSE(formRowStacks(620, 3));
    EXPECT_FALSE(formRowStacks(std::nullopt, 3));
    EXPECT_FALSE(formRowStacks(300, 1));

    // A check box is mixed in, so the row is tested with parts of different kinds.
    QList<QWidget*> fields{new RField(QStringLiteral("A"), textBox()),
                           new RField(QStringLiteral("B"), textBox()),
                           new RFormCheck(QStringLiteral("C"), false)};
    RFormRow row(fields);
    // The height is asked for the new width each time, since a stacked row is taller than one laid
    // side by side.
    row.resize(619, row.heightForWidth(619));
    row.show();
    EXPECT_TRUE(row.stacked());
    EXPECT_EQ(fields[0]->x(), fields[1]->x());
    // QRect's bottom is the last row inside the rectangle, so the edge is one further. The gap
    // counts from there, and the same goes for right below.
    EXPECT_EQ(fields[1]->y(), fields[0]->geometry().bottom() + 1 + RFormRow::kStackGap);
    row.resize(620, row.heightForWidth(620));
    EXPECT_FALSE(row.stacked());
    EXPECT_EQ(fields[0]->y(), fields[1]->y());
    EXPECT_EQ(fields[0]->width(), fields[1]->width());
    EXPECT_EQ(fields[1]->x(), fields[0]->geometry().right() + 1 + RFormRow::kSideGap);
}

TEST(FormRow, ALoneFieldFillsANarrowRow)
{
    auto* field = new RField(QStringLiteral("Name"), textBox());
    RFormRow row({field});
    row.resize(300, row.heightForWidth(300));
    row.show();
    // Though 300 is far below the limit, one field has nothing to be stacked with and takes the
    // whole width.
    EXPECT_FALSE(row.stacked());
    EXPECT_EQ(field->width(), 300);
}

TEST(FormField, RequiredShowsARedStar)
{
    // The third argument is the help text and the fourth marks the field as required. The two are
    // independent, so each field here sets only one.
    RField required(QStringLiteral("Name"), textBox(), std::nullopt, true);
    RField optional(QStringLiteral("Name"), textBox(), QStringLiteral("Shown on invoices"));
    ASSERT_NE(required.requiredMark(), nullptr);
    EXPECT_EQ(required.requiredMark()->text(), QStringLiteral(" *"));
    // QColor gives its name in lower case, as #c22f2f, and the search minds case, so the style
    // sheet has to write it that way.
    EXPECT_TRUE(required.requiredMark()->styleSheet().contains(kDanger.name()));
    EXPECT_EQ(optional.requiredMark(), nullptr);
    ASSERT_NE(optional.helpText(), nullptr);
    EXPECT_EQ(optional.helpText()->text(), QStringLiteral("Shown on invoices"));
}

TEST(FormCheck, LabelTapReportsTheOppositeValueAndOnlyWithAHandler)
{
    QList<bool> reported;
    // The check starts as ticked, so a tap reports false.
    RFormCheck check(QStringLiteral("Tax exempt"), true, std::nullopt,
                     [&](bool v) { reported << v; });
    RFormSwitch readOnly(QStringLiteral("Active"), true);
    check.show();
    readOnly.show();
    QTest::mouseClick(check.labelText(), Qt::LeftButton);
    EXPECT_EQ(reported, QList<bool>{false});
    QTest::mouseClick(check.box(), Qt::LeftButton, {}, check.box()->rect().center());
    // The second tap reports false again. A tap only announces the wanted value, and the ticked
    // state stays until the owner changes it.
    EXPECT_EQ(reported, (QList<bool>{false, false}));
    QTest::mouseClick(readOnly.labelText(), Qt::LeftButton);
    QTest::mouseClick(readOnly.box(), Qt::LeftButton, {}, readOnly.box()->rect().center());
    // Without a handler the box is disabled, so the two clicks above leave it ticked.
    EXPECT_FALSE(readOnly.box()->isEnabled());
    EXPECT_TRUE(readOnly.box()->isChecked());
    // The box lines up with the input boxes beside it.
    EXPECT_EQ(check.box()->parentWidget()->y(), RField::kLabelHeight + RField::kLabelGap);
}

TEST(FormSegmentsStep, ArrowsStepWithoutWrapping)
{
    // Each segment is a value, a label, an optional amount and an optional icon name. Steps
    // compare and return values, not positions.
    const QList<FormSegment> two{{QStringLiteral("bill"), QStringLiteral("Bill"), {}, {}},
                                 {QStringLiteral("credit"), QStringLiteral("Credit"), {}, {}}};
    struct Case {
        const char* name;
        QList<FormSegment> segments;
        QVariant value;
        int step;
        bool changeable;
        // No value means that the arrow does nothing, which is how both ends, a missing handler
        // and an empty list are told.
        std::optional<QVariant> expected;
    };
    // A value that matches no segment acts like position -1: a step right lands on 0 and gives
    // bill, a step left would give -2 and is refused.
    const QList<Case> cases{
        {"right from the first", two, QStringLiteral("bill"), +1, true,
         QVariant(QStringLiteral("credit"))},
        {"right at the end", two, QStringLiteral("credit"), +1, true, std::nullopt},
        {"left back", two, QStringLiteral("credit"), -1, true, QVariant(QStringLiteral("bill"))},
        {"no match, right", two, QStringLiteral("other"), +1, true,
         QVariant(QStringLiteral("bill"))},
        {"no match, left", two, QStringLiteral("other"), -1, true, std::nullopt},
        {"no handler", two, QStringLiteral("bill"), +1, false, std::nullopt},
        {"no segments", {}, QStringLiteral("bill"), +1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formSegmentsStep(c.segments, c.value, c.step, c.changeable), c.expected)
            << c.name;
    }
}

TEST(FormSegmentsKeys, ArrowsStepTheFocusedSwitch)
{
    // The values are 1 and 2 while the positions are 0 and 1, so mixing up the two would show.
    const QList<FormSegment> two{{1, QStringLiteral("Bill"), 1250.5, {}},
                                 {2, QStringLiteral("Credit"), -80.0, {}}};
    QWidget window;
    QVariantList chosen;
    // Declared before it is created because the callback needs it. The lambda captures the
    // variable itself, which is filled by the time a key arrives.
    FormSegments* segments = nullptr;
    segments = new FormSegments(
        two, 1,
        [&](const QVariant& v) {
            chosen << v;
            // The handler writes the choice back, as an owning screen would, and the next arrow
            // starts from there.
            segments->setValue(v);
        },
        &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    segments->buttons()[0]->setFocus();
    // The focused widget is looked up anew for each key, because focus may move along with the
    // selection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // Two presses but one report: the first goes from 1 to 2, the second is already at the end.
    EXPECT_EQ(chosen, QVariantList{2});
    EXPECT_EQ(segments->selectedIndex(), 1);
    // A modifier leaves the arrow alone; held down (repeating) it still steps.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(chosen, QVariantList{2});
    // Built by hand because the last argument marks the press as a repeat, which keyClick does not
    // offer.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    EXPECT_EQ(chosen, (QVariantList{2, 1}));
    EXPECT_EQ(segments->selectedIndex(), 0);
    // A tap on the selected segment reports it too.
    QTest::mouseClick(segments->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(chosen, (QVariantList{2, 1, 1}));
    EXPECT_TRUE(segments->buttons()[0]->isChecked());
    EXPECT_FALSE(segments->buttons()[1]->isChecked());
    // Amounts go through the shared money format, negative ones included.
    EXPECT_EQ(segments->amountText(0), RetailFmt::money(1250.5));
    EXPECT_EQ(segments->amountText(1), RetailFmt::money(-80));
}

TEST(FormSegmentsKeys, WithoutAHandlerNothingChangesAndOnlyTheSelectedTakesFocus)
{
    const QList<FormSegment> three{{1, QStringLiteral("List"), {}, QStringLiteral("menu")},
                                   {2, QStringLiteral("Grid"), {}, QStringLiteral("grid")},
                                   {3, QStringLiteral("Calendar"), {}, {}}};
    QWidget window;
    // The 2 is a value, so the second button is the selected one. The empty braces leave out the
    // handler.
    auto* segments = new FormSegments(three, 2, {}, &window);
    window.show();
    // Only the selected segment can take focus, so Tab stops once at the whole switch rather than
    // at each button.
    EXPECT_EQ(segments->buttons()[0]->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(segments->buttons()[1]->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(segments->buttons()[2]->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(segments->buttons()[2], Qt::LeftButton);
    segments->buttons()[1]->setFocus();
    QTest::keyClick(segments->buttons()[1], Qt::Key_Right);
    EXPECT_EQ(segments->selectedIndex(), 1);
    // A checkable button would normally change its own state on a click, so the checked marks are
    // tested besides the index.
    EXPECT_TRUE(segments->buttons()[1]->isChecked());
    EXPECT_FALSE(segments->buttons()[2]->isChecked());
}

TEST(StatusPill, EveryKindHasItsColoursAndLongLabelsAreCut)
{
    // Each row holds the kind, the text colour and the background. Some kinds share colours, so a
    // colour does not identify its kind.
    const QList<std::tuple<RPillKind, QRgb, QRgb>> kinds{
        {RPillKind::paid, 0x0B8A5C, 0xE7F6EF},    {RPillKind::unpaid, 0xB45309, 0xFDF3E4},
        {RPillKind::overdue, 0xC22F2F, 0xFCEBEB}, {RPillKind::partial, 0x2563EB, 0xE9F0FE},
        {RPillKind::draft, 0x6B7490, 0xEEF1F6},   {RPillKind::cancelled, 0x98A0B8, 0xEEF1F6},
        {RPillKind::neutral, 0x6B7490, 0xEEF1F6}, {RPillKind::info, 0x2563EB, 0xE9F0FE}};
    // A kind added to the full list without a row here fails at once instead of going untested.
    ASSERT_EQ(allPillKinds().size(), kinds.size());
    for (const auto& [kind, text, background] : kinds) {
        // QColor's rgb carries a full alpha byte on top. The mask drops it, so 0xFF0B8A5C becomes
        // 0x0B8A5C and matches the table.
        EXPECT_EQ(pillColors(kind).text.rgb() & 0xFFFFFF, text) << pillKindName(kind).toStdString();
        EXPECT_EQ(pillColors(kind).background.rgb() & 0xFFFFFF, background)
            << pillKindName(kind).toStdString();
    }
    RStatusPill pill(QStringLiteral("Partially paid and overdue since March"), RPillKind::overdue);
    pill.resize(120, 22);
    // At 120 wide the label is too long, so the shown text ends in an ellipsis character. The
    // label itself is kept whole, as the comparison at the preferred size shows.
    EXPECT_TRUE(pill.shownLabel().endsWith(QChar(0x2026))) << pill.shownLabel().toStdString();
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.shownLabel(), pill.label());
}

TEST(StatTile, AWideValueShrinksToOneLine)
{
    RStatTile narrow({QStringLiteral("Balance owing"),
                      QStringLiteral("$1,234,567,890.12"),
                      std::nullopt,
                      std::nullopt,
                      false,
                      {}});
    // The long value cannot fit into 140 at the normal size, which is what forces the smaller
    // font.
    narrow.resize(140, 100);
    narrow.show();
    EXPECT_FALSE(narrow.valueText()->wordWrap());
    EXPECT_LT(narrow.valuePointSize(), RStatTile::kValuePointSize);
    const QFontMetrics fm(narrow.valueText()->font());
    // Measured with the font in use, the text must fit its label. A smaller font alone would not
    // prove that nothing is cut.
    EXPECT_LE(fm.horizontalAdvance(narrow.valueText()->text()), narrow.valueText()->width());
    RStatTile wide({QStringLiteral("Total"),
                    QStringLiteral("$5"),
                    QStringLiteral("2 bills"),
                    QColor(Qt::red),
                    true,
                    {}});
    wide.resize(300, 100);
    wide.show();
    // A short value with room to spare keeps the normal size: the font only shrinks when it has
    // to.
    EXPECT_DOUBLE_EQ(wide.valuePointSize(), RStatTile::kValuePointSize);
    // On the highlighted tile the sub-line is pale whatever colour was asked for.
    ASSERT_NE(wide.subText(), nullptr);
    EXPECT_TRUE(wide.subText()->styleSheet().contains(QStringLiteral("#d9dfff")));
}

TEST(FilterChip, SelectedAlertChipKeepsItsDotOnThePrimaryFill)
{
    int taps = 0;
    // The options are the count, selected, alert and the tap callback. Both flags are on because
    // the selected fill could otherwise hide the dot.
    RFilterChip chip(QStringLiteral("Needs review"),
                     {QStringLiteral("3"), true, true, [&] { ++taps; }});
    chip.resize(chip.sizeHint());
    chip.show();
    EXPECT_EQ(chip.fillColor(), RetailTheme::primary());
    EXPECT_EQ(chip.labelColor(), QColor(Qt::white));
    EXPECT_TRUE(chip.hasAlert());
    EXPECT_EQ(chip.height(), RFilterChip::kHeight);
    // The chip is drawn into an image because the dot is only visible as pixels. The image uses
    // device pixels, so the fixed position below holds for a scale of 1.
    const QImage picture = chip.grab().toImage();
    // The red dot sits before the label, on the primary fill.
    EXPECT_EQ(picture.pixelColor(15, chip.height() / 2).rgb() & 0xFFFFFF, 0xC22F2Fu);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(ChoiceButton, AccentFollowsSelectionAndAmber)
{
    // Selection and amber are separate flags, so the four rows cover each pairing.
    struct Case {
        bool selected;
        bool amber;
        QColor border;
        double width;
        QColor fill;
    };
    QColor amber45(0xB4, 0x53, 0x09);
    amber45.setAlphaF(0.45);
    // Selection sets the thicker border and the tinted fill, amber changes the hue. Amber without
    // selection shows only as a border at 45 percent opacity on white.
    const QList<Case> cases{
        {true, false, RetailTheme::primary(), 1.6, RetailTheme::primary50()},
        {false, false, QColor(0xDF, 0xE3, 0xEF), 1.0, Qt::white},
        {true, true, QColor(0xB4, 0x53, 0x09), 1.6, QColor(0xFD, 0xF3, 0xE4)},
        {false, true, amber45, 1.0, Qt::white},
    };
    for (const Case& c : cases) {
        RChoiceButton b(QStringLiteral("Cash"), {c.selected, {}, {}, false, c.amber});
        EXPECT_EQ(b.borderColor(), c.border) << c.selected << c.amber;
        EXPECT_DOUBLE_EQ(b.borderWidth(), c.width);
        EXPECT_EQ(b.fillColor(), c.fill);
    }
}

TEST(ChoiceButton, LongPressRunsItsOwnCallbackNotTheTap)
{
    int taps = 0;
    int longPresses = 0;
    // The first callback is the tap, the second the long press. Each has its own counter, so a
    // press that runs both would be noticed.
    RChoiceButton b(QStringLiteral("Card"),
                    {false, [&] { ++taps; }, [&] { ++longPresses; }, true, false});
    b.resize(120, 36);
    b.show();
    QTest::mousePress(&b, Qt::LeftButton);
    // The wait must outlast the button's long press delay. A release before that would count as an
    // ordinary tap.
    QTest::qWait(650);
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(longPresses, 1);
    // The release that ends a long press must not count as a tap as well. The click below still
    // works, so this holds for that one press only.
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(ComingSoon, NamesThePhase)
{
    RComingSoon page(QStringLiteral("Purchases \u203A Landed cost"),
                     QStringLiteral("Phase 3 (Purchases)"));
    EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("Purchases \u203A Landed cost"));
    // The phase text is set into a fixed sentence, so callers pass only the name of the phase.
    EXPECT_EQ(page.lineLabel()->text(),
              QStringLiteral("Coming in Phase 3 (Purchases) \u2014 see dirarizi_retail.md"));
}

} // namespace
