// The company switch, the currency dropdown and picker, the country notice and the update notice,
// against the books stand-in.
#include "../retail/books_fixture.h"
#include "functions/payment_outbox.h"
#include "last_active_recorder.h"
#include "navigator.h"
#include "platform/preference_store.h"
#include "retail/services/books_country.h"
#include "retail/services/business_currencies.h"
#include "retail/widgets/app_update_dialog.h"
#include "retail/widgets/country_unavailable.h"
#include "retail/widgets/currency_dropdown.h"
#include "retail/widgets/switch_company_dialog.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "screens/login.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using retailtest::BooksTest;

// The button of that text among the window's overlays.
QAbstractButton* buttonNamed(QWidget& window, const QString& text)
{
    // Returns the first match or null. A button may carry its caption as its own text, as its
    // accessible name or in a child label, so all three are tried. Hidden buttons are not skipped.
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->text() == text || b->accessibleName() == text) {
            return b;
        }
        const auto labels = b->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->text() == text) {
                return b;
            }
        }
    }
    return nullptr;
}

bool showsText(QWidget& window, const QString& text)
{
    for (QLabel* l : window.findChildren<QLabel*>()) {
        // Titles come wrapped in a line-height block.
        const bool same =
            l->text() == text || l->text().contains(QLatin1Char('>') + text + QLatin1Char('<'));
        // Visibility is judged relative to the window, so labels in hidden overlays do not count.
        // The pattern with angle brackets finds "Updates" in ">Updates<" but not inside a longer
        // sentence.
        if (same && l->isVisibleTo(&window)) {
            return true;
        }
    }
    return false;
}

// ---- Currency

