// The compact cart on screen: its rows and their taps, the empty cart, the Tip and Delivery
// fields, the total bar, Clear with its right and split legs, Print On/Off and the overflow
// tenders; then the demo café rung up from its grid, and the tour over the cart.

#include "admin/services/pos_permissions.h"
#include "books_backend/books_backend.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "models/app_state.h"
#include "register_b_support.h"
#include "tab/qsr_buttons.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_pay_area.h"
#include "tab/qsr_product_body.h"
#include "tab/register_seams.h"
#include "tab/tabscreen.h"
#include "widgets/kit_widgets.h"
#include "widgets/onboarding_coach.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;

// Shows the cart panel on its own, without the register screen around it. Tests change the
// controller's state or click the widgets, call settle(), and then read the labels, the state and
// the stored cart.
class CompactCart : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        kbtest::wait(kbtest::prefs().setBool("is_admin", true));
        // The permissions object is shared and keeps what it has read, so it is told to forget
        // that after the admin flag is written.
        PosPermissions::instance().invalidate();
        s().isQsrMode = true;
        s().currencySymbol = "$";
        // The window is the parent and deletes the panel, so the fixture keeps a plain pointer and
        // frees nothing.
        panel = new QsrCompactCart(controller, &window);
        panel->setGeometry(0, 0, 420, 760);
        panel->show();
        // Ties the panel to the controller as the screen would: when the controller asks for a
        // rebuild, the panel is refreshed for a width of 1280.
        controller->setRebuild([this] { panel->refresh(1280); });
        panel->refresh(1280);
    }

    // Cheese wheel 0.25 with a modifier and a note, then Bread 3.
    void twoLines()
    {
        CartLine cheese = regtest::cartLine(1, "Cheese wheel", 12, 0.25);
        cheese.weighed = true;
        cheese.note = "sliced";
        CartModifierSelection extra;
        extra.name = "Crackers";
        extra.unitPrice = 2;
        cheese.modifiers = {extra};
        // The cart is stored first, then loaded into the register state, then charged, because
        // each step reads what the one before it left.
        regtest::saveCart({cheese, regtest::cartLine(2, "Bread", 5, 3)});
        kbtest::wait(controller->initializeProducts());
        kbtest::wait(qsr_charge::qsrGetChargeAmount(controller));
        settle();
    }

    // The first round lets pending work finish, refresh() then shows the resulting state, and the
    // second round lets the changed widgets settle before they are read.
    void settle()
    {
        kbtest::processEvents();
        panel->refresh(1280);
        kbtest::processEvents();
    }

    RegisterState& s() { return controller->state(); }

    QsrCompactCart* panel = nullptr;
};

TEST_F(CompactCart, EmptyCartShowsNoItemsAndZeroWhateverTheDeliveryCharge)
{
    kbtest::wait(kbtest::prefs().setDouble("Shipping", 5));
    // The delivery charge of 5 does not count on its own: without lines there is nothing to
    // charge.
    EXPECT_EQ(kbtest::wait(qsr_charge::qsrGetChargeAmount(controller)), 0);
    settle();
    EXPECT_TRUE(panel->emptyText()->isVisible());
    EXPECT_EQ(panel->emptyText()->text(), "No items");
    EXPECT_TRUE(panel->rows().isEmpty());
    EXPECT_EQ(panel->totalAmount()->text(), "$0.00");
    // The charge is left out of the total but stays stored for the order to come.
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 5.0);
}

