// What the business owes its suppliers in the stand-in's books of business 1 (demo ids and
// dates in books_pay_bills.h), and the routes of paying bills:
//
// GET purchases?[contact_id][&payment_status=<due|partial|paid>][&status][&kind][&start_date]
//   [&end_date][&page][&per_page]
//   {"data": {"data": [bill]}} oldest first; without any filter the demo list answers as before.
// GET accounting/journal-open-items?contact_id=<id>&side=supplier
//   {"success": 1, "data": [{id, ref_no, date, total, applied, contact_id}]}
// GET purchase-returns/open-credits?contact_id=<id>
//   {"success": 1, "data": [{id, kind, ref_no, date, remaining, final_total, contact_id}]}
// POST purchase-returns/<id>/apply {transaction_id, amount}
// POST qb/pay-bills/discount {bill_id, amount, account_id, date}
// POST retail/transaction/<bill>/payment {amount, method, …, payment_ref_no, print_later}
//   {"success": 1, "data": {payment_id, payment_ref_no}}; the first payment of a press gets a
//   new "BP-<n>", the others send it back.
// PUT payments/<id>/bill-payment {lines, method, paid_on, deposit_account_id, note, …}
// GET accounting/next-check-number?account_id=<id>  {"success": 1, "next": "1005"}
// GET qb/terms-discounts answers the bills' terms beside the sales'.

#include "books_backend/books_pay_bills.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_payment_wire.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

using namespace paywire;

// The four accounts that these routes name when they post. The same text has to be used when a
// bill is posted and when it is cleared, or the two sides would land in different accounts.
const QString kPayable = QStringLiteral("Accounts Payable");
const QString kPurchases = QStringLiteral("Purchases");
const QString kDiscountsTaken = QStringLiteral("Discounts Taken");
const QString kCashOnHand = QStringLiteral("Cash on hand");

// Builds one received bill dated in the past, with its money held as text made from cents. The id
// goes into the reference, so id 12 with the default prefix becomes "B-12". It has no payments
// yet; the constructor changes copies of this shape for its special cases.
QJsonObject pbBill(qint64 id, int contact, int daysAgo, qint64 cents, const char* prefix = "B")
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("ref_no"), QStringLiteral("%1-%2").arg(prefix).arg(id)},
                       {QStringLiteral("contact_id"), contact},
                       {QStringLiteral("transaction_date"), dayBefore(daysAgo) + " 10:00:00"},
                       {QStringLiteral("final_total"), centsText(cents)},
                       {QStringLiteral("status"), QStringLiteral("received")},
                       {QStringLiteral("sub_status"), QJsonValue::Null},
                       {QStringLiteral("payment_lines"), QJsonArray()}};
}

// Sums the payment lines in cents, counting a line marked is_return as negative. A payment of
// 60.00 followed by a return line of 60.00 gives 0, which is how restore undoes a payment without
// deleting its history.
qint64 pbPaidCents(const QJsonObject& bill)
{
    qint64 paid = 0;
    for (const QJsonValue& v : bill.value(QStringLiteral("payment_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const qint64 cents = wireCents(line.value(QStringLiteral("amount")));
        paid += wireText(line.value(QStringLiteral("is_return"))) == QLatin1String("1") ? -cents
                                                                                        : cents;
    }
    return paid;
}

// Derives the status from the payment lines each time, so it is not kept on the stored bill and
// cannot fall out of step with them. With a total of 250.00, paid 0 is due, 100.00 is partial and
// 250.00 is paid. The test for nothing paid comes first, so a bill of 0.00 without payments reads
// as due.
QString pbPaymentStatus(const QJsonObject& bill)
{
    const qint64 total = wireCents(bill.value(QStringLiteral("final_total")));
    const qint64 paid = pbPaidCents(bill);
    if (paid <= 0) {
        return QStringLiteral("due");
    }
    return paid >= total ? QStringLiteral("paid") : QStringLiteral("partial");
}

// Wraps the data in the success envelope with status 200. The msg key is left out altogether when
// there is no message.
Answer pbOk(const QJsonValue& data, const QString& msg = {})
{
    QJsonObject body{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}};
    if (!msg.isEmpty()) {
        body.insert(QStringLiteral("msg"), msg);
    }
    return Answer::json(200, body);
}

} // namespace

// --- The book ----------------------------------------------------------------------------------

