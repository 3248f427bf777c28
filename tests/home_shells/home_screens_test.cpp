// The register homes' screens: customer lookup and choice, service modes and the table route,
// the new sale, the layouts of both homes, pull-to-refresh and the guided tour.

#include "../retail/books_fixture.h"
#include "books_backend/books_catalogue.h"
#include "Local_db/local_db.h"
#include "cart/models/cart_line.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "drawer/main_drawer.h"
#include "functions/app_bar_functions.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "screens/home_actions.h"
#include "screens/home_life.h"
#include "screens/home_screen.h"
#include "services/customer_api.h"
#include "shell_window.h"
#include "tab/home_tab.h"
#include "themes/app_themes.h"
#include "ui_widgets/app_bar_widget.h"
#include "widgets/onboarding_coach.h"
#include "widgets/toast_card.h"
#include "widgets/type_ahead_field.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

PreferenceStore& prefs()
{
    return kbtest::prefs();
}

// Text is tried before integer, so a test can compare a preference as a string whichever way it
// was stored: an integer 2 and the text "2" both read as "2". A missing key and a stored empty
// text both come back empty.
QString pref(const QString& key)
{
    if (const auto s = prefs().getString(key)) {
        return *s;
    }
    if (const auto i = prefs().getInt(key)) {
        return QString::number(*i);
    }
    return QString();
}

// One pass may post events that only a later pass handles, so five are run. The test clock does
// not move here; code waiting on a timer needs advance().
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// The clock moves in 50 ms steps with the events settled after each one, so a timer started by
// another timer's callback begins at about the right moment instead of after the whole jump. A
// span that is not a multiple of 50 rounds up: 120 ms moves the clock 150 ms.
void advance(std::chrono::milliseconds ms)
{
    for (auto done = 0ms; done < ms; done += 50ms) {
        kbtest::clock().advance(50ms);
        settle();
    }
}

// Contacts beside the fixture's 1 Walk-In Customer, 2 Gold and 3 Credit.
void loadContacts()
{
    hsfix::loadStaff();
    // Gives the contacts already present a live marker, the text 'null', and a mobile built from
    // the id: id 2 becomes 604-555-0002, which the customer field test expects. It has to run
    // before the insert below, or it would overwrite the mobiles there and bring deleted contact
    // 14 back.
    hsfix::exec(QStringLiteral(
        "UPDATE contacts SET deleted_at = 'null', mobile = '604-555-000' || id"));
    // Each row serves one edge. 10 has a first address line and a group; 11 has only a second
    // line; 12 has a percent sign in its name and the text 'null' as its address; 13 belongs to
    // another business; 14 is deleted; 15 has no name; 16 has a NULL mobile and an address of
    // blanks.
    hsfix::exec(QStringLiteral(
        "INSERT INTO contacts (id, business_id, type, name, first_name, last_name, email, mobile, "
        "address_line_1, address_line_2, customer_group_id, deleted_at) VALUES "
        "(10, 1, 'customer', 'Ann Smith', 'Ann', 'Smith', 'ann@x.test', '604-555-0110', "
        " '12 Pier Rd', NULL, 2, 'null'), "
        "(11, 1, 'customer', 'ANNA Lee', 'Anna', 'Lee', NULL, 'AbC123', NULL, '9 Side St', NULL, "
        " 'null'), "
        "(12, 1, 'customer', 'Bo%Ann', 'Bo', NULL, NULL, '777', 'null', NULL, NULL, 'null'), "
        "(13, 2, 'customer', 'Ann Other', 'Ann', 'Other', NULL, '1', NULL, NULL, NULL, 'null'), "
        "(14, 1, 'customer', 'Ann Gone', 'Ann', 'Gone', NULL, '2', NULL, NULL, NULL, "
        " '2026-01-01 10:00:00'), "
        "(15, 1, 'customer', NULL, NULL, NULL, NULL, 'ann555', NULL, NULL, NULL, 'null'), "
        "(16, 1, 'customer', 'Zed Null', 'Zed', NULL, NULL, NULL, '   ', NULL, NULL, 'null')"));
}