TEST(CurrencyModel, ListsHomeActiveTheValueAndOther)
{
    using Entry = CurrencyDropdown::Entry;
    // This entry closes the list in every case below, including when nothing has loaded.
    const Entry other{CurrencyDropdown::kOtherValue, QStringLiteral("Other currency\u2026")};
    struct Case {
        const char* name;
        QString value;
        QString home;
        QStringList active;
        QList<Entry> entries;
        // An index into entries, or no value when the current code is neither the home currency
        // nor an active one.
        std::optional<int> selected;
    };
    // Codes are trimmed and upper-cased before comparing, so "usd " finds the home entry at index
    // 0, whose own value is empty. EUR is not active: it gets an entry ahead of the last one so
    // that it can be shown, yet nothing counts as selected. Without a home code the first entry
    // falls back to a general label.
    const QList<Case> cases{
        {"home in lower case with a space",
         QStringLiteral("usd "),
         QStringLiteral("USD"),
         {QStringLiteral("USD"), QStringLiteral("CAD")},
         {{"", "USD (home)"}, {"CAD", "CAD"}, other},
         0},
        {"an active foreign code",
         QStringLiteral("cad"),
         QStringLiteral("USD"),
         {QStringLiteral("USD"), QStringLiteral("CAD")},
         {{"", "USD (home)"}, {"CAD", "CAD"}, other},
         1},
        {"a code that is not on",
         QStringLiteral("EUR"),
         QStringLiteral("USD"),
         {QStringLiteral("USD"), QStringLiteral("CAD")},
         {{"", "USD (home)"}, {"CAD", "CAD"}, {"EUR", "EUR"}, other},
         std::nullopt},
        {"nothing loaded",
         QStringLiteral("EUR"),
         QString(),
         {},
         {{"", "Home currency"}, {"EUR", "EUR"}, other},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const CurrencyDropdown::Model m = CurrencyDropdown::model(c.value, c.home, c.active);
        EXPECT_EQ(m.entries, c.entries) << c.name;
        EXPECT_EQ(m.selected, c.selected) << c.name;
    }
}

// The code becomes part of a request path, so anything other than three plain Latin letters gives
// no value. Three characters are not enough: "../" fails on its signs, "E1R" on the digit and the
// accented E because it is not ASCII.
TEST(CurrencyPath, OnlyThreeLettersReachThePath)
{
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral(" usd "), QStringLiteral("USD")},
        {QStringLiteral("Eur"), QStringLiteral("EUR")},
        {QStringLiteral("EU"), std::nullopt},
        {QStringLiteral("EURO"), std::nullopt},
        {QStringLiteral("E1R"), std::nullopt},
        {QStringLiteral("../"), std::nullopt},
        {QStringLiteral("\u00C9UR"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [code, path] : cases) {
        EXPECT_EQ(RetailApi::currencyPathCode(code), path) << code.toStdString();
    }
}

// Shows a real window, because the tests click rows in the picker, and starts each test with no
// currency lists loaded. Without useSecondCompany a test runs in the first company's books, with
// CAD as home, USD and EUR on, GBP and INR off.
class CurrencyTest : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The lists are static and shared by the whole process, so they are dropped before and
        // after each test. Otherwise a currency turned on in one test would still look active in
        // the next.
        BusinessCurrencies::reset();
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        BusinessCurrencies::reset();
        BooksTest::TearDown();
    }

    // The second company's books: home USD, USD and CAD on.
    void useSecondCompany()
    {
        backend->addCredential(QStringLiteral("Bearer t2"), {2});
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t2"))));
    }

    int posts() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            // The comparison adds 1 or 0. Only requests that switch a currency are counted, so
            // loading the lists does not disturb the number.
            n += e.method == "POST" && e.path.startsWith(QStringLiteral("accounting/currencies/"));
        }
        return n;
    }

    // The open picker's list (a closed one may linger until it is deleted).
    QListWidget* picker() const
    {
        for (QListWidget* l : window.findChildren<QListWidget*>(QStringLiteral("currency_list"))) {
            if (l->isVisibleTo(&window)) {
                return l;
            }
        }
        return nullptr;
    }

    // Opens "Other currency…", searches and taps the first row.
    void pickFromPicker(CurrencyDropdown* dropdown, const QString& search)
    {
        // Choosing this entry opens the picker instead of handing a value over. A failed ASSERT
        // below leaves only this helper, not the test that called it.
        dropdown->choose(CurrencyDropdown::kOtherValue);
        ASSERT_TRUE(kbtest::waitUntil([&] { return picker() != nullptr; }));
        QListWidget* list = picker();
        // The search field is looked up from the list's parent, so it belongs to the same picker
        // even if a closed one is still around.
        list->parentWidget()
            ->findChild<QLineEdit*>(QStringLiteral("currency_search"))
            ->setText(search);
        // The row is read straight after the text is set, so the filter has to act at once,
        // without a delay.
        ASSERT_GE(list->count(), 1);
        // An item view takes mouse input on its viewport, and visualItemRect gives viewport
        // coordinates, so the two fit together.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
    }

    QWidget window;
};

TEST_F(CurrencyTest, PickerSearchesCodesAndNames)
{
    kbtest::wait(BusinessCurrencies::load());
    const QJsonArray all = BusinessCurrencies::all();
    // Runs a search and reduces the rows to their codes, in list order.
    const auto codes = [&](const QString& search) {
        QStringList out;
        for (const QJsonValue& v : currencyPickerRows(all, search)) {
            out << v[QStringLiteral("code")].toString();
        }
        return out;
    };
    // The search looks at names as well as codes, ignores case and outer spaces, and returns every
    // row when empty.
    EXPECT_EQ(codes(QStringLiteral("rupee")), QStringList{QStringLiteral("INR")});
    EXPECT_EQ(codes(QStringLiteral(" USD ")), QStringList{QStringLiteral("USD")});
    EXPECT_EQ(codes(QString()).size(), all.size());
    EXPECT_EQ(codes(QStringLiteral("dollar")),
              (QStringList{QStringLiteral("CAD"), QStringLiteral("USD")}));
    // The marks follow the order of the full list: CAD, USD, EUR, GBP, INR. A currency that is off
    // has an empty mark.
    QStringList marks;
    for (const QJsonValue& v : all) {
        marks << currencyPickerMark(v.toObject());
    }
    // CAD home, USD and EUR on, GBP and INR off.
    EXPECT_EQ(marks, (QStringList{"home", "on", "on", "", ""}));
}

