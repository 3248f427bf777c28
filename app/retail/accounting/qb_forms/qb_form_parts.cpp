/*
 * Serves the classic forms with two things: a chart of accounts kept in memory for account
 * pickers, and the arithmetic of expense and item lines. The chart lives in a shared state block,
 * so a read still running can finish after its owner is gone; callers that arrive meanwhile join
 * that read, and the kept rows are then filtered and ranked for deposits or expenses. An expense
 * line holds what its box shows plus, when tax is included, the gross behind it. Typing marks the
 * text as a gross, committing swaps it for the net, and later tax changes start again from the
 * kept gross. Totals add the lines' rounded nets and taxes.
 */
#include "retail/accounting/qb_forms/qb_form_parts.h"

#include "platform/clock.h"
#include "retail/accounting/account_types.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_catalog.h"
#include "utils/money.h"

#include <algorithm>
#include <chrono>

namespace {

// Longer than the REST core's GET limit, so a joined caller never gives up before the read.
constexpr std::chrono::seconds kJoinLimit{60};

// One read of the chart; callers that arrive while it runs wait for its answer.
struct ChartFetch {
    SharedFlight flight;
    // Set before the flight ends, since joined callers read it as soon as their wait returns.
    QJsonArray answer;
};

// None when the id's text is no whole number, so callers must decide what such a row means.
std::optional<qint64> idOf(const QJsonObject& row)
{
    bool ok = false;
    const qint64 id = accountFieldText(row.value(QStringLiteral("id"))).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Lower-cased so the rank tests ignore case; a missing or non-text type gives an empty string,
// which falls into the last rank.
QString primaryTypeOf(const QJsonObject& row)
{
    const QJsonValue t = row.value(QStringLiteral("account_primary_type"));
    return t.isString() ? t.toString().toLower() : QString();
}

// The text form of `name`, a missing one reading "null"; compared by character code, no locale.
QString nameOf(const QJsonObject& row)
{
    const QJsonValue n = row.value(QStringLiteral("name"));
    if (n.isString()) {
        return n.toString();
    }
    if (n.isDouble()) {
        // 17 significant digits keep distinct doubles distinct in the text that is compared.
        return QString::number(n.toDouble(), 'g', 17);
    }
    if (n.isBool()) {
        return n.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return QStringLiteral("null");
}

// Keeps the rows that pass `keep`, then orders them by rank and, within a rank, by name. Rank and
// name are worked out once per row, before sorting. An array value that is no object reaches
// `keep` as an empty row.
QJsonArray rankedRows(const QJsonArray& rows, const std::function<bool(const QJsonObject&)>& keep,
                      int (*rank)(const QJsonObject&))
{
    struct Entry {
        int rank;
        QString name;
        QJsonObject row;
    };
    std::vector<Entry> entries;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        if (keep(row)) {
            entries.push_back({rank(row), nameOf(row), row});
        }
    }
    // Stable, so rows with the same rank and name stay in the order received. Names compare
    // case-sensitively: "Zoo" comes before "apple".
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    QJsonArray out;
    for (const Entry& e : entries) {
        out.append(e.row);
    }
    return out;
}

} // namespace

struct ChartForPicking::State {
    // None until a first read has finished; an empty array after a first read that failed.
    std::optional<QJsonArray> rows;
    // The read that new callers join; empty when none runs or after `forget`.
    std::shared_ptr<ChartFetch> inFlight;
    std::optional<qint64> fetchedAt; // monotonic ms of the last successful read
    // Raised by `forget`, so a read begun earlier can tell that its answer is no longer wanted.
    quint64 generation = 0;
};

ChartForPicking::ChartForPicking() : m_state(std::make_shared<State>()) {}

ChartForPicking::~ChartForPicking() = default;

ChartForPicking& ChartForPicking::shared()
{
    static ChartForPicking chart;
    static const bool hooked = [] {
        // A platform reset swaps in a new state block instead of clearing the old one. A read
        // still under way holds the old block and writes there, so its rows can't reach the new
        // state.
        platform::onReset([] { chart.m_state = std::make_shared<State>(); });
        return true;
    }();
    (void)hooked;
    return chart;
}

// Rows with no successful read time count as old, which covers both a failed first read and a call
// to `forget`.
bool ChartForPicking::_isOld() const
{
    return !m_state->fetchedAt || platform::clock().monotonicMs() - *m_state->fetchedAt > kFreshMs;
}

// Reads the active accounts without balances, or joins the read already running. A failed read
// leaves earlier rows and their time untouched; if there were none, it stores an empty list
// without a time, so the next call tries again.
QCoro::Task<QJsonArray> ChartForPicking::_fetch()
{
    // Only the state is touched once the read is away: the instance may be gone by its answer.
    const std::shared_ptr<State> st = m_state;
    // The local pointer keeps the joined read alive even if `forget` or a finished read empties
    // the slot during the wait.
    if (const std::shared_ptr<ChartFetch> running = st->inFlight) {
        co_await running->flight.wait(kJoinLimit);
        const QJsonArray joined = running->answer;
        co_return joined;
    }
    const auto fetch = std::make_shared<ChartFetch>();
    fetch->flight.begin();
    // The slot is filled before the first suspension, so a second caller can't start a parallel
    // read.
    st->inFlight = fetch;
    // Compared again after the await to see whether `forget` ran in between.
    const quint64 generation = st->generation;
    RetailAccountsQuery query;
    query.onlyActive = true;
    query.noBalances = true;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().accountingAccounts(query);
    QJsonArray received;
    if (r.ok() && r.data()) {
        for (const QJsonValue& v : *r.data()) {
            if (v.isObject()) {
                received.append(v);
            }
        }
    }
    if (generation != st->generation) {
        // Forgotten meanwhile: keep nothing, and leave the slot to any read begun since.
        fetch->answer = st->rows ? *st->rows : received;
    } else {
        st->inFlight.reset();
        if (r.ok() || !st->rows) {
            st->rows = received;
            st->fetchedAt =
                r.ok() ? std::optional<qint64>(platform::clock().monotonicMs()) : std::nullopt;
        }
        fetch->answer = *st->rows;
    }
    // Wakes the joined callers, so it must come after both branches have set the answer.
    fetch->flight.end();
    const QJsonArray answer = fetch->answer;
    co_return answer;
}

// Answers at once with the kept rows, even old ones, and only waits when there are none. Old rows
// start a background read whose result serves later calls.
QCoro::Task<QJsonArray> ChartForPicking::load()
{
    if (!m_state->rows) {
        const QJsonArray rows = co_await _fetch();
        co_return rows;
    }
    const QJsonArray kept = *m_state->rows;
    if (_isOld()) {
        // The task isn't awaited; it runs on by itself and stores its rows in the shared state.
        _fetch().then([](const QJsonArray&) {});
    }
    co_return kept;
}

// Unlike `load`, waits for a new read when the kept rows are old. If that read fails, the answer
// is still the earlier rows.
QCoro::Task<QJsonArray> ChartForPicking::fresh()
{
    if (m_state->rows && !_isOld()) {
        const QJsonArray kept = *m_state->rows;
        co_return kept;
    }
    const QJsonArray rows = co_await _fetch();
    co_return rows;
}

// Marks the rows as old but keeps them, so `load` and `rowFor` still answer from them. Emptying
// the slot makes the next read a new one instead of joining one begun before the change.
void ChartForPicking::forget()
{
    m_state->fetchedAt.reset();
    m_state->inFlight.reset();
    ++m_state->generation;
}

// Looks only in the kept rows and never starts a read, so it finds nothing before the first load.
// Ids are compared as text; the first match wins.
std::optional<QJsonObject> ChartForPicking::rowFor(qint64 id) const
{
    if (!m_state->rows) {
        return std::nullopt;
    }
    const QString wanted = QString::number(id);
    for (const QJsonValue& v : *m_state->rows) {
        const QJsonObject row = v.toObject();
        if (accountFieldText(row.value(QStringLiteral("id"))) == wanted) {
            return row;
        }
    }
    return std::nullopt;
}

// Income and revenue types come first, then expenses, then the rest. Income is matched anywhere in
// the type, so "other income" also ranks 0, while an expense type must begin with the word.
int ChartForPicking::depositRank(const QJsonObject& row)
{
    const QString t = primaryTypeOf(row);
    if (t.contains(QStringLiteral("income")) || t.contains(QStringLiteral("revenue"))) {
        return 0;
    }
    return t.startsWith(QStringLiteral("expense")) ? 1 : 2;
}

// Expenses first, then cost types, then assets, then the rest. The expense test runs first, so a
// type that begins with "expense" and also holds "cost" ranks 0.
int ChartForPicking::_rank(const QJsonObject& row)
{
    const QString t = primaryTypeOf(row);
    if (t.startsWith(QStringLiteral("expense"))) {
        return 0;
    }
    if (t.contains(QStringLiteral("cost"))) {
        return 1;
    }
    return t.startsWith(QStringLiteral("asset")) ? 2 : 3;
}

QJsonArray ChartForPicking::depositRows(const QJsonArray& rows, const QSet<qint64>& exclude)
{
    return rankedRows(
        rows,
        [&exclude](const QJsonObject& row) {
            const std::optional<qint64> id = idOf(row);
            // A row without a readable id can't be in the set, so it stays.
            return !id || !exclude.contains(*id);
        },
        &ChartForPicking::depositRank);
}

QJsonArray ChartForPicking::expenseRows(const QJsonArray& rows, std::optional<qint64> excludeId)
{
    // With no `excludeId`, a row whose id can't be read drops out, because two empty optionals
    // compare equal; with one given, such a row stays.
    return rankedRows(
        rows, [excludeId](const QJsonObject& row) { return idOf(row) != excludeId; },
        &ChartForPicking::_rank);
}

// `exclude` is taken by value because it is used after the await, when the caller's own set may be
// gone.
QCoro::Task<QJsonArray> ChartForPicking::forDeposits(QSet<qint64> exclude)
{
    const QJsonArray rows = co_await load();
    const QJsonArray ordered = depositRows(rows, exclude);
    co_return ordered;
}

QCoro::Task<QJsonArray> ChartForPicking::forExpenses(std::optional<qint64> excludeId)
{
    const QJsonArray rows = co_await load();
    const QJsonArray ordered = expenseRows(rows, excludeId);
    co_return ordered;
}

// ---------------------------------------------------------------------------------------------
// Expense and item lines.
// ---------------------------------------------------------------------------------------------

double _num(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return money::parseOrZero(t);
}

// The tax is what remains after the net is rounded, so the two add up to the gross again. 10.00 at
// 8.25 percent gives net 9.24 and tax 0.76.
NetTax splitTaxIncluded(double amount, double pct)
{
    const double g = money::roundCents(amount);
    const double net = money::roundCents(g / (pct / 100 + 1));
    return {net, money::roundCents(g - net)};
}

namespace {

// The box's text for an amount: empty for none or 0, else two decimals.
QString boxText(std::optional<double> amount)
{
    return amount && *amount != 0 ? QString::number(*amount, 'f', 2) : QString();
}

// Returns a copy of the rate; none for no id or an id the catalogue doesn't hold.
std::optional<TaxRateInfo> catalogRate(std::optional<qint64> id)
{
    if (!id) {
        return std::nullopt;
    }
    const auto& rates = TaxCatalog::instance().rates();
    const auto it = rates.constFind(*id);
    return it == rates.cend() ? std::nullopt : std::optional<TaxRateInfo>(*it);
}

std::optional<qint64> intOf(const QJsonValue& value)
{
    return parseIntText(accountFieldText(value));
}

// The value's text with "null" read as empty.
QString textOf(const QJsonValue& value)
{
    const QString t = accountFieldText(value);
    return t == QLatin1String("null") ? QString() : t;
}

bool flagOf(const QJsonValue& value)
{
    return value.toBool() || accountFieldText(value) == QLatin1String("1");
}

} // namespace

ExpenseLine::ExpenseLine(bool taxIncluded, const Params& params)
    : accountId(params.accountId), accountLabel(params.accountLabel),
      amountText(boxText(params.amount)), memoText(params.memo), taxId(params.taxId),
      taxName(params.taxName), taxPct(params.taxPct), contactId(params.contactId),
      contactName(params.contactName), classId(params.classId), billable(params.billable),
      taxIncluded(taxIncluded), typedGross(!params.amountIsNet), taxChosen(params.taxChosen)
{
    // A stored net already stands in the box, so its known gross is kept beside it; rebuilding it
    // from the rounded net could be a cent off.
    if (taxIncluded && params.amountIsNet && params.gross && *params.gross != 0) {
        keptGross = money::roundCents(*params.gross);
    }
}

double ExpenseLine::typed() const
{
    return _num(amountText);
}

// The gross that net and tax are split from: the text while it is a typed gross, else the kept
// one. None means the text is a net and tax is added on top.
std::optional<double> ExpenseLine::splitGross() const
{
    if (typedGross && taxIncluded && taxPct != 0) {
        return typed();
    }
    if (taxIncluded && !typedGross && keptGross) {
        return *keptGross;
    }
    return std::nullopt;
}

double ExpenseLine::amount() const
{
    if (const auto g = splitGross()) {
        return splitTaxIncluded(*g, taxPct).net;
    }
    return money::roundCents(typed());
}

double ExpenseLine::tax() const
{
    if (const auto g = splitGross()) {
        return splitTaxIncluded(*g, taxPct).tax;
    }
    return money::roundCents((amount() * taxPct) / 100);
}

double ExpenseLine::gross() const
{
    return money::roundCents(amount() + tax());
}

// The net at four decimals, for use as a unit price: a gross of 10.00 at 8.25 percent gives
// 9.2379, where `amount` gives 9.24. Without a gross or a tax rate it equals `amount`.
double ExpenseLine::unitNet() const
{
    std::optional<double> g;
    if (typedGross && taxIncluded && taxPct != 0) {
        g = money::roundCents(typed());
    } else if (taxIncluded && !typedGross) {
        g = keptGross;
    }
    if (g && taxPct != 0) {
        return money::roundFour(*g / (taxPct / 100 + 1));
    }
    return amount();
}

// Changes the rate while holding the gross steady on a committed tax-included line. A gross of 110
// at 10 percent shows 100.00; at 25 percent the box becomes 88.00. Without a given name, the
// catalogue's name is used.
void ExpenseLine::setTax(std::optional<qint64> newTaxId, double newTaxPct,
                         std::optional<QString> name)
{
    // Must be taken before the new rate is set, because `amount` and `tax` use the current one.
    std::optional<double> remembered;
    if (taxIncluded && !typedGross) {
        remembered = keptGross ? *keptGross : money::roundCents(amount() + tax());
    }
    taxId = newTaxId;
    taxPct = newTaxPct;
    if (name) {
        taxName = *name;
    } else if (!taxId) {
        taxName.clear();
    } else {
        const auto rate = catalogRate(taxId);
        taxName = rate ? rate->name : QString();
    }
    if (remembered && *remembered != 0) {
        keptGross = remembered;
        _showNet();
    }
}

// Switching keeps the net shown in the box. Turned on, 100 at 10 percent keeps a gross of 110,
// which splits back to 100; turned off, the gross is dropped. Text not yet committed just changes
// meaning.
void ExpenseLine::setTaxIncluded(bool value)
{
    if (value == taxIncluded) {
        return;
    }
    if (typedGross) {
        taxIncluded = value;
        return;
    }
    const double g = money::roundCents(amount() + tax());
    taxIncluded = value;
    keptGross = value && g != 0 ? std::optional<double>(g) : std::nullopt;
}

void ExpenseLine::markTyped()
{
    typedGross = true;
    keptGross.reset();
}

// Ends typing and says whether the box text changed. With tax included at 10 percent, a typed 110
// is kept as the gross and the box shows 100.00. Clearing `typedGross` stops a second call from
// splitting that net again.
bool ExpenseLine::commitTyped()
{
    if (!typedGross) {
        return false;
    }
    typedGross = false;
    if (!taxIncluded) {
        return false;
    }
    const double g = money::roundCents(typed());
    keptGross = g != 0 ? std::optional<double>(g) : std::nullopt;
    return _showNet();
}

bool ExpenseLine::_showNet()
{
    if (!keptGross) {
        return false;
    }
    const double net = splitTaxIncluded(*keptGross, taxPct).net;
    // Compared by value in cents, so text such as "100" isn't rewritten as "100.00".
    if (money::roundCents(typed()) == net) {
        return false;
    }
    amountText = boxText(net);
    return true;
}

// The amount sent is the net, even when the box still holds a typed gross. Tax rate and contact
// are left out when unset, and a line without a contact is never billable.
OrderedJson ExpenseLine::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("account_id"), OrderedJson(accountId));
    json.insert(QStringLiteral("amount"), OrderedJson(amount()));
    if (taxId) {
        json.insert(QStringLiteral("tax_rate_id"), OrderedJson(*taxId));
    }
    json.insert(QStringLiteral("memo"), OrderedJson(memoText.trimmed()));
    if (contactId) {
        json.insert(QStringLiteral("contact_id"), OrderedJson(*contactId));
    }
    json.insert(QStringLiteral("tax_included"), OrderedJson(taxIncluded));
    json.insert(QStringLiteral("class_id"), OrderedJson(classId));
    json.insert(QStringLiteral("billable"), OrderedJson(billable && contactId.has_value()));
    return json;
}

