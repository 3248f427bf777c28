// The payment receipt: the record's views and headline, which edit route a record gets, and the
// page's void or delete run and deposit-account change against calls answered from memory.
#include "harness.h"
#include "retail/payments/payment_receipt.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/services/retail_fmt.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds one allocation as the books would send it, with the amount as text to two decimals. Ids
// are taken as JSON values so that a test can pass a number, padded text or the word null. Of the
// extra fields only parent_payment_id survives a clash; payment_id, transaction_id and amount are
// overwritten by the arguments.
QJsonObject allocation(const QJsonValue& paymentId, const QJsonValue& docId, double amount,
                       QJsonObject extra = {})
{
    extra.insert("payment_id", paymentId);
    extra.insert("transaction_id", docId);
    extra.insert("amount", QString::number(amount, 'f', 2));
    if (!extra.contains("parent_payment_id")) {
        extra.insert("parent_payment_id", QJsonValue::Null);
    }
    return extra;
}

// A received cash payment whose total stays 100.00 whatever the allocations add up to. Its id, 50,
// differs from the row ids used in the tests, so a request shows whether it was aimed at the
// record or at one of its rows.
QJsonObject receivedRecord(QJsonArray allocations, QJsonArray credits = {})
{
    return QJsonObject{{"id", 50},
                       {"contact_id", 7},
                       {"contact_name", "Liam Roy"},
                       {"method", "cash"},
                       {"total", "100.00"},
                       {"allocations", allocations},
                       {"credits", credits},
                       {"deposit_to", QJsonObject{{"direction", "in"}}}};
}

TEST(PaymentReceiptViews, TitleAndMethodLabel)
{
    // The symbol is shared by the whole program, so it is set back here to keep the dollar texts
    // below independent of tests that ran earlier.
    RetailFmt::symbol = RetailFmt::kDefaultSymbol;
    // Leg amounts come once as text and once as a number, and both must format alike. The stray
    // string among the legs is passed over, and the reference loses its outer spaces.
    const PaymentReceipt split(QJsonObject{
        {"method", "split"},
        {"reference", " R-9 "},
        {"methods", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", "60"}},
                               QJsonObject{{"method", "card"}, {"amount", 40}}, "junk"}}});
    EXPECT_EQ(split.title(), "Split payment R-9");
    EXPECT_TRUE(split.methodLabel().contains("$60.00 + "));
    EXPECT_TRUE(split.methodLabel().endsWith(" $40.00"));

    EXPECT_EQ(PaymentReceipt(QJsonObject{}).title(), "Payment");
    // A method of nothing but spaces counts as no method.
    EXPECT_EQ(PaymentReceipt(QJsonObject{{"method", "  "}}).methodLabel(), "Payment");
}

TEST(PaymentReceiptViews, SurchargeHeadline)
{
    RetailFmt::symbol = RetailFmt::kDefaultSymbol;
    const QJsonObject s{{"amount", "2.50"}, {"pct", 2.5}};
    // With no stated charge the headline adds up the parts: 100.00 + 2.50 = 102.50.
    EXPECT_EQ(receiptSurchargeHeadline(QJsonObject{{"total", 100}, {"surcharge", s}}),
              "$100.00 + $2.50 card surcharge (2.5%) = $102.50 charged to the card");
    // A stated charge wins over the sum; a whole percent loses its decimals; 0 % shows none.
    EXPECT_EQ(receiptSurchargeHeadline(
                  QJsonObject{{"total", "10"},
                              {"charged", "10.30"},
                              {"surcharge", QJsonObject{{"amount", 0.3}, {"pct", "3.00"}}}}),
              "$10.00 + $0.30 card surcharge (3%) = $10.30 charged to the card");
    EXPECT_EQ(receiptSurchargeHeadline(QJsonObject{
                  {"total", 10}, {"surcharge", QJsonObject{{"amount", 1}, {"pct", 0}}}}),
              "$10.00 + $1.00 card surcharge = $11.00 charged to the card");
    // An amount of 0.004 rounds to no cents at all, so there is no surcharge to announce.
    EXPECT_EQ(receiptSurchargeHeadline(
                  QJsonObject{{"total", 10}, {"surcharge", QJsonObject{{"amount", "0.004"}}}}),
              std::nullopt);
    // A surcharge that is not an object is ignored, even though its text would parse as a number.
    EXPECT_EQ(receiptSurchargeHeadline(QJsonObject{{"total", 10}, {"surcharge", "2.5"}}),
              std::nullopt);
}

