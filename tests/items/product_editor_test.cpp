// The new-product editor: its seeding, notices and margin line, the create body it sends, and the
// whole road against the books stand-in (rights, a refusal, the pull that ends a save).
#include "items_fixture.h"
#include "retail/inventory/product_editor_dialog.h"
#include "services/app_product_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace product_editor_dialog;
using itemstest::bodyOf;

TEST(ProductEditorRules, SeedsAndNumbers)
{
    // Six digits with blanks around them pass while five do not, and digits after a word do not
    // count, so a seed like "bolt 123456" is left to be a name.
    EXPECT_TRUE(seedIsSku(QStringLiteral("4006381333931")));
    EXPECT_TRUE(seedIsSku(QStringLiteral(" 123456 ")));
    EXPECT_FALSE(seedIsSku(QStringLiteral("12345")));
    EXPECT_FALSE(seedIsSku(QStringLiteral("bolt 123456")));

    // The left side is a value as the JSON may carry it, the right side the text put in the field.
    // A whole number gets two decimals, also when it came as text, while 12.5 keeps one. Zero,
    // empty, unreadable and null values leave the field blank, so no price of 0 is seeded. 1e9
    // must not turn into exponent form.
    const struct {
        QJsonValue in;
        const char* out;
    } numbers[] = {
        {12, "12.00"},
        {12.5, "12.5"},
        {QStringLiteral("12"), "12.00"},
        {0, ""},
        {QString(), ""},
        {QStringLiteral("abc"), ""},
        {QJsonValue(), ""},
        {1e9, "1000000000.0"},
    };
    for (const auto& c : numbers) {
        EXPECT_EQ(_seedNumber(c.in), QString::fromUtf8(c.out)) << c.out;
    }
    // The first element is no object and the second has a null id. Both are passed over, so 7
    // comes from the third.
    EXPECT_EQ(_firstId(QJsonArray{1, QJsonObject{{"id", QJsonValue()}}, QJsonObject{{"id", 7}}}),
              7);
    // A name made of blanks counts as missing and gives way to actual_name. With neither there,
    // the fixed word is used.
    EXPECT_EQ(_label(QJsonObject{{"name", " "}, {"actual_name", "Box"}}), QStringLiteral("Box"));
    EXPECT_EQ(_label(QJsonObject{}), QStringLiteral("Untitled"));
}

TEST(ProductEditorRules, NoticeAndMarginLine)
{
    // The arguments are units, categories and tax rates in that order. One empty object is enough
    // to make a list count as present, so the notice names just the two empty lists, joined by a
    // comma.
    EXPECT_EQ(
        missingListsNotice(QJsonArray{QJsonObject{}}, {}, {}),
        QStringLiteral("No categories, tax rates set up yet — add them in Admin before creating a "
                       "product."));
    EXPECT_EQ(missingListsNotice({QJsonObject{}}, {QJsonObject{}}, {QJsonObject{}}), std::nullopt);

    // One draft serves the whole sequence, so each expectation rests on the fields set in the
    // steps before it.
    ProductDraft d;
    d.sellText = QStringLiteral("10");
    d.costText = QStringLiteral("4");
    // The margin is a share of the selling price, not of the cost: (10 - 4) / 10 = 60.0%.
    EXPECT_EQ(marginLine(d)->text, QStringLiteral("Margin 60.0%"));
    EXPECT_FALSE(marginLine(d)->red);
    // A cost above the price gives a negative margin, (10 - 12) / 10 = -20.0%, and that turns the
    // line red.
    d.costText = QStringLiteral("12");
    EXPECT_EQ(marginLine(d)->text, QStringLiteral("Margin -20.0%"));
    EXPECT_TRUE(marginLine(d)->red);
    // An empty cost is not read as 0 with a plain 100% margin. The line gives a hint instead, and
    // once the price is gone too there is no line at all.
    d.costText.clear();
    EXPECT_EQ(marginLine(d)->text,
              QStringLiteral("No cost yet — margin will read 100% until a bill sets one."));
    d.sellText.clear();
    EXPECT_EQ(marginLine(d), std::nullopt);
}