// Rebuilds a line from a stored row whose amount is a net. No gross is passed, so the stored net
// stands as it is until the tax or the tax-included setting changes.
std::shared_ptr<ExpenseLine> ExpenseLine::fromJson(const QJsonObject& stored,
                                                   bool defaultTaxIncluded)
{
    const QString code = accountFieldText(stored.value(QLatin1String("gl_code"))).trimmed();
    QString label = accountFieldText(stored.value(QLatin1String("account_name"))).trimmed();
    if (!code.isEmpty() && code != QLatin1String("null")) {
        label = code + QStringLiteral(" · ") + label;
    }
    const std::optional<qint64> storedTax = intOf(stored.value(QLatin1String("tax_rate_id")));
    const std::optional<TaxRateInfo> rate = catalogRate(storedTax);
    const double amount = money::parseOrZero(accountFieldText(stored.value(QLatin1String("amount"))));
    const double taxAmount =
        money::parseOrZero(accountFieldText(stored.value(QLatin1String("tax_amount"))));

    Params p;
    p.accountId = intOf(stored.value(QLatin1String("account_id")));
    p.accountLabel = label;
    p.amount = amount;
    p.amountIsNet = true;
    p.contactId = intOf(stored.value(QLatin1String("contact_id")));
    p.classId = intOf(stored.value(QLatin1String("class_id")));
    p.memo = textOf(stored.value(QLatin1String("memo")));
    p.contactName = textOf(stored.value(QLatin1String("contact_name")));
    p.taxId = storedTax;
    p.taxName = rate ? rate->name
                     : accountFieldText(stored.value(QLatin1String("tax_name")))
                           .remove(QLatin1String("null"));
    // The catalogue's percent wins; otherwise it is derived from the stored sums: tax 16.50 on 200
    // gives 8.25. A zero amount gives 0 and avoids the division.
    p.taxPct = rate ? rate->percent : (amount != 0 ? taxAmount / amount * 100 : 0);
    p.taxChosen = storedTax.has_value();
    p.billable = flagOf(stored.value(QLatin1String("billable")));
    const bool taxIncluded = stored.contains(QLatin1String("tax_included"))
                                 ? flagOf(stored.value(QLatin1String("tax_included")))
                                 : defaultTaxIncluded;
    return std::make_shared<ExpenseLine>(taxIncluded, p);
}