TEST_F(CompactCart, RowsShowQuantitiesExtrasAndOpenTheKeypad)
{
    twoLines();
    const QList<QsrCartRow*> rows = panel->rows();
    ASSERT_EQ(rows.size(), 2);
    // A weighed quantity shows its decimals, while a whole one shows as "3" without any.
    EXPECT_EQ(rows[0]->quantityBox()->text(), "0.25");
    EXPECT_EQ(rows[1]->quantityBox()->text(), "3");
    EXPECT_TRUE(rows[0]->modifierLabel()->isVisible());
    EXPECT_EQ(rows[0]->modifierLabel()->text(), "Crackers");
    EXPECT_TRUE(rows[0]->noteLabel()->isVisible());
    EXPECT_EQ(rows[0]->noteLabel()->text(), "sliced");
    EXPECT_FALSE(rows[1]->modifierLabel()->isVisible());
    // 0.25 × (12 + 2), 3 × 5.
    EXPECT_EQ(rows[0]->amountBox()->text(), "$3.50");
    EXPECT_EQ(rows[1]->amountBox()->text(), "$15.00");
    EXPECT_EQ(panel->totalAmount()->text(), "$18.50");

    // The amount of line 2: price mode on line 2, its amount and quantity lit.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->amountBox()->geometry().center());
    settle();
    EXPECT_TRUE(s().qsrKeypadOpen);
    EXPECT_TRUE(s().qsrKeypadPrice);
    EXPECT_EQ(s().qsrKeypadLine, 1);
    EXPECT_EQ(panel->bottomShown(), "keypad");
    // Fetched again after the refresh, so the test does not lean on row widgets from before it.
    const QList<QsrCartRow*> lit = panel->rows();
    EXPECT_TRUE(lit[1]->amountBox()->property("highlighted").toBool());
    EXPECT_TRUE(lit[1]->quantityBox()->property("highlighted").toBool());
    EXPECT_FALSE(lit[0]->quantityBox()->property("highlighted").toBool());
    EXPECT_EQ(panel->keypad()->titleLabel()->property("fullText").toString(), "PRICE (ex-tax): Bread");

    // The quantity box of line 1 keeps price mode and moves it there.
    QTest::mouseClick(lit[0], Qt::LeftButton, {}, lit[0]->quantityBox()->geometry().center());
    settle();
    EXPECT_TRUE(s().qsrKeypadPrice);
    EXPECT_EQ(s().qsrKeypadLine, 0);

    // Keys on the pad and its Save.
    panel->keypad()->key("7")->click();
    panel->keypad()->key(".")->click();
    panel->keypad()->key("5")->click();
    settle();
    // The display shows the keys as typed, "$7.5", and does not fill up to two decimals.
    EXPECT_EQ(panel->keypad()->displayValue()->text(), "$7.5");
    panel->keypad()->titleButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([this] { return !s().qsrKeypadOpen; }));
    settle();
    EXPECT_EQ(panel->bottomShown(), "normal");
    // Save has to reach the stored cart, so the new price is read from the service and not from
    // the screen.
    EXPECT_EQ(kbtest::wait(CartRuntime::service().loadState()).lines.at(0).effectiveUnitPrice, 7.5);
}

TEST_F(CompactCart, TheChargeFollowsReloadsAndASwipedDeletion)
{
    regtest::saveCart({regtest::cartLine(1, "Bread", 5, 3), regtest::cartLine(2, "Tea", 2, 1)});
    kbtest::wait(controller->initializeProducts());
    settle();
    // 3 × 5 plus 2 makes 17. The test never asks for the charge itself, so reloading the products
    // must have brought it up to date.
    EXPECT_DOUBLE_EQ(s().qsrChargeAmount, 17);
    EXPECT_EQ(panel->totalAmount()->text(), "$17.00");

    // A swipe to the left shows the delete action; its tap removes the line.
    QsrCartRow* row = panel->rows().at(0);
    EXPECT_FALSE(row->swipeDelete()->isVisible());
    // The swipe is measured from the middle of the row and runs 60 pixels to the left. It only
    // uncovers the delete action; the line stays until that is tapped.
    const QPoint from = row->rect().center();
    QTest::mousePress(row, Qt::LeftButton, {}, from);
    QTest::mouseMove(row, from - QPoint(60, 0));
    QTest::mouseRelease(row, Qt::LeftButton, {}, from - QPoint(60, 0));
    ASSERT_TRUE(row->swipeDelete()->isVisible());
    row->swipeDelete()->click();
    ASSERT_TRUE(kbtest::waitUntil([this] { return s().cartLines.size() == 1; }));
    // Waited for separately, because the charge may follow the removed line a little later.
    ASSERT_TRUE(kbtest::waitUntil([this] { return s().qsrChargeAmount == 2; }));
    settle();
    EXPECT_EQ(panel->totalAmount()->text(), "$2.00");
}

