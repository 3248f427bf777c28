// The purchase editor's screen: the vendor card and its rules, the header band of an edited
// document with its way back and its steps to the neighbouring bills, the rail's Document card
// and save buttons, and the workspace building the editor for its three sub-tabs.
#include "purchase_fixture.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_editor_screen.h"
#include "retail/purchases/purchase_line_table.h"
#include "retail/purchases/purchase_window_hooks.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_workspace.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "retail/services/books_access.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_mode.h"
#include "widgets/overlay_layer.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace {

using purchasetest::exec;
namespace demo = books::purchasedemo;

// Stands in for a database or server row. Values keep the type they are given, which lets the
// tests mix numbers, text and null for the same column.
QVariantMap row(std::initializer_list<std::pair<QString, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values) {
        map.insert(key, value);
    }
    return map;
}

// Rows may hold padded text, a null, or the word "null" as text. Values are trimmed and both kinds
// of null are dropped before joining, so no stray comma or dot is left: with "null" as the mobile,
// the contact line is just the email.
TEST(PurchaseScreenRules, SupplierSummaryCleansEveryValue)
{
    const SupplierInfo full =
        supplierInfoOf(row({{"address_line_1", " 12 Mill Rd "},
                            {"address_line_2", "null"},
                            {"city", "Langley"},
                            {"state", "BC"},
                            {"zip_code", QVariant()},
                            {"country", "Canada"},
                            {"supplier_business_name", "Fraser Valley Bakery"},
                            {"mobile", "604-555-0101"},
                            {"email", "orders@fvb.test"},
                            {"tax_number", "GST 12345"}}));
    EXPECT_EQ(full.address, "12 Mill Rd, Langley, BC, Canada");
    EXPECT_EQ(full.company, "Fraser Valley Bakery");
    EXPECT_EQ(full.contactLine, "604-555-0101   ·   orders@fvb.test");
    EXPECT_EQ(full.taxNumber, "GST 12345");

    const SupplierInfo emailOnly = supplierInfoOf(row({{"email", "a@b.test"}, {"mobile", "null"}}));
    EXPECT_EQ(emailOnly.contactLine, "a@b.test");
    EXPECT_TRUE(emailOnly.address.isEmpty());
    EXPECT_TRUE(emailOnly.company.isEmpty());
}

// A term is offered only if the document has none and the supplier's number is a whole number
// above 0. Text "30" and the number 2.0 are both read, and a missing type means days. "30.5" is
// refused, not cut to 30, and a document already at 15 keeps its term.
TEST(PurchaseScreenRules, SupplierTermOnlyFillsADocumentWithoutOne)
{
    const PayTerm none;
    const std::optional<PayTerm> thirty =
        purchase_screen::supplierTerm(row({{"pay_term_number", "30"}}), none);
    ASSERT_TRUE(thirty);
    EXPECT_EQ(thirty->number, 30);
    EXPECT_EQ(thirty->type, "days");
    EXPECT_FALSE(thirty->termsId);
    EXPECT_TRUE(thirty->termsName.isEmpty());
    EXPECT_EQ(purchase_screen::supplierTerm(
                  row({{"pay_term_number", 2.0}, {"pay_term_type", "months"}}), none)
                  ->type,
              "months");

    PayTerm present;
    present.number = 15;
    EXPECT_FALSE(purchase_screen::supplierTerm(row({{"pay_term_number", "30"}}), present));
    for (const QVariant& unusable : {QVariant("0"), QVariant(""), QVariant("30.5"), QVariant()}) {
        EXPECT_FALSE(purchase_screen::supplierTerm(row({{"pay_term_number", unusable}}), none))
            << unusable.toString().toStdString();
    }
}

// The three amounts are paid, still owed and total. Differences under half a cent are ignored at
// both ends: 0.004 paid still reads as unpaid, and 0.004 owed still reads as paid in full. With
// the first argument true, the wording no longer follows the amounts.
TEST(PurchaseScreenRules, BandSubtitleFollowsWhatWasPaid)
{
    EXPECT_TRUE(purchase_screen::editBandSubtitle(false, 0.004, 99.996, 100)
                    .startsWith("Unpaid — edit freely."));
    EXPECT_EQ(purchase_screen::editBandSubtitle(false, 99.996, 0.004, 100),
              "Paid in full ($100.00) — a change here reopens the balance on this vendor account.");
    EXPECT_EQ(purchase_screen::editBandSubtitle(false, 40, 60, 100),
              "Paid $40.00 of $100.00 — edits adjust the balance owed; stock follows the "
              "quantities you save.");
    EXPECT_TRUE(
        purchase_screen::editBandSubtitle(true, 40, 60, 100).startsWith("Nothing received"));
}

