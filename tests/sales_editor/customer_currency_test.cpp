// The editor's customer block and document currency: the address cards' texts, the currency
// row's rules, the customer search field's option list, and the editor applying a currency and a
// customer's own currency against the books stand-in.
#include "books_backend/books_catalogue.h"
#include "books_backend/books_editor_customer.h"
#include "editor_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_customer_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_customer_search_field.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_wide_autocomplete.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace customer_block;

namespace {

RetailCustomer named(const QString& id, const QString& name)
{
    RetailCustomer c;
    c.id = id;
    c.name = name;
    return c;
}

} // namespace

// ---- address cards and the block's tooltip -------------------------------------------------

TEST(CustomerCards, WalkInAndNamedCustomersGetTheirFallbacksAndNotes)
{
    // A walk-in has no account, so both cards use counter wording and the billing card has no tax
    // note.
    const RetailCustomer walkIn = RetailCustomer::walkIn();
    const AddressCard walkBill = billingCard(walkIn);
    EXPECT_EQ(compactLine(walkBill), QStringLiteral("Walk-in — no account"));
    EXPECT_FALSE(walkBill.note.has_value());
    const AddressCard walkShip = shippingCard(walkIn);
    EXPECT_EQ(compactLine(walkShip), QStringLiteral("Collected at the counter"));
    EXPECT_FALSE(walkShip.accent);
    EXPECT_EQ(identityTooltip(walkIn), QStringLiteral("Click to choose the customer"));

    // Only an id and a name are set, so the cards must fall back. The tax note stays even with no
    // address on file.
    const RetailCustomer bare = named(QStringLiteral("7"), QStringLiteral("Emma Wilson"));
    const AddressCard bill = billingCard(bare);
    EXPECT_EQ(compactLine(bill), QStringLiteral("No address on file"));
    EXPECT_EQ(bill.note, QStringLiteral("Tax is charged for this address"));
    // The tooltip is the card's line and its note joined by a line break.
    EXPECT_EQ(compactTooltip(bill),
              QStringLiteral("No address on file\nTax is charged for this address"));
    EXPECT_EQ(compactTitle(bill), QStringLiteral("BILLING"));
    EXPECT_EQ(compactLine(shippingCard(bare)), QStringLiteral("Same as billing"));
    EXPECT_EQ(identityTooltip(bare),
              QStringLiteral("Click to change customer · double-click to edit Emma Wilson"));
}

TEST(CustomerCards, OnlyAShipToThatReallyDiffersIsMarked)
{
    RetailCustomer c = named(QStringLiteral("3"), QStringLiteral("Maya Thompson"));
    c.addressLine1 = QStringLiteral("12 Main St");
    c.city = QStringLiteral("Victoria");

    // Billing joins to "12 Main St, Victoria". Letter case and outer spaces are ignored in the
    // comparison, so this counts as the same address and gets no mark.
    c.shippingAddress = QStringLiteral("  12 MAIN ST, victoria ");
    AddressCard same = shippingCard(c);
    EXPECT_FALSE(same.note.has_value());
    EXPECT_FALSE(same.accent);

    // The line breaks become commas in the compact line, while the different place brings both the
    // note and the accent.
    c.shippingAddress = QStringLiteral("Dock 4\nPort Road\nNanaimo");
    const AddressCard other = shippingCard(c);
    EXPECT_EQ(other.note, QStringLiteral("Different from billing"));
    EXPECT_TRUE(other.accent);
    EXPECT_EQ(compactLine(other), QStringLiteral("Dock 4, Port Road, Nanaimo"));
    EXPECT_EQ(compactTitle(other), QStringLiteral("SHIPPING"));
}

// ---- currency rules ------------------------------------------------------------------------