TEST_F(CompactCart, TipAndDeliveryFieldsFollowDeliveryModeAndQuantityFirst)
{
    twoLines();
    EXPECT_FALSE(panel->fieldsRow()->isVisible());
    controller->update([this] {
        s().isDeliveryMode = true;
        s().tipText = "2.00";
        s().deliveryFeeText = "2.50";
    });
    settle();
    EXPECT_TRUE(panel->fieldsRow()->isVisible());
    EXPECT_TRUE(panel->deliveryBadge()->isVisible());
    EXPECT_EQ(panel->tipField()->text(), "2.00");
    EXPECT_EQ(panel->deliveryField()->text(), "2.50");
    EXPECT_FALSE(panel->tipField()->isReadOnly());

    // Typed text counts at once: the delivery charge is stored, the tip joins the charge.
    panel->deliveryField()->clear();
    QTest::keyClicks(panel->deliveryField(), "4");
    // The stored value is waited for because typing saves it in the background. No Enter or change
    // of focus is needed.
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::prefs().getDouble("Shipping") == 4.0; }));
    panel->tipField()->clear();
    QTest::keyClicks(panel->tipField(), "1");
    ASSERT_TRUE(kbtest::waitUntil([this] { return s().tipAmount == 1; }));
    // Money as the keypad takes it: no sign, two decimals, seven digits.
    for (const char* typed : {"-5", "1.234", "12345678"}) {
        panel->tipField()->clear();
        QTest::keyClicks(panel->tipField(), typed);
        EXPECT_NE(panel->tipField()->text(), QString::fromLatin1(typed)) << typed;
    }

    // In this mode the field no longer takes typing or focus. A click on it opens the keypad for
    // the tip instead.
    controller->update([this] { s().qsrQuantityFirst = true; });
    settle();
    EXPECT_TRUE(panel->tipField()->isReadOnly());
    EXPECT_EQ(panel->tipField()->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(panel->tipField(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(s().qsrKeypadTip);
    EXPECT_EQ(panel->bottomShown(), "keypad");
}

TEST_F(CompactCart, TheTotalBarDropsItsWordWhenNarrow)
{
    twoLines();
    panel->setGeometry(0, 0, 230, 760);
    settle();
    // Checks the premise before the result: if a new layout made the bar wider than the limit at
    // this size, the test would stop here instead of blaming the word.
    ASSERT_LT(panel->totalBar()->width(), qsr_cart::kTotalWordWidth);
    EXPECT_FALSE(panel->totalWord()->isVisible());
    panel->setGeometry(0, 0, 460, 760);
    settle();
    // A bar exactly as wide as the limit already counts as wide enough for the word.
    ASSERT_GE(panel->totalBar()->width(), qsr_cart::kTotalWordWidth);
    EXPECT_TRUE(panel->totalWord()->isVisible());
}

TEST_F(CompactCart, ClearNeedsItsRightAndNoRecordedSplitLeg)
{
    twoLines();
    int resets = 0;
    // Stands in for the real reset and only counts, so the test sees whether Clear got past its
    // checks while the order stays as it is.
    register_seams::hooks().runQsrHardReset = [&resets](auto, auto) -> QCoro::Task<void> {
        ++resets;
        co_return;
    };
    s().qsrSplitActive = true;
    s().qsrSplitLines = {QVariantMap{{"amount", "10.00"}}};
    kbtest::wait(qsr_cart::qsrClearCart(controller, &window));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(toastText(), "Complete remaining split payments first.");

    // Only the recorded legs are removed and qsrSplitActive stays on. It is therefore a leg
    // already paid that blocks Clear, not the split mode.
    s().qsrSplitLines.clear();
    QTest::mouseClick(panel->utilityButton("Clear"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&resets] { return resets == 1; }));

    // A refused right and a declined approval: nothing.
    kbtest::wait(kbtest::prefs().setBool("is_admin", false));
    kbtest::wait(kbtest::prefs().setString("all_permissions", "[]"));
    // Without this the admin right read earlier could still answer, and the approval would not be
    // asked for.
    PosPermissions::instance().invalidate();
    // Not awaited here, because the task stands still until the approval dialog is answered. It is
    // awaited after Cancel is clicked.
    auto refused = qsr_cart::qsrClearCart(controller, &window);
    ASSERT_TRUE(kbtest::waitUntil([this] { return window.findChild<QWidget*>("kb_admin_auth") != nullptr; }));
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    kbtest::wait(std::move(refused));
    // Still the one reset from the allowed click above.
    EXPECT_EQ(resets, 1);
}

TEST_F(CompactCart, ClearEmptiesTheOrderUntilThePaymentWorkTakesOver)
{
    twoLines();
    kbtest::wait(kbtest::prefs().setDouble("Shipping", 3));
    // No reset hook is set in this test, so Clear has to empty the order itself.
    kbtest::wait(qsr_cart::qsrClearCart(controller, &window));
    settle();
    EXPECT_TRUE(kbtest::wait(CartRuntime::service().loadState()).lines.isEmpty());
    // Clear also takes the delivery charge back to zero, so the 3 does not pass to the next order.
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 0.0);
    EXPECT_TRUE(panel->emptyText()->isVisible());
    EXPECT_EQ(panel->totalAmount()->text(), "$0.00");
}

