// The split-by-items chooser and the open-price dialog: their plain parts without a display and
// both dialogs on the offscreen platform.

#include "dialog/split_selected_product.h"
#include "line_dialogs_support.h"
#include "ui_widgets/misc_product.h"
#include "widgets/dialog_components.h"

#include <QLineEdit>

namespace {

using dialogtest::findNamed;
using dialogtest::TestWindow;

// Tests sharing products between payment splits and entering a price for an open-price product,
// first through plain functions and then through the dialogs built on them. A split entry carries
// the number of the split holding it, with 0 and an unset flag meaning free, and toggleProduct
// changes the list in place. The split dialog works on a list shared with its caller and returns
// that changed list however it is closed. The price dialog returns the rows with the first one
// priced, or nullopt when it is left without a price. In both dialog groups the result is waited
// for only after the click that closes the dialog.
QList<SelectedProducts> coffeeAndTea()
{
    return {SelectedProducts{QStringLiteral("Coffee 1"), 0, false}, SelectedProducts{QStringLiteral("Coffee 2"), 0, false},
            SelectedProducts{QStringLiteral("Tea"), 0, false}};
}

// ---- split ------------------------------------------------------------------------------------

TEST(SplitSelection, CountsAndNamesTheChoice)
{
    QList<SelectedProducts> items = coffeeAndTea();
    // The arguments are the list, the entry's index and the split that is tapping: here entry 0
    // goes to split 2.
    split_selection::toggleProduct(items, 0, 2);
    EXPECT_EQ(split_selection::selectedCount(items), 1);
    EXPECT_EQ(split_selection::summary(1, 2), QStringLiteral("1 product selected for Split 2"));
    split_selection::toggleProduct(items, 2, 2);
    EXPECT_EQ(split_selection::summary(split_selection::selectedCount(items), 2),
              QStringLiteral("2 products selected for Split 2"));
    // With nothing selected there is nothing to confirm, so a count of 0 turns the label into
    // "Close".
    EXPECT_EQ(split_selection::confirmLabel(0), QStringLiteral("Close"));
    EXPECT_EQ(split_selection::confirmLabel(2), QStringLiteral("Confirm Selection"));
}

// Taking an entry over needs two taps. Coffee 2 starts at split 1, the first tap from split 2
// resets it to 0 and unselected, and the second sets it to 2 and selected.
TEST(SplitSelection, AnEntryHeldByAnotherSplitIsFreedByOneTapAndTakenByTheNext)
{
    QList<SelectedProducts> items = coffeeAndTea();
    split_selection::toggleProduct(items, 1, 1);
    EXPECT_EQ(items[1], (SelectedProducts{QStringLiteral("Coffee 2"), 1, true}));
    split_selection::toggleProduct(items, 1, 2);
    EXPECT_EQ(items[1], (SelectedProducts{QStringLiteral("Coffee 2"), 0, false}));
    split_selection::toggleProduct(items, 1, 2);
    EXPECT_EQ(items[1], (SelectedProducts{QStringLiteral("Coffee 2"), 2, true}));
    split_selection::toggleProduct(items, 7, 2); // outside the list: nothing happens
    // Still the one entry from before, so index 7 in a list of three neither added nor changed a
    // selection.
    EXPECT_EQ(split_selection::selectedCount(items), 1);
}

TEST(SelectedProducts, RoundTripsItsJsonAndRefusesOtherTypes)
{
    const SelectedProducts coffee{QStringLiteral("Coffee 2"), 3, true};
    // Comparing the whole text also fixes the order of the keys, not just their values.
    EXPECT_EQ(coffee.toJson().toJson(), QStringLiteral(R"({"productName":"Coffee 2","row":3,"isSelected":true})"));
    const std::optional<OrderedJson> parsed =
        OrderedJson::parse(QStringLiteral(R"({"productName":"Coffee 2","row":3,"isSelected":true})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(SelectedProducts::fromJson(*parsed), coffee);
    EXPECT_EQ(coffee.toString(), QStringLiteral("SubFilter{product: Coffee 2, row: 3, isSelected: true}"));
    // The cases are a row given as text, a missing flag, a numeric name, and a row of 1.0, which
    // is refused although its value is whole because it is not written as an integer.
    for (const char* bad : {R"({"productName":"Tea","row":"3","isSelected":true})",
                            R"({"productName":"Tea","row":3})", R"({"productName":1,"row":0,"isSelected":false})",
                            R"({"productName":"Tea","row":1.0,"isSelected":true})"}) {
        SCOPED_TRACE(bad);
        // Declared inside the loop so that a message left by one case cannot satisfy the check for
        // the next.
        QString error;
        EXPECT_EQ(SelectedProducts::fromJson(*OrderedJson::parse(QString::fromUtf8(bad)), &error), std::nullopt);
        EXPECT_FALSE(error.isEmpty());
    }
}

// Gives null when no route is open, so the tests assert on the result before using it.
SplitSelectProduct* shownSplit(TestWindow& w)
{
    return w.top() ? findNamed<SplitSelectProduct>(w.top(), "kb_split_select") : nullptr;
}

struct SplitCloseCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    int how; // 0 confirm, 1 Cancel, 2 the frame's close button
};

class SplitCloses : public ::testing::TestWithParam<SplitCloseCase> {};

// Cancel does not roll anything back: all three ways out return the list with the tap on Coffee 1
// kept.
TEST_P(SplitCloses, EveryWayOfClosingGivesTheChangedList)
{
    TestWindow w(1000, 800);
    // The list is shared with the dialog, so the test can later see the dialog's edits through its
    // own pointer.
    auto items = std::make_shared<QList<SelectedProducts>>(coffeeAndTea());
    (*items)[2] = SelectedProducts{QStringLiteral("Tea"), 1, true};
    auto shown = SplitSelectProduct::open(&w.window, items, 2);
    SplitSelectProduct* dlg = shownSplit(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->title(), QStringLiteral("Split Payment Products"));
    ASSERT_EQ(dlg->entries().size(), 3);
    // Held by split 1: shows it and counts in the summary.
    EXPECT_EQ(dlg->entries()[2]->property("kbSplitLine").toString(), QStringLiteral(" (Split 1)"));
    // The count covers selected entries of every split, so Tea, held by split 1, makes it 1
    // although the text names Split 2.
    EXPECT_EQ(dlg->summaryLabel()->styledText(), QStringLiteral("1 product selected for Split 2"));
    EXPECT_EQ(dlg->buttonRow()->confirmButton()->labelWidget()->text(), QStringLiteral("Confirm Selection"));
    kbtest::processEvents();
    QTest::mouseClick(dlg->entries()[0], Qt::LeftButton);
    // Tea plus the Coffee 1 just tapped makes 2.
    EXPECT_EQ(dlg->summaryLabel()->styledText(), QStringLiteral("2 products selected for Split 2"));
    EXPECT_EQ(dlg->entries()[0]->property("kbSplitLine").toString(), QStringLiteral(" (Split 2)"));
    w.tapOutside(); // does not close it
    // A route must still be on top here, or the clicks below would go to a dialog that has already
    // closed.
    ASSERT_NE(w.top(), nullptr);

    switch (GetParam().how) {
    case 0:
        QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
        break;
    case 1:
        QTest::mouseClick(dlg->buttonRow()->cancelButton(), Qt::LeftButton);
        break;
    default:
        ASSERT_NE(dlg->closeButton(), nullptr);
        QTest::mouseClick(dlg->closeButton(), Qt::LeftButton);
        break;
    }
    const QList<SelectedProducts> result = kbtest::wait(std::move(shown));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0], (SelectedProducts{QStringLiteral("Coffee 1"), 2, true}));
    // Tea keeps split 1, which shows that closing for split 2 does not claim entries held
    // elsewhere.
    EXPECT_EQ(result[2], (SelectedProducts{QStringLiteral("Tea"), 1, true}));
    // The returned list equals the shared one, so the edits reached the caller's list and not just
    // a private copy.
    EXPECT_EQ(*items, result);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitCloses,
                         ::testing::Values(SplitCloseCase{"Confirm", 0}, SplitCloseCase{"Cancel", 1},
                                           SplitCloseCase{"CloseButton", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitSelectProduct, AnEmptyListShowsTheMessageAndClose)
{
    TestWindow w(1000, 800);
    auto items = std::make_shared<QList<SelectedProducts>>();
    auto shown = SplitSelectProduct::open(&w.window, items, 1);
    SplitSelectProduct* dlg = shownSplit(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(findNamed<QWidget>(dlg, "kb_split_empty"), nullptr);
    EXPECT_EQ(dlg->buttonRow()->confirmButton()->labelWidget()->text(), QStringLiteral("Close"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    // Closing an empty chooser still settles the result, with an empty list.
    EXPECT_TRUE(kbtest::wait(std::move(shown)).isEmpty());
}

// ---- open price -------------------------------------------------------------------------------

struct PriceCase {
    const char* name;
    QString text;
    std::optional<QString> message;
};

class MiscProductPrice : public ::testing::TestWithParam<PriceCase> {};

// The message depends on the first check that fails, and nullopt means the text is accepted as a
// price.
TEST_P(MiscProductPrice, ChecksInOrder)
{
    EXPECT_EQ(MiscProductForm::priceError(GetParam().text), GetParam().message);
}

// "nan" has to be caught as not a number before the range checks, since NaN compares false with
// any limit and would pass them. At the upper end 99999.99 is accepted and 100000 refused, while 0
// is a valid price.
INSTANTIATE_TEST_SUITE_P(
    Cases, MiscProductPrice,
    ::testing::Values(PriceCase{"Empty", QString(), QStringLiteral("Please enter a price")},
                      PriceCase{"Text", QStringLiteral("abc"), QStringLiteral("Please enter a valid number")},
                      PriceCase{"NaN", QStringLiteral("nan"), QStringLiteral("Please enter a valid number")},
                      PriceCase{"Negative", QStringLiteral("-1"), QStringLiteral("Price cannot be negative")},
                      PriceCase{"TooHigh", QStringLiteral("100000"), QStringLiteral("Price is too high")},
                      PriceCase{"Zero", QStringLiteral("0"), std::nullopt},
                      PriceCase{"Highest", QStringLiteral("99999.99"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The two rows hold the price in different types, text "0" and integer 3, so a test can tell a
// rewritten value from an untouched one. Passing false leaves out the product name, which brings
// up the fallback title.
DbRows miscRows(bool named = true)
{
    DbRow row{{QStringLiteral("id"), 151}, {QStringLiteral("default_sell_price"), QStringLiteral("0")},
              {QStringLiteral("sell_price_inc_tax"), 0}, {QStringLiteral("type"), QStringLiteral("single")}};
    if (named) {
        row.insert(QStringLiteral("product_name"), QStringLiteral("Miscellaneous Bakery"));
    }
    return {row, DbRow{{QStringLiteral("id"), 152}, {QStringLiteral("default_sell_price"), 3}}};
}

TEST(MiscProductForm, PricesOnlyTheFirstRowAsANumber)
{
    QString error;
    const std::optional<DbRows> priced = MiscProductForm::withPrice(miscRows(), QStringLiteral("15.99"), &error);
    ASSERT_TRUE(priced) << error.toStdString();
    const QVariant price = priced->at(0).value(QStringLiteral("default_sell_price"));
    EXPECT_EQ(price.typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(price.toDouble(), 15.99);
    EXPECT_EQ(price.toString(), QStringLiteral("15.99"));
    // The second row keeps its integer 3, so only the first row was priced.
    EXPECT_EQ(priced->at(1).value(QStringLiteral("default_sell_price")), QVariant(3));
    // Without a row there is nowhere to put the price, so the result is nullopt even though "2" is
    // a valid price.
    EXPECT_EQ(MiscProductForm::withPrice({}, QStringLiteral("2"), &error), std::nullopt);
    EXPECT_EQ(MiscProductForm::title(miscRows()), QStringLiteral("Miscellaneous Bakery"));
    EXPECT_EQ(MiscProductForm::title(miscRows(false)), QStringLiteral("Miscellaneous Product"));
}

MiscProduct* shownMisc(TestWindow& w)
{
    return w.top() ? findNamed<MiscProduct>(w.top(), "kb_misc_product") : nullptr;
}

TEST(MiscProduct, SetPriceClosesWithThePricedRowsAndTheFieldHasFocus)
{
    TestWindow w(1000, 800);
    auto shown = MiscProduct::open(&w.window, miscRows(false));
    MiscProduct* dlg = shownMisc(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->title(), QStringLiteral("Custom Product Price"));
    EXPECT_EQ(findNamed<ThemedLabel>(dlg, "kb_misc_product_title")->styledText(), QStringLiteral("Miscellaneous Product"));
    // Focus arrives through the event loop after the dialog opens, so it is waited for and not
    // read at once.
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->priceField()->lineEdit()->hasFocus(); }));
    w.tapOutside(); // does not close it
    ASSERT_NE(w.top(), nullptr);
    QTest::keyClicks(dlg->priceField()->lineEdit(), QStringLiteral("-1"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    // A refused price shows its message at the field and leaves the dialog open, so the same
    // dialog can be used for the next try.
    EXPECT_EQ(dlg->priceField()->errorText(), QStringLiteral("Price cannot be negative"));
    // setText replaces the refused "-1", whereas typing would add to it and give "-115.99".
    dlg->priceField()->lineEdit()->setText(QStringLiteral("15.99"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    const std::optional<DbRows> rows = kbtest::wait(std::move(shown));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->at(0).value(QStringLiteral("default_sell_price")).toString(), QStringLiteral("15.99"));
}

TEST(MiscProduct, CancelAndTheCloseButtonAddNothing)
{
    TestWindow w(1000, 800);
    // Both rounds use the same window, so the first dialog has to be closed and its result
    // collected before the second one opens.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how);
        auto shown = MiscProduct::open(&w.window, miscRows());
        MiscProduct* dlg = shownMisc(w);
        ASSERT_NE(dlg, nullptr);
        // A valid price is entered first, so nullopt shows that closing discards it and not that
        // the field was empty.
        dlg->priceField()->lineEdit()->setText(QStringLiteral("4"));
        // The cast gives both branches of the conditional the common pointer type QWidget.
        QTest::mouseClick(how == 0 ? static_cast<QWidget*>(dlg->buttonRow()->cancelButton()) : dlg->closeButton(),
                          Qt::LeftButton);
        EXPECT_EQ(kbtest::wait(std::move(shown)), std::nullopt);
    }
}

TEST(MiscProduct, ARowlessProductShowsTheErrorAndStaysOpen)
{
    TestWindow w(1000, 800);
    auto shown = MiscProduct::open(&w.window, {});
    MiscProduct* dlg = shownMisc(w);
    ASSERT_NE(dlg, nullptr);
    // The price itself is valid, so the error can only come from the empty row list.
    dlg->priceField()->lineEdit()->setText(QStringLiteral("4"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(linetest::snackText(w), MiscProductForm::kErrorPrefix + QStringLiteral("the product has no row to price"));
    ASSERT_NE(w.top(), nullptr);
    // The confirm button must be usable again after the failure, or the dialog would stay open
    // with no way to retry.
    EXPECT_TRUE(dlg->buttonRow()->confirmButton()->isEnabled());
    // The failed attempt left the result pending, so Cancel is needed to settle it before the
    // wait.
    QTest::mouseClick(dlg->buttonRow()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(shown)), std::nullopt);
}

} // namespace
