/*
 * Builds the dialog kit's widgets through DialogComponents and checks their layout, states,
 * colours and texts. Tests that need real geometry or clicks put the widget into a TestWindow,
 * which then owns it; the others keep a parentless widget in a unique_ptr and read its accessors.
 * After a show, a resize or a change of state, events are processed before geometry or visibility
 * is read, because layouts run from the event loop. Expected colours mostly come from the theme
 * and its computed text roles, and for texts the contrast is measured as well.
 */
#include "dialog_fixture.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/dialog_components.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

using dialogtest::TestWindow;

// Call it once per window: a widget takes one layout, and Qt refuses a second. The window owns the
// row afterwards. The confirm callback keeps the pointer, so the bool behind confirmed has to live
// as long as the row can be clicked.
ButtonRow* placeRow(TestWindow& w, bool* confirmed = nullptr, bool loading = false)
{
    ButtonRowOptions o;
    o.isLoading = loading;
    auto* row = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Save"), [] {},
        [confirmed] {
            if (confirmed) {
                *confirmed = true;
            }
        },
        o);
    auto* l = new QVBoxLayout(&w.window);
    l->addWidget(row);
    // The stretch takes the spare height, so the row stays at the top at its own height.
    l->addStretch(1);
    row->show();
    kbtest::processEvents();
    return row;
}

// The limit is tried from both sides on one open row: 600 is side by side, 599 is stacked, and
// going back to 600 restores the first form.
TEST(ButtonRow, SideBySideFrom600StackedBelowWithConfirmFirst)
{
    TestWindow w(600, 400);
    ButtonRow* row = placeRow(w);
    ASSERT_TRUE(row->isSideBySide());
    QRect cancel = row->cancelButton()->geometry();
    QRect confirm = row->confirmButton()->geometry();
    EXPECT_EQ(cancel.top(), confirm.top());
    EXPECT_LT(cancel.right(), confirm.left());
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a cancel button
    // ending at column 293 and a confirm button starting at 306 have 306 - 293 - 1 = 12 pixels
    // between them.
    EXPECT_EQ(confirm.left() - cancel.right() - 1, 12);
    // One pixel of difference is allowed, as the width left after the gap may be odd: 577 splits
    // into 288 and 289.
    EXPECT_NEAR(cancel.width(), confirm.width(), 1);
    EXPECT_EQ(cancel.height(), kMinTouchHeight);

    // Crossing 600 re-lays the open row out.
    w.window.resize(599, 400);
    kbtest::processEvents();
    ASSERT_FALSE(row->isSideBySide());
    cancel = row->cancelButton()->geometry();
    confirm = row->confirmButton()->geometry();
    // Stacking also turns the order round: confirm, on the right before, now stands on top.
    EXPECT_LT(confirm.bottom(), cancel.top());
    EXPECT_EQ(cancel.top() - confirm.bottom() - 1, 12);
    EXPECT_EQ(confirm.width(), row->width());
    EXPECT_EQ(cancel.width(), row->width());

    w.window.resize(600, 400);
    kbtest::processEvents();
    EXPECT_TRUE(row->isSideBySide());
    // Comparisons with NaN are false, so the rule must be "not below 600"; a test for "at least
    // 600" would stack the buttons here.
    EXPECT_TRUE(buttonRowSideBySide(std::nan("")));
}

// Cancel stays usable during loading, so the user can still leave while the confirmed work runs.
TEST(ButtonRow, LoadingDisablesOnlyTheConfirmButton)
{
    TestWindow w(800, 400);
    bool confirmed = false;
    ButtonRow* row = placeRow(w, &confirmed, true);
    EXPECT_TRUE(row->cancelButton()->isEnabled());
    EXPECT_TRUE(row->confirmButton()->isLoading());
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(confirmed);
}

TEST(KitButton, LoadingShowsOnlyTheSpinnerAndIgnoresClicks)
{
    TestWindow w(400, 200);
    int presses = 0;
    ButtonOptions o;
    o.isPrimary = true;
    o.isLoading = true;
    o.icon = QIcon(QPixmap(18, 18));
    KitButton* b = DialogComponents::button([&presses] { ++presses; }, QStringLiteral("Pay"), o);
    // setParent hides a widget, so the show() after it is needed. From here on the window deletes
    // the button.
    b->setParent(&w.window);
    b->show();
    kbtest::processEvents();
    EXPECT_TRUE(b->spinner()->isVisible());
    EXPECT_FALSE(b->labelWidget()->isVisible());
    EXPECT_FALSE(b->iconWidget()->isVisible());
    EXPECT_EQ(b->spinner()->size(), QSize(20, 20));
    EXPECT_EQ(b->spinner()->colour(), AppThemes::corporateBlue().onPrimary);
    QTest::mouseClick(b, Qt::LeftButton);
    // click() presses from code without a mouse event, so a guard placed in the mouse handling
    // alone would let this one through.
    b->click();
    EXPECT_EQ(presses, 0);

    b->setLoading(false);
    kbtest::processEvents();
    EXPECT_TRUE(b->labelWidget()->isVisible());
    EXPECT_TRUE(b->iconWidget()->isVisible());
    QTest::mouseClick(b, Qt::LeftButton);
    // Exactly one press also shows that the two clicks made during loading were dropped and not
    // kept for later.
    EXPECT_EQ(presses, 1);
}