ItemLine::ItemLine(const QString& itemName, qint64 product, qint64 variation,
                   const Params& params)
    : name(itemName), productId(product), variationId(variation), sku(params.sku),
      tracksStock(params.tracksStock), qtyText(RetailFmt::qtyEdit(params.qty)),
      costText(boxText(params.cost)), taxId(params.taxId), taxName(params.taxName),
      taxPct(params.taxPct), purchaseLineId(params.purchaseLineId)
{
}

double ItemLine::qty() const
{
    return _num(qtyText);
}

double ItemLine::cost() const
{
    return _num(costText);
}

double ItemLine::net() const
{
    return money::roundCents(qty() * cost());
}

// Worked out from the unrounded quantity times cost, not from `net`, so rounding happens once.
double ItemLine::tax() const
{
    return money::roundCents((qty() * cost()) * taxPct / 100);
}

// With tax included the line total is a gross: 2 at 5.50 and 10 percent gives net 10.00 and tax
// 1.00. Otherwise the tax is added on top.
NetTax ItemLine::split(bool taxIncluded) const
{
    if (taxIncluded) {
        return splitTaxIncluded(qty() * cost(), taxPct);
    }
    return {net(), tax()};
}

OrderedJson ItemLine::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("product_id"), OrderedJson(productId));
    json.insert(QStringLiteral("variation_id"), OrderedJson(variationId));
    json.insert(QStringLiteral("quantity"), OrderedJson(qty()));
    json.insert(QStringLiteral("purchase_price"), OrderedJson(money::roundFour(cost())));
    if (taxId) {
        json.insert(QStringLiteral("tax_rate_id"), OrderedJson(*taxId));
    }
    if (purchaseLineId) {
        json.insert(QStringLiteral("purchase_line_id"), OrderedJson(*purchaseLineId));
    }
    return json;
}

