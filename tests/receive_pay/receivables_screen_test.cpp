// The receivables screen against the books stand-in's demo: what it shows, the FLOOR notice, a
// failed load with and without a cached list, overlapping loads, the picker's refusals, and a
// payment received through the form it opens, after which the row reloads.
#include "../retail_shell/workspace_fixture.h"
#include "ageing_screen_fixture.h"
#include "books_backend/books_open_items.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/receivables_screen.h"
#include "retail/payments/receive_payment_page.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using namespace agetest;
using namespace books::openitems;

QString nameOf(const RRow& row)
{
    return row.cells.value(0).parts.value(0).text;
}

class ReceivablesScreenTest : public AgeingScreenTest<ReceivablesScreen> {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The stand-in dates its demo invoices from today: the ageing must see the same day.
        kbtest::clock().setWallTime(QDateTime::currentDateTime());
        backend->addDemoOpenItems();
        shelltest::signInOwner();
        // The walk-in customer of business 1, as the catalogue download keeps it.
        shelltest::exec(QStringLiteral("DELETE FROM contacts"));
        shelltest::exec(QStringLiteral(
            "INSERT INTO contacts (id, business_id, type, name, is_default) VALUES "
            "(1, 1, 'customer', 'Walk-In Customer', 1), (7, 1, 'customer', 'Liam Roy', 0)"));
        WalkInContact::reset();
        ListCache::invalidate(QStringLiteral("receivables"));
        setUpWindow();
    }

    void TearDown() override
    {
        delete screen.data();
        PaymentAccounts::forget();
        WalkInContact::reset();
        ListCache::invalidate(QStringLiteral("receivables"));
        BooksTest::TearDown();
    }

    // The screen in the window, shown, after its first load.
    ReceivablesScreen* open()
    {
        screen = new ReceivablesScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return settled(); }));
        return screen;
    }

    QStringList shownNames() const { return namesShown(nameOf); }

    const _AgedCustomer* customer(const QString& name) const
    {
        for (const _AgedCustomer& c : screen->_rows) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }

    int sellRequests() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path == QLatin1String("sell") ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ReceivablesScreenTest, TheDemoCustomersAreAgedAndTheWalkInIsLeftOut)
{
    open();
    EXPECT_EQ(screen->countLabel()->text(), "3 customers with balance");
    // Largest balance first; the walk-in customer's unpaid sale never shows.
    EXPECT_EQ(shownNames(), (QStringList{"Olivia Martin", "Ethan Gagnon", "Liam Roy"}));

    const _AgedCustomer* olivia = customer("Olivia Martin");
    ASSERT_TRUE(olivia);
    // The draft and the suspended sale are not counted; the refund opens 50.00 again.
    EXPECT_EQ(olivia->count, 5);
    EXPECT_DOUBLE_EQ(olivia->balance, 400.00);
    EXPECT_DOUBLE_EQ(olivia->buckets[4], 100.00); // 120 days
    EXPECT_DOUBLE_EQ(olivia->buckets[3], 150.00); // 75 days, partly paid
    EXPECT_DOUBLE_EQ(olivia->buckets[2], 60.00);  // 45 days
    EXPECT_DOUBLE_EQ(olivia->buckets[1], 90.00);  // 20 and 5 days
    EXPECT_DOUBLE_EQ(screen->_total, 668.00);

    // Olivia's account also carries journal charges and credits: one note, for her only.
    ASSERT_EQ(screen->_balanceNotes.size(), 1);
    EXPECT_TRUE(screen->_balanceNotes[0].startsWith("Olivia Martin "))
        << screen->_balanceNotes[0].toStdString();
    // A rebuilt body's notices are shown on a later turn than the count, so wait for them.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return labelTexts(screen->body())
            .join("\n")
            .contains("Account balance differs from the open invoices for: Olivia Martin");
    }));
    const QStringList texts = labelTexts(screen->body());
    EXPECT_FALSE(texts.join("\n").contains("FLOOR"));
    EXPECT_TRUE(texts.contains("$668.00"));

    // The row's cells: the balance in bold without a symbol, empty buckets as a grey dash.
    const RRow& first = screen->table()->options().rows.first();
    EXPECT_EQ(first.cells.value(2).text, "400.00");
    EXPECT_TRUE(first.cells.value(2).strong);
    const RRow& liam = screen->table()->options().rows.last();
    EXPECT_EQ(liam.cells.value(3).text, "—"); // nothing current
    EXPECT_EQ(liam.cells.value(4).text, "100.00");
}

TEST_F(ReceivablesScreenTest, AFullPageOfDueInvoicesShowsTheFloorNotice)
{
    backend->addManyDueInvoices(300);
    open();
    EXPECT_TRUE(screen->_capped);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return labelTexts(screen->body())
            .join("\n")
            .contains("More open invoices than this screen loads. The totals below are a "
                      "FLOOR, not what is owed — use the A/R Ageing report for the whole "
                      "figure.");
    }));
    EXPECT_TRUE(shownNames().contains("Sophia Lee"));
}