TEST_F(CompactCart, PrintToggleOnlyWithoutPrintAll)
{
    // Both switches are on, and printing everything wins: the toggle is left out altogether, as
    // the null pointers below show.
    controller->update([this] {
        s().qsrPrintAll = true;
        s().qsrShowPrintToggleBtn = true;
    });
    settle();
    EXPECT_EQ(panel->utilityButton("Print: On"), nullptr);
    EXPECT_EQ(panel->utilityButton("Print: Off"), nullptr);
    // Only this one value changes, which shows that the toggle was wanted all along and merely
    // held back.
    controller->update([this] { s().qsrPrintAll = false; });
    settle();
    QsrCompactPayBtn* on = panel->utilityButton("Print: On");
    ASSERT_NE(on, nullptr);
    QTest::mouseClick(on, Qt::LeftButton);
    settle();
    EXPECT_FALSE(s().qsrPrintToggle);
    // The buttons are looked up by their text, so finding the new label proves that the button was
    // redrawn after the click.
    EXPECT_NE(panel->utilityButton("Print: Off"), nullptr);
}

TEST_F(CompactCart, AnOverflowTenderClosesTheRowsThenTakesThePayment)
{
    QStringList paid;
    // Notes the label in place of a payment, so the test sees which tender was taken and that it
    // was taken once.
    register_seams::hooks().qsrCustomPay = [&paid](auto, auto, QString label) -> QCoro::Task<void> {
        paid << label;
        co_return;
    };
    controller->update([this] { s().customPayLabels = {"Gift", "Voucher"}; });
    settle();
    QsrPayArea* pay = panel->payArea();
    // A custom tender has no button until the extra rows are opened with "More", which then reads
    // "Less".
    EXPECT_EQ(pay->button("Gift"), nullptr);
    QTest::mouseClick(pay->button("More"), Qt::LeftButton);
    settle();
    ASSERT_NE(pay->button("Gift"), nullptr);
    EXPECT_NE(pay->button("Less"), nullptr);
    QTest::mouseClick(pay->button("Gift"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&paid] { return !paid.isEmpty(); }));
    EXPECT_EQ(paid, QStringList{"Gift"});
    // Choosing a tender folds the extra rows away again without a tap on "Less".
    EXPECT_FALSE(s().qsrPayOverflowOpen);
}

