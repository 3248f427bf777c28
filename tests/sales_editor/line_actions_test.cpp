// The line table's edits against the register's real cart: quantity and price commits, the
// price-override right, the below-cost question, Enter followed by focus loss, and removing lines
// of a new document and of an invoice under correction.
#include "../sale_record/sale_lines.h"
#include "../tax_pricing/tax_fixture.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/invoice_line_actions.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/line_discount_dialog.h"

#include <gtest/gtest.h>

namespace {

using Via = invoice_lines::LineCommitGate::Via;

// An editor stand-in: it counts the questions and answers them as told.
class LineActionsTest : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        taxtest::TaxBooks::SetUp();
        // The currency symbol is shared state, and the below-cost question and the discount label
        // are compared as text with "$" in them, so it is fixed here.
        RetailFmt::symbol = QStringLiteral("$");
        // Most tests start from these two lines: serial 1 at 50 with quantity 1, and serial 2 at
        // 120 with quantity 2.
        const QList<CartLine> cart{saletest::saleLine(1, 50, 1), saletest::saleLine(2, 120, 2)};
        kbtest::wait(CartRuntime::service().replaceLines(cart, 2));
        doc = &RetailCheckout::instance();
        ASSERT_TRUE(doc->isLive());
        current = kbtest::wait(doc->lines());

        InvoiceLineHost host;
        // The host hands out the snapshot in current, not the live cart. A write becomes visible
        // to the actions and to line() only after refreshCart has read the document again, so an
        // assertion on a new value also proves that the refresh happened.
        host.lines = [this]() { return current; };
        host.refreshCart = [this]() { return reread(); };
        // Title and text are joined with a bar so that a test can check both in one string.
        host.confirm = [this](QString title, QString text) {
            questions.append(title + QStringLiteral("|") + text);
            return answer(confirmAnswer);
        };
        host.toast = [this](QString text) { toasts.append(text); };
        host.canOverridePrice = [this]() { return answer(mayOverride); };
        // This is counted apart from canOverridePrice, so a test can tell that approval was sought
        // and not just that the right was missing.
        host.ensureOverridePrice = [this]() {
            ++approvalsAsked;
            return answer(approve);
        };
        host.askDisposition = [this](const RetailLine&) {
            ++dispositionsAsked;
            return disposition(dispositionAnswer);
        };
        actions = std::make_unique<InvoiceLineActions>(doc, std::move(host));
    }

    void TearDown() override
    {
        // The actions hold the document pointer and callbacks into this fixture, so they go before
        // the registry is reset.
        actions.reset();
        RetailCheckout::resetRegistry();
        taxtest::TaxBooks::TearDown();
    }

    // The value is taken when the host calls, so a test can change its planned answer between two
    // commits.
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    static QCoro::Task<std::optional<QString>> disposition(std::optional<QString> value)
    {
        co_return value;
    }
    QCoro::Task<void> reread()
    {
        ++refreshes;
        current = co_await doc->lines();
    }

    // An unknown serial gives a default line instead of failing. hasLine() relies on that: the
    // default line's serial does not equal the one asked for.
    RetailLine line(qint64 serial) const
    {
        for (const RetailLine& l : current) {
            if (l.serial == serial) {
                return l;
            }
        }
        return RetailLine{};
    }
    bool hasLine(qint64 serial) const { return line(serial).serial == serial; }

    RetailCheckout* doc = nullptr;
    QList<RetailLine> current;
    std::unique_ptr<InvoiceLineActions> actions;
    QStringList questions;
    QStringList toasts;
    bool confirmAnswer = true;
    bool mayOverride = true;
    bool approve = false;
    int approvalsAsked = 0;
    // Empty by default, which stands for keeping the line on the invoice.
    std::optional<QString> dispositionAnswer;
    int dispositionsAsked = 0;
    int refreshes = 0;
};

} // namespace