// The rows run from newest to oldest, so a step of 1 goes to an older bill and -1 to a newer one.
// Ids are compared as text, which is why the number 9 and the string "5" both work.
TEST(PurchaseScreenRules, NeighboursAreBillsOnlyAndStopAtTheEnds)
{
    const QVariantList listed{row({{"id", 9}, {"type", "purchase"}}),
                              row({{"id", 8}, {"type", "purchase_return"}}),
                              row({{"id", 7}}), // no type: a bill
                              QVariant("not a row"), row({{"id", "5"}, {"type", "purchase"}})};
    const QList<QVariantMap> bills = purchase_screen::billRows(listed);
    // Five entries leave three bills: the return and the entry that is not a map are dropped.
    ASSERT_EQ(bills.size(), 3);
    EXPECT_EQ(purchase_screen::adjacentBillId(bills, "9", 1), "7"); // the return is skipped
    EXPECT_EQ(purchase_screen::adjacentBillId(bills, "7", 1), "5");
    EXPECT_EQ(purchase_screen::adjacentBillId(bills, "7", -1), "9");
    EXPECT_FALSE(purchase_screen::adjacentBillId(bills, "9", -1)); // the newest has no newer
    EXPECT_FALSE(purchase_screen::adjacentBillId(bills, "5", 1));  // the oldest has no older
    EXPECT_FALSE(purchase_screen::adjacentBillId(bills, "4", 1));  // not among the rows
}

// Busy overrides all other wording, so the button shows no amount while saving. Only bills end in
// "due" or "paid"; an order shows the bare total even when onCredit is set.
TEST(PurchaseScreenRules, SaveButtonWordingAndStockNote)
{
    struct Case {
        bool isPo, editing, busy, onCredit;
        const char* label;
    };
    const Case cases[] = {
        {false, false, false, true, "Save Bill — $1,234.50 due"},
        {false, true, false, false, "Save Bill — $1,234.50 paid"},
        {true, false, false, true, "Create PO — $1,234.50"},
        {true, true, false, true, "Save PO — $1,234.50"},
        {false, false, true, true, "Saving…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(purchase_screen::saveLabel(c.isPo, c.editing, c.busy, c.onCredit, 1234.5),
                  QString::fromUtf8(c.label));
    }
    // The order flag is looked at before the status: with "received" in both calls, only the flag
    // changes the note.
    EXPECT_TRUE(purchase_screen::stockNote(true, "received").startsWith("A PO moves NO stock"));
    EXPECT_TRUE(purchase_screen::stockNote(false, "received").startsWith("Saving puts these"));
    EXPECT_TRUE(purchase_screen::stockNote(false, "pending").startsWith("A Pending bill"));
    EXPECT_EQ(party_words::supplierWordCap(), "Vendor");
}

// ---- the screen -------------------------------------------------------------------------------

