// What customers still owe or hold in the stand-in's books of business 1 (demo ids and dates in
// books_open_items.h), and the read routes of the payment screens:
//
// GET sell?payment_status=<due|partial|paid>[&contact_id=<id>][&page][&per_page]
//   {"data": [sale]} newest first, drafts and suspended sales among them as the backend lists
//   them; a sale is "due" while nothing is paid on it, "partial" while something is left.
//   Without `payment_status` or `contact_id` the sales list answers as before.
// GET accounting/journal-open-items?contact_id=<id>&side=<customer|supplier>&kind=charges
//   {"success": 1, "data": [{id, ref_no, date, total, applied, contact_id}]}
// GET sell-returns/open-credits?contact_id=<id>
//   {"success": 1, "data": [{id, kind, ref_no, date, remaining, final_total, contact_id}]}
// GET qb/terms-discounts?ids=<id,id,…>&paid_on=<yyyy-MM-dd>
//   {"success": 1, "data": {"<id>": {eligible, suggested, terms, discount_until}}}; 422 when
//   `paid_on` does not read.
// GET qb/preferences
//   {"success": 1, "data": {default_customer_discount_account_id, default_discount_account_id,
//   default_bill_payment_account_id, report_basis ("accrual" unless told)}}, as late as told
// GET accounting/payment-accounts (books_editor_header.cpp) takes its switches from here.
//
// Other businesses get empty lists.

#include "books_backend/books_open_items.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_payment_wire.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

using namespace paywire;

// Holds the open sales, journal charges and credits as JSON rows in memory, posts matching
// journals to the ledger and answers the payment screens' GET routes from those rows.
// BooksBackend::openItems makes the book on first use, and the constructor fills it. Reads merge
// in what the Outside callbacks report, on a copy, so the stored rows keep their own figures only.
// Status is worked out in units of a ten-thousandth, while journals, charges and credits count
// whole cents. Writes through addSale and addPayment recompute the status and post unless told not
// to; applyToCharge, useCredit and addCredit change rows without posting.
qint64 oiUnits(const QJsonValue& v)
{
    return std::llround(wireNumber(v) * 10000.0);
}

// Ids and flags arrive as JSON numbers or as text, so both are brought to text before comparing:
// contact 6 and "6" both read "6". Null gives an empty string.
QString oiText(const QJsonValue& v)
{
    if (v.isDouble()) {
        return QString::number(v.toInteger());
    }
    return v.toString();
}

// A final, unsuspended sale with nothing paid. It carries no payment_status yet, as addSale works
// that out; callers overwrite `status`, `is_suspend` or `payment_lines` before adding it.
QJsonObject oiSale(qint64 id, int contact, int daysAgo, qint64 totalCents)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("invoice_no"), QStringLiteral("INV-%1").arg(id)},
        {QStringLiteral("contact_id"), contact},
        {QStringLiteral("transaction_date"), dayBefore(daysAgo) + QStringLiteral(" 10:00:00")},
        {QStringLiteral("final_total"), centsText(totalCents)},
        {QStringLiteral("status"), QStringLiteral("final")},
        {QStringLiteral("is_suspend"), 0},
        {QStringLiteral("payment_lines"), QJsonArray()}};
}

// The amount is positive for a refund too; only `is_return` turns its sign, in oiSettledUnits and
// in the journals. The line has no id until addSale numbers it.
QJsonObject oiPaymentLine(qint64 cents, bool isReturn, const char* method, int daysAgo)
{
    return QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                       {QStringLiteral("is_return"), isReturn ? 1 : 0},
                       {QStringLiteral("method"), QString::fromLatin1(method)},
                       {QStringLiteral("paid_on"), dayBefore(daysAgo)}};
}

QJsonObject oiForeign(QJsonObject sale, const char* currency, double rate, qint64 foreignCents)
{
    sale.insert(QStringLiteral("fc_currency"), QString::fromLatin1(currency));
    sale.insert(QStringLiteral("fc_rate"), QString::number(rate, 'f', 4));
    sale.insert(QStringLiteral("fc_amount"), centsText(foreignCents));
    return sale;
}

