// Saving bills and purchase orders against the books stand-in: resent creates, a vendor's
// repeated bill number, a paid bill changed below its payments and a stale update.
#include "../ledger/ledger_books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/purchases/purchase_save.h"
#include "retail/services/ledger_changes.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>
#include <QLabel>

namespace {

constexpr qint64 kSupplier = 301;

// Gives a draft that can be saved as it stands: one line of 2 × 12.50 = 25.00, a vendor and a
// fixed date. Tests then alter single fields, so a refusal can be traced to the altered field.
PurchaseDraft draft(bool isPo)
{
    PurchaseDraft d;
    d.isPo = isPo;
    d.supplierId = QString::number(kSupplier);
    d.supplierName = QStringLiteral("Coastal Foods");
    d.date = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    PurchaseDraftLine l;
    l.productId = 7;
    l.variationId = 70;
    l.name = QStringLiteral("Beans");
    l.qtyText = QStringLiteral("2");
    l.costText = QStringLiteral("12.50");
    d.lines = {l};
    return d;
}

// A body that is not a JSON object comes back as an empty object, for which contains() is false
// whatever the name.
QJsonObject bodyOf(const books::Exchange& e)
{
    return QJsonDocument::fromJson(e.body).object();
}

class PurchaseSaveTest : public ledgertest::SignedInBooksTest {
protected:
    void TearDown() override
    {
        // The resend test shortens the write time-out on the api object, so the defaults are put
        // back before the base fixture tears down.
        api().setTimeouts(RetailApi::Timeouts{});
        SignedInBooksTest::TearDown();
    }

    // Matches the whole label and skips hidden buttons. It returns null when nothing matches,
    // which lets waitUntil() poll it until a dialog appears.
    KitButton* button(const QString& text)
    {
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->isVisible() && b->labelWidget() && b->labelWidget()->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    // Unlike button(), this accepts a label that merely contains the text.
    bool showsText(const QString& text) const
    {
        for (QLabel* l : window.findChildren<QLabel*>()) {
            // Dialog titles come wrapped in a line-height block.
            if (l->isVisible() && l->text().contains(text)) {
                return true;
            }
        }
        return false;
    }

    // Starts a save that may stop at a dialog; `done` holds its result once it ends.
    void start(const PurchaseDraft& d)
    {
        // The draft is captured by value because start() can return while the save is still
        // waiting for an answer in a dialog.
        diagnostics::safeRun([this, d]() -> QCoro::Task<void> {
            result = co_await saver->save(QPointer<QWidget>(&window), d);
            // Set after result, so a test that has seen done turn true can read result.
            done = true;
        });
    }

    std::shared_ptr<PurchaseSaver> saver = PurchaseSaver::create();
    std::optional<PurchaseSaveResult> result;
    bool done = false;
};

} // namespace

TEST_F(PurchaseSaveTest, TimedOutCreateIsResentUnderItsKeyAndMadeOnce)
{
    struct Case {
        bool isPo;
        QString path;
        QString type;
        QString network;
    } cases[] = {
        {false, "purchases", "purchase", "Network error — purchase NOT recorded: "},
        {true, "purchase-orders", "purchase_order", "Network error — PO NOT created: "},
    };
    kbtest::useSystemClock(); // the write's time-out runs on the clock
    RetailApi::Timeouts quick;
    quick.write = std::chrono::milliseconds(1000);
    api().setTimeouts(quick);
    for (const Case& c : cases) {
        backend->losePurchaseCreateAnswers(1, 3000);
        // Counted for this document type just before the save, so the later check measures only
        // what the two requests added.
        const qsizetype before = backend->purchaseDocuments(c.type).size();
        const int ticks = LedgerChanges::tick();
        const PurchaseDraft d = draft(c.isPo);
        const PurchaseSaveResult first = kbtest::wait(saver->save(QPointer<QWidget>(&window), d));
        EXPECT_FALSE(first.saved);
        EXPECT_TRUE(snackText().startsWith(c.network)) << snackText().toStdString();
        // A failed create keeps its key. That is what ties the second save to the first: the same
        // draft is sent again under the same key, and the backend ends with one document more, not
        // two.
        const std::optional<QString> key = saver->writeKey();
        ASSERT_TRUE(key);

        const PurchaseSaveResult again = kbtest::wait(saver->save(QPointer<QWidget>(&window), d));
        EXPECT_TRUE(again.saved) << snackText().toStdString();
        const QList<books::Exchange> sent = backend->exchanges(c.path);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].header("Idempotency-Key"), key->toUtf8());
        EXPECT_EQ(sent[1].header("Idempotency-Key"), key->toUtf8());
        EXPECT_EQ(backend->purchaseDocuments(c.type).size(), before + 1);
        EXPECT_FALSE(saver->writeKey()); // the next document gets a key of its own
        // A successful save must also move the ledger's change counter.
        EXPECT_GT(LedgerChanges::tick(), ticks);
    }
    // Read after the loop, so this is the snack of the last case. The purchase order has to stay
    // last in cases for it to hold.
    EXPECT_EQ(snackText(),
              "PO PO-7502 created — receive it from Purchase Orders when the goods arrive.");
}

