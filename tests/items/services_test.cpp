// The services page's operations against the books stand-in: the dialog's defaults and checks,
// the create and update bodies, the mirroring into this till's database, the quick adds and the
// right that guards them.
#include "admin/default_item_tax.h"
#include "books_backend/books_catalogue.h"
#include "items_fixture.h"
#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/services_screen.h"
#include "retail/qb/qb_prefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

using itemstest::bodyOf;
using itemstest::exec;

class Services : public itemstest::ItemsBooksTest {
protected:
    void SetUp() override
    {
        ItemsBooksTest::SetUp();
        backend->addDemoServices();
        kbtest::wait(ListCache::restore());
        ListCache::invalidate(QStringLiteral("services"));
        exec("DELETE FROM tax_rates");
        // Rate 92 goes in before 91, so the expected order is not the order of this statement.
        // Rate 93 belongs to business 2 and must be left out of the state's list.
        exec("INSERT INTO tax_rates (id, business_id, name, amount) VALUES "
             "(92, 1, 'GST', 5), (91, 1, 'Zero rated', 0), (93, 2, 'Other', 0)");
        state = std::make_unique<_ServicesScreenState>(&window);
        kbtest::wait(state->_load());
    }

    // Waits for the dialog, because _edit() may still have work to do before it opens one. The
    // result is null if none turns up in time, so callers assert on it before use.
    _ServiceDialog* dialog()
    {
        _ServiceDialog* d = nullptr;
        kbtest::waitUntil([&] {
            d = shown<_ServiceDialog>(&window);
            return d != nullptr;
        });
        return d;
    }

    // Finds the first row whose short name or name equals the label, case included. It gives 0
    // when nothing matches, and also when the matching id is not a JSON number, so a test that
    // relies on the id should rule out 0.
    qint64 idOf(const QJsonArray& rows, const QString& label) const
    {
        for (const QJsonValue& v : rows) {
            const QJsonObject o = v.toObject();
            if (o.value("short_name").toString() == label || o.value("name").toString() == label) {
                return o.value("id").toInteger();
            }
        }
        return 0;
    }

    qint64 nextProductId()
    {
        return backend->catalogue().productCount() + backend->catalogue().addedCount() + 1;
    }

    // As a member of the derived fixture, the state is destroyed before the members of the base
    // fixture.
    std::unique_ptr<_ServicesScreenState> state;
};

TEST_F(Services, LoadsTheServicesAndWhatAServiceNeeds)
{
    EXPECT_FALSE(state->loading);
    EXPECT_EQ(state->services.size(), 3);
    // Only this business's rates, lowest first.
    ASSERT_EQ(state->taxRates.size(), 2);
    EXPECT_EQ(state->taxRates.at(0).toObject().value("id").toInteger(), 91);
    EXPECT_NE(idOf(state->units, "Hour"), 0);
    EXPECT_NE(idOf(state->categories, "Services"), 0);

    // The next visit paints the cached list at once and keeps it when the server fails.
    backend->failItemsPath("services", "Down for maintenance");
    _ServicesScreenState again(&window);
    auto loading = again._load();
    // These two checks must stay ahead of the wait: they show that the call itself already filled
    // the list from the cache, while the request that is set to fail is still pending.
    EXPECT_FALSE(again.loading);
    EXPECT_EQ(again.services.size(), 3);
    kbtest::wait(std::move(loading));
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.services.size(), 3);

    ListCache::invalidate(QStringLiteral("services"));
    _ServicesScreenState cold(&window);
    kbtest::wait(cold._load());
    EXPECT_EQ(cold.error, QString("Down for maintenance"));
}