TEST_F(LineActionsTest, QuantityCommitsRoundOrPutTheQuantityBack)
{
    // Quantities are kept to four decimals, so 1.23456 becomes 1.2346.
    EXPECT_EQ(kbtest::wait(actions->applyQtyFromField(1, QStringLiteral("1.23456"), Via::Enter)),
              LineCommit::Applied);
    EXPECT_DOUBLE_EQ(line(1).quantity, 1.2346);
    // A comma is refused in a quantity, unlike in a price, where it is dropped. Zero is refused
    // too, so typing 0 is not a way to remove a line.
    for (const QString& bad : {QStringLiteral("1,5"), QStringLiteral("abc"), QStringLiteral("0")}) {
        EXPECT_EQ(kbtest::wait(actions->applyQtyFromField(2, bad, Via::Enter)), LineCommit::Restored)
            << bad.toStdString();
    }
    EXPECT_DOUBLE_EQ(line(2).quantity, 2);
    // The text is valid but equals the stored 2, so the result is Unchanged and not Restored,
    // which is kept for input that was refused.
    EXPECT_EQ(kbtest::wait(actions->applyQtyFromField(2, QStringLiteral("2"), Via::Enter)),
              LineCommit::Unchanged);
    // A serial the document does not hold changes nothing.
    EXPECT_EQ(kbtest::wait(actions->applyQtyFromField(9, QStringLiteral("3"), Via::Enter)),
              LineCommit::Skipped);
}

TEST_F(LineActionsTest, MinusStopsAtOneAndPlusAddsOne)
{
    kbtest::wait(actions->applyQtyFromField(1, QStringLiteral("1"), Via::Enter));
    // At 1 the minus button does nothing; it neither reaches 0 nor removes the line. Each step is
    // given a fresh line(1), since the helper returns a copy that does not follow the cart.
    kbtest::wait(actions->stepQty(line(1), -1));
    EXPECT_DOUBLE_EQ(line(1).quantity, 1);
    kbtest::wait(actions->stepQty(line(1), 1));
    EXPECT_DOUBLE_EQ(line(1).quantity, 2);
    kbtest::wait(actions->stepQty(line(1), -1));
    EXPECT_DOUBLE_EQ(line(1).quantity, 1);
}

TEST_F(LineActionsTest, ForeignPricesAreStoredInTheHomeCurrency)
{
    // The rate is home currency per foreign unit: 10 typed in CAD is stored as 10 x 1.35 = 13.5,
    // and priceShown divides again to show 10.00.
    actions->currency = {QStringLiteral("CAD"), 1.35};
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("10"), Via::Enter)),
              LineCommit::Applied);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 13.5);
    EXPECT_EQ(invoice_lines::priceShown(line(1).unitPrice, actions->currency), "10.00");
}

TEST_F(LineActionsTest, PriceTextThatDoesNotReadOrMovesTooLittleChangesNothing)
{
    // Without the right any real price change would ask for approval, so the count of 0 below
    // shows that unreadable text and a move of only 0.004 are dealt with before the right is
    // looked at.
    mayOverride = false;
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("-3"), Via::Enter)),
              LineCommit::Restored);
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("50.004"), Via::Enter)),
              LineCommit::Unchanged);
    EXPECT_EQ(approvalsAsked, 0);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 50);
    // Commas are dropped, so a grouped price reads (and here needs the right).
    approve = true;
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("1,234.50"), Via::Enter)),
              LineCommit::Applied);
    EXPECT_EQ(approvalsAsked, 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 1234.5);
}

