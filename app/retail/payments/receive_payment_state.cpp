/*
 * Holds one customer's payment as it is being built: the open invoices, journal charges and
 * credits, and how much of the money and the credit goes to each. start() launches the reads, and
 * what arrives after close() is dropped. Input then changes a text or a row and passes through
 * setAmount(), autoApply(), allocateCredits() or amountFollowsTicks() before changed() is emitted.
 * Two flags steer those steps: amountFollowsDue means the amount still tracks what is owed, and
 * linesByHand means the rows were set one by one and must not be spread again. Row amounts are in
 * the books' own currency, rounded to cents.
 */
#include "retail/payments/receive_payment_state.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "utils/money.h"

#include <QJsonValue>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Lies below half a cent, so one cent counts as money while the remainder of floating-point sums
// does not.
constexpr double kCounts = 0.004;

bool counts(double amount)
{
    return amount > kCounts;
}

// The sum of `part` over a list, to cents.
template <typename List, typename Part> double centsSum(const List& list, Part part)
{
    // The parts are added as they are and only the total is rounded, so rounding differences do
    // not pile up over a long list.
    double sum = 0;
    for (const auto& item : list) {
        sum += part(item);
    }
    return money::roundCents(sum);
}

// Rows without a date sort as the first day of 1900; same-date rows by id, so the oldest-first
// spread is the same on every load.
QDateTime sortDate(const OpenInvoice& row)
{
    static const QDateTime kNoDate(QDate(1900, 1, 1), QTime(0, 0));
    return row.date.value_or(kNoDate);
}

// The chart is a local of this coroutine and so lives until the read has finished. A plain
// function returning the task would destroy the chart while the task still needed it.
QCoro::Task<QJsonArray> freshExpenseAccounts()
{
    ChartForPicking chart;
    auto task = chart.forExpenses();
    const QJsonArray rows = co_await std::move(task);
    co_return rows;
}

// The account is asked for only after the preferences have loaded, since it is read from them.
QCoro::Task<std::optional<qint64>> customerDiscountAfterPrefs()
{
    auto loading = QbPrefs::load();
    co_await std::move(loading);
    co_return QbPrefs::customerDiscountAccount();
}

} // namespace

// --- Rows --------------------------------------------------------------------------------------

double OpenInvoice::due() const
{
    // A foreign document with a known rate is valued from its foreign balance, not from the booked
    // total. 100.00 foreign at 1.35 gives 135.00, and a discount of 5.00 leaves 130.00 due.
    // Without a rate the booked total less what was settled stands in.
    const double open = fx && rate > 0 ? money::roundCents(fx->foreignDue * rate) : total - settled;
    const double left = money::roundCents(open - discount);
    return left > 0 ? left : 0.0;
}

// What money may still be put on the row once credit has taken its share. This is the upper limit
// wherever this code sets `applied` from a typed, ticked or kept amount.
double OpenInvoice::residualDue() const
{
    const double left = money::roundCents(due() - creditApplied);
    return left > 0 ? left : 0.0;
}

// None for a document in the books' own currency, and none while the rate is missing or zero, so
// callers must handle both.
std::optional<double> OpenInvoice::foreignApplied() const
{
    if (!fx || !(rate > 0)) {
        return std::nullopt;
    }
    return fxForeignFor(applied, fx->foreignDue, rate);
}

// A row paid by credit alone is selected too, which keeps it in selectedDue() and marks it as
// selected in creditCapacities().
bool OpenInvoice::selected() const
{
    return counts(applied) || counts(creditApplied);
}

// Narrower than selected(): credit alone does not make it true. underpaid() relies on this
// difference.
bool OpenInvoice::receivesMoney() const
{
    return counts(applied);
}

// --- Reads -------------------------------------------------------------------------------------

