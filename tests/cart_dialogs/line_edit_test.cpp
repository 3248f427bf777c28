// The line edit dialog: its plain form (prefill, validation, arithmetic) without a display, the
// save into both cart forms over the register catalogue, its turn in the cart's write queue, and
// the dialog itself on the offscreen platform.

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "dialog/edit_item.h"
#include "dialog/line_edit_prefill.h"
#include "functions/add_product_to_cart.h"
#include "functions/cart_write_queue.h"
#include "line_dialogs_support.h"
#include "widgets/dialog_components.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using dialogtest::findNamed;
using dialogtest::TestWindow;
using linetest::RegisterCatalogueTest;

// Looks the entry up by serial, not by position, and reads the stored list anew on each call, so
// it shows what the last finished write left. When no entry matches it returns a default
// OrderedJson, which callers recognise with isNull().
OrderedJson entryOf(qint64 serial)
{
    const OrderedJson list = LegacyProductsStore::read();
    for (const OrderedJson& e : list.items()) {
        if (e.value(u"product_sr_no").parseInt() == serial) {
            return e;
        }
    }
    return OrderedJson();
}

// Reads the other cart form through the cart service, so a test can check that a save reached
// both. A missing line fails the test but does not stop it: the caller goes on with a default
// CartLine, and its later expectations may fail too.
CartLine canonicalLine(qint64 serial)
{
    const CartState state = kbtest::wait(CartRuntime::service().loadState());
    for (const CartLine& l : state.lines) {
        if (l.cartLineId == serial) {
            return l;
        }
    }
    // ADD_FAILURE and not a FAIL or ASSERT, because those return without a value and cannot be
    // used in a function that returns a CartLine.
    ADD_FAILURE() << "no canonical line " << serial;
    return CartLine();
}

// ---- prefill --------------------------------------------------------------------------------

struct PrefillCase {
    const char* name;
    const char* entry; // JSON of the stored entry
    QString note;
    // No value when the entry holds no discount type that the dialog offers.
    std::optional<QString> type;
    // Empty when there is no amount worth showing, which covers zero, negative and unreadable
    // amounts as well as a missing one.
    QString amount;
};

class LineEditPrefillRead : public ::testing::TestWithParam<PrefillCase> {};

TEST_P(LineEditPrefillRead, ReadsOnlyWhatTheDialogCanShow)
{
    const PrefillCase& c = GetParam();
    const std::optional<OrderedJson> entry = OrderedJson::parse(QString::fromUtf8(c.entry));
    // Stops here if the case's JSON does not parse, since the next line dereferences the optional.
    ASSERT_TRUE(entry);
    const LineEditPrefill p = LineEditPrefill::fromEntry(*entry, QStringLiteral("€"));
    EXPECT_EQ(p.note, c.note);
    EXPECT_EQ(p.discountType, c.type);
    EXPECT_EQ(p.discountAmount, c.amount);
    EXPECT_EQ(p.currencySymbol, QStringLiteral("€"));
}