BillBook::BillBook(Ledger& ledger) : m_ledger(ledger)
{
    using namespace paybills;
    // The suppliers go in before any bill, because addBill copies the supplier's name into the
    // bill it stores.
    m_suppliers = {{kCoastalFoods, QStringLiteral("Coastal Foods")},
                   {kIslandPaper, QStringLiteral("Island Paper Co")},
                   {kRiveraDairy, QStringLiteral("Rivera Dairy")}};

    // Building the book also posts to the ledger: each addBill here writes the bill's journal.
    // That is why BooksBackend makes the book once and only on demand.
    addBill(pbBill(kBill120Days, kCoastalFoods, 120, 30000));
    // A partly paid bill: 250.00 with 100.00 already paid leaves 150.00 owed. The payment line is
    // set before addBill, which reads it to post the matching payment journal.
    QJsonObject partial = pbBill(kBill75Days, kCoastalFoods, 75, 25000);
    partial.insert(QStringLiteral("payment_lines"),
                   QJsonArray{QJsonObject{{QStringLiteral("amount"), centsText(10000)},
                                          {QStringLiteral("is_return"), 0},
                                          {QStringLiteral("method"), QStringLiteral("cheque")}}});
    addBill(partial);
    addBill(pbBill(kBill45Days, kCoastalFoods, 45, 10000));
    addBill(pbBill(kBill20Days, kCoastalFoods, 20, 10000));
    // An early payment discount of 2 percent within 30 days. The bill is 20 days old, so its
    // discount stays open for 10 more days. Bills without an entry here get no row from
    // termsDiscounts.
    m_terms.insert(kBill20Days, {2.0, 30});
    addBill(pbBill(kBill5Days, kCoastalFoods, 5, 8000));
    QJsonObject receipt = pbBill(kItemReceipt, kCoastalFoods, 3, 6000, "GRN");
    // Marks the goods receipt through sub_status only. Its status is still received and it is
    // posted like the other bills, so it counts in the payable and shows up under the status
    // filter.
    receipt.insert(QStringLiteral("sub_status"), QStringLiteral("item_receipt"));
    addBill(receipt);

    addBill(pbBill(kPaper30Days, kIslandPaper, 30, 10000));
    addBill(pbBill(kPaper20Days, kIslandPaper, 20, 10000));
    addBill(pbBill(kPaper10Days, kIslandPaper, 10, 10000));

    // A foreign currency bill. The book works with the home amount in final_total: 100.00 EUR at
    // 1.49 is 149.00. The fc_ values are only carried along on the row, and the arithmetic in this
    // book does not read them.
    QJsonObject eur = pbBill(kBillEur, kRiveraDairy, 15, 14900);
    eur.insert(QStringLiteral("fc_currency"), QStringLiteral("EUR"));
    eur.insert(QStringLiteral("fc_rate"), 1.49);
    eur.insert(QStringLiteral("fc_amount"), centsText(10000));
    addBill(eur);

    // The supplier journal item: 500.00 owed, 200.00 already applied.
    const QString coastal = QString::number(kCoastalFoods);
    m_journalItems.insert(kJournalItem,
                          QJsonObject{{QStringLiteral("id"), kJournalItem},
                                      {QStringLiteral("ref_no"), QStringLiteral("55")},
                                      {QStringLiteral("date"), dayBefore(10)},
                                      {QStringLiteral("total"), centsText(50000)},
                                      {QStringLiteral("applied"), centsText(20000)},
                                      {QStringLiteral("contact_id"), kCoastalFoods},
                                      {QStringLiteral("side"), QStringLiteral("supplier")}});
    Journal j;
    j.kind = QStringLiteral("journal");
    j.reference = QStringLiteral("55");
    j.date = QDate::currentDate().addDays(-10);
    // Only the open part is posted: 500.00 less the 200.00 already applied is 300.00. This keeps
    // the supplier's payable in the ledger equal to what owedCents gives for the item.
    j.lines = {journalLine(kPurchases, 30000, 0), journalLine(kPayable, 0, 30000, coastal)};
    m_ledger.post(j);

    // The debit note: 40.00 the supplier owes back.
    m_credits.insert(kDebitNote, QJsonObject{{QStringLiteral("id"), kDebitNote},
                                             {QStringLiteral("kind"), QStringLiteral("debit_note")},
                                             {QStringLiteral("ref_no"), QStringLiteral("DN-9301")},
                                             {QStringLiteral("date"), dayBefore(12)},
                                             {QStringLiteral("remaining"), centsText(4000)},
                                             {QStringLiteral("final_total"), centsText(4000)},
                                             {QStringLiteral("contact_id"), kCoastalFoods}});
    Journal note;
    note.kind = QStringLiteral("journal");
    note.reference = QStringLiteral("DN-9301");
    note.date = QDate::currentDate().addDays(-12);
    // The note takes 40.00 off the payable as soon as it exists. Applying it to a bill later must
    // therefore not post to the payable again.
    note.lines = {journalLine(kPayable, 4000, 0, coastal), journalLine(kPurchases, 0, 4000)};
    m_ledger.post(note);
}

// An id that is not in the list gets a made-up label such as "Supplier 77", so bills can be added
// for contacts the constructor does not know.
QString BillBook::supplierName(int contactId) const
{
    return m_suppliers.value(contactId, QStringLiteral("Supplier %1").arg(contactId));
}