class PurchaseScreen : public purchasetest::PurchaseBooksTest {
protected:
    // The base fixture goes first, since the backend is used right after it. The bill being edited
    // and the window mode live outside the fixture, so they are reset here or one test would start
    // with what another left behind.
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        signInAs(QStringLiteral("admin@demo.test"));
        RetailPurchaseEditing::instance().clear();
        RetailWindowMode::set(false);
        nav.go(RetailModule::purchases, QStringLiteral("purchase_invoices"));
        // The two vendors differ where the tests need it: 403 has an address, an email and a tax
        // number but no term, while 401 has a 15-day term and nothing to show on the card. Their
        // deleted_at holds the word 'null' as text.
        exec(QStringLiteral(
            "INSERT INTO contacts (id, business_id, type, name, supplier_business_name, mobile, "
            "email, tax_number, address_line_1, city, pay_term_number, pay_term_type, "
            "deleted_at) VALUES "
            "(403, 1, 'supplier', 'Fraser Valley Bakery', 'Fraser Valley Bakery Ltd', NULL, "
            "'orders@fvb.test', 'GST 778', '12 Mill Rd', 'Langley', NULL, NULL, 'null'), "
            "(401, 1, 'supplier', 'Pacific Bean Roasters', NULL, NULL, NULL, NULL, NULL, NULL, "
            "15, 'days', 'null')"));
        // The window is shown before any screen is built because isVisible() is true only when all
        // parent widgets are visible too.
        window.resize(1700, 1000);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }
    // The screen was given pointers to nav and window, so it is deleted while both still exist. If
    // a test never opened one, the pointer is null and delete does nothing.
    void TearDown() override
    {
        delete screen;
        RetailPurchaseEditing::instance().clear();
        PurchaseBooksTest::TearDown();
    }
    // Rights are dropped and loaded again for the new user, and the wait makes sure they are in
    // place on return. Call it before open(), so that the screen is built with the rights of that
    // user.
    void signInAs(const QString& login)
    {
        retailtest::storeSignedInUser(login);
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
    }
    // Builds a new document, or an edit when a document is given. The previous screen is deleted
    // first, so widget pointers and state taken from it must not be used after a second call.
    PurchaseEditorScreen* open(bool isPo, std::optional<QVariantMap> document = std::nullopt)
    {
        delete screen;
        PurchaseEditorArgs args;
        args.isPo = isPo;
        args.document = std::move(document);
        screen = new PurchaseEditorScreen(args, &nav, &window);
        screen->resize(window.size());
        screen->show();
        // Unsaved work is judged against _savedFingerprint, so a test that typed before it was set
        // would have nothing to be compared with. EXPECT is used because ASSERT cannot return from
        // a function that has a result.
        if (screen->state()->_isEdit()) {
            // Loading reads the local catalogue first; the edit counts as saved once shown.
            EXPECT_TRUE(kbtest::waitUntil([&] { return st()->_savedFingerprint.has_value(); }));
        }
        settle();
        return screen;
    }
    // Runs two rounds, so that work queued during the first is also done before a test reads a
    // label.
    void settle()
    {
        kbtest::processEvents();
        kbtest::processEvents();
    }
    // Valid only after open(), and only until the next one.
    _PurchaseEditorScreenState* st() const { return screen->state(); }
    // Searches the whole tree below the screen and gives nullptr when nothing of that type has the
    // name. Tests rely on this to show that a control is absent, so a misspelt name would make
    // such a check pass for nothing.
    template <typename T = QWidget> T* named(const QString& name) const
    {
        return screen->findChild<T*>(name);
    }
    // The fallback text turns a missing tile into a readable mismatch instead of a null pointer
    // crash.
    QString tileValue(const QString& key) const
    {
        auto* tile = named<RailDocTile>(key);
        return tile ? tile->valueLabel()->text() : QStringLiteral("<no tile>");
    }
    // Puts a line straight into the state, without the search field. The change runs inside
    // _setState so that the screen rebuilds and the totals follow; the quantity is left as a new
    // line has it.
    void addLine(double cost, const QString& name = QStringLiteral("Oven"))
    {
        auto line = std::make_shared<_PLine>(21, 53, name, QStringLiteral("BC-1"), false);
        line->costCtrl.set(QString::number(cost, 'f', 2));
        st()->_setState([&] { st()->_lines.append(line); });
        settle();
    }

    QWidget window;
    RetailNavState nav;
    PurchaseEditorScreen* screen = nullptr;
};