TEST_F(LineActionsTest, RefusedPriceOverridePutsThePriceBack)
{
    mayOverride = false;
    approve = false;
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("40"), Via::Enter)),
              LineCommit::Restored);
    EXPECT_EQ(approvalsAsked, 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 50);
    // Nothing was written, so there is nothing to read again.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(LineActionsTest, BelowCostIsAskedOnEveryCommitButOnceForEnterThenFocusLoss)
{
    // The cost is keyed by variation id, which is 1 for this line. A price of 40 lies below 45,
    // and the fixture grants the override right, so the cost question is the only hurdle.
    actions->costByVariation.insert(1, 45);
    confirmAnswer = false;
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("40"), Via::Enter)),
              LineCommit::Restored);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Selling below cost|Item 1\n\nCost $45.00")));
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 50);

    // Enter, then the click elsewhere: one question, one write.
    confirmAnswer = true;
    questions.clear();
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("40"), Via::Enter)),
              LineCommit::Applied);
    // Leaving the field after Enter delivers the same text a second time. The commit gate skips
    // it, otherwise the user would face the same question twice.
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("40"), Via::FocusLoss)),
              LineCommit::Skipped);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 40);

    // Tabbing out of the unchanged below-cost price later asks again; declining keeps it.
    confirmAnswer = false;
    // The stored price is already 40, yet the result is Restored and not Unchanged: the cost
    // question comes even when the price does not move.
    EXPECT_EQ(kbtest::wait(actions->applyPriceFromField(1, QStringLiteral("40.00"), Via::FocusLoss)),
              LineCommit::Restored);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_DOUBLE_EQ(line(1).unitPrice, 40);
}

TEST_F(LineActionsTest, RemovingALineOfANewDocumentAsksNothing)
{
    // No invoice is being corrected here, so the line goes without a question about the goods.
    kbtest::wait(actions->removeLine(line(1)));
    EXPECT_EQ(dispositionsAsked, 0);
    EXPECT_FALSE(hasLine(1));
    EXPECT_TRUE(hasLine(2));
}

TEST_F(LineActionsTest, RemovingASavedLineInACorrectionAsksWhatHappensToTheGoods)
{
    // Both serials count as lines of the saved invoice, which is what makes their removal ask.
    // Only serial 2 has its sold line recorded, with id 555.
    RetailEditingInvoice editing;
    editing.id = QStringLiteral("77");
    editing.originalSerials = {1, 2};
    editing.soldLines.insert(2, QVariantMap{{QStringLiteral("id"), 555}});
    doc->setEditingInvoice(editing);
    actions->ownLineLocations.insert(2, 3);

    dispositionAnswer = std::nullopt; // "Keep on invoice"
    // Declining must leave no trace: the line stays and no removal reason is noted.
    kbtest::wait(actions->removeLine(line(2)));
    EXPECT_TRUE(hasLine(2));
    EXPECT_TRUE(doc->editingInvoice()->removalReasons.isEmpty());

    dispositionAnswer = QStringLiteral("damaged");
    kbtest::wait(actions->removeLine(line(2)));
    EXPECT_FALSE(hasLine(2));
    ASSERT_EQ(doc->editingInvoice()->damagedLines.size(), 1);
    // The record is put together from three places: product, variation, quantity and price from
    // the line being removed, the location 3 from ownLineLocations, and 555 from the sold line.
    const QVariantMap damaged = doc->editingInvoice()->damagedLines.first();
    EXPECT_EQ(damaged.value(QStringLiteral("product_id")).toLongLong(), 2);
    EXPECT_EQ(damaged.value(QStringLiteral("variation_id")).toLongLong(), 2);
    EXPECT_DOUBLE_EQ(damaged.value(QStringLiteral("quantity")).toDouble(), 2);
    EXPECT_DOUBLE_EQ(damaged.value(QStringLiteral("unit_price")).toDouble(), 120);
    EXPECT_EQ(damaged.value(QStringLiteral("location_id")).toLongLong(), 3);
    EXPECT_EQ(damaged.value(QStringLiteral("sell_line_id")).toLongLong(), 555);
    EXPECT_EQ(doc->editingInvoice()->removalReasons.value(2), "damaged");

    dispositionAnswer = QStringLiteral("restock");
    // Restocking notes the reason but adds no damaged record, so that list stays at one. Serial 1
    // is asked about although it has no entry in soldLines.
    kbtest::wait(actions->removeLine(line(1)));
    EXPECT_FALSE(hasLine(1));
    EXPECT_EQ(doc->editingInvoice()->removalReasons.value(1), "restock");
    EXPECT_EQ(doc->editingInvoice()->damagedLines.size(), 1);
    EXPECT_EQ(dispositionsAsked, 3);
}

