/*
 * Turns a supplier's purchase rows and journal items into payable bills and keeps what is ticked,
 * typed, discounted and credited against them. start() runs load(), which reads through the
 * replaceable functions of PayBillsReads, builds the list with openBillsFrom(), puts an edited
 * payment back with mergeEdited(), then fetches the exchange rate and, for a new payment,
 * discounts and a cheque number. Amounts to pay live as texts and are read back as numbers, so
 * totals are worked out from the fields on demand. After a wait, the loading coroutines check that
 * the object still exists and is not closed before touching it.
 */
#include "retail/payments/pay_bills_state.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/payments/payment_arithmetic.h"
#include "retail/payments/receipt_edit.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "utils/money.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace {

// Below half a cent, so 0.01 counts as money while the tiny remainder of a binary subtraction does
// not.
constexpr double kCounts = 0.004;
// Only the first page of each payment status is read.
constexpr int kBillPage = 200;

bool counts(double amount)
{
    return amount > kCounts;
}

QString twoDecimals(double amount)
{
    // QString::number ignores the user's locale: 1234.5 becomes "1234.50", with a point and no
    // grouping, which readAmount() can read back.
    return QString::number(amount, 'f', 2);
}

// A rate as the shortest decimal that reads back the same; a whole rate keeps one decimal.
QString rateFieldText(double rate)
{
    QString text = QString::number(rate, 'g', QLocale::FloatingPointShortest);
    // The exponent test keeps a rate such as "1e-05" from becoming "1e-05.0", which is not a
    // number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Same-date bills keep one order on every load: by id.
void sortOldestFirst(QList<PayBill>& bills)
{
    // The sort is stable, so rows equal in both date and id, such as two unreadable ids read as 0,
    // stay in the order they arrived.
    std::stable_sort(bills.begin(), bills.end(), [](const PayBill& a, const PayBill& b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
}

// The arguments are taken by value because the coroutine keeps its own copies across the wait; a
// reference could outlive the caller's string.
QCoro::Task<RetailResult<QJsonArray>> booksBills(QString contactId, QString paymentStatus)
{
    RetailApi::ListQuery query;
    query.contactId = contactId;
    query.status = QStringLiteral("received");
    query.paymentStatus = paymentStatus;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().purchases(kBillPage, query);
    co_return r;
}

QCoro::Task<std::optional<qint64>> billPaymentAccountOrLast()
{
    auto loading = QbPrefs::load();
    // The preferences must have finished loading before the default account is read from them on
    // the next line.
    co_await std::move(loading);
    const std::optional<qint64> preferred = QbPrefs::billPaymentAccount();
    co_return preferred ? preferred : PaymentAccounts::lastUsed(MoneyDirection::paid);
}

QCoro::Task<QJsonArray> freshDepositAccounts()
{
    // The chart object lives in the coroutine's frame, so it outlasts the task it started.
    ChartForPicking chart;
    auto task = chart.forDeposits();
    const QJsonArray rows = co_await std::move(task);
    co_return rows;
}

const QString kCreditCardForm = QStringLiteral("pay_bills_credit");

} // namespace

// --- Rows --------------------------------------------------------------------------------------

QString PayBill::label() const
{
    return ref.isEmpty() ? QStringLiteral("Bill #") + QString::number(id) : ref;
}

// Works the debt out anew from the foreign due, so a changed rate takes effect at once: 80 foreign
// at 1.25 is 100.00, whatever owedHome says.
double PayBill::owed() const
{
    if (fx && rate > 0) {
        return money::roundCents(fx->foreignDue * rate);
    }
    return owedHome;
}

std::optional<double> PayBill::foreignFor(double amount) const
{
    // No value, rather than 0, lets a caller tell a bill without a foreign side from one where the
    // foreign amount is zero.
    if (!fx || rate <= 0) {
        return std::nullopt;
    }
    return fxForeignFor(amount, fx->foreignDue, rate);
}

// Gives a journal item the shape openBillsFrom() reads, so both kinds of row go through one path.
// An item of 100 with 30 applied gets a payment line of 30 and comes out owing 70. The `journal`
// flag tells openBillsFrom() to leave foreign dues alone.
QJsonObject billRowOfJournalItem(const QJsonObject& item)
{
    return QJsonObject{
        {QStringLiteral("id"), item.value(QStringLiteral("id"))},
        {QStringLiteral("journal"), true},
        {QStringLiteral("ref_no"), journalBillRef(item.value(QStringLiteral("ref_no")))},
        {QStringLiteral("transaction_date"), item.value(QStringLiteral("date"))},
        {QStringLiteral("final_total"), item.value(QStringLiteral("total"))},
        {QStringLiteral("payment_lines"),
         QJsonArray{QJsonObject{{QStringLiteral("amount"), item.value(QStringLiteral("applied"))},
                                {QStringLiteral("is_return"), 0}}}}};
}

QList<PayBill> openBillsFrom(const QJsonArray& rows, const QMap<qint64, FxDue>& fxDues)
{
    QList<PayBill> bills;
    for (const QJsonValue& value : rows) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject row = value.toObject();
        if (openrow::text(row.value(QStringLiteral("sub_status"))) ==
            QLatin1String("item_receipt")) {
            continue; // goods received, not a bill
        }
        const double total = openrow::number(row.value(QStringLiteral("final_total")));
        const double paid =
            ReceivePaymentState::settledFrom(row.value(QStringLiteral("payment_lines")));
        // Half a cent or less is nothing owed, before the rounding would make it a cent.
        const double left = std::max(0.0, total - paid);
        // An overpaid row was raised to 0 above and is left out here too. A total of 100 with
        // 99.996 paid leaves 0.004 and is also skipped.
        if (left <= 0.005) {
            continue;
        }
        const double owed = money::roundCents(left);
        PayBill bill;
        bill.id = openrow::id(row.value(QStringLiteral("id"))).value_or(0);
        bill.ref = openrow::text(row.value(QStringLiteral("ref_no")));
        // A row without a readable date counts as dated now, so it sorts behind the older bills
        // and is paid after them.
        bill.date = openrow::date(row.value(QStringLiteral("transaction_date")))
                        .value_or(platform::clock().now());
        bill.owedHome = owed;
        // A journal row carries the id of a journal entry. Looking that number up among the
        // foreign dues of bills could attach another document's due to it.
        if (!openrow::flag(row.value(QStringLiteral("journal")))) {
            bill.fx = fxDues.contains(bill.id) ? std::optional<FxDue>(fxDues.value(bill.id))
                                               : fxDueFromRow(row, owed, paid);
        }
        bills.append(bill);
    }
    sortOldestFirst(bills);
    return bills;
}

// --- Reads -------------------------------------------------------------------------------------

PayBillsReads PayBillsReads::books()
{
    // The lambdas ask for the API instance when they are called, not when this object is built, so
    // making a PayBillsReads sends no request.
    PayBillsReads reads;
    reads.bills = booksBills;
    reads.journalOpenItems = [](QString contactId) {
        return RetailApi::instance().journalOpenItems(contactId, QStringLiteral("supplier"));
    };
    reads.openSupplierCredits = [](QString contactId) {
        return RetailApi::instance().openSupplierCredits(contactId);
    };
    reads.foreignBalances = [](std::optional<qint64> contactId) {
        return RetailApi::instance().foreignBalances(contactId);
    };
    reads.termsDiscounts = [](QList<qint64> ids, QString paidOn) {
        return RetailApi::instance().qbTermsDiscounts(ids, paidOn);
    };
    reads.rateOn = [](QString currency, QDate date) {
        return BusinessCurrencies::rateOn(currency, date);
    };
    reads.paidMethods = [] { return booksPaidMethods(); };
    reads.paymentAccounts = [] { return PaymentAccounts::load(); };
    reads.lastUsedAccount = billPaymentAccountOrLast;
    reads.lastCardAccount = [] { return PaymentAccounts::lastUsedOn(kCreditCardForm); };
    reads.discountAccounts = freshDepositAccounts;
    // Reads preferences already in memory. load() awaits lastUsedAccount, which loads them, before
    // loadDiscounts() calls this.
    reads.vendorDiscountAccount = [] { return QbPrefs::vendorDiscountAccount(); };
    reads.nextCheckNumber = [](qint64 accountId) {
        return RetailApi::instance().nextCheckNumber(accountId);
    };
    return reads;
}

// --- The state ---------------------------------------------------------------------------------

PayBillsState::PayBillsState(QString contactId, QString contactName,
                             std::optional<QJsonObject> payment, PayBillsReads reads,
                             QObject* parent)
    : QObject(parent), contactId(std::move(contactId)), contactName(std::move(contactName)),
      payment(std::move(payment)), m_reads(std::move(reads)),
      m_attachments(new AttachmentPending(this))
{
    // A new payment is dated now; for an edited one takeReceiptHeader() replaces this with the
    // recorded date when it can be read.
    date = platform::clock().now();
}

PayBillsState::~PayBillsState() = default;

void PayBillsState::start()
{
    // The header must be taken before loading, because load() picks the starting account by
    // `method` and asks for the exchange rate on `date`.
    if (editing()) {
        takeReceiptHeader();
    }
    // Nobody waits for this task. start() returns once load() first suspends, and the results
    // reach the screen through changed().
    load().then([] {});
}

void PayBillsState::close()
{
    // Requests already sent go on; the coroutines see the flag when they resume and stop there.
    m_closed = true;
}

bool PayBillsState::hasUnsavedWork() const
{
    // While `busy` the answer is no, whatever is ticked. A ticked bill or a reference that is not
    // blank is enough; a memo alone is not.
    return !busy && (!ticked.isEmpty() || !referenceText.trimmed().isEmpty());
}

QString PayBillsState::day() const
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

double PayBillsState::readAmount(const QString& text)
{
    return typedAmount(text);
}

double PayBillsState::r(double amount)
{
    return money::roundCents(amount);
}

QCoro::Task<void> PayBillsState::load()
{
    // The form may be destroyed during a wait. The pointer then turns null, so it has to be tested
    // before a member is read.
    QPointer<PayBillsState> self(this);
    loading = true;
    error.reset();
    emit changed();

    const std::optional<qint64> contactNumber = openrow::id(QJsonValue(contactId));
    // QCoro tasks start running when created. Making the five before the first await lets the
    // requests overlap instead of adding up their waiting times.
    auto dueTask = m_reads.bills(contactId, QStringLiteral("due"));
    auto partialTask = m_reads.bills(contactId, QStringLiteral("partial"));
    auto journalTask = m_reads.journalOpenItems(contactId);
    auto creditsTask = m_reads.openSupplierCredits(contactId);
    auto foreignTask = m_reads.foreignBalances(contactNumber);
    const RetailResult<QJsonArray> due = co_await std::move(dueTask);
    const RetailResult<QJsonArray> partial = co_await std::move(partialTask);
    const QJsonArray journalItems = co_await std::move(journalTask);
    const QJsonArray openCredits = co_await std::move(creditsTask);
    const RetailResult<QJsonObject> foreign = co_await std::move(foreignTask);
    if (!self || self->m_closed) {
        co_return;
    }
    // Without both bill answers the list would be incomplete, so the load ends here and leaves the
    // bills, ticks and amounts as they were. A failed foreign-balances answer is tolerated further
    // down: the dues are then empty and the rows' own columns are used.
    if (!due.ok() || !partial.ok()) {
        loading = false;
        const QString first = due.ok() ? QString() : due.msg().value_or(QString());
        // The text can be empty when the answers bring no message, so a failure is marked by
        // `error` having a value, not by its text.
        error = !first.isEmpty() ? first : partial.msg().value_or(QString());
        emit changed();
        co_return;
    }

    QJsonArray rows;
    for (const RetailResult<QJsonArray>* answer : {&due, &partial}) {
        for (const QJsonValue& v : answer->data().value_or(QJsonArray())) {
            if (v.isObject()) {
                rows.append(v);
            }
        }
    }
    for (const QJsonValue& v : journalItems) {
        rows.append(billRowOfJournalItem(v.toObject()));
    }
    const QMap<qint64, FxDue> dues =
        foreign.ok() ? fxDuesFrom(foreign.data().value_or(QJsonObject()), QStringLiteral("payable"))
                     : QMap<qint64, FxDue>();
    QList<PayBill> loaded = openBillsFrom(rows, dues);
    // This has to come before the default amounts are filled in below, which skip bills that
    // already have one; the payment's own amounts therefore stand.
    if (editing()) {
        loaded = mergeEdited(loaded);
    }

    auto methodsTask = m_reads.paidMethods();
    const QList<PayMethod> offered = co_await std::move(methodsTask);
    if (!self || self->m_closed) {
        co_return;
    }
    auto settingsTask = m_reads.paymentAccounts();
    const std::optional<PaymentAccountsData> settings = co_await std::move(settingsTask);
    if (!self || self->m_closed) {
        co_return;
    }
    auto lastTask = m_reads.lastUsedAccount();
    const std::optional<qint64> last = co_await std::move(lastTask);
    if (!self || self->m_closed) {
        co_return;
    }
    // This read may be left unset, and calling an empty std::function throws.
    lastCardAccountId = m_reads.lastCardAccount ? m_reads.lastCardAccount() : std::nullopt;

    // From here to changed() nothing waits, so the screen is not handed new bills next to old
    // methods or accounts.
    bills = loaded;
    for (const PayBill& b : bills) {
        // On a reload the amounts already typed are kept; bills new to the list start at what they
        // owe.
        if (!amounts.contains(b.id)) {
            amounts.insert(b.id, twoDecimals(b.owed()));
        }
    }
    credits.clear();
    // An edited payment is loaded without credits, which leaves creditPlan() empty and makes
    // cash() equal to the picked total.
    if (!editing()) {
        for (const QJsonValue& v : openCredits) {
            credits.append(v.toObject());
        }
    }
    // An empty answer keeps the methods from an earlier load.
    if (!offered.isEmpty()) {
        methods = offered;
    }
    const bool known = std::any_of(methods.begin(), methods.end(),
                                   [this](const PayMethod& m) { return m.key == method; });
    // A method that is not on offer gives way to the first one. With no methods at all it stands
    // as it is.
    if (!known && !methods.isEmpty()) {
        method = methods.first().key;
    }
    accounts = settings;
    // The method must be settled by now: "credit" starts from the account last used for it on this
    // form, the others from the general one.
    accountId = settings ? PaymentAccounts::initialFor(
                               *settings, MoneyDirection::paid, method,
                               method == QLatin1String("credit") ? lastCardAccountId : last)
                         : std::nullopt;
    // The account recorded on the edited payment overrides the suggested one, provided its id can
    // be read.
    if (editing()) {
        const QJsonValue current = payment->value(QStringLiteral("deposit_to"))
                                       .toObject()
                                       .value(QStringLiteral("current"));
        if (current.isObject()) {
            if (const auto id = openrow::id(current.toObject().value(QStringLiteral("id")))) {
                accountId = *id;
            }
        }
    }
    // A new payment starts at 0.00; an edited one shows the cash of the bills mergeEdited()
    // ticked.
    amountText = QStringLiteral("0.00");
    if (editing()) {
        syncAmount();
    }
    loading = false;
    // The form becomes usable here, while the rate, discounts and cheque number are still on their
    // way.
    emit changed();

    auto rateTask = loadFxRate();
    co_await std::move(rateTask);
    // Editing ends after the rate, so load() neither asks for discounts nor replaces the recorded
    // reference with a next cheque number.
    if (!self || self->m_closed || editing()) {
        co_return;
    }
    auto discountsTask = loadDiscounts();
    co_await std::move(discountsTask);
    if (!self || self->m_closed) {
        co_return;
    }
    auto chequeTask = fillChequeNumber();
    co_await std::move(chequeTask);
}

QList<PayBill> PayBillsState::mergeEdited(QList<PayBill> list)
{
    if (!payment) {
        return list;
    }
    for (const QJsonValue& v : payment->value(QStringLiteral("allocations")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject a = v.toObject();
        const std::optional<qint64> id = openrow::id(a.value(QStringLiteral("transaction_id")));
        if (a.contains(QStringLiteral("parent_payment_id")) || !id) {
            continue;
        }
        const double amount = openrow::number(a.value(QStringLiteral("amount")));
        const auto at =
            std::find_if(list.begin(), list.end(), [&](const PayBill& b) { return b.id == *id; });
        if (at != list.end()) {
            PayBill before = *at;
            // Adds back what this payment took: a bill still owing 40 after a payment of 60 stands
            // at 100 again. With the rate at 0, owed() returns this figure until a rate is
            // applied.
            before.owedHome = money::roundCents(at->owed() + amount);
            before.rate = 0;
            *at = before;
        } else {
            // A bill missing from the open list, as when this payment settled it, is rebuilt from
            // the allocation and owes exactly the amount paid.
            PayBill settled;
            settled.id = *id;
            settled.ref = openrow::text(a.value(QStringLiteral("number")));
            settled.date =
                openrow::date(a.value(QStringLiteral("date"))).value_or(platform::clock().now());
            settled.owedHome = money::roundCents(amount);
            list.append(settled);
        }
        // After a reload the id is already ticked; a second entry would make pickedTotal() count
        // the bill twice.
        if (!ticked.contains(*id)) {
            ticked.append(*id);
        }
        amounts.insert(*id, twoDecimals(amount));
    }
    // Rebuilt bills were appended at the end, and applyAmount() relies on the list running from
    // oldest to newest.
    sortOldestFirst(list);
    return list;
}

void PayBillsState::takeReceiptHeader()
{
    if (!payment) {
        return;
    }
    // An empty method or an unreadable date leaves the value the form already had.
    const QString m = openrow::text(payment->value(QStringLiteral("method"))).trimmed();
    if (!m.isEmpty()) {
        method = m;
    }
    if (const auto when = openrow::date(payment->value(QStringLiteral("paid_on")))) {
        date = *when;
    }
    // Set before the note is looked at, because the note is compared with it below.
    referenceText = paymentReferenceForEdit(*payment);
    const QString note = openrow::text(payment->value(QStringLiteral("note"))).trimmed();
    // The notes paying writes when the memo is empty are not a memo.
    if (!note.isEmpty() && note != QLatin1String("Supplier payment") && note != referenceText) {
        memoText = note;
    }
}

// --- Discounts, rate, cheque number ------------------------------------------------------------

QCoro::Task<void> PayBillsState::loadDiscounts()
{
    if (bills.isEmpty()) {
        co_return;
    }
    QPointer<PayBillsState> self(this);
    QList<qint64> ids;
    for (const PayBill& b : bills) {
        ids.append(b.id);
    }
    auto task = m_reads.termsDiscounts(ids, day());
    const RetailResult<QJsonObject> answer = co_await std::move(task);
    if (!self || self->m_closed) {
        co_return;
    }
    QMap<qint64, QJsonObject> eligible;
    // A failed answer is treated as one that offers nothing, so the discounts taken so far are
    // dropped below.
    const QJsonObject data = answer.ok() ? answer.data().value_or(QJsonObject()) : QJsonObject();
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::optional<qint64> id = openrow::id(QJsonValue(it.key()));
        if (id && it.value().isObject() &&
            openrow::flag(it.value().toObject().value(QStringLiteral("eligible")))) {
            eligible.insert(*id, it.value().toObject());
        }
    }
    QJsonArray chart = discountAccounts;
    // The accounts are fetched when there is a discount to post and no list is held yet; later
    // calls reuse that list.
    if (!eligible.isEmpty() && chart.isEmpty() && m_reads.discountAccounts) {
        auto chartTask = m_reads.discountAccounts();
        chart = co_await std::move(chartTask);
        if (!self || self->m_closed) {
            co_return;
        }
    }
    // The results are gathered in locals and stored after the last wait, so closing the form
    // midway leaves no half-updated offer.
    offeredDiscounts = eligible;
    discounts.removeIf(
        [&](const std::pair<qint64, double>& d) { return !eligible.contains(d.first); });
    discountAccounts = chart;
    // An account already chosen is kept. The company default is taken if it is among the accounts
    // on offer, so the picker is not set to an entry it lacks.
    if (!discountAccountId && m_reads.vendorDiscountAccount) {
        if (const std::optional<qint64> preferred = m_reads.vendorDiscountAccount()) {
            for (const QJsonValue& v : chart) {
                if (openrow::id(v.toObject().value(QStringLiteral("id"))) == preferred) {
                    discountAccountId = preferred;
                    break;
                }
            }
        }
    }
    emit changed();
}

QString PayBillsState::fxCurrency() const
{
    return fxCurrencyOf(bills);
}

double PayBillsState::fxRate() const
{
    return readAmount(rateText);
}

bool PayBillsState::chequeToBePrinted() const
{
    return method == QLatin1String("cheque") && toBePrinted;
}

QCoro::Task<void> PayBillsState::loadFxRate()
{
    const QString currency = fxCurrency();
    if (currency.isEmpty() || rateTyped) {
        co_return;
    }
    QPointer<PayBillsState> self(this);
    auto task = m_reads.rateOn(currency, date.date());
    const std::optional<double> fetched = co_await std::move(task);
    // The user may have typed a rate during the wait, and a typed rate wins over the fetched one.
    if (!self || self->m_closed || self->rateTyped) {
        co_return;
    }
    const double rate = startingFxRate(fetched, bills);
    // With no usable rate the field is emptied. fxRate() then reads 0, and owed() falls back to
    // the home amount.
    rateText = rate > 0 ? rateFieldText(rate) : QString();
    applyFxRate();
}

void PayBillsState::applyFxRate()
{
    const double rate = fxRate();
    for (PayBill& b : bills) {
        if (!b.fx) {
            continue;
        }
        // Must be read before the new rate is stored, or the comparison for payment in full would
        // use the new debt.
        const double before = b.owed() - discountOn(b.id);
        const double typed = amountOf(b.id);
        // Unticked bills hold a suggestion rather than a decision, so they follow the rate. The
        // half cent absorbs rounding differences.
        const bool inFull = !isTicked(b.id) || typed >= before - 0.005;
        b.rate = rate;
        const double after = r(b.owed() - discountOn(b.id));
        if (inFull || typed > after) {
            amounts.insert(b.id, twoDecimals(after));
        }
    }
    syncAmount();
}

// Tells whether a cheque number for `account` is still wanted, both before asking and when the
// answer arrives. A number filled in automatically may be replaced; one typed by the user may not.
bool PayBillsState::stillHolds(std::optional<qint64> account) const
{
    return method == QLatin1String("cheque") && !toBePrinted && accountId && account == accountId &&
           (referenceText.trimmed().isEmpty() || chequeAutoFilled);
}

QCoro::Task<void> PayBillsState::fillChequeNumber()
{
    if (!stillHolds(accountId)) {
        co_return;
    }
    QPointer<PayBillsState> self(this);
    // Remembers which account was asked about. If the user switches account or method, chooses
    // printing or types a reference meanwhile, the answer is dropped. The check above guarantees
    // that a value is present.
    const std::optional<qint64> asked = accountId;
    auto task = m_reads.nextCheckNumber(*asked);
    const RetailResult<std::optional<QString>> answer = co_await std::move(task);
    if (!self || self->m_closed || !self->stillHolds(asked)) {
        co_return;
    }
    // A failed request leaves the number to be typed by hand.
    referenceText =
        answer.ok() ? answer.data().value_or(std::nullopt).value_or(QString()) : QString();
    // An empty result is not marked as filled in, yet stillHolds() accepts an empty reference, so
    // a later call can ask again.
    chequeAutoFilled = !referenceText.isEmpty();
    emit changed();
}

// --- Amounts, ticks and credits ----------------------------------------------------------------

const PayBill* PayBillsState::bill(qint64 id) const
{
    // The returned pointer leads into `bills` and is good until that list is changed or reloaded.
    for (const PayBill& b : bills) {
        if (b.id == id) {
            return &b;
        }
    }
    return nullptr;
}

double PayBillsState::amountOf(qint64 id) const
{
    return readAmount(amounts.value(id));
}

double PayBillsState::discountOn(qint64 id) const
{
    for (const auto& [bill, amount] : discounts) {
        if (bill == id) {
            return amount;
        }
    }
    return 0;
}

double PayBillsState::dueAfterDiscount(const PayBill& b) const
{
    // A bill of 100 with a discount of 2 can take 98.00. takeDiscount() writes this figure, and
    // keepForRetry() uses it as a ceiling.
    return r(b.owed() - discountOn(b.id));
}

// Replaces the present ticks with those the amount reaches. For bills due 50, 80 and 30 and a
// typed 100, the first two are ticked at 50.00 and 50.00; the third is unticked and shows its full
// 30.00 again, ready to be ticked by hand. The text in amountText is left to the caller.
void PayBillsState::applyAmount(const QString& text)
{
    const double amount = readAmount(text);
    QList<double> dues;
    for (const PayBill& b : bills) {
        dues.append(dueAfterDiscount(b));
    }
    const QList<double> shares = allocateOldestFirst(dues, amount);
    ticked.clear();
    for (qsizetype i = 0; i < bills.size(); ++i) {
        const qint64 id = bills.at(i).id;
        if (counts(shares.at(i))) {
            ticked.append(id);
            amounts.insert(id, twoDecimals(shares.at(i)));
        } else {
            amounts.insert(id, twoDecimals(dues.at(i)));
        }
    }
    emit changed();
}

void PayBillsState::syncAmount()
{
    amountText = twoDecimals(cash());
}

double PayBillsState::creditRemaining(const QJsonObject& credit)
{
    const QJsonValue remaining = credit.value(QStringLiteral("remaining"));
    // The test is for a blank value, not for zero: a used-up credit has 0 remaining, and falling
    // back to its total would make it whole again.
    const bool has = !openrow::text(remaining).isEmpty();
    return openrow::number(has ? remaining : credit.value(QStringLiteral("final_total")));
}

// Sets ticked credits against ticked bills in list order, not tick order, up to the amount typed
// for a bill. With bills of 60 and 50 and credits of 80 and 40, the first credit gives 60 and 20,
// the second gives 30 to the second bill, and its last 10 stays unused.
QList<CreditPlanEntry> PayBillsState::creditPlan() const
{
    QList<qint64> order;
    QMap<qint64, double> room;
    for (const PayBill& b : bills) {
        if (isTicked(b.id)) {
            order.append(b.id);
            room.insert(b.id, amountOf(b.id));
        }
    }
    QList<CreditPlanEntry> plan;
    for (const QJsonObject& credit : credits) {
        const QString id = openrow::text(credit.value(QStringLiteral("id")));
        if (!tickedCredits.contains(id)) {
            continue;
        }
        double left = creditRemaining(credit);
        for (const qint64 bill : order) {
            if (left <= kCounts) {
                break;
            }
            if (room.value(bill) > kCounts) {
                // Rounding after the subtractions keeps binary remainders from building up over
                // several credits: 0.30 less 0.10 is stored as 0.20.
                const double take = r(std::min(left, room.value(bill)));
                plan.append(CreditPlanEntry{take, bill, id});
                room[bill] = r(room.value(bill) - take);
                left = r(left - take);
            }
        }
    }
    return plan;
}

double PayBillsState::pickedTotal() const
{
    double sum = 0;
    for (const qint64 id : ticked) {
        // The field of a discounted bill is already net, since takeDiscount() writes it that way;
        // subtracting discounts here would count them twice.
        sum += amountOf(id);
    }
    return r(sum);
}

double PayBillsState::creditTotal() const
{
    double sum = 0;
    // Counts what the plan really uses, so the unused rest of a credit does not lower the cash.
    for (const CreditPlanEntry& e : creditPlan()) {
        sum += e.amount;
    }
    return r(sum);
}

double PayBillsState::cash() const
{
    // Bills picked for 110 with 80 of credit used leave 30.00 to pay.
    return r(pickedTotal() - creditTotal());
}

double PayBillsState::discountTotal() const
{
    double sum = 0;
    for (const auto& [bill, amount] : discounts) {
        // A discount stays in the list when its bill is unticked, but does not count until the
        // bill is ticked again.
        if (isTicked(bill)) {
            sum += amount;
        }
    }
    return r(sum);
}

// Unticking leaves the bill's amount and discount in place, so ticking it again brings them back.
// amountText is not refreshed here; that takes a call to syncAmount().
void PayBillsState::setTicked(qint64 id, bool on)
{
    if (on && !ticked.contains(id)) {
        ticked.append(id);
    } else if (!on) {
        ticked.removeAll(id);
    }
    emit changed();
}

void PayBillsState::setAmount(qint64 id, double amount)
{
    amounts.insert(id, twoDecimals(amount));
    emit changed();
}

void PayBillsState::takeDiscount(qint64 id, double amount)
{
    const PayBill* b = bill(id);
    if (!b) {
        return;
    }
    // Removing the old entry first keeps one discount per bill, which discountOn() relies on
    // because it returns the first match. This call also emits changed(), before the new discount
    // is in.
    dropDiscount(id);
    discounts.append({id, r(amount)});
    if (!ticked.contains(id)) {
        ticked.append(id);
    }
    // Has to follow the append, because dueAfterDiscount() looks the discount up in the list.
    amounts.insert(id, twoDecimals(dueAfterDiscount(*b)));
    emit changed();
}

void PayBillsState::dropDiscount(qint64 id)
{
    // The amount field keeps its net figure; a caller that wants the full debt back has to write
    // it.
    discounts.removeIf([id](const std::pair<qint64, double>& d) { return d.first == id; });
    emit changed();
}

// The id must be the same text that openrow::text() gives for the credit's id, as creditPlan()
// matches the two as strings.
void PayBillsState::setCreditTicked(const QString& creditId, bool on)
{
    if (on && !tickedCredits.contains(creditId)) {
        tickedCredits.append(creditId);
    } else if (!on) {
        tickedCredits.removeAll(creditId);
    }
    emit changed();
}

void PayBillsState::keepForRetry(const QMap<qint64, double>& retry,
                                 const QList<qint64>& postedDiscounts)
{
    // Comes before the amounts are capped. If a posted discount of 2 has already brought a bill
    // from 100 to 98, keeping it would cap the retry at 96.
    discounts.removeIf([&](const std::pair<qint64, double>& d) {
        return postedDiscounts.contains(d.first) || !bill(d.first);
    });
    QList<qint64> kept;
    for (const qint64 id : ticked) {
        const PayBill* b = bill(id);
        if (!b || !retry.contains(id)) {
            continue;
        }
        kept.append(id);
        // A retry never pays more than was typed, nor more than the bill now owes.
        amounts.insert(id, twoDecimals(std::min(retry.value(id), dueAfterDiscount(*b))));
    }
    // Built as a new list so that the remaining bills keep the order in which they were ticked.
    ticked = kept;
    syncAmount();
    emit changed();
}
