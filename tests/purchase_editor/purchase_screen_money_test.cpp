// The editor's money cards on screen: the currency row and the vendor's face amount, the
// settlement choices and the remembered default, and an edited bill's actions (balance, labels,
// delete, duplicate, memorize).
#include "purchase_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_editor_screen.h"
#include "retail/purchases/purchase_settlement.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/services/books_access.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_mode.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

namespace demo = books::purchasedemo;

// Shows the real purchase editor in a window and works its money cards through named widgets,
// checking the widgets, the editor's state, the toasts, the navigation and the backend. SetUp()
// prepares the signed-in user, the navigation and the overlay layer, which must be in place before
// open() builds the editor. After that, click() presses controls on the screen, while answer()
// presses buttons on a question laid over the window. The access and editing registries are shared
// instances, so they are reset around the tests.
class PurchaseMoneyScreen : public purchasetest::PurchaseBooksTest {
protected:
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        retailtest::storeSignedInUser(QStringLiteral("admin@demo.test"));
        // Reset and loaded only after the roles and the admin user have been stored, so that
        // access is worked out for that user.
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
        RetailPurchaseEditing::instance().clear();
        RetailWindowMode::set(false);
        nav.go(RetailModule::purchases, QStringLiteral("purchase_invoices"));
        window.resize(1700, 1000);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // answer() looks for questions in the layer attached to this window.
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
    }
    void TearDown() override
    {
        // The screen holds a pointer to nav, and nav is declared after window and so destroyed
        // before it. A screen left for its parent window to delete would outlive the nav it points
        // to.
        delete screen;
        RetailNavScope::attach(&window, nullptr);
        RetailPurchaseEditing::instance().clear();
        PurchaseBooksTest::TearDown();
    }
    // Replaces any screen already open, so a test can call it again to see what the next editor
    // starts with. Without a document it opens a new bill. A failed ASSERT in here ends this
    // helper, not the calling test.
    void open(std::optional<QVariantMap> document = std::nullopt)
    {
        delete screen;
        PurchaseEditorArgs args;
        args.document = std::move(document);
        screen = new PurchaseEditorScreen(args, &nav, &window);
        screen->resize(window.size());
        screen->show();
        // An edited bill counts as ready once its saved fingerprint is set. A new bill is not
        // waited for.
        if (st()->_isEdit()) {
            ASSERT_TRUE(kbtest::waitUntil([&] { return st()->_savedFingerprint.has_value(); }));
        }
        settle();
    }
    // The second round handles events that were queued during the first.
    void settle()
    {
        kbtest::processEvents();
        kbtest::processEvents();
    }
    _PurchaseEditorScreenState* st() const { return screen->state(); }
    // Returns null when no child has both that name and that type, so tests also use it to check
    // that a control is absent.
    template <typename T = QWidget> T* named(const QString& name) const
    {
        return screen->findChild<T*>(name);
    }
    void click(const QString& name)
    {
        QWidget* w = named(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // Buttons are pressed through click(), which needs no mouse position. Other widgets get a
        // real mouse press at their centre.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
        }
        settle();
    }
    // Presses the button with that label on the question shown over the window.
    void answer(const QString& label)
    {
        OverlayLayer* layer = OverlayLayer::of(&window);
        // The question may open a moment after the action that asks it, so the layer is polled
        // before its buttons are searched.
        ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
        for (QAbstractButton* b : layer->top()->content()->findChildren<QAbstractButton*>()) {
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << label.toStdString();
    }

    QWidget window;
    RetailNavState nav;
    PurchaseEditorScreen* screen = nullptr;
};

TEST_F(PurchaseMoneyScreen, CurrencyRowShowsWhatTheVendorInvoiced)
{
    open();
    auto line = std::make_shared<_PLine>(21, 53, "Butter Croissant", "BC-1", false);
    line->qtyCtrl.set("1");
    line->costCtrl.set("125.00");
    // Changed inside _setState so that the screen follows the new line and the currency row.
    st()->_setState([&] {
        st()->_lines << line;
        st()->_fcShown = true;
    });
    settle();
    click("pe-fc-open");
    ASSERT_NE(named<QLineEdit>("pe-fc-code"), nullptr);
    EXPECT_EQ(named<QLineEdit>("pe-fc-code")->text(), "USD");
    EXPECT_EQ(named<QLineEdit>("pe-fc-rate")->text(), "");
    EXPECT_EQ(named<QLabel>("pe-fc-face")->text(), "Enter the rate this bill was converted at.");

    // The rate is home money per unit of the vendor's currency: 125.00 / 1.25 = 100.00 USD.
    QTest::keyClicks(named<QLineEdit>("pe-fc-rate"), "1.25");
    settle();
    EXPECT_EQ(named<QLabel>("pe-fc-face")->text(), "Vendor invoiced 100.00 USD");
    // Recorded only: the bill's money stays in the home currency.
    EXPECT_DOUBLE_EQ(st()->_grand(), 125.00);
    EXPECT_DOUBLE_EQ(screen->_fcFace(), 100.00);

    // Closing the row clears both code and rate, so no currency stays on the bill.
    click("pe-fc-close");
    EXPECT_EQ(st()->_fcCode, "");
    EXPECT_EQ(st()->_fcRateText.text, "");
}