// Ids start at 1, so the type at list position i gets id i + 1. The service mode tests lean on
// this: choosing mode 1 must store id 2. A failed assertion leaves only this function, and the
// calling test goes on.
void loadServiceTypes(const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i) {
        LocalDB db;
        const QVariantList args{i + 1, names.at(i)};
        ASSERT_TRUE(kbtest::wait(db.updateTable(
                                     QStringLiteral("INSERT INTO types_of_services (id, name) VALUES (?, ?)"),
                                     args))
                        .ok());
    }
}

// Joins name and mobile with a bar so that one list comparison checks both fields, the number of
// rows and their order. An empty name leaves the bar in front, as in "|ann555".
QStringList lookup(const QString& text)
{
    QStringList names;
    for (const Customer& c : kbtest::wait(CustomerApi::getUserSuggestion(text))) {
        names << c.name + QLatin1Char('|') + c.mobile;
    }
    return names;
}

// Puts in a single line whose figures agree, 1 at 5 making 5, and waits for the cart service to
// finish, so the cart is filled before the caller's next step.
void putLineInCart()
{
    CartLine line;
    line.cartLineId = 1;
    line.productId = 100;
    line.variationId = 1000;
    line.productName = QStringLiteral("Item");
    line.quantity = 1;
    line.baseUnitPrice = 5;
    line.effectiveUnitPrice = 5;
    line.lineTotal = 5;
    kbtest::wait(CartRuntime::service().replaceLines({line}, 1));
}

// Gives an empty string when the stack or its current screen is missing. A check that the top page
// is not some screen therefore also passes when there is no page at all.
QString topPage(const hsfix::ShellWindow& w)
{
    QWidget* top = w.stack(0) ? w.stack(0)->currentScreen() : nullptr;
    return top ? top->objectName() : QString();
}

// The cast yields null both without a toast and for a widget of another type, so either case reads
// as empty text.
QString toastText()
{
    auto* toast = qobject_cast<ToastCard*>(CommonFunctions::currentToast());
    return toast ? toast->messageLabel()->text() : QString();
}

// Null when the window holds no home of the requested type. The tests ask for HomeScreen at width
// 400 and for HomeTab at 1000, so the type has to fit the width.
template <typename Home> Home* homeOf(const hsfix::ShellWindow& w)
{
    return w.module->findChild<Home*>();
}

// Both conditions are needed: a home that has not begun to load is idle too, and only the count
// tells it from one that has finished. With a count of 0 an idle home passes at once, so the
// customer field test also waits for the opening reset.
template <typename Home> void waitForTypes(Home* home, int count)
{
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The phone home loads its data a moment after it opens.
        kbtest::clock().advance(50ms);
        settle();
        return !home->life()->isFetching && home->life()->serviceTypeNames.size() == count;
    }));
}

} // namespace

// ---------------------------------------------------------------- customer lookup

struct LookupCase {
    const char* typed;
    QStringList expected;
};

class CustomerLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CustomerLookup, SuggestsOnlyLiveContactsOfTheBusinessThatContainTheText)
{
    loadContacts();
    EXPECT_EQ(lookup(QString::fromUtf8(GetParam().typed)), GetParam().expected);
}

// Two of the texts would find more if they were taken as patterns: "n_S" would match contact 10,
// whose name has an n, a space and an S, and "%An" would match other names containing those
// letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerLookup,
    ::testing::Values(
        // Any letter case of the name; a NULL name reads empty and still matches by mobile;
        // another business and a deleted contact never show.
        LookupCase{"ann", {"Ann Smith|604-555-0110", "ANNA Lee|AbC123", "Bo%Ann|777", "|ann555"}},
        // A mobile matches exactly as typed.
        LookupCase{"AbC", {"ANNA Lee|AbC123"}}, LookupCase{"abc", {}},
        // "%" and "_" match only themselves.
        LookupCase{"%An", {"Bo%Ann|777"}}, LookupCase{"n_S", {}},
        // A NULL mobile reads empty.
        LookupCase{"Zed", {"Zed Null|"}}));