TEST_F(Services, MissingMasterDataStopsTheDialogWithItsReason)
{
    exec("DELETE FROM tax_rates");
    // The fixture's own state has already loaded its rates, so a new one is needed to see the
    // emptied table. Its _edit() ends by itself, with a message and no dialog to close.
    _ServicesScreenState noRates(&window);
    kbtest::wait(noRates._load());
    kbtest::wait(noRates._edit());
    EXPECT_EQ(noRates.lastMessage,
              "A service needs a tax rate. Add one in the back office first — even a 0% one if "
              "you are not registered.");
    EXPECT_EQ(shown<_ServiceDialog>(&window), nullptr);

    // A rate is put back so that the missing units are the only reason left for the second
    // refusal.
    exec("INSERT INTO tax_rates (id, business_id, name, amount) VALUES (91, 1, 'Zero', 0)");
    backend->failItemsPath("unit", "Down");
    _ServicesScreenState noUnits(&window);
    kbtest::wait(noUnits._load());
    kbtest::wait(noUnits._edit());
    EXPECT_EQ(noUnits.lastMessage, "Could not reach the server to load units and categories.");
    EXPECT_EQ(shown<_ServiceDialog>(&window), nullptr);
}

// Covers the order of choice: the wanted id if a row has it, else the first row the rule accepts,
// else the first row, and nothing for an empty list.
TEST_F(Services, PickStartsOnTheWantedRowThenTheRuleThenTheFirst)
{
    const QJsonArray rows{QJsonObject{{"id", 1}, {"name", "Labour"}},
                          QJsonObject{{"id", "2"}, {"name", "Field services"}}};
    const auto rule = [](const QJsonObject& o) {
        return o.value("name").toString().contains("serv");
    };
    // Ids match across JSON types, so the wanted "1" finds the number 1. Next, 7 is in no row, so
    // the rule picks "Field services", whose id "2" comes back as the number 2. With a rule that
    // accepts nothing, the first row's id 1 is the answer.
    EXPECT_EQ(_ServicesScreenState::_pick(rows, QJsonValue("1"), rule), 1);
    EXPECT_EQ(_ServicesScreenState::_pick(rows, QJsonValue(7), rule), 2);
    EXPECT_EQ(
        _ServicesScreenState::_pick(rows, QJsonValue(), [](const QJsonObject&) { return false; }),
        1);
    EXPECT_EQ(_ServicesScreenState::_pick(QJsonArray(), QJsonValue(1), rule), std::nullopt);
}

TEST_F(Services, ANewServiceStartsOnTheHourServicesAndTheZeroRateAndIsCreatedForTheTill)
{
    auto editing = state->_edit();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), "New service");
    EXPECT_EQ(d->unitId(), idOf(state->units, "Hour"));
    EXPECT_EQ(d->categoryId(), idOf(state->categories, "Services"));
    EXPECT_EQ(d->taxId(), 91); // no default item tax: the first 0 % rate
    // The lookup by 92 works because each picker entry carries its rate's id as item data, and the
    // text shows the amount with two decimals.
    EXPECT_EQ(d->taxPicker()->itemText(d->taxPicker()->findData(92)), "GST (5.00%)");

    d->nameField()->setText("Espresso class");
    // A rate that is not a number is refused before any request goes out, and the dialog stays
    // open, so the rest of the test goes on with the same one.
    d->rateField()->setText("twelve");
    kbtest::wait(d->save());
    EXPECT_EQ(state->lastMessage, "The rate needs to be a number.");
    EXPECT_TRUE(backend->exchanges("create-product-v2").isEmpty());

    // Read before the click, because the create request raises the count this id is worked out
    // from.
    const qint64 productId = nextProductId();
    // The thousands comma is accepted: "1,250.50" is sent as 1250.5.
    d->rateField()->setText("1,250.50");
    d->saveButton()->click();
    kbtest::wait(std::move(editing));
    ASSERT_EQ(backend->exchanges("create-product-v2").size(), 1);
    const QJsonObject body = bodyOf(backend->exchanges("create-product-v2").first());
    EXPECT_EQ(body.value("single_dsp").toDouble(), 1250.5);
    // At the 0 % rate the price with tax equals the price before it. The cost field was never
    // filled in, which is sent as 0.
    EXPECT_EQ(body.value("single_dsp_inc_tax").toDouble(), 1250.5);
    EXPECT_EQ(body.value("single_dpp").toDouble(), 0);
    EXPECT_EQ(body.value("enable_stock"), QJsonValue(0));
    EXPECT_EQ(body.value("type"), QJsonValue("single"));
    EXPECT_EQ(body.value("tax_type"), QJsonValue("exclusive"));
    EXPECT_EQ(body.value("tax"), QJsonValue(91));
    // A blank description is left out of the create body, unlike the update body, which sends it
    // as an empty string.
    EXPECT_FALSE(body.contains("product_description"));
    EXPECT_EQ(state->lastMessage, "Service created — you can invoice it now.");
    EXPECT_FALSE(state->lastMessageIsError);
    // The product is in the local table by the time the edit ends, so the new service was mirrored
    // here as part of the save.
    EXPECT_EQ(itemstest::rows("SELECT name FROM products WHERE id = ?", {productId}).size(), 1);
}