// Paid less refunded, in units of the backend's four decimals.
qint64 oiSettledUnits(const QJsonObject& sale)
{
    qint64 settled = 0;
    for (const QJsonValue& v : sale.value(QStringLiteral("payment_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const qint64 amount = oiUnits(line.value(QStringLiteral("amount")));
        settled += oiText(line.value(QStringLiteral("is_return"))) == QLatin1String("1") ? -amount
                                                                                         : amount;
    }
    return settled;
}

// As the backend keeps it: to the fourth decimal, so a due of 0.004 is still open.
QString oiPaymentStatus(const QJsonObject& sale)
{
    const qint64 settled = oiSettledUnits(sale);
    const qint64 total = oiUnits(sale.value(QStringLiteral("final_total")));
    // This test comes before the comparison with the total, so a sale refunded in full is "due"
    // again, and so is a sale of 0.00 with no payments.
    if (settled <= 0) {
        return QStringLiteral("due");
    }
    return settled >= total ? QStringLiteral("paid") : QStringLiteral("partial");
}

Answer oiOk(const QJsonValue& data)
{
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

} // namespace

// The discount account is added first and its id kept for qb/preferences. Each demo document is
// then stored and posted in one go, so the rows and the receivable start out in step.
OpenItems::OpenItems(Ledger& ledger) : m_ledger(ledger)
{
    using namespace openitems;
    Account discounts;
    discounts.name = QStringLiteral("Discounts Given");
    discounts.code = QStringLiteral("6400");
    discounts.primaryType = QStringLiteral("expenses");
    discounts.subTypeId = 14;
    m_discountAccountId = m_ledger.addAccount(discounts);

    // Olivia Martin: one invoice of every age.
    addSale(oiSale(kInv120Days, kAgedCustomer, 120, 10000));
    QJsonObject partial = oiSale(kInv75Days, kAgedCustomer, 75, 25000);
    partial.insert(QStringLiteral("payment_lines"),
                   QJsonArray{oiPaymentLine(10000, false, "cash", 60)});
    addSale(partial);
    addSale(oiSale(kInv45Days, kAgedCustomer, 45, 6000));
    addSale(oiSale(kInv20Days, kAgedCustomer, 20, 4000));
    // The sale is 20 days old and the terms run 30, so the discount can still be taken for ten
    // more days: 2% of 40.00, or 0.80.
    setTerms(kInv20Days, 2.0, 30, QStringLiteral("2% 30, Net 60"));
    QJsonObject refunded = oiSale(kInvRefunded, kAgedCustomer, 5, 12000);
    refunded.insert(
        QStringLiteral("payment_lines"),
        QJsonArray{oiPaymentLine(10000, false, "card", 5), oiPaymentLine(3000, true, "card", 3)});
    addSale(refunded);
    QJsonObject draft = oiSale(kInvDraft, kAgedCustomer, 2, 5500);
    // The row is stored and listed like the others; addSale asks Ledger::posts whether it reaches
    // the ledger, and a draft does not.
    draft.insert(QStringLiteral("status"), QStringLiteral("draft"));
    addSale(draft);
    QJsonObject suspended = oiSale(kInvSuspended, kAgedCustomer, 1, 3300);
    suspended.insert(QStringLiteral("is_suspend"), 1);
    addSale(suspended);

    // Liam Roy: 60 and 40.
    addSale(oiSale(kInv60, kTwoInvoiceCustomer, 30, 6000));
    addSale(oiSale(kInv40, kTwoInvoiceCustomer, 10, 4000));

    // Ethan Gagnon: EUR 80.00 at 1.25 and USD 50.00 at 1.36.
    addSale(oiForeign(oiSale(kInvEur, kForeignCustomer, 15, 10000), "EUR", 1.25, 8000));
    addSale(oiForeign(oiSale(kInvUsd, kForeignCustomer, 8, 6800), "USD", 1.36, 5000));

    // The walk-in customer's unpaid sale.
    addSale(oiSale(kInvWalkIn, kWalkIn, 3, 2500));

    // Olivia Martin's journal charges and credits.
    const QString aged = QString::number(kAgedCustomer);
    // Stores a charge and posts only its open part, so the receivable holds what is still owed:
    // 75.00 with 25.00 applied posts 50.00 against sales. A null reference stays null in the row
    // and becomes empty text in the journal.
    const auto charge = [&](qint64 id, const QJsonValue& ref, int daysAgo, qint64 total,
                            qint64 applied) {
        m_charges.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("ref_no"), ref},
                                         {QStringLiteral("date"), dayBefore(daysAgo)},
                                         {QStringLiteral("total"), centsText(total)},
                                         {QStringLiteral("applied"), centsText(applied)},
                                         {QStringLiteral("contact_id"), kAgedCustomer},
                                         {QStringLiteral("side"), QStringLiteral("customer")}});
        Journal j;
        j.kind = QStringLiteral("journal");
        j.reference = oiText(ref);
        j.date = QDate::currentDate().addDays(-daysAgo);
        j.lines = {journalLine(accounts::kReceivable, total - applied, 0, aged),
                   journalLine(accounts::kSales, 0, total - applied)};
        m_ledger.post(j);
    };
    charge(kJournalCharge, QStringLiteral("42"), 10, 7500, 2500);
    charge(kJournalChargeNoRef, QJsonValue::Null, 30, 3000, 0);

    // The mirror of `charge`: the receivable is on the credit side, which lowers what the contact
    // owes. `remaining` starts equal to `final_total`, and only `remaining` falls as the credit is
    // used.
    const auto openCredit = [&](qint64 id, const char* kind, const QString& ref, int daysAgo,
                                qint64 total) {
        m_credits.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("kind"), QString::fromLatin1(kind)},
                                         {QStringLiteral("ref_no"), ref},
                                         {QStringLiteral("date"), dayBefore(daysAgo)},
                                         {QStringLiteral("remaining"), centsText(total)},
                                         {QStringLiteral("final_total"), centsText(total)},
                                         {QStringLiteral("contact_id"), kAgedCustomer}});
        Journal j;
        j.kind = QStringLiteral("journal");
        j.reference = ref;
        j.date = QDate::currentDate().addDays(-daysAgo);
        j.lines = {journalLine(accounts::kSales, total, 0),
                   journalLine(accounts::kReceivable, 0, total, aged)};
        m_ledger.post(j);
    };
    openCredit(kCreditNote, "credit_note", QStringLiteral("CN-8301"), 12, 5000);
    openCredit(kJournalCredit, "journal", QStringLiteral("77"), 25, 1500);
}