TEST(ProductEditorRules, TheCreateBodySendsOnlyWhatWasGiven)
{
    // The same draft goes through four bodies: a plain product, the same with a code, one with
    // variations and a group. Earlier values carry over, so the code HB-1 set for the second body
    // is what the variation row's code is built from in the third.
    ProductDraft d;
    d.nameText = QStringLiteral(" Hex bolt ");
    d.unitId = 1;
    d.categoryId = 2;
    d.taxId = 3;
    // An unreadable price still goes out, as 0.0. The comma in the cost is taken as digit
    // grouping, so 1,250.50 becomes 1250.5.
    d.sellText = QStringLiteral("abc");
    d.costText = QStringLiteral("1,250.50");
    // Zero means different things in these two fields: an alert quantity of 0 is left out of the
    // body, while a lead time of 0 is sent as a real value.
    d.alertQtyText = QStringLiteral("0");
    d.leadTimeText = QStringLiteral("0");
    QJsonObject body = createProductBody(d);
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("Hex bolt"));
    // Qt's toInt gives 0 for a JSON boolean, so this passes only when the flag is the number 1.
    // The serial flag on the next line must be a true JSON false, and a missing key would not
    // equal it.
    EXPECT_EQ(body.value("enable_stock").toInt(), 1);
    EXPECT_EQ(body.value("enable_sr_no"), QJsonValue(false));
    EXPECT_EQ(body.value("tax_type").toString(), QStringLiteral("exclusive"));
    EXPECT_EQ(body.value("single_dsp"), QJsonValue(0.0));
    EXPECT_EQ(body.value("single_dpp_inc_tax"), QJsonValue(1250.5));
    // These keys must be missing altogether, because contains is also true for a key that holds
    // null or an empty text.
    for (const char* absent :
         {"sku", "alert_quantity", "reorder_quantity", "product_variation", "combo_variations"}) {
        EXPECT_FALSE(body.contains(QLatin1String(absent))) << absent;
    }
    EXPECT_EQ(body.value("lead_time_days"), QJsonValue(0));
    // A lead time of 2.5 is not a whole number, so the key disappears instead of being rounded to
    // 2 or 3.
    d.leadTimeText = QStringLiteral("2.5");
    d.skuText = QStringLiteral(" HB-1 ");
    d.taxInclusive = true;
    body = createProductBody(d);
    EXPECT_FALSE(body.contains("lead_time_days"));
    EXPECT_EQ(body.value("sku").toString(), QStringLiteral("HB-1"));
    EXPECT_EQ(body.value("tax_type").toString(), QStringLiteral("inclusive"));

    // With variations: no single prices, the rows' prices as typed and a profit percent of 0.
    d.productType = QStringLiteral("variable");
    d.variationGroupId = 1;
    d.sellText = QStringLiteral(" 9.5 ");
    // The rows are built from the group's values after the code and price are in place. The first
    // row's code is the product code plus its position: HB-1 and 1 give HB-1-1.
    d.setVariationValues(QJsonArray{QJsonObject{{"id", 101}, {"name", "XS"}}});
    body = createProductBody(d);
    EXPECT_FALSE(body.contains("single_dsp"));
    // The block travels as JSON text inside the JSON body, so it has to be parsed a second time.
    // If that text were broken, the array would be empty and the comparisons below would fail on
    // missing values.
    const QJsonArray block =
        QJsonDocument::fromJson(body.value("product_variation").toString().toUtf8()).array();
    const QJsonObject row = block[0].toObject().value("variations").toArray()[0].toObject();
    EXPECT_EQ(row.value("profit_percent"), QJsonValue(0));
    // The row's price goes out as trimmed text, unlike single_dsp, which is a number.
    EXPECT_EQ(row.value("sell_price_inc_tax"), QJsonValue(QStringLiteral("9.5")));
    EXPECT_EQ(row.value("sub_sku").toString(), QStringLiteral("HB-1-1"));

    // A group: its parts' quantities, and its own price.
    d.productType = QStringLiteral("combo");
    d.groupParts = {QJsonObject{{"variation_id", 4}, {"name", "A"}, {"quantity", 2.5}},
                    QJsonObject{{"variation_id", 5}, {"name", "B"}, {"quantity", 1.0}}};
    body = createProductBody(d);
    // The single price is back once the type is a group, now read from " 9.5 " as a number.
    EXPECT_EQ(body.value("single_dsp"), QJsonValue(9.5));
    const QJsonArray parts =
        QJsonDocument::fromJson(body.value("combo_variations").toString().toUtf8()).array();
    // This stops the test on a wrong count, since the lines below index both parts.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("quantity").toDouble(), 2.5);
    EXPECT_EQ(parts[1].toObject().value("quantity").toDouble(), 1.0);
    EXPECT_EQ(parts[1].toObject().value("variation_id").toInt(), 5);
}

