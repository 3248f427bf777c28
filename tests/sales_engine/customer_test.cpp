// The document's customer: the record and its rows, the hydrate of a stored id, the picker's
// local and remote search, and the pick written into the live cart.

#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_customer.h"
#include "retail/sales/retail_customer_picker.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs one statement on the local tables and waits for it. A failed ASSERT_TRUE leaves only this
// helper, so the calling test goes on with the failure already noted.
void run(const QString& sql)
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
}

// Business 1: Ann (group Regulars, limit 250), the company Birch Ltd run by Bo, an inactive and
// a deleted customer, a supplier, and the walk-in contact 1.
void seedContacts()
{
    run("INSERT INTO customer_groups (id, name) VALUES (1, 'Regulars')");
    // The values are picked for the checks below: a lower-case name for the sort order, the word
    // 'null' as an email, the type 'both', which still counts as a customer, and a country code
    // next to a country name.
    run("INSERT INTO contacts (id, business_id, type, name, mobile, email, credit_limit, "
        "customer_group_id, state, country, country_code, is_default) VALUES "
        "(1, 1, 'customer', 'Walk-In Customer', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1), "
        "(10, 1, 'customer', 'ann lee', '604-555-0101', 'ann@example.test', '250', 1, 'BC', "
        "'Canada', 'CA', 0), "
        "(11, 1, 'both', 'Bo Birch', '604-555-0102', 'null', NULL, NULL, NULL, 'Canada', NULL, 0)");
    run("UPDATE contacts SET supplier_business_name = 'Birch Ltd', is_company = 1 WHERE id = 11");
    // Each of these four breaks a different condition of the customer list: status, deletion,
    // type, and business 2 instead of 1.
    run("INSERT INTO contacts (id, business_id, type, name, contact_status, deleted_at) VALUES "
        "(12, 1, 'customer', 'Cy Gone', 'inactive', NULL), "
        "(13, 1, 'customer', 'Di Deleted', NULL, '2026-01-01'), "
        "(14, 1, 'supplier', 'Ed Supplies', NULL, NULL), "
        "(15, 2, 'customer', 'Other Business', NULL, NULL)");
}

// Gives the array or object in the text. Text that does not parse comes out as an empty object,
// not as null.
QJsonValue jsonOf(const char* text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Keeps the order of the rows, so tests can check sorting and content in one comparison.
QStringList names(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows) {
        out << r.value("name").toString();
    }
    return out;
}

// ---- the record ----

TEST(RetailCustomerRecord, FlagAndClean)
{
    // Blanks and case are ignored. Unknown text, null and blank give no value rather than false,
    // which lets a caller tell "not said" from "no".
    const struct {
        QVariant in;
        std::optional<bool> flag;
    } flags[] = {{" TRUE ", true}, {"1", true}, {1, true}, {"false", false}, {0, false},
                 {"yes", std::nullopt}, {QVariant(), std::nullopt}, {"", std::nullopt}};
    for (const auto& c : flags) {
        EXPECT_EQ(RetailCustomer::flag(c.in), c.flag) << c.in.toString().toStdString();
    }
    EXPECT_EQ(retail_customer::clean(QVariant()), "");
    // The word null, left in some rows as text, counts as empty.
    EXPECT_EQ(retail_customer::clean(" null "), "");
    EXPECT_EQ(retail_customer::clean("   "), "");
    EXPECT_EQ(retail_customer::clean(" x "), "x");
}

