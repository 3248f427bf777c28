// Updating a corrected invoice: the rail's buttons and the update's payment list as plain
// decisions, then the update against the books stand-in — collecting a rise, a refund a card
// cannot take, payments that changed meanwhile, a refused update after the card was charged and
// a card refund no terminal made.
#include "editor_fixture.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/payment_outbox.h"
#include "functions/resumed_order_pay.h"
#include "retail/sales/edit_correction.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_terminal.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QLabel>

#include <gtest/gtest.h>

using edit_update::EditButtons;

namespace {

// Builds a payment with its amount as text. An ordinary payment carries no is_return key at all,
// rather than a zero.
QVariantMap pay(const QString& method, const QString& amount, bool isReturn = false)
{
    QVariantMap p{{"amount", amount}, {"method", method}};
    if (isReturn) {
        p.insert("is_return", "1");
    }
    return p;
}

// Goes through the program's own formatter, so the expected messages follow the currency symbol in
// use instead of repeating it.
QString money(double v)
{
    return RetailFmt::money(v);
}

} // namespace

// One set of inputs is changed step by step, so a field keeps its value until it is set again. The
// order of the steps therefore matters to what each call sees.
TEST(EditUpdateRules, TheButtonsFollowTheMoneyDelta)
{
    // The symbol is shared by the whole program. It is set here so that the labels do not depend
    // on which test ran before.
    RetailFmt::symbol = QStringLiteral("$");
    edit_update::EditButtonInputs in;
    in.ref = "INV-7";
    in.moneyDelta = 10;
    EditButtons b = edit_update::editButtons(in);
    EXPECT_EQ(b.kind, EditButtons::Kind::collect);
    EXPECT_EQ(b.primaryLabel, "Collect $10.00 & Update INV-7");

    // An unpaid invoice raised: nothing to collect, the new balance stays due.
    in.moneyDelta = 0;
    in.payState = "due";
    in.balanceAfter = 110;
    b = edit_update::editButtons(in);
    EXPECT_EQ(b.kind, EditButtons::Kind::update);
    EXPECT_EQ(b.primaryLabel, "Update INV-7 — $110.00 due");
    EXPECT_TRUE(b.noteAfter.has_value());
    // The balance is still 110 from the step above. The pay state decides the wording and the
    // note, so a paid invoice mentions no amount due.
    in.payState = "paid";
    b = edit_update::editButtons(in);
    EXPECT_EQ(b.primaryLabel, "Update INV-7 — no payment change");
    EXPECT_FALSE(b.noteAfter.has_value());

    // An invoice without lines leaves nothing to update, and this wins over the pay state and the
    // zero delta that gave an update button just before.
    in.hasLines = false;
    b = edit_update::editButtons(in);
    EXPECT_EQ(b.kind, EditButtons::Kind::cancelOnly);
    EXPECT_EQ(b.cancelLabel, "Cancel invoice INV-7…");
}