// The cases show how loosely the entry may be typed. The text "null" reads as an empty note like a
// real null, an amount may be the number 5 or the text "2.5", and the type "amount" is dropped
// because it is neither "fixed" nor "percentage". The amounts "0", "abc" and "-3" all become an
// empty field.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditPrefillRead,
    ::testing::Values(
        PrefillCase{"Stored", R"({"note":"No onions","discount_type":"fixed","discount_amount":"2.5"})",
                    QStringLiteral("No onions"), QStringLiteral("fixed"), QStringLiteral("2.5")},
        PrefillCase{"NullNoteZeroAmount", R"({"note":"null","discount_type":"percentage","discount_amount":"0"})",
                    QString(), QStringLiteral("percentage"), QString()},
        PrefillCase{"NumberAmount", R"({"note":null,"discount_amount":5})", QString(), std::nullopt,
                    QStringLiteral("5")},
        PrefillCase{"OddTypeTextAmount", R"({"discount_type":"amount","discount_amount":"abc"})", QString(),
                    std::nullopt, QString()},
        PrefillCase{"NegativeAmount", R"({"discount_amount":"-3"})", QString(), std::nullopt, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the form ---------------------------------------------------------------------------------

struct AmountCase {
    const char* name;
    QString type;
    QString text;
    // No value means the text is accepted.
    std::optional<QString> message;
};

class LineEditAmount : public ::testing::TestWithParam<AmountCase> {};

// The check is given the type and the text but no price, so it can judge the form of an amount and
// the percentage limit, not whether a fixed amount exceeds the line's price.
TEST_P(LineEditAmount, ValidatesAsThePartTable)
{
    const AmountCase& c = GetParam();
    EXPECT_EQ(EditItemForm::amountError(c.type, c.text), c.message);
}

// The percentage limit is inclusive: 100 passes and 100.01 is refused. A fixed 500 passes whatever
// the price is; the price cases below show that such a discount is floored when saved. An empty
// text passes because a line may have no discount.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditAmount,
    ::testing::Values(AmountCase{"Empty", EditItemForm::kPercentage, QString(), std::nullopt},
                      AmountCase{"Text", EditItemForm::kPercentage, QStringLiteral("abc"),
                                 QStringLiteral("Invalid amount")},
                      AmountCase{"Negative", EditItemForm::kFixed, QStringLiteral("-1"), QStringLiteral("Invalid amount")},
                      AmountCase{"Hundred", EditItemForm::kPercentage, QStringLiteral("100"), std::nullopt},
                      AmountCase{"OverHundred", EditItemForm::kPercentage, QStringLiteral("100.01"),
                                 QStringLiteral("Cannot exceed 100%")},
                      AmountCase{"LargeFixed", EditItemForm::kFixed, QStringLiteral("500"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct PriceCase {
    const char* name;
    // Held as text like the dialog's input, so a base that is not a number can reach the form.
    QString base;
    QString type;
    QString amount;
    std::optional<double> saved;        // the unit price Save writes
    std::optional<double> previewFinal; // none: no preview
};

class LineEditPrice : public ::testing::TestWithParam<PriceCase> {};

// Runs the same input through discountedPrice() and preview(), which agree until the discount is
// larger than the base. Then the price to save stops at 0 while the preview keeps the negative
// result.
TEST_P(LineEditPrice, SavesAFlooredPriceAndPreviewsTheRawOne)
{
    const PriceCase& c = GetParam();
    // The last two inputs are the line's position in the cart and its return flag; neither matters
    // for the arithmetic tested here.
    EditItemForm form(LineEditInputs{QStringLiteral("Burger"), QStringLiteral("1"), c.base, 0, false});
    form.setDiscountType(c.type);
    form.setAmountText(c.amount);
    const std::optional<double> saved = form.discountedPrice();
    // Once both sides agree on whether there is a value, a set result means the case has one too,
    // so the expected price below can be dereferenced.
    ASSERT_EQ(saved.has_value(), c.saved.has_value());
    if (saved) {
        EXPECT_DOUBLE_EQ(*saved, *c.saved);
    }
    const std::optional<LinePricePreview> preview = form.preview();
    ASSERT_EQ(preview.has_value(), c.previewFinal.has_value());
    if (preview) {
        EXPECT_DOUBLE_EQ(preview->finalPrice, *c.previewFinal);
    }
}

// 25% of 20 is 5, which leaves 15 in both results. A fixed 25 off 20 gives 20 - 25 = -5 in the
// preview and 0 in the price to save. An empty amount still yields the base of 20 to save but has
// nothing to preview, and a base of "abc" yields neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditPrice,
    ::testing::Values(
        PriceCase{"FullPercentage", QStringLiteral("20"), EditItemForm::kPercentage, QStringLiteral("100"), 0.0, 0.0},
        PriceCase{"QuarterOff", QStringLiteral("20"), EditItemForm::kPercentage, QStringLiteral("25"), 15.0, 15.0},
        PriceCase{"FixedAboveBase", QStringLiteral("20"), EditItemForm::kFixed, QStringLiteral("25"), 0.0, -5.0},
        PriceCase{"EmptyKeepsBase", QStringLiteral("20"), EditItemForm::kPercentage, QString(), 20.0, std::nullopt},
        PriceCase{"BaseNotANumber", QStringLiteral("abc"), EditItemForm::kFixed, QStringLiteral("2"), std::nullopt,
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditForm, TypeChangeClearsThePrefillFillsOnlyEmptyFieldsAndABadBaseShowsADash)
{
    EditItemForm form(LineEditInputs{QStringLiteral("Burger"), QStringLiteral("2"), QStringLiteral("12.5"), 0, true});
    EXPECT_TRUE(form.returnFlag());
    // The base text "12.5" is shown with two decimals, and with "$" while no prefill has brought
    // another symbol.
    EXPECT_EQ(form.unitPriceText(), QStringLiteral("$12.50"));
    form.setAmountText(QStringLiteral("10"));
    // The typed 10 has to go with the type: it was entered as 10 percent and would otherwise turn
    // into 10.00 off.
    form.setDiscountType(EditItemForm::kFixed);
    EXPECT_EQ(form.amountText(), QString());

    // Stands for a user who starts typing before the stored values have arrived. The amount is
    // empty at this point, because the type change above cleared it.
    form.setNoteText(QStringLiteral("typed first"));
    LineEditPrefill stored;
    stored.note = QStringLiteral("stored note");
    stored.discountType = EditItemForm::kPercentage;
    stored.discountAmount = QStringLiteral("5");
    // The typed note wins over the stored one, while the empty amount takes the stored 5. The type
    // is taken from the prefill even though Fixed was chosen above, and the amount must survive
    // that switch although setDiscountType() clears it.
    form.applyPrefill(stored);
    EXPECT_EQ(form.noteText(), QStringLiteral("typed first"));
    EXPECT_EQ(form.discountType(), EditItemForm::kPercentage);
    EXPECT_EQ(form.amountText(), QStringLiteral("5"));

    EditItemForm bad(LineEditInputs{QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("n/a"), 0, false});
    EXPECT_EQ(bad.unitPriceText(), QStringLiteral("—"));
}

// ---- saving into the cart ---------------------------------------------------------------------

class LineEditSave : public RegisterCatalogueTest {
protected:
    // Puts a product into the cart through the same road the program uses, so both cart forms are
    // written the usual way. Returns the new line's serial, or 0 after a failed add; the failure
    // is recorded but the calling test runs on.
    static qint64 add(const char* id, const char* name, const char* variation)
    {
        AddProductToCart road;
        // The wait runs the add to its end while the local road object still exists, and it makes
        // successive add() calls fill the cart in the order they are written.
        const AddToCartResult r = kbtest::wait(road.addToCart(
            1, CartProductRef{QString::fromLatin1(id), QString::fromLatin1(name)}, QString::fromLatin1(variation),
            nullptr, {}));
        EXPECT_TRUE(r.ok()) << r.message().toStdString();
        return r.serial.value_or(0);
    }
    // Builds a form for the line at the given position with a base price of 20, so the expected
    // prices in these tests are 20 less the discount. The form is shared because save() takes a
    // shared pointer to it.
    static std::shared_ptr<EditItemForm> form(int index, const QString& type, const QString& amount,
                                              bool isReturn = false)
    {
        auto f = std::make_shared<EditItemForm>(
            LineEditInputs{QStringLiteral("Burger"), QStringLiteral("1"), QStringLiteral("20"), index, isReturn});
        // The type goes first: setting it clears the amount, so the other order would leave every
        // form without a discount.
        f->setDiscountType(type);
        f->setAmountText(amount);
        return f;
    }
};

TEST_F(LineEditSave, AFullPercentageWritesZeroToBothCartForms)
{
    // The burger is added first and so stands at position 0, which is the index the forms below
    // use. The bread gives the list a second line.
    const qint64 burger = add("10", "Burger", "101");
    add("12", "Bread", "121");
    auto f = form(0, EditItemForm::kPercentage, QStringLiteral("100"), true);
    f->setNoteText(QStringLiteral("No onions"));
    // save() answers with an error text, so an empty string means that the dialog may close.
    EXPECT_EQ(kbtest::wait(EditItemForm::save(f)), QString());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("Item changes saved successfully")));

    const OrderedJson entry = entryOf(burger);
    EXPECT_EQ(entry.value(u"note").text(), QStringLiteral("No onions"));
    EXPECT_EQ(entry.value(u"discount_type").text(), QStringLiteral("percentage"));
    // The amount is stored as the typed text and not as a number, so the kind of the value is
    // checked besides its content.
    EXPECT_TRUE(entry.value(u"discount_amount").isString());
    EXPECT_EQ(entry.value(u"discount_amount").text(), QStringLiteral("100"));
    // 100% off the base of 20 leaves 0, which must be written as a real price and carried into the
    // total.
    EXPECT_EQ(entry.value(u"unit_price").parseDouble(), 0.0);
    EXPECT_EQ(entry.value(u"total").parseDouble(), 0.0);
    EXPECT_TRUE(entry.value(u"isReturn").toBool());
    // The cart's canonical line has to show the same price, note and return flag as the stored
    // entry; a save that wrote one form alone would fail here.
    const CartLine line = canonicalLine(burger);
    EXPECT_DOUBLE_EQ(line.effectiveUnitPrice, 0.0);
    EXPECT_EQ(line.note, QStringLiteral("No onions"));
    EXPECT_TRUE(line.isReturn);

    // Return off removes the key; an empty amount keeps the undiscounted price.
    auto again = form(0, EditItemForm::kPercentage, QString(), true);
    // The form opens with the flag on, as the saved line now has it, and switches it off before
    // the save.
    again->setReturnFlag(false);
    EXPECT_EQ(kbtest::wait(EditItemForm::save(again)), QString());
    const OrderedJson after = entryOf(burger);
    EXPECT_FALSE(after.contains(u"isReturn"));
    // The type is still written when the amount is empty, and the price goes from 0 back to the
    // full base of 20.
    EXPECT_EQ(after.value(u"discount_type").text(), QStringLiteral("percentage"));
    EXPECT_EQ(after.value(u"discount_amount").text(), QString());
    EXPECT_EQ(after.value(u"unit_price").parseDouble(), 20.0);
    EXPECT_DOUBLE_EQ(canonicalLine(burger).effectiveUnitPrice, 20.0);
    EXPECT_FALSE(canonicalLine(burger).isReturn);
}

TEST_F(LineEditSave, AFixedAmountAboveTheBaseSavesZeroAndTheTotalFollowsTheQuantity)
{
    const qint64 burger = add("10", "Burger", "101");
    add("10", "Burger", "101"); // merges: quantity 2
    // 20 - 5 gives a unit price of 15, and the two merged units make the total 15 x 2 = 30.
    auto f = form(0, EditItemForm::kFixed, QStringLiteral("5"));
    EXPECT_EQ(kbtest::wait(EditItemForm::save(f)), QString());
    EXPECT_EQ(entryOf(burger).value(u"unit_price").parseDouble(), 15.0);
    EXPECT_EQ(entryOf(burger).value(u"total").parseDouble(), 30.0);
    auto over = form(0, EditItemForm::kFixed, QStringLiteral("25"));
    // Confirms that this discount really passes below zero, 20 - 25 = -5, so that the stored 0
    // further down can be put down to the floor.
    ASSERT_LT(over->preview()->finalPrice, 0);
    EXPECT_EQ(kbtest::wait(EditItemForm::save(over)), QString());
    EXPECT_EQ(entryOf(burger).value(u"unit_price").parseDouble(), 0.0);
    EXPECT_DOUBLE_EQ(canonicalLine(burger).effectiveUnitPrice, 0.0);
}

TEST_F(LineEditSave, NoEntryWithTheSerialClosesAndChangesNothing)
{
    const qint64 burger = add("10", "Burger", "101");
    OrderedJson list = LegacyProductsStore::read();
    // Gives the stored entry a serial that the single cart line does not have. Position 0 still
    // exists in both forms, but they no longer match by serial.
    list.items().front().insert(QStringLiteral("product_sr_no"), burger + 100);
    ASSERT_TRUE(kbtest::wait(LegacyProductsStore::write(list)));
    // Both raw texts are taken after the altered list has been written, so that any difference
    // later must come from the save itself.
    const QString productsBefore = kbtest::prefs().getString(CartKeys::products).value_or(QString());
    const QString cartBefore = kbtest::prefs().getString(CartKeys::cartState).value_or(QString());

    // The mismatch is answered with an empty text like a success, not with an error, and both
    // stored texts must stay the same to the letter.
    EXPECT_EQ(kbtest::wait(EditItemForm::save(form(0, EditItemForm::kFixed, QStringLiteral("3")))), QString());
    EXPECT_EQ(kbtest::prefs().getString(CartKeys::products).value_or(QString()), productsBefore);
    EXPECT_EQ(kbtest::prefs().getString(CartKeys::cartState).value_or(QString()), cartBefore);
}

struct SaveFailureCase {
    const char* name;
    int index;
    const char* base;
    const char* products; // null: leave the stored list
    // Compared as the beginning of the message, so a case holds even when further detail follows
    // the reason.
    const char* error;
};

// LineEditSave is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second ::testing::Test base.
class LineEditSaveFailure : public LineEditSave, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(LineEditSaveFailure, FailsWithTheReasonAndWritesNothing)
{
    const SaveFailureCase& c = GetParam();
    // Each case starts from a cart with one line, so position 0 is valid and a case fails for its
    // own reason alone.
    add("10", "Burger", "101");
    if (c.products) {
        kbtest::wait(kbtest::prefs().setString(CartKeys::products, QString::fromUtf8(c.products)));
    }
    const QString cartBefore = kbtest::prefs().getString(CartKeys::cartState).value_or(QString());
    // Built by hand because the helper form() fixes the base at 20, while the base is one of the
    // things that vary here.
    auto f = std::make_shared<EditItemForm>(LineEditInputs{QStringLiteral("Burger"), QStringLiteral("1"),
                                                           QString::fromUtf8(c.base), c.index, false});
    const QString error = kbtest::wait(EditItemForm::save(f));
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    EXPECT_EQ(kbtest::prefs().getString(CartKeys::cartState).value_or(QString()), cartBefore);
    // A failed save must clear the busy flag as well, or the form would look as if it were still
    // saving.
    EXPECT_FALSE(f->isBusy());
}

// With a single line in the cart, index 3 lies outside it. ProductsNotAList stores JSON that
// parses but is an object instead of an array.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditSaveFailure,
    ::testing::Values(SaveFailureCase{"IndexOutside", 3, "20", nullptr, "The line is no longer in the cart"},
                      SaveFailureCase{"BaseNotANumber", 0, "abc", nullptr, "The unit price is not a number"},
                      SaveFailureCase{"ProductsNotAList", 0, "20", "{\"a\":1}", "The cart could not be read"},
                      SaveFailureCase{"ProductsMissing", 0, "20", "", "The cart has no stored lines"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts an add and then a save while the test holds the write queue, so both have to wait. The
// save must work on the cart as the add leaves it; writing back a list read earlier would lose the
// new line.
TEST_F(LineEditSave, ASaveStartedWhileAnAddIsQueuedKeepsBothChanges)
{
    const qint64 burger = add("10", "Burger", "101");
    CartWriteQueue::TurnAwaiter free = CartWriteQueue::instance().nextTurn();
    // A ready awaiter means that nobody else holds the queue, so the turn can be taken with
    // await_resume() without suspending.
    ASSERT_TRUE(free.await_ready());
    // The optional lets the test choose the moment of release: reset() destroys the turn and hands
    // the queue on.
    std::optional<CartWriteQueue::Turn> held;
    held.emplace(free.await_resume());

    AddProductToCart road;
    auto bread = road.addToCart(1, CartProductRef{QStringLiteral("12"), QStringLiteral("Bread")}, QStringLiteral("121"),
                                nullptr, {});
    auto f = form(0, EditItemForm::kFixed, QStringLiteral("4"));
    f->setNoteText(QStringLiteral("well done"));
    auto save = EditItemForm::save(f);
    // Gives both tasks a chance to run as far as they can. The form must then be busy and the note
    // still unwritten, because the turn is held.
    kbtest::processEvents();
    EXPECT_TRUE(f->isBusy());
    EXPECT_NE(entryOf(burger).value(u"note").text(), QStringLiteral("well done"));
    held.reset();

    const AddToCartResult added = kbtest::wait(std::move(bread));
    ASSERT_TRUE(added.ok()) << added.message().toStdString();
    EXPECT_EQ(kbtest::wait(std::move(save)), QString());
    // Two lines show that the add survived, and 20 - 4 = 16 in both forms shows that the save did.
    const CartState cart = kbtest::wait(CartRuntime::service().loadState());
    ASSERT_EQ(cart.lines.size(), 2);
    EXPECT_EQ(entryOf(burger).value(u"note").text(), QStringLiteral("well done"));
    EXPECT_EQ(entryOf(burger).value(u"unit_price").parseDouble(), 16.0);
    EXPECT_FALSE(entryOf(*added.serial).isNull());
    EXPECT_DOUBLE_EQ(canonicalLine(burger).effectiveUnitPrice, 16.0);
}

// Saves to the second line and loads the prefill for the same position, so reading the first line
// by mistake would give an empty note.
TEST_F(LineEditSave, PrefillReadsTheLineByItsPositionInTheCart)
{
    add("10", "Burger", "101");
    const qint64 bread = add("12", "Bread", "121");
    auto f = form(1, EditItemForm::kFixed, QStringLiteral("1.5"));
    f->setNoteText(QStringLiteral("sliced"));
    ASSERT_EQ(kbtest::wait(EditItemForm::save(f)), QString());
    ASSERT_FALSE(entryOf(bread).isNull());

    const LineEditPrefill p = kbtest::wait(LineEditPrefill::load(1));
    EXPECT_EQ(p.note, QStringLiteral("sliced"));
    EXPECT_EQ(p.discountType, QStringLiteral("fixed"));
    EXPECT_EQ(p.discountAmount, QStringLiteral("1.5"));
    EXPECT_EQ(p.currencySymbol, QStringLiteral("$"));
    // Position 5 lies beyond the two lines. The load answers with an empty prefill and no error,
    // so the dialog can still open.
    const LineEditPrefill none = kbtest::wait(LineEditPrefill::load(5));
    EXPECT_EQ(none.note, QString());
    EXPECT_EQ(none.discountType, std::nullopt);
}

// ---- the dialog -------------------------------------------------------------------------------

dialog::edit_item* shownEditItem(TestWindow& w)
{
    // top() is null while no dialog is open, and the search must not start from a null widget.
    return w.top() ? findNamed<dialog::edit_item>(w.top(), "kb_edit_item") : nullptr;
}

TEST_F(LineEditSave, DialogFillsFromTheLineSavesAndIsBusyMeanwhile)
{
    const qint64 burger = add("10", "Burger", "101");
    // Stores a discount and a note first, so that the dialog has something to load when it opens.
    auto seed = form(0, EditItemForm::kFixed, QStringLiteral("2"));
    seed->setNoteText(QStringLiteral("extra pickles"));
    ASSERT_EQ(kbtest::wait(EditItemForm::save(seed)), QString());

    TestWindow w(480, 800);
    auto shown = dialog::edit_item::open(&w.window, LineEditInputs{QStringLiteral("Burger"), QStringLiteral("1"),
                                                                   QStringLiteral("20"), 0, false});
    dialog::edit_item* dlg = shownEditItem(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->title(), QStringLiteral("Edit Item"));
    // The stored values arrive after the dialog is already open, so the test waits for the amount
    // to appear before it checks the other fields.
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->amountField()->text() == QStringLiteral("2"); }));
    EXPECT_EQ(dlg->noteField()->text(), QStringLiteral("extra pickles"));
    EXPECT_EQ(dlg->typeBox()->currentText(), QStringLiteral("Fixed Amount"));
    EXPECT_EQ(dlg->noteField()->label()->styledText(), QStringLiteral("Cooking Instructions"));
    EXPECT_TRUE(dlg->previewCard()->isVisibleTo(dlg));

    dlg->typeBox()->setCurrentIndex(0); // Percentage clears the amount
    EXPECT_EQ(dlg->amountField()->text(), QString());
    EXPECT_FALSE(dlg->previewCard()->isVisibleTo(dlg));
    // Confirming with 100.01 puts the error under the field and leaves the dialog open, so the
    // same dialog can go on with 50.
    dlg->amountField()->lineEdit()->setText(QStringLiteral("100.01"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->amountField()->errorText(), QStringLiteral("Cannot exceed 100%"));
    dlg->amountField()->lineEdit()->setText(QStringLiteral("50"));

    // Holding the queue's turn keeps the save from finishing, which makes the loading and disabled
    // state of the button visible for the checks below.
    CartWriteQueue::TurnAwaiter free = CartWriteQueue::instance().nextTurn();
    ASSERT_TRUE(free.await_ready());
    std::optional<CartWriteQueue::Turn> held;
    held.emplace(free.await_resume());
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(dlg->buttonRow()->confirmButton()->isLoading());
    EXPECT_FALSE(dlg->buttonRow()->confirmButton()->isEnabled());
    held.reset();
    // The task returned by open() ends when the dialog closes. The stored price is then 50% of 20,
    // which is 10.
    kbtest::wait(std::move(shown));
    EXPECT_EQ(w.top(), nullptr);
    EXPECT_EQ(entryOf(burger).value(u"unit_price").parseDouble(), 10.0);
}

TEST_F(LineEditSave, AFailingStoreShowsTheSnackBarAndKeepsTheDialog)
{
    add("10", "Burger", "101");
    TestWindow w(480, 800);
    auto shown = dialog::edit_item::open(&w.window, LineEditInputs{QStringLiteral("Burger"), QStringLiteral("1"),
                                                                   QStringLiteral("20"), 0, false});
    dialog::edit_item* dlg = shownEditItem(w);
    ASSERT_NE(dlg, nullptr);
    // Lets the dialog's opening work run before the store starts to refuse writes and the test
    // types an amount.
    kbtest::processEvents();
    // Switched on after the line was added, since that add needs a store that accepts writes.
    linetest::refusePreferenceWrites();
    dlg->amountField()->lineEdit()->setText(QStringLiteral("10"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !linetest::snackText(w).isEmpty(); }));
    EXPECT_EQ(linetest::snackText(w), QStringLiteral("Error saving changes: The cart could not be saved"));
    ASSERT_NE(w.top(), nullptr);
    EXPECT_TRUE(w.top()->isOpen());
    // The button must leave its loading state after the failure, so that the user can try again.
    EXPECT_FALSE(dlg->buttonRow()->confirmButton()->isLoading());
    EXPECT_TRUE(dlg->buttonRow()->confirmButton()->isEnabled());
    // The failed save left the dialog open, so it is cancelled to let the task from open() end
    // before the window goes out of scope.
    QTest::mouseClick(dlg->buttonRow()->cancelButton(), Qt::LeftButton);
    kbtest::wait(std::move(shown));
}

} // namespace