// The home currency is represented by an empty string, so choosing USD in books kept in USD must
// hand over an empty string, not "USD".
TEST_F(CurrencyTest, HomeInAnyCaseSelectsHomeAndPickingItHandsEmpty)
{
    useSecondCompany();
    QStringList handed;
    auto* dropdown = new CurrencyDropdown(
        QStringLiteral(" usd"), [&](const QString& c) { handed << c; }, true, 160, std::nullopt,
        &window);
    dropdown->show();
    // Before the lists arrive the first entry has only its general label. Checking the count or
    // the selection earlier would test the unloaded state.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return dropdown->box()->itemText(0) == QStringLiteral("USD (home)"); }));
    // Three entries: home, CAD and the one that opens the picker. The value " usd" was matched to
    // home and so adds no entry of its own.
    EXPECT_EQ(dropdown->box()->count(), 3);
    EXPECT_EQ(dropdown->box()->currentIndex(), 0);
    EXPECT_EQ(dropdown->box()->currentText(), QStringLiteral("USD (home)"));
    // The key is built from the tidied code, not from " usd" as it was passed in.
    EXPECT_EQ(dropdown->fieldKey(), QStringLiteral("currency-dropdown--USD"));
    pickFromPicker(dropdown, QStringLiteral("usd"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !handed.isEmpty(); }));
    // The list holds one item, and that item is empty. The wait above is for a call to have
    // happened, not for a text.
    EXPECT_EQ(handed, QStringList{QString()});
    EXPECT_EQ(posts(), 0);
}