TEST_F(ReceivablesScreenTest, AFailedLoadShowsTheCardUnlessACachedListIsPainted)
{
    backend->setAnswer("sell", books::Answer::json(500, QJsonObject{{"message", "Books down"}}));
    screen = new ReceivablesScreen(&window);
    window.layout()->addWidget(screen);
    window.show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->_error.has_value(); }));
    EXPECT_FALSE(screen->_loading);
    // The failure card is shown once the rebuilt body is, which a busy machine may take a turn
    // or two longer to get to.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        const QWidget* shown = screen->findChild<QWidget*>("receivablesFailure");
        return shown && labelTexts(shown).contains("Could not load receivables");
    }));
    QWidget* card = screen->findChild<QWidget*>("receivablesFailure");
    ASSERT_TRUE(card);
    EXPECT_FALSE(screen->table()->isVisibleTo(&window));
    EXPECT_TRUE(screen->countLabel()->text().isEmpty());

    // "Try again" once the books answer: the table, and the list is cached.
    backend->clearAnswer("sell");
    RButton* retry = card->findChild<RButton*>("receivablesTryAgain");
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(); }));
    kbtest::processEvents();
    EXPECT_FALSE(screen->findChild<QWidget*>("receivablesFailure"));
    EXPECT_EQ(shownNames().size(), 3);

    // A failure over the cached list keeps the figures, without a notice.
    backend->setAnswer("sell", books::Answer::json(500, QJsonObject{{"message", "Books down"}}));
    const int before = sellRequests();
    screen->refreshButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return sellRequests() > before && !screen->_loading; }));
    kbtest::processEvents();
    EXPECT_FALSE(screen->_error);
    EXPECT_FALSE(screen->findChild<QWidget*>("receivablesFailure"));
    EXPECT_EQ(shownNames().size(), 3);

    // A new screen paints the cached list before the (failing) fetch answers.
    delete screen.data();
    screen = new ReceivablesScreen(&window);
    window.layout()->addWidget(screen);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->_rows.isEmpty(); }));
    EXPECT_FALSE(screen->_loading);
    EXPECT_EQ(shownNames().first(), "Olivia Martin");
}

TEST_F(ReceivablesScreenTest, OfTwoLoadsTheOlderAnsweringLastIsNotShown)
{
    const auto page = [](const QString& contact, const QString& name) {
        return books::Answer::json(
            200,
            QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1},
                                                        {"contact_id", contact},
                                                        {"contact", QJsonObject{{"name", name}}},
                                                        {"transaction_date", "2026-01-01 10:00:00"},
                                                        {"final_total", "10.00"},
                                                        {"status", "final"}}}}});
    };
    const books::Answer none = books::Answer::json(200, QJsonObject{{"data", QJsonArray()}});
    // The first load's due invoices come late; the second load is answered at once; then the
    // first load's partly paid ones.
    backend->script(
        "sell", {page("41", "Older Answer").after(700), page("42", "Newer Answer"), none, none});
    screen = new ReceivablesScreen(&window);
    window.layout()->addWidget(screen);
    window.show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return sellRequests() == 1; }));
    screen->refreshButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(); }));
    EXPECT_EQ(shownNames(), QStringList{"Newer Answer"});
    // The older load finishes and paints nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return sellRequests() == 4; }, std::chrono::seconds(3)));
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(shownNames(), QStringList{"Newer Answer"});
    EXPECT_EQ(screen->loadSequence(), 2);
}

TEST_F(ReceivablesScreenTest, ThePickerRefusesTheWalkInAndIgnoresNoContact)
{
    open();
    const QString first = screen->picker()->objectName();
    EXPECT_EQ(first, "received-from-0");
    screen->_receiveFrom(0, "Nobody");
    EXPECT_EQ(screen->picker()->objectName(), "received-from-1"); // a fresh, empty field
    EXPECT_TRUE(nav.drill().isEmpty());

    screen->_receiveFrom(1, "Walk-In Customer");
    EXPECT_EQ(screen->picker()->objectName(), "received-from-2");
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_TRUE(snack);
    EXPECT_TRUE(labelTexts(snack).contains(
        "The walk-in customer has no account to receive a payment into."));
    kbtest::processEvents();
    EXPECT_TRUE(nav.drill().isEmpty());

    // Any other customer opens the form, even with nothing open.
    screen->_receiveFrom(12, "Mason Taylor");
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    EXPECT_EQ(nav.drill().first().title(), "Receive \u00b7 Mason Taylor");
    // The same customer again (a double-click over the row's button) opens no second form.
    screen->_receiveFrom(12, "Mason Taylor");
    kbtest::processEvents();
    EXPECT_EQ(nav.drill().size(), 1);
}

TEST_F(ReceivablesScreenTest, WithoutTheRightToRecordNothingOpens)
{
    open();
    shelltest::signIn(
        QStringLiteral("Clerk#1"),
        {QStringLiteral("books.payments.view"), QStringLiteral("books.payments.receivables.view")});
    // The rights check may offer a manager's approval: it is dismissed.
    const _AgedCustomer liam = *customer("Liam Roy");
    QPointer<ReceivablesScreen> target(screen);
    diagnostics::safeRun([target, liam] { return target->_receive(liam); });
    dismissOverlays(window);
    EXPECT_TRUE(nav.drill().isEmpty());
}