TEST(CurrencyRules, RequestsFromTheRow)
{
    using Kind = CurrencyRequest::Kind;
    // upper is the code expected back, trimmed and in capitals. It is returned for refused
    // requests too.
    struct Case {
        const char* code;
        double rate;
        Kind kind;
        const char* upper;
    };
    // A blank code means the home currency whatever the rate says, so the 5 is dropped. A foreign
    // request needs exactly three letters and a rate above 0: EU, EURO and E1R fail on the code,
    // and EUR fails with 0 and with -1.5.
    const Case cases[] = {
        {"eur", 1350.5, Kind::foreign, "EUR"}, {" usd ", 1.37, Kind::foreign, "USD"},
        {"", 0, Kind::home, ""},               {"  ", 5, Kind::home, ""},
        {"eu", 1.2, Kind::refused, "EU"},      {"EURO", 1.2, Kind::refused, "EURO"},
        {"E1R", 1.2, Kind::refused, "E1R"},    {"EUR", 0, Kind::refused, "EUR"},
        {"EUR", -1.5, Kind::refused, "EUR"},
    };
    for (const Case& c : cases) {
        const CurrencyRequest r = currencyRequest(QString::fromUtf8(c.code), c.rate);
        EXPECT_EQ(r.kind, c.kind) << c.code << " " << c.rate;
        EXPECT_EQ(r.code, QString::fromUtf8(c.upper)) << c.code;
        // Only an accepted foreign request carries its rate; home and refused ones give 0.
        EXPECT_DOUBLE_EQ(r.rate, c.kind == Kind::foreign ? c.rate : 0) << c.code;
    }
}

TEST(CurrencyRules, RatesTotalsAndRescaling)
{
    // Grouping commas and outer spaces are accepted. Empty or unreadable text becomes 0, which
    // currencyRequest refuses for a foreign code, so a typing slip cannot turn into a rate.
    EXPECT_DOUBLE_EQ(parseRate(QStringLiteral("1,350.5")), 1350.5);
    EXPECT_DOUBLE_EQ(parseRate(QStringLiteral(" 1.25 ")), 1.25);
    EXPECT_DOUBLE_EQ(parseRate(QString()), 0);
    EXPECT_DOUBLE_EQ(parseRate(QStringLiteral("abc")), 0);

    // A whole rate keeps one decimal, and other rates show the digits they have.
    EXPECT_EQ(rateShown(1), QStringLiteral("1.0"));
    EXPECT_EQ(rateShown(1.3521), QStringLiteral("1.3521"));
    EXPECT_EQ(rateShown(1350.5), QStringLiteral("1350.5"));

    // The rate is home money per foreign unit, so the foreign total divides: 100 / 1.25 = 80.
    EXPECT_EQ(foreignTotal(QStringLiteral("EUR"), 100, 1.25), QStringLiteral("EUR 80.00"));
    // The symbol is shared by all formatting, so it is set here for the $100.00 in the note.
    RetailFmt::symbol = QStringLiteral("$");
    EXPECT_EQ(foreignNote(QStringLiteral("EUR"), 100, 1.25),
              QStringLiteral("Prices are entered in EUR. The books carry $100.00 at 1.25; a "
                             "payment at another rate books the exchange gain or loss."));

    EXPECT_TRUE(rescales(true, 1.25, 1.5));
    // Stored prices are in home money. 12.5 at 1.25 reads as 10 in the document, and 10 at the new
    // rate of 1.5 is 15, so the customer sees the same price.
    EXPECT_DOUBLE_EQ(rescaledPrice(12.5, 1.25, 1.5), 15.0);
    EXPECT_FALSE(rescales(false, 0, 1.5));          // home → foreign keeps stored prices
    EXPECT_FALSE(rescales(true, 1.25, 1.25 + 1e-12)); // no real move

    EXPECT_EQ(customerCurrency(QStringLiteral(" usd ")), QStringLiteral("USD"));
    // NUL has three letters and is still refused, as is the word null, so length alone does not
    // make a currency.
    EXPECT_EQ(customerCurrency(QStringLiteral("NUL")), QString());
    EXPECT_EQ(customerCurrency(QStringLiteral("null")), QString());
    EXPECT_EQ(customerCurrency(QStringLiteral("US")), QString());
    EXPECT_EQ(customerCurrency(QVariant()), QString());
}

// ---- the search field's option list --------------------------------------------------------