TEST_F(CurrencyTest, AnActiveCodeIsHandedOverWithoutARequest)
{
    QStringList handed;
    auto* dropdown = new CurrencyDropdown(
        QString(), [&](const QString& c) { handed << c; }, true, 160, QStringLiteral("Currency"),
        &window);
    dropdown->show();
    // EUR is already on in the first company's books, so there is nothing to ask the server before
    // handing it over.
    pickFromPicker(dropdown, QStringLiteral("euro"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringList{QStringLiteral("EUR")});
    EXPECT_EQ(posts(), 0);
}

// Picking a currency that is off runs in a fixed order: switch it on at the server, reload the
// lists, then hand the code over. The owner therefore never receives a code the books do not
// accept yet.
TEST_F(CurrencyTest, ACodeThatIsOffIsTurnedOnFirst)
{
    QStringList handed;
    // Declared ahead of its construction because the callback captures it by reference and uses it
    // later, when a code is picked.
    CurrencyDropdown* dropdown = nullptr;
    dropdown = new CurrencyDropdown(
        QString(),
        [&](const QString& c) {
            handed << c;
            // The dropdown does not keep the picked code itself; its owner has to write it back,
            // as here.
            dropdown->setValue(c);
        },
        true, 160, std::nullopt, &window);
    dropdown->show();
    pickFromPicker(dropdown, QStringLiteral("rupee"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringList{QStringLiteral("INR")});
    ASSERT_EQ(posts(), 1);
    // The last request is the reload of the lists, so the one before it is the POST. Both are
    // already recorded by the time the code is handed over.
    const books::Exchange post = backend->exchanges().at(backend->exchanges().size() - 2);
    EXPECT_EQ(post.path, QStringLiteral("accounting/currencies/INR/active"));
    EXPECT_EQ(QJsonDocument::fromJson(post.body).object(), (QJsonObject{{"active", true}}));
    // The lists were reloaded: INR is now one of the active entries, and selected.
    EXPECT_TRUE(BusinessCurrencies::active().contains(QStringLiteral("INR")));
    // INR was off at the start. It can be the current entry now only because the reload came
    // before the callback set the value.
    EXPECT_EQ(dropdown->box()->currentText(), QStringLiteral("INR"));
}

// A refusal arrives as status 200 with success 0, so the status alone cannot tell. The server's
// message is shown if there is one, otherwise a sentence naming the code.
TEST_F(CurrencyTest, ARefusalSaysWhyAndChangesNothing)
{
    // EUR off first, so picking it asks the server.
    ASSERT_TRUE(kbtest::wait(api().setCurrencyActive(QStringLiteral("EUR"), false)).ok());
    struct Case {
        QJsonObject answer;
        QString snack;
    };
    const QList<Case> cases{
        {{{"success", 0}}, QStringLiteral("Could not turn EUR on.")},
        {{{"success", 0}, {"msg", "Ask your accountant first."}},
         QStringLiteral("Ask your accountant first.")},
    };
    for (const Case& c : cases) {
        // Drops the lists left by the previous round, so the new dropdown loads them again and
        // sees EUR as off.
        BusinessCurrencies::reset();
        backend->setAnswer(QStringLiteral("accounting/currencies/EUR/active"),
                           books::Answer::json(200, c.answer));
        QStringList handed;
        auto* dropdown = new CurrencyDropdown(
            QString(), [&](const QString& code) { handed << code; }, true, 160, std::nullopt,
            &window);
        dropdown->show();
        pickFromPicker(dropdown, QStringLiteral("eur"));
        // The two rounds expect different texts, so a message still on screen from the first
        // cannot satisfy the second.
        EXPECT_TRUE(kbtest::waitUntil([&] { return showsText(window, c.snack); }))
            << c.snack.toStdString();
        EXPECT_TRUE(handed.isEmpty());
        // The callback refers to handed, which ends with this round, so the dropdown must not live
        // longer than that.
        delete dropdown;
    }
}

TEST_F(CurrencyTest, AnOddCodeNeverReachesTheServer)
{
    const int before = int(backend->exchanges().size());
    // The middle one would change the path, the first is too long and the last has a space inside,
    // which trimming does not remove.
    for (const QString& code :
         {QStringLiteral("EURO"), QStringLiteral("../x"), QStringLiteral("E R")}) {
        const auto r = kbtest::wait(api().setCurrencyActive(code, true));
        EXPECT_FALSE(r.ok());
        // The message is present but empty. The "?" would show up if it were missing altogether.
        EXPECT_EQ(r.msg().value_or(QStringLiteral("?")), QString());
    }
    EXPECT_EQ(backend->exchanges().size(), before);
    // A code that only needs tidying does go out: " gbp " becomes GBP in the path.
    ASSERT_TRUE(kbtest::wait(api().setCurrencyActive(QStringLiteral(" gbp "), true)).ok());
    EXPECT_EQ(backend->exchanges().last().path, QStringLiteral("accounting/currencies/GBP/active"));
}

// ---- Company switch

CompanyEntry entry(qint64 id, const QString& name, std::optional<QDateTime> opened,
                   bool here = true)
{
    // Builds a list row without touching the registry. An empty name and a missing date are both
    // allowed and are cases the texts below have to handle.
    CompanyEntry e;
    e.businessId = id;
    e.name = name;
    e.lastOpened = opened;
    e.onThisComputer = here;
    return e;
}

TEST(CompanySwitchText, SecondLineAndOrder)
{
    CompanyEntry opened =
        entry(1, QStringLiteral("Demo"), QDateTime(QDate(2026, 3, 5), QTime(14, 7)));
    opened.username = QStringLiteral("owner");
    // The line joins the user name and the time of last opening when they are known. Without them
    // it says only whether the company has been opened on this computer.
    const QList<std::pair<CompanyEntry, QString>> cases{
        {opened, QStringLiteral("owner  \u00B7  Last opened Mar 5, 2026 2:07 PM")},
        {entry(2, {}, std::nullopt), QStringLiteral("On this computer")},
        {entry(3, {}, std::nullopt, false), QStringLiteral("Not opened on this computer yet")},
    };
    for (const auto& [e, line] : cases) {
        EXPECT_EQ(switch_company::detailLine(e), line);
    }
    // A company without a name is shown by its number.
    EXPECT_EQ(switch_company::title(entry(7, {}, std::nullopt)), QStringLiteral("Company 7"));

    // The undated entry does not simply go last. It sorts below 2026 but above 1999, as time zero
    // on the Unix scale, in 1970, would.
    QList<CompanyEntry> list{entry(1, "never", std::nullopt),
                             entry(2, "1999", QDateTime(QDate(1999, 6, 1), QTime(0, 0), Qt::UTC)),
                             entry(3, "2026", QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))};
    switch_company::sortNewestFirst(list);
    QStringList order;
    for (const CompanyEntry& e : list) {
        order << e.name;
    }
    EXPECT_EQ(order, (QStringList{"2026", "never", "1999"}));
}

// Sets up the surroundings a switch needs: one company known on this computer, a navigator on a
// shown window and a sign-in page that is only a label. A switch is recognised by two marks, the
// arguments the sign-in route received and the stored sign-out flag, and a stopped switch must
// leave neither.
class CompanySwitchTest : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        kbtest::wait(
            CompanyRegistry::record(1, QStringLiteral("Demo Local"), QStringLiteral("owner")));
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Navigator& nav = navigatorKey();
        nav.attach(&window);
        // Stands in for the sign-in page and keeps the arguments it was opened with. They stay
        // unset as long as the route is not opened.
        nav.registerRoute(Login::kRoute, [this](const QVariantMap& args) {
            loginArgs = args;
            return new QLabel(QStringLiteral("sign-in"));
        });
        nav.replaceAll([] { return new QLabel(QStringLiteral("back office")); });
    }
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        // The window manager and the navigator are shared by the whole process. They are emptied
        // here because their entries and the route above refer to this fixture and its window,
        // which are gone after the test.
        RWindowManager::instance().reset();
        navigatorKey().reset();
        BooksTest::TearDown();
    }

    void serverRows(const QJsonArray& rows)
    {
        // Puts the rows under data, where the company list is read from.
        backend->setAnswer(QStringLiteral("my-companies"),
                           books::Answer::json(200, QJsonObject{{QStringLiteral("data"), rows}}));
    }

    bool signedOut() const
    {
        // A flag that was never stored counts as still signed in.
        return kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey).value_or(false);
    }

    QStackedWidget window;
    std::optional<QVariantMap> loginArgs;
};

