// The open-item readers against the books stand-in's demo documents: open sales by payment
// status, journal charges, credits, terms discounts, foreign dues and the classic-menu
// preferences.
#include "../retail/books_fixture.h"
#include "books_backend/books_open_items.h"
#include "retail/payments/open_items.h"
#include "retail/qb/qb_prefs.h"

#include <QUrlQuery>

namespace {

namespace oi = books::openitems;

QList<qint64> idsOf(const QJsonArray& rows)
{
    QList<qint64> ids;
    for (const QJsonValue& v : rows) {
        // A missing or non-numeric id becomes 0 and still takes a place, so it shows up in a
        // comparison instead of vanishing.
        ids.append(v.toObject().value("id").toInteger());
    }
    return ids;
}

class OpenItemsBooks : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Preferences are kept between calls; values loaded by an earlier test would otherwise be
        // seen here.
        QbPrefs::forget();
    }

    // Hands out a reference to the backend's own books, so a change made through it shows in the
    // next api() read.
    books::OpenItems& book() { return backend->openItems(); }
};

TEST_F(OpenItemsBooks, OpenInvoicesAreTheDueThenThePartialSalesNewestFirst)
{
    // Two requests make up this one list. The partial reply is put after the due reply rather than
    // merged by date, which is why kInv75Days ends the list, behind kInv120Days.
    const RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("6")));
    ASSERT_TRUE(open.ok()) << open.msg().value_or(QString()).toStdString();
    // Drafts and suspended sales come as the backend lists them: the form passes over them.
    EXPECT_EQ(idsOf(*open.data()),
              (QList<qint64>{oi::kInvSuspended, oi::kInvDraft, oi::kInv20Days, oi::kInv45Days,
                             oi::kInv120Days, oi::kInvRefunded, oi::kInv75Days}));
    EXPECT_FALSE(api().openInvoicesCapped());
    // Index 5 is kInvRefunded in the order checked above; its second payment line is the money
    // given back.
    const QJsonObject refunded = open.data()->at(5).toObject();
    EXPECT_EQ(refunded.value("payment_lines").toArray().size(), 2);
    EXPECT_EQ(openrow::text(refunded.value("payment_lines")[1].toObject().value("is_return")),
              QStringLiteral("1"));
    EXPECT_EQ(open.data()->at(1).toObject().value("status"), QStringLiteral("draft"));
    EXPECT_EQ(openrow::text(open.data()->at(0).toObject().value("is_suspend")),
              QStringLiteral("1"));

    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("sell"));
    ASSERT_EQ(asked.size(), 2);
    // The query is compared whole, so a change of page size, sort order or parameter order fails
    // here. The second request is checked for its status alone.
    EXPECT_EQ(
        QUrlQuery(asked[0].query).toString(QUrl::FullyDecoded),
        QStringLiteral("page=1&per_page=300&order_by_date=desc&payment_status=due&contact_id=6"));
    EXPECT_EQ(QUrlQuery(asked[1].query).queryItemValue("payment_status"),
              QStringLiteral("partial"));

    // Without a contact: every customer's, the walk-in sale and the foreign ones among them.
    const RetailResult<QJsonArray> all = kbtest::wait(api().openInvoices());
    ASSERT_TRUE(all.ok());
    const QList<qint64> allIds = idsOf(*all.data());
    // Looks for these ids among the rest, since this list spans customers and its full content is
    // not fixed here.
    for (const qint64 id : {oi::kInvWalkIn, oi::kInvEur, oi::kInvUsd, oi::kInv60, oi::kInv40}) {
        EXPECT_TRUE(allIds.contains(id)) << id;
    }
    // With no contact the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(QUrlQuery(backend->exchanges(QStringLiteral("sell")).last().query)
                     .hasQueryItem("contact_id"));
}