ReceivePaymentReads ReceivePaymentReads::books()
{
    // The default set of reads. Because each one is a replaceable function, the state can be given
    // other sources through its constructor without touching the loading code.
    ReceivePaymentReads reads;
    reads.openInvoices = [](QString contactId) {
        return RetailApi::instance().openInvoices(contactId);
    };
    reads.openCustomerCredits = [](QString contactId) {
        return RetailApi::instance().openCustomerCredits(contactId);
    };
    reads.journalOpenItems = [](QString contactId) {
        return RetailApi::instance().journalOpenItems(contactId, QStringLiteral("customer"));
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
    reads.receivedMethods = [] { return booksReceivedMethods(); };
    reads.paymentAccounts = [] { return PaymentAccounts::load(); };
    reads.lastUsedAccount = [] { return PaymentAccounts::lastUsed(MoneyDirection::received); };
    reads.writeOffAccounts = [] { return freshExpenseAccounts(); };
    reads.customerDiscountAccount = [] { return customerDiscountAfterPrefs(); };
    return reads;
}

// --- The state ---------------------------------------------------------------------------------

ReceivePaymentState::ReceivePaymentState(QString contactId, QString contactName,
                                         std::optional<QJsonObject> receipt,
                                         ReceivePaymentReads reads, QObject* parent)
    : QObject(parent), contactId(std::move(contactId)), contactName(std::move(contactName)),
      receipt(std::move(receipt)), m_reads(std::move(reads)),
      m_attachments(new AttachmentPending(this))
{
    date = platform::clock().now();
    // These stand until loadMethods() brings the offered list, and stay for good if that list is
    // empty.
    methods = {
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("card"), QStringLiteral("Card")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
        {QStringLiteral("bank_transfer"), QStringLiteral("e-Transfer")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
}

ReceivePaymentState::~ReceivePaymentState() = default;

// The object can outlive its form, so code that resumes after a wait checks this as well as its
// QPointer.
bool ReceivePaymentState::gone() const
{
    return m_closed;
}

// The receipt's header is taken before the reads start, because loadMethods() looks at `method`
// and loadAccounts() at `depositTo`. The three reads then run side by side and may finish in any
// order.
void ReceivePaymentState::start()
{
    if (editing() && editSteps.takeHeader) {
        editSteps.takeHeader(*this);
    }
    load().then([] {});
    loadAccounts().then([] {});
    loadMethods().then([] {});
}

void ReceivePaymentState::close()
{
    m_closed = true;
}

// Three things count as work: an amount that no longer follows the due, rows set by hand, and a
// reference that is not blank. While a recording runs the answer is no.
bool ReceivePaymentState::hasUnsavedWork() const
{
    if (busy) {
        return false;
    }
    return !(amountFollowsDue && !linesByHand && referenceText.trimmed().isEmpty());
}

// Returned money counts against what was paid: a payment of 100 and a return of 30 settle 70.
// Anything but an array gives 0, and entries that are not objects are passed over. The sum is not
// rounded here; load() rounds the difference from the total.
double ReceivePaymentState::settledFrom(const QJsonValue& paymentLines)
{
    if (!paymentLines.isArray()) {
        return 0;
    }
    double paid = 0;
    for (const QJsonValue& line : paymentLines.toArray()) {
        if (!line.isObject()) {
            continue;
        }
        const QJsonObject map = line.toObject();
        const double amount = openrow::number(map.value(QStringLiteral("amount")));
        paid += openrow::text(map.value(QStringLiteral("is_return"))) == QLatin1String("1")
                    ? -amount
                    : amount;
    }
    return paid;
}

// Without `keep`, a new payment starts at the full amount due, spread over the rows. With it, the
// given amounts per row id are put back by placeKept(). An edited receipt takes neither path and
// is filled by its own steps.
QCoro::Task<void> ReceivePaymentState::load(std::optional<QMap<qint64, double>> keep)
{
    QPointer<ReceivePaymentState> self(this);
    loading = true;
    loadError.reset();
    emit changed();

    const std::optional<qint64> contactNumber = openrow::id(QJsonValue(contactId));
    // All four reads are started before the first wait, so the form waits for the slowest one and
    // not for their sum.
    auto invoicesTask = m_reads.openInvoices(contactId);
    auto creditsTask = m_reads.openCustomerCredits(contactId);
    auto journalTask = m_reads.journalOpenItems(contactId);
    auto foreignTask = m_reads.foreignBalances(contactNumber);
    const RetailResult<QJsonArray> invoices = co_await std::move(invoicesTask);
    const QJsonArray openCredits = co_await std::move(creditsTask);
    const QJsonArray journalItems = co_await std::move(journalTask);
    const RetailResult<QJsonObject> foreign = co_await std::move(foreignTask);
    // Checked before any member is written, since the form may have been closed or destroyed
    // during the waits.
    if (!self || self->gone()) {
        co_return;
    }

    // A failed read of the foreign balances does not stop the load: the map is then empty and each
    // invoice falls back to what its own data says.
    const QMap<qint64, FxDue> dues =
        foreign.ok()
            ? fxDuesFrom(foreign.data().value_or(QJsonObject()), QStringLiteral("receivable"))
            : QMap<qint64, FxDue>();
    // Only the invoice read can fail the whole load. The rows and credits are still untouched
    // here, and `loadError` is set even when the message is empty, so test whether it has a value
    // and not its text.
    if (!invoices.ok()) {
        loading = false;
        loadError = invoices.msg().value_or(QString());
        emit changed();
        co_return;
    }

    rows.clear();
    if (editing()) {
        fxDues = dues;
    }
    for (const QJsonValue& value : invoices.data().value_or(QJsonArray())) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject sale = value.toObject();
        const std::optional<qint64> id = openrow::id(sale.value(QStringLiteral("id")));
        // Only final invoices that are not suspended and carry a usable id can take money.
        if (openrow::text(sale.value(QStringLiteral("status"))) != QLatin1String("final") ||
            openrow::text(sale.value(QStringLiteral("is_suspend"))) == QLatin1String("1") || !id) {
            continue;
        }
        OpenInvoice row;
        row.id = *id;
        row.label = openrow::text(sale.value(QStringLiteral("invoice_no")));
        row.date = openrow::date(sale.value(QStringLiteral("transaction_date")));
        row.total = openrow::number(sale.value(QStringLiteral("final_total")));
        row.settled = settledFrom(sale.value(QStringLiteral("payment_lines")));
        // An overpaid invoice counts as nothing open, not as a negative amount.
        const double open = std::max(0.0, money::roundCents(row.total - row.settled));
        std::optional<FxDue> fx = dues.contains(row.id) ? std::optional<FxDue>(dues.value(row.id))
                                                        : fxDueFromRow(sale, open, row.settled);
        if (editing() && fx) {
            // Documents this receipt paid off are no longer open but keep their foreign due.
            fxDues.insert(row.id, *fx);
        }
        // This test has to come after the foreign due was stored above; otherwise paid-off
        // documents would be skipped before they were noted.
        if (!counts(open)) {
            continue;
        }
        // When editing, the foreign due stays in `fxDues` and the row is added without it at this
        // point.
        if (!editing()) {
            row.fx = fx;
        }
        rows.append(row);
    }
    // Journal charges become rows of the same kind as invoices, so every later step treats both
    // alike. They get no foreign part here, so their due is the total less what was applied.
    for (const QJsonValue& value : journalItems) {
        const QJsonObject item = value.toObject();
        const std::optional<qint64> id = openrow::id(item.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        OpenInvoice row;
        row.id = *id;
        row.total = openrow::number(item.value(QStringLiteral("total")));
        row.settled = openrow::number(item.value(QStringLiteral("applied")));
        row.label = journalBillRef(item.value(QStringLiteral("ref_no")));
        row.date = openrow::date(item.value(QStringLiteral("date")));
        if (counts(row.due())) {
            rows.append(row);
        }
    }
    // The receipt's documents are merged before the sort, so they take their place by date and do
    // not trail at the end.
    if (editing() && editSteps.mergeReceipt) {
        editSteps.mergeReceipt(*this);
    }
    // The list order decides who is paid first: autoApply() and allocateCredits() hand rows to the
    // spread in this order, and setSurcharge() takes money back from the end.
    std::stable_sort(rows.begin(), rows.end(), [](const OpenInvoice& a, const OpenInvoice& b) {
        const QDateTime da = sortDate(a);
        const QDateTime db = sortDate(b);
        return da != db ? da < db : a.id < b.id;
    });
    for (OpenInvoice& row : rows) {
        row.field.clear();
    }

    credits.clear();
    for (const QJsonValue& value : openCredits) {
        const QJsonObject map = value.toObject();
        OpenCredit credit;
        credit.id = openrow::text(map.value(QStringLiteral("id")));
        const double remaining = openrow::number(map.value(QStringLiteral("remaining")));
        // Credits that are used up, or that have no id to refer to, are not listed.
        if (credit.id.isEmpty() || !counts(remaining)) {
            continue;
        }
        credit.label = openrow::text(map.value(QStringLiteral("kind"))) == QLatin1String("journal")
                           ? journalBillRef(map.value(QStringLiteral("ref_no")))
                           : openrow::text(map.value(QStringLiteral("ref_no")));
        credit.date = openrow::date(map.value(QStringLiteral("date")));
        credit.remaining = money::roundCents(remaining);
        credits.append(credit);
    }

    // An edited receipt ends here: its recorded amounts must not be replaced by the spread below,
    // and the day's exchange rate is not fetched.
    if (editing()) {
        if (editSteps.fillFromReceipt) {
            editSteps.fillFromReceipt(*this);
        }
        loadDiscounts().then([] {});
        loading = false;
        emit changed();
        co_return;
    }

    // The discounts load on their own and the form does not wait for them. The rate is waited for,
    // because the due of foreign rows, and with it the starting amount, depends on it.
    loadDiscounts().then([] {});
    auto rate = loadFxRate();
    co_await std::move(rate);
    if (!self || self->gone()) {
        co_return;
    }
    if (keep) {
        placeKept(*keep);
    } else {
        amountFollowsDue = true;
        const double due = totalDue();
        // setAmount() turns the due into the gross figure, so that amount() comes back as the due
        // after the surcharge is taken out.
        if (inclusive() && counts(due)) {
            // What the card is charged, so the payment itself is the total due.
            setAmount(due);
        } else {
            // Written directly because setAmount() would clear the field when nothing is due. The
            // foreign figure then has to be brought in line separately.
            amountText = money::wire(due);
            syncFxAmount();
        }
        autoApply();
    }
    loading = false;
    emit changed();
}

// Each kept amount is cut to what the row can take now: 80 kept on a row with 50 left becomes 50.
// Ids that are no longer listed are dropped, rows without a kept amount get 0, and the payment
// becomes the sum of the rows.
void ReceivePaymentState::placeKept(const QMap<qint64, double>& keep)
{
    double sum = 0;
    for (OpenInvoice& row : rows) {
        const double wanted = keep.value(row.id, 0.0);
        row.applied = money::roundCents(std::clamp(wanted, 0.0, row.residualDue()));
        row.field = amountFieldText(row.applied);
        sum += row.applied;
    }
    amountFollowsDue = false;
    linesByHand = true;
    setAmount(money::roundCents(sum));
}

QCoro::Task<void> ReceivePaymentState::loadMethods()
{
    QPointer<ReceivePaymentState> self(this);
    auto task = m_reads.receivedMethods();
    const QList<PayMethod> offered = co_await std::move(task);
    if (!self || self->gone() || offered.isEmpty()) {
        co_return;
    }
    methods = offered;
    const bool has = std::any_of(offered.begin(), offered.end(),
                                 [this](const PayMethod& m) { return m.key == method; });
    // The list may lack the current method. A new payment moves to the first one offered, while an
    // edited receipt gets its own method added back so that saving does not change it.
    if (!has) {
        if (editing()) {
            // The receipt's own method stays selectable.
            methods.append(PayMethod{method, payMethodName(method)});
        } else {
            method = offered.first().key;
        }
    }
    emit changed();
}

QCoro::Task<void> ReceivePaymentState::loadAccounts()
{
    QPointer<ReceivePaymentState> self(this);
    auto task = m_reads.paymentAccounts();
    const std::optional<PaymentAccountsData> settings = co_await std::move(task);
    const std::optional<qint64> last = m_reads.lastUsedAccount();
    if (!self || self->gone() || !settings) {
        co_return;
    }
    accounts = settings;
    // An edited receipt that already names its account keeps it. Otherwise the starting account
    // depends on the method and on the account used last.
    if (!(editing() && depositTo)) {
        depositTo = PaymentAccounts::initialFor(*settings, MoneyDirection::received, method, last);
    }
    emit changed();
}

// The account the recording should carry. The user's choice counts only while the field is shown;
// with the field hidden, the undeposited funds account is used if that setting is on. In the
// remaining cases there is none.
std::optional<qint64> ReceivePaymentState::depositToSent() const
{
    if (!accounts || !accounts->available) {
        return std::nullopt;
    }
    if (accounts->showsField(MoneyDirection::received)) {
        return depositTo;
    }
    if (accounts->useUndepositedFunds) {
        return accounts->undepositedAccountId;
    }
    return std::nullopt;
}

bool ReceivePaymentState::discountEligible(qint64 rowId) const
{
    return openrow::flag(termsDiscounts.value(rowId).value(QStringLiteral("eligible")));
}

QCoro::Task<void> ReceivePaymentState::loadDiscounts()
{
    if (rows.isEmpty()) {
        co_return;
    }
    QPointer<ReceivePaymentState> self(this);
    QList<qint64> ids;
    for (const OpenInvoice& row : rows) {
        ids.append(row.id);
    }
    // Whether a discount is earned depends on the payment date, so the form's date is sent and not
    // today's.
    const QString paidOn = date.toString(QStringLiteral("yyyy-MM-dd"));
    auto task = m_reads.termsDiscounts(ids, paidOn);
    const RetailResult<QJsonObject> answer = co_await std::move(task);
    if (!self || self->gone() || !answer.ok()) {
        co_return;
    }
    QMap<qint64, QJsonObject> offers;
    const QJsonObject data = answer.data().value_or(QJsonObject());
    bool anyEligible = false;
    // The answer is keyed by row id as text. Keys that are not ids, and values that are not
    // objects, are ignored.
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::optional<qint64> id = openrow::id(QJsonValue(it.key()));
        if (!id || !it.value().isObject()) {
            continue;
        }
        offers.insert(*id, it.value().toObject());
        anyEligible =
            anyEligible || openrow::flag(it.value().toObject().value(QStringLiteral("eligible")));
    }
    termsDiscounts = offers;
    // A discount taken under an earlier date is removed once the new date no longer earns it, so
    // due() returns to the undiscounted balance.
    for (OpenInvoice& row : rows) {
        if (row.discount > 0 &&
            !(offers.contains(row.id) &&
              openrow::flag(offers.value(row.id).value(QStringLiteral("eligible"))))) {
            row.discount = 0;
        }
    }
    emit changed();
    // The write-off accounts are needed only when some row can take a discount, so the read is
    // saved otherwise.
    if (!anyEligible) {
        co_return;
    }
    auto accountsTask = loadWriteOffAccounts();
    co_await std::move(accountsTask);
    if (!self || self->gone()) {
        co_return;
    }
    auto preferenceTask = m_reads.customerDiscountAccount();
    const std::optional<qint64> preferred = co_await std::move(preferenceTask);
    // An account that is already set wins over the preference.
    if (!self || self->gone() || discountAccount || !preferred) {
        co_return;
    }
    // Compared as text, so an id given as a number or as a string matches alike. The preferred
    // account is used only if it is among those offered.
    const QString wanted = QString::number(*preferred);
    for (const QJsonValue& account : writeOffAccounts) {
        if (openrow::text(account.toObject().value(QStringLiteral("id"))) == wanted) {
            discountAccount = preferred;
            emit changed();
            co_return;
        }
    }
}

// A list that was loaded once is reused. An empty answer is not remembered, so the next call asks
// again.
QCoro::Task<void> ReceivePaymentState::loadWriteOffAccounts()
{
    if (!writeOffAccounts.isEmpty()) {
        co_return;
    }
    QPointer<ReceivePaymentState> self(this);
    auto task = m_reads.writeOffAccounts();
    const QJsonArray offered = co_await std::move(task);
    if (!self || self->gone()) {
        co_return;
    }
    writeOffAccounts = offered;
    emit changed();
}

QString ReceivePaymentState::fxCurrency() const
{
    return fxCurrencyOf(rows);
}

// The text is the only place the rate is kept; each use parses it again.
double ReceivePaymentState::fxRate() const
{
    return typedAmount(rateText);
}

QCoro::Task<void> ReceivePaymentState::loadFxRate()
{
    const QString currency = fxCurrency();
    if (currency.isEmpty() || rateWasTyped) {
        co_return;
    }
    QPointer<ReceivePaymentState> self(this);
    auto task = m_reads.rateOn(currency, date.date());
    const std::optional<double> fetched = co_await std::move(task);
    // Asked a second time because the user may have typed a rate during the wait, and a typed rate
    // must not be overwritten.
    if (!self || self->gone() || self->rateWasTyped) {
        co_return;
    }
    const double rate = startingFxRate(fetched, rows);
    // The shortest form that still reads back as the same number, so fxRate() returns exactly the
    // fetched rate and the field shows no spare digits.
    rateText = rate > 0 ? QString::number(rate, 'g', QLocale::FloatingPointShortest) : QString();
    applyFxRate();
}

// Revalues the foreign rows. A row paid in full stays paid in full: 100.00 foreign at 1.30 holds
// 130.00, and at 1.40 it moves to 140.00. A part payment keeps its amount unless the new due is
// smaller, in which case it is cut to that due.
void ReceivePaymentState::applyFxRate()
{
    const double rate = fxRate();
    // Has to be taken before the loop, which changes the row sums it compares with the amount.
    const bool followed = amountFollowsLines(amountFollowsDue, amount(), applied());
    for (OpenInvoice& row : rows) {
        if (!row.fx) {
            continue;
        }
        // Tested while the row still has its old rate. After the next line residualDue() already
        // answers for the new one, and a full payment would look like a part payment.
        const bool paidInFull = counts(row.applied) && row.applied >= row.residualDue() - 0.005;
        row.rate = rate;
        if (paidInFull || row.applied > row.residualDue()) {
            row.applied = row.residualDue();
            row.field = amountFieldText(row.applied);
        }
    }
    // An amount that tracks the due is set anew and, unless the rows were set by hand, spread
    // again. An amount that only matched the rows follows their new sum. One typed independently
    // stays as it is.
    if (amountFollowsDue) {
        setAmount(residualTotalDue());
        if (!linesByHand) {
            autoApply();
        }
    } else if (followed) {
        amountFollowsTicks();
    }
    syncFxAmount();
    if (!gone()) {
        emit changed();
    }
}

void ReceivePaymentState::syncFxAmount()
{
    if (fxCurrency().isEmpty() || foreignAmountFocused) {
        return;
    }
    const double rate = fxRate();
    const double net = amount();
    foreignAmountText = rate > 0 && counts(net) ? money::wire(net / rate) : QString();
}

// --- Figures -----------------------------------------------------------------------------------

double ReceivePaymentState::typed() const
{
    return typedAmount(amountText);
}

// What may go to the rows. With an included surcharge typed() is what the card is charged, and
// only the net part of it counts here.
double ReceivePaymentState::amount() const
{
    return inclusive() ? splitSurchargeInclusive(typed(), surchargePct).net : typed();
}

double ReceivePaymentState::totalDue() const
{
    return centsSum(rows, [](const OpenInvoice& x) { return x.due(); });
}

// The money still needed once credits are used, and never below zero.
double ReceivePaymentState::residualTotalDue() const
{
    const double left = money::roundCents(totalDue() - creditApplied());
    return left > 0 ? left : 0.0;
}

double ReceivePaymentState::applied() const
{
    return centsSum(rows, [](const OpenInvoice& x) { return x.applied; });
}

// Negative when the rows hold more than the amount covers.
double ReceivePaymentState::unapplied() const
{
    return money::roundCents(amount() - applied());
}

// Counts each selected row's due before money and credit, so it does not shrink as the row is
// paid.
double ReceivePaymentState::selectedDue() const
{
    return centsSum(rows, [](const OpenInvoice& x) { return x.selected() ? x.due() : 0.0; });
}

// A remainder too small to count is reported as exactly zero. A due of 100 with 60 paid and 25 in
// credit leaves 15.
double ReceivePaymentState::leftOn(const OpenInvoice& row) const
{
    const double left = row.due() - row.applied - row.creditApplied;
    return counts(left) ? money::roundCents(left) : 0.0;
}

// Rows that got only credit, or nothing, are left out: they are open, but not short of a payment
// made to them.
double ReceivePaymentState::underpaid() const
{
    return centsSum(rows,
                    [this](const OpenInvoice& x) { return x.receivesMoney() ? leftOn(x) : 0.0; });
}

double ReceivePaymentState::discounts() const
{
    return centsSum(rows, [](const OpenInvoice& x) { return x.discount; });
}

// Summed from the credits, not from the rows. allocateCredits() is what brings the two sides
// together, so call it after changing any credit's `applied`.
double ReceivePaymentState::creditApplied() const
{
    return centsSum(credits, [](const OpenCredit& x) { return x.applied; });
}

double ReceivePaymentState::creditAvailable() const
{
    return centsSum(credits, [](const OpenCredit& x) { return x.remaining; });
}

// allocateCredits() reads its shares by row index, so both lists must follow the order of `rows`,
// with one entry per row.
QList<double> ReceivePaymentState::creditCapacities() const
{
    QList<double> dues;
    QList<bool> selected;
    for (const OpenInvoice& row : rows) {
        dues.append(row.due());
        selected.append(row.selected());
    }
    return creditCapacity(dues, selected);
}

double ReceivePaymentState::creditableDue() const
{
    return centsSum(creditCapacities(), [](double x) { return x; });
}

// --- Allocation --------------------------------------------------------------------------------

void ReceivePaymentState::autoApply()
{
    // Credit already placed lowers what each row can take. Dues of 100 and 50 with an amount of
    // 120 give 100 and 20. Earlier row amounts are overwritten and the rows no longer count as set
    // by hand.
    QList<double> dues;
    for (const OpenInvoice& row : rows) {
        dues.append(row.residualDue());
    }
    const QList<double> shares = allocateOldestFirst(dues, amount());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].applied = shares[i];
        rows[i].field = amountFieldText(shares[i]);
    }
    linesByHand = false;
    emit changed();
}