TEST(RetailCustomerRecord, AddressLinesAndOtherName)
{
    RetailCustomer c;
    c.city = "Victoria";
    c.zipCode = "V8W 1A1";
    // Without a state the postal code stands alone after the comma.
    EXPECT_EQ(c.billingLine(), "Victoria, V8W 1A1");
    c.state = " BC ";
    c.addressLine1 = " 12 Fort St ";
    c.country = "CA";
    // State and postal code share one part, joined by a space, while the other parts are joined by
    // commas. Blanks around a field are trimmed, and empty fields leave no stray comma.
    EXPECT_EQ(c.billingLine(), "12 Fort St, Victoria, BC V8W 1A1, CA");
    // A blank shipping address means goods go to the billing address, so shippingLine falls back
    // to it.
    EXPECT_FALSE(c.hasOwnShipTo());
    EXPECT_EQ(c.shippingLine(), c.billingLine());
    c.shippingAddress = "  Dock 4  ";
    EXPECT_TRUE(c.hasOwnShipTo());
    EXPECT_EQ(c.shippingLine(), "Dock 4");

    RetailCustomer company;
    company.name = "Bo Birch";
    company.businessName = "Birch Ltd";
    company.isCompany = true;
    // For a company the second name is the person. It is dropped when it equals the business name
    // apart from case and outer blanks, as with " birch LTD ".
    EXPECT_EQ(company.otherName(), "Bo Birch");
    company.name = " birch LTD ";
    EXPECT_EQ(company.otherName(), "");
    RetailCustomer person;
    person.name = "Ann";
    person.businessName = "Ann's Bakery";
    person.isCompany = false;
    EXPECT_EQ(person.otherName(), "Ann's Bakery");
}

TEST(RetailCustomerRecord, RowsServerRowsAndMerge)
{
    // A row as the database may give it: a numeric id, padded and blank texts, the word null, and
    // a number and flags held as text. The blank country_code makes the country fall back to
    // "Canada".
    const QVariantMap row{{"id", 7},           {"name", "Ann"},          {"group_name", "VIP"},
                          {"mobile", " 555 "}, {"email", "null"},        {"credit_limit", "120.50"},
                          {"ship_state", ""},  {"state", "ON"},          {"country_code", " "},
                          {"country", "Canada"}, {"is_company", "0"},    {"pst_exempt", "true"}};
    const RetailCustomer c = retail_customer::fromRow(row);
    EXPECT_EQ(c.id, "7");
    EXPECT_EQ(c.mobile, "555");
    EXPECT_EQ(c.email, "");
    EXPECT_EQ(c.groupName, "VIP");
    EXPECT_EQ(c.creditLimit, 120.5);
    EXPECT_EQ(c.state, "ON");
    EXPECT_EQ(c.country, "Canada");
    EXPECT_EQ(c.isCompany, false);
    EXPECT_TRUE(c.pstExempt);
    // An unreadable limit is no limit at all, not a limit of zero.
    EXPECT_FALSE(retail_customer::fromRow({{"credit_limit", "n/a"}}).creditLimit);

    // The server keeps the id, name, group and limit; an empty server value clears an address
    // field but leaves the contact fields.
    const QVariantMap server{{"id", 99},          {"name", "Other"},     {"supplier_business_name", "Ann Co"},
                             {"city", "Ottawa"},  {"address_line_1", ""}, {"email", ""},
                             {"mobile", "777"},   {"country_code", "CA"}, {"is_company", "x"}};
    RetailCustomer withAddress = c;
    withAddress.addressLine1 = "1 Main";
    // For address fields a missing key and an empty value differ: state is not in the server row
    // and stays "ON", while address_line_1 is there but empty and clears "1 Main".
    const RetailCustomer merged = retail_customer::merge(withAddress, server);
    EXPECT_EQ(merged.id, "7");
    EXPECT_EQ(merged.name, "Ann");
    EXPECT_EQ(merged.groupName, "VIP");
    EXPECT_EQ(merged.creditLimit, 120.5);
    EXPECT_EQ(merged.businessName, "Ann Co");
    EXPECT_EQ(merged.addressLine1, "");
    EXPECT_EQ(merged.city, "Ottawa");
    EXPECT_EQ(merged.mobile, "777");
    EXPECT_EQ(merged.email, "");
    // The server's country code replaces the country name held before.
    EXPECT_EQ(merged.country, "CA");
    EXPECT_EQ(merged.state, "ON");
    // "x" cannot be read as a flag, so the earlier value stands.
    EXPECT_EQ(merged.isCompany, false);
    // The exemption does not follow that rule: the server row has no such key, and the earlier
    // true becomes false.
    EXPECT_FALSE(merged.pstExempt);

    // The id comes from the argument, the name "null" gives way to the fallback, and the server's
    // group is ignored.
    const RetailCustomer fromServer =
        retail_customer::fromServerRow("42", {{"name", " null "}, {"group_name", "G"}, {"state", "QC"}}, "Fallback");
    EXPECT_EQ(fromServer.id, "42");
    EXPECT_EQ(fromServer.name, "Fallback");
    EXPECT_EQ(fromServer.groupName, "");
    EXPECT_EQ(fromServer.state, "QC");
}

