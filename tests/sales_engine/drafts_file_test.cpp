// The drafts file of open sales documents, and the invoice under correction they carry.
#include "database_helper/sqlite_connection.h"
#include "harness.h"
#include "retail/sales/draft_store.h"
#include "retail/sales/retail_editing_invoice.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds a draft whose cart mixes a text, a decimal 2.0 and an integer 3, and puts the key "12"
// last. A store that sorted keys or merged number kinds would change this payload, so comparing it
// after a read shows both faults.
SavedDraft draft(const QString& slot, const QString& product)
{
    SavedDraft d;
    d.slot = slot;
    d.payload = OrderedJson::object(
        {{QStringLiteral("slot"), OrderedJson(slot)},
         {QStringLiteral("cart"),
          OrderedJson::object({{QStringLiteral("products"), OrderedJson(product)},
                               {QStringLiteral("Shipping"), OrderedJson(2.0)},
                               {QStringLiteral("12"), OrderedJson(qint64(3))}})}});
    return d;
}

// Waits for the store's write and moves the edit document to the end, so most callers can leave it
// and the switching target out. An omitted value is stored as none; it does not keep what was
// there.
bool write(qint64 bid, const QList<SavedDraft>& drafts, std::optional<QString> live,
           std::optional<QString> switchingTo = std::nullopt,
           std::optional<QString> editDoc = std::nullopt)
{
    return kbtest::wait(DraftStore::write(bid, editDoc, drafts, live, switchingTo));
}

std::optional<SavedDrafts> read(qint64 bid)
{
    return kbtest::wait(DraftStore::read(bid));
}

// Reads the live flag straight from the table, past DraftStore, so the test checks what was stored
// and not just what the reader makes of it.
int isLiveOf(qint64 bid, const QString& slot)
{
    QString error;
    SqliteConnection c = SqliteConnection::open(DraftStore::_path(), true, &error);
    return c.scalar(QStringLiteral("SELECT is_live FROM edit_invoices WHERE bid = ? AND slot = ?"),
                    {bid, slot})
        .toInt();
}

} // namespace

// Follows business 7 through a full write, a smaller one and an empty one, while business 9 holds
// its own draft in the same file.
TEST(DraftsFile, WritesAndReadsBackOneBusinessLeavingOthersAlone)
{
    EXPECT_EQ(read(7), std::nullopt) << "no file yet";
    EXPECT_FALSE(QFile::exists(DraftStore::_path())) << "a read never creates the file";

    // Business 9 uses the slot name new_invoice, as 7 does below, so a write that replaced rows by
    // slot alone would destroy this draft.
    ASSERT_TRUE(write(9, {draft("new_invoice", "other")}, QStringLiteral("new_invoice")));
    // Saved in the middle of a switch: the live slot is still edit_invoice#42 while new_estimate
    // is the one being switched to.
    ASSERT_TRUE(write(7,
                      {draft("new_invoice", "a"), draft("edit_invoice#42", "b"),
                       draft("new_estimate", "c")},
                      QStringLiteral("edit_invoice#42"), QStringLiteral("new_estimate"),
                      QStringLiteral("42")));

    std::optional<SavedDrafts> got = read(7);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bid, 7);
    EXPECT_EQ(got->drafts.size(), 3);
    EXPECT_EQ(got->liveSlot, QStringLiteral("edit_invoice#42"));
    EXPECT_EQ(got->currentEditDoc, QStringLiteral("42"));
    EXPECT_EQ(got->switchingTo, QStringLiteral("new_estimate"));
    EXPECT_EQ(isLiveOf(7, "edit_invoice#42"), 1);
    EXPECT_EQ(isLiveOf(7, "new_invoice"), 0);
    // The slot being switched to is not live yet; the target is kept apart from the flag.
    EXPECT_EQ(isLiveOf(7, "new_estimate"), 0);
    // The payload comes back with its key order and number kinds.
    const std::optional<SavedDraft> b = got->draft(QStringLiteral("edit_invoice#42"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->payload, draft("edit_invoice#42", "b").payload);
    // Checked as text too: 2.0 must not become 2, 3 must not become 3.0, and "12" must stay behind
    // Shipping.
    EXPECT_EQ(b->payload.toJson(),
              QStringLiteral(R"({"slot":"edit_invoice#42","cart":{"products":"b","Shipping":2.0,"12":3}})"));

    // The next write replaces the set (a dropped slot goes) and clears the switching record.
    ASSERT_TRUE(write(7, {draft("new_invoice", "a2")}, QStringLiteral("new_invoice")));
    got = read(7);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->drafts.size(), 1);
    EXPECT_EQ(got->drafts.first().cart()->value(u"products").toString(), QStringLiteral("a2"));
    // Both values were left out of the second write, so they read back as none and not as the
    // earlier new_estimate and 42.
    EXPECT_EQ(got->switchingTo, std::nullopt);
    EXPECT_EQ(got->currentEditDoc, std::nullopt);

    // No drafts at all: the documents go, the state row stays.
    ASSERT_TRUE(write(7, {}, std::nullopt));
    // A read after an empty write gives a value with no drafts, whereas a business that was never
    // written gives nothing. Callers can tell the two apart.
    got = read(7);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->drafts.isEmpty());
    EXPECT_EQ(got->liveSlot, std::nullopt);

    const std::optional<SavedDrafts> other = read(9);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->drafts.size(), 1);
    EXPECT_EQ(other->drafts.first().cart()->value(u"products").toString(),
              QStringLiteral("other"));
    EXPECT_EQ(read(8), std::nullopt) << "a business with nothing stored";
}