namespace {

// Ids start at 101 and the numbers are padded to two digits, so row 5 is id 105 and "Customer 05".
// The mobile is the text "null", not a missing value.
QList<QVariantMap> customerRows(int count)
{
    QList<QVariantMap> rows;
    for (int i = 1; i <= count; ++i) {
        rows.append(QVariantMap{{QStringLiteral("id"), 100 + i},
                                {QStringLiteral("name"),
                                 QStringLiteral("Customer %1").arg(i, 2, 10, QLatin1Char('0'))},
                                {QStringLiteral("city"), QStringLiteral("Victoria")},
                                {QStringLiteral("mobile"), QStringLiteral("null")}});
    }
    return rows;
}

// Reduces the options to plain strings, with markers for the two fixed entries, so that a test can
// compare the whole list and its order at once.
QStringList names(const QList<QJsonObject>& options)
{
    QStringList out;
    for (const QJsonObject& o : options) {
        out << (customer_search::isWalkInOption(o)        ? QStringLiteral("<walk-in>")
                : customer_search::isNewCustomerOption(o) ? QStringLiteral("<new>")
                                                          : customer_search::optionText(o));
    }
    return out;
}

} // namespace

TEST(CustomerSearchOptions, EveryoneUpToSixtyBetweenWalkInAndNewCustomer)
{
    // 75 rows are more than the list shows, so the cap can be seen.
    const QList<QVariantMap> rows = customerRows(75);
    // Focus on a named customer: the shown name counts as an empty query.
    for (const QString& text : {QString(), QStringLiteral("Customer 05"),
                                QStringLiteral("  customer 05 ")}) {
        // The second argument is the name the field shows. Text equal to it, apart from case and
        // outer spaces, does not filter; otherwise focusing the field would list only the current
        // customer.
        const QStringList got =
            names(customer_search::options(text, QStringLiteral("Customer 05"), rows));
        // 60 customers and the two fixed entries.
        ASSERT_EQ(got.size(), 62) << text.toStdString();
        EXPECT_EQ(got.first(), QStringLiteral("<walk-in>"));
        EXPECT_EQ(got.at(1), QStringLiteral("Customer 01"));
        // The walk-in holds index 0, so index 60 is the sixtieth customer and the last before the
        // new-customer entry.
        EXPECT_EQ(got.at(60), QStringLiteral("Customer 60"));
        EXPECT_EQ(got.last(), QStringLiteral("<new>"));
    }
    // Typing filters (every word anywhere); nothing loaded yet still offers the fixed entries.
    EXPECT_EQ(names(customer_search::options(QStringLiteral("customer 7"), QString(), rows)),
              (QStringList{QStringLiteral("<walk-in>"), QStringLiteral("Customer 07"),
                           QStringLiteral("Customer 17"), QStringLiteral("Customer 27"),
                           QStringLiteral("Customer 37"), QStringLiteral("Customer 47"),
                           QStringLiteral("Customer 57"), QStringLiteral("Customer 67"),
                           QStringLiteral("Customer 70"),
                           QStringLiteral("Customer 71"), QStringLiteral("Customer 72"),
                           QStringLiteral("Customer 73"), QStringLiteral("Customer 74"),
                           QStringLiteral("Customer 75"), QStringLiteral("<new>")}));
    // With no rows and a query that matches nothing, the walk-in and new-customer entries are
    // still offered.
    EXPECT_EQ(names(customer_search::options(QStringLiteral("x"), QString(), {})),
              (QStringList{QStringLiteral("<walk-in>"), QStringLiteral("<new>")}));
}