TEST(PaymentReceiptViews, RowIdsAndStillOpen)
{
    // Row by row: " 11 " is trimmed to 11, 12 is taken, 13 is left out because it belongs to
    // payment 11, the text null is no id, and the second 11 is a repeat. The credits then add 14,
    // while their 12 is already listed. That leaves 11, 12, 14 in the order first met, and the
    // page sends one request for each.
    const QJsonObject record = receivedRecord(
        QJsonArray{allocation(" 11 ", 1, 60), allocation(12, 2, 30),
                   allocation(13, 3, 10, QJsonObject{{"parent_payment_id", 11}}),
                   allocation("null", 4, 1), allocation(11, 5, 1)},
        QJsonArray{QJsonObject{{"payment_id", 14}}, QJsonObject{{"payment_id", 12}}});
    EXPECT_EQ(receiptRowIds(record), (QStringList{"11", "12", "14"}));

    // Document 1 is settled in full and must drop out of the open list. Document 2 was paid only
    // in part, so it stays.
    const QList<QJsonObject> allocations{
        allocation(11, 1, 60, QJsonObject{{"settled_in_full", true}}),
        allocation(12, "2", 30, QJsonObject{{"settled_in_full", false}})};
    // The bare 3 is no object and is skipped, and 9 stays because this payment never touched it.
    // The ids mix numbers and text on purpose.
    const QJsonArray open{QJsonObject{{"id", 1}}, QJsonObject{{"id", "2"}}, 3,
                          QJsonObject{{"id", 9}}};
    const QList<QJsonObject> left = stillOpenAfter(open, allocations);
    ASSERT_EQ(left.size(), 2);
    // This id was given as text, and toInt on a JSON string would give 0, hence the detour through
    // QVariant.
    EXPECT_EQ(left.at(0).value("id").toVariant().toString(), "2");
    EXPECT_EQ(left.at(1).value("id").toInt(), 9);
}

TEST(PaymentReceiptViews, ForeignAllocation)
{
    // The home currency is given in lower case to show that codes are compared without regard to
    // case or outer spaces.
    const PaymentReceipt home(QJsonObject{}, "usd");
    const PaymentReceipt unknown(QJsonObject{}, "");
    EXPECT_TRUE(home.foreignAllocation(QJsonObject{{"currency_code", " eur "}}));
    EXPECT_FALSE(home.foreignAllocation(QJsonObject{{"currency_code", "USD"}}));
    // This code alone does not make an allocation foreign, but the same code with a foreign amount
    // does.
    EXPECT_FALSE(home.foreignAllocation(QJsonObject{{"currency_code", "NUL"}}));
    EXPECT_TRUE(home.foreignAllocation(QJsonObject{{"currency_code", "NUL"}, {"fc_amount", "5"}}));
    // With no home currency to compare against, a code proves nothing, and only a foreign amount
    // marks the allocation as foreign.
    EXPECT_FALSE(unknown.foreignAllocation(QJsonObject{{"currency_code", "EUR"}}));
    EXPECT_TRUE(unknown.foreignAllocation(QJsonObject{{"currency_code", "EUR"}, {"fc_amount", 1}}));
}

// The single way a record may be edited, with none for a record that offers no edit.
enum class Route { receive, payBills, dialog, none };

// Adds up the three route checks before choosing between them. Without that count, a record
// accepted by two routes would pass unnoticed, because the chain below stops at the first match.
// The record is printed on failure.
Route routeOf(const QJsonObject& record)
{
    const PaymentReceipt r(record, "USD");
    const int count =
        int(r.editsInReceivePayments()) + int(r.editsInPayBills()) + int(r.editable());
    EXPECT_LE(count, 1) << QJsonDocument(record).toJson().constData();
    return r.editsInReceivePayments() ? Route::receive
           : r.editsInPayBills()      ? Route::payBills
           : r.editable()             ? Route::dialog
                                      : Route::none;
}