TEST(RetailCustomerRecord, RowSubtitle)
{
    RetailCustomer c;
    c.name = "Bo Birch";
    c.businessName = "Birch Ltd";
    c.mobile = "555";
    // A limit of 0 is left out of the subtitle; 250 adds a third part. Only its start is compared,
    // which leaves the money format open.
    c.creditLimit = 0;
    EXPECT_EQ(retail_customer_rows::subtitle(c), "Bo Birch · 555");
    c.creditLimit = 250;
    EXPECT_TRUE(retail_customer_rows::subtitle(c).startsWith("Bo Birch · 555 · limit "));
    EXPECT_EQ(retail_customer_rows::subtitle(RetailCustomer{}), "");
}

// ---- against the local tables and the books stand-in ----

class CustomerTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // The walk-in contact is remembered outside the fixture. After this reset its id is
        // unknown until WalkInContact::load runs, which the hydrate test depends on.
        WalkInContact::reset();
        seedContacts();
    }
    // Counts the requests made for one contact, so tests can tell a local answer (0) from a
    // fetched one.
    int contactFetches(const QString& id) { return backend->exchanges("contactapi/" + id).size(); }
};

TEST_F(CustomerTest, LocalRowsAreTheBusinessActiveCustomersByName)
{
    const QList<QVariantMap> rows = kbtest::wait(retail_customer::customerRows());
    // The order ignores case: sorted by character code, the lower-case "ann lee" would come last.
    EXPECT_EQ(names(rows), QStringList({"ann lee", "Bo Birch", "Walk-In Customer"}));
    const RetailCustomer ann = retail_customer::fromRow(rows.first());
    EXPECT_EQ(ann.groupName, "Regulars");
    EXPECT_EQ(ann.creditLimit, 250);
    EXPECT_EQ(ann.state, "BC");
    // Contact 10 has both "Canada" and "CA"; the code is preferred.
    EXPECT_EQ(ann.country, "CA");
}

TEST_F(CustomerTest, HydrateWalkInLocalServerAndFailures)
{
    // Blank and (once loaded) the walk-in contact's id give the walk-in record.
    EXPECT_EQ(kbtest::wait(hydrateRetailCustomer("  ", "x")), RetailCustomer::walkIn());
    // Contact 1 is not yet known as the walk-in, which is why the load has to come before the next
    // hydrate.
    EXPECT_FALSE(WalkInContact::matches("1"));
    kbtest::wait(WalkInContact::load());
    EXPECT_EQ(kbtest::wait(hydrateRetailCustomer("1", "x")), RetailCustomer::walkIn());

    // Not a whole number: the starting record, with no query (a broken table would be logged).
    run("ALTER TABLE contacts RENAME TO contacts_away");
    RetailCustomer odd = kbtest::wait(hydrateRetailCustomer("abc", "Typed Name"));
    EXPECT_EQ(odd.id, "abc");
    EXPECT_EQ(odd.name, "Typed Name");
    EXPECT_FALSE(kbtest::loggedContaining("[RETAIL] customer hydrate failed"));
    // A failing query: logged, the starting record.
    odd = kbtest::wait(hydrateRetailCustomer("10", "Stored"));
    EXPECT_EQ(odd.name, "Stored");
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL] customer hydrate failed for id=10: "));
    // The table has to be back before the local lookups that follow.
    run("ALTER TABLE contacts_away RENAME TO contacts");

    const RetailCustomer ann = kbtest::wait(hydrateRetailCustomer("10", "Stored"));
    EXPECT_EQ(ann.name, "ann lee");
    EXPECT_EQ(ann.groupName, "Regulars");
    EXPECT_EQ(ann.country, "CA");
    // A customer found locally is not fetched from the server.
    EXPECT_EQ(contactFetches("10"), 0);

    // Contact 3 is on the books but not local yet.
    const RetailCustomer remote = kbtest::wait(hydrateRetailCustomer("3", "Stored"));
    EXPECT_TRUE(kbtest::logged("[RETAIL] contact 3 not local yet — fetching from server"));
    EXPECT_EQ(contactFetches("3"), 1);
    EXPECT_EQ(remote.id, "3");
    EXPECT_NE(remote.name, "Stored");
    EXPECT_FALSE(remote.email.isEmpty());
    // Unknown on the books too: the starting record.
    EXPECT_EQ(kbtest::wait(hydrateRetailCustomer("9999", "Stored")).name, "Stored");
}