// Completes the row, stores it and then posts one journal for the sale and one for each payment
// line. The caller's object is not changed, and a `payment_status` it carries is overwritten.
void OpenItems::addSale(const QJsonObject& sale, bool post)
{
    QJsonObject row = sale;
    QJsonArray lines;
    for (const QJsonValue& v : row.value(QStringLiteral("payment_lines")).toArray()) {
        QJsonObject line = v.toObject();
        // A line that brings its own id keeps it; the others are numbered from the counter that
        // addPayment also uses.
        if (!line.contains(QStringLiteral("id"))) {
            line.insert(QStringLiteral("id"), m_nextLineId++);
        }
        lines.append(line);
    }
    row.insert(QStringLiteral("payment_lines"), lines);
    // Has to follow the insert of the lines, because the status is read from the row itself.
    row.insert(QStringLiteral("payment_status"), oiPaymentStatus(row));
    const qint64 id = row.value(QStringLiteral("id")).toInteger();
    m_sales.insert(id, row);
    // The row is already stored at this point, so drafts, suspended sales and unposted bulk sales
    // are still listed and can be looked up.
    if (!post || !Ledger::posts(row)) {
        return;
    }
    const QString contact = oiText(row.value(QStringLiteral("contact_id")));
    const qint64 total = wireCents(row.value(QStringLiteral("final_total")));
    // The first ten characters are the day; the time after them would make the date format fail.
    const QDate date =
        QDate::fromString(oiText(row.value(QStringLiteral("transaction_date"))).left(10),
                          QStringLiteral("yyyy-MM-dd"));
    Journal j;
    j.kind = QStringLiteral("sale");
    j.saleId = id;
    j.date = date;
    j.lines = {journalLine(accounts::kReceivable, total, 0, contact),
               journalLine(accounts::kSales, 0, total)};
    m_ledger.post(j);
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        const qint64 cents = wireCents(line.value(QStringLiteral("amount")));
        const QString deposit = oiText(line.value(QStringLiteral("deposit_account_id")));
        // A payment without a deposit account waits in Undeposited Funds. addPayment chooses the
        // account the same way, so keep the two alike.
        const QString account =
            deposit.isEmpty() ? accounts::kUndeposited : accounts::deposit(deposit);
        Journal paid;
        paid.kind = QStringLiteral("payment");
        paid.saleId = id;
        paid.date = QDate::fromString(oiText(line.value(QStringLiteral("paid_on"))).left(10),
                                      QStringLiteral("yyyy-MM-dd"));
        // A refund swaps the sides: money leaves the account and the receivable rises again.
        // INV-8105 runs 120.00 - 100.00 + 30.00 on the receivable and ends at 50.00, which is what
        // dueCents gives for it.
        if (oiText(line.value(QStringLiteral("is_return"))) == QLatin1String("1")) {
            paid.lines = {journalLine(accounts::kReceivable, cents, 0, contact),
                          journalLine(account, 0, cents)};
        } else {
            paid.lines = {journalLine(account, cents, 0),
                          journalLine(accounts::kReceivable, 0, cents, contact)};
        }
        m_ledger.post(paid);
    }
}