TEST(EditUpdateRules, ARefundIsOfferedPerMethodAndACardCannotGiveBackMoreThanItTook)
{
    RetailFmt::symbol = QStringLiteral("$");
    edit_update::EditButtonInputs in;
    in.ref = "INV-7";
    in.moneyDelta = -50;
    // The card took 30 and the cash 70, and the refund is 50. If the 40 return line were added to
    // the card it would reach 70 and wrongly cover the refund. As it is skipped, the card stays at
    // 30 and cash alone can give back the whole amount.
    in.originalPayments = {pay("card", "30.00"), pay("cash", "70.00"), pay("card", "40.00", true)};
    in.hasReturnedLines = true;
    const EditButtons b = edit_update::editButtons(in);
    ASSERT_EQ(b.kind, EditButtons::Kind::refund);
    ASSERT_EQ(b.refunds.size(), 2) << "a return line adds no method and no money";
    EXPECT_EQ(b.refunds[0].label, "Refund $50.00 — card card (terminal)");
    // Being primary and being enabled are separate: the first method paid with keeps the leading
    // place even when it took too little for this refund.
    EXPECT_TRUE(b.refunds[0].primary);
    EXPECT_FALSE(b.refunds[0].enabled);
    EXPECT_EQ(b.refunds[0].note.value_or(""), "Card took only $30.00 — refund the rest another way.");
    EXPECT_EQ(b.refunds[1].label, "Refund $50.00 — cash");
    EXPECT_FALSE(b.refunds[1].primary);
    EXPECT_TRUE(b.refunds[1].enabled);
    EXPECT_TRUE(b.creditNoteEnabled);

    // Two conditions can each close the credit note, a walk-in customer and no returned lines. The
    // first is put back before the second is set, so each reason text is seen alone.
    in.walkIn = true;
    EXPECT_FALSE(edit_update::editButtons(in).creditNoteEnabled);
    EXPECT_EQ(edit_update::editButtons(in).creditNoteNote, "Credit notes need a named customer account.");
    in.walkIn = false;
    in.hasReturnedLines = false;
    EXPECT_FALSE(edit_update::editButtons(in).creditNoteEnabled);
    EXPECT_TRUE(edit_update::editButtons(in).creditNoteNote.startsWith("A credit note credits RETURNED ITEMS."));
}

// Half a cent either way is no change, while 100.0051 is already a cent to collect. A fall of a
// whole cent yields no mode, because a refund needs a method that the key cannot choose by itself.
TEST(EditUpdateRules, TheKeyRunsByTheDifferenceRoundedToCents)
{
    const struct {
        double total;
        std::optional<QString> mode;
    } cases[] = {{100.005, edit_update::kNoChange},   {100.0051, edit_update::kChargeMore},
                 {100.01, edit_update::kChargeMore},  {99.995, edit_update::kNoChange},
                 {99.99, std::nullopt}};
    for (const auto& c : cases) {
        const EditCorrection figures(100, 100, 100.0, c.total);
        EXPECT_EQ(edit_update::keyMode(figures.moneyDelta()), c.mode) << c.total;
    }
}

// The saved payments must come back exactly as they were, ids included, with at most one new line
// after them. The mode decides whether there is a new line, and which of the two given methods it
// uses.
TEST(EditUpdateRules, ThePaymentListAddsOneCollectOrRefundLine)
{
    const QList<QVariantMap> originals{QVariantMap{{"payment_id", 4}, {"amount", "100.00"}, {"method", "cash"}}};
    EXPECT_EQ(edit_update::updatePaymentLines(originals, edit_update::kNoChange, 0, "cash", "cash"),
              originals);

    // The amount is written as text with two decimals, 12.5 as "12.50". A collected e-transfer is
    // recorded under the name bank_transfer, and the cash passed as the refund method plays no
    // part here.
    const QList<QVariantMap> more =
        edit_update::updatePaymentLines(originals, edit_update::kChargeMore, 12.5, "e-transfer", "cash");
    ASSERT_EQ(more.size(), 2);
    EXPECT_EQ(more[0], originals[0]);
    EXPECT_EQ(more[1].value("amount"), "12.50");
    EXPECT_EQ(more[1].value("method"), "bank_transfer");
    EXPECT_EQ(more[1].value("tip"), "0.00");
    // A collected line has no return flag, which is how it is told from a refund.
    EXPECT_FALSE(more[1].contains("is_return"));
    EXPECT_EQ(more[1].value("approval_code"), "");

    // The delta is negative but the amount is sent as a positive "7.25": the direction lies in
    // is_return, not in the sign. The method comes from the last argument this time, and is not
    // renamed.
    const QList<QVariantMap> back =
        edit_update::updatePaymentLines(originals, edit_update::kRefundOriginal, -7.25, "cash", "e-transfer");
    EXPECT_EQ(back[1].value("amount"), "7.25");
    EXPECT_EQ(back[1].value("method"), "e-transfer") << "a refund keeps the method as chosen";
    EXPECT_EQ(back[1].value("is_return"), 1);
}