// Follows a new bill from empty to ready to save. The vendor is first missing, then known only by
// id and name, then completed from the contacts table, and the card and buttons are read at each
// stage.
TEST_F(PurchaseScreen, NewBillHeadingsVendorCardAndSaveButtons)
{
    open(false);
    EXPECT_EQ(screen->headerBand(), nullptr);
    EXPECT_NE(named("pe-bill-or-credit"), nullptr);
    EXPECT_EQ(screen->refField()->placeholderText(), "e.g. D342609815");
    EXPECT_EQ(named<QLabel>("pe-vendor-address")->text(), "Pick a vendor first");
    EXPECT_EQ(screen->lineTable()->view()->minimumWidth(), 1214);
    // Without a vendor, editing only shows a message and the task finishes, so it can be waited
    // for directly.
    kbtest::wait(screen->_editSupplier());
    EXPECT_EQ(screen->lastToast(), "Choose a vendor first — there is nothing to edit yet.");

    // "Credit" hands over to the vendor-credit page and the switch stays on Bill.
    named<QPushButton>("pe-segment-credit")->click();
    EXPECT_EQ(nav.topDrill().title(), "Credits");
    EXPECT_TRUE(named<QPushButton>("pe-segment-bill")->isChecked());
    // Takes the credit page off again, so the rest of the test runs with the editor in front.
    nav.popAllDrill();

    // Lines but no vendor: none of the three buttons runs.
    addLine(1234.5);
    for (const char* key : {"pe-save", "pe-save-new", "pe-save-duplicate"}) {
        ASSERT_NE(named<QPushButton>(key), nullptr) << key;
        EXPECT_FALSE(named<QPushButton>(key)->isEnabled()) << key;
    }
    EXPECT_EQ(named<QPushButton>("pe-save")->text(), "Save Bill — $1,234.50 due");

    // A vendor without a term or an address: the term stays, the card says so.
    screen->_setSupplier(row({{"id", 403}, {"name", "Fraser Valley Bakery"}}));
    settle();
    EXPECT_TRUE(named<QPushButton>("pe-save")->isEnabled());
    // Contact 403 has no term, so the document keeps its default wording.
    EXPECT_EQ(tileValue("pe-tile-terms"), "On receipt");
    EXPECT_EQ(named<QLabel>("pe-vendor-address")->text(), "No address on file");
    // A short row (as a document read gives) is completed from the till's contacts.
    kbtest::wait(screen->_loadSupplierDetail(QStringLiteral("403")));
    settle();
    // The address comes from the row stored in SetUp, with its empty state and country left out.
    // The name stays the contact's own and is not replaced by the business name ending in "Ltd".
    EXPECT_EQ(named<QLabel>("pe-vendor-address")->text(), "12 Mill Rd, Langley");
    EXPECT_EQ(st()->_supplierName, "Fraser Valley Bakery");
    EXPECT_EQ(named<QLabel>("pe-vendor-tax")->text(), "Tax No. GST 778");
    EXPECT_TRUE(named<QLabel>("pe-vendor-contact")->toolTip() == "orders@fvb.test");

    // Paid at entry, the button says so.
    st()->_setState([&] { st()->_payMethod = QStringLiteral("cash"); });
    settle();
    // Choosing a payment method is enough to turn "due" into "paid"; the amount stays the same.
    EXPECT_EQ(named<QPushButton>("pe-save")->text(), "Save Bill — $1,234.50 paid");
    EXPECT_TRUE(named<QLabel>("pe-stock-note")->text().startsWith("Saving puts these"));
}

// The rule that supplierTerm applies is checked here through the screen, with three vendors picked
// one after another. The first sets the term to 15 days, and the later ones must not move it.
TEST_F(PurchaseScreen, ChoosingAVendorFillsItsTermOnlyOnADocumentWithoutOne)
{
    open(false);
    screen->_setSupplier(
        row({{"id", 401}, {"name", "Pacific Bean Roasters"}, {"pay_term_number", "15"}}));
    settle();
    EXPECT_EQ(st()->_supplierId, "401");
    EXPECT_EQ(st()->_supplierName, "Pacific Bean Roasters");
    EXPECT_EQ(tileValue("pe-tile-terms"), "15 days");
    // The search field has to follow the state, or it would show one vendor while the bill is
    // saved for another.
    EXPECT_EQ(screen->supplierField()->current()->id, 401);
    EXPECT_TRUE(named<QPushButton>("pe-edit-vendor")->isVisible());

    // Another vendor with a longer term leaves the document's term alone.
    screen->_setSupplier(
        row({{"id", 403}, {"name", "Fraser Valley Bakery"}, {"pay_term_number", "30"}}));
    settle();
    EXPECT_EQ(st()->_payTerm.number, 15);
    // The card shows what the given row carries. Contact 403 does have an address in the books,
    // but this row does not bring it along.
    EXPECT_EQ(named<QLabel>("pe-vendor-address")->text(), "No address on file");
    EXPECT_EQ(tileValue("pe-tile-currency"), "Home currency");

    // A vendor billing in another currency brings it onto the bill.
    screen->_setSupplier(row({{"id", demo::kCupSupplier}, {"name", "Cascade Cup & Lid Co."}}));
    // The currency arrives some time after the vendor is set, so the test waits for it instead of
    // reading it at once.
    ASSERT_TRUE(kbtest::waitUntil([&] { return st()->_fcCode == "USD"; }));
    settle();
    EXPECT_TRUE(tileValue("pe-tile-currency").startsWith("USD"));
    EXPECT_EQ(st()->_payTerm.number, 15);
}