TEST(CustomerSearchOptions, PhonesWordsAndCompanies)
{
    // The three plain customers also live in Victoria, so "dana victoria" can single out one row
    // only if both words have to match.
    QList<QVariantMap> rows = customerRows(3);
    // A company is listed under its business name, but its contact's own name, phone and city must
    // still find it.
    rows.append(QVariantMap{{QStringLiteral("id"), 200},
                            {QStringLiteral("name"), QStringLiteral("Dana Whitfield")},
                            {QStringLiteral("supplier_business_name"),
                             QStringLiteral("Harbourline Imports")},
                            {QStringLiteral("is_company"), 1},
                            {QStringLiteral("mobile"), QStringLiteral("2065550178")},
                            {QStringLiteral("city"), QStringLiteral("Seattle")}});
    rows.append(QVariantMap{{QStringLiteral("id"), 201},
                            {QStringLiteral("name"), QStringLiteral("Dana Brook")},
                            {QStringLiteral("city"), QStringLiteral("Victoria")}});
    // The stored phone is 2065550178, so the dashes and spaces in a query must not stop a match.
    // "whitfield seattle" takes one word from the name and one from the city, and the row still
    // appears under its company name.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"206-555-0178", {QStringLiteral("Harbourline Imports")}},
        {"206 555 0178", {QStringLiteral("Harbourline Imports")}},
        {"dana victoria", {QStringLiteral("Dana Brook")}},
        {"harbourline", {QStringLiteral("Harbourline Imports")}},
        {"whitfield seattle", {QStringLiteral("Harbourline Imports")}},
    };
    for (const auto& c : cases) {
        QStringList expected{QStringLiteral("<walk-in>")};
        expected << c.expected << QStringLiteral("<new>");
        EXPECT_EQ(names(customer_search::options(QString::fromUtf8(c.query), QString(), rows)),
                  expected)
            << c.query;
    }
    // The walk-in leaves the box empty and is named in the hint instead, so there is no text to
    // delete before searching.
    EXPECT_EQ(customer_search::shownFor(RetailCustomer::walkIn()), QString());
    EXPECT_EQ(customer_search::hintFor(RetailCustomer::walkIn()),
              QStringLiteral("Walk-In Customer — search name, phone, email or company…"));
    EXPECT_EQ(customer_search::hintFor(named(QStringLiteral("3"), QStringLiteral("Maya"))),
              QStringLiteral("Search customer…"));
}

// ---- the editor against the stand-in -------------------------------------------------------

namespace {

// Gives each test an editor opened on a fresh fixture, and takes it down before the base fixture
// goes.
class EditorCustomer : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before an editor is opened on a half-built fixture.
        if (!HasFatalFailure()) {
            openEditor();
        }
    }
    void TearDown() override
    {
        // The editor goes first, while what the base fixture set up is still there.
        editor.reset();
        // The row source belongs to the class and not to one field, so a source left in place
        // would feed the next test's editor.
        RetailCustomerSearchField::setRowSourceForTest({});
        EditorTest::TearDown();
    }

    // Enters the item code as a search and waits for the line to appear in the editor, since the
    // tests read the first line straight afterwards.
    void addBread()
    {
        kbtest::wait(editor->_onSearchSubmitted(QStringLiteral("BRD-1")));
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
    }
};

} // namespace

TEST_F(EditorCustomer, ARateChangeKeepsPricesAsTheyReadInTheDocumentCurrency)
{
    addBread();
    // A reference into the editor's own checkout, so it shows each change made through the editor.
    RetailCheckout& slot = *editor->_checkout;
    kbtest::wait(editor->_setCurrency(QStringLiteral("EUR"), 1.25));
    ASSERT_EQ(slot.currency, QStringLiteral("EUR"));
    // Home → foreign leaves the stored price alone.
    EXPECT_DOUBLE_EQ(editor->_lines.value(0).unitPrice, 5);
    // The price change is addressed to the line by its serial, not by its position.
    const qint64 serial = editor->_lines.value(0).serial;
    kbtest::wait(slot.applyLinePrice(serial, 12.5));
    // The price was set on the checkout directly, so the editor's lines must be reloaded before
    // they show it.
    kbtest::wait(editor->_refreshCart());
    ASSERT_DOUBLE_EQ(editor->_lines.value(0).unitPrice, 12.5);

    // Same currency at a new rate: 12.5 / 1.25 is 10 euros, and 10 × 1.5 makes the stored price
    // 15.
    kbtest::wait(editor->_setCurrency(QStringLiteral("EUR"), 1.5));
    EXPECT_DOUBLE_EQ(slot.currencyRate, 1.5);
    EXPECT_DOUBLE_EQ(editor->_lines.value(0).unitPrice, 15.0);
    // The newest rate is the one remembered for the currency.
    EXPECT_DOUBLE_EQ(*kbtest::prefs().getDouble(QStringLiteral("fx_last_rate_EUR")), 1.5);
}