// Completes a bill, stores it under its id and, when post is true, writes its journals. It works
// on its own copy of the row, so the caller's object stays as it was. With post false the bill can
// be listed and paid, but the ledger does not get the purchase behind it.
void BillBook::addBill(QJsonObject bill, bool post)
{
    const qint64 id = bill.value(QStringLiteral("id")).toInteger();
    const int contact = int(wireText(bill.value(QStringLiteral("contact_id"))).toLongLong());
    const QString name = supplierName(contact);
    bill.insert(QStringLiteral("contact"),
                QJsonObject{{QStringLiteral("supplier_business_name"), name},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("pay_term_number"), 30},
                            {QStringLiteral("pay_term_type"), QStringLiteral("days")}});
    // Status and payment lines are filled in only when missing, so a caller that supplies them
    // keeps its own values.
    if (!bill.contains(QStringLiteral("status"))) {
        bill.insert(QStringLiteral("status"), QStringLiteral("received"));
    }
    if (!bill.contains(QStringLiteral("payment_lines"))) {
        bill.insert(QStringLiteral("payment_lines"), QJsonArray());
    }
    m_bills.insert(id, bill);
    if (!post) {
        return;
    }
    const qint64 total = wireCents(bill.value(QStringLiteral("final_total")));
    const qint64 paid = pbPaidCents(bill);
    const QString who = QString::number(contact);
    // The first ten characters are the day; the time after them is cut off because the format
    // given here covers the date alone.
    const QDate date =
        QDate::fromString(wireText(bill.value(QStringLiteral("transaction_date"))).left(10),
                          QStringLiteral("yyyy-MM-dd"));
    Journal j;
    j.kind = QStringLiteral("bill");
    j.date = date;
    j.reference = wireText(bill.value(QStringLiteral("ref_no")));
    // The full total is credited to the payable even when part is already paid. The part paid is
    // debited back by the separate payment journal below, so 250.00 with 100.00 paid nets to
    // 150.00 for this supplier.
    j.lines = {journalLine(kPurchases, total, 0), journalLine(kPayable, 0, total, who)};
    m_ledger.post(j);
    // Payments that arrive with the bill are posted as one sum, out of cash on hand and on the
    // bill's own date, whatever method their lines name.
    if (paid > 0) {
        Journal p;
        p.kind = QStringLiteral("payment");
        p.date = date;
        p.lines = {journalLine(kPayable, paid, 0, who), journalLine(kCashOnHand, 0, paid)};
        m_ledger.post(p);
    }
}

// Adds bills of 10.00 each for long lists. The age runs from 1 to 200 days and then starts over: i
// = 199 gives 200 days and i = 200 gives 1 day again. Ids come from a running counter, so a second
// call continues after the first.
void BillBook::addManyDueBills(int contactId, int count)
{
    for (int i = 0; i < count; ++i) {
        addBill(pbBill(m_nextBulkId++, contactId, 1 + i % 200, 1000));
    }
}

// Returns a copy of the bill with payment_status worked out at this moment, or nothing for an
// unknown id. Changing the copy does not change the book; relieve and restore do that.
std::optional<QJsonObject> BillBook::bill(qint64 id) const
{
    const auto it = m_bills.constFind(id);
    if (it == m_bills.constEnd()) {
        return std::nullopt;
    }
    QJsonObject row = *it;
    row.insert(QStringLiteral("payment_status"), pbPaymentStatus(row));
    return row;
}

// Looks among the bills first and then among the journal items, the same order as owedCents,
// relieve and restore. An id present in both would count as a bill everywhere.
QString BillBook::contactOf(qint64 id) const
{
    if (m_bills.contains(id)) {
        return wireText(m_bills.value(id).value(QStringLiteral("contact_id")));
    }
    return wireText(m_journalItems.value(id).value(QStringLiteral("contact_id")));
}

qint64 BillBook::owedCents(qint64 id) const
{
    if (m_bills.contains(id)) {
        const QJsonObject b = m_bills.value(id);
        return wireCents(b.value(QStringLiteral("final_total"))) - pbPaidCents(b);
    }
    if (m_journalItems.contains(id)) {
        const QJsonObject j = m_journalItems.value(id);
        return wireCents(j.value(QStringLiteral("total"))) -
               wireCents(j.value(QStringLiteral("applied")));
    }
    return 0;
}