// A bill has tiles for money, an order does not. An order gets a delivery tile in their place and
// keeps the terms and the note.
TEST_F(PurchaseScreen, DocumentTilesOfABillAndOfAnOrder)
{
    open(false);
    for (const char* key : {"pe-tile-discount", "pe-tile-shipping", "pe-tile-terms", "pe-tile-note",
                            "pe-tile-currency"}) {
        EXPECT_NE(named(key), nullptr) << key;
    }
    EXPECT_EQ(named("pe-tile-deliver"), nullptr);
    EXPECT_EQ(tileValue("pe-tile-currency"), "Home currency");

    // Shipping of 0 with a carrier shows the carrier, and counts as set; a taxed charge names
    // its tax. A 10 % discount on 250.00 of goods.
    addLine(250);
    st()->_setState([&] {
        st()->_shippingDetails.set(QStringLiteral("Purolator 88123"));
        st()->_discountText.set(QStringLiteral("10"));
        st()->_discountIsPct = true;
        st()->_notes.set(QStringLiteral("  Leave at the back door "));
    });
    settle();
    // With no amount to show, the carrier text takes the tile. Once an amount of 12 is entered
    // further down, the amount and its tax name replace it.
    EXPECT_EQ(tileValue("pe-tile-shipping"), "Purolator 88123");
    EXPECT_TRUE(named<RailDocTile>("pe-tile-shipping")->tile().active);
    // 10 % of 250.00 is 25.00, so the tile shows both the rate and what it takes off.
    EXPECT_EQ(tileValue("pe-tile-discount"), "10% · −$25.00");
    EXPECT_EQ(tileValue("pe-tile-note"), "Leave at the back door");
    st()->_setState([&] {
        st()->_shippingAmount.set(QStringLiteral("12"));
        st()->_shippingTaxName = QStringLiteral("GST");
    });
    settle();
    EXPECT_EQ(tileValue("pe-tile-shipping"), "$12.00 + GST");

    // This replaces the bill's screen, so the lookups below see only the order's tiles.
    open(true);
    QStringList shown;
    for (const char* key : {"pe-tile-discount", "pe-tile-shipping", "pe-tile-terms",
                            "pe-tile-deliver", "pe-tile-note", "pe-tile-currency"}) {
        if (named(key)) {
            shown << QString::fromLatin1(key);
        }
    }
    // Comparing the whole list proves that the order's tiles are present and the money tiles
    // absent in one step.
    EXPECT_EQ(shown, QStringList({"pe-tile-terms", "pe-tile-deliver", "pe-tile-note"}));
    EXPECT_EQ(tileValue("pe-tile-deliver"), "Not set");
    EXPECT_EQ(screen->refField()->placeholderText(), "auto");
    EXPECT_EQ(named("pe-bill-or-credit"), nullptr);
}

// The picker is modal: its task ends only when the dialog is answered. The test therefore keeps
// the task, waits for the dialog to appear, answers it and only then waits for the task. Waiting
// first would never get to the answer.
TEST_F(PurchaseScreen, ExpectedDeliveryPickerStartsAWeekAhead)
{
    open(true);
    auto task = screen->_pickExpectedDelivery();
    RDatePickerDialog* picker = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        picker = window.findChild<RDatePickerDialog*>();
        return picker != nullptr;
    }));
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate::currentDate().addDays(7));
    // The earliest day offered is January 1 of last year.
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(QDate::currentDate().year() - 1, 1, 1));
    // Popping the route with a date is the same as choosing that date; the calendar itself is not
    // clicked.
    ModalRoute::of(picker)->pop(QDate(2027, 3, 5));
    kbtest::wait(std::move(task));
    settle();
    EXPECT_EQ(screen->_expectedDeliveryIso(), "2027-03-05");
    EXPECT_EQ(tileValue("pe-tile-deliver"), "Mar 5, 2027");
}

// The class column appears only when classes exist, and the table asks for 130 more pixels then:
// 1214 without classes, 1344 with them. If the column widths change, both figures in these tests
// must follow.
TEST_F(PurchaseScreen, ClassesWidenTheLinesTable)
{
    RetailClass kitchen;
    kitchen.id = 4;
    kitchen.name = QStringLiteral("Kitchen");
    open(false);
    st()->_setState([&] { st()->_classes = {kitchen}; });
    settle();
    EXPECT_EQ(screen->lineTable()->view()->minimumWidth(), 1344);
    EXPECT_NE(named("pe-class"), nullptr);
}