// "An" occurs in several loaded names, so an empty result comes from the length rule and not from
// a lack of matches. The counter is a running total, hence the comparison with its value before
// the call.
TEST(CustomerLookupStatements, TwoCharactersNeverReachTheDatabase)
{
    loadContacts();
    const int before = CustomerApi::statementsRun();
    EXPECT_TRUE(lookup(QStringLiteral("An")).isEmpty());
    EXPECT_EQ(CustomerApi::statementsRun(), before);
    lookup(QStringLiteral("Ann"));
    EXPECT_EQ(CustomerApi::statementsRun(), before + 1);
}

TEST(HomeCustomerField, TheThirdKeyLooksUpOnce300msAfterTheLastKey)
{
    loadContacts();
    // Taken before the window is built, because opening the home triggers a reset. Read later, the
    // count might already include that reset and the wait below would not end.
    const int resets = CommonFunctions::refreshesFinished();
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    ASSERT_NE(home, nullptr);
    // The home's opening reset has emptied the field before typing starts.
    waitForTypes(home, 0);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(50ms);
        return CommonFunctions::refreshesFinished() > resets;
    }));
    advance(200ms);
    TypeAheadField* field = home->customerField();
    // Key handling and the field's list depend on focus, and a widget gets keyboard focus only in
    // the active window.
    QApplication::setActiveWindow(field->window());
    field->lineEdit()->setFocus();
    settle();
    const int before = CustomerApi::statementsRun();
    const int started = field->lookupsStarted();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("Gn"));
    advance(400ms);
    // The wait is in real time, not on the test clock, so a statement wrongly sent to the database
    // has a chance to finish and be counted before the check that none ran.
    QTest::qWait(50);
    // Two characters: the lookup ran once after the pause, without a statement.
    EXPECT_EQ(field->lookupsStarted(), started + 1);
    EXPECT_EQ(CustomerApi::statementsRun(), before);
    // Turns "Gn" into "G" and then "Gol". Each key restarts the pause, so three quick edits give
    // one lookup. At 250 ms it has not started; the next 100 ms pass the 300 ms mark and it has.
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ol"));
    advance(250ms);
    EXPECT_EQ(field->lookupsStarted(), started + 1);
    advance(100ms);
    EXPECT_EQ(field->lookupsStarted(), started + 2);
    EXPECT_EQ(field->text(), QStringLiteral("Gol"));
    // The start of a lookup is counted as soon as the pause ends, while its statement and the
    // opening of the list follow later, so these two are polled for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return CustomerApi::statementsRun() == before + 1; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->isListOpen(); }));
    EXPECT_EQ(field->shownTexts(), QStringList{QStringLiteral("Gold  (604-555-0002)")});
    // Choosing the row writes the phone home's targets.
    field->choose(0);
    // choose() hands back nothing to wait on here, so the stored id is polled until the choice has
    // been written.
    ASSERT_TRUE(kbtest::waitUntil([] { return pref(QStringLiteral("customer_id")) == "2"; }));
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Gold"));
    EXPECT_EQ(HomeScreen::homeCustomerName, QStringLiteral("Gold"));
    EXPECT_EQ(HomeScreen::homeCustomerId, QStringLiteral("2"));
    EXPECT_EQ(home->actions()->selectedCustomerId, QStringLiteral("2"));
    EXPECT_EQ(field->text(), QStringLiteral("Gold"));
    EXPECT_FALSE(field->isListOpen());
}

TEST(HomeCustomerChoice, TheTabletWritesItsOwnTargets)
{
    loadContacts();
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    ASSERT_NE(home, nullptr);
    kbtest::wait(home->actions()->selectCustomer(Customer{"Gold", "604", "2"}));
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Gold"));
    EXPECT_EQ(pref(QStringLiteral("customer_id")), QStringLiteral("2"));
    EXPECT_EQ(home->actions()->selectedCustomerName, QStringLiteral("Gold"));
    EXPECT_EQ(HomeActions::tabLookupCustomerId, QStringLiteral("2"));
    EXPECT_EQ(HomeTab::tabCustomerId, QStringLiteral("2"));
    EXPECT_EQ(home->customerField()->text(), QStringLiteral("Gold"));
    // The phone's values are not the tablet's.
    EXPECT_EQ(HomeScreen::homeCustomerId, QStringLiteral("0"));
}