// Skips lines with neither an account nor an amount, such as an untouched blank row. An amount
// without an account still counts.
NetTax expenseTotals(const ExpenseLines& lines)
{
    double net = 0;
    double tax = 0;
    for (const auto& line : lines) {
        if (!line || (!line->accountId && line->typed() == 0)) {
            continue;
        }
        net += line->amount();
        tax += line->tax();
    }
    return {money::roundCents(net), money::roundCents(tax)};
}

NetTax itemTotals(const ItemLines& lines, bool taxIncluded)
{
    double net = 0;
    double tax = 0;
    for (const auto& line : lines) {
        if (!line) {
            continue;
        }
        const NetTax s = line->split(taxIncluded);
        net += s.net;
        tax += s.tax;
    }
    // The parts are already in cents; this rounding removes the drift of adding doubles.
    return {money::roundCents(net), money::roundCents(tax)};
}

// Gives "6000 · Rent" for code 6000, or the name alone when the code is empty or reads "null".
QString accountLabelOf(const QJsonObject& row)
{
    const QString code = accountFieldText(row.value(QLatin1String("gl_code"))).trimmed();
    const QString name = accountFieldText(row.value(QLatin1String("name"))).trimmed();
    if (!code.isEmpty() && code != QLatin1String("null")) {
        return code + QStringLiteral(" · ") + name;
    }
    return name;
}