TEST_F(CompanySwitchTest, ServerRowsJoinTheLocalOnesButNeverReplaceThem)
{
    // Six rows, of which three are listed. The ids "0" and "x" and the missing id are dropped. Id
    // 1 is already known here and keeps its local name, id 7 has no name and is shown by number,
    // and id 2 comes in complete. An id may be text or a number.
    serverRows(
        {QJsonObject{{"business_id", "0"}, {"name", "Zero"}}, QJsonObject{{"name", "No id"}},
         QJsonObject{{"business_id", "x"}, {"name", "Not a number"}},
         QJsonObject{{"business_id", 1}, {"name", "Server name"}},
         QJsonObject{{"business_id", "7"}},
         QJsonObject{{"business_id", 2}, {"name", "Harbour Books Ltd"}, {"username", "owner"}}});
    const QList<CompanyEntry> listed = kbtest::wait(knownCompanies());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].businessId, 1);
    EXPECT_EQ(listed[0].name, QStringLiteral("Demo Local"));
    EXPECT_TRUE(listed[0].onThisComputer);
    EXPECT_EQ(listed[1].name, QStringLiteral("Company 7"));
    EXPECT_FALSE(listed[1].onThisComputer);
    EXPECT_EQ(listed[2].name, QStringLiteral("Harbour Books Ltd"));
    EXPECT_EQ(listed[2].username, QStringLiteral("owner"));
    // The stored count is of the rows the server sent, 6, including those that were dropped or
    // already known.
    EXPECT_EQ(kbtest::prefs().getInt(CompanyRegistry::kServerCountKey), std::optional<qint64>(6));

    backend->setAnswer(QStringLiteral("my-companies"), books::Answer::json(500, QJsonObject{}));
    const QList<CompanyEntry> local = kbtest::wait(knownCompanies());
    // When the server fails, the companies on this computer are still offered, and the earlier
    // count of 6 is kept instead of being cleared.
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(kbtest::prefs().getInt(CompanyRegistry::kServerCountKey), std::optional<qint64>(6));
}