TEST(HomeCustomerChoice, WithALineInTheCartAChoiceChangesNothingAndSaysWhyInAmber)
{
    loadContacts();
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    // A different customer is stored first, so an unchanged preference can be told from one that
    // was never set. The cart line must be in place before the choice, since the choice is refused
    // only while the cart has a line.
    kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QStringLiteral("Credit")));
    kbtest::wait(prefs().setString(QStringLiteral("customer_id"), QStringLiteral("3")));
    putLineInCart();
    kbtest::wait(home->actions()->selectCustomer(Customer{"Gold", "604", "2"}));
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Credit"));
    EXPECT_EQ(pref(QStringLiteral("customer_id")), QStringLiteral("3"));
    EXPECT_EQ(HomeScreen::homeCustomerId, QStringLiteral("0"));
    EXPECT_EQ(home->customerField()->text(), QString());
    auto* toast = qobject_cast<ToastCard*>(CommonFunctions::currentToast());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->accent(), ToastCard::kNoticeAccent);
    EXPECT_EQ(toast->messageLabel()->text(), QStringLiteral("Please Empty Cart to Select Customer"));
}

TEST(HomeCustomerEdit, AnEmptyCustomerOpensTheAddScreenOfEachHome)
{
    loadContacts();
    {
        // The inner block destroys the phone window before the tablet window is built, so the two
        // shells do not exist at the same time.
        hsfix::ShellWindow w(400);
        kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QString()));
        kbtest::wait(homeOf<HomeScreen>(w)->actions()->addOrEditCustomer());
        EXPECT_EQ(topPage(w), QStringLiteral("PersonalDetails"));
    }
    hsfix::ShellWindow w(1000);
    kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QString()));
    kbtest::wait(homeOf<HomeTab>(w)->actions()->addOrEditCustomer());
    EXPECT_EQ(topPage(w), QStringLiteral("PersonalDetailsTab"));
}