TEST_F(Services, TheDefaultItemTaxWinsWhenItIsAmongTheRates)
{
    // The preference has to be in place before _edit(), which chooses the starting rate for the
    // dialog. Without it the choice would be 91, the 0 % rate.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("default_tax_id"), 92));
    auto editing = state->_edit();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->taxId(), 92);
    // Cancelling ends the pending edit, and no create request may have been sent.
    button("svc-cancel")->click();
    kbtest::wait(std::move(editing));
    EXPECT_TRUE(backend->exchanges("create-product-v2").isEmpty());
}

TEST_F(Services, TheCompanyDefaultTaxOverridesThisMachinesCopyEvenWhenItIsBlank)
{
    // The local copy is 92, a value no company answer below uses, so a 92 inside the loop would
    // mean that the company's answer had been passed over.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("default_tax_id"), 92));
    // Text is trimmed and read as a number, so " 93 " gives 93. An empty string, 0 and the word
    // "null" all mean that the company has no default, and the result is then empty rather than
    // the local 92.
    const QList<std::pair<QJsonValue, std::optional<qint64>>> cases{
        {QJsonValue(" 93 "), 93},
        {QJsonValue(""), std::nullopt},
        {QJsonValue(0), std::nullopt},
        {QJsonValue("null"), std::nullopt}};
    for (const auto& [value, expected] : cases) {
        // Forgetting the preferences makes each case read the answer set just below, not the one
        // kept from the case before.
        QbPrefs::forget();
        backend->setAnswer(
            "qb/preferences",
            books::Answer::json(
                200, QJsonObject{{"success", 1},
                                 {"data", QJsonObject{{"default_item_tax_id", value}}}}));
        EXPECT_EQ(kbtest::wait(DefaultItemTax::get()), expected)
            << value.toVariant().toString().toStdString();
    }
    // Unreadable company preferences: this machine's copy.
    QbPrefs::forget();
    backend->failItemsPath("qb/preferences", "Down");
    EXPECT_EQ(kbtest::wait(DefaultItemTax::get()), 92);
}

TEST_F(Services, ACreatedServiceFollowsTheCataloguesSyncLists)
{
    const qint64 id = nextProductId();
    ServiceFields f;
    f.name = "Cupping session";
    f.unitId = idOf(state->units, "Hour");
    f.categoryId = idOf(state->categories, "Services");
    f.taxId = 1; // GST 5 % at the books
    f.rate = 40;
    f.cost = 10;
    const QJsonObject body = serviceCreateBody(f);
    const RetailResult<QJsonObject> created = kbtest::wait(api().retailCreateService(body));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.data()->value("product_id").toInteger(), id);

    const auto hasId = [](const QJsonArray& rows, const char* key, qint64 wanted) {
        for (const QJsonValue& v : rows) {
            if (v.toObject().value(QLatin1String(key)).toInteger() == wanted) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasId(retailtest::standInRecords("product-json", "result"), "id", id));
    const auto last = [&](const QString& path) {
        const auto r = kbtest::wait(api().get<QJsonValue>(
            path, [](const QJsonValue& v) { return v; },
            RetailApi::Query{{"per_page", 1}, {"page", int(id)}}));
        return r.data().value_or(QJsonValue()).toObject().value("data").toArray();
    };
    EXPECT_TRUE(hasId(last("product"), "id", id));
    const QJsonArray variations = retailtest::standInRecords("variation-json", "result");
    // Stays false if no variation belongs to the product, so a missing variation fails the test
    // just as a wrong price does. The expected prices are 40 before tax and 40 × 1.05 = 42 with
    // it, as text with four decimals.
    bool priced = false;
    for (const QJsonValue& v : variations) {
        if (v.toObject().value("product_id").toInteger() == id) {
            // The rate is the price before tax; the price with tax follows from GST.
            priced = v.toObject().value("default_sell_price").toString() == "40.0000" &&
                     v.toObject().value("sell_price_inc_tax").toString() == "42.0000";
        }
    }
    EXPECT_TRUE(priced);
}