TEST_F(OpenItemsBooks, APaymentMovesASaleFromDueToPartialAndOffTheList)
{
    ASSERT_TRUE(
        book().addPayment(oi::kInv60, QJsonObject{{"amount", "20.00"}, {"method", "cash"}}));
    // 60.00 less 20.00 leaves 40.00, counted in cents.
    EXPECT_EQ(book().dueCents(oi::kInv60), 4000);
    RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("7")));
    ASSERT_TRUE(open.ok());
    // kInv60 now comes from the partial request, so it stands behind kInv40, which is still due.
    EXPECT_EQ(idsOf(*open.data()), (QList<qint64>{oi::kInv40, oi::kInv60}));
    EXPECT_EQ(open.data()->at(1).toObject().value("payment_status"), QStringLiteral("partial"));

    // The remaining 40.00 brings the due to zero, and the sale drops out of both lists.
    ASSERT_TRUE(
        book().addPayment(oi::kInv60, QJsonObject{{"amount", "40.00"}, {"method", "cash"}}));
    open = kbtest::wait(api().openInvoices(QStringLiteral("7")));
    EXPECT_EQ(idsOf(*open.data()), (QList<qint64>{oi::kInv40}));
    // A payment for an id the books do not hold is refused.
    EXPECT_FALSE(book().addPayment(99999, QJsonObject{{"amount", "1.00"}}));
}

TEST_F(OpenItemsBooks, FractionsOfACentLeftAreStillOpenInTheBooks)
{
    // The backend keeps four decimals: 0.004 and 0.005 left both list as partly paid, and it is
    // the form that passes over the first.
    for (const auto& [id, total] : {std::pair{30001, "10.0040"}, std::pair{30002, "10.0050"}}) {
        // The payment line of 10.00 against totals of 10.0040 and 10.0050 leaves 0.004 and 0.005
        // open.
        book().addSale(
            QJsonObject{{"id", id},
                        {"invoice_no", QStringLiteral("INV-%1").arg(id)},
                        {"contact_id", 15},
                        {"transaction_date", "2026-01-05 09:00:00"},
                        {"final_total", total},
                        {"status", "final"},
                        {"payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}}}}});
    }
    const RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("15")));
    ASSERT_TRUE(open.ok());
    // Both sales carry the same date and time, so the higher id comes first.
    EXPECT_EQ(idsOf(*open.data()), (QList<qint64>{30002, 30001}));
    for (const QJsonValue& row : *open.data()) {
        EXPECT_EQ(row["payment_status"], QStringLiteral("partial"));
    }
}

TEST_F(OpenItemsBooks, WhatOtherRoutesRecordedCountsWhenADocumentIsRead)
{
    // Three callbacks take a document id and give what was recorded elsewhere for it. The lambdas
    // capture nothing, so they stay valid after this scope ends.
    books::OpenItems::Outside outside;
    // One line of 60.00 that is not a return settles kInv60 in full; other sales get no extra
    // lines.
    outside.paymentLines = [](qint64 id) {
        return id == oi::kInv60 ? QJsonArray{QJsonObject{{"amount", "60.00"}, {"is_return", 0}}}
                                : QJsonArray{};
    };
    // With 10.00 already used, the credit note has 40.00 left of its 50.00.
    outside.creditUsedCents = [](qint64 id) { return id == oi::kCreditNote ? 1000 : 0; };
    outside.chargeAppliedCents = [](qint64 id) { return id == oi::kJournalCharge ? 5000 : 0; };
    book().setOutside(outside);

    const RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("7")));
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(idsOf(*open.data()), (QList<qint64>{oi::kInv40}));
    EXPECT_EQ(book().dueCents(oi::kInv60), 0);

    const QJsonArray credits = kbtest::wait(api().openCustomerCredits(QStringLiteral("6")));
    EXPECT_EQ(credits[0].toObject().value("remaining"), QStringLiteral("40.00"));
    // 4001 is one cent over what is left and is refused without using up anything, so the exact
    // 4000 still goes through.
    EXPECT_FALSE(book().useCredit(oi::kCreditNote, 4001));
    EXPECT_TRUE(book().useCredit(oi::kCreditNote, 4000));
    // The 50.00 applied outside closes kJournalCharge, leaving only the charge without a
    // reference.
    EXPECT_EQ(idsOf(kbtest::wait(api().journalOpenItems(QStringLiteral("6")))),
              (QList<qint64>{oi::kJournalChargeNoRef}));
}