// A partial sale totals 20.00 with 10.00 paid, so 10.00 is left either way. Dates run from 1 to
// 200 days back and then start over: i = 199 is 200 days old and i = 200 is 1 day old. Ids carry
// on from one call to the next.
void OpenItems::addBulkSales(int contactId, int count, bool partial)
{
    for (int i = 0; i < count; ++i) {
        QJsonObject sale = oiSale(m_nextBulkId++, contactId, 1 + i % 200, partial ? 2000 : 1000);
        if (partial) {
            sale.insert(QStringLiteral("payment_lines"),
                        QJsonArray{oiPaymentLine(1000, false, "cash", 0)});
        }
        // Nothing is posted, so these rows fill the lists without moving the ledger's balances.
        addSale(sale, false);
    }
}

std::optional<QJsonObject> OpenItems::sale(qint64 id) const
{
    const auto it = m_sales.constFind(id);
    if (it == m_sales.constEnd()) {
        return std::nullopt;
    }
    return withOutsideLines(*it);
}

// Appends the lines recorded elsewhere to a copy of the sale and works out its status again. As
// nothing is written back, reading a sale twice does not count an outside payment twice.
QJsonObject OpenItems::withOutsideLines(const QJsonObject& sale) const
{
    // The callback may be unset, and calling an empty std::function throws.
    if (!m_outside.paymentLines) {
        return sale;
    }
    const QJsonArray outside = m_outside.paymentLines(sale.value(QStringLiteral("id")).toInteger());
    if (outside.isEmpty()) {
        return sale;
    }
    QJsonObject row = sale;
    QJsonArray lines = row.value(QStringLiteral("payment_lines")).toArray();
    for (const QJsonValue& line : outside) {
        lines.append(line);
    }
    row.insert(QStringLiteral("payment_lines"), lines);
    row.insert(QStringLiteral("payment_status"), oiPaymentStatus(row));
    return row;
}

// Applies outside use to the one figure that tracks it: a credit's `remaining` falls, a charge's
// `applied` rises. With 12.00 used elsewhere, a credit of 50.00 reads 38.00; with 10.00 settled
// elsewhere, a charge with 25.00 applied reads 35.00.
QJsonObject OpenItems::withOutsideUse(const QJsonObject& row, bool credit) const
{
    const auto& used = credit ? m_outside.creditUsedCents : m_outside.chargeAppliedCents;
    if (!used) {
        return row;
    }
    const qint64 cents = used(row.value(QStringLiteral("id")).toInteger());
    if (cents == 0) {
        return row;
    }
    QJsonObject out = row;
    const QString key = credit ? QStringLiteral("remaining") : QStringLiteral("applied");
    const qint64 now = wireCents(row.value(key)) + (credit ? -cents : cents);
    out.insert(key, centsText(now));
    return out;
}