TEST_F(Services, AServiceTheSyncMissesIsReportedAsNotOnThisTillYet)
{
    // The create request succeeds, but the product's own path answers with an empty list, so the
    // till finds nothing to mirror. The path needs the id before the product exists.
    backend->setAnswer(QStringLiteral("product/%1").arg(nextProductId()),
                       books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    auto editing = state->_edit();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    d->nameField()->setText("Grinder repair");
    d->rateField()->setText("80");
    d->saveButton()->click();
    kbtest::wait(std::move(editing));
    EXPECT_EQ(state->lastMessage,
              "Saved on the server, but this till has not picked it up yet — it will appear after "
              "the next sync.");
    // The service is saved on the server, yet the message counts as an error, because it cannot be
    // used on this till so far.
    EXPECT_TRUE(state->lastMessageIsError);
}

TEST_F(Services, AnEditedServiceKeepsItsChoicesAndSendsTheUpdateBody)
{
    const QJsonObject row = state->services.at(0).toObject();
    // Passing a row makes the dialog an edit: the fields start from that row, and saving goes to
    // update-product with its id instead of creating a product.
    auto editing = state->_edit(row);
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), "Edit service");
    EXPECT_EQ(d->rateField()->text(), "45.00");
    EXPECT_EQ(d->costField()->text(), "20.00");
    EXPECT_EQ(d->unitId(), row.value("unit_id").toInteger());
    EXPECT_EQ(d->taxId(), 91); // its GST rate (1) is not among this till's rates
    d->rateField()->setText("50");
    // The emptied description must be sent as an empty string. Leaving the key out would not tell
    // the server to clear the text.
    d->descriptionField()->setPlainText("");
    d->saveButton()->click();
    kbtest::wait(std::move(editing));
    const QString path = QStringLiteral("update-product/%1").arg(row.value("id").toInteger());
    ASSERT_EQ(backend->exchanges(path).size(), 1);
    const QJsonObject body = bodyOf(backend->exchanges(path).first());
    EXPECT_EQ(body.value("single_dsp").toDouble(), 50);
    // The cost was not touched, so the 20.00 shown in the dialog goes back unchanged.
    EXPECT_EQ(body.value("purchase_price").toDouble(), 20);
    EXPECT_EQ(body.value("product_description"), QJsonValue(""));
    // These three belong to the create body only.
    for (const char* absent : {"type", "enable_stock", "tax_type"}) {
        EXPECT_FALSE(body.contains(absent)) << absent;
    }
    EXPECT_EQ(state->lastMessage, "Service saved.");
    // The stand-in keeps the meant price and derives the other from the rate.
    kbtest::wait(state->_load());
    EXPECT_EQ(state->services.at(0).toObject().value("default_sell_price").toString(), "50.0000");
}

TEST_F(Services, AFailedSaveKeepsTheDialogOpenWithTheServerMessage)
{
    backend->failItemsPath("create-product-v2", "SKU already taken");
    auto editing = state->_edit();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    d->nameField()->setText("Latte art");
    d->rateField()->setText("30");
    // Waits for the save itself and not for the edit, which stays pending because the dialog
    // remains open after a failure.
    kbtest::wait(d->save());
    EXPECT_EQ(state->lastMessage, "Could not save: SKU already taken");
    // The saving flag has to drop again, or the open dialog could not be used for another try. The
    // cancel below is what lets the edit finish.
    EXPECT_FALSE(d->saving());
    EXPECT_EQ(shown<_ServiceDialog>(&window), d);
    button("svc-cancel")->click();
    kbtest::wait(std::move(editing));
}