// Damages one row and adds two bad ones, each wrong in its own way, beside one good draft. The
// reader has to drop rows one at a time; giving up at the first bad one would lose the user's good
// draft too.
TEST(DraftsFile, SkipsADamagedRowAndKeepsTheRest)
{
    ASSERT_TRUE(write(7, {draft("new_invoice", "a"), draft("new_estimate", "c")},
                      QStringLiteral("new_invoice")));
    {
        QString error;
        // The inner scope closes this connection before the store reads the file again.
        SqliteConnection c = SqliteConnection::open(DraftStore::_path(), false, &error);
        ASSERT_TRUE(c.isOpen()) << error.toStdString();
        // This payload does not parse as JSON at all.
        ASSERT_TRUE(c.run(QStringLiteral("UPDATE edit_invoices SET payload = '{not json' "
                                         "WHERE slot = 'new_estimate'"),
                          {}, {}, &error))
            << error.toStdString();
        // Here the payload is a valid empty object, but the third column holds a blob, so the row
        // has to be refused for that column's type.
        ASSERT_TRUE(c.run(QStringLiteral("INSERT INTO edit_invoices VALUES "
                                         "(7, 'new_sales_order', X'3132', NULL, 0, '{}', 1)"),
                          {}, {}, &error))
            << error.toStdString();
        // This payload parses, but it is an array and a draft needs an object.
        ASSERT_TRUE(c.run(QStringLiteral("INSERT INTO edit_invoices VALUES "
                                         "(7, 'edit_invoice', NULL, NULL, 0, '[1]', 1)"),
                          {}, {}, &error))
            << error.toStdString();
    }
    const std::optional<SavedDrafts> got = read(7);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->drafts.size(), 1);
    EXPECT_EQ(got->drafts.first().slot, QStringLiteral("new_invoice"));
}

// The first write sets a known state and the second is made to fail. Afterwards there is still one
// draft and the live slot is still new_invoice, so the failed write has not replaced the live slot
// on its own.
TEST(DraftsFile, AFailedWriteIsLoggedAndChangesNothing)
{
    ASSERT_TRUE(write(7, {draft("new_invoice", "a")}, QStringLiteral("new_invoice")));
    // Arms one failure, which the next write uses up.
    DraftStore::failWritesForTests(1);
    EXPECT_FALSE(write(7, {draft("new_estimate", "z")}, QStringLiteral("new_estimate")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL_DRAFT] could not write the open drafts: ")));
    const std::optional<SavedDrafts> got = read(7);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->drafts.size(), 1);
    EXPECT_EQ(got->liveSlot, QStringLiteral("new_invoice"));
}

// A cart stored under another key is not picked up, and a cart entry that is a text and not an
// object counts as no cart.
TEST(DraftsFile, CartIsReadFromCartOnly)
{
    SavedDraft d;
    d.payload = OrderedJson::object({{QStringLiteral("parked"), OrderedJson::object()}});
    EXPECT_EQ(d.cart(), std::nullopt);
    d.payload = OrderedJson::object({{QStringLiteral("cart"), OrderedJson(QStringLiteral("x"))}});
    EXPECT_EQ(d.cart(), std::nullopt);
}

