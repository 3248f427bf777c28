// The Receive Payment screen against the books stand-in, opened as a drill page: the main button
// records and leaves the page, "Save & New" records and stays on the same customer, F9 records
// only while nothing lies over the form and nothing runs.
#include "../retail/books_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/receive_payment_page.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace books::openitems;

namespace {

class ReceivePaymentPageBooks : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Signed in as the owner: recording needs the right to record payments.
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        retailtest::storeSignedInUser("admin@demo.test");
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
        RetailFmt::symbol = RetailFmt::kDefaultSymbol;
        window.resize(1280, 820);
        new QVBoxLayout(&window);
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
    }
    void TearDown() override
    {
        delete page;
        BooksAccess::instance().reset();
        PaymentAccounts::forget();
        BooksTest::TearDown();
    }

    // Opens the form for Liam Roy (60.00 and 40.00 open) the way the receivables screen does,
    // and shows the drill page it pushed.
    void openLiam()
    {
        openReceivePayment(&window, QString::number(kTwoInvoiceCustomer), "Liam Roy");
        ASSERT_EQ(nav.drill().size(), 1);
        EXPECT_EQ(nav.drill().first().title(), "Receive \u00b7 Liam Roy");
        page = qobject_cast<ReceivePaymentPage*>(nav.drill().first().build());
        ASSERT_TRUE(page);
        window.layout()->addWidget(page);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(kbtest::waitUntil([&] { return !page->state()->loading; }));
        kbtest::processEvents();
    }
    QList<books::Exchange> paymentsOn(qint64 doc)
    {
        return backend->exchanges(QStringLiteral("retail/transaction/%1/payment").arg(doc));
    }
    // Waits for the recording to end, agreeing to a confirmation when one is asked.
    void settle()
    {
        kbtest::waitUntil([&] {
            if (QWidget* yes = confirmButton()) {
                QTest::mouseClick(yes, Qt::LeftButton);
            }
            return page && !page->lastToast().isEmpty() && !page->state()->busy &&
                   !page->state()->loading && !OverlayLayer::of(&window)->top();
        });
        kbtest::processEvents();
    }
    QWidget* confirmButton() const
    {
        ModalRoute* top = OverlayLayer::of(&window)->top();
        if (!top) {
            return nullptr;
        }
        const auto buttons = top->findChildren<KitButton*>();
        return buttons.isEmpty() ? nullptr : buttons.last();
    }

    QWidget window;
    RetailNavState nav;
    QPointer<ReceivePaymentPage> page;
};

TEST_F(ReceivePaymentPageBooks, SaveAndNewRecordsAndStaysOnTheSameCustomer)
{
    openLiam();
    ASSERT_EQ(page->state()->rows.size(), 2);
    auto* amount = page->findChild<QLineEdit*>("rp-amount");
    amount->selectAll();
    QTest::keyClicks(amount, "60");
    kbtest::processEvents();

    QTest::mouseClick(page->findChild<QWidget*>("rp-save-new"), Qt::LeftButton);
    settle();
    ASSERT_EQ(paymentsOn(kInv60).size(), 1);
    EXPECT_TRUE(paymentsOn(kInv40).isEmpty());
    // Still on the form, loaded again for Liam Roy with only the 40.00 left.
    ASSERT_TRUE(page);
    EXPECT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(page->state()->contactId, QString::number(kTwoInvoiceCustomer));
    ASSERT_TRUE(kbtest::waitUntil([&] { return page->state()->rows.size() == 1; }));
    EXPECT_EQ(page->state()->rows.first().id, kInv40);
    EXPECT_EQ(page->findChild<QLineEdit*>("rp-amount")->text(), "40.00");
    EXPECT_TRUE(page->lastToast().contains("recorded")) << page->lastToast().toStdString();
}

TEST_F(ReceivePaymentPageBooks, TheMainButtonRecordsAndLeavesThePage)
{
    openLiam();
    auto* record = page->findChild<RButton*>("rp-record");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->label(), "Record $100.00");
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        if (QWidget* yes = confirmButton()) {
            QTest::mouseClick(yes, Qt::LeftButton);
        }
        return nav.drill().isEmpty();
    }));
    EXPECT_EQ(paymentsOn(kInv60).size(), 1);
    EXPECT_EQ(paymentsOn(kInv40).size(), 1);
    EXPECT_EQ(backend->openItems().dueCents(kInv40), 0);
}

TEST_F(ReceivePaymentPageBooks, F9RecordsOnlyWhileNothingLiesOverTheForm)
{
    openLiam();
    // F9 and Ctrl+S reach saveFromF9 through the form kit's keys. A dialog over the form: it
    // does nothing.
    ModalRoute* over = OverlayLayer::of(&window)->push(new QWidget, ModalOptions());
    page->saveFromF9();
    kbtest::processEvents();
    EXPECT_FALSE(page->state()->busy);
    over->pop();
    kbtest::processEvents();
    EXPECT_TRUE(paymentsOn(kInv60).isEmpty());

    // Busy: nothing either.
    page->setBusy(true);
    page->saveFromF9();
    kbtest::processEvents();
    EXPECT_TRUE(paymentsOn(kInv60).isEmpty());
    page->setBusy(false);

    page->saveFromF9();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        if (QWidget* yes = confirmButton()) {
            QTest::mouseClick(yes, Qt::LeftButton);
        }
        return nav.drill().isEmpty();
    }));
    EXPECT_EQ(paymentsOn(kInv60).size(), 1);
}

} // namespace
