// Opening a transaction from a row: the repeat guard, the dispatch on the document's type, and
// a sale opened for correction or read-only, against the books stand-in.

#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_api.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds a sale as the books send it, with one line of 2 at 10 that agrees with the total of
// 20.00. Callers vary just the id and the status, so final and draft sales differ in nothing else
// that could steer the opening.
QJsonObject finalSale(int id, const char* status = "final")
{
    return QJsonObject{
        {"id", id},
        {"type", "sell"},
        {"invoice_no", QStringLiteral("INV-%1").arg(id)},
        {"status", status},
        {"is_suspend", 0},
        {"final_total", "20.00"},
        {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"quantity", 2}, {"unit_price", 10}}}}};
}

// Gives the flow a real window carrying both an overlay layer and a navigation scope, since the
// tests hand it just a widget and an id. The invoice loader is replaced by one that records the
// ids it was asked for and answers loaderAnswer, so a test can tell a correction from a read-only
// page without a cart.
class DocumentOpen : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The guard's memory lives outside the fixture, so an id opened by an earlier test could
        // otherwise still count as a repeat here.
        resetOpenGuard();
        window.resize(900, 700);
        window.show();
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        // Starts in the ledger, so a later sub-tab of edit_invoice proves that the flow moved and
        // general_ledger that it stayed.
        nav.go(RetailModule::accounting, "general_ledger");
        shelltest::signInOwner();
        setInvoiceEditLoader([this](QWidget*, QJsonObject sale) -> QCoro::Task<bool> {
            loaded << sale.value("id").toInt();
            co_return loaderAnswer;
        });
    }
    void TearDown() override
    {
        // The loader captures this fixture and the scope points at its nav member, so both are
        // unhooked before the fixture is destroyed.
        setInvoiceEditLoader({});
        RetailNavScope::attach(&window, nullptr);
        BooksTest::TearDown();
    }

    void open(qint64 id) { kbtest::wait(openDocumentFlow(&window, id)); }
    // Gives an empty string when no snack is up, which lets the tests compare against empty to
    // prove that nothing was said.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }
    QString topTitle() const { return nav.isDrilledIn() ? nav.topDrill().title() : QString(); }

    QWidget window;
    RetailNavState nav;
    QList<int> loaded;
    bool loaderAnswer = true;
};

// Walks the guard through its window on a test clock. The 1.2 s count from the end of the open: at
// 1.0 s the id is dropped, at 1.5 s it opens. The dropped try at 1.0 s must not restart the count,
// or the one at 1.5 s would be just 0.5 s into a new window.
TEST_F(DocumentOpen, TheSameIdIsDroppedWhileOpeningAndForOnePointTwoSeconds)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(kbtest::clock().nowMs());
    EXPECT_FALSE(isRepeatOpen(9004, start));

    // While the first open is still fetching, the same id is a repeat; another id is not.
    QCoro::Task<void> first = openDocumentFlow(&window, 9004);
    // The task runs up to its first suspension when called, so the id is already registered
    // although nothing has waited on it yet.
    EXPECT_TRUE(isRepeatOpen(9004, start.addMSecs(500)));
    EXPECT_FALSE(isRepeatOpen(9001, start.addMSecs(500)));
    kbtest::wait(std::move(first));
    ASSERT_EQ(nav.drill().size(), 1);

    kbtest::clock().advance(std::chrono::milliseconds(1000));
    open(9004);
    EXPECT_EQ(nav.drill().size(), 1) << "1.0 s after the open ended";
    kbtest::clock().advance(std::chrono::milliseconds(500));
    open(9004);
    EXPECT_EQ(nav.drill().size(), 2) << "1.5 s after";
    open(9001); // another id opens at once
    EXPECT_EQ(nav.drill().size(), 3);
}

TEST_F(DocumentOpen, EachTypeOpensItsPageOrSaysWhyNot)
{
    // This document has no type at all, which exercises the fallback wording "A document" in the
    // table below.
    backend->addOpenableDocument(9100, QJsonObject{{"id", 9100}});
    const struct {
        qint64 id;
        const char* title; // the drill page opened, or none
        const char* snack; // the message shown, or none
    } cases[] = {
        {9001, "Purchase PO-9001", nullptr},
        {9002, "Purchase order PO-9002", nullptr},
        {9003, "Debit note DN-9003", nullptr},
        {9005, "Stock adjustment OS-9005", nullptr},
        {9006, "Journal entry 31", nullptr},
        {9007, nullptr, "That General Journal line has no journal behind it."},
        {9009, "Expense EXP-9009", nullptr},
        {9011, "Credit note CN-9011", nullptr},
        {9010, nullptr, "A payment has no screen to open yet."},
        {9100, nullptr, "A document has no screen to open yet."},
        {123456, nullptr, "Document not found."},
    };
    // Each case expects either a page title or a message, and the other must be empty, so page,
    // guard and snack are cleared before each open.
    for (const auto& c : cases) {
        nav.popAllDrill();
        resetOpenGuard();
        // A snack left over from the previous case would be read as this case's message.
        if (QWidget* s = OverlayLayer::of(&window)->snackBar()) {
            delete s;
        }
        open(c.id);
        EXPECT_EQ(topTitle(), c.title ? QString::fromUtf8(c.title) : QString()) << c.id;
        EXPECT_EQ(snackText(), c.snack ? QString::fromUtf8(c.snack) : QString()) << c.id;
    }
    // The expense refund's page carries the expenses help.
    resetOpenGuard();
    // The loop has just opened 9009, so without the guard reset above this call would be dropped
    // as a repeat.
    open(9009);
    EXPECT_EQ(nav.topDrill().helpId().value_or(""), "page:expenses");
}