// Takes one document through a typed currency, two refusals, the return to home and the reopened
// row. The steps build on each other: the refusals are judged by the euros and the 1350.5 that the
// first step set.
TEST_F(EditorCustomer, TheRowAppliesATypedCurrencyAndRefusesASlipWithoutLeavingIt)
{
    // Set before the row is built, so that the row comes with its boxes.
    editor->_fxOpen = true;
    QWidget* row = editor->_currencyRow();
    auto* code = row->findChild<QLineEdit*>(QStringLiteral("fx_code"));
    auto* rate = row->findChild<QLineEdit*>(QStringLiteral("fx_rate"));
    auto* apply = row->findChild<QToolButton*>(QStringLiteral("fx_apply"));
    ASSERT_TRUE(code && rate && apply);
    // Emptied first, so that the typed letters are the whole code.
    code->clear();
    QTest::keyClicks(code, QStringLiteral("eur"));
    // Typed in small letters, the code is already in capitals in the box, before it is applied.
    EXPECT_EQ(code->text(), QStringLiteral("EUR"));
    QTest::keyClicks(rate, QStringLiteral("1,350.5"));
    apply->click();
    // The click only starts the change, so the test polls until the checkout has it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_checkout->currency == "EUR"; }));
    EXPECT_DOUBLE_EQ(editor->_checkout->currencyRate, 1350.5);
    EXPECT_DOUBLE_EQ(*kbtest::prefs().getDouble(QStringLiteral("fx_last_rate_EUR")), 1350.5);
    EXPECT_FALSE(editor->_fxError.has_value());
    delete row;

    // A two-letter code, and then an empty rate: the document stays in euros and the row says so.
    for (const auto& [typedCode, typedRate] :
         {std::pair{QStringLiteral("eu"), 1.3}, std::pair{QStringLiteral("USD"), 0.0}}) {
        // The first pair has a good rate with a bad code, the second a good code with no rate, so
        // each half of the rule is refused on its own.
        kbtest::wait(editor->_setCurrency(typedCode, typedRate));
        EXPECT_EQ(editor->_checkout->currency, QStringLiteral("EUR"));
        EXPECT_DOUBLE_EQ(editor->_checkout->currencyRate, 1350.5);
        // The error is looked for in a row built after the refusal; the earlier row has been
        // deleted.
        QWidget* again = editor->_currencyRow();
        auto* error = again->findChild<QLabel*>(QStringLiteral("fx_error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->text(),
                  QStringLiteral("Currency not changed — enter a 3-letter code and a rate above 0."));
        delete again;
    }

    // The cross empties the boxes, returns to the home currency and closes the row.
    QWidget* open = editor->_currencyRow();
    auto* home = open->findChild<QToolButton*>(QStringLiteral("fx_home"));
    ASSERT_TRUE(home);
    home->click();
    // Waits for the row to close before reading what the cross left behind.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !editor->_fxOpen; }));
    EXPECT_TRUE(editor->_checkout->currency.isEmpty());
    EXPECT_TRUE(editor->_fxCodeText.isEmpty());
    EXPECT_TRUE(editor->_fxRateText.isEmpty());
    EXPECT_FALSE(editor->_fxError.has_value());
    delete open;

    // Closed again: pressing "Bill in another currency" offers USD.
    QWidget* closed = editor->_currencyRow();
    auto* billIn = closed->findChild<QPushButton*>(QStringLiteral("fx_open"));
    ASSERT_TRUE(billIn);
    billIn->click();
    EXPECT_TRUE(editor->_fxOpen);
    // USD is only put in the box here; this press applies no currency.
    EXPECT_EQ(editor->_fxCodeText, QStringLiteral("USD"));
    delete closed;
}

TEST_F(EditorCustomer, AForeignDocumentShowsItsTotalInTheDocumentCurrency)
{
    addBread();
    kbtest::wait(editor->_setCurrency(QStringLiteral("EUR"), 1.25));
    QWidget* row = editor->_currencyRow();
    auto* note = row->findChild<QLabel*>(QStringLiteral("fx_note"));
    ASSERT_TRUE(note);
    // The expected text is built from the editor's own total, so this test does not depend on how
    // the bread is taxed. The wording itself is checked in CurrencyRules.
    EXPECT_EQ(note->text(), foreignNote(QStringLiteral("EUR"), editor->_grandTotal(), 1.25));
    QWidget* total = row->findChild<QWidget*>(QStringLiteral("fx_total"));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->findChild<QLabel*>(QStringLiteral("label"))->text(),
              QStringLiteral("Total in EUR"));
    // The same total divided by the rate, checked as text like the note.
    EXPECT_EQ(total->findChild<QLabel*>(QStringLiteral("value"))->text(),
              foreignTotal(QStringLiteral("EUR"), editor->_grandTotal(), 1.25));
    // The boxes take the document's currency when they are empty.
    EXPECT_EQ(row->findChild<QLineEdit*>(QStringLiteral("fx_rate"))->text(),
              QStringLiteral("1.25"));
    delete row;
}