TEST_F(OpenItemsBooks, EitherFailureIsTheResult)
{
    backend->setAnswer(
        QStringLiteral("sell"),
        books::Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Books are down"}}));
    RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("6")));
    EXPECT_FALSE(open.ok());
    EXPECT_EQ(open.msg(), QStringLiteral("Books are down"));
    // The failed due request ends the read; the partial one is not sent.
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 1);

    backend->clearAnswer(QStringLiteral("sell"));
    // The due request succeeds with no rows and the partial one fails. The whole read must then
    // fail, since an empty list would look like a customer who owes nothing.
    backend->script(QStringLiteral("sell"),
                    {books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}),
                     books::Answer::text(502, "<html>Bad gateway</html>", "text/html")});
    open = kbtest::wait(api().openInvoices(QStringLiteral("6")));
    EXPECT_FALSE(open.ok());
    // The HTML body offers no message to show, so the text is made from the status and the route.
    EXPECT_EQ(open.msg(), QStringLiteral("Server error 502 for sell"));
    EXPECT_EQ(open.status(), 502);
}

TEST_F(OpenItemsBooks, ThreeHundredRowsInEitherListMeanMayBeMore)
{
    book().addBulkSales(12, 300, false);
    RetailResult<QJsonArray> open = kbtest::wait(api().openInvoices(QStringLiteral("12")));
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open.data()->size(), 300);
    // Exactly 300 rows already count as capped: a full page cannot tell whether more would follow.
    EXPECT_TRUE(api().openInvoicesCapped());

    // The last argument splits the sales between the two lists. Together they make 598 rows, but
    // neither reply reaches 300, so the flag set by the previous read must go back to false.
    book().addBulkSales(13, 299, false);
    book().addBulkSales(13, 299, true);
    open = kbtest::wait(api().openInvoices(QStringLiteral("13")));
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open.data()->size(), 598);
    EXPECT_FALSE(api().openInvoicesCapped());

    // The same full page in the other list sets the flag too.
    book().addBulkSales(14, 300, true);
    open = kbtest::wait(api().openInvoices(QStringLiteral("14")));
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(api().openInvoicesCapped());
}

TEST_F(OpenItemsBooks, JournalChargesAndCreditsOfACustomer)
{
    const QJsonArray charges = kbtest::wait(api().journalOpenItems(QStringLiteral("6")));
    EXPECT_EQ(idsOf(charges), (QList<qint64>{oi::kJournalCharge, oi::kJournalChargeNoRef}));
    EXPECT_EQ(charges[0].toObject().value("ref_no"), QStringLiteral("42"));
    // A charge without a reference reads as empty text.
    EXPECT_EQ(openrow::text(charges[1].toObject().value("ref_no")), QString());
    EXPECT_DOUBLE_EQ(openrow::number(charges[0].toObject().value("applied")), 25.0);
    const QUrlQuery asked(
        backend->exchanges(QStringLiteral("accounting/journal-open-items")).last().query);
    // The side defaults to customer when the caller gives none.
    EXPECT_EQ(asked.toString(QUrl::FullyDecoded),
              QStringLiteral("contact_id=6&side=customer&kind=charges"));
    // The same contact has nothing on the supplier side.
    EXPECT_TRUE(
        kbtest::wait(api().journalOpenItems(QStringLiteral("6"), QStringLiteral("supplier")))
            .isEmpty());

    const QJsonArray credits = kbtest::wait(api().openCustomerCredits(QStringLiteral("6")));
    EXPECT_EQ(idsOf(credits), (QList<qint64>{oi::kCreditNote, oi::kJournalCredit}));
    EXPECT_EQ(credits[0].toObject().value("kind"), QStringLiteral("credit_note"));
    EXPECT_DOUBLE_EQ(openrow::number(credits[1].toObject().value("remaining")), 15.0);
    // 1500 cents is all of the 15.00 left, so the journal credit disappears from the next read.
    ASSERT_TRUE(book().useCredit(oi::kJournalCredit, 1500));
    EXPECT_EQ(idsOf(kbtest::wait(api().openCustomerCredits(QStringLiteral("6")))),
              (QList<qint64>{oi::kCreditNote}));
    EXPECT_TRUE(kbtest::wait(api().openCustomerCredits(QStringLiteral("7"))).isEmpty());
}