// Takes the payment without surcharge and writes what the field must show, which is the gross
// figure when the surcharge is included. It leaves the flags alone and emits nothing; callers do
// both.
void ReceivePaymentState::setAmount(double value)
{
    if (counts(value)) {
        amountText = money::wire(inclusive() ? grossForPayment(value, surchargePct) : value);
    } else {
        amountText.clear();
    }
    syncFxAmount();
}

void ReceivePaymentState::amountFollowsTicks()
{
    amountFollowsDue = false;
    const double total = applied();
    // Text that already stands for the same amount is left alone, so a typed "100" is not
    // reformatted. The small addition keeps a difference right at the limit from tipping over
    // through floating-point error.
    if (std::abs(total - amount()) > kCounts + 1e-9) {
        setAmount(total);
    }
}

// Spreads the credits in use over the rows and then fits the money around them. For a row set by
// hand to 100 with a matching amount, 30 of credit leaves 70 on the row and, through the last
// step, 70 as the payment.
void ReceivePaymentState::allocateCredits()
{
    // Recorded before anything moves: it tells whether amount and rows agreed, and so whether the
    // amount may follow the rows at the end.
    const bool gapClosed = std::abs(amount() - applied()) <= kCounts + 1e-9;
    const QList<double> capacity = creditCapacities();
    const QList<double> shares = allocateOldestFirst(capacity, creditApplied());
    double placed = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].creditApplied = shares[i];
        placed += shares[i];
    }
    // Credit that fits on no selected row is not used: it would be confirmed and reported as
    // applied while no credit leg carries it. The last credits give it back first.
    double excess = money::roundCents(creditApplied() - placed);
    // With credits of 30 and 40 in use and room for only 50, the excess is 20, and the last credit
    // drops from 40 to 20.
    for (qsizetype c = credits.size() - 1; c >= 0 && counts(excess); --c) {
        OpenCredit& credit = credits[c];
        const double give = std::min(credit.applied, excess);
        if (give <= 0) {
            continue;
        }
        credit.applied = money::roundCents(credit.applied - give);
        credit.field = amountFieldText(credit.applied);
        excess = money::roundCents(excess - give);
    }
    if (amountFollowsDue) {
        setAmount(residualTotalDue());
    }
    // autoApply() emits changed() itself, so this path returns without a second signal.
    if (!linesByHand) {
        autoApply();
        return;
    }
    // Rows set by hand are only cut where credit now takes their place; they are never raised.
    for (OpenInvoice& row : rows) {
        if (row.applied > row.residualDue()) {
            row.applied = row.residualDue();
            row.field = amountFieldText(row.applied);
        }
    }
    if (gapClosed) {
        amountFollowsTicks();
    }
    emit changed();
}