TEST_F(EditorCustomer, PickingACustomerBillsInTheirCurrencyAndAHomeCustomerUndoesIt)
{
    // Only the id and name are given here, so the currency has to come from the contact's record
    // in the books.
    RetailCustomer usd = named(QString::number(books::kDemoUsdCustomerId),
                               QStringLiteral("Dana Whitfield"));
    kbtest::wait(editor->_customerPicked(usd));
    EXPECT_EQ(editor->_customer.name, QStringLiteral("Dana Whitfield"));
    EXPECT_EQ(editor->_checkout->currency, QStringLiteral("USD"));
    // The rate is filled in without being typed, and the toast tells the user where to change it.
    EXPECT_DOUBLE_EQ(editor->_checkout->currencyRate, 1.37);
    EXPECT_TRUE(editor->_fxOpen);
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Dana Whitfield is billed in USD — at 1.37 for this date. Change it "
                             "on the right if the bank gave another."));
    // A rate found for the customer is remembered just like a typed one.
    EXPECT_DOUBLE_EQ(*kbtest::prefs().getDouble(QStringLiteral("fx_last_rate_USD")), 1.37);

    // The walk-in keeps the currency; a customer billed at home brings the document back.
    kbtest::wait(editor->_customerPicked(RetailCustomer::walkIn()));
    EXPECT_EQ(editor->_checkout->currency, QStringLiteral("USD"));
    kbtest::wait(editor->_customerPicked(named(QStringLiteral("3"), QStringLiteral("Avery Chen"))));
    // An empty currency with a rate of 0 is how the checkout holds a document in home money.
    EXPECT_TRUE(editor->_checkout->currency.isEmpty());
    EXPECT_DOUBLE_EQ(editor->_checkout->currencyRate, 0);
}

TEST_F(EditorCustomer, ACustomerWhoseRateIsUnknownAsksForOne)
{
    // The stand-in knows no rate for GBP and nothing is remembered.
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("fx_last_rate_GBP")));
    // Copies the demo contact and changes only its currency. The small letters check that the code
    // is put in capitals before it reaches the row.
    QJsonObject record = *backend->catalogue().contactById(books::kDemoUsdCustomerId);
    record.insert(QStringLiteral("currency_code"), QStringLiteral("gbp"));
    // Answers this one contact's path, so the editor reads the changed record when the customer is
    // picked.
    backend->setAnswer(QStringLiteral("contactapi/") + QString::number(books::kDemoUsdCustomerId),
                       books::Answer::json(200, QJsonObject{{"data", QJsonArray{record}}}));
    kbtest::wait(editor->_customerPicked(named(QString::number(books::kDemoUsdCustomerId),
                                               QStringLiteral("Dana Whitfield"))));
    // Without a rate the document stays in home money, and the row opens with the code filled in
    // and the rate left for the user.
    EXPECT_TRUE(editor->_checkout->currency.isEmpty());
    EXPECT_TRUE(editor->_fxOpen);
    EXPECT_EQ(editor->_fxCodeText, QStringLiteral("GBP"));
    EXPECT_TRUE(editor->_fxRateText.isEmpty());
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Dana Whitfield is billed in GBP. Enter the exchange rate on the "
                             "right."));
}

TEST_F(EditorCustomer, TheWalkInHasNothingToEdit)
{
    // With no customer chosen, editing ends in a toast that says what to do first.
    kbtest::wait(editor->_editCustomer());
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Choose a customer first — a walk-in has nothing to edit."));
    auto* link = editor->findChild<QPushButton*>(QStringLiteral("customer_edit_link"));
    ASSERT_TRUE(link);
    // The link exists but is hidden, while the balance chip is not there at all. isHidden reads
    // the widget's own flag, so it does not depend on the window being on screen.
    EXPECT_TRUE(link->isHidden());
    EXPECT_FALSE(editor->findChild<QWidget*>(QStringLiteral("customer_balance_chip")));
}