// Turns the received record into a paid one by replacing its deposit_to block and its method.
// Contact, total and allocations stay the same, so a different route comes from the changed
// fields.
QJsonObject paidOutRecord(QJsonArray allocations)
{
    QJsonObject r = receivedRecord(std::move(allocations));
    r.insert("deposit_to", QJsonObject{{"direction", "out"}});
    r.insert("method", "cheque");
    return r;
}

// Works on its own copy, so a case can alter one field of a shared record without affecting other
// cases. An existing key is replaced.
QJsonObject with(QJsonObject r, const QString& key, const QJsonValue& v)
{
    r.insert(key, v);
    return r;
}

TEST(PaymentReceiptViews, EditRoutes)
{
    const QJsonObject one = allocation(11, 1, 60);
    const QJsonObject surcharge = allocation(12, 2, 3, QJsonObject{{"surcharge_invoice", true}});
    const QJsonObject bill = allocation(21, 5, 40, QJsonObject{{"type", "purchase"}});
    const QJsonObject credit{{"payment_id", 30}};
    struct Case {
        const char* name;
        QJsonObject record;
        Route route;
    };
    // Most cases differ from a plain receipt or bill payment in one respect, which shows what
    // closes a route. Take the receipt with one allocation: with a contact it edits in the receive
    // screen, and with contact_id set to the text null it falls back to the dialog. One allocation
    // is not enough by itself, since an advance, a credit note or a bill payment with a credit
    // gets no route.
    const QList<Case> cases{
        {"receipt of two invoices", receivedRecord(QJsonArray{one, allocation(12, 2, 40)}),
         Route::receive},
        {"credit row only", receivedRecord(QJsonArray{}, QJsonArray{credit}), Route::receive},
        {"nothing at all", receivedRecord(QJsonArray{}), Route::none},
        {"two surcharge invoices", receivedRecord(QJsonArray{surcharge, surcharge}), Route::none},
        {"one surcharge invoice", receivedRecord(QJsonArray{one, surcharge}), Route::receive},
        {"no contact, one allocation", with(receivedRecord(QJsonArray{one}), "contact_id", "null"),
         Route::dialog},
        {"two legs, one allocation",
         with(receivedRecord(QJsonArray{one}), "methods",
              QJsonArray{QJsonObject{{"method", "cash"}}, QJsonObject{{"method", "card"}}}),
         Route::dialog},
        {"advance", with(receivedRecord(QJsonArray{one}), "is_advance", true), Route::none},
        {"credit note method", with(receivedRecord(QJsonArray{one}), "method", "credit_note"),
         Route::none},
        {"split method, one allocation", with(receivedRecord(QJsonArray{one}), "method", "split"),
         Route::dialog},
        {"row of another payment",
         receivedRecord(QJsonArray{allocation(11, 1, 60, QJsonObject{{"parent_payment_id", 9}})}),
         Route::dialog},
        {"bill payment", paidOutRecord(QJsonArray{bill, allocation(22, 6, 10)}), Route::payBills},
        {"bill payment to be printed",
         with(paidOutRecord(QJsonArray{bill}), "cheque", QJsonObject{{"to_be_printed", true}}),
         Route::dialog},
        {"foreign bill",
         paidOutRecord(QJsonArray{allocation(21, 5, 40, QJsonObject{{"currency_code", "EUR"}})}),
         Route::dialog},
        {"two foreign bills",
         paidOutRecord(QJsonArray{allocation(21, 5, 40, QJsonObject{{"fc_amount", 3}}),
                                  allocation(22, 6, 40, QJsonObject{{"fc_amount", 3}})}),
         Route::none},
        {"paid-out return",
         paidOutRecord(QJsonArray{allocation(21, 5, 40, QJsonObject{{"type", "sell"}})}),
         Route::dialog},
        {"bill payment with a credit",
         with(paidOutRecord(QJsonArray{bill}), "credits", QJsonArray{credit}), Route::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(routeOf(c.record), c.route) << c.name;
    }
}

// Calls answered from memory, recording what the page sent.
struct Books {
    // Returned afresh by each load, so a test can change it after opening the page and see whether
    // the page reloads.
    QJsonObject record;
    // Questions and requests share one log, which lets a test check their order and that nothing
    // went out after a refusal.
    QStringList sent;
    QMap<QString, QString> failures; // row id → failure text
    QString choice = "void";
    // Counted apart from the log, so the deposit question does not appear among the sent entries.
    int depositAsks = 0;
    bool confirm = true;
    std::optional<qint64> picked = 9;
    QList<int> depositAnswers{409}; // statuses, then success
    QStringList rights;

    // Builds the page's calls around this object. The lambdas keep its address, so it must stay in
    // place and outlive any page that was given them.
    PaymentReceiptCalls calls()
    {
        PaymentReceiptCalls c;
        c.showAttachments = false;
        c.payment = [this](qint64) -> QCoro::Task<RetailResult<QJsonObject>> {
            co_return RetailResult<QJsonObject>::success(record);
        };
        // Fails for each page here, so a page that loads in these tests does so without the list
        // of open invoices.
        c.openInvoices = [](QString) -> QCoro::Task<RetailResult<QJsonArray>> {
            co_return RetailResult<QJsonArray>::failure("offline");
        };
        // Logs first and looks up the failure afterwards, so a refused request still counts as
        // sent. Void and delete each hold a copy of this lambda, and both copies write to the same
        // log.
        const auto row = [this](QString verb, QString id) {
            sent << verb + " " + id;
            return failures.contains(id) ? RetailResult<bool>::failure(failures.value(id))
                                         : RetailResult<bool>::success(true);
        };
        c.voidRow = [row](qint64 id) -> QCoro::Task<RetailResult<bool>> {
            co_return row("void", QString::number(id));
        };
        c.deleteRow = [row](QString id) -> QCoro::Task<RetailResult<bool>> {
            co_return row("delete", id);
        };
        c.changeDepositTo = [this](qint64 id, qint64 account,
                                   bool confirmed) -> QCoro::Task<RetailResult<QJsonObject>> {
            // The confirmation flag ends the entry as 0 or 1, so "deposit 11 9 1" is row 11 moved
            // to account 9 with the deposit confirmed.
            sent << QString("deposit %1 %2 %3").arg(id).arg(account).arg(confirmed);
            if (!depositAnswers.isEmpty()) {
                // Each refusal is used up as it is given. With the default single 409, the first
                // request fails and the second succeeds.
                const int status = depositAnswers.takeFirst();
                co_return RetailResult<QJsonObject>::failure("deposited", status);
            }
            co_return RetailResult<QJsonObject>::success(QJsonObject{{"msg", "Account changed."}});
        };
        c.ensureRight = [this](QPointer<QWidget>, QString subTab,
                               QString action) -> QCoro::Task<bool> {
            // Grants each right but keeps its name, so a test can see which one was asked for and
            // how often.
            rights << subTab + "." + action;
            co_return true;
        };
        c.askVoidOrDelete = [this](QPointer<QWidget>, QString title,
                                   QStringList lines) -> QCoro::Task<QString> {
            sent << "ask " + title + " | " + lines.join(" | ");
            co_return choice;
        };
        c.pickAccount = [this](QPointer<QWidget>, bool,
                               std::optional<qint64>) -> QCoro::Task<std::optional<qint64>> {
            co_return picked;
        };
        c.confirmDeposited = [this](QPointer<QWidget>) -> QCoro::Task<bool> {
            ++depositAsks;
            co_return confirm;
        };
        return c;
    }
};

// Shows a real page in a window while its calls are answered by Books. A test fills in the record
// first, then opens the page, and runs the page's coroutines to their end.
class PaymentReceiptPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RetailFmt::symbol = RetailFmt::kDefaultSymbol;
        window.resize(1200, 800);
        new QVBoxLayout(&window);
        OverlayLayer::attach(&window);
    }
    // The page must go before books does. Once added to the layout it is a child of window, and
    // members are destroyed in reverse order, so window would otherwise delete the page after the
    // object its calls point to was gone.
    void TearDown() override { delete page; }

    // The record must be set before this call, since the page loads it on its own. A timeout
    // leaves only this helper, not the calling test.
    void open()
    {
        // The id matches the record's own id, 50.
        page = new PaymentReceiptPage(50, books.calls());
        window.layout()->addWidget(page);
        window.show();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !page->loading(); }));
        kbtest::processEvents();
    }
    // A missing label gives a text that names its key, so the comparison fails readably instead of
    // following a null pointer.
    QString textOf(const QString& key) const
    {
        const auto* l = page->findChild<QLabel*>(key);
        return l ? l->text() : QString("<none: %1>").arg(key);
    }

    QWidget window;
    Books books;
    QPointer<PaymentReceiptPage> page;
};