// Returns a message for the user when there is no selected due for the credit to go on, and
// nothing otherwise, also for an index outside the list.
std::optional<QString> ReceivePaymentState::toggleCredit(int creditIndex)
{
    if (creditIndex < 0 || creditIndex >= credits.size()) {
        return std::nullopt;
    }
    OpenCredit& credit = credits[creditIndex];
    const bool inUse = counts(credit.applied);
    if (!inUse && !counts(creditableDue())) {
        return receive_payment::kSelectInvoiceFirst;
    }
    if (inUse) {
        credit.applied = 0;
        credit.field.clear();
    } else {
        // Takes what the other credits leave free, up to what this one has. With 100 creditable,
        // 60 already in use and 75 remaining, it takes 40.
        double take = std::min(creditableDue() - creditApplied(), credit.remaining);
        take = take > 0 ? money::roundCents(take) : 0.0;
        credit.applied = take;
        credit.field = amountFieldText(take);
    }
    allocateCredits();
    return std::nullopt;
}

// Fills the credits in list order up to the whole due: 100 due with credits of 70 and 50 gives 70
// and 30. The room here spans all rows, selected or not, so allocateCredits() afterwards takes
// back what finds no place.
void ReceivePaymentState::applyAllCredits()
{
    double room = totalDue();
    for (OpenCredit& credit : credits) {
        const double take = room > 0 ? money::roundCents(std::min(credit.remaining, room)) : 0.0;
        credit.applied = take;
        credit.field = amountFieldText(take);
        room = money::roundCents(room - take);
    }
    allocateCredits();
}

