/*
 * Answers a demo café's catalogue requests from data built in memory: fixed lists for the small
 * tables, and rows worked out from an index for products and variations. Ids of those computed
 * rows are positions plus one, and m_variations ties each variation's position to a product and a
 * size, so the order of the tables decides identity. answer() handles the paged lists and the
 * posting of a floor plan, while json() gives the lists that are sent whole, including the plan
 * last posted. Both compare the requested business with kBusinessId, and nearly every list comes
 * back in its usual shape but empty for another business.
 */
#include "books_backend/books_catalogue.h"

#include "books_backend/books_demo_loyalty.h"
#include "books_backend/books_demo_paytm.h"
#include "books_backend/books_editor_customer.h"
#include "books_backend/books_purchases.h"

#include <QJsonDocument>

#include <algorithm>

namespace books {

namespace {

// Only a row sold by weight sets the last member; the others leave it out and get its default of
// false.
struct CafeItem {
    const char* name;
    // Counted from 1: it is the id that categories() gives out and, less one, the index into
    // kCategories, so it has to stay within 1 to 5.
    int category;
    // The price before tax of the smallest size. variation() adds 0.50 for each step up, so a
    // sized item at 2.75 sells at 2.75, 3.25 and 3.75.
    double price;
    bool sized; // Small, Medium and Large
    const char* foodType;
    bool weighed = false; // sold by the kilogram, through the scale
};

// A row's position fixes its ids. product() uses the position plus one, and resize() hands out
// variation ids in the same order, three for a sized item and one for any other: the first row has
// variations 1 to 3, the second 4 to 6 and the third only 7. A row put in the middle, or a changed
// size flag, shifts the variation ids after it, so a new item is least disruptive at the end.
const CafeItem kCafe[] = {
    {"Drip Coffee", 1, 2.75, true, "veg"},
    {"Americano", 1, 3.25, true, "veg"},
    {"Espresso", 1, 2.95, false, "veg"},
    {"Cappuccino", 1, 4.25, true, "veg"},
    {"Latte", 1, 4.50, true, "veg"},
    {"Flat White", 1, 4.60, false, "veg"},
    {"Mocha", 1, 4.95, true, "veg"},
    {"London Fog", 2, 4.75, true, "veg"},
    {"Chai Latte", 2, 4.75, true, "veg"},
    {"Matcha Latte", 2, 5.25, true, "veg"},
    {"Earl Grey", 2, 2.95, true, "veg"},
    {"Peppermint Tea", 2, 2.95, true, "veg"},
    {"Hot Chocolate", 2, 3.95, true, "veg"},
    {"Iced Latte", 3, 4.95, true, "veg"},
    {"Cold Brew", 3, 4.50, true, "veg"},
    {"Iced Tea", 3, 3.50, true, "veg"},
    {"Lemonade", 3, 3.75, true, "veg"},
    {"Berry Smoothie", 3, 6.25, true, "veg"},
    {"Sparkling Water", 3, 2.50, false, "veg"},
    {"Orange Juice", 3, 3.95, false, "veg"},
    {"Butter Croissant", 4, 3.50, false, "veg"},
    {"Almond Croissant", 4, 4.25, false, "veg"},
    {"Blueberry Muffin", 4, 3.25, false, "veg"},
    {"Banana Bread", 4, 3.50, false, "veg"},
    {"Nanaimo Bar", 4, 3.95, false, "veg"},
    {"Cinnamon Bun", 4, 4.50, false, "veg"},
    {"Oatmeal Cookie", 4, 2.25, false, "veg"},
    {"Scone", 4, 3.25, false, "veg"},
    {"Butter Tart", 4, 3.75, false, "veg"},
    {"Lemon Loaf", 4, 3.50, false, "veg"},
    {"Breakfast Sandwich", 5, 7.95, false, "non_veg"},
    {"Avocado Toast", 5, 9.50, false, "veg"},
    {"Smoked Salmon Bagel", 5, 11.50, false, "non_veg"},
    {"Turkey Club", 5, 12.95, false, "non_veg"},
    {"Soup of the Day", 5, 6.95, true, "veg"},
    {"Caesar Salad", 5, 10.50, false, "veg"},
    {"Grilled Cheese", 5, 8.50, false, "veg"},
    {"Quiche", 5, 8.95, false, "non_veg"},
    {"Granola Bowl", 5, 7.50, false, "veg"},
    {"Veggie Wrap", 5, 9.95, false, "veg"},
    // Priced at the till: the register opens its price dialog for it.
    {"Miscellaneous Food", 5, 5.00, false, "veg"},
    {"House Blend Beans", 1, 24.00, false, "veg", true},
};
// Guards the reads of kCafe in product() and variation(): a product index at or above it is a
// made-up item. The 42 rows, 17 of them sized, come to 76 variations.
constexpr int kCafeCount = int(sizeof(kCafe) / sizeof(kCafe[0]));
// Indexed by the size number stored in m_variations, so the order must run from the cheapest size
// to the dearest.
const char* const kSizes[] = {"Small", "Medium", "Large"};
// categories() loops over these with a written-out bound of 5, so the two must change together.
const char* const kCategories[] = {"Coffee", "Tea", "Cold Drinks", "Bakery", "Lunch"};

// Index 0 in contact() is the walk-in customer, so the first name here is contact index 1 with id
// 2, the contact that the demo billables belong to. Reordering the names moves their ids.
const char* const kCustomers[] = {
    "Avery Chen",  "Jordan Singh", "Maya Thompson", "Noah Tremblay",  "Olivia Martin",
    "Liam Roy",    "Emma Wilson",  "Ethan Gagnon",  "Sophia Lee",     "Lucas Côté",
    "Chloe Brown", "Mason Taylor", "Ava Campbell",  "Logan Anderson", "Zoe Clark",
    "Owen Wright", "Isla Scott",   "Caleb Young",   "Harper King",    "Finn O'Brien",
};
// The highest index contact() can build a row for; one more would read past the end of kCustomers.
constexpr int kCustomerCount = int(sizeof(kCustomers) / sizeof(kCustomers[0]));
// The index of the demo customer kept without an address (Emma Wilson).
constexpr int kNoAddressCustomer = 7;

// Amounts go out as text with four decimals, so 2.75 becomes "2.7500".
QString money(double v)
{
    return QString::number(v, 'f', 4);
}

// Some lists are sent as an array of one object with the rows under "result", and some of those
// also carry an "error" flag. An empty list keeps the same wrapping, so a reader can take the
// first element without checking.
QJsonArray resultList(const QJsonArray& rows, bool withError)
{
    QJsonObject first{{QStringLiteral("result"), rows}};
    if (withError) {
        first.insert(QStringLiteral("error"), false);
    }
    return QJsonArray{first};
}

// The other common wrapping: a plain object with the payload, array or object, under "data".
QJsonObject dataOf(const QJsonValue& v)
{
    return QJsonObject{{QStringLiteral("data"), v}};
}

// The ids 1 to 5 match CafeItem::category, and the sixth category, which no café item uses, is
// added after the loop.
QJsonArray categories()
{
    QJsonArray out;
    for (int i = 0; i < 5; ++i) {
        // Two orderings with different types: "sorting" is text counted from 1, while
        // "qsr_sort_order" is a number counted from 0. Only the first category has a colour; the
        // rest send null.
        out.append(QJsonObject{{"id", i + 1},
                               {"business_id", Catalogue::kBusinessId},
                               {"name", QString::fromUtf8(kCategories[i])},
                               {"category_type", "product"},
                               {"parent_id", 0},
                               {"image", QJsonValue::Null},
                               {"color", i == 0 ? QJsonValue("#6F4E37") : QJsonValue::Null},
                               {"font_color", QJsonValue::Null},
                               {"btn_font_size", QJsonValue::Null},
                               {"is_bold", 0},
                               {"sorting", QString::number(i + 1)},
                               {"qsr_columns", 0},
                               {"qsr_rows", 0},
                               {"qsr_sort_order", i},
                               {"hide_in_pos", 0},
                               {"deleted_at", QJsonValue::Null},
                               {"updated_at", Catalogue::kUpdatedAt}});
    }
    // A category kept off the register (hide_in_pos).
    out.append(QJsonObject{{"id", 6},
                           {"business_id", Catalogue::kBusinessId},
                           {"name", "Staff meals"},
                           {"category_type", "product"},
                           {"parent_id", 0},
                           {"image", QJsonValue::Null},
                           {"color", QJsonValue::Null},
                           {"font_color", QJsonValue::Null},
                           {"btn_font_size", QJsonValue::Null},
                           {"is_bold", 0},
                           {"sorting", "6"},
                           {"qsr_columns", 0},
                           {"qsr_rows", 0},
                           {"qsr_sort_order", 5},
                           {"hide_in_pos", 1},
                           {"deleted_at", QJsonValue::Null},
                           {"updated_at", Catalogue::kUpdatedAt}});
    return out;
}

// product() refers to these by id: rate 1 for coffee, tea and cold drinks, rate 3 for everything
// else. variation() repeats their percentages as plain numbers, so a changed amount has to be
// changed there as well.
QJsonArray taxes()
{
    const auto rate = [](int id, const char* name, int amount, int group) {
        return QJsonObject{{"id", id},
                           {"business_id", Catalogue::kBusinessId},
                           {"name", QString::fromUtf8(name)},
                           {"amount", amount},
                           {"is_tax_group", group},
                           {"for_tax_group", 0},
                           {"deleted_at", QJsonValue::Null},
                           {"updated_at", Catalogue::kUpdatedAt}};
    };
    // Rate 3 is the group of the first two, and its amount is their sum, 5 + 7 = 12. Nothing
    // computes it, so it must be kept in step by hand.
    return QJsonArray{rate(1, "GST", 5, 0), rate(2, "PST BC", 7, 0),
                      rate(3, "GST + PST BC", 12, 1), rate(4, "HST ON", 13, 0)};
}

// The two locations differ in more than name: only the first has payment settings, and only the
// second has an email of its own.
QJsonArray locations()
{
    const auto location = [](int id, const char* name, const char* city, const char* zip) {
        // The payment settings are sent as JSON inside a string, not as a nested object, so a
        // reader has to parse them a second time. Their "is_enabled" comes both as a number and as
        // text. The custom_pay_1 and custom_pay_2 keys get their display names from
        // businessDetails().
        return QJsonObject{{"id", id},
                           {"business_id", Catalogue::kBusinessId},
                           {"location_id", QStringLiteral("BL000%1").arg(id)},
                           {"name", QString::fromUtf8(name)},
                           {"landmark", QJsonValue::Null},
                           {"country", "Canada"},
                           {"state", "British Columbia"},
                           {"city", QString::fromUtf8(city)},
                           {"zip_code", QString::fromUtf8(zip)},
                           {"mobile", "604-555-0100"},
                           {"alternate_number", QJsonValue::Null},
                           // The demo roles give the till's location its address.
                           {"email", id == 1 ? QJsonValue::Null : QJsonValue("kiosk@harbourbean.test")},
                           {"website", QJsonValue::Null},
                           {"is_active", 1},
                           // The café takes cash, cards, vouchers and gift cards; cheques are
                           // switched off.
                           {"default_payment_accounts",
                            id == 1 ? QJsonValue(QStringLiteral(
                                          R"({"cash":{"is_enabled":1},"card":{"is_enabled":"1"},)"
                                          R"("cheque":{"is_enabled":0},"custom_pay_1":{"is_enabled":1},)"
                                          R"("custom_pay_2":{"is_enabled":1}})"))
                                    : QJsonValue::Null},
                           {"time", QJsonValue::Null},
                           {"deleted_at", QJsonValue::Null},
                           {"updated_at", Catalogue::kUpdatedAt}};
    };
    return QJsonArray{location(1, "Main Street Café", "Vancouver", "V5T 3E2"),
                      location(2, "Harbourfront Kiosk", "Victoria", "V8W 1A1")};
}

// Six tables, all at location 1. floorPlanDrawing() draws the same ids and names, so a table added
// here needs a shape there too.
QJsonArray tables()
{
    QJsonArray out;
    for (int i = 1; i <= 6; ++i) {
        out.append(QJsonObject{{"id", i},
                               {"business_id", Catalogue::kBusinessId},
                               {"location_id", 1},
                               {"name", QStringLiteral("Table %1").arg(i)},
                               {"table_status", "available"},
                               {"deleted_at", QJsonValue::Null},
                               {"updated_at", Catalogue::kUpdatedAt}});
    }
    return out;
}

struct Staff {
    int id;
    const char* first;
    const char* last;
    const char* username;
    // Counted from 1: the role's id, and one more than its index in kRoleNames.
    int role;
};

// The ids need not be consecutive, but other rows refer to them: json() gives user 10 a permission
// directly, and the device rows there name user 1.
const Staff kStaff[] = {{1, "Olivia", "Hart", "owner@demo.test", 1},
                        {2, "Sam", "Patel", "sam@demobooks", 2},
                        {10, "Priya", "Nair", "priya@demobooks", 3},
                        {11, "Marco", "Rossi", "marco@demobooks", 3}};

// The order carries meaning: roles() makes the first the default role and the third the service
// staff role, and rolePermissions() links to them by number.
const char* const kRoleNames[] = {"Admin#1", "Cashier#1", "Service staff#1"};

// Each user carries the role twice, as a plain name and as an entry in "roles" with the pivot that
// joins user and role.
QJsonArray users()
{
    QJsonArray out;
    for (const Staff& s : kStaff) {
        // Role ids start at 1 and the array at 0; a role outside 1 to 3 would read beyond the
        // array.
        const QString role = QString::fromUtf8(kRoleNames[s.role - 1]);
        // The email is the username when that contains an @ sign, which needs no full domain after
        // it. A username without one would give an empty string, not null.
        out.append(QJsonObject{
            {"id", s.id},
            {"business_id", Catalogue::kBusinessId},
            {"user_type", "user"},
            {"surname", QJsonValue::Null},
            {"first_name", QString::fromUtf8(s.first)},
            {"last_name", QString::fromUtf8(s.last)},
            {"username", QString::fromUtf8(s.username)},
            {"email", QString::fromUtf8(s.username).contains('@') ? QString::fromUtf8(s.username)
                                                                  : QString()},
            {"language", "en"},
            {"contact_no", QJsonValue::Null},
            {"allow_login", 1},
            {"status", "active"},
            {"deleted_at", QJsonValue::Null},
            {"updated_at", Catalogue::kUpdatedAt},
            {"role", role},
            {"roles", QJsonArray{QJsonObject{
                          {"id", s.role},
                          {"name", role},
                          {"pivot", QJsonObject{{"model_id", s.id}, {"role_id", s.role}}}}}}});
    }
    return out;
}

// The flags come from the position in kRoleNames, so role 1 is the default and role 3 the service
// staff.
QJsonArray roles()
{
    QJsonArray out;
    for (int i = 0; i < 3; ++i) {
        out.append(QJsonObject{{"id", i + 1},
                               {"business_id", Catalogue::kBusinessId},
                               {"name", QString::fromUtf8(kRoleNames[i])},
                               {"is_default", i == 0 ? 1 : 0},
                               {"is_service_staff", i == 2 ? 1 : 0},
                               {"updated_at", Catalogue::kUpdatedAt}});
    }
    return out;
}

// The ids have gaps because the links name permissions by id and not by position.
// rolePermissions() and the direct permission in json() both use these numbers.
QJsonArray permissions()
{
    const auto p = [](int id, const char* name) {
        return QJsonObject{{"id", id},
                           {"name", QString::fromUtf8(name)},
                           {"guard_name", "web"},
                           {"created_at", "2026-01-01 00:00:00"},
                           {"updated_at", Catalogue::kUpdatedAt}};
    };
    return QJsonArray{p(1, "profit_loss_report.view"), p(25, "sell.create"),
                      p(49, "access_pos_service_staff")};
}

QJsonArray rolePermissions()
{
    // The permission comes first and the role second; swapped numbers would still compile.
    const auto link = [](int permission, int role) {
        return QJsonObject{{"permission_id", permission}, {"role_id", role}};
    };
    // Role 1 holds all three permissions, role 2 only 25 (sell.create) and role 3 only 49
    // (access_pos_service_staff).
    return QJsonArray{link(1, 1), link(25, 1), link(49, 1), link(25, 2), link(49, 3)};
}

// The id has to equal the "currency_id" in businessDetails(), which embeds this object beside it.
QJsonObject currency()
{
    return QJsonObject{{"id", 2},
                       {"country", "Canada"},
                       {"currency", "Canadian Dollar"},
                       {"code", "CAD"},
                       {"symbol", "$"},
                       {"thousand_separator", ","},
                       {"decimal_separator", "."},
                       {"updated_at", Catalogue::kUpdatedAt}};
}

// The default drawing, used until a plan is posted. json() sends it as a string inside the plan.
QJsonObject floorPlanDrawing()
{
    QJsonArray shapes;
    for (int i = 1; i <= 6; ++i) {
        // Lays the tables out three to a row, 160 apart, starting at 40. Table 5 has i - 1 = 4, so
        // column 1 and row 1, which gives x = 200 and y = 200. Odd tables are round, and only
        // tables 5 and 6 seat four.
        shapes.append(QJsonObject{{"table_id", i},
                                  {"name", QStringLiteral("Table %1").arg(i)},
                                  {"x", 40 + ((i - 1) % 3) * 160},
                                  {"y", 40 + ((i - 1) / 3) * 160},
                                  {"shape", i % 2 ? "round" : "square"},
                                  {"seats", i <= 4 ? 2 : 4}});
    }
    // The counter's x of 520 is where a fourth column would start, 40 + 3 * 160, so it stands
    // clear of the tables.
    return QJsonObject{
        {"tables", shapes},
        {"elements", QJsonArray{QJsonObject{{"type", "counter"}, {"x", 520}, {"y", 40}}}}};
}

} // namespace

// Starts as the café with its demo contacts; resize(), growProducts() and growContacts() can
// change the size afterwards.
Catalogue::Catalogue()
{
    resize(0);
    // The bound is inclusive because index 0 is the walk-in customer, which makes 21 rows.
    // contact() returns a stored row when the index is already in m_contacts, so the rows have to
    // be added in index order while the list holds nothing else.
    for (int i = 0; i <= kCustomerCount; ++i) {
        m_contacts.append(contact(i));
    }
    // The helpers work on the same list, so they must run after the loop. Rows added before it
    // would make contact() return them in place of the first customers.
    addDemoLoyaltyCustomer(m_contacts);
    addDemoNoMobileCustomer(m_contacts);
    addDemoUsdCustomer(m_contacts);
    purchasedemo::addDemoSuppliers(m_contacts);
}

// Chooses between the café (zero or less) and a catalogue of made-up products, and rebuilds the
// variation list from nothing. Contacts, paging switches and added products are left as they are.
void Catalogue::resize(int products)
{
    m_cafe = products <= 0;
    m_productCount = m_cafe ? kCafeCount : products;
    m_variations.clear();
    for (int p = 0; p < m_productCount; ++p) {
        // Made-up products have two sizes each, so resize(100) gives 200 variations. A café item
        // has three or one, according to its size flag.
        const int sizes = m_cafe ? (kCafe[p].sized ? 3 : 1) : 2;
        for (int s = 0; s < sizes; ++s) {
            // Both numbers count from 0. The position in this list is what becomes the variation
            // id.
            m_variations.append({p, s});
        }
    }
}

// Adds made-up products after the present ones and keeps every earlier product and variation id.
// Unlike resize(), it leaves m_cafe alone, so a café stays a café: growing it from 42 to 43 adds
// product 43 with variations 77 and 78.
void Catalogue::growProducts(int total)
{
    for (int p = m_productCount; p < total; ++p) {
        m_variations.append({p, 0});
        m_variations.append({p, 1});
    }
    // A total at or below the present count skips the loop, and the maximum keeps the count from
    // shrinking.
    m_productCount = std::max(m_productCount, total);
}

int Catalogue::contactCount() const
{
    return int(m_contacts.size());
}

// Tops the contacts up to a total of count, the demo ones included. It never removes any, so a
// smaller count changes nothing.
void Catalogue::growContacts(int count)
{
    int nextId = 0;
    for (const QJsonValue& c : std::as_const(m_contacts)) {
        // New ids go on from the highest one in use, not from the list's length, because the demo
        // helpers add rows whose ids need not follow their positions.
        nextId = std::max(nextId, c.toObject().value(QStringLiteral("id")).toInt());
    }
    while (m_contacts.size() < count) {
        ++nextId;
        // These rows carry no address, email or mobile number. Their contact_id is padded to four
        // digits, so id 57 gives CO0057.
        m_contacts.append(QJsonObject{
            {"id", nextId},
            {"business_id", kBusinessId},
            {"type", "customer"},
            {"name", QStringLiteral("Customer %1").arg(nextId)},
            {"first_name", "Customer"},
            {"last_name", QString::number(nextId)},
            {"contact_id", QStringLiteral("CO%1").arg(nextId, 4, 10, QLatin1Char('0'))},
            {"is_default", 0},
            {"balance", "0.0000"},
            {"deleted_at", QJsonValue::Null},
            {"updated_at", kUpdatedAt}});
    }
}

// One set of switches is kept for each path. A second call for a path replaces the first
// completely and does not merge with it.
void Catalogue::setPaging(const QString& path, const PagingSwitch& paging)
{
    m_paging.insert(path, paging);
}

// Builds the row for an index counted from 0, in three ranges: café items, made-up items, then
// products added at run time. Nothing is cached, so a change of state shows up in the next
// request.
QJsonObject Catalogue::product(int index) const
{
    // Added products come after the computed ones, and subtracting the current count keeps them
    // reachable after growProducts() has moved their index.
    if (index >= m_productCount) {
        return m_addedProducts.value(index - m_productCount);
    }
    const int id = index + 1;
    QString name = QStringLiteral("Item %1").arg(id);
    int category = 4;
    const char* foodType = "veg";
    // A grown café keeps its own items first; the made-up ones follow.
    const bool cafeRow = m_cafe && index < kCafeCount;
    // A made-up product is never single, which agrees with the two variations that resize() and
    // growProducts() give it.
    bool single = !cafeRow ? false : !kCafe[index].sized;
    const bool weighed = cafeRow && kCafe[index].weighed;
    // Without this branch the row keeps the defaults above: "Item 43" for index 42, category 4 and
    // "veg".
    if (cafeRow) {
        name = QString::fromUtf8(kCafe[index].name);
        category = kCafe[index].category;
        foodType = kCafe[index].foodType;
    }
    QJsonArray modifiers;
    // The test for weighed goods keeps the milk choices off the beans, which are in the coffee
    // category but are not a drink.
    if (cafeRow && category <= 2 && !weighed) {
        // Coffee and tea offer the milk choices (modifier set 900).
        modifiers.append(QJsonArray{QJsonObject{{"product_id", 900}, {"name", "Milk"}}});
    }
    // Several fields have to agree with variation(). The entry under "product_variations" uses the
    // product's own id, which variation() sends as "product_variation_id", and a single product is
    // marked as a dummy there just as its variation is named DUMMY. The tax id, 1 up to category 3
    // and otherwise 3, must match the 5 or 12 percent used for the price with tax. Café items in
    // the first three categories do not track stock.
    QJsonObject row{
        {"id", id},
        {"business_id", kBusinessId},
        {"name", name},
        {"sku", QStringLiteral("SKU%1").arg(id, 5, 10, QLatin1Char('0'))},
        {"type", single ? "single" : "variable"},
        {"food_type", QString::fromUtf8(foodType)},
        {"unit", weighed ? QJsonObject{{"id", 2}, {"short_name", "kg"}}
                         : QJsonObject{{"id", 1}, {"short_name", "Pc(s)"}}},
        {"enable_weight", weighed ? 1 : 0},
        {"brand_id", QJsonValue::Null},
        {"category",
         QJsonObject{{"id", category}, {"name", QString::fromUtf8(kCategories[category - 1])}}},
        {"sub_category_id", QJsonValue::Null},
        {"product_tax", QJsonObject{{"id", category <= 3 ? 1 : 3}}},
        {"tax_type", "exclusive"},
        {"warranty_id", QJsonValue::Null},
        {"not_for_selling", 0},
        {"is_inactive", 0},
        {"enable_stock", cafeRow && category <= 3 ? 0 : 1},
        // The café's pictures are served from the media host's uploads/.
        {"image", cafeRow ? QJsonValue(QStringLiteral("product-%1.png").arg(id)) : QJsonValue()},
        {"product_description", QJsonValue::Null},
        {"product_variations", QJsonArray{QJsonObject{{"id", id},
                                                      {"name", single ? "DUMMY" : "Size"},
                                                      {"product_id", id},
                                                      {"is_dummy", single ? 1 : 0},
                                                      {"updated_at", kUpdatedAt}}}},
        {"modifiers", modifiers},
        {"updated_at", kUpdatedAt}};
    // Runs after the row is built, since it replaces the name and adds the serial number flag.
    // variation() makes the matching change to sizes and prices.
    if (m_editorDemo && id == kSerialProduct) {
        row.insert("enable_sr_no", 1);
        row.insert("name", QString::fromUtf8(kDemoPhone));
    }
    return row;
}

// Works in layers: a made-up price and name first, then the café's, then the editor demo's and
// last a price change, each overwriting the one before. Cost and price with tax are computed after
// all of them and so follow the final price.
QJsonObject Catalogue::variation(int index) const
{
    // Added variations follow the computed ones, in the same way as added products in product().
    if (index >= int(m_variations.size())) {
        return m_addedVariations.value(index - int(m_variations.size()));
    }
    const auto [p, s] = m_variations.at(index);
    const int id = index + 1;
    const int productId = p + 1;
    // Made-up prices run from 10.00 to 59.00 and start again every 50 products. Both sizes of a
    // product cost the same.
    double price = 10.0 + (p % 50);
    QString name = s == 0 ? QStringLiteral("Regular") : QStringLiteral("Large");
    const bool cafeRow = m_cafe && p < kCafeCount;
    if (cafeRow) {
        // The size number is 0 for an item without sizes, so the surcharge adds nothing there.
        price = kCafe[p].price + 0.5 * s;
        name = kCafe[p].sized ? QString::fromUtf8(kSizes[s]) : QStringLiteral("DUMMY");
    }
    if (m_editorDemo && productId == kSerialProduct) {
        // The demo's phone, tracked by serial number, in three storage sizes.
        static const char* const storage[] = {"64 GB", "128 GB", "256 GB"};
        // The remainder keeps the index inside the three names. The prices are 499, 599 and 699.
        name = QString::fromUtf8(storage[s % 3]);
        price = 499.0 + 100.0 * s;
    }
    // Repeats the choice of tax that product() makes: 5 percent for the café's first three
    // categories, 12 percent for its others and for made-up items.
    const int taxRate = cafeRow && kCafe[p].category <= 3 ? 5 : 12;
    // Cost is normally 35 percent of the price. In the editor demo one variation costs 125 percent
    // of it, so it sells at a loss: at a price of 4.00 the cost is 5.00 and not 1.40.
    const double costShare = m_editorDemo && id == kBelowCostVariation ? 1.25 : 0.35;
    QString updatedAt = kUpdatedAt;
    if (m_priceChanges.contains(id)) {
        // Changed through the demo's control path.
        price = m_priceChanges.value(id).first;
        // The row's own time changes with the price, so a reader that compares updated_at can see
        // the change. The stock entry inside the row keeps its old time.
        updatedAt = m_priceChanges.value(id).second;
    }
    // A price of 2.75 at 5 percent gives "2.8875" with tax and "0.9625" as cost. Both purchase
    // prices carry the same figure. Stock is listed for location 1 only and lies between 20 and 49
    // depending on the id, so variation 1 has 21.
    return QJsonObject{
        {"variation_id", id},
        {"product_id", productId},
        {"product_variation_id", productId},
        {"variation_name", name},
        {"sub_sku", QStringLiteral("SKU%1-%2").arg(productId, 5, 10, QLatin1Char('0')).arg(s + 1)},
        {"food_type", QJsonValue::Null},
        {"default_sell_price", money(price)},
        {"sell_price_inc_tax", money(price * (100 + taxRate) / 100.0)},
        {"default_purchase_price", money(price * costShare)},
        {"dpp_inc_tax", money(price * costShare)},
        {"deleted_at", QJsonValue::Null},
        {"updated_at", updatedAt},
        {"variation_location_details",
         QJsonArray{QJsonObject{{"id", id},
                                {"product_id", productId},
                                {"product_variation_id", productId},
                                {"variation_id", id},
                                {"location_id", 1},
                                {"qty_available", QStringLiteral("%1.0000").arg(20 + (id % 30))},
                                {"updated_at", kUpdatedAt}}}}};
}

// Serves two purposes: the constructor uses it to build the first rows, and paged() uses it to
// read the stored ones.
QJsonObject Catalogue::contact(int index) const
{
    // Once the constructor is done, an index below contactCount() ends here. The code below it is
    // for building the list.
    if (index < m_contacts.size()) {
        return m_contacts.at(index).toObject();
    }
    // The walk-in customer is the only row made here with is_default set to 1. It has no last
    // name, address or credit limit.
    if (index == 0) {
        return QJsonObject{{"id", 1},
                           {"business_id", kBusinessId},
                           {"type", "customer"},
                           {"name", "Walk-In Customer"},
                           {"first_name", "Walk-In Customer"},
                           {"contact_id", "CO0001"},
                           {"is_default", 1},
                           {"balance", "0.0000"},
                           {"deleted_at", QJsonValue::Null},
                           {"updated_at", kUpdatedAt}};
    }
    // Only indexes 1 to kCustomerCount are valid here; the subtraction makes up for the walk-in
    // customer at index 0.
    const QString full = QString::fromUtf8(kCustomers[index - 1]);
    const QString first = full.section(QLatin1Char(' '), 0, 0);
    // Takes everything after the first space, so a surname of several words stays whole.
    const QString last = full.section(QLatin1Char(' '), 1);
    // The id is the index plus one, but the email and mobile use the index itself: index 1 has id
    // 2, CO0002 and a mobile ending in 1001. Every fifth index (5, 10, 15 and 20) belongs to
    // customer group 1, and the others have none. Odd indexes are in Vancouver and even ones in
    // Victoria.
    return QJsonObject{
        {"id", index + 1},
        {"business_id", kBusinessId},
        {"type", "customer"},
        {"name", full},
        {"first_name", first},
        {"last_name", last},
        {"email",
         QStringLiteral("%1.%2@example.test").arg(first.toLower(), QString::number(index))},
        {"mobile", QStringLiteral("604-555-%1").arg(1000 + index)},
        {"contact_id", QStringLiteral("CO%1").arg(index + 1, 4, 10, QLatin1Char('0'))},
        // Emma Wilson has no address, so a delivery for her is refused until one is added.
        {"address_line_1", index == kNoAddressCustomer
                               ? QJsonValue::Null
                               : QJsonValue(QStringLiteral("%1 Harbour Street").arg(100 + index))},
        {"city", index % 2 ? "Vancouver" : "Victoria"},
        {"state", "British Columbia"},
        {"country", "Canada"},
        {"customer_group_id", index % 5 == 0 ? QJsonValue(1) : QJsonValue::Null},
        {"is_default", 0},
        {"balance", "0.0000"},
        {"credit_limit", "100.0000"},
        {"deleted_at", QJsonValue::Null},
        {"updated_at", kUpdatedAt}};
}

// Cuts one page out of a list that is known only by its length and a method giving the row at an
// index, so products, variations and contacts share the same paging. The switches set for the path
// can then make the answer misbehave on purpose. The method must accept every index from 0 to
// count - 1.
Answer Catalogue::paged(const QString& path, const QUrlQuery& query, int count,
                        QJsonObject (Catalogue::*rowAt)(int) const) const
{
    // A path that was never given switches gets a default PagingSwitch.
    const PagingSwitch sw = m_paging.value(path);
    // A missing or unreadable number reads as 0 and is raised to 1, so a request without per_page
    // gets one row per page. It also keeps the division below from dividing by zero.
    const int perPage = std::max(1, query.queryItemValue(QStringLiteral("per_page")).toInt());
    const int page = std::max(1, query.queryItemValue(QStringLiteral("page")).toInt());
    // Only the chosen page fails, and it does so before any row is built; the pages around it
    // still answer.
    if (sw.failingPage && *sw.failingPage == page) {
        return Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Server Error"}});
    }
    // Rows deleted on the server: the list pages over the rows that are left.
    QList<int> kept;
    // Every row has to be built once to learn its id, so this costs a pass over the whole list for
    // each page. Lowering count afterwards makes the page numbers and the total fit the rows that
    // remain.
    if (!sw.droppedIds.isEmpty()) {
        for (int i = 0; i < count; ++i) {
            if (!sw.droppedIds.contains((this->*rowAt)(i).value(QStringLiteral("id")).toInt())) {
                kept.append(i);
            }
        }
        count = int(kept.size());
    }
    // An empty kept normally means that nothing was dropped and the index stands as it is. If
    // every row was dropped, count is 0 and this is never called.
    const auto at = [&](int i) { return (this->*rowAt)(kept.isEmpty() ? i : kept.at(i)); };
    // Rounds up: 76 rows at 50 a page give (76 + 49) / 50 = 2. An empty list still has one page.
    const int lastPage = std::max(1, (count + perPage - 1) / perPage);
    QJsonArray rows;
    const int from = (page - 1) * perPage;
    // Puts the last row of the page before at the head of this one, as when a list shifts while it
    // is being read. With 50 a page, page 2 starts with row 49 again and then goes on from row 50,
    // so it can hold 51 rows. The test against count makes sure that the earlier row exists.
    if (sw.repeatAcrossPages && page > 1 && from - 1 < count) {
        QJsonObject again = at(from - 1);
        // Variations are named under a different key from products and contacts. The added suffix
        // lets a reader tell which copy of the row it kept.
        const QString nameKey = again.contains(QStringLiteral("variation_name"))
                                    ? QStringLiteral("variation_name")
                                    : QStringLiteral("name");
        again.insert(nameKey, again.value(nameKey).toString() + QStringLiteral(" (later)"));
        rows.append(again);
    }
    // A page beyond the end runs no turns and is answered with an empty list and status 200, not
    // an error.
    for (int i = from; i < std::min(count, from + perPage); ++i) {
        rows.append(at(i));
    }
    QJsonObject body{{"data", rows}};
    if (!sw.noMeta) {
        // The page count and the total can each be overridden on their own, so they may disagree
        // with the rows sent. Without an override they are the true figures.
        body.insert("meta", QJsonObject{{"current_page", page},
                                        {"per_page", perPage},
                                        {"last_page", sw.lastPage.value_or(lastPage)},
                                        {"total", sw.total.value_or(count)}});
    }
    return Answer::json(200, body);
}

QJsonObject Catalogue::businessDetails() const
{
    // Gives display names to the two custom payment keys that the first location switches on in
    // locations().
    const QJsonObject labels{
        {"payments", QJsonObject{{"custom_pay_1", "Voucher"}, {"custom_pay_2", "Gift card"}}}};
    // The default sales tax, 3, is the group rate in taxes(), and currency_id has to match the id
    // inside the embedded currency.
    QJsonObject business{
        {"id", kBusinessId},
        {"name", "Harbour Bean Café"},
        {"currency_id", 2},
        {"currency", currency()},
        {"logo", QJsonValue::Null},
        {"tax_number_1", "123456789 RT0001"},
        {"tax_label_1", "GST"},
        {"tax_number_2", "PST-1234-5678"},
        {"tax_label_2", "PST"},
        {"default_sales_tax", 3},
        {"rp_name", QJsonValue::Null},
        {"redeem_amount_per_unit_rp", 1},
        {"pos_settings", QJsonObject{{"disable_discount", 0},
                                     {"enable_service_staff", 1},
                                     {"amount_rounding_method", "0.05"}}},
        {"is_active", 1},
        {"enabled_modules", QJsonArray{"tables", "service_staff", "kitchen"}},
        {"custom_labels", labels},
        {"tax_mode", "local"},
        {"enable_brand", 1},
        {"enable_sub_category", 0},
        {"updated_at", kUpdatedAt}};
    // The helper receives the finished object and may change it, so it comes last, just before the
    // return.
    addDemoLoyaltyBusiness(business);
    return business;
}

// Handles the paths that need paging or change state. nullopt means that the request is not one of
// these, which includes the paths only json() knows.
std::optional<Answer> Catalogue::answer(const QByteArray& method, const QString& path,
                                        const QUrlQuery& query, const QByteArray& body,
                                        int businessId)
{
    // Another business is not refused; its count is set to 0, so the paged lists answer it with
    // one empty page.
    const bool mine = businessId == kBusinessId;
    if (method == "POST" && path == QStringLiteral("floor-plan")) {
        // A body that is not a JSON object becomes an empty object here and is still accepted.
        const QJsonObject plan = QJsonDocument::fromJson(body).object();
        // Recorded as it was sent, before the time is added, so m_posted shows exactly what the
        // client posted.
        m_posted.append(plan);
        QJsonObject kept = plan;
        kept.insert("updated_at", kUpdatedAt);
        // Replaces the whole plan, and json() returns it in place of the default one. Fields the
        // client left out are not filled in from the default.
        m_floorPlan = kept;
        return Answer::json(201, QJsonObject{{"status", "success"}});
    }
    // From here on only reads are served, so the paths below need not check the method themselves.
    if (method != "GET") {
        return std::nullopt;
    }
    if (path == QStringLiteral("variation-locations-details-all")) {
        return stockAnswer(query, mine);
    }
    if (path == QStringLiteral("product")) {
        // The added rows are counted after the computed ones, in the order that product() expects.
        // The variation list adds the same number, so an added product comes with one added
        // variation.
        return paged(path, query, mine ? m_productCount + addedCount() : 0, &Catalogue::product);
    }
    if (path == QStringLiteral("variation")) {
        return paged(path, query, mine ? int(m_variations.size()) + addedCount() : 0,
                     &Catalogue::variation);
    }
    if (path == QStringLiteral("contactapi")) {
        return paged(path, query, mine ? contactCount() : 0, &Catalogue::contact);
    }
    return std::nullopt;
}

// Answers the lists that are sent in one piece, each in the wrapping its path uses: under "data",
// in a one-element result array, or with a status of its own. It does not see the request method,
// so the caller has to check it. nullopt means that the path is not known here.
std::optional<QJsonValue> Catalogue::json(const QString& path, const QUrlQuery& query,
                                          int businessId) const
{
    const bool mine = businessId == kBusinessId;
    const QJsonArray none;
    const auto data = [](const QJsonValue& v) { return QJsonValue(dataOf(v)); };
    if (path == QStringLiteral("gravity")) {
        // Another business gets an empty object under "data", where the list paths below give an
        // empty array.
        return data(mine ? QJsonObject{{"oid", "kb-demo-org"},
                                       {"token", "kb-demo-gravity-token"},
                                       {"device_name", "Counter 1"},
                                       {"user_id", 1},
                                       {"updated_at", kUpdatedAt}}
                         : QJsonObject{});
    }
    if (path == QStringLiteral("global-payment")) {
        return data(mine ? QJsonObject{{"ip_address", "127.0.0.1"},
                                       {"port", "9110"},
                                       {"ecr_id", "1"},
                                       {"user_id", 1},
                                       {"updated_at", kUpdatedAt}}
                         : QJsonObject{});
    }
    if (path == QStringLiteral("taxonomy")) {
        return data(mine ? categories() : none);
    }
    if (path == QStringLiteral("tax")) {
        return data(mine ? taxes() : none);
    }
    if (path == QStringLiteral("business-details")) {
        return data(mine ? businessDetails() : QJsonObject{});
    }
    if (path == QStringLiteral("business-locations-all")) {
        return QJsonValue(resultList(mine ? locations() : none, true));
    }
    if (path == QStringLiteral("customer-groups")) {
        // The two groups show both ways of pricing: the first takes a percentage, and the second
        // points to selling price group 1, which is served under its own path below. Customers
        // refer to group 1 by its id.
        QJsonArray groups = mine ? QJsonArray{QJsonObject{{"id", 1},
                                                  {"business_id", kBusinessId},
                                                  {"name", "Regulars"},
                                                  {"amount", 5},
                                                  {"price_calculation_type", "percentage"},
                                                  {"selling_price_group_id", QJsonValue::Null},
                                                  {"updated_at", kUpdatedAt}},
                                      QJsonObject{{"id", 2},
                                                  {"business_id", kBusinessId},
                                                  {"name", "Staff"},
                                                  {"amount", 0},
                                                  {"price_calculation_type", "selling_price_group"},
                                                  {"selling_price_group_id", 1},
                                                  {"updated_at", kUpdatedAt}}}
                         : none;
        // Groups added at run time follow the fixed two, so their ids should start above 2.
        for (const QJsonValue& g : mine ? m_extraGroups : none) {
            groups.append(g);
        }
        return data(groups);
    }
    if (path == QStringLiteral("table")) {
        return data(mine ? tables() : none);
    }
    if (path == QStringLiteral("tables-json")) {
        // The same tables as the path above, in the other wrapping and without the error flag.
        return QJsonValue(resultList(mine ? tables() : none, false));
    }
    if (path == QStringLiteral("user-with-roles")) {
        return data(mine ? users() : none);
    }
    if (path == QStringLiteral("unit")) {
        // Products refer to these units by id: 1 for pieces and 2 for kilograms. Only kilograms
        // allow decimals, which goods sold by weight need.
        return data(mine ? QJsonArray{QJsonObject{{"id", 1},
                                                  {"business_id", kBusinessId},
                                                  {"short_name", "Pc(s)"},
                                                  {"actual_name", "Pieces"},
                                                  {"allow_decimal", 0},
                                                  {"base_unit_id", QJsonValue::Null},
                                                  {"base_unit_multiplier", QJsonValue::Null},
                                                  {"deleted_at", QJsonValue::Null},
                                                  {"updated_at", kUpdatedAt}},
                                      QJsonObject{{"id", 2},
                                                  {"business_id", kBusinessId},
                                                  {"short_name", "kg"},
                                                  {"actual_name", "Kilograms"},
                                                  {"allow_decimal", 1},
                                                  {"base_unit_id", QJsonValue::Null},
                                                  {"base_unit_multiplier", QJsonValue::Null},
                                                  {"deleted_at", QJsonValue::Null},
                                                  {"updated_at", kUpdatedAt}}}
                         : none);
    }
    if (path == QStringLiteral("warranty-json")) {
        return QJsonValue(resultList(mine ? QJsonArray{QJsonObject{{"id", 1},
                                                     {"business_id", kBusinessId},
                                                     {"name", "Espresso machine care"},
                                                     {"description", "Grinder and brewer parts"},
                                                     {"duration", 1},
                                                     {"duration_type", "years"},
                                                     {"created_at", "2026-01-01 00:00:00"},
                                                     {"updated_at", kUpdatedAt}}}
                            : none,
                       false));
    }
    if (path == QStringLiteral("types-of-service")) {
        // The keys under "location_price_group" are the ids of the two locations, written as text
        // because JSON object keys must be strings.
        const auto service = [](int id, const char* name, double charge) {
            return QJsonObject{{"id", id},
                               {"business_id", kBusinessId},
                               {"name", QString::fromUtf8(name)},
                               {"location_price_group", QJsonObject{{"1", 0}, {"2", 0}}},
                               {"packing_charge", charge},
                               {"packing_charge_type", "fixed"},
                               {"updated_at", kUpdatedAt}};
        };
        return data(mine ? QJsonArray{service(1, "Dine-in", 0), service(2, "Takeout", 0.25),
                                      service(3, "Delivery", 2.5)}
                         : none);
    }
    if (path == QStringLiteral("selling-price-group")) {
        // Its id, 1, is what the second customer group names in "selling_price_group_id".
        return data(mine ? QJsonArray{QJsonObject{{"id", 1},
                                                  {"business_id", kBusinessId},
                                                  {"name", "Staff price"},
                                                  {"is_active", 1},
                                                  {"deleted_at", QJsonValue::Null},
                                                  {"updated_at", kUpdatedAt}}}
                         : none);
    }
    if (path == QStringLiteral("discount-all")) {
        // Applies to category 4, the bakery, at location 1 only.
        return QJsonValue(resultList(mine ? QJsonArray{QJsonObject{{"id", 1},
                                                          {"business_id", kBusinessId},
                                                          {"location_id", 1},
                                                          {"category_id", 4},
                                                          {"discount_type", "percentage"},
                                                          {"discount_amount", "20.0000"},
                                                          {"starts_at", "2026-01-01 15:00:00"},
                                                          {"ends_at", "2026-12-31 17:00:00"},
                                                          {"is_active", 1},
                                                          {"updated_at", kUpdatedAt}}}
                                 : none,
                            false));
    }
    if (path == QStringLiteral("invoice-layouts-all")) {
        QJsonObject layout{{"id", 1},
                           {"business_id", kBusinessId},
                           {"header_text", "Thank you for visiting Harbour Bean"},
                           {"invoice_no_prefix", "Receipt No."},
                           {"invoice_heading", "Receipt"},
                           {"business_tax_id", "GST 123456789 RT0001"},
                           {"sub_heading_line2", QJsonValue::Null},
                           {"show_barcode", 0},
                           {"sub_total_label", "Subtotal"},
                           {"discount_label", "Discount"},
                           {"tax_label", "Tax"},
                           {"total_label", "Total"},
                           {"round_off_prefix", "Round off"},
                           {"total_due_label", "Total Due"},
                           {"paid_label", "Paid"},
                           {"client_tax_label", "GST No."},
                           {"date_label", "Date"},
                           {"table_product_label", "Item"},
                           {"table_qty_label", "Qty"},
                           {"table_unit_price_label", "Price"},
                           {"table_subtotal_label", "Amount"},
                           {"logo", QJsonValue::Null},
                           {"customer_label", "Customer"},
                           {"footer_text", "See you soon!"},
                           {"updated_at", kUpdatedAt}};
        return QJsonValue(resultList(mine ? QJsonArray{layout} : none, true));
    }
    if (path == QStringLiteral("model-has-permission-all")) {
        // Gives user 10 permission 25 directly. That user's role, 3, holds only permission 49, so
        // a reader has to join both sources to find everything the user may do.
        return QJsonValue(resultList(mine ? QJsonArray{QJsonObject{{"permission_id", 25}, {"model_id", 10}}}
                                 : none,
                            true));
    }
    if (path == QStringLiteral("role-has-permission-all")) {
        return QJsonValue(resultList(mine ? rolePermissions() : none, true));
    }
    if (path == QStringLiteral("roles-all")) {
        return QJsonValue(resultList(mine ? roles() : none, true));
    }
    if (path == QStringLiteral("permissions-all")) {
        // The permission names are the same for every business, so this list is not emptied for
        // another one.
        return QJsonValue(resultList(permissions(), true));
    }
    if (path == QStringLiteral("card-surcharge")) {
        // Sends back the location_id it was asked for; a missing or unreadable one becomes 0.
        // Another business gets the same row, but switched off.
        return QJsonValue(QJsonObject{
                {"success", 1},
                {"data", QJsonObject{{"business_id", kBusinessId},
                                     {"location_id",
                                      query.queryItemValue(QStringLiteral("location_id")).toInt()},
                                     {"credit_card_surcharge", "3.00"},
                                     {"is_enabled", mine ? 1 : 0},
                                     {"updated_at", kUpdatedAt}}}});
    }
    if (path == QStringLiteral("qsr-settings")) {
        // The same settings go to every business. The category count of 5 equals the number of
        // categories shown on the register.
        return QJsonValue(QJsonObject{{"success", 1},
                                             {"data", QJsonObject{{"business_id", kBusinessId},
                                                                  {"category_count", 5},
                                                                  {"product_columns", 4},
                                                                  {"show_search", 1},
                                                                  {"show_food_dots", 0},
                                                                  {"show_product_image", 0},
                                                                  {"is_qsr_enabled", 1},
                                                                  {"beep_sound_enabled", 1},
                                                                  {"cart_position_right", 1},
                                                                  {"updated_at", kUpdatedAt}}}});
    }
    if (path == QStringLiteral("pos-menu-json")) {
        // Two menus: the whole day (the default) and a breakfast menu of three categories.
        const QJsonArray menus{QJsonObject{{"id", 1},
                                           {"business_id", kBusinessId},
                                           {"name", "All day"},
                                           {"is_default", 1},
                                           {"sort_order", 0},
                                           {"deleted_at", QJsonValue::Null},
                                           {"created_at", "2026-01-01 00:00:00"},
                                           {"updated_at", kUpdatedAt}},
                               QJsonObject{{"id", 2},
                                           {"business_id", kBusinessId},
                                           {"name", "Breakfast"},
                                           {"is_default", 0},
                                           {"sort_order", 1},
                                           {"deleted_at", QJsonValue::Null},
                                           {"created_at", "2026-01-01 00:00:00"},
                                           {"updated_at", kUpdatedAt}}};
        return QJsonValue(resultList(mine ? menus : none, false));
    }
    if (path == QStringLiteral("pos-menu-categories-json")) {
        QJsonArray links;
        // The all-day menu takes categories 1 to 5 and leaves out the hidden sixth. With mine in
        // the condition, another business gets no links at all.
        for (int c = 1; mine && c <= 5; ++c) {
            links.append(QJsonObject{{"id", c},
                                     {"pos_menu_id", 1},
                                     {"category_id", c},
                                     {"created_at", "2026-01-01 00:00:00"},
                                     {"updated_at", "2026-01-10 09:00:00"}});
        }
        // Breakfast: coffee, tea and the bakery.
        int linkId = 6;
        for (const int c : {1, 2, 4}) {
            if (!mine) {
                break;
            }
            // Link ids go on from the five above, so the breakfast links are 6, 7 and 8 and no id
            // is used twice.
            links.append(QJsonObject{{"id", linkId++},
                                     {"pos_menu_id", 2},
                                     {"category_id", c},
                                     {"created_at", "2026-01-01 00:00:00"},
                                     {"updated_at", "2026-01-10 09:00:00"}});
        }
        return QJsonValue(resultList(links, false));
    }
    if (path == QStringLiteral("floor-plan")) {
        // A posted plan replaces this default entirely. The default sends its drawing as compact
        // JSON inside a string, so a reader must parse that field separately.
        QJsonObject plan = m_floorPlan.value_or(QJsonObject{
            {"id", 1},
            {"name", "Main floor"},
            {"description", "Six tables by the window"},
            {"floor_plan_data",
             QString::fromUtf8(QJsonDocument(floorPlanDrawing()).toJson(QJsonDocument::Compact))},
            {"updated_at", kUpdatedAt}});
        if (!mine) {
            // Another business gets an empty list with a success status, even after a plan has
            // been posted.
            return QJsonValue(QJsonObject{{"status", "success"}, {"data", none}});
        }
        return QJsonValue(QJsonObject{{"status", "success"}, {"data", QJsonArray{plan}}});
    }
    return std::nullopt;
}

} // namespace books