TEST_F(CompanySwitchTest, TheCurrentCompanyCannotBePickedAndAnotherOpensItsSignIn)
{
    serverRows(
        {QJsonObject{{"business_id", 2}, {"name", "Harbour Books Ltd"}, {"username", "owner"}}});
    // The returned task ends when the dialog does, so it is held while the test clicks and waited
    // for afterwards.
    auto shown = showSwitchCompany(&window);
    // The current company's card carries this text, so its appearance shows that the cards are
    // there to be counted.
    ASSERT_TRUE(kbtest::waitUntil([&] { return showsText(window, QStringLiteral("Open now")); }));
    QList<QWidget*> cards = window.findChildren<QWidget*>(QStringLiteral("company_card"));
    ASSERT_EQ(cards.size(), 2);
    QTest::mouseClick(cards[0], Qt::LeftButton);
    // Gives a wrong reaction time to show itself: the dialog must still be the one open route
    // after the click on the current company.
    QTest::qWait(20);
    EXPECT_EQ(OverlayLayer::of(&window)->routes().size(), 1);
    QTest::mouseClick(cards[1], Qt::LeftButton);
    kbtest::wait(std::move(shown));
    ASSERT_TRUE(loginArgs.has_value());
    EXPECT_EQ(loginArgs->value(QStringLiteral("companyId")).toLongLong(), 2);
    EXPECT_EQ(loginArgs->value(QStringLiteral("companyUser")).toString(), QStringLiteral("owner"));
    // The old session is over, so the sign-in page must not offer a way back to it.
    EXPECT_EQ(loginArgs->value(QStringLiteral("canGoBack")).toBool(), false);
    EXPECT_TRUE(signedOut());
}

TEST_F(CompanySwitchTest, AnotherCompanyOpensAnEmptySignIn)
{
    auto shown = showSwitchCompany(&window);
    QAbstractButton* other = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The button is looked for again on every pass because it may not exist yet when the
        // dialog opens.
        other = buttonNamed(window, QStringLiteral("Sign in to another company\u2026"));
        return other != nullptr;
    }));
    QTest::mouseClick(other, Qt::LeftButton);
    kbtest::wait(std::move(shown));
    ASSERT_TRUE(loginArgs.has_value());
    // Id 0 with an empty user name tells the sign-in page that no company was chosen.
    EXPECT_EQ(loginArgs->value(QStringLiteral("companyId")).toLongLong(), 0);
    EXPECT_EQ(loginArgs->value(QStringLiteral("companyUser")).toString(), QString());
    EXPECT_TRUE(signedOut());
}

TEST_F(CompanySwitchTest, APendingCardChargeBlocksTheSwitchBeforeAnyQuestion)
{
    // An approved charge in the outbox still has to be recorded in the company it was made in, so
    // leaving that company must wait.
    kbtest::wait(
        PaymentOutbox::recordApproved(QStringLiteral("12.50"), false, QStringLiteral("req-1")));
    // A dirty window would ask first if the outbox did not stop the switch.
    auto dirty = std::make_shared<RWindowEntry>(QStringLiteral("w1"), &window, true);
    // The callback reports unsaved work whenever it is asked.
    dirty->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    RWindowManager::instance().open(dirty);
    auto opening =
        switch_company::openCompany(&window, entry(2, QStringLiteral("Other"), std::nullopt));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return showsText(window, QStringLiteral("A card payment is still being recorded"));
    }));
    EXPECT_TRUE(showsText(
        window, QStringLiteral("Wait a minute for it to finish, then open the other company.")));
    // The outbox is checked first, so the user is not asked about unsaved work for a switch that
    // cannot go ahead anyway.
    EXPECT_FALSE(showsText(window, QStringLiteral("You have changed the transaction.")));
    // The switch waits for its message to be closed; waiting for the task first would never end.
    OverlayLayer::of(&window)->closeAll();
    kbtest::wait(std::move(opening));
    EXPECT_FALSE(signedOut());
    EXPECT_FALSE(loginArgs.has_value());
}