TEST(KitButton, LooksFollowThePrimaryAndDestructiveFlags)
{
    const AppTheme& t = AppThemes::corporateBlue();
    struct Case {
        bool primary, destructive;
        QColor fill, frame, label;
    };
    // The theme's own colours where they read; the computed roles say when they do not.
    const ThemeTextRoles roles = textRoles(t);
    // Primary decides between a fill and an outline, destructive swaps in the error colour. A
    // filled button has a transparent frame and an outlined one a transparent fill, which the
    // contrast checks below rely on.
    const Case cases[] = {
        {true, false, t.primary, Qt::transparent, roles.onPrimary},
        {true, true, t.error, Qt::transparent, labelOnFill(t.error, t.onError)},
        {false, false, Qt::transparent, roles.outline, roles.accent},
        // Destructive alone is an outline in the error colour, never a fill.
        {false, true, Qt::transparent,
         adjustedOn(t.error, {t.surface, t.dialogBackground(), t.pageBackground}, kLargeContrast),
         toneTextOnSurfaces(t, t.error)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << c.destructive);
        ButtonOptions o;
        o.isPrimary = c.primary;
        o.isDestructive = c.destructive;
        // The action is empty but present, because a button made without one is disabled, as the
        // end of this test checks.
        std::unique_ptr<KitButton> b(DialogComponents::button([] {}, QStringLiteral("Go"), o));
        EXPECT_EQ(b->fillColor(), c.fill);
        EXPECT_EQ(b->frameColor(), c.frame);
        EXPECT_EQ(b->labelColor(), c.label);
        // A transparent fill has alpha 0, and the label is then read against the dialog behind the
        // button.
        const QColor behind = c.fill.alpha() ? c.fill : t.dialogBackground();
        EXPECT_GE(contrastRatio(b->labelColor(), behind), kTextContrast);
        // The frame needs the lower contrast meant for large shapes, and a transparent frame is
        // not measured at all.
        if (c.frame.alpha()) {
            EXPECT_GE(contrastRatio(b->frameColor(), behind), kLargeContrast);
        }
        EXPECT_EQ(b->height(), kMinTouchHeight);
    }
    std::unique_ptr<KitButton> noAction(DialogComponents::button({}, QStringLiteral("Go")));
    EXPECT_FALSE(noAction->isEnabled());
}

// A fixed width sets the minimum and the maximum to the same value, so a layout can neither shrink
// nor stretch the button. kInfinite sets no number but asks the layout for the free width.
TEST(KitButton, WidthOptions)
{
    ButtonOptions fixed;
    fixed.width = 180;
    std::unique_ptr<KitButton> a(DialogComponents::button([] {}, QStringLiteral("Go"), fixed));
    EXPECT_EQ(a->minimumWidth(), 180);
    EXPECT_EQ(a->maximumWidth(), 180);
    ButtonOptions full;
    full.width = DialogComponents::kInfinite;
    std::unique_ptr<KitButton> b(DialogComponents::button([] {}, QStringLiteral("Go"), full));
    EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(Kit, LoadingIndicatorAndCards)
{
    std::unique_ptr<QWidget> bare(DialogComponents::loadingIndicator());
    EXPECT_EQ(bare->findChildren<QLabel*>().size(), 0);
    EXPECT_EQ(bare->sizeHint().height(), 36);
    std::unique_ptr<QWidget> withText(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));
    auto labels = withText->findChildren<ThemedLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->styledText(), QStringLiteral("Loading..."));
    // The muted text stays readable on the dialog.
    const AppTheme& theme = ThemeApplier::current();
    EXPECT_EQ(labels[0]->textStyle().color, textRoles(theme).onSurfaceMuted);
    EXPECT_GE(contrastRatio(labels[0]->textStyle().color, theme.dialogBackground()), kTextContrast);

    EXPECT_TRUE(DialogTheme::getCardDecoration(nullptr).shadows.isEmpty());
    // The colour given here replaces the theme's card colour, and the last argument adds the one
    // shadow; without it the list is empty.
    const CardDecoration elevated = DialogTheme::getCardDecoration(nullptr, QColor(Qt::white), true);
    EXPECT_EQ(elevated.color, QColor(Qt::white));
    EXPECT_EQ(elevated.radius, 8);
    ASSERT_EQ(elevated.shadows.size(), 1);
    EXPECT_EQ(elevated.shadows[0].offset, QPointF(0, 2));
    EXPECT_EQ(elevated.shadows[0].blur, 8);
    EXPECT_EQ(DialogTheme::getCardDecoration(nullptr).color, AppThemes::corporateBlue().cardColor());

    std::unique_ptr<QWidget> card(DialogComponents::infoCard());
    QStringList texts;
    // The comparison depends on the order of the child labels, heading before text. infoCard()
    // gets no arguments, so these are its default texts.
    for (auto* l : card->findChildren<ThemedLabel*>()) {
        texts.append(l->styledText());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Warning"),
                                  QStringLiteral("Cash out cannot be reversed once completed. "
                                                 "Please confirm the amount carefully.")}));
}