TEST_F(LineActionsTest, LineNoteIsWrittenAndRemovedOnTheLegacyLine)
{
    // The note is read straight from the legacy store. The result is empty both when the line is
    // missing and when it has no note key.
    auto noteOf = [](qint64 serial) {
        for (const OrderedJson& m : LegacyProductsStore::read().items()) {
            if (m.value(u"product_sr_no").text() == QString::number(serial)) {
                const OrderedJson* note = m.find(u"note");
                return note ? std::optional<QString>(note->text()) : std::nullopt;
            }
        }
        return std::optional<QString>();
    };
    kbtest::wait(actions->setLineNote(2, QStringLiteral("  2 h on site ")));
    EXPECT_EQ(noteOf(2), QStringLiteral("2 h on site"));
    // A note of blanks only is trimmed to nothing and removes the key, instead of storing an empty
    // note.
    kbtest::wait(actions->setLineNote(2, QStringLiteral("   ")));
    EXPECT_FALSE(noteOf(2).has_value());
}

TEST_F(LineActionsTest, LineDiscountNeedsItsRightAndBecomesAPercentUnderAmountsIncludingTax)
{
    CartLine taxed = saletest::saleLine(3, 50, 1);
    taxed.taxRate = 13;
    taxed.taxId = 4;
    kbtest::wait(CartRuntime::service().replaceLines({taxed}, 3));
    // The cart was replaced behind the actions' back, so the snapshot has to be read again before
    // line(3) can find the new line.
    kbtest::wait(reread());
    ASSERT_GT(line(3).taxPercent, 0);
    bool mayDiscount = false;
    InvoiceLineHost host;
    host.lines = [this]() { return current; };
    host.refreshCart = [this]() { return reread(); };
    host.toast = [this](QString text) { toasts.append(text); };
    // The flag is captured by reference, so changing it later also changes the answer. It is
    // declared before the actions and therefore outlives them.
    host.ensureDiscount = [&mayDiscount]() { return answer(mayDiscount); };
    host.askDiscount = [](const RetailLine&) {
        // The discount is passed as a parameter because a coroutine keeps its parameters in its
        // own frame. A capture would belong to the temporary lambda, which is gone before a
        // suspended coroutine resumes.
        return [](LineDiscount d) -> QCoro::Task<std::optional<LineDiscount>> {
            co_return d;
        }(LineDiscount{QStringLiteral("fixed"), 5});
    };
    auto discounts = std::make_shared<InvoiceLineActions>(doc, std::move(host));
    discounts->incTaxOwn.insert(3, QStringLiteral("exclusive"));

    // The right is refused, so the line keeps no discount and shows a dash.
    kbtest::wait(discounts->editLineDiscount(line(3)));
    EXPECT_EQ(invoice_lines::discountLabel(doc->metaForSerial(3)), "—");

    mayDiscount = true;
    // The line's own price was exclusive of tax, so the fixed 5 is turned into a share of the
    // rate: 5 / 50 = 10%. The toast tells the user why the entry changed its form.
    kbtest::wait(discounts->editLineDiscount(line(3)));
    EXPECT_EQ(invoice_lines::discountLabel(doc->metaForSerial(3)), "10%");
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0], "Amounts include tax, so the discount is kept as 10% of the rate.");

    // A line that was inclusive of its own keeps the fixed amount.
    discounts->incTaxOwn.insert(3, QStringLiteral("inclusive"));
    // The same 5 now stays a fixed amount and replaces the percentage. The toast count stays at 1,
    // since nothing was converted.
    kbtest::wait(discounts->editLineDiscount(line(3)));
    EXPECT_EQ(invoice_lines::discountLabel(doc->metaForSerial(3)), "$5.00");
    EXPECT_EQ(toasts.size(), 1);
}