TEST(HomeCustomerEdit, AfterAResetANewSaleThenEditRefusesInsteadOfOpeningTheLastCustomer)
{
    loadContacts();
    hsfix::ShellWindow w(400);
    auto* home = homeOf<HomeScreen>(w);
    kbtest::wait(home->actions()->selectCustomer(Customer{"Ann Smith", "", "10"}));
    // The reset returns the home's customer id to "0", while the new sale below stores the walk-in
    // customer's name. Edit then has a name to work with but no earlier choice, and must refuse
    // rather than open contact 10.
    kbtest::wait(CommonFunctions::refreshApp(home, {}));
    EXPECT_EQ(HomeScreen::homeCustomerId, QStringLiteral("0"));
    kbtest::wait(home->actions()->startRetailSale());
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Walk-In Customer"));
    kbtest::wait(prefs().setInt(QStringLiteral("index"), 0));
    // The call is not waited for, as the message it shows may keep it from finishing. The loop
    // below looks for the message while the call is still under way.
    home->actions()->addOrEditCustomer();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        settle();
        for (QLabel* l : w.module->findChildren<QLabel*>()) {
            // findChildren also returns hidden labels, so visibility is checked along with the
            // text.
            if (l->isVisible() && l->text().contains(QStringLiteral("Action Not Allowed"))) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_NE(topPage(w), QStringLiteral("edit_customer"));
}

// An empty group stands for a NULL customer group, because a null variant converts to an empty
// string. The address stays a variant so that it is compared as the form received it.
struct EditCase {
    const char* id;
    QVariant address;
    const char* group;
};

class HomeCustomerEditAddress : public ::testing::TestWithParam<EditCase> {};

TEST_P(HomeCustomerEditAddress, TheEditFormGetsTheAddressAsStored)
{
    loadContacts();
    hsfix::ShellWindow w(1000);
    auto* home = homeOf<HomeTab>(w);
    const QString id = QString::fromLatin1(GetParam().id);
    // The name given here belongs to no loaded contact, so the address and group checked below
    // must come from the row found by id.
    kbtest::wait(home->actions()->selectCustomer(Customer{"Someone", "", id}));
    kbtest::wait(home->actions()->addOrEditCustomer());
    ASSERT_EQ(topPage(w), QStringLiteral("edit_customer"));
    QWidget* page = w.stack(0)->currentScreen();
    EXPECT_EQ(page->property("id").toString(), id);
    EXPECT_EQ(page->property("address"), GetParam().address);
    EXPECT_EQ(page->property("customerGroupId").toString(), QString::fromLatin1(GetParam().group));
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeCustomerEditAddress,
                         ::testing::Values(EditCase{"10", QStringLiteral("12 Pier Rd"), "2"},
                                           // A NULL first line hands on the second.
                                           EditCase{"11", QStringLiteral("9 Side St"), ""},
                                           // The text "null" counts as present.
                                           EditCase{"12", QStringLiteral("null"), ""}));

// ---------------------------------------------------------------- service modes

class ServiceModes : public retailtest::BooksTest, public ::testing::WithParamInterface<int> {
protected:
    // The order matters. The base class comes first because the backend is used right after it,
    // and the failing lists, contacts and service types must be set before the window is built,
    // since the home starts loading when it opens.
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // The home's completeness check cannot reach the master lists, so it leaves the contacts
        // below as they are.
        for (const char* list : {"contactapi", "product", "variation"}) {
            backend->catalogue().setPaging(QString::fromLatin1(list),
                                           books::PagingSwitch{.failingPage = 1});
        }
        loadContacts();
        // The position in this list is the mode number the tests pass: 0 for dine-in, 1 for
        // take-away, 2 for delivery. The fourth name differs from the first only by a space for
        // the hyphen and must not be treated as dine-in.
        loadServiceTypes({"Dine-in", "Take Away", "Delivery", "Dine In"});
        window = std::make_unique<hsfix::ShellWindow>(GetParam());
        phone = GetParam() < 650;
        if (phone) {
            actions = homeOf<HomeScreen>(*window)->actions();
            waitForTypes(homeOf<HomeScreen>(*window), 4);
        } else {
            actions = homeOf<HomeTab>(*window)->actions();
            waitForTypes(homeOf<HomeTab>(*window), 4);
        }
        // Set only once the home has loaded, so that each test starts from 0 and a later value
        // shows that the mode itself opened the register.
        kbtest::wait(prefs().setInt(QStringLiteral("index"), 0));
    }
    void TearDown() override
    {
        // The window goes before the base class tears down its part, because the home inside may
        // still use the backend. The actions pointer is invalid from here on.
        window.reset();
        retailtest::BooksTest::TearDown();
    }
    // The register sits at a different index in each home, so tests compare with this instead of a
    // fixed number.
    int registerIndex() const { return phone ? 1 : 2; }
    HomeLife* life() const
    {
        return phone ? homeOf<HomeScreen>(*window)->life() : homeOf<HomeTab>(*window)->life();
    }
    // Goes through all recorded exchanges and keeps the last match, so earlier floor plan requests
    // do not matter. The result is empty if none was made.
    QString lastFloorPlanQuery() const
    {
        QString q;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.path == QStringLiteral("floor-plan")) {
                q = e.query;
            }
        }
        return q;
    }

    std::unique_ptr<hsfix::ShellWindow> window;
    // Borrowed from the home inside the window and valid only as long as the window lives.
    HomeActions* actions = nullptr;
    bool phone = false;
};