TEST(EditUpdateRules, DamagedItemsBecomeWriteOffLinesAndTheMessageSaysWhatHappened)
{
    // The first item has all its fields, the second a null location and an empty sell line id. A
    // field without a value is left out of the write-off line rather than sent empty, and the name
    // is dropped as well.
    const QList<QVariantMap> lines = edit_update::damagedWriteOffLines(
        {{{"product_id", 1}, {"variation_id", 101}, {"quantity", 2}, {"unit_price", 5.5},
          {"name", "Burger"}, {"location_id", 2}, {"sell_line_id", 9}},
         {{"product_id", 1}, {"variation_id", 102}, {"quantity", 1}, {"unit_price", 3},
          {"location_id", QVariant()}, {"sell_line_id", ""}}});
    ASSERT_EQ(lines.size(), 2);
    // A QVariantMap keeps its keys sorted, so the expected list is in alphabetical order and not
    // in the order the item was written.
    EXPECT_EQ(lines[0].keys(), (QStringList{"location_id", "product_id", "quantity", "sell_line_id",
                                            "unit_price", "variation_id"}));
    EXPECT_FALSE(lines[1].contains("location_id"));
    EXPECT_FALSE(lines[1].contains("sell_line_id"));

    // The sentence is appended to the update message, which is why the filled ones begin with a
    // space and this one, with nothing damaged, is empty.
    EXPECT_EQ(edit_update::writeOffSentence({false, 0, {}, {}}), "");
    EXPECT_EQ(edit_update::writeOffSentence({true, 2, QString("SA-1"), {}}),
              " 2 damaged item(s) written off (SA-1).");
    EXPECT_EQ(edit_update::writeOffSentence({true, 1, {}, QString("Closed")}),
              " Damaged write-off FAILED (Closed) — record it in the back office.");
    // Damage was noted but the count is 0, with neither a reference nor an error. That combination
    // means the items' ids were lost, and the cashier has to be told.
    EXPECT_TRUE(edit_update::writeOffSentence({true, 0, {}, {}}).contains("could not be captured"));
}