void ReceivePaymentState::clearCredits()
{
    for (OpenCredit& credit : credits) {
        credit.applied = 0;
        credit.field.clear();
    }
    // Needed even though no credit is left: it resets the rows' shares and lets an amount that
    // follows the due rise again.
    allocateCredits();
}

// --- The user's input --------------------------------------------------------------------------

void ReceivePaymentState::spreadUnlessByHand()
{
    // Rows set by hand keep their amounts; otherwise the new amount is spread oldest first.
    if (!linesByHand) {
        autoApply();
    } else {
        // Emitted only here because autoApply() already does so on the other path.
        emit changed();
    }
}

void ReceivePaymentState::amountTyped(const QString& text)
{
    amountText = text;
    amountFollowsDue = false;
    // The recorded surcharge belonged to the recorded amount. Once that changes, surcharge() has
    // to work from the percentage again.
    surchargeFromReceipt.reset();
    syncFxAmount();
    spreadUnlessByHand();
}

void ReceivePaymentState::foreignAmountTyped(const QString& text)
{
    foreignAmountText = text;
    const double rate = fxRate();
    // Without a rate the typed text is kept, but the payment and the rows stay as they were.
    if (!(rate > 0)) {
        emit changed();
        return;
    }
    const double foreignTyped = typedAmount(text);
    const double foreignOpen =
        centsSum(rows, [](const OpenInvoice& x) { return x.fx ? x.fx->foreignDue : 0.0; });
    // Typing the whole foreign balance means paying everything, so the due is used as it stands.
    // Multiplying could miss by a cent: two documents of 10.01 at 1.335 are due 13.36 each, 26.72
    // together, while 20.02 times 1.335 rounds to 26.73.
    const double value = std::abs(foreignOpen - foreignTyped) <= 0.005 + 1e-9
                             ? residualTotalDue()
                             : money::roundCents(foreignTyped * rate);
    amountFollowsDue = false;
    surchargeFromReceipt.reset();
    // The user is typing there: the foreign figure stays as typed.
    const bool focused = foreignAmountFocused;
    // setAmount() ends in syncFxAmount(), which would rewrite the text unless the field counts as
    // focused. The real focus state is put back right after.
    foreignAmountFocused = true;
    setAmount(value);
    foreignAmountFocused = focused;
    spreadUnlessByHand();
}