TEST_F(OpenItemsBooks, ChargesAndCreditsFailAsNothingButAnExpiredSessionStillEnds)
{
    // These two readers return a bare array with no room for an error, so a server error and a
    // reply that is not JSON both come out as an empty list.
    backend->setAnswer(QStringLiteral("accounting/journal-open-items"),
                       books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    backend->setAnswer(QStringLiteral("sell-returns/open-credits"),
                       books::Answer::text(200, "not json", "text/plain"));
    EXPECT_TRUE(kbtest::wait(api().journalOpenItems(QStringLiteral("6"))).isEmpty());
    EXPECT_TRUE(kbtest::wait(api().openCustomerCredits(QStringLiteral("6"))).isEmpty());
    // Neither failure may end the session.
    EXPECT_EQ(signOuts, 0);

    backend->setAnswer(QStringLiteral("sell-returns/open-credits"),
                       books::Answer::json(401, QJsonObject{{"message", "Unauthenticated."}}));
    // The caller still sees just an empty list; the expired session shows only in the sign-out
    // count.
    EXPECT_TRUE(kbtest::wait(api().openCustomerCredits(QStringLiteral("6"))).isEmpty());
    EXPECT_EQ(signOuts, 1);
}

TEST_F(OpenItemsBooks, TermsDiscountsByThePaymentDate)
{
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const RetailResult<QJsonObject> now =
        kbtest::wait(api().qbTermsDiscounts({oi::kInv20Days, oi::kInv120Days}, today));
    ASSERT_TRUE(now.ok());
    // Both sales were asked about, but the one without an offer is absent from the answer, not
    // listed as ineligible.
    EXPECT_EQ(now.data()->keys(), QStringList{QString::number(oi::kInv20Days)});
    const QJsonObject offer = now.data()->value(QString::number(oi::kInv20Days)).toObject();
    EXPECT_TRUE(offer.value("eligible").toBool());
    EXPECT_EQ(offer.value("suggested"), QStringLiteral("0.80"));
    // The last day of the discount is ten days from today, which the later date below passes by
    // one.
    EXPECT_EQ(offer.value("discount_until"),
              QDate::currentDate().addDays(10).toString("yyyy-MM-dd"));
    EXPECT_EQ(QUrlQuery(backend->exchanges(QStringLiteral("qb/terms-discounts")).last().query)
                  .queryItemValue("ids"),
              QStringLiteral("%1,%2").arg(oi::kInv20Days).arg(oi::kInv120Days));

    const QString late = QDate::currentDate().addDays(11).toString("yyyy-MM-dd");
    const RetailResult<QJsonObject> after =
        kbtest::wait(api().qbTermsDiscounts({oi::kInv20Days}, late));
    ASSERT_TRUE(after.ok());
    // A missing entry would also read as false here, so this holds whether the sale is listed as
    // ineligible or left out.
    EXPECT_FALSE(after.data()->value(QString::number(oi::kInv20Days))["eligible"].toBool());

    // Text that is not a date is an error with its own status, unlike a date that is merely too
    // late.
    const RetailResult<QJsonObject> refused =
        kbtest::wait(api().qbTermsDiscounts({oi::kInv20Days}, "soon"));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.status(), 422);
}