TEST_F(PaymentReceiptPageTest, VoidSendsOneRequestPerRowAndLeaves)
{
    // Row 13 is part of payment 12, and row 14 appears only among the credits. The rows to send
    // are therefore 11, 12 and 14.
    books.record =
        receivedRecord(QJsonArray{allocation(11, 1, 60), allocation(12, 2, 30),
                                  allocation(13, 2, 5, QJsonObject{{"parent_payment_id", 12}})},
                       QJsonArray{QJsonObject{{"payment_id", 14}}});
    books.record.insert("credit", "10.00");
    open();
    EXPECT_EQ(textOf("receipt-against"), "against 3 documents, $10.00 left as credit");
    kbtest::wait(page->deleteReceipt());
    // One check covers the whole run; it is not repeated for each row.
    EXPECT_EQ(books.rights, QStringList{"payments_list.delete"});
    // One question and three voids. The count is asserted because the lines below index into the
    // log.
    ASSERT_EQ(books.sent.size(), 4);
    EXPECT_TRUE(books.sent.at(0).startsWith("ask Void or delete Cash?"));
    EXPECT_TRUE(books.sent.at(0).contains("All 3 documents it settled go back"));
    EXPECT_TRUE(books.sent.at(0).contains("The $10.00 it left as credit is removed with it."));
    EXPECT_EQ(books.sent.mid(1), (QStringList{"void 11", "void 12", "void 14"}));
    EXPECT_EQ(page->lastToast(), "Cash voided.");
    EXPECT_FALSE(page->lastToastIsError());
}