TEST_F(CustomerTest, PickWritesTheLiveCartAndCompletesFromTheBooks)
{
    // A customer is stored first, so that the walk-in pick has something to clear.
    kbtest::wait(kbtest::prefs().setString("customer_id", "10"));
    kbtest::wait(kbtest::prefs().setString("customer_name", "ann lee"));
    const RetailCustomer walkIn = kbtest::wait(retail_customer::finishPick(RetailCustomer::walkIn()));
    EXPECT_EQ(walkIn, RetailCustomer::walkIn());
    EXPECT_EQ(kbtest::prefs().getString("customer_id").value_or("?"), "");
    EXPECT_EQ(kbtest::prefs().getString("customer_name").value_or("?"), "");
    // The walk-in record needs no completing, so the pick makes no request at all.
    EXPECT_TRUE(backend->exchanges().isEmpty());

    // A customer only the remote search found is completed from contactapi/<id>.
    const QJsonObject row = kbtest::wait(api().contactById(3)).data().value();
    RetailCustomer found = retail_customer::fromRow({{"id", 3}, {"name", row.value("name").toString()}});
    // Set by hand to show that completing from the server keeps the group already on the record.
    found.groupName = "Found";
    const RetailCustomer picked = kbtest::wait(retail_customer::finishPick(found));
    EXPECT_EQ(kbtest::prefs().getString("customer_id").value_or(""), "3");
    EXPECT_EQ(kbtest::prefs().getString("customer_name").value_or(""), row.value("name").toString());
    EXPECT_EQ(contactFetches("3"), 2);
    EXPECT_EQ(picked.groupName, "Found");
    EXPECT_EQ(picked.city, row.value("city").toString());

    // A pick for a document that is no longer in front writes nothing and fetches nothing.
    RetailCustomer ann;
    ann.id = "10";
    ann.name = "ann lee";
    // The named document is not in front, so the record comes back as given and the cart keeps
    // customer 3 from the pick before.
    const RetailCustomer refused = kbtest::wait(retail_customer::finishPick(ann, QString("edit_invoice#5")));
    EXPECT_EQ(refused, ann);
    EXPECT_EQ(kbtest::prefs().getString("customer_id").value_or(""), "3");
    EXPECT_EQ(contactFetches("10"), 0);
    EXPECT_TRUE(kbtest::logged("[RETAIL] customer pick refused: document edit_invoice#5 is no longer in front"));
}

QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // Hidden labels are left out, so a text counts only if it would show once the root is
        // shown.
        if (l->isVisibleTo(root)) {
            texts << l->text();
        }
    }
    return texts;
}