TEST_F(CompactCart, CardTendersTakeTheDeliveryRoadInDeliveryMode)
{
    QStringList taken;
    // Both hooks write to the same list with a word of their own in front, so a single comparison
    // shows the road, the card type and the order of the taps.
    register_seams::hooks().qsrCardPay = [&taken](auto, auto, QString kind) -> QCoro::Task<void> {
        taken << "terminal " + kind;
        co_return;
    };
    register_seams::hooks().qsrDeliveryCardPay = [&taken](auto, auto, QString kind) -> QCoro::Task<void> {
        taken << "delivery " + kind;
        co_return;
    };
    // The same two buttons are tapped with delivery off and then on, which gives four entries.
    // Only the mode decides which hook is called.
    for (const bool delivery : {false, true}) {
        controller->update([this, delivery] { s().isDeliveryMode = delivery; });
        settle();
        QTest::mouseClick(panel->payArea()->button("Debit"), Qt::LeftButton);
        QTest::mouseClick(panel->payArea()->button("Credit"), Qt::LeftButton);
        kbtest::processEvents();
    }
    EXPECT_EQ(taken, (QStringList{"terminal debit", "terminal credit", "delivery debit", "delivery credit"}));
}

// ---- the demo café from its grid, and the tour ----

const QString kCafeToken = QStringLiteral("Bearer latte-lane");

class CafeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        // The server has to know the same token that is saved for the till below, or the sync
        // would be turned away.
        backend.addCredential(kCafeToken, {books::kQsrCafe});
        kbtest::wait(kbtest::prefs().setString("books_base_url", backend.baseUrl()));
        kbtest::wait(kbtest::prefs().setInt("bid", books::kQsrCafe));
        kbtest::wait(SecureAuthHelper::saveToken(kCafeToken));
        DataLastSynced sync;
        // The address, the business and the token must all be stored before this, since the sync
        // reads its data from that server.
        kbtest::wait(sync.getDataToLocalDB());
        // A table that did not arrive would show up much later as a missing button or a wrong
        // total, so the test stops here.
        ASSERT_TRUE(DataLastSynced::lastSyncFailures().isEmpty());
        // Set before the screen is created, so that it starts in quick-service mode.
        AppState::instance().setQsrMode(true);
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new TabScreen(&window);
        layout->addWidget(screen);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        auto c = screen->controller();
        // The screen fills itself in the background: the mode and the categories come first, then
        // the buttons of the grid. Both waits are needed before a test may tap.
        ASSERT_TRUE(kbtest::waitUntil([c] { return c->state().isQsrMode && !c->state().categories.isEmpty(); }));
        ASSERT_TRUE(kbtest::waitUntil([this] { return body() && !body()->buttons().isEmpty(); }));
        settle();
    }

    void TearDown() override
    {
        // Deleted by hand while the window and the server still exist. Qt takes the screen off its
        // parent, so the window does not delete it a second time.
        delete screen;
        // The app state is shared by the whole test program, so the mode is put back for the tests
        // that follow.
        AppState::instance().setQsrMode(false);
        kbtest::processEvents();
    }

    // Looked up on each call instead of being kept, and null until the screen has built it, which
    // is why SetUp tests the pointer first.
    QsrProductBody* body() const { return screen->findChild<QsrProductBody*>(); }
    QsrCompactCart* cart() const { return screen->findChild<QsrCompactCart*>(); }

    // Finds the button by its label at the moment of the tap, so no button pointer has to outlive
    // a redraw of the grid. Null means that no button shows this label.
    qsr_buttons::QsrCardVisual* buttonLabelled(const QString& label) const
    {
        for (auto* b : body()->buttons()) {
            if (b->record().value("display_name").toString() == label) {
                return b;
            }
        }
        return nullptr;
    }

    void settle()
    {
        // Five rounds with a wait of 20 ms each give timers and background work about 100 ms,
        // which handling the events once would not.
        for (int i = 0; i < 5; ++i) {
            kbtest::processEvents();
            QTest::qWait(20);
        }
    }

    // Declared first and so destroyed last: the server outlives the window.
    books::BooksBackend backend;
    QWidget window;
    TabScreen* screen = nullptr;
};