TEST_F(PaymentReceiptPageTest, DeletePassesOverRowsThatNoLongerExist)
{
    books.record = receivedRecord(
        QJsonArray{allocation(11, 1, 60), allocation(12, 2, 30), allocation(13, 3, 10)});
    books.choice = "delete";
    // The odd capitals show that the wording is matched without regard to case.
    books.failures.insert("12", "That payment No Longer Exists.");
    open();
    kbtest::wait(page->deleteReceipt());
    // Row 12 fails, yet 13 is still sent and the run ends as a success: a row that is already gone
    // is what the delete wanted.
    EXPECT_EQ(books.sent.mid(1), (QStringList{"delete 11", "delete 12", "delete 13"}));
    EXPECT_EQ(page->lastToast(), "Cash deleted.");
}

TEST_F(PaymentReceiptPageTest, FailureStopsTheRunAndReloads)
{
    books.record = receivedRecord(
        QJsonArray{allocation(11, 1, 60), allocation(12, 2, 30), allocation(13, 3, 10)});
    books.failures.insert("12", "The period is closed.");
    open();
    // Changed after the first load, so the new title can appear only if the failed run fetches the
    // record again.
    books.record.insert("reference", "after");
    kbtest::wait(page->deleteReceipt());
    // Any other failure ends the run at once. Row 11 is already voided and 13 is never tried, so
    // the page needs a reload to show what is left.
    EXPECT_EQ(books.sent.mid(1), (QStringList{"void 11", "void 12"}));
    EXPECT_EQ(page->lastToast(), "The period is closed.");
    EXPECT_TRUE(page->lastToastIsError());
    // Waits for the title, because the reload may still be under way when the run returns.
    ASSERT_TRUE(kbtest::waitUntil([&] { return page->receipt().title() == "Cash after"; }));
}