// Compares the editor across a paid bill, a pending bill and an order. The Bill or Credit switch
// and the duplicate button belong to new bills, so neither is there on an edit.
TEST_F(PurchaseScreen, EditedBillBandAndTheDateRight)
{
    open(false, standInDocument(demo::kPaidBill));
    ASSERT_NE(screen->headerBand(), nullptr);
    EXPECT_EQ(named<QLabel>("pe-band-ref")->text(), "FVB-2201");
    EXPECT_TRUE(named<QLabel>("pe-band-subtitle")->text().startsWith("Paid in full ("));
    EXPECT_NE(named("pe-prev-bill"), nullptr);
    EXPECT_NE(named("pe-band-memorize"), nullptr);
    EXPECT_EQ(named<QPushButton>("pe-back")->text(), "Go Back");
    EXPECT_EQ(named("pe-bill-or-credit"), nullptr);
    EXPECT_EQ(named("pe-save-duplicate"), nullptr);
    // The signed-in admin may change dates; the same field is checked again below for a clerk.
    EXPECT_TRUE(screen->dateField()->field()->isEnabled());

    // The band follows the number as it is typed.
    QTest::keyClicks(screen->refField(), QStringLiteral("-B"));
    settle();
    EXPECT_EQ(named<QLabel>("pe-band-ref")->text(), "FVB-2201-B");

    // Without the date right a bill's date is fixed, an order's is not.
    signInAs(QStringLiteral("clerk@demo.test"));
    // A new screen is opened after the change of user, so the date field is set up under the
    // clerk's rights.
    open(false, standInDocument(demo::kPendingBill));
    EXPECT_TRUE(named<QLabel>("pe-band-subtitle")->text().startsWith("Unpaid"));
    EXPECT_FALSE(screen->dateField()->field()->isEnabled());
    open(true, standInDocument(demo::kOpenOrder));
    EXPECT_TRUE(screen->dateField()->field()->isEnabled());
    // The steps to neighbouring bills are for bills only, so an order has no button for them.
    EXPECT_EQ(named("pe-prev-bill"), nullptr);
    EXPECT_TRUE(named<QPushButton>("pe-save")->text().startsWith("Save PO — "));
}

TEST_F(PurchaseScreen, ArrowsStepAmongBillsAndAskBeforeDroppingWork)
{
    // Newest first, with a return between two bills.
    const auto listed = [](std::initializer_list<std::pair<qint64, const char*>> rows) {
        // Builds the list in the nested shape the server uses, with the rows under data inside
        // data.
        QJsonArray out;
        for (const auto& [id, type] : rows) {
            out.append(QJsonObject{{"id", id}, {"type", type}});
        }
        return QJsonObject{{"data", QJsonObject{{"data", out}}}};
    };
    backend->setAnswer(QStringLiteral("purchases"),
                       books::Answer::json(200, listed({{demo::kUsdBill, "purchase"},
                                                        {9999, "purchase_return"},
                                                        {demo::kReceivedBill, "purchase"},
                                                        {demo::kPaidBill, "purchase"}})));
    // The document goes straight to the screen and not through RetailPurchaseEditing. That holder
    // is therefore empty at first, and finding a bill in it later proves that a step was really
    // taken.
    open(false, standInDocument(demo::kUsdBill));

    // The newest bill has no newer one.
    kbtest::wait(screen->_openAdjacentBill(-1));
    EXPECT_FALSE(RetailPurchaseEditing::instance().current());
    // The flag must be cleared on this path as well, or a press with nowhere to go would leave the
    // screen marked as stepping.
    EXPECT_FALSE(st()->_steppingToAdjacent);

    // Unsaved work: the question comes first, and keeping the work stays put.
    int asked = 0;
    bool discard = false;
    // Answers the discard question in place of the dialog and counts how often it is asked. It
    // reads the variable at the time of asking, so the test can change the answer between two
    // steps.
    screen->setDiscardAnswer([&] {
        ++asked;
        return discard;
    });
    QTest::keyClicks(screen->refField(), QStringLiteral("X"));
    settle();
    // Without unsaved work there would be no question, and the counts below would mean nothing.
    ASSERT_TRUE(st()->_hasUnsavedWork());
    kbtest::wait(screen->_openAdjacentBill(1));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(RetailPurchaseEditing::instance().current());

    // Letting it go steps over the return to the older bill.
    discard = true;
    // The same step again, now allowed. The list goes from the newest bill to return 9999 and then
    // the received bill, so the received one must be opened.
    kbtest::wait(screen->_openAdjacentBill(1));
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(RetailPurchaseEditing::instance().current());
    EXPECT_EQ(RetailPurchaseEditing::idOf(*RetailPurchaseEditing::instance().current()),
              QString::number(demo::kReceivedBill));
    EXPECT_EQ(nav.subTabId(), "edit_purchase");
    EXPECT_FALSE(st()->_steppingToAdjacent);
}