TEST(ProductEditorRules, ThePartPickerLeavesOutWhatTheGroupHolds)
{
    const QList<QJsonObject> all{
        QJsonObject{{"variation_id", 1}, {"name", "Espresso beans"}, {"price", 14}},
        QJsonObject{{"variation_id", 2}, {"name", "Milk jug"}, {"price", 9}},
        QJsonObject{{"variation_id", 3}, {"name", "Espresso cups"}, {"price", 4}}};
    // The second argument holds the variation ids already in the group, so the beans with id 1 are
    // left out and two of the three items remain.
    _PartPicker picker(all, {1});
    EXPECT_EQ(picker.shown().size(), 2);
    // setText signals its change at once, so the list can be read straight after without running
    // the event loop. Ids 1 and 3 both match, in spite of the capital letter, but 1 is held
    // already and leaves just 3.
    picker.search()->setText(QStringLiteral("espresso"));
    ASSERT_EQ(picker.shown().size(), 1);
    EXPECT_EQ(picker.shown().first().value("variation_id").toInt(), 3);
    picker.search()->setText(QStringLiteral("kettle"));
    EXPECT_TRUE(picker.shown().isEmpty());
    EXPECT_NE(picker.findChild<QWidget*>(QStringLiteral("pp-none")), nullptr);
}

class ProductEditor : public itemstest::ItemsBooksTest {
protected:
    // Waits until the editor is on screen and has its lists loaded, because defaults such as the
    // first unit are not there before that. If the wait runs out, the last find is returned, which
    // is null when no editor showed, so the tests assert on it before use.
    _ProductEditor* editor()
    {
        _ProductEditor* e = nullptr;
        kbtest::waitUntil([&] {
            e = shown<_ProductEditor>(&window);
            return e != nullptr && !e->loading();
        });
        return e;
    }
    // Looks the input up by object name among the editor's descendants and gives null when none
    // matches. Callers use the result directly, so the name has to be exact.
    QLineEdit* field(_ProductEditor* e, const char* name)
    {
        return e->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
};

TEST_F(ProductEditor, ACopyStartsWithItsOwnNameAndNoCode)
{
    // The values are deliberately uneven: a cost of "0" as text, a unit id of 0, a tax type with
    // blanks and a capital, and a flag stored as "1". The editor has to make sense of each of
    // them.
    const QVariantMap copy{
        {"name", "Hex bolt"}, {"default_sell_price", 12},  {"default_purchase_price", "0"},
        {"unit_id", 0},       {"tax_type", " Inclusive "}, {"enable_sr_no", "1"},
        {"lead_time_days", 3}};
    // The task stays pending while the test works in the open editor, and is waited for at the end
    // to learn the outcome.
    auto opened = showNewProductDialog(&window, QString(), copy);
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(field(e, "pe-name")->text(), QStringLiteral("Hex bolt (copy)"));
    EXPECT_EQ(field(e, "pe-sku")->text(), QString());
    EXPECT_EQ(field(e, "pe-sell")->text(), QStringLiteral("12.00"));
    // The cost of "0" seeds an empty field, which is also why the margin label further down gives
    // the no-cost hint instead of a percentage.
    EXPECT_EQ(field(e, "pe-cost")->text(), QString());
    EXPECT_EQ(field(e, "pe-lead-time")->text(), QStringLiteral("3.00"));
    EXPECT_TRUE(e->findChild<QCheckBox*>(QStringLiteral("pe-tax-inclusive"))->isChecked());
    EXPECT_TRUE(e->findChild<QCheckBox*>(QStringLiteral("pe-serials"))->isChecked());
    // An unreadable unit falls to the first one loaded.
    EXPECT_TRUE(e->draft().unitId.has_value());
    EXPECT_EQ(e->notice(), std::nullopt);
    EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("pe-margin"))->text(),
              QStringLiteral("No cost yet — margin will read 100% until a bill sets one."));
    e->cancelButton()->click();
    // A cancelled editor ends its task with false, which tells the caller that no product was
    // made.
    EXPECT_FALSE(kbtest::wait(std::move(opened)));
}