TEST_F(Services, QuickAddRefusesADuplicateAndSelectsTheNewUnit)
{
    auto editing = state->_edit();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    d->findChild<QToolButton*>("svc-add-unit")->click();
    _QuickAddDialog* quick = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        quick = shown<_QuickAddDialog>(&window);
        return quick != nullptr;
    }));
    quick->field()->setText("hour");
    kbtest::wait(quick->save());
    EXPECT_EQ(state->lastMessage, "\"hour\" already exists.");
    EXPECT_TRUE(backend->exchanges("unit").size() == 1); // the load's GET only

    quick->field()->setText("Visit");
    quick->findChild<QCheckBox*>("svc-unit-decimal")->setChecked(false);
    quick->addButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return state->lastMessage == "\"Visit\" added."; }));
    // The path's exchanges also include the GETs that load the units, so the POSTs are picked out
    // before counting.
    const QList<books::Exchange> posts = [&] {
        QList<books::Exchange> out;
        for (const books::Exchange& e : backend->exchanges("unit")) {
            if (e.method == "POST") {
                out << e;
            }
        }
        return out;
    }();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts.first()).value("allow_decimal"), QJsonValue(false));
    // Only the name was typed, and it is sent as the short name as well.
    EXPECT_EQ(bodyOf(posts.first()).value("short_name"), QJsonValue("Visit"));
    // The message can appear before the service dialog has the new unit selected, so the selection
    // is waited for separately.
    ASSERT_TRUE(kbtest::waitUntil([&] { return d->unitId() == idOf(state->units, "Visit"); }));
    button("svc-cancel")->click();
    kbtest::wait(std::move(editing));
}

TEST_F(Services, ACategoryThatCannotBeAddedSaysWhy)
{
    backend->failItemsPath("taxonomy", "Category limit reached");
    // Opens the quick add directly, with no service dialog behind it. The task gives the new
    // category's id, or nothing when the user cancels.
    auto adding = state->_newCategory();
    _QuickAddDialog* quick = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        quick = shown<_QuickAddDialog>(&window);
        return quick != nullptr;
    }));
    // A name of spaces only counts as empty and is refused in the dialog, before the failing
    // server path comes into play.
    quick->field()->setText("  ");
    kbtest::wait(quick->save());
    EXPECT_EQ(state->lastMessage, "Give it a name.");
    quick->field()->setText("Repairs");
    kbtest::wait(quick->save());
    EXPECT_EQ(state->lastMessage, "Could not add \"Repairs\": Category limit reached");
    // After the server's refusal the dialog is open and no longer busy, so the name can be tried
    // again or the dialog cancelled.
    EXPECT_FALSE(quick->busy());
    button("svc-quick-cancel")->click();
    EXPECT_EQ(kbtest::wait(std::move(adding)), std::nullopt);
}

TEST_F(Services, ThePageListsTheServicesAndOpensTheDialogFromNewService)
{
    auto* page = new ServicesScreen(&window);
    page->resize(900, 600);
    page->show();
    // The cached list paints at once; the master data follows.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->categories.isEmpty(); }));
    QLabel* count = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        count = shown<QLabel>(page, "svc-count");
        return count != nullptr && count->text() == "3 service(s)";
    }));
    button("svc-new")->click();
    _ServiceDialog* d = dialog();
    ASSERT_NE(d, nullptr) << page->state()->lastMessage.toStdString();
    EXPECT_EQ(d->title(), "New service");
    button("svc-cancel")->click();
    // The dialog was opened by the page's own state, so it must be gone before the page is
    // deleted.
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<_ServiceDialog>(&window) == nullptr; }));
    delete page;
}