// Here the bill is in both places, the holder and the screen, as it is when opened from the list.
// Going back has to leave the tab and empty the holder together, and do neither while the user
// wants to keep the changes.
TEST_F(PurchaseScreen, GoingBackAsksFirstThenReturnsToTheList)
{
    nav.go(RetailModule::purchases, QStringLiteral("edit_purchase"));
    RetailPurchaseEditing::instance().open(standInDocument(demo::kPendingBill));
    open(false, standInDocument(demo::kPendingBill));
    bool discard = false;
    screen->setDiscardAnswer([&] { return discard; });
    st()->_setState([&] { st()->_notes.set(QStringLiteral("changed")); });
    settle();
    ASSERT_TRUE(st()->_hasUnsavedWork());
    kbtest::wait(screen->_goBackFromEdit());
    EXPECT_EQ(nav.subTabId(), "edit_purchase");
    EXPECT_TRUE(RetailPurchaseEditing::instance().current());

    discard = true;
    // The second attempt goes through the button, which returns at once, so the change of tab is
    // waited for.
    named<QPushButton>("pe-back")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.subTabId() == "purchase_invoices"; }));
    EXPECT_FALSE(RetailPurchaseEditing::instance().current());
}

// One bill is open for editing during all three cases. new_po ignores it and starts an empty
// order, while new_purchase picks it up and edits it just as edit_purchase does.
TEST_F(PurchaseScreen, WorkspaceBuildsTheEditorForItsThreeSubTabs)
{
    RetailPurchaseEditing::instance().open(standInDocument(demo::kPaidBill));
    struct Case {
        const char* subTab;
        bool isPo;
        bool editing;
    };
    for (const Case& c : {Case{"new_po", true, false}, Case{"edit_purchase", false, true},
                          Case{"new_purchase", false, true}}) {
        SCOPED_TRACE(c.subTab);
        const RetailScreenChoice choice = RetailWorkspace::_tabScreen(
            RetailModule::purchases, QString::fromLatin1(c.subTab), std::nullopt);
        // The widget is built without a parent, so the unique_ptr has to delete it at the end of
        // each round.
        std::unique_ptr<QWidget> built(RetailWorkspace::screenFor(choice, &nav));
        // The cast gives nullptr for any other screen, which catches a sub-tab that leads to the
        // wrong page.
        auto* editor = qobject_cast<PurchaseEditorScreen*>(built.get());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->state()->_isPo(), c.isPo);
        EXPECT_EQ(editor->state()->_isEdit(), c.editing);
    }
}

// The title comes from the documents the editor knows. A number stored as the word "null" counts
// as none, and the title then falls back to the id.
TEST_F(PurchaseScreen, BillWindowsAreTitledByTheirNumber)
{
    installPurchaseWindowHooks();
    RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
    editing.open(standInDocument(demo::kPaidBill));
    const QString id = QString::number(demo::kPaidBill);
    EXPECT_EQ(_billWindowTitle(id), "Bill FVB-2201");
    QVariantMap unnumbered = standInDocument(demo::kPendingBill);
    unnumbered.insert(QStringLiteral("ref_no"), QStringLiteral("null"));
    editing.open(unnumbered);
    EXPECT_EQ(_billWindowTitle(QString::number(demo::kPendingBill)),
              "Bill " + QString::number(demo::kPendingBill));
    // A forgotten bill's window has only its id to go by.
    editing.forgetBill(id);
    EXPECT_EQ(_billWindowTitle(id), "Bill " + id);
    // The remembered documents are shared by the whole program and must not reach the next test.
    RetailPageDocuments::clear();
}