// An unknown sale gives 0, the same as a paid one, so use sale() to tell them apart. An overpaid
// sale gives a negative figure.
qint64 OpenItems::dueCents(qint64 id) const
{
    const std::optional<QJsonObject> row = sale(id);
    if (!row) {
        return 0;
    }
    // Subtracts in ten-thousandths and rounds to cents once, at the end. With 0.004 left the
    // difference is 40 units and the result 0 cents, although the status still says "partial".
    return std::llround(
        double(oiUnits(row->value(QStringLiteral("final_total"))) - oiSettledUnits(*row)) / 100.0);
}

// Appends the line to the stored sale under a fresh id, replacing any id the caller set. The
// amount is not checked against what is due, so the caller has to limit it.
std::optional<qint64> OpenItems::addPayment(qint64 saleId, QJsonObject line, bool post)
{
    auto it = m_sales.find(saleId);
    if (it == m_sales.end()) {
        return std::nullopt;
    }
    const qint64 lineId = m_nextLineId++;
    line.insert(QStringLiteral("id"), lineId);
    // The flag is filled in so that stored lines added here always carry it; a missing one means a
    // payment.
    if (!line.contains(QStringLiteral("is_return"))) {
        line.insert(QStringLiteral("is_return"), 0);
    }
    QJsonArray lines = it->value(QStringLiteral("payment_lines")).toArray();
    lines.append(line);
    it->insert(QStringLiteral("payment_lines"), lines);
    // Counts the sale's own lines only. Outside lines are added, and the status worked out again,
    // each time the sale is read.
    it->insert(QStringLiteral("payment_status"), oiPaymentStatus(*it));
    if (!post) {
        return lineId;
    }

    const QString contact = oiText(it->value(QStringLiteral("contact_id")));
    const qint64 cents = wireCents(line.value(QStringLiteral("amount")));
    const QString deposit = oiText(line.value(QStringLiteral("deposit_account_id")));
    const QString account = deposit.isEmpty() ? accounts::kUndeposited : accounts::deposit(deposit);
    const bool refund = oiText(line.value(QStringLiteral("is_return"))) == QLatin1String("1");
    Journal paid;
    paid.kind = QStringLiteral("payment");
    paid.saleId = saleId;
    // The journal is dated today, whatever `paid_on` the line carries; addSale, by contrast, dates
    // each payment by its line.
    paid.date = QDate::currentDate();
    paid.lines = refund ? QList<JournalLine>{journalLine(accounts::kReceivable, cents, 0, contact),
                                             journalLine(account, 0, cents)}
                        : QList<JournalLine>{journalLine(account, cents, 0),
                                             journalLine(accounts::kReceivable, 0, cents, contact)};
    m_ledger.post(paid);
    return lineId;
}

// Filters, sorts and then cuts the page, in that order, so that pages follow one another without
// gaps. An empty filter value matches all sales.
QJsonArray OpenItems::salesPage(const QMap<QString, QString>& query) const
{
    const QString status = query.value(QStringLiteral("payment_status"));
    const QString contact = query.value(QStringLiteral("contact_id"));
    QList<QJsonObject> rows;
    for (const QJsonObject& stored : m_sales) {
        // The merge comes before the status filter because an outside payment can change the
        // status: a stored "due" sale with part of it paid elsewhere must be found under
        // "partial".
        const QJsonObject row = withOutsideLines(stored);
        if (!status.isEmpty() && row.value(QStringLiteral("payment_status")).toString() != status) {
            continue;
        }
        if (!contact.isEmpty() && oiText(row.value(QStringLiteral("contact_id"))) != contact) {
            continue;
        }
        rows.append(row);
    }
    // Newest first; the same day by id, newest first too.
    std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // The stamps put the year first and have a fixed width, so comparing them as text orders
        // them by time.
        const QString da = a.value(QStringLiteral("transaction_date")).toString();
        const QString db = b.value(QStringLiteral("transaction_date")).toString();
        if (da != db) {
            return da > db;
        }
        // Demo sales all carry 10:00:00, so those of one day tie on the stamp. std::sort does not
        // keep the order of equal rows; the id makes it fixed.
        return a.value(QStringLiteral("id")).toInteger() >
               b.value(QStringLiteral("id")).toInteger();
    });
    return pageOf(rows, query);
}