void ReceivePaymentState::rateTyped(const QString& text)
{
    rateText = text;
    // From here on loadFxRate() leaves the rate alone, also when the date changes.
    rateWasTyped = true;
    applyFxRate();
}

void ReceivePaymentState::toggleRow(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= rows.size()) {
        return;
    }
    OpenInvoice& row = rows[rowIndex];
    // A row holding any money is emptied, even a part payment; an empty one gets all it can still
    // take. The payment then becomes the sum of the rows, even if another amount was typed before.
    row.applied = counts(row.applied) ? 0.0 : row.residualDue();
    row.field = amountFieldText(row.applied);
    linesByHand = true;
    amountFollowsTicks();
    emit changed();
}

// Returns true when the text was out of range and had to be cut: 95 on a row with 80 left becomes
// 80. The payment moves along only if it matched the rows before, unlike with toggleRow().
bool ReceivePaymentState::rowAmountTyped(int rowIndex, const QString& text)
{
    if (rowIndex < 0 || rowIndex >= rows.size()) {
        return false;
    }
    const bool followed = amountFollowsLines(amountFollowsDue, amount(), applied());
    OpenInvoice& row = rows[rowIndex];
    const double wanted = typedAmount(text);
    const double cap = row.residualDue();
    const bool cut = wanted > cap || wanted < 0;
    row.applied = money::roundCents(std::clamp(wanted, 0.0, cap));
    // Text within range is kept exactly as typed, so a half-finished number is not rewritten while
    // the user types.
    row.field = cut ? amountFieldText(row.applied) : text;
    linesByHand = true;
    if (followed) {
        amountFollowsTicks();
    }
    emit changed();
    return cut;
}