namespace {

// A saved invoice of two burgers at 50.00 (final total 100.00) loaded for correction from the
// books stand-in and open in a correction editor.
class EditUpdate : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        recordOnline();
        // The program's wiring: an invoice under correction is recorded as an update of it.
        ResumedOrderPayment::install();
    }

    // Stores the sale, reads it back through the API, loads it into a correction and opens an
    // editor on it. The tests differ in the payments passed in. An ASSERT failing here ends this
    // helper, not the test that called it.
    void openCorrection(const QJsonArray& payments)
    {
        const QJsonObject stored{
            {"id", 501}, {"invoice_no", "INV-501"}, {"contact_id", 2},
            {"contact_name", "Gold member"}, {"final_total", "100.00"},
            {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2},
                                                  {"unit_price", 50}}}},
            {"payment_lines", payments}};
        // Must come before the read below, which fetches the sale by the same id.
        backend->addStoredSale(stored);
        const RetailResult<QJsonObject> sale = kbtest::wait(RetailApi::instance().sellById(501));
        ASSERT_TRUE(sale.ok());
        ASSERT_TRUE(kbtest::wait(loadInvoiceForEditing(nullptr, sale.data()->toVariantMap())));
        // The correction's own editor, as the workspace opens it for that invoice.
        const std::optional<QString> doc = RetailCheckout::editDocOf(RetailCheckout::instance().slotKey().value_or(""));
        editor = std::make_unique<InvoiceEditorScreen>(true, false, false, doc, nav.get());
        editor->resize(1280, 820);
        editor->show();
        // A live editor with its line is not enough. The opening total must be there too, or a
        // later change of quantity would have no base to be measured from.
        const bool ready = kbtest::waitUntil([&] {
            return editor->_isLive() && editor->_lines.size() == 1 && editor->_editBaseTotal;
        });
        ASSERT_TRUE(ready) << editor->_isLive() << " lines " << editor->_lines.size() << " base "
                           << editor->_editBaseTotal.has_value() << " slot "
                           << editor->_checkout->slotKey().value_or("-").toStdString() << " editing "
                           << editor->_checkout->editingInvoice().has_value();
    }

    // Changes the line through the cart service, as the editor's own cart is only a view of it,
    // then refreshes that view. On return the money delta is current, and the processed events let
    // the buttons catch up.
    void setQuantity(double qty)
    {
        kbtest::wait(CartRuntime::service().updateLineQuantity(editor->_lines.first().serial, qty));
        kbtest::wait(editor->_refreshCart());
        kbtest::processEvents();
    }

    // Finds a button by its accessible name among the visible ones. Null means that no such button
    // is shown, which some tests expect, so a hidden one must not count.
    RButton* named(const QString& name) const
    {
        for (RButton* b : editor->findChildren<RButton*>()) {
            if (b->accessibleName() == name && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    // Runs one charge or update to its end. The call is a coroutine that waits for the server, so
    // a flag set after it tells when the results can be checked.
    void update(const QString& mode, std::optional<QString> refundMethod = std::nullopt)
    {
        bool done = false;
        // The lambda captures nothing and takes everything as parameters. Parameters are kept in
        // the coroutine's frame, while captures would live in the temporary lambda, which is gone
        // after the first suspension.
        [](InvoiceEditorScreen* e, QString m, std::optional<QString> by, bool* flag) -> QCoro::Task<void> {
            co_await e->_chargeEdit(m, by);
            *flag = true;
        }(editor.get(), mode, refundMethod, &done);
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
        kbtest::processEvents();
    }

    int updates() const
    {
        return static_cast<int>(backend->saleUpdates().size());
    }
};

} // namespace

// The rise is read from the editor instead of written as a number, so the button, the payment sent
// and the closing message must all agree on the same figure.
TEST_F(EditUpdate, ARiseOnAPaidInvoiceIsCollectedAndTheBooksGetBothPayments)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}});
    setQuantity(3);
    const double delta = editor->_editMoneyDelta();
    // Half a cent or less would count as no change, and there would be nothing to collect.
    ASSERT_GT(delta, 0.005);
    RButton* primary = named("editPrimary");
    ASSERT_TRUE(primary);
    // The button doubles "&" so that it shows as itself.
    EXPECT_EQ(primary->text().replace("&&", "&").toStdString(),
              ("Collect " + money(delta) + " & Update INV-501").toStdString());

    editor->_method = "e-transfer";
    update(edit_update::kChargeMore);
    ASSERT_EQ(updates(), 1);
    const QJsonArray sent = backend->saleUpdates().last().value("payments").toArray();
    ASSERT_EQ(sent.size(), 2);
    // Read through a variant because the original amount may be held as text or as a number. The
    // new line below is text, so it is read directly.
    EXPECT_EQ(sent[0].toObject().value("amount").toVariant().toString(), "100.00");
    EXPECT_EQ(sent[1].toObject().value("amount").toString(), QString::number(delta, 'f', 2));
    EXPECT_EQ(sent[1].toObject().value("method").toString(), "bank_transfer");
    EXPECT_EQ(editor->lastSnack, "Invoice INV-501 updated — collected " + money(delta) + " more.");
    EXPECT_FALSE(editor->_checkout->editingInvoice()) << "a recorded update ends the correction";
    EXPECT_FALSE(editor->_saving);
}