TEST_F(CustomerTest, PickerDialogShowsItsRowsAndTheWalkInRowPicks)
{
    kbtest::wait(kbtest::prefs().setString("customer_id", "10"));
    QWidget window;
    window.resize(900, 700);
    window.show();
    // Not waited for yet: the task runs until the picker is up and finishes only when a row is
    // picked.
    QCoro::Task<std::optional<RetailCustomer>> shown = showRetailCustomerPicker(&window);
    ModalRoute* route = OverlayLayer::of(&window)->top();
    ASSERT_NE(route, nullptr);
    // The rows are loaded after the dialog opens, so the test waits for the first customer name
    // before it reads the rest.
    ASSERT_TRUE(kbtest::waitUntil([&] { return labelTexts(route).contains("ann lee"); }));
    const QStringList texts = labelTexts(route);
    for (const char* t : {"Select Customer", "Walk-In Customer", "No account — cash & carry", "Birch Ltd",
                          "Bo Birch · 604-555-0102"}) {
        EXPECT_TRUE(texts.contains(t)) << t;
    }
    EXPECT_FALSE(texts.contains("No customers match"));
    // The group is drawn as a status pill, so it is read from the pill's label instead of the
    // collected label texts.
    bool regulars = false;
    for (RStatusPill* pill : route->findChildren<RStatusPill*>()) {
        regulars = regulars || pill->label() == "Regulars";
    }
    EXPECT_TRUE(regulars);
    QLineEdit* field = route->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Search name, phone, email or company…");
    field->setText("zz");
    ASSERT_TRUE(kbtest::waitUntil([&] { return labelTexts(route).contains("No customers match"); }));

    // The walk-in row stays even when the search matches nobody, so the first customerRow is the
    // one to click.
    QWidget* walkIn = route->findChild<QWidget*>("customerRow");
    ASSERT_NE(walkIn, nullptr);
    QTest::mouseClick(walkIn, Qt::LeftButton);
    const std::optional<RetailCustomer> picked = kbtest::wait(std::move(shown));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, RetailCustomer::walkIn());
    // Picking the walk-in clears the customer 10 that was stored at the start.
    EXPECT_EQ(kbtest::prefs().getString("customer_id").value_or("?"), "");
}

TEST_F(CustomerTest, SearchContactsSendsTheQueryAndReadsPagedAnswers)
{
    // A blank query succeeds with no rows and sends no request.
    EXPECT_TRUE(kbtest::wait(api().searchContacts("   ")).data()->isEmpty());
    EXPECT_TRUE(backend->contactSearches().isEmpty());

    const RetailResult<QJsonArray> r = kbtest::wait(api().searchContacts("  555-10 "));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(backend->contactSearches().size(), 1);
    const QUrlQuery q = backend->contactSearches().first();
    // The same trimmed text goes into three fields, so one box searches name, company and phone.
    for (const char* key : {"name", "biz_name", "mobile_num"}) {
        EXPECT_EQ(q.queryItemValue(key), "555-10") << key;
    }
    EXPECT_EQ(q.queryItemValue("type"), "customer");
    EXPECT_EQ(q.queryItemValue("per_page"), "20");
    EXPECT_FALSE(r.data()->isEmpty());

    // Rows are taken from "data", or from a "data" list nested inside it as in a paged answer.
    // Entries that are not objects are dropped, so the first body gives 2 rows out of 3; a bare
    // array gives none.
    const struct {
        const char* body;
        int rows;
    } bodies[] = {{R"({"data":[{"id":1},2,{"id":3}]})", 2},
                  {R"({"data":{"data":[{"id":1}],"total":1}})", 1},
                  {R"({"data":"none"})", 0},
                  {R"([{"id":1}])", 0}};
    for (const auto& b : bodies) {
        EXPECT_EQ(RetailApi::contactRowsOf(jsonOf(b.body)).size(), b.rows) << b.body;
    }
}