// Fills the record, sends it through JSON text and back, and compares. Removal reasons and damaged
// lines are set on purpose so that their absence from the saved form is a real result.
TEST(EditingInvoice, SavedFormRoundTripsWithoutTheEditorOnlyParts)
{
    RetailEditingInvoice inv;
    inv.id = QStringLiteral("42");
    inv.ref = QStringLiteral("INV-0042");
    inv.paid = 12.5;
    inv.surcharge = 0.75;
    inv.primaryMethod = QStringLiteral("card");
    inv.hadCardPayment = true;
    inv.originalSerials = {3, 1};
    inv.originalPayments = {QVariantMap{{"method", "card"}, {"amount", "12.5"}}};
    inv.tx = QVariantMap{{"final_total", "20.00"}};
    inv.soldLines = {{1, QVariantMap{{"unit_price", "10"}}}};
    inv.removalReasons = {{3, QStringLiteral("damaged")}};
    inv.damagedLines = {QVariantMap{{"serial", 3}}};

    const OrderedJson json = inv.toJson();
    QStringList keys;
    for (const auto& m : json.members()) {
        keys << m.first;
    }
    // The list comparison fixes the order of the keys as well as their names, with surcharge
    // written last.
    EXPECT_EQ(keys, QStringList({"id", "ref", "paid", "primaryMethod", "hadCardPayment",
                                 "originalSerials", "originalPayments", "tx", "soldLines",
                                 "surcharge"}));
    // Going through text and not just the JSON value proves that the integer keys of soldLines
    // survive as JSON object keys, which are strings.
    const std::optional<RetailEditingInvoice> back =
        RetailEditingInvoice::fromJson(*OrderedJson::parse(json.toJson()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, inv.id);
    EXPECT_EQ(back->ref, inv.ref);
    EXPECT_DOUBLE_EQ(back->paid, 12.5);
    EXPECT_DOUBLE_EQ(back->surcharge, 0.75);
    EXPECT_TRUE(back->hadCardPayment);
    EXPECT_EQ(back->originalSerials, inv.originalSerials);
    EXPECT_EQ(back->originalPayments, inv.originalPayments);
    EXPECT_EQ(back->tx, inv.tx);
    EXPECT_EQ(back->soldLines, inv.soldLines);
    EXPECT_TRUE(back->removalReasons.isEmpty());
    EXPECT_TRUE(back->damagedLines.isEmpty());
}

// Separates what is tolerated from what makes the whole record unreadable: bad entries inside a
// list or map are dropped one by one, while a field of the wrong kind can refuse the record.
TEST(EditingInvoice, FromJsonOfOddShapes)
{
    auto parse = [](const char* text) {
        return RetailEditingInvoice::fromJson(*OrderedJson::parse(QString::fromUtf8(text)));
    };
    // The numeric id becomes the text "7". Of the sold lines, "x" is no number and the value under
    // "5" is no object, so just 4 is left. Missing fields take their empty values.
    const auto bare = parse(R"({"id":7,"soldLines":{"x":{},"4":{"a":1},"5":2}})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, QStringLiteral("7"));
    EXPECT_TRUE(bare->originalSerials.isEmpty());
    EXPECT_EQ(bare->soldLines.keys(), QList<qint64>({4}));
    EXPECT_DOUBLE_EQ(bare->paid, 0);
    EXPECT_FALSE(bare->hadCardPayment);

    EXPECT_EQ(parse(R"([1])"), std::nullopt);
    EXPECT_EQ(parse(R"("x")"), std::nullopt);
    // A paid amount given as text refuses the record; it is not read as 12 or as 0.
    EXPECT_EQ(parse(R"({"paid":"12"})"), std::nullopt);
    EXPECT_EQ(parse(R"({"originalSerials":{"a":1}})"), std::nullopt);
    // 1 and "2" are taken as serials, while "x" and 3.5 are skipped. The text "true" is not a
    // boolean, so the card flag stays false.
    const auto serials = parse(R"({"originalSerials":[1,"2","x",3.5],"hadCardPayment":"true"})");
    ASSERT_TRUE(serials);
    EXPECT_EQ(serials->originalSerials, QSet<qint64>({1, 2}));
    EXPECT_FALSE(serials->hadCardPayment);
}

// Without payments the summary is the primary method exactly as stored. Once there are payments
// they replace it, each with a capitalised method and two decimals, so 12.5 becomes $12.50 and an
// unreadable amount $0.00.
TEST(EditingInvoice, PaymentsSummary)
{
    RetailEditingInvoice inv;
    inv.primaryMethod = QStringLiteral("cheque");
    EXPECT_EQ(inv.paymentsSummary(), QStringLiteral("cheque"));
    inv.originalPayments = {QVariantMap{{"method", "cash"}, {"amount", "12.5"}, {"is_return", "1"}},
                            QVariantMap{{"method", "cash"}, {"amount", "oops"}}};
    EXPECT_EQ(inv.paymentsSummary(), QStringLiteral("Cash (refund) $12.50 · Cash $0.00"));
}