// The widget that started the open dies while the fetch is pending. The message still has to
// appear on the window, so the flow cannot reach the overlay through the row once it resumes.
TEST_F(DocumentOpen, AScreenThatClosedFirstOpensNothing)
{
    auto* row = new QWidget(&window);
    QCoro::Task<void> t = openDocumentFlow(row, 9004);
    delete row;
    kbtest::wait(std::move(t));
    EXPECT_FALSE(nav.isDrilledIn());
    EXPECT_EQ(snackText(), "That document could not be opened — the screen it was opened from "
                           "closed first.");
}

TEST_F(DocumentOpen, AFinalSaleWithLinesOpensForCorrectionWithTheEditRight)
{
    backend->addOpenableDocument(501, finalSale(501));
    open(501);
    // One entry means the loader ran exactly once, for this id.
    EXPECT_EQ(loaded, QList<int>{501});
    EXPECT_EQ(nav.module(), RetailModule::sales);
    EXPECT_EQ(nav.subTabId(), "edit_invoice");
    EXPECT_TRUE(nav.hasReturnPoint()) << "Back returns to the ledger";
    EXPECT_FALSE(nav.isDrilledIn());
}

TEST_F(DocumentOpen, ARefusedLoadShowsTheInvoiceReadOnly)
{
    loaderAnswer = false;
    backend->addOpenableDocument(501, finalSale(501));
    open(501);
    // The loader was asked and refused, unlike the cases without the right, where it is not
    // called. The sub-tab must stay on the ledger because the move depends on its answer.
    EXPECT_EQ(loaded, QList<int>{501});
    EXPECT_EQ(nav.subTabId(), "general_ledger");
    EXPECT_EQ(topTitle(), "Invoice INV-501");
    EXPECT_EQ(snackText(), "Invoice INV-501 could not be loaded for editing — its lines cannot be "
                           "restored at their sold prices on this till. Showing it read-only "
                           "instead.");
}

TEST_F(DocumentOpen, WithoutTheRightOrForADraftTheInvoiceIsReadOnly)
{
    // The clerk may view sales but holds no right to edit them, so the same final sale as above
    // now skips the loader.
    shelltest::signIn(QStringLiteral("Clerk"), {QStringLiteral("books.sales.view")});
    backend->addOpenableDocument(501, finalSale(501));
    open(501);
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_EQ(topTitle(), "Invoice INV-501");

    // The read-only page's Edit goes to the correction sub-tab, remembering the way back.
    QWidget* page = nav.topDrill().build();
    auto* edit = page->findChild<QPushButton*>("invoice-read-edit");
    ASSERT_NE(edit, nullptr);
    edit->click();
    EXPECT_EQ(nav.subTabId(), "edit_invoice");
    EXPECT_TRUE(nav.hasReturnPoint());
    delete page;

    // Signing the owner back in leaves the draft status as the one reason for a read-only page.
    shelltest::signInOwner();
    nav.go(RetailModule::accounting, "general_ledger");
    nav.popAllDrill();
    resetOpenGuard();
    backend->addOpenableDocument(502, finalSale(502, "draft"));
    open(502);
    EXPECT_TRUE(loaded.isEmpty()) << "a draft is never corrected from here";
    EXPECT_EQ(topTitle(), "Invoice INV-502");
}

TEST_F(DocumentOpen, AListRowIsFetchedFirstAndARowWithoutIdSaysSo)
{
    // Neither the id argument nor the row carries an id, so the flow stops with a message and
    // opens no page.
    kbtest::wait(openInvoice(&window, &nav, std::nullopt, QJsonObject{{"invoice_no", "X"}}));
    EXPECT_EQ(snackText(), "That row has no document to open.");
    EXPECT_FALSE(nav.isDrilledIn());

    shelltest::signIn(QStringLiteral("Clerk"), {QStringLiteral("books.sales.view")});
    backend->script("sell/777", {books::Answer::json(200, QJsonObject{{"data", finalSale(777)}})});
    // The row holds its id as text and has no lines, so the flow has to read "777" as a number and
    // fetch the sale once before showing it.
    kbtest::wait(openInvoice(&window, &nav, std::nullopt, QJsonObject{{"id", "777"}}));
    EXPECT_EQ(backend->exchanges("sell/777").size(), 1);
    EXPECT_EQ(topTitle(), "Invoice INV-777");

    // An array where the sale object belongs counts as not found, even though the answer itself is
    // a 200.
    backend->script("sell/778", {books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}})});
    kbtest::wait(openInvoice(&window, &nav, 778, std::nullopt));
    EXPECT_EQ(snackText(), "That invoice could not be found.");
}

} // namespace