TEST_F(EditUpdate, ACutPaidByCardAndCashCannotRefundMoreToTheCardThanItTook)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "30.00"}, {"method", "card"}},
                    QJsonObject{{"id", 2}, {"amount", "70.00"}, {"method", "cash"}}});
    setQuantity(1);
    // The refund has to exceed the 30 the card took; a smaller one would leave both buttons
    // enabled and prove nothing.
    ASSERT_LT(editor->_editMoneyDelta(), -30);
    RButton* card = named("editRefund:card");
    RButton* cash = named("editRefund:cash");
    ASSERT_TRUE(card && cash);
    EXPECT_FALSE(card->isEnabled());
    EXPECT_TRUE(cash->isEnabled());
    QLabel* note = editor->findChild<QLabel*>("editRefundNote:card");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Card took only $30.00 — refund the rest another way.");
    // A method that can take the whole refund gets no note label at all, not an empty one.
    EXPECT_EQ(editor->findChild<QLabel*>("editRefundNote:cash"), nullptr);

    // The cash refund goes through: the books get the originals and one return line.
    const double refund = -editor->_editMoneyDelta();
    // The refund amount is taken before this call, because a recorded update ends the correction
    // and with it the delta.
    update(edit_update::kRefundOriginal, QStringLiteral("cash"));
    ASSERT_EQ(updates(), 1);
    const QJsonArray sent = backend->saleUpdates().last().value("payments").toArray();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].toObject().value("is_return").toInt(), 1);
    EXPECT_EQ(sent[2].toObject().value("amount").toString(), QString::number(refund, 'f', 2));
    EXPECT_EQ(editor->lastSnack, "Invoice INV-501 updated — refund " + money(refund) + " by cash.");
}

// Before sending, the update reads the invoice's payments again and compares them with those it
// was opened with. If they differ it takes over the new ones and stops, so that nobody confirms
// figures they have not seen.
TEST_F(EditUpdate, APaymentTakenMeanwhileStopsTheFirstUpdateAndTheSecondGoesThrough)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "60.00"}, {"method", "cash"}}});
    // Added straight to the books after the editor was opened, as if another till had taken it.
    // The paid figure then goes from 60 to 60 + 40 = 100.
    backend->addStoredSalePayment(501, {{"id", 2}, {"amount", "40.00"}, {"method", "cash"}});
    update(edit_update::kNoChange);
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(editor->lastToast(),
              "The payments on this invoice changed since it was opened. The figures are updated — "
              "check them and press Update again.");
    EXPECT_DOUBLE_EQ(editor->_checkout->editingInvoice()->paid, 100);
    EXPECT_FALSE(editor->_saving);

    // The same call now succeeds because the correction already holds both payments and the new
    // reading matches them.
    update(edit_update::kNoChange);
    ASSERT_EQ(updates(), 1);
    EXPECT_EQ(backend->saleUpdates().last().value("payments").toArray().size(), 2);
    EXPECT_EQ(editor->lastSnack, "Invoice INV-501 updated.");
}

// The dangerous moment is between an approved card and a refused update: the money has moved but
// the invoice does not show it. The payment list must be kept and sent again as it stands, without
// a second charge.
TEST_F(EditUpdate, ARefusedUpdateAfterAnApprovedChargeIsRetriedWithoutChargingAgain)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}});
    setQuantity(3);
    const double delta = editor->_editMoneyDelta();
    int charges = 0;
    // Takes the place of the card terminal, approves each request and counts them, so a repeated
    // charge would show.
    editor->chargeCardForTest = [&](QString, double, double) -> QCoro::Task<RetailTerminalResult> {
        ++charges;
        RetailTerminalResult r;
        r.outcome = RetailTerminalOutcome::approved;
        co_return r;
    };
    editor->_method = "debit";
    // One update is refused, and the next one is accepted.
    backend->refuseSaleUpdates(1, "The books are closed for that date.");
    update(edit_update::kChargeMore);
    EXPECT_EQ(charges, 1);
    EXPECT_EQ(updates(), 0);
    EXPECT_TRUE(editor->lastSnack.contains("The books are closed for that date."));
    ASSERT_TRUE(editor->_checkout->editingInvoice()) << "the correction stays open";
    // The retry button takes the place of the primary one, which would otherwise offer to collect
    // the same money again.
    RButton* retry = named("editRetry");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), "Retry update");
    EXPECT_EQ(named("editPrimary"), nullptr);
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1) << "the charge is kept before the update is sent";
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kHeld)
        << "held with its order: recovery never posts it as a sale of its own";
    // The charge waits as a held row and is no longer marked as the active request.
    EXPECT_FALSE(kbtest::prefs().getString(PaymentOutbox::kActiveReqIdKey).has_value());

    // Discarding is refused while the charge is not recorded.
    kbtest::wait(editor->_discardCart());
    // With the correction still open, the approved charge keeps an update it can be recorded in.
    EXPECT_TRUE(editor->_checkout->editingInvoice());
    EXPECT_EQ(editor->lastToast(), edit_update::retryBlocksDiscardText("INV-501"));

    // Retry: the same payments, nothing charged, one outbox row, now recorded.
    update(edit_update::kNoChange);
    EXPECT_EQ(charges, 1);
    ASSERT_EQ(updates(), 1);
    // The retry was started in the no-change mode, which by itself adds no line. The second
    // payment is there because the held list is sent, not one worked out afresh.
    const QJsonArray sent = backend->saleUpdates().last().value("payments").toArray();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].toObject().value("amount").toString(), QString::number(delta, 'f', 2));
    EXPECT_EQ(sent[1].toObject().value("method").toString(), "debit");
    const DbRows after = kbtest::wait(PaymentOutbox::diagnosticRows());
    // The held row itself became recorded. A second row would count the charge twice.
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().value("status").toString(), PaymentOutbox::kRecorded);
    EXPECT_FALSE(HeldEditUpdates::of("501"));
}