TEST_F(ProductEditor, MissingListsAreNamedAndNothingIsSent)
{
    // The three lists come back empty in three ways: an empty array, a server error, and an object
    // where a list belongs. The answers are set before the dialog opens because it loads its lists
    // while opening.
    backend->setAnswer(QStringLiteral("taxonomy"),
                       books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    backend->setAnswer(QStringLiteral("tax-json"),
                       books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    backend->setAnswer(QStringLiteral("variation-template"),
                       books::Answer::json(200, QJsonObject{{"data", QJsonObject{}}}));
    auto opened = showNewProductDialog(&window, QStringLiteral("Hex bolt"));
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(
        e->findChild<QLabel*>(QStringLiteral("pe-notice"))->text(),
        QStringLiteral("No categories, tax rates set up yet — add them in Admin before creating a "
                       "product."));
    EXPECT_EQ(field(e, "pe-name")->text(), QStringLiteral("Hex bolt"));
    // Missing variation groups do not appear in the notice, since a plain product can do without
    // them. They just disable the variable type and show their own message.
    EXPECT_FALSE(e->findChild<QPushButton*>(QStringLiteral("pe-type-variable"))->isEnabled());
    EXPECT_NE(e->findChild<QWidget*>(QStringLiteral("pe-no-groups")), nullptr);
    // With no category or tax rate to choose, the click is stopped by the editor's own check. The
    // notice changes to what must be picked, and no create request leaves.
    e->addButton()->click();
    EXPECT_EQ(e->notice(), QStringLiteral("Pick a unit, a category and a tax rate."));
    EXPECT_TRUE(backend->exchanges("create-product-v2").isEmpty());
    e->cancelButton()->click();
    EXPECT_FALSE(kbtest::wait(std::move(opened)));
}

TEST_F(ProductEditor, ASavedProductIsPulledBeforeTheEditorCloses)
{
    auto opened = showNewProductDialog(&window);
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    // The code and alert quantity are left blank on purpose, so that the body can be checked for
    // their absence.
    field(e, "pe-name")->setText(QStringLiteral("Tamper 58mm"));
    field(e, "pe-sell")->setText(QStringLiteral("10"));
    field(e, "pe-cost")->setText(QStringLiteral("4"));
    field(e, "pe-lead-time")->setText(QStringLiteral("0"));
    EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("pe-margin"))->text(),
              QStringLiteral("Margin 60.0%"));
    e->addButton()->click();
    // This wait covers the save and the pull after it. It is an ASSERT because the lines below
    // read the request and the rows that a finished save leaves behind.
    ASSERT_TRUE(kbtest::wait(std::move(opened)));

    ASSERT_EQ(backend->exchanges("create-product-v2").size(), 1);
    const QJsonObject body = bodyOf(backend->exchanges("create-product-v2").first());
    EXPECT_EQ(body.value("single_dsp").toDouble(), 10);
    // The default of -1 tells a lead time of 0 that was sent from a key that is missing.
    EXPECT_EQ(body.value("lead_time_days").toInt(-1), 0);
    EXPECT_FALSE(body.contains("sku"));
    EXPECT_FALSE(body.contains("alert_quantity"));
    EXPECT_EQ(snackText(), QStringLiteral("Tamper 58mm added."));
    // Closed only after the catalogue's newest rows reached this computer.
    EXPECT_FALSE(backend->exchanges("product").isEmpty());
    // Reads this computer's own database, where exactly one row shows that the pull brought the
    // new product and did not double it.
    EXPECT_EQ(
        itemstest::rows("SELECT id FROM products WHERE name = ?", {QStringLiteral("Tamper 58mm")})
            .size(),
        1);
}

TEST_F(ProductEditor, ARefusedSaveKeepsWhatWasTyped)
{
    backend->failItemsPath(QStringLiteral("create-product-v2"),
                           QStringLiteral("The sku has already been taken."));
    auto opened = showNewProductDialog(&window, QStringLiteral("Hex bolt"));
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    // Just the name is filled in, from the seed. Unit, category and tax rate come from the loaded
    // lists, so the click gets past the editor's own check and reaches the refusal.
    e->addButton()->click();
    // A refused save leaves the editor open and its task pending, so the test waits for the notice
    // and not for the task.
    ASSERT_TRUE(kbtest::waitUntil([&] { return e->notice().has_value(); }));
    EXPECT_EQ(e->notice(), QStringLiteral("The sku has already been taken."));
    EXPECT_FALSE(e->saving());
    EXPECT_EQ(field(e, "pe-name")->text(), QStringLiteral("Hex bolt"));
    EXPECT_EQ(e->addButton()->labelWidget()->text(), QStringLiteral("Add product"));
    e->cancelButton()->click();
    EXPECT_FALSE(kbtest::wait(std::move(opened)));
}