TEST_P(ServiceModes, TakeAwayWithoutACustomerSetsTheWalkInAndOpensTheRegister)
{
    // An empty name is what counts as no customer. The walk-in customer is then filled in with id
    // 1, and mode 1 stores service type id 2.
    kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QString()));
    kbtest::wait(actions->handleServiceModeSelection(1));
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Walk-In Customer"));
    EXPECT_EQ(pref(QStringLiteral("customer_id")), QStringLiteral("1"));
    EXPECT_EQ(pref(QStringLiteral("types_of_service_id")), QStringLiteral("2"));
    EXPECT_EQ(pref(QStringLiteral("index")), QString::number(registerIndex()));

    // A chosen customer stays.
    kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QStringLiteral("Gold")));
    kbtest::wait(prefs().setString(QStringLiteral("customer_id"), QStringLiteral("2")));
    kbtest::wait(actions->handleServiceModeSelection(1));
    EXPECT_EQ(pref(QStringLiteral("customer_name")), QStringLiteral("Gold"));
    EXPECT_EQ(pref(QStringLiteral("customer_id")), QStringLiteral("2"));
}

TEST_P(ServiceModes, DeliveryTestsTheChosenCustomersAddress)
{
    // No customer: refused, the type stays chosen and no progress shows.
    kbtest::wait(actions->handleServiceModeSelection(2));
    EXPECT_EQ(toastText(), QStringLiteral("Please select customer first."));
    // Mode 2 has type id 3. It is stored before the customer is tested, so it remains after the
    // refusal, while the index stays 0 because the register did not open.
    EXPECT_EQ(pref(QStringLiteral("types_of_service_id")), QStringLiteral("3"));
    EXPECT_FALSE(life()->isFetching);
    EXPECT_EQ(pref(QStringLiteral("index")), QStringLiteral("0"));

    // A NULL first line with a second line: the register opens.
    kbtest::wait(actions->selectCustomer(Customer{"ANNA Lee", "", "11"}));
    kbtest::wait(actions->handleServiceModeSelection(2));
    EXPECT_EQ(pref(QStringLiteral("index")), QString::number(registerIndex()));
    EXPECT_FALSE(life()->isFetching);
}

TEST_P(ServiceModes, DeliveryWithoutAnAddressOpensTheEditFormASecondLater)
{
    for (const char* id : {"12", "16"}) { // the text "null", then blanks
        // Without this the second round would find the first round's identical message still
        // showing and pass its wait too early.
        advance(5100ms); // the last toast has gone
        kbtest::wait(prefs().setInt(QStringLiteral("index"), 0));
        // Removes the edit form opened by the previous round; otherwise it would still be on top
        // and the checks that it is not yet open would fail.
        while (window->stack(0)->depth() > 1) {
            window->stack(0)->pop();
        }
        kbtest::wait(actions->selectCustomer(Customer{"x", "", QString::fromLatin1(id)}));
        // The task is held rather than waited for, because the form opens on a timer and the test
        // has to move the clock itself.
        auto task = actions->handleServiceModeSelection(2);
        ASSERT_TRUE(kbtest::waitUntil([] {
            // Only events are handled while waiting, and the clock stands still, so the second is
            // measured from the message: 900 ms is too early, and 1050 ms is past it.
            settle();
            return toastText() == QStringLiteral("Please add customer address first.");
        }));
        EXPECT_FALSE(life()->isFetching);
        EXPECT_NE(topPage(*window), QStringLiteral("edit_customer"));
        advance(900ms);
        EXPECT_NE(topPage(*window), QStringLiteral("edit_customer"));
        advance(150ms);
        EXPECT_EQ(topPage(*window), QStringLiteral("edit_customer")) << id;
        EXPECT_EQ(pref(QStringLiteral("index")), QStringLiteral("0"));
    }
}

TEST_P(ServiceModes, ANameDifferentInCaseOrSpacingDoesNothing)
{
    // The tablet's register, open beside the home, may have picked the take-away type at its
    // start; the mode itself changes nothing.
    settle();
    // Kept as an optional so that a missing value and a stored one stay distinct; the mode must
    // neither set the type nor change it.
    const std::optional<qint64> before = prefs().getInt(QStringLiteral("types_of_service_id"));
    kbtest::wait(actions->handleServiceModeSelection(3));
    EXPECT_EQ(prefs().getInt(QStringLiteral("types_of_service_id")), before);
    EXPECT_EQ(topPage(*window), phone ? QStringLiteral("HomeScreen") : QStringLiteral("HomeTab"));
}

