// The header's widgets as the editor fills them: the number column, the date column and the band
// over a corrected invoice.
#include "harness.h"
#include "retail/sales/invoice_header_widgets.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(HeaderWidgetsTest, NumberColumnShowsTheBoxHintAndArrows)
{
    InvoiceNumberColumn column;
    // isVisible() is true only when the widget and its parents are shown, so without this the
    // visibility checks below would fail whatever apply() did.
    column.show();
    // The spy listens from before the first apply(). The single signal expected after the key
    // press therefore also proves that filling the box from code does not count as typing.
    QSignalSpy typed(&column, &InvoiceNumberColumn::typedNumberChanged);
    QSignalSpy stepped(&column, &InvoiceNumberColumn::stepRequested);

    InvoiceNumberColumn::Shown shown;
    // No next number is set yet, so the hint falls back to "On saving" and the blank line stays
    // hidden. It appears only after the second apply(), which brings a number.
    shown.showsBox = true;
    column.apply(shown);
    EXPECT_TRUE(column.numberBox()->isVisible());
    EXPECT_EQ(column.numberBox()->placeholderText(), QStringLiteral("On saving"));
    EXPECT_FALSE(column.blankLine()->isVisible());
    EXPECT_FALSE(column.savedLabel()->isVisible());
    EXPECT_EQ(column.numberBox()->maxLength(), 50);
    // A new document has no newer side.
    EXPECT_TRUE(column.olderButton()->isEnabled());
    EXPECT_FALSE(column.newerButton()->isEnabled());

    shown.nextInvoiceNo = QStringLiteral("INV-00042");
    shown.typedNumber = QStringLiteral("A-7");
    column.apply(shown);
    EXPECT_EQ(column.numberBox()->placeholderText(), QStringLiteral("INV-00042"));
    EXPECT_TRUE(column.blankLine()->isVisible());
    EXPECT_EQ(column.numberBox()->text(), QStringLiteral("A-7"));

    // What the user types is passed on and never overwritten while the box has the focus.
    QApplication::setActiveWindow(&column);
    // A widget gets the keyboard focus only in the active window, hence the activation first. The
    // assertion matters because the overwrite check below means nothing without the focus.
    column.numberBox()->setFocus();
    ASSERT_TRUE(column.numberBox()->hasFocus());
    // The key lands at the end of the "A-7" set by apply(), giving "A-71".
    QTest::keyClicks(column.numberBox(), QStringLiteral("1"));
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed.first().first().toString(), QStringLiteral("A-71"));
    // The state passed in still says "A-7". Applying it again must leave the newer "A-71" alone,
    // or a refresh in the middle of typing would lose characters.
    column.apply(shown);
    EXPECT_EQ(column.numberBox()->text(), QStringLiteral("A-71"));

    QTest::mouseClick(column.olderButton(), Qt::LeftButton);
    ASSERT_EQ(stepped.size(), 1);
    // Older is +1, the same direction that adjacentIndex uses on a list running from newest to
    // oldest.
    EXPECT_EQ(stepped.first().first().toInt(), +1);

    // A saved invoice: its number, both arrows, none while stepping.
    InvoiceNumberColumn::Shown saved;
    // A fresh state leaves showsBox at its default, so the label takes the place of the box.
    saved.savedNumber = QStringLiteral("INV-1043");
    saved.editedInvoice = true;
    column.apply(saved);
    EXPECT_FALSE(column.numberBox()->isVisible());
    EXPECT_EQ(column.savedLabel()->text(), QStringLiteral("INV-1043"));
    EXPECT_FALSE(column.savedLabel()->font().italic());
    EXPECT_TRUE(column.newerButton()->isEnabled());
    saved.stepping = true;
    saved.savedNumber.reset();
    column.apply(saved);
    EXPECT_EQ(column.savedLabel()->text(), QStringLiteral("On saving"));
    EXPECT_TRUE(column.savedLabel()->font().italic());
    EXPECT_FALSE(column.olderButton()->isEnabled());
    EXPECT_FALSE(column.newerButton()->isEnabled());
}

TEST(HeaderWidgetsTest, DateColumnFollowsTheRightAndTheStatus)
{
    DocumentDateColumn column;
    // The flag between the date and the status is the right to change the date. Without it the
    // field is disabled but still shows the date.
    column.apply(QDateTime(QDate(2026, 3, 4), QTime(0, 0)), false,
                 {QStringLiteral("Partly paid"), RPillKind::partial});
    EXPECT_FALSE(column.dateField()->field()->isEnabled());
    EXPECT_EQ(column.dateField()->value().date(), QDate(2026, 3, 4));
    EXPECT_EQ(column.statusPill()->label(), QStringLiteral("Partly paid"));
    EXPECT_EQ(column.statusPill()->kind(), RPillKind::partial);

    column.apply(QDateTime(QDate(2026, 3, 5), QTime(0, 0)), true,
                 {QStringLiteral("Draft"), RPillKind::draft});
    EXPECT_TRUE(column.dateField()->field()->isEnabled());
    EXPECT_EQ(column.statusPill()->label(), QStringLiteral("Draft"));
}

TEST(HeaderWidgetsTest, EditBandButtonsAndMarketplaceLine)
{
    InvoiceEditBand band;
    band.show();
    InvoiceEditBand::Shown shown;
    shown.ref = QStringLiteral("INV-1043");
    shown.payLine = QStringLiteral("Unpaid — edit freely, only the balance due changes.");
    // An id that is not an integer disables memorizing and deleting. The back label and the
    // marketplace order are left unset, which gives the default caption and hides the marketplace
    // line.
    shown.integerId = false;
    band.apply(shown);
    EXPECT_EQ(band.refLabel()->text(), QStringLiteral("INV-1043"));
    EXPECT_FALSE(band.marketplaceLabel()->isVisible());
    EXPECT_FALSE(band.memorizeButton()->isEnabled());
    EXPECT_FALSE(band.deleteButton()->isEnabled());
    EXPECT_EQ(band.backButton()->label(), QStringLiteral("Go Back"));
    // Duplicating waits for save-and-duplicate.
    EXPECT_FALSE(band.duplicateButton()->isEnabled());

    // The same band is filled again, so this also checks that apply() enables and shows what the
    // first call had disabled and hidden.
    shown.integerId = true;
    shown.marketplaceOrder = QStringLiteral("123-1234567-1234567");
    shown.backLabel = QStringLiteral("Back to Invoices");
    band.apply(shown);
    EXPECT_TRUE(band.marketplaceLabel()->isVisible());
    EXPECT_TRUE(band.memorizeButton()->isEnabled());
    EXPECT_TRUE(band.deleteButton()->isEnabled());
    EXPECT_TRUE(band.deleteButton()->isDanger());
    EXPECT_EQ(band.backButton()->label(), QStringLiteral("Back to Invoices"));

    QSignalSpy back(&band, &InvoiceEditBand::backRequested);
    QTest::mouseClick(band.backButton(), Qt::LeftButton);
    EXPECT_EQ(back.size(), 1);

    // The integer id stays set, so it is the busy flags that now turn off memorizing, deleting and
    // both arrows.
    shown.saving = true;
    shown.stepping = true;
    band.apply(shown);
    EXPECT_FALSE(band.memorizeButton()->isEnabled());
    EXPECT_FALSE(band.deleteButton()->isEnabled());
    EXPECT_FALSE(band.olderButton()->isEnabled());
    EXPECT_FALSE(band.newerButton()->isEnabled());
}