// The demo: two items found by name, one scanned twice, the bill paid by cheque and saved. The
// books hold it with its one payment, and the form starts afresh.
TEST_F(PurchaseScreen, DemoBillFindsTwoItemsScansOneTwiceAndIsPaidByCheque)
{
    // This test works through the visible controls, from search to save, and then reads the result
    // from the backend's documents, not from the form.
    open(false);
    screen->_setSupplier(row({{"id", demo::kBakery}, {"name", "Fraser Valley Bakery"}}));
    QLineEdit* search = screen->searchField();
    search->setFocus();
    // A widget gets keyboard focus only in the active window, so the window is made active for the
    // typing that follows.
    QApplication::setActiveWindow(&window);
    // Waits until the results belong to this very text, because Return acts on what is listed and
    // an earlier search could still be showing. keyClicks adds to what the field holds, so it also
    // relies on the field being emptied after each item is added.
    const auto enter = [&](const QString& text, int lines) {
        QTest::keyClicks(search, text);
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return st()->_resultsFor == text && !st()->_results.isEmpty();
        })) << text.toStdString();
        QTest::keyClick(search, Qt::Key_Return);
        ASSERT_TRUE(kbtest::waitUntil([&] { return st()->_lines.size() == lines; }))
            << text.toStdString();
        settle();
    };
    enter(QStringLiteral("Croissant"), 1);
    enter(QStringLiteral("Muffin"), 2);
    enter(QStringLiteral("BM-1"), 2); // the same item again tops it up
    // The third search leaves two lines, so the second scan raised the quantity of the second line
    // from 1 to 2.
    EXPECT_EQ(st()->_lines.at(1)->qty(), 2);
    // std::as_const keeps the loop from making a copy of the shared Qt list.
    for (const auto& line : std::as_const(st()->_lines)) {
        line->costCtrl.set(QStringLiteral("1.10"));
    }
    // Paid by cheque in the settlement card, with the cheque's number.
    auto* cheque = named<QWidget>("pe-pay-cheque");
    ASSERT_NE(cheque, nullptr);
    QTest::mouseClick(cheque, Qt::LeftButton);
    settle();
    ASSERT_EQ(st()->_payMethod, "cheque");
    auto* reference = named<QLineEdit>("pe-pay-ref");
    ASSERT_NE(reference, nullptr);
    QTest::keyClicks(reference, QStringLiteral("104"));
    settle();
    auto* save = named<QPushButton>("pe-save");
    ASSERT_TRUE(save->isEnabled());
    EXPECT_TRUE(save->text().endsWith(" paid"));

    // Saves a picture only when the variable names a file; a normal run skips it. It is taken
    // before saving because saving empties the form.
    const QByteArray shot = qgetenv("KB_PURCHASE_EDITOR_SCREENSHOT");
    if (!shot.isEmpty()) {
        EXPECT_TRUE(screen->grab().save(QString::fromLocal8Bit(shot)));
    }

    const int before = int(backend->purchaseDocuments().size());
    save->click();
    // Saving goes on after the click returns. Emptied lines with the busy flag off mean that the
    // books answered and the form was reset.
    ASSERT_TRUE(kbtest::waitUntil([&] { return st()->_lines.isEmpty() && !st()->_busy; }));
    // The count is compared with the one before, since the demo data already holds documents;
    // exactly one must be added.
    ASSERT_EQ(backend->purchaseDocuments().size(), before + 1);
    const QJsonObject saved = backend->purchaseDocuments().last();
    EXPECT_EQ(saved.value("contact_id").toVariant().toString(), QString::number(demo::kBakery));
    EXPECT_EQ(saved.value("purchase_lines").toArray().size(), 2);
    const QJsonArray payments = saved.value("payment_lines").toArray();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.first().toObject().value("method").toString(), "cheque");
    // Three units at 1.10 come to 3.30 while the payment is 3.70, so what is paid is more than the
    // bare sum of the line costs.
    EXPECT_EQ(payments.first().toObject().value("amount").toString(), "3.70");
    EXPECT_EQ(payments.first().toObject().value("cheque_number").toString(), "104");
    // The vendor has to be gone too, or the next bill would start with this one's supplier.
    EXPECT_TRUE(st()->_supplierId.isEmpty());
    EXPECT_EQ(nav.subTabId(), "purchase_invoices");
}

} // namespace