// Takes an amount off a bill or journal item and returns false, changing nothing, when the amount
// is not positive or exceeds what is owed. It only touches the open balance; posting to the ledger
// is left to the caller, since a payment, a discount and a credit each post differently.
bool BillBook::relieve(qint64 id, qint64 cents, const QJsonObject& line)
{
    if (cents <= 0 || cents > owedCents(id)) {
        return false;
    }
    if (auto it = m_bills.find(id); it != m_bills.end()) {
        // The array read from the row is a copy, so the extended array has to be put back into the
        // stored bill afterwards.
        QJsonArray lines = it->value(QStringLiteral("payment_lines")).toArray();
        QJsonObject l = line;
        // Amount and is_return are set here over whatever the line brought. The line then records
        // exactly the cents that were checked, and pbPaidCents counts it as a payment.
        l.insert(QStringLiteral("amount"), centsText(cents));
        l.insert(QStringLiteral("is_return"), 0);
        lines.append(l);
        it->insert(QStringLiteral("payment_lines"), lines);
        return true;
    }
    // The lookup needs no test for a miss. A positive amount passed the check above, so owedCents
    // found something owed, and as the id is not a bill it must be a journal item.
    auto j = m_journalItems.find(id);
    j->insert(QStringLiteral("applied"),
              centsText(wireCents(j->value(QStringLiteral("applied"))) + cents));
    return true;
}

// Puts back what relieve took. On a bill it appends a return line and leaves the first payment
// line in place, so 60.00 paid and 60.00 returned add up to nothing paid. On a journal item it
// lowers the applied amount. An unknown id gives false.
bool BillBook::restore(qint64 id, qint64 cents)
{
    if (auto it = m_bills.find(id); it != m_bills.end()) {
        QJsonArray lines = it->value(QStringLiteral("payment_lines")).toArray();
        lines.append(QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                                 {QStringLiteral("is_return"), 1}});
        it->insert(QStringLiteral("payment_lines"), lines);
        return true;
    }
    if (auto j = m_journalItems.find(id); j != m_journalItems.end()) {
        j->insert(QStringLiteral("applied"),
                  centsText(wireCents(j->value(QStringLiteral("applied"))) - cents));
        return true;
    }
    return false;
}

// Keeps the bills that pass each filter given; an empty or absent filter lets them all through.
// Filtering and sorting come before pageOf, so the pages are cut from the finished list.
QJsonArray BillBook::purchasesPage(const QMap<QString, QString>& query) const
{
    const QString contact = query.value(QStringLiteral("contact_id"));
    const QString paymentStatus = query.value(QStringLiteral("payment_status"));
    const QString status = query.value(QStringLiteral("status"));
    const QString kind = query.value(QStringLiteral("kind"));
    const QString start = query.value(QStringLiteral("start_date"));
    const QString end = query.value(QStringLiteral("end_date"));
    QList<QJsonObject> rows;
    for (const qint64 id : m_bills.keys()) {
        // Goes through bill() and not the stored row, because payment_status exists only on the
        // copy that bill() makes. The ids come from the book itself, so the result is always
        // present.
        const QJsonObject row = *bill(id);
        const QString day = wireText(row.value(QStringLiteral("transaction_date"))).left(10);
        // The days are compared as text, which works because yyyy-MM-dd sorts in date order; both
        // end days are included. Every row here counts as kind "bill", so any other kind asked for
        // empties the list.
        if ((!contact.isEmpty() && wireText(row.value(QStringLiteral("contact_id"))) != contact) ||
            (!paymentStatus.isEmpty() &&
             row.value(QStringLiteral("payment_status")).toString() != paymentStatus) ||
            (!status.isEmpty() && row.value(QStringLiteral("status")).toString() != status) ||
            (!kind.isEmpty() && kind != QLatin1String("bill")) ||
            (!start.isEmpty() && day < start) || (!end.isEmpty() && day > end)) {
            continue;
        }
        rows.append(row);
    }
    // The date text begins with the year, so comparing it as text puts the oldest first. The
    // stable sort keeps bills with the same date and time in the order they were read, which stops
    // them from swapping between pages.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("transaction_date")).toString() <
               b.value(QStringLiteral("transaction_date")).toString();
    });
    return pageOf(rows, query);
}

// Lists the journal items that still owe something, for one supplier or for all when the contact
// is empty. An item paid in full drops out by itself, because owedCents is asked on each call.
QJsonArray BillBook::journalItems(const QString& contactId) const
{
    QJsonArray out;
    for (const QJsonObject& row : m_journalItems) {
        if ((!contactId.isEmpty() &&
             wireText(row.value(QStringLiteral("contact_id"))) != contactId) ||
            owedCents(row.value(QStringLiteral("id")).toInteger()) <= 0) {
            continue;
        }
        // The side belongs to the stored row and not to the answer, so it is taken off a copy.
        QJsonObject shown = row;
        shown.remove(QStringLiteral("side"));
        out.append(shown);
    }
    return out;
}