TEST_F(PurchaseSaveTest, RepeatedBillNumberIsRecordedOnlyWhenAskedTo)
{
    // The seeded bill shares both the vendor and the number with the draft. The count below is
    // taken after seeding, so it includes this bill.
    backend->addPurchaseDocument(QJsonObject{{"id", 9500},
                                             {"type", "purchase"},
                                             {"ref_no", "INV-7"},
                                             {"contact_id", kSupplier},
                                             {"final_total", 20.0}});
    const qsizetype before = backend->purchaseDocuments("purchase").size();
    PurchaseDraft d = draft(false);
    d.refNo = QStringLiteral("INV-7");

    // "Change it": nothing more is sent.
    start(d);
    // The save stays suspended until the dialog is answered, so the test polls for the button
    // instead of waiting on the save.
    ASSERT_TRUE(kbtest::waitUntil([&] { return button("Change it") != nullptr; }));
    EXPECT_TRUE(showsText("Bill number already used"));
    button("Change it")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_FALSE(result->saved);
    EXPECT_EQ(backend->exchanges("purchases").size(), 1);

    // Without this reset the next wait on done would pass at once on the outcome of the first
    // save.
    done = false;
    start(d);
    ASSERT_TRUE(kbtest::waitUntil([&] { return button("Record it anyway") != nullptr; }));
    button("Record it anyway")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(result->saved);
    const QList<books::Exchange> sent = backend->exchanges("purchases");
    // The exchanges add up over both saves: index 0 is the attempt that was given up, 1 the
    // repeated attempt without the flag, and 2 the one sent after "Record it anyway".
    ASSERT_EQ(sent.size(), 3);
    EXPECT_FALSE(bodyOf(sent[1]).contains("allow_duplicate_ref"));
    EXPECT_EQ(bodyOf(sent[2]).value("allow_duplicate_ref"), QJsonValue(true));
    // The refusal made nothing, and the changed body goes as a request of its own.
    EXPECT_NE(sent[2].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    EXPECT_EQ(backend->purchaseDocuments("purchase").size(), before + 1);
    EXPECT_EQ(snackText(), "Purchase INV-7 recorded — stock is in, on credit.");
}

TEST_F(PurchaseSaveTest, PaidBillChangedBelowItsPaymentsLeavesACredit)
{
    // Fully paid: the one payment of 125.00 equals the total. Cutting the bill to 100.00 therefore
    // leaves 125.00 - 100.00 = 25.00 with the vendor.
    backend->addPurchaseDocument(QJsonObject{
        {"id", 9600},
        {"type", "purchase"},
        {"ref_no", "B-9600"},
        {"contact_id", kSupplier},
        {"final_total", 125.0},
        {"updated_at", "2026-01-01 08:00:00"},
        {"payment_lines", QJsonArray{QJsonObject{{"amount", 125.0}, {"method", "cash"}}}}});
    PurchaseDraft d = draft(false);
    d.editing = true;
    d.editId = QStringLiteral("9600");
    d.refNo = QStringLiteral("B-9600");
    // Equal to the seeded updated_at, so the first update is accepted. The draft keeps this stamp
    // afterwards, which is why sending it again is refused as stale.
    d.loadedUpdatedAt = QStringLiteral("2026-01-01 08:00:00");
    d.lines[0].qtyText = QStringLiteral("8"); // 8 × 12.50 = 100.00

    start(d);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return showsText(QStringLiteral("$25.00 is now a credit with Coastal Foods")); }));
    EXPECT_FALSE(done); // the editor waits for the dialog
    ASSERT_NE(button("OK"), nullptr);
    button("OK")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(result->saved);
    EXPECT_EQ(backend->purchaseDocument(9600)->value("final_total").toDouble(), 100.0);
    const QList<books::Exchange> sent = backend->exchanges("purchases/9600/update");
    ASSERT_EQ(sent.size(), 1);
    // An update carries no Idempotency-Key, unlike a create.
    EXPECT_FALSE(sent[0].header("Idempotency-Key"));

    // The bill has changed since: the same update is now stale.
    const PurchaseSaveResult stale = kbtest::wait(saver->save(QPointer<QWidget>(&window), d));
    EXPECT_FALSE(stale.saved);
    EXPECT_EQ(snackText(), "This bill was changed by someone else since you opened it — open it "
                           "again to see the changes.");
}

TEST_F(PurchaseSaveTest, RefusedBeforeAnythingIsSent)
{
    PurchaseDraft d = draft(false);
    d.supplierId.clear();
    EXPECT_FALSE(kbtest::wait(saver->save(QPointer<QWidget>(&window), d)).saved);
    EXPECT_EQ(snackText(), "Pick the vendor first.");

    // Starts again from a full draft, so the missing vendor cannot be the reason for the second
    // refusal.
    d = draft(false);
    d.lines[0].name = QStringLiteral("X");
    d.lines[0].qtyText = QStringLiteral("3");
    d.lines[0].serialised = true;
    // Two serials for a quantity of 3, which gives the "2 of 3" in the message.
    d.lines[0].serials = {QStringLiteral("S1"), QStringLiteral("S2")};
    EXPECT_FALSE(kbtest::wait(saver->save(QPointer<QWidget>(&window), d)).saved);
    EXPECT_EQ(snackText(), "\"X\" needs one serial per unit — 2 of 3 scanned.");
    // Covers both refusals: the draft is checked before a request is sent, and no write key is
    // left behind.
    EXPECT_TRUE(backend->exchanges("purchases").isEmpty());
    EXPECT_FALSE(saver->writeKey());
}