// The question comes before the sign-out, so choosing to keep editing leaves the session and the
// window as they were.
TEST_F(CompanySwitchTest, KeepingUnsavedWindowWorkStaysInTheCompany)
{
    auto dirty = std::make_shared<RWindowEntry>(QStringLiteral("w1"), &window, false);
    dirty->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    RWindowManager::instance().open(dirty);
    // No company is given, which is the way to a sign-in for one that is not listed. Unsaved work
    // is asked about here too.
    auto opening = switch_company::openCompany(&window, std::nullopt);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return showsText(window,
                         QStringLiteral("Opening another company closes this one. Save what "
                                        "you are working on first, or discard it and switch now."));
    }));
    QAbstractButton* keep = buttonNamed(window, QStringLiteral("Keep editing"));
    ASSERT_NE(keep, nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);
    kbtest::wait(std::move(opening));
    EXPECT_FALSE(signedOut());
    EXPECT_FALSE(loginArgs.has_value());
}

// The demo owner, signed in on the stand-in, is offered the second company too (as the demo
// program sets it up).
TEST_F(CompanySwitchTest, TheDemoOwnerAlsoSeesHarbourBooks)
{
    // The users come first, since the second company is then attached to one of them by e-mail
    // address.
    backend->addDemoUsers();
    backend->addCompanyFor(QStringLiteral("owner@demo.test"), books::kSecondCompany,
                           QStringLiteral("Harbour Books Ltd"));
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(backend->baseUrl() + QStringLiteral("oauth/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // The body is form-encoded by hand, which is why the @ in the user name is written as %40.
    const QByteArray form = QByteArrayLiteral("grant_type=password&client_id=") +
                            books::BooksBackend::kClientId +
                            "&client_secret=" + books::BooksBackend::kClientSecret +
                            "&username=owner%40demo.test&password=demo-owner-1";
    QNetworkReply* reply = net.post(request, form);
    ASSERT_TRUE(kbtest::waitUntil([&] { return reply->isFinished(); }));
    // The token is read from the JSON answer before the reply is released. An answer without one
    // gives an empty string, which the check below stops on.
    const QString token = QJsonDocument::fromJson(reply->readAll())
                              .object()
                              .value(QStringLiteral("access_token"))
                              .toString();
    reply->deleteLater();
    ASSERT_FALSE(token.isEmpty());
    // The stored value includes the scheme word, as the token answer holds only the bare token.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer ") + token)));
    const auto listed = kbtest::wait(api().myCompanies());
    ASSERT_TRUE(listed.ok());
    QStringList names;
    for (const QJsonValue& v : *listed.data()) {
        names << v[QStringLiteral("name")].toString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Harbour Bean Caf\u00E9"),
                                  QStringLiteral("Harbour Books Ltd")}));
    // The switch offers it as a company not opened here yet, under the owner's name.
    const QList<CompanyEntry> offered = kbtest::wait(knownCompanies());
    // Calling last on an empty list is not allowed in Qt, so the test stops here if nothing was
    // offered.
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.last().name, QStringLiteral("Harbour Books Ltd"));
    EXPECT_EQ(offered.last().username, QStringLiteral("owner@demo.test"));
    EXPECT_FALSE(offered.last().onThisComputer);
}

// ---- Country notice and updates