TEST_F(PurchaseMoneyScreen, SettlementChoicesAndTheDefaultMethod)
{
    open();
    settle();
    auto* onAccount = named<RChoiceButton>("pe-pay-on_credit");
    ASSERT_NE(onAccount, nullptr);
    // With no default chosen yet, on credit is the pinned method.
    EXPECT_TRUE(onAccount->isPinned());
    EXPECT_NE(named("pe-pay-owed"), nullptr);
    EXPECT_EQ(named("pe-pay-ref"), nullptr);

    click("pe-pay-cheque");
    EXPECT_EQ(st()->_payMethod, "cheque");
    auto* ref = named<QLineEdit>("pe-pay-ref");
    ASSERT_NE(ref, nullptr);
    bool captioned = false;
    // The caption is a separate label, so it is looked for among the labels under the field's
    // parent.
    for (QLabel* l : ref->parentWidget()->findChildren<QLabel*>()) {
        captioned = captioned || l->text() == "Cheque number";
    }
    EXPECT_TRUE(captioned);
    EXPECT_EQ(named("pe-pay-owed"), nullptr);

    // The long press's question, answered "Make default".
    QCoro::Task<void> asked = screen->_makeDefaultPay("cash", "Cash");
    // The task runs as soon as it is created and stops at the question. It has to be answered
    // before it is waited for, or the wait could not end.
    answer("Make default");
    kbtest::wait(std::move(asked));
    settle();
    EXPECT_EQ(screen->lastToast(), "Cash is now the default for new bills on this device.");
    EXPECT_TRUE(named<RChoiceButton>("pe-pay-cash")->isPinned());
    EXPECT_FALSE(named<RChoiceButton>("pe-pay-on_credit")->isPinned());
    // Making a method the default also selects it on the open bill, replacing the cheque chosen
    // above.
    EXPECT_EQ(st()->_payMethod, "cash");

    // The next new bill opens on Cash.
    open();
    // Polled, because open() does not wait for the remembered method to be applied.
    ASSERT_TRUE(kbtest::waitUntil([&] { return st()->_payMethod == "cash"; }));
}

TEST_F(PurchaseMoneyScreen, APaidBillsActionsLabelsAndDelete)
{
    open(standInDocument(demo::kPaidBill));
    auto* balance = named<QLabel>("pe-bill-balance");
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->text(), "$0.00");
    ASSERT_NE(named<QLabel>("pe-bill-paid"), nullptr);
    EXPECT_TRUE(named<QLabel>("pe-bill-paid")->text().contains(" paid of "));
    // With a balance of $0.00 there is nothing to pay, so the pay button is absent while the
    // payments list stays.
    EXPECT_EQ(named("pe-pay-bill"), nullptr);
    EXPECT_NE(named("pe-bill-payments"), nullptr);

    click("pe-print-labels");
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "Labels · FVB-2201");

    // Leaves the labels page first, so that ending on purchase_invoices below is the work of the
    // delete.
    nav.go(RetailModule::purchases, QStringLiteral("edit_purchase"));
    QCoro::Task<void> deleting = screen->_deleteThisBill();
    answer("Delete");
    kbtest::wait(std::move(deleting));
    EXPECT_FALSE(backend->purchaseDocument(demo::kPaidBill));
    EXPECT_EQ(screen->lastToast(), "Bill FVB-2201 deleted.");
    EXPECT_EQ(nav.subTabId(), "purchase_invoices");
    EXPECT_FALSE(RetailPurchaseEditing::instance().current());
}

TEST_F(PurchaseMoneyScreen, AnUnpaidBillOffersItsDue)
{
    open(standInDocument(demo::kUsdBill));
    auto* pay = named<RButton>("pe-pay-bill");
    ASSERT_NE(pay, nullptr);
    // Compared with the balance label instead of a fixed amount, so the test holds whatever the
    // demo bill owes.
    EXPECT_EQ(pay->label(), "Pay " + named<QLabel>("pe-bill-balance")->text());
    EXPECT_EQ(named("pe-bill-paid"), nullptr);
}

TEST_F(PurchaseMoneyScreen, DuplicateOfAnUnchangedBillCopiesWithoutSaving)
{
    open(standInDocument(demo::kPaidBill));
    // The bill was not touched since loading, so duplicating has nothing to save first. The source
    // bill is handed to the new editor through the registry, with flags marking it as a copy that
    // keeps its date.
    screen->_duplicatePressed();
    settle();
    RetailPurchaseEditing& registry = RetailPurchaseEditing::instance();
    ASSERT_TRUE(registry.current());
    EXPECT_TRUE(registry.isDuplicating());
    EXPECT_TRUE(registry.keepDate());
    EXPECT_EQ(RetailPurchaseEditing::idOf(*registry.current()), "7001");
    EXPECT_EQ(nav.subTabId(), "new_purchase");
    EXPECT_TRUE(backend->exchanges("purchases/7001/update").isEmpty());
    EXPECT_EQ(screen->lastToast(), "A new bill, copied from FVB-2201. Change what differs, then "
                                   "save — the original is unchanged.");
}

TEST_F(PurchaseMoneyScreen, MemorizeWantsASavedDocument)
{
    open();
    // A new bill has no saved document to memorize, so the key leads only to a toast.
    screen->memorizeFromKey();
    EXPECT_EQ(screen->lastToast(), "Save it first — Memorize (Ctrl+M) keeps a saved bill.");
}

} // namespace