TEST(RetailApiOneRecord, TheFirstMapOfAnAnswer)
{
    // Unlike contactRowsOf, this also takes a bare array or a bare object. When "data" is present
    // but holds no object, the result is empty and does not fall back to the object around it.
    const struct {
        const char* body;
        const char* id; // "" for the empty map
    } bodies[] = {{R"({"data":{"id":1}})", "1"},
                  {R"({"data":[{"id":2},{"id":3}]})", "2"},
                  {R"([{"id":4}])", "4"},
                  {R"({"id":5,"final_total":"1.00"})", "5"},
                  {R"({"data":{}})", ""},
                  {R"({"data":[]})", ""},
                  {R"({"data":[7]})", ""},
                  {R"([])", ""}};
    for (const auto& b : bodies) {
        const QJsonObject one = RetailApi::firstMapOf(jsonOf(b.body));
        // The ids are JSON numbers, so they pass through a variant to become text; a missing id
        // turns into an empty string, matching the empty map.
        EXPECT_EQ(one.value("id").toVariant().toString(), QString(b.id)) << b.body;
        EXPECT_EQ(one.isEmpty(), QString(b.id).isEmpty()) << b.body;
    }
}

// ---- the picker's search ----

// A remote search answered from memory after `delay` of the fake clock, counting its calls.
struct FakeRemote {
    // A query without an entry is answered with no delay.
    QHash<QString, std::chrono::milliseconds> delays;
    QHash<QString, QJsonArray> rows;
    QSet<QString> failing;
    // Filled when a query is sent, not when it is answered, so it shows the order of sending even
    // if answers overtake one another.
    QStringList calls;

    RetailCustomerSearch::RemoteSearch fn()
    {
        // The function keeps a pointer to this object and uses it again after the sleep, so the
        // FakeRemote has to outlive the search that calls it.
        return [this](QString q) -> QCoro::Task<RetailResult<QJsonArray>> {
            calls << q;
            const std::chrono::milliseconds delay = delays.value(q, 0ms);
            co_await platform::clock().sleep(delay);
            if (failing.contains(q)) {
                co_return RetailResult<QJsonArray>::failure("Network error: down");
            }
            const QJsonArray answer = rows.value(q);
            co_return RetailResult<QJsonArray>::success(answer);
        };
    }
};

// Drives the search without its dialog: local rows come from the seeded tables, remote rows from
// memory, and time moves only when settle advances the fake clock. Expected call times can
// therefore be checked to the millisecond.
class PickerSearchTest : public CustomerTest {
protected:
    void SetUp() override
    {
        CustomerTest::SetUp();
        search.setSources(&retail_customer::customerRows, remote.fn());
        kbtest::wait(search.load());
    }
    void type(const QString& text) { search.setText(text); }
    // Moves the clock first, then runs the events, so that work woken by the elapsed time is done
    // before the test looks.
    void settle(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        QCoreApplication::processEvents();
    }

    // Declared before search, so it is destroyed after it; search holds a function that points
    // into remote.
    FakeRemote remote;
    RetailCustomerSearch search;
};

TEST_F(PickerSearchTest, TwoCharactersStayLocalAThirdAndAPauseSearchOnce)
{
    EXPECT_FALSE(search.loading());
    EXPECT_EQ(names(search.shownRows()).size(), 3);
    type("an");
    EXPECT_EQ(names(search.shownRows()), QStringList({"ann lee"}));
    // Well past the 350 ms pause, so it is the length of the text that keeps the query local.
    settle(1000ms);
    EXPECT_TRUE(remote.calls.isEmpty());

    type("ann");
    settle(349ms);
    // Only a blank is added, yet the pause starts again: 698 ms have gone by after the next step
    // without a call, and 1 ms more completes 350 ms since this change.
    type("ann ");
    settle(349ms);
    EXPECT_TRUE(remote.calls.isEmpty()); // each keystroke restarts the pause
    settle(1ms);
    // The query is sent trimmed, "ann" and not "ann ".
    EXPECT_EQ(remote.calls, QStringList({"ann"}));
    EXPECT_EQ(search.lastRemoteQuery(), "ann");
}