// The payment amount stays, so all of it becomes unapplied. Marking the rows as set by hand keeps
// the next change of amount from filling them again.
void ReceivePaymentState::clearRows()
{
    for (OpenInvoice& row : rows) {
        row.applied = 0;
        row.field.clear();
    }
    linesByHand = true;
    emit changed();
}

bool ReceivePaymentState::creditAmountTyped(int creditIndex, const QString& text)
{
    if (creditIndex < 0 || creditIndex >= credits.size()) {
        return false;
    }
    // The other credits are summed without this one, whose old amount is about to be replaced and
    // must not use up its own room.
    double others = 0;
    for (int i = 0; i < credits.size(); ++i) {
        if (i != creditIndex) {
            others += credits[i].applied;
        }
    }
    OpenCredit& credit = credits[creditIndex];
    // With 100 creditable, 60 used by the others and 75 remaining, the room is 40, so typing 50 is
    // cut to 40. If the others already fill the room, this credit gets 0.
    const double room = std::min(credit.remaining, money::roundCents(creditableDue() - others));
    const double wanted = typedAmount(text);
    const bool cut = wanted > room || wanted < 0;
    const double kept = std::min(wanted, room);
    credit.applied = kept > 0 ? money::roundCents(kept) : 0.0;
    credit.field = cut ? amountFieldText(credit.applied) : text;
    allocateCredits();
    return cut;
}