// An empty contact matches everyone, but `side` must match exactly. A charge drops out once its
// own and outside applied amounts reach the total.
QJsonArray OpenItems::journalCharges(const QString& contactId, const QString& side) const
{
    QJsonArray out;
    for (const QJsonObject& stored : m_charges) {
        const QJsonObject row = withOutsideUse(stored, false);
        if ((!contactId.isEmpty() &&
             oiText(row.value(QStringLiteral("contact_id"))) != contactId) ||
            row.value(QStringLiteral("side")).toString() != side ||
            wireCents(row.value(QStringLiteral("total"))) <=
                wireCents(row.value(QStringLiteral("applied")))) {
            continue;
        }
        QJsonObject shown = row;
        // `side` only serves the filter above and is not sent.
        shown.remove(QStringLiteral("side"));
        out.append(shown);
    }
    return out;
}

bool OpenItems::applyToCharge(qint64 chargeId, qint64 cents)
{
    auto it = m_charges.find(chargeId);
    if (it == m_charges.end() || cents <= 0) {
        return false;
    }
    // The limit counts outside use as well, or the same charge could be settled once here and once
    // elsewhere.
    const qint64 applied = wireCents(withOutsideUse(*it, false).value(QStringLiteral("applied")));
    if (applied + cents > wireCents(it->value(QStringLiteral("total")))) {
        return false;
    }
    // Adds to the stored figure, not to the merged one above; saving the merged one would count
    // outside use twice at the next read.
    it->insert(QStringLiteral("applied"),
               centsText(wireCents(it->value(QStringLiteral("applied"))) + cents));
    return true;
}

QJsonArray OpenItems::openCredits(const QString& contactId) const
{
    QJsonArray out;
    for (const QJsonObject& stored : m_credits) {
        const QJsonObject row = withOutsideUse(stored, true);
        if ((contactId.isEmpty() || oiText(row.value(QStringLiteral("contact_id"))) == contactId) &&
            wireCents(row.value(QStringLiteral("remaining"))) > 0) {
            out.append(row);
        }
    }
    return out;
}

// Unlike openCredits, this also returns a credit with nothing left, so check `remaining` before
// using it.
std::optional<QJsonObject> OpenItems::credit(qint64 id) const
{
    const auto it = m_credits.constFind(id);
    if (it == m_credits.constEnd()) {
        return std::nullopt;
    }
    return withOutsideUse(*it, true);
}

bool OpenItems::useCredit(qint64 creditId, qint64 cents)
{
    auto it = m_credits.find(creditId);
    if (it == m_credits.end() || cents <= 0) {
        return false;
    }
    // Checked against the merged figure but lowered on the stored one. With 50.00 stored and 12.00
    // used elsewhere, 38.00 may be taken; 12.00 is then stored, which reads as 0.00.
    const qint64 remaining =
        wireCents(withOutsideUse(*it, true).value(QStringLiteral("remaining")));
    if (cents > remaining) {
        return false;
    }
    it->insert(QStringLiteral("remaining"),
               centsText(wireCents(it->value(QStringLiteral("remaining"))) - cents));
    return true;
}

// Stores the row only; the journal for the overpaid money is not posted here. Ids count up from
// 8400, clear of the demo credits.
qint64 OpenItems::addCredit(const QString& contactId, qint64 cents, const QString& refNo)
{
    const qint64 id = m_nextCreditId++;
    bool numeric = false;
    const int contact = contactId.toInt(&numeric);
    m_credits.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("kind"), QStringLiteral("overpayment")},
                                     {QStringLiteral("ref_no"), refNo},
                                     {QStringLiteral("date"), dayBefore(0)},
                                     {QStringLiteral("remaining"), centsText(cents)},
                                     {QStringLiteral("final_total"), centsText(cents)},
                                     {QStringLiteral("contact_id"),
                                      numeric ? QJsonValue(contact) : QJsonValue(contactId)}});
    return id;
}