TEST_P(ServiceModes, DineInOnA500WithALocalPlanOpensTheViewer)
{
    // An error status is still an answer: the backend was reached, so the plan stored on the
    // device is enough to open the viewer. The next test has the same stored plan but no
    // connection, and gets the table list instead.
    backend->setAnswer(QStringLiteral("floor-plan"),
                       books::Answer::json(500, QJsonObject{{"message", "Server Error"}}));
    kbtest::wait(prefs().setString(QStringLiteral("floor_plan_tables"), QStringLiteral("[{}]")));
    kbtest::wait(actions->handleServiceModeSelection(0));
    EXPECT_EQ(topPage(*window), QStringLiteral("FloorPlanViewer"));
    EXPECT_EQ(pref(QStringLiteral("types_of_service_id")), QStringLiteral("1"));
    // Only the tablet names its location.
    EXPECT_EQ(lastFloorPlanQuery().contains(QStringLiteral("location_id")), !phone);
    EXPECT_TRUE(lastFloorPlanQuery().contains(QStringLiteral("business_id=1")));
}

TEST_P(ServiceModes, DineInWithTheBackendUnreachableOpensTheTableList)
{
    kbtest::wait(prefs().setString(QStringLiteral("floor_plan_tables"), QStringLiteral("[{}]")));
    // Nothing is expected to listen at this address, so the request fails without any answer. It
    // is set after the window has opened, so only what the home requests from now on is affected.
    kbtest::wait(prefs().setString(BooksServer::kBaseUrlKey,
                                   QStringLiteral("http://127.0.0.1:1/connector/api/")));
    // Drops the lines written while the home was opening, so the checks below see only what this
    // call logs.
    kbtest::clearLogs();
    kbtest::wait(actions->handleServiceModeSelection(0));
    EXPECT_EQ(topPage(*window), QStringLiteral("SelectTableModule"));
    if (phone) {
        EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[HomeScreen] Auth: present")));
        for (const QString& line : kbtest::logs()) {
            EXPECT_FALSE(line.contains(QStringLiteral("t1"))) << line.toStdString();
        }
    }
}

TEST_P(ServiceModes, AFloorPlanTestWithoutAnAnswerEndsAfter20SecondsAsAFailedRequest)
{
    // The answer would be a success if it arrived, so the table list at the end can only come from
    // the time limit. Its delay of 120 seconds lies far beyond the 20 seconds allowed.
    books::Answer slow = books::Answer::json(
        200, QJsonObject{{"status", "success"}, {"data", QJsonArray{QJsonObject{{"id", 1}}}}});
    slow.delayMs = 120'000;
    backend->setAnswer(QStringLiteral("floor-plan"), slow);
    kbtest::wait(prefs().setString(QStringLiteral("floor_plan_tables"), QStringLiteral("[{}]")));
    auto task = actions->navigateToTables();
    // The two steps bracket the limit: at 19.5 seconds the home is still the only page, and at
    // 20.5 seconds the request has been given up and a second page follows.
    advance(19'500ms);
    EXPECT_EQ(window->stack(0)->depth(), 1);
    advance(1'000ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { settle(); return window->stack(0)->depth() == 2; }));
    EXPECT_EQ(topPage(*window), QStringLiteral("SelectTableModule"));
}

TEST_P(ServiceModes, TheDemoPlanOnTheStandInOpensTheViewerFromTheTablesAction)
{
    // No answer is set and no local plan is stored in this test, so the viewer opens on what the
    // backend serves by default.
    kbtest::wait(actions->navigateToTables());
    EXPECT_EQ(topPage(*window), QStringLiteral("FloorPlanViewer"));
}

INSTANTIATE_TEST_SUITE_P(BothHomes, ServiceModes, ::testing::Values(400, 1000),
                         [](const auto& info) {
                             // Names the runs Phone and Tablet in the test output. The names must
                             // differ from each other, so a further width would need a name of its
                             // own.
                             return info.param < 650 ? std::string("Phone") : std::string("Tablet");
                         });