void ReceivePaymentState::setSurcharge(double pct, bool included)
{
    // The typed text is not rewritten, but it is read differently: with an included surcharge it
    // is the gross figure, which leaves less for the rows.
    surchargePct = pct;
    surchargeIncluded = included;
    surchargeFromReceipt.reset();
    if (!linesByHand) {
        autoApply();
        return;
    }
    // The rows were set by hand: what no longer fits in the payment comes off the newest rows.
    double excess = money::roundCents(applied() - amount());
    // Rows of 60 and 40 against a payment of 95 are 5 over, so the newest goes from 40 to 35 and
    // the older one is untouched.
    for (qsizetype i = rows.size() - 1; i >= 0 && counts(excess); --i) {
        OpenInvoice& row = rows[i];
        const double give = std::min(row.applied, excess);
        if (give <= 0) {
            continue;
        }
        row.applied = money::roundCents(row.applied - give);
        row.field = amountFieldText(row.applied);
        excess = money::roundCents(excess - give);
    }
    emit changed();
}

void ReceivePaymentState::methodPicked(const QString& methodKey)
{
    method = methodKey;
    surchargeFromReceipt.reset();
    // The suggested account follows the method only until the user picks one; after that the
    // choice stays.
    if (!depositPicked && accounts) {
        depositTo = PaymentAccounts::initialFor(*accounts, MoneyDirection::received, methodKey);
    }
    emit changed();
}

void ReceivePaymentState::depositToPicked(std::optional<qint64> accountId)
{
    depositTo = accountId;
    depositPicked = true;
    emit changed();
}

void ReceivePaymentState::dateChanged(const QDateTime& when)
{
    date = when;
    emit changed();
    // Both depend on the date. They run after changed(), so the new date shows at once and the
    // figures follow when the answers arrive.
    loadDiscounts().then([] {});
    loadFxRate().then([] {});
}

// --- Card surcharge ----------------------------------------------------------------------------

std::optional<QJsonObject> ReceivePaymentState::editSurcharge() const
{
    return receiptSurchargeForEdit(receipt);
}

void ReceivePaymentState::takeReceiptSurcharge()
{
    if (!receipt) {
        return;
    }
    // The total may contain the surcharge, so it is only a first value for the net payment. A
    // total of 102.40 with a surcharge invoice of 2.40 leaves 100.00.
    double net = openrow::number(receipt->value(QStringLiteral("total")));
    const std::optional<QJsonObject> found = editSurcharge();
    if (found) {
        const double charged = openrow::number(found->value(QStringLiteral("amount")));
        // An invoice of its own is inside the receipt's total; a journal surcharge is not.
        if (found->value(QStringLiteral("invoice")).toBool()) {
            net -= charged;
        }
        const SurchargeMode mode = surchargeModeFor(
            openrow::numberOrNone(found->value(QStringLiteral("pct"))), net, charged);
        surchargePct = mode.pct;
        surchargeIncluded = mode.included;
        // When the mode gives a fixed amount, surcharge() returns it unchanged and does not work
        // it out from the percentage, which could round differently.
        surchargeFromReceipt = mode.fixedAmount;
        amountText = money::wire(mode.included ? net + charged : net);
    } else {
        amountText = money::wire(net);
    }
    emit changed();
}

// A new payment offers the surcharge for the "credit" method only. For "card" and "debit" it
// appears only when the edited receipt already has one, so that it is not lost on saving.
bool ReceivePaymentState::surchargeOffered() const
{
    if (method == QLatin1String("credit")) {
        return true;
    }
    return editSurcharge().has_value() &&
           (method == QLatin1String("card") || method == QLatin1String("debit"));
}

// The tick alone is not enough: under a method without surcharge, or at zero percent, the typed
// amount is the plain payment.
bool ReceivePaymentState::inclusive() const
{
    return surchargeIncluded && surchargeOffered() && surchargePct > 0;
}

double ReceivePaymentState::surcharge() const
{
    if (!surchargeOffered() || !(surchargePct > 0)) {
        return 0;
    }
    // The recorded figure comes before any calculation. It is cleared when the amount, method or
    // surcharge is changed by the user.
    if (surchargeFromReceipt) {
        return *surchargeFromReceipt;
    }
    if (inclusive()) {
        return splitSurchargeInclusive(typed(), surchargePct).surcharge;
    }
    // Added on top of the payment: 250.00 at 2.4 percent gives 6.00.
    return money::roundCents(amount() * surchargePct / 100.0);
}

// No value means the way of recording is not known yet, either because the settings have not
// loaded or because no deposit account is set. Callers must not treat that as false.
std::optional<bool> ReceivePaymentState::surchargeAsJournal() const
{
    if (!accounts) {
        return std::nullopt;
    }
    if (!accounts->surchargeAsJournal) {
        return false;
    }
    const std::optional<qint64> sent = depositToSent();
    if (!sent) {
        return std::nullopt;
    }
    // Undeposited funds have a setting of their own for this; for other accounts the general one,
    // already on at this point, decides.
    if (accounts->undepositedAccountId && *sent == *accounts->undepositedAccountId) {
        return accounts->surchargeJournalUndeposited;
    }
    return true;
}

QString ReceivePaymentState::surchargeRecordedAs() const
{
    const std::optional<bool> journal = surchargeAsJournal();
    // While the way of recording is unknown, the text names only where the surcharge goes and does
    // not promise an entry or an invoice.
    if (!journal) {
        return QStringLiteral("recorded to Card surcharge collected with this payment");
    }
    if (*journal) {
        return QStringLiteral("recorded as a General Journal entry to Card surcharge collected, "
                              "numbered with this payment");
    }
    return QStringLiteral("recorded as an invoice of its own for ") + contactName +
           QStringLiteral(", paid by the same card");
}