// Ids without terms or without a sale are left out of the answer. An entry is present even when
// the discount has lapsed, with `eligible` false.
QJsonObject OpenItems::termsDiscounts(const QList<qint64>& ids, const QDate& paidOn) const
{
    QJsonObject out;
    for (const qint64 id : ids) {
        const auto terms = m_terms.constFind(id);
        const std::optional<QJsonObject> row = sale(id);
        if (terms == m_terms.constEnd() || !row) {
            continue;
        }
        const QDate date =
            QDate::fromString(row->value(QStringLiteral("transaction_date")).toString().left(10),
                              QStringLiteral("yyyy-MM-dd"));
        // The last day counts: 30 days on a sale of the 1st of March give the 31st, and paying on
        // the 31st is still eligible.
        const QDate until = date.addDays(terms->days);
        // The percentage is taken from what is left, not from the total. INV-8104 gives 4000 * 2 /
        // 100 = 80 cents; after a payment of 10.00 it gives 60.
        const qint64 suggested = std::llround(double(dueCents(id)) * terms->percent / 100.0);
        out.insert(QString::number(id),
                   QJsonObject{{QStringLiteral("eligible"), paidOn <= until && dueCents(id) > 0},
                               {QStringLiteral("suggested"), centsText(suggested)},
                               {QStringLiteral("terms"), terms->text},
                               {QStringLiteral("discount_until"),
                                until.toString(QStringLiteral("yyyy-MM-dd"))}});
    }
    return out;
}

// Setting terms again replaces the earlier ones. The sale need not exist yet, since termsDiscounts
// looks it up when asked.
void OpenItems::setTerms(qint64 saleId, double percent, int days, const QString& terms)
{
    m_terms.insert(saleId, Terms{percent, days, terms});
}

// Lists sales that name a foreign currency, still have something due and post to the ledger, so
// drafts and suspended sales stay out.
QJsonArray OpenItems::foreignRows() const
{
    QJsonArray out;
    for (const QJsonObject& stored : m_sales) {
        const QJsonObject row = withOutsideLines(stored);
        const QString currency = row.value(QStringLiteral("fc_currency")).toString();
        const qint64 due = dueCents(row.value(QStringLiteral("id")).toInteger());
        if (currency.isEmpty() || due <= 0 || !Ledger::posts(row)) {
            continue;
        }
        const double rate = row.value(QStringLiteral("fc_rate")).toString().toDouble();
        // Turns the home amount due back at the sale's own rate: 100.00 at 1.25 is 80.00 EUR, and
        // 40.00 once 50.00 home is paid. A row with `fc_currency` therefore needs a non-zero
        // `fc_rate`.
        const qint64 foreignDue = std::llround(double(due) / rate);
        out.append(
            QJsonObject{{QStringLiteral("transaction_id"), row.value(QStringLiteral("id"))},
                        {QStringLiteral("reference"), row.value(QStringLiteral("invoice_no"))},
                        {QStringLiteral("contact_id"), row.value(QStringLiteral("contact_id"))},
                        {QStringLiteral("date"),
                         row.value(QStringLiteral("transaction_date")).toString().left(10)},
                        {QStringLiteral("currency"), currency},
                        {QStringLiteral("face_value"), row.value(QStringLiteral("fc_amount"))},
                        {QStringLiteral("carried_at"), row.value(QStringLiteral("fc_rate"))},
                        {QStringLiteral("due_foreign"), centsText(foreignDue)},
                        {QStringLiteral("due_home"), centsText(due)},
                        {QStringLiteral("estimated"), false},
                        {QStringLiteral("side"), QStringLiteral("receivable")}});
    }
    return out;
}