TEST_F(ProductEditor, ASaveWithNoAnswerEndsAsANetworkErrorWithTheFormKept)
{
    RetailApi::Timeouts quick;
    // The create call below hangs, and 400 ms keeps the wait for it to fail short. It has to be
    // set before the click that sends the call.
    quick.bank = std::chrono::milliseconds(400);
    api().setTimeouts(quick);
    backend->hangItemsPath(QStringLiteral("create-product-v2"));
    auto opened = showNewProductDialog(&window, QStringLiteral("Hex bolt"));
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    e->addButton()->click();
    // No event loop runs between the click and these checks, so the click itself must mark the
    // save as running, change the label and block Cancel.
    EXPECT_TRUE(e->saving());
    EXPECT_EQ(e->addButton()->labelWidget()->text(), QStringLiteral("Adding…"));
    EXPECT_FALSE(e->cancelButton()->isEnabled());
    // The result is stored rather than asserted here, because a failed ASSERT would leave the test
    // before the next line puts the default timeouts back.
    const bool ended = kbtest::waitUntil([&] { return !e->saving(); }, std::chrono::seconds(20));
    api().setTimeouts(RetailApi::Timeouts{});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(e->notice().value_or(QString()).startsWith(QStringLiteral("Network error")))
        << e->notice().value_or(QString()).toStdString();
    EXPECT_EQ(e->findChild<QLineEdit*>(QStringLiteral("pe-name"))->text(),
              QStringLiteral("Hex bolt"));
    e->cancelButton()->click();
    EXPECT_FALSE(kbtest::wait(std::move(opened)));
}

TEST_F(ProductEditor, VariationRowsFollowTheChosenGroupAndTheCode)
{
    auto opened = showNewProductDialog(&window);
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    field(e, "pe-name")->setText(QStringLiteral("Barista apron"));
    field(e, "pe-sku")->setText(QStringLiteral("APR"));
    field(e, "pe-sell")->setText(QStringLiteral("30"));
    e->findChild<QPushButton*>(QStringLiteral("pe-type-variable"))->click();
    auto* group = e->findChild<QComboBox*>(QStringLiteral("pe-varies-by"));
    ASSERT_NE(group, nullptr);
    // Finds the entry by its stored id and not by its position. findData gives -1 when the id is
    // absent, hence the check before it is used.
    const int colours = group->findData(2);
    ASSERT_GE(colours, 0);
    group->setCurrentIndex(colours);
    // Qt sends activated when a user picks an entry, not when code sets the index, so the test has
    // to emit it for the rows to be built.
    emit group->activated(colours);
    ASSERT_EQ(e->draft().variationRows.size(), 3);
    EXPECT_EQ(field(e, "pe-row-sku-0")->text(), QStringLiteral("APR-1"));
    EXPECT_EQ(field(e, "pe-row-price-2")->text(), QStringLiteral("30"));
    // A code typed into a row is kept when the product code changes. After APR becomes BA, rows 0
    // and 2 follow as BA-1 and BA-3, and the middle row stays MINE while still using up number 2.
    field(e, "pe-row-sku-1")->setText(QStringLiteral("MINE"));
    field(e, "pe-sku")->setText(QStringLiteral("BA"));
    EXPECT_EQ(field(e, "pe-row-sku-0")->text(), QStringLiteral("BA-1"));
    EXPECT_EQ(field(e, "pe-row-sku-1")->text(), QStringLiteral("MINE"));
    EXPECT_EQ(field(e, "pe-row-sku-2")->text(), QStringLiteral("BA-3"));
    e->addButton()->click();
    ASSERT_TRUE(kbtest::wait(std::move(opened)));
    const QJsonObject body = bodyOf(backend->exchanges("create-product-v2").first());
    EXPECT_EQ(body.value("type").toString(), QStringLiteral("variable"));
    const QJsonArray block =
        QJsonDocument::fromJson(body.value("product_variation").toString().toUtf8()).array();
    const QJsonArray rows = block[0].toObject().value("variations").toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(block[0].toObject().value("variation_template_id").toInt(), 2);
    EXPECT_EQ(rows[1].toObject().value("sub_sku").toString(), QStringLiteral("MINE"));
    EXPECT_EQ(rows[2].toObject().value("variation_value_id").toInt(), 203);
}