TEST_F(PickerSearchTest, AnOlderAnswerIsDroppedAndALocalIdShowsOnce)
{
    // "bir" is sent at 350 ms and due at 1350 ms; "birc" is sent at 700 ms and due at 710 ms. The
    // older answer thus arrives last and must not replace the newer one.
    remote.delays = {{"bir", 1000ms}, {"birc", 10ms}};
    remote.rows = {{"bir", QJsonArray{QJsonObject{{"id", 50}, {"name", "Stale"}}}},
                   {"birc", QJsonArray{QJsonObject{{"id", 11}, {"name", "Bo Birch (remote)"}},
                                       QJsonObject{{"id", 60}, {"name", "Birch North"}},
                                       QJsonObject{{"id", ""}, {"name", "No id"}},
                                       QJsonObject{{"id", 60}, {"name", "Birch North 2"}}}}};
    type("bir");
    settle(350ms);
    EXPECT_TRUE(search.searching());
    type("birc");
    settle(350ms);
    settle(2000ms); // "birc" answers first, then the older "bir"
    EXPECT_EQ(remote.calls, QStringList({"bir", "birc"}));
    EXPECT_FALSE(search.searching());
    // Local contact 11 wins over the remote row with the same id, the row without an id is
    // skipped, and id 60, sent twice, shows once with its later name.
    EXPECT_EQ(names(search.shownRows()), QStringList({"Bo Birch", "Birch North 2"}));
}

TEST_F(PickerSearchTest, AFailureShowsOfflineAndGoingBackToTwoCharactersClearsIt)
{
    remote.failing = {"ann"};
    type("ann");
    settle(350ms);
    ASSERT_TRUE(search.remoteError().has_value());
    EXPECT_EQ(*search.remoteError(), "Network error: down");
    // A failed remote search leaves the local matches on show next to the error.
    EXPECT_EQ(names(search.shownRows()), QStringList({"ann lee"}));

    remote.rows = {{"bo b", QJsonArray{QJsonObject{{"id", 70}, {"name", "Bo Bright"}}}}};
    type("bo b");
    settle(350ms);
    // The next successful answer removes the error.
    EXPECT_FALSE(search.remoteError().has_value());
    EXPECT_EQ(names(search.shownRows()), QStringList({"Bo Birch", "Bo Bright"}));
    type("bo");
    // "Bo Bright" would match "bo" too, but below three characters the remote rows are dropped.
    EXPECT_EQ(names(search.shownRows()), QStringList({"Bo Birch"}));
}

TEST_F(PickerSearchTest, ClosingCancelsThePauseAndDropsAnswers)
{
    remote.delays = {{"ann", 500ms}};
    remote.rows = {{"ann", QJsonArray{QJsonObject{{"id", 80}, {"name", "Ann Remote"}}}}};
    type("ann");
    settle(350ms);
    // The query is already out and due 500 ms after it was sent. Closing cannot call it back, so
    // its answer must be ignored when it comes.
    search.close();
    settle(1000ms);
    EXPECT_EQ(names(search.shownRows()), QStringList({"ann lee"}));

    RetailCustomerSearch other;
    other.setSources(&retail_customer::customerRows, remote.fn());
    other.setText("bob");
    // Closed before the pause ran out, so "bob" is never sent; the shared remote still lists only
    // "ann".
    other.close();
    settle(1000ms);
    EXPECT_EQ(remote.calls, QStringList({"ann"}));
}

TEST_F(CustomerTest, RemoteSearchAgainstTheStandInWaitsForALateAnswer)
{
    // The answer here comes through the backend with a real delay, which the fake clock would not
    // move along.
    kbtest::useSystemClock();
    backend->setContactSearchDelay(400);
    RetailCustomerSearch search;
    kbtest::wait(search.load());
    search.setText("604-555-100");
    // The first wait covers the typing pause. The 400 ms delay then keeps the search running long
    // enough for this state to be seen before the second wait.
    ASSERT_TRUE(kbtest::waitUntil([&] { return search.searching(); }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !search.searching(); }));
    EXPECT_EQ(backend->contactSearches().size(), 1);
    // No seeded phone number contains 604-555-100, so the rows shown come from the backend.
    EXPECT_GT(search.shownRows().size(), 0);
}

} // namespace