// Lists the credits with something remaining, for one supplier or for all when the contact is
// empty. A credit that is used up stays in the book but no longer appears here.
QJsonArray BillBook::openCredits(const QString& contactId) const
{
    QJsonArray out;
    for (const QJsonObject& row : m_credits) {
        if ((!contactId.isEmpty() &&
             wireText(row.value(QStringLiteral("contact_id"))) != contactId) ||
            wireCents(row.value(QStringLiteral("remaining"))) <= 0) {
            continue;
        }
        out.append(row);
    }
    return out;
}

// Draws an amount from a credit: 25.00 out of 40.00 leaves 15.00. An unknown credit, an amount
// that is not positive or one above the remainder gives false and changes nothing. It does not
// touch the bill, so the caller has to relieve that separately.
bool BillBook::useCredit(qint64 creditId, qint64 cents)
{
    auto it = m_credits.find(creditId);
    if (it == m_credits.end() || cents <= 0 ||
        cents > wireCents(it->value(QStringLiteral("remaining")))) {
        return false;
    }
    it->insert(QStringLiteral("remaining"),
               centsText(wireCents(it->value(QStringLiteral("remaining"))) - cents));
    return true;
}

// Works out the early payment discount for those ids that are bills with terms. Other ids are
// skipped without an error, so the caller can pass the sales' ids in the same list.
QJsonObject BillBook::termsDiscounts(const QList<qint64>& ids, const QDate& paidOn) const
{
    QJsonObject out;
    for (const qint64 id : ids) {
        const auto terms = m_terms.constFind(id);
        if (terms == m_terms.constEnd() || !m_bills.contains(id)) {
            continue;
        }
        const QDate date = QDate::fromString(
            wireText(m_bills.value(id).value(QStringLiteral("transaction_date"))).left(10),
            QStringLiteral("yyyy-MM-dd"));
        // The last day counts as in time. For the bill dated 20 days ago with 30 days of terms, a
        // payment up to 10 days from today is eligible.
        const QDate until = date.addDays(terms->second);
        const qint64 owed = owedCents(id);
        // The discount is taken on what is still owed, not on the bill's total, and rounded to the
        // nearest cent. 100.00 owed at 2 percent suggests 2.00; after 50.00 is paid it suggests
        // 1.00. A late payment still gets the suggested amount, with eligible set to false.
        const qint64 suggested = std::llround(double(owed) * terms->first / 100.0);
        out.insert(QString::number(id),
                   QJsonObject{{QStringLiteral("eligible"), paidOn <= until && owed > 0},
                               {QStringLiteral("suggested"), centsText(suggested)},
                               {QStringLiteral("terms"), QStringLiteral("2% 30, Net 60")},
                               {QStringLiteral("discount_until"),
                                until.toString(QStringLiteral("yyyy-MM-dd"))}});
    }
    return out;
}

// --- The routes --------------------------------------------------------------------------------

BillBook& BooksBackend::billBook()
{
    // The book is made on first use, and its demo journals reach the ledger at that moment. The
    // first cheque number is set in the same step, so code that reads or changes the cheque
    // numbers has to call this first.
    if (!m_billBook) {
        m_billBook = std::make_unique<BillBook>(ledger());
        m_nextCheques.insert(paybills::kChequeAccount, paybills::kFirstCheque);
    }
    return *m_billBook;
}