TEST_F(Services, WithoutTheRightNothingIsSent)
{
    // This user lacks the right, so _edit() asks for an approval first. Refusing it ends the edit
    // with no dialog and no create request.
    signInAs(QStringLiteral("helper@demo.test"));
    auto editing = state->_edit();
    refuseApproval();
    kbtest::wait(std::move(editing));
    EXPECT_EQ(shown<_ServiceDialog>(&window), nullptr);
    EXPECT_TRUE(backend->exchanges("create-product-v2").isEmpty());
}

} // namespace

namespace {

TEST(ServiceCards, TaxCostAndSublineTexts)
{
    EXPECT_EQ(serviceTaxText(12.5), "+ 12.50% tax");
    EXPECT_EQ(serviceTaxText(0), "no tax");
    // A negative rate is treated like zero.
    EXPECT_EQ(serviceTaxText(-3), "no tax");
    EXPECT_EQ(serviceCostText(0), "—");
    EXPECT_EQ(serviceCostText(18), "$18.00");
    EXPECT_EQ(serviceSubline(
                  QJsonObject{{"sku", "C1"}, {"category_name", "Labour"}, {"unit_name", "hour"}}),
              "C1  ·  Labour  ·  per hour");
    // Parts that are empty, null or absent are dropped together with their separator, so nothing
    // is left over here.
    EXPECT_EQ(serviceSubline(QJsonObject{{"sku", ""}, {"category_name", QJsonValue::Null}}), "");
    EXPECT_EQ(serviceSubline(QJsonObject{{"unit_name", "visit"}}), "per visit");
}

TEST(ServiceCards, EveryWordMustOccurInTheNameOrTheSku)
{
    // The plain string in the list is not an object and must be skipped without upsetting the
    // search.
    const QJsonArray services{QJsonObject{{"name", "Call-out fee"}, {"sku", "C1"}},
                              QJsonObject{{"name", "Hourly rate"}, {"sku", "FEE-H"}}, "not a map"};
    const auto names = [&](const QString& search) {
        QStringList out;
        for (const QJsonObject& s : servicesFiltered(services, search)) {
            out << s.value("name").toString();
        }
        return out;
    };
    // Each word may match anywhere in the name or the SKU, in either case. "Hourly rate" has "fee"
    // through its SKU FEE-H but "call" nowhere, so only the first service is left. A blank search
    // keeps both.
    EXPECT_EQ(names("call fee"), QStringList{"Call-out fee"});
    EXPECT_EQ(names("fee"), (QStringList{"Call-out fee", "Hourly rate"}));
    EXPECT_EQ(names("  "), (QStringList{"Call-out fee", "Hourly rate"}));
    EXPECT_EQ(names("retainer"), QStringList{});
}

TEST_F(Services, TheSearchNarrowsTheCardsWhileTheCountCountsAll)
{
    auto* page = new ServicesScreen(&window);
    page->resize(900, 600);
    page->show();
    // Counts only cards that are visible within the page, since the lookup by object name also
    // returns hidden ones.
    const auto cards = [&] {
        int n = 0;
        for (QWidget* w : page->findChildren<QWidget*>("svc-card")) {
            n += w->isVisibleTo(page) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->loading && cards() == 3; }));
    QLabel* rate = shown<QLabel>(page, "svc-rate-under");
    ASSERT_NE(rate, nullptr);
    // The words are in another order than in "Espresso machine descaling", which still matches
    // because each is looked for separately.
    page->searchBox()->setText("descaling machine");
    // The new list shows once the event loop has run.
    ASSERT_TRUE(kbtest::waitUntil([&] { return cards() == 1; }));
    EXPECT_EQ(shown<QLabel>(page, "svc-name")->text(), "Espresso machine descaling");
    EXPECT_EQ(shown<QLabel>(page, "svc-count")->text(), "3 service(s)");
    page->searchBox()->setText("retainer");
    // Waiting for the list as well as for zero cards shows that a search without hits keeps the
    // list in place.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return cards() == 0 && shown<QWidget>(page, "svc-list"); }));
    EXPECT_EQ(shown<QLabel>(page, "svc-empty"), nullptr); // services exist: no "No services yet."
    EXPECT_EQ(shown<QLabel>(page, "svc-count")->text(), "3 service(s)");
    delete page;
}

} // namespace