TEST_F(ReceivablesScreenTest, TheRowsStatementButtonOffersTheStatementOfThatCustomer)
{
    open();
    const QList<RRow> rows = screen->table()->options().rows;
    const auto liamRow = std::find_if(rows.begin(), rows.end(),
                                      [](const RRow& r) { return nameOf(r) == "Liam Roy"; });
    ASSERT_NE(liamRow, rows.end());
    const RCell& statement = liamRow->cells.last().parts.value(0);
    ASSERT_EQ(statement.kind, RCellKind::button);
    statement.onTap();
    QLabel* subtitle = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        subtitle = window.findChild<QLabel*>("kb_statement_subtitle");
        return subtitle != nullptr;
    }));
    EXPECT_TRUE(subtitle->text().contains(" open invoices · balance "))
        << subtitle->text().toStdString();
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("accounting/statement"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().query.contains("contact_id=7"));
    OverlayLayer::of(&window)->top()->pop();
}

TEST_F(ReceivablesScreenTest, ReceivingAPaymentFromARowReloadsTheRow)
{
    open();
    ASSERT_TRUE(customer("Liam Roy"));
    const int loadsBefore = screen->loadSequence();

    // The row's Receive button.
    const QList<RRow> rows = screen->table()->options().rows;
    const auto liamRow = std::find_if(rows.begin(), rows.end(),
                                      [](const RRow& r) { return nameOf(r) == "Liam Roy"; });
    ASSERT_NE(liamRow, rows.end());
    const RCell& actions = liamRow->cells.last();
    ASSERT_EQ(actions.parts.size(), 2);
    EXPECT_EQ(actions.parts.first().text, "Statement");
    const RCell& action = actions.parts.last();
    ASSERT_EQ(action.kind, RCellKind::button);
    EXPECT_EQ(action.text, "Receive");
    action.onTap();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    EXPECT_EQ(nav.drill().first().title(), "Receive \u00b7 Liam Roy");

    // The drill page is the real form, for Liam's two invoices.
    QWidget* built = nav.drill().first().build();
    auto* page = qobject_cast<ReceivePaymentPage*>(built);
    ASSERT_TRUE(page);
    page->setParent(&window, Qt::Widget);
    window.layout()->addWidget(page);
    page->show();
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return !page->state()->loading && page->state()->accounts; }));
    EXPECT_EQ(page->state()->contactId, QString::number(kTwoInvoiceCustomer));
    EXPECT_EQ(page->state()->amountText, "100.00");

    // Record, and confirm "Record Payment".
    QPointer<ReceivePaymentPage> alive(page);
    diagnostics::safeRun([alive] { return alive->record(); });
    KitButton* confirm = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->labelWidget() && b->labelWidget()->text() == "Record Payment") {
                confirm = b;
            }
        }
        return confirm != nullptr;
    }));
    confirm->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->receivedPayments().size() == 2; }));

    // The screen loads again and Liam owes nothing any more.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return screen->loadSequence() > loadsBefore && !shownNames().contains("Liam Roy"); },
        std::chrono::seconds(5)));
    EXPECT_FALSE(shownNames().contains("Liam Roy"));
    EXPECT_EQ(shownNames().size(), 2);
    delete alive.data();
}

TEST_F(ReceivablesScreenTest, ANarrowWindowStacksTheScreenInsteadOfHoldingItWide)
{
    open();
    for (const int width : {1280, 400}) {
        window.resize(width, 800);
        kbtest::processEvents();
        EXPECT_EQ(screen->width(), width);
        // The customer search keeps to the screen.
        const QRect picker(screen->picker()->mapTo(screen, QPoint(0, 0)), screen->picker()->size());
        EXPECT_TRUE(screen->rect().contains(picker)) << width;
        const QImage shot = window.grab().toImage();
        const QString dir = qEnvironmentVariable("KB_SHOT_DIR");
        if (!dir.isEmpty()) {
            shot.save(QDir(dir).filePath(QStringLiteral("receivables_%1.png").arg(width)));
        }
    }
}

} // namespace

namespace {

TEST_F(ReceivablesScreenTest, ABooksChangeReloadsAfterAQuietThirdOfASecondWhileShown)
{
    open();
    const int loads = screen->loadSequence();
    // Two ticks in quick succession give one reload, 300 ms after the last.
    LedgerChanges::moved();
    kbtest::clock().advance(std::chrono::milliseconds(200));
    LedgerChanges::moved();
    kbtest::clock().advance(std::chrono::milliseconds(299));
    EXPECT_EQ(screen->loadSequence(), loads);
    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->loadSequence() == loads + 1; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled() && !screen->_loading; }));

    // A screen no longer shown does not load.
    window.hide();
    LedgerChanges::moved();
    kbtest::clock().advance(std::chrono::milliseconds(300));
    kbtest::processEvents();
    EXPECT_EQ(screen->loadSequence(), loads + 1);
}

} // namespace