// Searches all recorded payments, including those since replaced, and returns a copy or nothing.
std::optional<BillPayment> BooksBackend::billPayment(qint64 id) const
{
    for (const BillPayment& p : m_billPayments) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// Makes the book first on purpose. Otherwise its creation later on would write the starting cheque
// number over the one set here. Passing no number makes the route answer without a next value.
void BooksBackend::setNextChequeNumber(qint64 accountId, std::optional<qint64> next)
{
    (void)billBook();
    m_nextCheques.insert(accountId, next);
}

// Answers the pay bills routes, or returns nothing when the request does not belong to them. The
// reads come first. The writes then pass the same gate, which covers a known path, the own
// business and a JSON object, before each one has its turn.
std::optional<Answer> BooksBackend::payBillsAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request)
{
    // The patterns are anchored at both ends, so longer paths do not match by accident. They are
    // static so that each is compiled once and not on every request.
    static const QRegularExpression kPayment(QStringLiteral("^retail/transaction/(\\d+)/payment$"));
    static const QRegularExpression kApply(
        QStringLiteral("^purchase-returns/([A-Za-z0-9_-]+)/apply$"));
    static const QRegularExpression kReplace(QStringLiteral("^payments/(\\d+)/bill-payment$"));
    const QRegularExpressionMatch payment = kPayment.match(path);
    const QRegularExpressionMatch apply = kApply.match(path);
    const QRegularExpressionMatch replace = kReplace.match(path);
    const QUrlQuery query = request.query();
    QMap<QString, QString> items;
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) {
        // A key given twice keeps its last value.
        items.insert(k, v);
    }
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // The credentials map the Authorization text to a list whose first entry is the business. An
    // unknown text gives 0. The lists below answer other businesses with empty data, while the
    // writes refuse them or leave the request alone.
    const bool own = m_credentials.value(authorization).value(0, 0) == Catalogue::kBusinessId;

    if (method == "GET") {
        if (path == QStringLiteral("purchases")) {
            static const QStringList kFilters{
                QStringLiteral("contact_id"), QStringLiteral("payment_status"),
                QStringLiteral("status"),     QStringLiteral("kind"),
                QStringLiteral("start_date"), QStringLiteral("end_date")};
            // The mere presence of a key counts, even with an empty value: "purchases?contact_id="
            // is answered here with all bills, while a page number alone still gets the plain
            // list.
            const bool filtered = std::any_of(kFilters.begin(), kFilters.end(),
                                              [&](const QString& k) { return items.contains(k); });
            if (!filtered) {
                return std::nullopt; // the plain purchases list
            }
            const QJsonArray rows = own ? billBook().purchasesPage(items) : QJsonArray();
            return Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                                  QJsonObject{{QStringLiteral("data"), rows}}}});
        }
        if (path == QStringLiteral("accounting/journal-open-items") &&
            items.value(QStringLiteral("side")) == QLatin1String("supplier")) {
            return pbOk(own ? billBook().journalItems(items.value(QStringLiteral("contact_id")))
                            : QJsonArray());
        }
        if (path == QStringLiteral("purchase-returns/open-credits")) {
            return pbOk(own ? billBook().openCredits(items.value(QStringLiteral("contact_id")))
                            : QJsonArray());
        }
        if (path == QStringLiteral("accounting/next-check-number")) {
            const qint64 account = items.value(QStringLiteral("account_id")).toLongLong();
            (void)billBook();
            QJsonObject body{{QStringLiteral("success"), 1}};
            if (own) {
                // Both an account without an entry and one set to no number end up empty here, and
                // the answer then has success but no next key.
                if (const std::optional<qint64> next = m_nextCheques.value(account)) {
                    body.insert(QStringLiteral("next"), QString::number(*next));
                }
            }
            return Answer::json(200, body);
        }
        if (path == QStringLiteral("qb/terms-discounts") && own) {
            const QDate paidOn = QDate::fromString(items.value(QStringLiteral("paid_on")),
                                                   QStringLiteral("yyyy-MM-dd"));
            QList<qint64> ids;
            for (const QString& id :
                 items.value(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                ids.append(id.trimmed().toLongLong());
            }
            // Only a book already in use is asked, so the sales' terms alone do not make it.
            const bool anyBill =
                m_billBook && std::any_of(ids.begin(), ids.end(), [this](qint64 id) {
                    return m_billBook->bill(id).has_value();
                });
            if (!paidOn.isValid() || !anyBill) {
                return std::nullopt; // the sales' terms, and the refusal of a bad date
            }
            // The sales' terms are the base and the bills' terms are laid over them, so an id
            // found in both shows the bill's terms.
            QJsonObject data = openItems().termsDiscounts(ids, paidOn);
            const QJsonObject bills = billBook().termsDiscounts(ids, paidOn);
            for (auto it = bills.begin(); it != bills.end(); ++it) {
                data.insert(it.key(), it.value());
            }
            return pbOk(data);
        }
        return std::nullopt;
    }

    // A payment names a bill only once the book is in use; other documents are the sales'.
    const qint64 paidDocument = payment.hasMatch() ? payment.captured(1).toLongLong() : 0;
    // A payment for another business or for an unknown document is not refused here but handed
    // back, because the same path also serves the sales. The other writes are known by their path
    // alone and get the 404 below.
    const bool billPath =
        method == "POST" && payment.hasMatch() && own && m_billBook &&
        (m_billBook->bill(paidDocument) || m_billBook->isJournalItem(paidDocument));
    const bool known = billPath || (method == "POST" && apply.hasMatch()) ||
                       (method == "POST" && path == QStringLiteral("qb/pay-bills/discount")) ||
                       (method == "PUT" && replace.hasMatch());
    if (!known) {
        return std::nullopt;
    }
    if (!own) {
        return refusal(404, QStringLiteral("Not found."));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return refusal(422, QStringLiteral("The request is not JSON."));
    }
    const QJsonObject body = doc.object();
    // Names the account the money leaves. Without an id it is cash on hand.
    const auto paidFromAccount = [](const std::optional<qint64>& id) {
        return id ? accounts::deposit(QString::number(*id)) : kCashOnHand;
    };
    // Turns a missing, unreadable or non-positive account id into no account, which leads to cash
    // on hand when the payment is posted.
    const auto takeAccount = [](const QJsonObject& b) -> std::optional<qint64> {
        const qint64 id = wireText(b.value(QStringLiteral("deposit_account_id"))).toLongLong();
        return id > 0 ? std::optional<qint64>(id) : std::nullopt;
    };
    // The money leaves the paid-from account and clears the payable.
    const auto postPayment = [&](BillPayment& p) {
        const QDate date = QDate::fromString(p.paidOn.left(10), QStringLiteral("yyyy-MM-dd"));
        for (const auto& [billId, cents] : p.allocations) {
            billBook().relieve(billId, cents,
                               QJsonObject{{QStringLiteral("method"), p.method},
                                           {QStringLiteral("payment_id"), p.id}});
            // One journal is posted per bill, not one for the whole payment. The reference number
            // in the memo ties the journals of one payment together.
            Journal j;
            j.kind = QStringLiteral("payment");
            // A payment date that cannot be read falls back to today.
            j.date = date.isValid() ? date : QDate::currentDate();
            j.memo = p.refNo;
            j.lines = {journalLine(kPayable, cents, 0, p.contactId),
                       journalLine(paidFromAccount(p.depositAccountId), 0, cents)};
            if (const auto id = ledger().post(j)) {
                p.journalIds.append(*id);
            }
        }
    };

    if (billPath) {
        const qint64 billId = payment.captured(1).toLongLong();
        // The fault is taken before the amount is looked at, so failBefore answers 500 with
        // nothing recorded, even for an amount that would be refused. Any other fault is kept and
        // handed to withFault after the work is done.
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("bill-payment"), billId);
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not record the payment."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        if (cents <= 0) {
            return refusal(422, QStringLiteral("The amount must be above zero."));
        }
        // The amount is held against the open balance, not the total: the bill of 250.00 with
        // 100.00 paid accepts at most 150.00. Paying exactly what is owed is allowed.
        if (cents > billBook().owedCents(billId)) {
            return refusal(422, QStringLiteral("That is more than the bill owes."));
        }
        BillPayment p;
        // Ids run from 7001 by the length of the list. This stays unique because replaced payments
        // are kept in the list and only marked; removing one would give its id out again.
        p.id = 7001 + qint64(m_billPayments.size());
        p.contactId = billBook().contactOf(billId);
        p.method = wireText(body.value(QStringLiteral("method")));
        p.paidOn = wireText(body.value(QStringLiteral("paid_on")));
        p.note = wireText(body.value(QStringLiteral("note")));
        p.chequeNumber = wireText(body.value(QStringLiteral("cheque_number")));
        p.cardReference = wireText(body.value(QStringLiteral("card_transaction_number")));
        p.printLater = body.value(QStringLiteral("print_later")).toBool();
        p.depositAccountId = takeAccount(body);
        const QString ref = wireText(body.value(QStringLiteral("payment_ref_no")));
        // The counter moves only when no reference was sent. Bills paid in one press share the
        // first one's reference while each keeps its own payment id.
        p.refNo = ref.isEmpty() ? QStringLiteral("BP-%1").arg(++m_nextBillPaymentRef) : ref;
        p.allocations = {{billId, cents}};
        postPayment(p);
        m_billPayments.append(p);
        return withFault(pbOk(QJsonObject{{QStringLiteral("payment_id"), p.id},
                                          {QStringLiteral("payment_ref_no"), p.refNo}},
                              QStringLiteral("Payment recorded.")),
                         fault);
    }

    if (apply.hasMatch()) {
        const qint64 billId = wireText(body.value(QStringLiteral("transaction_id"))).toLongLong();
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("bill-credit"), billId);
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not apply the credit."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        const qint64 creditId = apply.captured(1).toLongLong();
        // The checks run from the credit to the bill to the credit's remainder, and only the last
        // one changes anything. The bill has to be checked before useCredit draws the money, or a
        // refused bill would leave the credit spent.
        if (!billBook().hasCredit(creditId)) {
            return refusal(404, QStringLiteral("That credit is not open."));
        }
        if (cents <= 0 || cents > billBook().owedCents(billId)) {
            return refusal(422, QStringLiteral("A bill and an amount it owes are needed."));
        }
        if (!billBook().useCredit(creditId, cents)) {
            return refusal(422, QStringLiteral("That credit has less left."));
        }
        // The debit note already cleared the payable: using it only settles the bill.
        billBook().relieve(billId, cents,
                           QJsonObject{{QStringLiteral("method"), QStringLiteral("debit_note")},
                                       {QStringLiteral("credit_id"), apply.captured(1)}});
        m_billCreditUses.append(BillCreditUse{apply.captured(1), billId, cents});
        return withFault(pbOk(QJsonObject{{QStringLiteral("applied"), centsText(cents)}},
                              QStringLiteral("Credit applied.")),
                         fault);
    }

    if (path == QStringLiteral("qb/pay-bills/discount")) {
        const qint64 billId = wireText(body.value(QStringLiteral("bill_id"))).toLongLong();
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("bill-discount"), billId);
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not take the discount."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        const qint64 accountId = wireText(body.value(QStringLiteral("account_id"))).toLongLong();
        // An unknown bill owes 0, so it is refused by the amount check together with missing
        // values.
        if (cents <= 0 || accountId <= 0 || cents > billBook().owedCents(billId)) {
            return refusal(422, QStringLiteral("A bill, an account and an amount are needed."));
        }
        billBook().relieve(billId, cents,
                           QJsonObject{{QStringLiteral("method"), QStringLiteral("discount")}});
        // The discount clears the payable without any money leaving an account: 2.00 off a bill
        // debits the payable by 2.00 and credits the discount account.
        Journal j;
        j.kind = QStringLiteral("journal");
        j.date = QDate::fromString(wireText(body.value(QStringLiteral("date"))),
                                   QStringLiteral("yyyy-MM-dd"));
        const Account* account = ledger().account(int(accountId));
        // An account id the ledger does not know is posted to Discounts Taken, while the discount
        // recorded below keeps the id that was sent.
        j.lines = {journalLine(kPayable, cents, 0, billBook().contactOf(billId)),
                   journalLine(account ? account->name : kDiscountsTaken, 0, cents)};
        ledger().post(j);
        m_billDiscounts.append(
            BillDiscount{billId, accountId, cents, wireText(body.value(QStringLiteral("date")))});
        return withFault(pbOk(QJsonObject{{QStringLiteral("discount"), centsText(cents)}},
                              QStringLiteral("Discount taken.")),
                         fault);
    }

    // PUT payments/<id>/bill-payment
    const qint64 paymentId = replace.captured(1).toLongLong();
    const std::optional<ReceiveFault> fault =
        takeReceiveFault(QStringLiteral("bill-replace"), paymentId);
    if (fault == ReceiveFault::failBefore) {
        return refusal(500, QStringLiteral("The books could not save the payment."));
    }
    // A missing payment is refused before any balance is touched. The index stays good down to the
    // line that marks the old payment, since nothing is added to the list in between.
    const qsizetype index = livePayment(m_billPayments, paymentId);
    if (index < 0) {
        return refusal(404, QStringLiteral("Payment not found."));
    }
    // A copy, so its allocations and journal ids do not depend on the list, which changes further
    // down.
    const BillPayment old = m_billPayments.at(index);
    // What the old payment took off its bills goes back on them, and its journals are reversed.
    for (const auto& [billId, cents] : old.allocations) {
        // This has to come before the new lines are read, because they are checked against what is
        // owed now. If a bill of 100.00 was paid 60.00, only 40.00 is open; after the restore
        // 100.00 is open again and a new line of 80.00 fits.
        billBook().restore(billId, cents);
    }
    // The reversal carries the new payment's date, or today when that cannot be read.
    const QDate replacedOn = QDate::fromString(
        wireText(body.value(QStringLiteral("paid_on"))).left(10), QStringLiteral("yyyy-MM-dd"));
    reversePaymentJournals(ledger(), old.journalIds, old.refNo,
                           replacedOn.isValid() ? replacedOn : QDate::currentDate());
    BillPayment p;
    p.id = 7001 + qint64(m_billPayments.size());
    // The replacement gets a new payment id but keeps the reference and the supplier of the old
    // payment, whatever the request says about them.
    p.refNo = old.refNo;
    p.contactId = old.contactId;
    p.method = wireText(body.value(QStringLiteral("method")));
    p.paidOn = wireText(body.value(QStringLiteral("paid_on")));
    p.note = wireText(body.value(QStringLiteral("note")));
    p.chequeNumber = wireText(body.value(QStringLiteral("cheque_number")));
    p.cardReference = wireText(body.value(QStringLiteral("card_transaction_number")));
    p.depositAccountId = takeAccount(body);
    for (const QJsonValue& v : body.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const qint64 billId = wireText(line.value(QStringLiteral("transaction_id"))).toLongLong();
        const qint64 cents = wireCents(line.value(QStringLiteral("amount")));
        // A line is taken only if it names a bill, has a positive amount and fits what that bill
        // owes. Other lines are left out, and the rest of the payment is still saved.
        if (billId > 0 && cents > 0 && cents <= billBook().owedCents(billId)) {
            p.allocations.append({billId, cents});
        }
    }
    // The old payment stays in the list with this mark instead of being removed, which keeps its
    // history and the numbering of ids that counts on the list's length.
    m_billPayments[index].replaced = true;
    postPayment(p);
    m_billPayments.append(p);
    return withFault(pbOk(QJsonObject{{QStringLiteral("payment_id"), p.id},
                                      {QStringLiteral("payment_ref_no"), p.refNo}},
                          QStringLiteral("Payment saved.")),
                     fault);
}

} // namespace books