TEST_F(EditorCustomer, TheSearchFieldPicksTheWalkInAndForgetsTheStoredCustomer)
{
    // Three fixed rows take the place of the field's usual source; TearDown clears it.
    RetailCustomerSearchField::setRowSourceForTest([]() -> QCoro::Task<QList<QVariantMap>> {
        co_return customerRows(3);
    });
    kbtest::wait(editor->_customerPicked(named(QStringLiteral("3"), QStringLiteral("Avery Chen"))));
    // Written by hand so that there is a stored customer for the walk-in to clear.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), QStringLiteral("3")));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_name"),
                                           QStringLiteral("Avery Chen")));
    auto* field = editor->findChild<RetailCustomerSearchField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->field()->text(), QStringLiteral("Avery Chen"));
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("customer_edit_link"))->isHidden());

    // Hands the field the walk-in entry itself, as if it had been chosen from the list.
    kbtest::wait(field->_pick(customer_search::walkInOption()));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_customer.isWalkIn(); }));
    // The "x" fallback separates a key that was emptied from one that is missing: the key must be
    // there and hold an empty string.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_id")).value_or("x"), QString());
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_name")).value_or("x"), QString());
    EXPECT_EQ(field->field()->text(), QString());
    EXPECT_EQ(field->field()->placeholderText(),
              QStringLiteral("Walk-In Customer — search name, phone, email or company…"));
}

TEST(CustomerSearchFieldWidget, FocusSelectsTheNameTypingFiltersAndLeavingPutsItBack)
{
    RetailCustomerSearchField::setRowSourceForTest([]() -> QCoro::Task<QList<QVariantMap>> {
        co_return customerRows(75);
    });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QList<RetailCustomer> picked;
    // Matches the fourth generated row, whose id is 104.
    RetailCustomer avery = named(QStringLiteral("104"), QStringLiteral("Customer 04"));
    auto* search = new RetailCustomerSearchField(
        avery, [&](const RetailCustomer& c) { picked.append(c); });
    // Gives the focus somewhere to go when the search field is left.
    auto* other = new QLineEdit;
    // The layout makes both fields children of the window, which deletes them when it goes out of
    // scope.
    layout->addWidget(search);
    layout->addWidget(other);
    window.show();
    // Focus only works in an active window, and the steps below depend on it.
    QApplication::setActiveWindow(&window);
    // The rows arrive from a coroutine, so typing before they are in would filter an empty list.
    ASSERT_TRUE(kbtest::waitUntil([&] { return search->rows().size() == 75; }));

    QLineEdit* field = search->field();
    EXPECT_EQ(field->text(), QStringLiteral("Customer 04"));
    field->setFocus();
    // With the whole name selected, the first key typed replaces it, so the query is exactly
    // "customer 7".
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->selectedText() == field->text(); }));

    QTest::keyClicks(field, QStringLiteral("customer 7"));
    // Thirteen names match, 07 to 67 in tens and 70 to 75, and the two fixed entries make 15.
    ASSERT_TRUE(kbtest::waitUntil([&] { return search->autocomplete()->options().size() == 15; }));
    EXPECT_TRUE(customer_search::isWalkInOption(search->autocomplete()->options().first()));
    EXPECT_TRUE(customer_search::isNewCustomerOption(search->autocomplete()->options().last()));

    other->setFocus();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !field->hasFocus(); }));
    // Leaving without a choice drops the typed query and restores the current customer's name.
    EXPECT_EQ(field->text(), QStringLiteral("Customer 04"));
    // A new customer from the editor shows while the field is not being typed in.
    search->setCustomer(named(QStringLiteral("105"), QStringLiteral("Customer 05")));
    EXPECT_EQ(field->text(), QStringLiteral("Customer 05"));
    // The callback is for a choice made in the list: typing, leaving the field and setCustomer
    // must not call it.
    EXPECT_TRUE(picked.isEmpty());
    // This test has no fixture to clear the shared source, so it does so itself.
    RetailCustomerSearchField::setRowSourceForTest({});
}