TEST_F(CafeScreen, TappedButtonsBecomeLinesAndTheTotalThenTheTourCoversTheCart)
{
    // The first category's first two buttons, the first one twice.
    const QList<qsr_buttons::QsrCardVisual*> shown = body()->buttons();
    ASSERT_GE(shown.size(), 2);
    // The labels are copied as text before the first tap, so the rest of the test does not depend
    // on these buttons staying as they are.
    const QString first = shown[0]->record().value("display_name").toString();
    const QString second = shown[1]->record().value("display_name").toString();
    // Three taps on two products must give two lines, with 2 of the first and 1 of the second.
    for (const QString& label : {first, second, first}) {
        QTest::mouseClick(buttonLabelled(label), Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([this] { return !screen->controller()->state().cartLines.isEmpty(); }));
        settle();
    }
    ASSERT_TRUE(kbtest::waitUntil([this] { return cart()->rows().size() == 2; }));
    // A reference to the live state, so the wait below sees each change as it happens.
    const RegisterState& s = screen->controller()->state();
    // The merged line moves to the end of the order.
    ASSERT_TRUE(kbtest::waitUntil([&s] { return s.cartLines.size() == 2 && s.cartLines.at(1).quantity == 2; }));
    settle();
    const QList<QsrCartRow*> rows = cart()->rows();
    // The first product was tapped again last, so its merged line now stands below the second
    // product.
    EXPECT_EQ(rows[0]->nameLabel()->toolTip(), second);
    EXPECT_EQ(rows[0]->quantityBox()->text(), "1");
    EXPECT_EQ(rows[1]->nameLabel()->toolTip(), first);
    EXPECT_EQ(rows[1]->quantityBox()->text(), "2");
    // The total bar shows the charge of those lines (with their tax).
    const double charge = kbtest::wait(qsr_charge::qsrGetChargeAmount(screen->controller()));
    // The other sum is the price of the lines with their modifiers. The charge has to be higher
    // because tax comes on top.
    EXPECT_GT(charge, screen->controller()->calculateTotalPriceWithModifiers(0));
    settle();
    EXPECT_EQ(cart()->totalAmount()->text(), s.currencySymbol + QString::number(charge, 'f', 2));

    // The tour: five steps while the search bar is hidden, six with it.
    CoachOverlay* overlay = nullptr;
    // Shows the real tour but keeps its overlay, so the test can count the steps and close it.
    register_seams::hooks().showCoach = [&overlay](QWidget* w, QList<CoachStep> steps) {
        overlay = OnboardingCoach::show(w, steps);
    };
    ASSERT_TRUE(cart()->helpChip()->isVisible());
    QTest::mouseClick(cart()->helpChip(), Qt::LeftButton);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->stepCount(), 5);
    EXPECT_EQ(overlay->countLabel()->text(), "1 of 5");
    overlay->skip();
    settle();

    kbtest::wait(kbtest::prefs().setBool("qsr_show_search", true));
    // Writing the setting alone does not change a screen that is already open. It has to read its
    // settings again before the tour can count the search bar.
    kbtest::wait(screen->controller()->reloadQsrSettings());
    settle();
    // Emptied so that the check after the call proves a new tour was opened, and not the one
    // skipped above.
    overlay = nullptr;
    screen->showQsrCoachMarks();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->stepCount(), 6);
    EXPECT_EQ(overlay->countLabel()->text(), "1 of 6");
    overlay->skip();
}

} // namespace