// When no terminal makes the refund, the program cannot know whether money went back to the card.
// The cashier is asked, and a no leaves the invoice and its correction as they were.
TEST_F(EditUpdate, ACardRefundNoTerminalMadeIsRecordedOnlyOnceTheCashierConfirmsIt)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "card"}}});
    setQuantity(1);
    const double refund = -editor->_editMoneyDelta();
    QString asked;
    bool answer = false;
    // The lambda refers to the local variables, so changing the answer later also changes what the
    // next question gets.
    editor->setConfirmAnswerForTest([&](const QString& title, const QString& text) {
        asked = title + " | " + text;
        return answer;
    });
    update(edit_update::kRefundOriginal, QStringLiteral("card"));
    EXPECT_TRUE(asked.contains("card machine"));
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(editor->lastToast(), "Card refund not recorded — invoice NOT changed.");

    answer = true;
    update(edit_update::kRefundOriginal, QStringLiteral("card"));
    ASSERT_EQ(updates(), 1);
    const QJsonArray sent = backend->saleUpdates().last().value("payments").toArray();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].toObject().value("method").toString(), "card");
    // The text takes the signed delta, and the refund was kept as a positive number, hence the
    // minus.
    EXPECT_EQ(editor->lastSnack, edit_update::manualCardRefundText("INV-501", -refund, "card"));
}

// The invoice update and the stock write-off are separate requests. A refused write-off does not
// undo the update, so each row expects one update and the outcome only shows in the end of the
// message.
TEST_F(EditUpdate, ItemsRemovedAsDamagedAreWrittenOffAndTheMessageSaysHowItWent)
{
    const QVariantMap damaged{{"product_id", 1},   {"variation_id", 101}, {"quantity", 1},
                              {"unit_price", 50},  {"name", "Burger"},   {"location_id", 2},
                              {"sell_line_id", 77}};
    const struct {
        const char* what;
        QList<QVariantMap> items;
        bool refuse;
        QString ending;
    } cases[] = {
        {"written off", {damaged}, false, " 1 damaged item(s) written off (SA-0001)."},
        {"refused", {damaged}, true,
         " Damaged write-off FAILED (Stock is locked.) — record it in the back office."},
        {"ids not captured", {}, false,
         " Damaged item(s) noted, but their ids could not be captured — record the write-off in "
         "the back office."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend = std::make_unique<books::BooksBackend>();
        backend->start();
        backend->addCredential(retailtest::kCredential, {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend->baseUrl()));
        if (c.refuse) {
            backend->setAnswer("stock-adjustments",
                               books::Answer::json(422, QJsonObject{{"success", 0},
                                                                    {"msg", "Stock is locked."}}));
        }
        // The editor of the previous row is closed before the same invoice is opened again.
        editor.reset();
        openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}});
        // This is a copy. Changes to it have no effect until it is handed back to the checkout
        // below.
        RetailEditingInvoice invoice = *editor->_checkout->editingInvoice();
        // The reason alone says that something was damaged. With an empty item list beside it,
        // this gives the row where the ids were not captured.
        invoice.removalReasons.insert(999, QStringLiteral("damaged"));
        invoice.damagedLines = c.items;
        editor->_checkout->setEditingInvoice(invoice);
        update(edit_update::kNoChange);
        ASSERT_EQ(updates(), 1);
        EXPECT_EQ(editor->lastSnack.toStdString(), ("Invoice INV-501 updated." + c.ending).toStdString());
        if (!c.items.isEmpty() && !c.refuse) {
            ASSERT_EQ(backend->stockAdjustments().size(), 1);
            const QJsonObject sent = backend->stockAdjustments().first();
            EXPECT_EQ(sent.value("additional_notes").toString(), "Damaged on edit of INV-501");
            EXPECT_EQ(sent.value("source_transaction_id").toString(), "501");
            EXPECT_EQ(sent.value("adjustment_type").toString(), "abnormal");
            EXPECT_EQ(sent.value("direction").toString(), "decrease");
            EXPECT_EQ(sent.value("products").toArray().first().toObject().value("sell_line_id").toInt(), 77);
        } else {
            EXPECT_TRUE(backend->stockAdjustments().isEmpty());
        }
    }
}