TEST_F(OpenItemsBooks, ForeignDuesOfTheForeignSales)
{
    (void)book();
    const RetailResult<QJsonObject> balances =
        kbtest::wait(api().foreignBalances(oi::kForeignCustomer));
    ASSERT_TRUE(balances.ok());
    // Dues are keyed by sale id, and a QMap lists its keys in ascending order whatever the order
    // of the reply.
    const QMap<qint64, FxDue> dues = fxDuesFrom(*balances.data(), QStringLiteral("receivable"));
    EXPECT_EQ(dues.keys(), (QList<qint64>{oi::kInvEur, oi::kInvUsd}));
    // 80.00 EUR at 1.25 is 100.00 in home currency; the dollar sale's 50.00 at 1.36 is 68.00.
    EXPECT_EQ(dues.value(oi::kInvEur), (FxDue{"EUR", 80.00, 1.25}));
    EXPECT_EQ(dues.value(oi::kInvUsd), (FxDue{"USD", 50.00, 1.36}));

    // Half of the euro invoice paid in home currency: 40.00 EUR left, also from the sale row.
    ASSERT_TRUE(
        book().addPayment(oi::kInvEur, QJsonObject{{"amount", "50.00"}, {"method", "cash"}}));
    const RetailResult<QJsonObject> later =
        kbtest::wait(api().foreignBalances(oi::kForeignCustomer));
    EXPECT_DOUBLE_EQ(
        fxDuesFrom(*later.data(), QStringLiteral("receivable")).value(oi::kInvEur).foreignDue,
        40.00);
    const QJsonObject sale = *book().sale(oi::kInvEur);
    // 50.00 in home currency at 1.25 is 40.00 EUR, so both helpers must agree with the balance
    // reply above.
    EXPECT_EQ(fxDueFromRow(sale, 50.00, 50.00), (FxDue{"EUR", 40.00, 1.25}));
    EXPECT_DOUBLE_EQ(fxForeignFor(50.00, 40.00, 1.25), 40.00);
}

TEST_F(OpenItemsBooks, ClassicMenuPreferencesLoadOnceForEveryCaller)
{
    backend->setQbPreference(QStringLiteral("default_discount_account_id"), "0");
    backend->setQbPreference(QStringLiteral("default_bill_payment_account_id"), "12");
    backend->setAnswer(QStringLiteral("qb/preferences"),
                       books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    // load() finishes normally even when the request fails; loaded() is how a caller learns that
    // nothing came.
    kbtest::wait(QbPrefs::load());
    EXPECT_FALSE(QbPrefs::loaded());
    EXPECT_EQ(QbPrefs::customerDiscountAccount(), std::nullopt);

    // A failed load is not kept; two callers at once share one request.
    backend->clearAnswer(QStringLiteral("qb/preferences"));
    // A QCoro task starts running when it is called, so the second call comes while the first
    // request is still open.
    QCoro::Task<void> first = QbPrefs::load();
    QCoro::Task<void> second = QbPrefs::load();
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    // A load after a successful one finds the values kept and sends no request.
    kbtest::wait(QbPrefs::load());
    EXPECT_TRUE(QbPrefs::loaded());
    // One request for the failed load and one shared by the three that followed.
    EXPECT_EQ(backend->exchanges(QStringLiteral("qb/preferences")).size(), 2);
    EXPECT_EQ(QbPrefs::customerDiscountAccount(), book().discountAccountId());
    EXPECT_EQ(QbPrefs::vendorDiscountAccount(), std::nullopt);
    EXPECT_EQ(QbPrefs::billPaymentAccount(), 12);

    // Forgetting drops the values along with the loaded flag, so the account set to 12 is gone
    // again.
    QbPrefs::forget();
    EXPECT_FALSE(QbPrefs::loaded());
    EXPECT_EQ(QbPrefs::billPaymentAccount(), std::nullopt);
}

TEST_F(OpenItemsBooks, TheSalesListFiltersByPaymentStatusAndContact)
{
    RetailApi::ListQuery query;
    query.page = 2;
    query.paymentStatus = QStringLiteral("due");
    query.contactId = QStringLiteral("6");
    // The first argument is the page size and query.page the page. With two rows a page, page 2
    // holds the third and fourth due sales, after the suspended one and the draft.
    const RetailResult<QJsonArray> page = kbtest::wait(api().invoices(2, query));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(idsOf(*page.data()), (QList<qint64>{oi::kInv20Days, oi::kInv45Days}));
    EXPECT_EQ(
        QUrlQuery(backend->exchanges(QStringLiteral("sell")).last().query)
            .toString(QUrl::FullyDecoded),
        QStringLiteral("page=2&per_page=2&order_by_date=desc&payment_status=due&contact_id=6"));
}

} // namespace