TEST(CountryNotice, TextsNameTheOtherCountry)
{
    const QString what = QStringLiteral("annual slips for payments to contractors");
    // The code picks whose filing the screen makes: books in one country are told that it belongs
    // to the other. With US the paragraph says "a Canadian filing", with CA "an American filing",
    // and the article changes with it.
    const auto us = CountryUnavailable::texts(QStringLiteral("US"), QStringLiteral("United States"),
                                              what, QStringLiteral("the 1099-NEC"),
                                              QStringLiteral("Nothing is lost."));
    EXPECT_EQ(us.heading, QStringLiteral("Not available for United States books yet"));
    EXPECT_EQ(
        us.paragraph,
        QStringLiteral("This screen produces annual slips for payments to contractors, which is a "
                       "Canadian filing. KavroBooks will not produce one for United States books "
                       "\u2014 a return from the wrong country does not fail, it files wrong."));
    // The country name takes "the" inside this sentence but not in the heading, and Canada takes
    // none, so the name cannot be pasted in unchanged everywhere.
    EXPECT_EQ(us.equivalent,
              QStringLiteral("In the United States the equivalent is the 1099-NEC. It is on "
                             "the roadmap and is not built yet."));
    EXPECT_EQ(us.note, QStringLiteral("Nothing is lost."));
    const auto ca = CountryUnavailable::texts(QStringLiteral("CA"), QStringLiteral("Canada"), what,
                                              QStringLiteral("the T4A"), std::nullopt);
    EXPECT_TRUE(ca.paragraph.contains(QStringLiteral(", which is an American filing.")));
    EXPECT_EQ(
        ca.equivalent,
        QStringLiteral(
            "In Canada the equivalent is the T4A. It is on the roadmap and is not built yet."));
    // A note that was not given stays absent instead of turning into an empty paragraph.
    EXPECT_FALSE(ca.note.has_value());
}

TEST(CountryNotice, WithoutExtrasShowsHeadingParagraphAndClosingOnly)
{
    // The country words are shared by the process. After a reset they describe Canada, which the
    // heading below depends on.
    CountryVocabulary::reset();
    CountryUnavailable panel(QStringLiteral("an American sales tax return"));
    QStringList shown;
    for (QLabel* l : panel.findChildren<QLabel*>()) {
        // Labels without text are passed over, so the count covers only what a reader would see:
        // heading, paragraph and closing line.
        if (!l->text().isEmpty()) {
            shown << l->text();
        }
    }
    ASSERT_EQ(shown.size(), 3) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Not available for Canada books yet"));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("which is an American filing")));
    EXPECT_EQ(shown[2], panel.shown().closing);
}

TEST_F(CurrencyTest, CheckingForUpdatesOnlyTellsWhereTheyComeFrom)
{
    const qsizetype before = backend->exchanges().size();
    auto notice = checkForUpdatesNow(&window);
    const QString text =
        QStringLiteral("This copy updates from https://kavrobooks.com/public/KavroBooks.msix, "
                       "the download the website links to.");
    ASSERT_TRUE(kbtest::waitUntil([&] { return showsText(window, text); }));
    EXPECT_TRUE(showsText(window, QStringLiteral("Updates")));
    // The notice stays until it is closed, and its task ends only then.
    OverlayLayer::of(&window)->closeAll();
    kbtest::wait(std::move(notice));
    EXPECT_EQ(backend->exchanges().size(), before);
    // The address is a setting.
    kbtest::wait(kbtest::prefs().setString(kUpdateDownloadKey,
                                           QStringLiteral("http://127.0.0.1:9/KB.msix")));
    // The text is put together on each call, so a changed preference shows at once.
    EXPECT_EQ(updateNoticeText(),
              QStringLiteral("This copy updates from http://127.0.0.1:9/KB.msix, the download the "
                             "website links to."));
    // No update is ever offered, so the top bar's slot stays empty.
    AppUpdateButton slot;
    // With no button the widget asks for no space, so the bar around it does not show a gap.
    EXPECT_EQ(slot.button(), nullptr);
    EXPECT_EQ(slot.sizeHint(), QSize(0, 0));
}

} // namespace