TEST_F(PaymentReceiptPageTest, OnlyRowIdsAboveZeroAreSent)
{
    // Both ids parse as numbers but neither is above zero, so the run has no row to send and must
    // report that as an error.
    books.record = receivedRecord(QJsonArray{allocation("0", 1, 60), allocation(-4, 2, 1)});
    open();
    kbtest::wait(page->deleteReceipt());
    EXPECT_EQ(books.sent.size(), 1); // only the question
    EXPECT_TRUE(page->lastToastIsError());
}

TEST_F(PaymentReceiptPageTest, NothingChosenSendsNothing)
{
    books.record = receivedRecord(QJsonArray{allocation(11, 1, 60)});
    books.choice = "";
    open();
    kbtest::wait(page->deleteReceipt());
    // The one entry is the question itself. No request follows, and no toast either, since leaving
    // the dialog is not an error.
    EXPECT_EQ(books.sent.size(), 1);
    EXPECT_TRUE(page->lastToast().isEmpty());
}

TEST_F(PaymentReceiptPageTest, DepositedAccountChangeAsksOnceThenConfirms)
{
    books.record = receivedRecord(QJsonArray{allocation(11, 1, 60)});
    open();
    kbtest::wait(page->changeDepositTo());
    EXPECT_EQ(books.depositAsks, 1);
    // The first try goes out unconfirmed and gets the 409. After the question is answered with
    // yes, the same row and account are sent again with the flag set.
    EXPECT_EQ(books.sent, (QStringList{"deposit 11 9 0", "deposit 11 9 1"}));
    EXPECT_EQ(page->lastToast(), "Account changed.");
    // The right is asked for once, although two requests were sent.
    EXPECT_EQ(books.rights, QStringList{"payments_list.edit"});
}

TEST_F(PaymentReceiptPageTest, DepositedAccountChangeCancelledShowsNothing)
{
    books.record = receivedRecord(QJsonArray{});
    books.confirm = false;
    open();
    kbtest::wait(page->changeDepositTo());
    // No allocations: the record's own id is the row changed.
    EXPECT_EQ(books.sent, QStringList{"deposit 50 9 0"});
    EXPECT_TRUE(page->lastToast().isEmpty());
    // Backing out must release the page, or the second attempt below could not start.
    EXPECT_FALSE(page->busy());

    // The failure text is the same as for the 409, so the status alone decides whether the
    // question is asked.
    books.depositAnswers = {500};
    books.confirm = true;
    kbtest::wait(page->changeDepositTo());
    // The 1 is left over from the cancelled attempt above.
    EXPECT_EQ(books.depositAsks, 1); // a 500 is not asked about
    EXPECT_EQ(page->lastToast(), "deposited");
    EXPECT_TRUE(page->lastToastIsError());
}

TEST_F(PaymentReceiptPageTest, OnAccountRail)
{
    books.record = receivedRecord(QJsonArray{});
    // The credit equals the total, so the whole payment is unapplied. The page then shows its
    // on-account block and leaves out the line for a partly used payment's credit.
    books.record.insert("credit", "100.00");
    open();
    EXPECT_EQ(textOf("receipt-against"), "Not applied to anything yet");
    EXPECT_EQ(textOf("receipt-rail-not-applied"), "$100.00");
    EXPECT_NE(page->findChild<QLabel*>("receipt-on-account"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("receipt-credit-line"), nullptr);
}

TEST_F(PaymentReceiptPageTest, FailedLoadNotFoundIsReworded)
{
    // The load itself has to fail here, so the page is built by hand with one call replaced, as
    // open() would take the calls unchanged.
    PaymentReceiptCalls calls = books.calls();
    calls.payment = [](qint64) -> QCoro::Task<RetailResult<QJsonObject>> {
        co_return RetailResult<QJsonObject>::failure("Payment Not Found.", 404);
    };
    // Kept in the fixture's pointer, so TearDown still deletes it.
    page = new PaymentReceiptPage(50, calls);
    window.layout()->addWidget(page);
    window.show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->error(),
              "This payment was changed or deleted after this list was loaded. The list is "
              "refreshing: go back and open it again.");
}

} // namespace