// Made on the first call, which is also when the demo documents post to the ledger and their dates
// are fixed.
OpenItems& BooksBackend::openItems()
{
    if (!m_openItems) {
        m_openItems = std::make_unique<OpenItems>(ledger());
    }
    return *m_openItems;
}

// Returns nullopt for requests that are not its own. Otherwise it reads the query, finds out
// whether the caller belongs to the demo business and answers by path, with qb/preferences as the
// last case.
std::optional<Answer> BooksBackend::openItemsAnswer(const QByteArray& method, const QString& path,
                                                    const QHttpServerRequest& request)
{
    static const QSet<QString> paths{
        QStringLiteral("sell"), QStringLiteral("accounting/journal-open-items"),
        QStringLiteral("sell-returns/open-credits"), QStringLiteral("qb/terms-discounts"),
        QStringLiteral("qb/preferences")};
    if (method != "GET" || !paths.contains(path)) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    QMap<QString, QString> items;
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) {
        // When a key is repeated, the last value wins.
        items.insert(k, v);
    }
    // Presence decides, not content: `sell?payment_status=` is answered here and, with an empty
    // filter, lists sales of every status.
    if (path == QStringLiteral("sell") && !items.contains(QStringLiteral("payment_status")) &&
        !items.contains(QStringLiteral("contact_id"))) {
        return std::nullopt; // the plain sales list
    }
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // Credentials that are not known fall back to 0 as their business.
    const bool own = m_credentials.value(authorization).value(0, 0) == Catalogue::kBusinessId;
    if (path == QStringLiteral("sell")) {
        // Contact names are added after paging, so only the rows of the page are looked up.
        return Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                              own ? withContactNames(openItems().salesPage(items))
                                                  : QJsonArray()}});
    }
    const QString contact = items.value(QStringLiteral("contact_id"));
    if (path == QStringLiteral("accounting/journal-open-items")) {
        // The default covers a missing `side` only; an empty one is passed on and matches no
        // charge.
        const QString side = items.value(QStringLiteral("side"), QStringLiteral("customer"));
        return oiOk(own ? openItems().journalCharges(contact, side) : QJsonArray());
    }
    if (path == QStringLiteral("sell-returns/open-credits")) {
        return oiOk(own ? openItems().openCredits(contact) : QJsonArray());
    }
    if (path == QStringLiteral("qb/terms-discounts")) {
        const QDate paidOn =
            QDate::fromString(items.value(QStringLiteral("paid_on")), QStringLiteral("yyyy-MM-dd"));
        // Checked before `own` is looked at, so an unreadable date gives 422 to every business.
        if (!paidOn.isValid()) {
            return Answer::json(422,
                                QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"),
                                             QStringLiteral("paid_on must read as yyyy-MM-dd.")}});
        }
        QList<qint64> ids;
        for (const QString& part : items.value(QStringLiteral("ids")).split(QLatin1Char(','))) {
            bool read = false;
            const qint64 id = part.trimmed().toLongLong(&read);
            // Parts that are not numbers are skipped: "8104, x,8102" asks for 8104 and 8102, and
            // an empty `ids` asks for none.
            if (read) {
                ids.append(id);
            }
        }
        return oiOk(own ? openItems().termsDiscounts(ids, paidOn) : QJsonObject());
    }
    // qb/preferences
    QJsonObject prefs;
    if (own) {
        prefs = QJsonObject{{QStringLiteral("default_customer_discount_account_id"),
                             openItems().discountAccountId()},
                            {QStringLiteral("default_discount_account_id"), QJsonValue::Null},
                            {QStringLiteral("default_bill_payment_account_id"), QJsonValue::Null}};
        prefs.insert(QStringLiteral("report_basis"), m_reportBasis);
        // Runs last so that preferences told to the backend replace the defaults above,
        // `report_basis` included, and may add new keys.
        for (auto it = m_qbPreferences.begin(); it != m_qbPreferences.end(); ++it) {
            prefs.insert(it.key(), it.value());
        }
    }
    // The delay is set on the answer for every business, including those that get an empty object.
    return oiOk(prefs).after(m_qbPreferencesDelayMs);
}

} // namespace books