TEST_F(ProductEditor, AGroupTakesEachPickedItemOnceWithItsQuantity)
{
    // The picker offers what the local database holds, so the two items are written there
    // directly. Their deleted_at is the text 'null', which must count as not deleted, since both
    // are expected in the first offer.
    itemstest::exec("INSERT OR REPLACE INTO products (id, business_id, name, type) VALUES "
                    "(9001, 1, 'Espresso beans', 'single'), (9002, 1, 'Milk jug', 'single')");
    itemstest::exec("INSERT OR REPLACE INTO variations (id, product_id, name, default_sell_price, "
                    "deleted_at) VALUES (9101, 9001, 'DUMMY', 14, 'null'), "
                    "(9102, 9002, 'DUMMY', 9, 'null')");
    kbtest::wait(AppProductService::load()); // the group kind is the books edition's
    auto opened = showNewProductDialog(&window, QStringLiteral("Barista kit"));
    _ProductEditor* e = editor();
    ASSERT_NE(e, nullptr);
    auto* group = e->findChild<QPushButton*>(QStringLiteral("pe-type-combo"));
    ASSERT_NE(group, nullptr);
    group->click();
    field(e, "pe-sell")->setText(QStringLiteral("40"));
    // Opens the picker, clicks one row and returns what was on offer before the click. It uses
    // EXPECT with its own null checks because a fatal ASSERT cannot be used in a function that
    // returns a value.
    const auto pick = [&](const QString& row) {
        e->findChild<QPushButton*>(QStringLiteral("pe-add-part"))->click();
        _PartPicker* picker = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            picker = shown<_PartPicker>(&window);
            return picker != nullptr;
        }));
        if (!picker) {
            return QList<QJsonObject>();
        }
        // Read before the click, since picking a row closes the picker.
        const QList<QJsonObject> offered = picker->shown();
        auto* b = picker->findChild<QPushButton*>(row);
        EXPECT_NE(b, nullptr) << row.toStdString();
        if (b) {
            b->click();
        }
        // Waits for the picker to go, so that the next call cannot find this one instead of its
        // own.
        EXPECT_TRUE(kbtest::waitUntil([&] { return shown<_PartPicker>(&window) == nullptr; }));
        return offered;
    };
    EXPECT_EQ(pick(QStringLiteral("pp-row-9101")).size(), 2);
    ASSERT_TRUE(kbtest::waitUntil([&] { return e->draft().groupParts.size() == 1; }));
    EXPECT_EQ(e->draft().groupParts[0].value("name").toString(), QStringLiteral("Espresso beans"));
    EXPECT_EQ(e->draft().groupParts[0].value("quantity").toDouble(), 1.0);
    // The beans are in the group: only the jug is offered now.
    EXPECT_EQ(pick(QStringLiteral("pp-row-9102")).size(), 1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return e->draft().groupParts.size() == 2; }));
    field(e, "pe-part-qty-0")->setText(QStringLiteral("2.5"));
    e->addButton()->click();
    // Kept in a variable so that the product service is cleared even when the save failed. The
    // ASSERT comes after.
    const bool added = kbtest::wait(std::move(opened));
    kbtest::wait(AppProductService::clear());
    ASSERT_TRUE(added);
    const QJsonObject body = bodyOf(backend->exchanges("create-product-v2").first());
    EXPECT_EQ(body.value("type").toString(), QStringLiteral("combo"));
    EXPECT_EQ(body.value("single_dsp").toDouble(), 40);
    const QJsonArray parts =
        QJsonDocument::fromJson(body.value("combo_variations").toString().toUtf8()).array();
    ASSERT_EQ(parts.size(), 2);
    // The parts go out in the order they were picked. The typed 2.5 belongs to the first, and the
    // second keeps its starting quantity of 1.0.
    EXPECT_EQ(parts[0].toObject().value("variation_id").toInt(), 9101);
    EXPECT_EQ(parts[0].toObject().value("quantity").toDouble(), 2.5);
    EXPECT_EQ(parts[1].toObject().value("quantity").toDouble(), 1.0);
}

TEST_F(ProductEditor, WithoutTheCatalogueRightTheEditorNeverOpens)
{
    signInAs(QStringLiteral("helper@demo.test"));
    auto opened = showNewProductDialog(&window, QStringLiteral("Hex bolt"));
    // Signing in as the helper makes the opening ask for approval, and refusing it ends the task
    // with false.
    refuseApproval();
    EXPECT_FALSE(kbtest::wait(std::move(opened)));
    EXPECT_EQ(shown<_ProductEditor>(&window), nullptr);
    // The right is checked before the lists are loaded, so a refused user causes no request for
    // units.
    EXPECT_TRUE(backend->exchanges("unit").isEmpty());
}

} // namespace