TEST(Kit, TextStylesOfTheTable)
{
    // The styles take the theme as an argument, so stoneGray need not be applied first and later
    // tests keep their theme.
    const AppTheme& t = AppThemes::stoneGray();
    const TextStyle title = DialogTextStyles::getTitle(t);
    EXPECT_DOUBLE_EQ(title.font.pointSizeF(), 12); // 16 px
    EXPECT_EQ(title.font.weight(), 600);
    EXPECT_EQ(title.color, t.onSurface); // the theme's text colour reads as it is
    EXPECT_DOUBLE_EQ(title.height, 1.2);
    const TextStyle subtitle = DialogTextStyles::getSubtitle(t);
    // Sizes are in points at three quarters of a pixel size: 12 px gives 9 here, and 13 px gives
    // 9.75 for the body.
    EXPECT_DOUBLE_EQ(subtitle.font.pointSizeF(), 9);
    // Seven tenths of the text colour, then brought up to 4.5:1 on the dark surfaces.
    EXPECT_EQ(subtitle.color, textRoles(t).onSurfaceMuted);
    EXPECT_GE(contrastRatio(subtitle.color, t.dialogBackground()), kTextContrast);
    EXPECT_DOUBLE_EQ(DialogTextStyles::getBody(t).font.pointSizeF(), 9.75);
    const TextStyle label = DialogTextStyles::getLabel(t);
    EXPECT_EQ(label.font.weight(), 500);
    EXPECT_DOUBLE_EQ(label.letterSpacing, 0.1);
}

TEST(InputField, ValidatorErrorTurnsTheFrameErrorColoured)
{
    InputFieldOptions o;
    // No value means the input is accepted; a text is the message to show.
    o.validator = [](const QString& v) -> std::optional<QString> {
        if (v.isEmpty()) {
            return QStringLiteral("Required");
        }
        return std::nullopt;
    };
    std::unique_ptr<InputField> f(
        DialogComponents::inputField(QStringLiteral("Amount"), QStringLiteral("Cash out"), QIcon(), o));
    ASSERT_NE(f->lineEdit(), nullptr);
    EXPECT_EQ(f->lineEdit()->placeholderText(), QStringLiteral("Amount"));
    EXPECT_EQ(f->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(f->validate());
    EXPECT_EQ(f->errorText(), QStringLiteral("Required"));
    // A property read by name gives false when it was never set, so a misspelt name would pass the
    // check for false further down but not this one.
    EXPECT_TRUE(f->lineEdit()->property("kbError").toBool());
    f->lineEdit()->setText(QStringLiteral("5"));
    // The frame is checked after a new validate(); the test does not say whether a change of text
    // alone clears the error.
    EXPECT_TRUE(f->validate());
    EXPECT_FALSE(f->lineEdit()->property("kbError").toBool());

    InputFieldOptions multi;
    multi.maxLines = 3;
    std::unique_ptr<InputField> note(
        DialogComponents::inputField(QStringLiteral("Note"), QStringLiteral("Note"), QIcon(), multi));
    // With several lines the field is built on a text edit and lineEdit() is null, so code that
    // handles both kinds has to check which one it got.
    EXPECT_EQ(note->lineEdit(), nullptr);
    ASSERT_NE(note->textEdit(), nullptr);
    // Without a validator even an empty field passes.
    EXPECT_TRUE(note->validate());
}

} // namespace