TEST_F(EditUpdate, ARefundWithoutTheRightToCancelInvoicesSendsNothingUnlessApproved)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}});
    setQuantity(1);
    // Signing in comes after the correction is open and cut, so the missing right is met by the
    // refund and not by the preparation.
    shelltest::signIn(QStringLiteral("Clerk"),
                      {QStringLiteral("books.sales.view"), QStringLiteral("books.sales.invoices.edit")});
    // Opening the correction has already read this sale, so the count is compared with this
    // starting value and not with zero.
    const int gets = static_cast<int>(backend->exchanges("sell/501").size());
    bool done = false;
    // The helper that waits for the end cannot be used: the call stays suspended until the
    // permission panel is answered.
    [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
        co_await e->_chargeEdit(edit_update::kRefundOriginal, QStringLiteral("cash"));
        *flag = true;
    }(editor.get(), &done);
    QWidget* panel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        panel = editor->findChild<QWidget*>("kb_permission_auth");
        return panel && panel->isVisible();
    }));
    editor->findChild<KitButton*>("kb_permission_auth_cancel")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(backend->exchanges("sell/501").size(), gets) << "not even the payments are read";
    // A cancelled approval must also release the saving state, or the editor would stay locked.
    EXPECT_FALSE(editor->_saving);
    EXPECT_TRUE(editor->_checkout->editingInvoice());
}

// The HTTP status alone does not decide: an answer of 200 whose body says success false is handled
// like a refusal.
TEST_F(EditUpdate, AnAnswerThatSaysNoIsARefusalAndTheCorrectionStaysOpen)
{
    openCorrection({QJsonObject{{"id", 1}, {"amount", "100.00"}, {"method", "cash"}}});
    // Fetched before the answers are scripted, because they are handed out in order and this read
    // would use up the first one.
    const QJsonObject sale = kbtest::wait(RetailApi::instance().sellById(501)).data().value();
    // The payments read again, then the update answered 200 with `success` false.
    backend->script("sell/501",
                    {books::Answer::json(200, QJsonObject{{"data", sale}}),
                     books::Answer::json(200, QJsonObject{{"success", false}, {"msg", "Refused here."}})});
    update(edit_update::kNoChange);
    EXPECT_TRUE(editor->lastSnack.contains("Refused here.")) << editor->lastSnack.toStdString();
    EXPECT_TRUE(editor->_checkout->editingInvoice());
    EXPECT_FALSE(HeldEditUpdates::of("501")) << "no card moved: nothing waits for a retry";
    // The ordinary button is back instead of a retry, since no payment has to be carried over.
    EXPECT_EQ(named("editPrimary")->text(), "Update INV-501 — no payment change");
}
