/*
 * Keeps the tenders of a payment as a JSON list in one preference and converts them into payment
 * lines. cardTender and cashTender build the entries, save and load or take carry them through the
 * preference, and sellPaymentLines or portionLines turn them into lines. Sums and splits are done
 * in whole cents and converted back at the end. A save may also hold the payment pause, which
 * resume() or a timer ends; that state is shared by the whole process.
 */
#include "functions/cloud_tenders.h"

#include "functions/payment_outbox.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/gp_cloud_result.h"
#include "utils/money.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// `held` records that a save took the pause, and `timer` is the id of the pending automatic
// release.
struct TenderPause {
    bool held = false;
    std::optional<int> timer;
};

TenderPause& tenderPause()
{
    static TenderPause pause;
    return pause;
}

const bool kTenderPauseResetHook = [] {
    platform::onReset([] { tenderPause() = TenderPause{}; });
    return true;
}();

// The fallback covers an absent or null key only; a stored empty text is returned as it is.
QString tenderText(const OrderedJson& tender, QStringView key, const QString& fallback = {})
{
    const OrderedJson* v = tender.find(key);
    if (v == nullptr || v->isNull()) {
        return fallback;
    }
    return v->text();
}

QString centsWire(qint64 cents)
{
    return GpCloudResult::centsText(cents);
}

} // namespace

qint64 CloudTenders::toCents(double x)
{
    // Rounding NaN or infinity to an integer has no defined value, so both count as zero.
    if (!std::isfinite(x)) {
        return 0;
    }
    // Rounding matters because 19.99 * 100 is slightly below 1999 in binary; truncation would give
    // 1998.
    return static_cast<qint64>(std::llround(x * 100.0));
}

double CloudTenders::moneyOf(const OrderedJson& value)
{
    if (value.isNull()) {
        return 0;
    }
    return value.parseDouble().value_or(0);
}

// sellPaymentLines and portionLines read these keys by name, so a renamed key would turn up there
// as an empty field. Amount and tip are stored apart because the two methods treat the tip
// differently.
OrderedJson CloudTenders::cardTender(const GpCloudResult& r, const QString& method,
                                     const QString& reqId)
{
    OrderedJson t = OrderedJson::object();
    t.insert(QStringLiteral("kind"), QStringLiteral("card"));
    t.insert(QStringLiteral("method"), method);
    t.insert(QStringLiteral("amount"), GpCloudResult::centsText(r.approvedCents));
    t.insert(QStringLiteral("tip"), GpCloudResult::centsText(r.gratuityCents));
    t.insert(QStringLiteral("card_type"), r.cardBrand);
    t.insert(QStringLiteral("card_no"), r.maskedPan);
    t.insert(QStringLiteral("approval_code"), r.authCode);
    t.insert(QStringLiteral("trn_id"), r.trnId);
    t.insert(QStringLiteral("dvc_id"), r.dvcId);
    t.insert(QStringLiteral("req_id"), reqId);
    t.insert(QStringLiteral("entry_mode"), r.entryMode);
    t.insert(QStringLiteral("pin"), r.pinWasVerified() ? QStringLiteral("1") : QStringLiteral("0"));
    t.insert(QStringLiteral("print_json"), r.toPrintData().toJson());
    return t;
}

OrderedJson CloudTenders::cashTender(double amount)
{
    OrderedJson t = OrderedJson::object();
    t.insert(QStringLiteral("kind"), QStringLiteral("cash"));
    t.insert(QStringLiteral("method"), QStringLiteral("cash"));
    t.insert(QStringLiteral("amount"), centsWire(toCents(amount)));
    t.insert(QStringLiteral("tip"), QStringLiteral("0.00"));
    return t;
}

// An explicit choice of credit or debit wins over the card's brand. Otherwise only the brand
// "DEBIT" gives debit, so an empty choice with any other brand gives credit.
QString CloudTenders::cardMethodFor(const GpCloudResult& result, const QString& chosen)
{
    const QString c = chosen.trimmed().toLower();
    if (c == QLatin1String("credit") || c == QLatin1String("debit")) {
        return c;
    }
    if (result.cardBrand.trimmed().toUpper() == QLatin1String("DEBIT")) {
        return QStringLiteral("debit");
    }
    return QStringLiteral("credit");
}

bool CloudTenders::isCard(const OrderedJson& tender)
{
    return tenderText(tender, u"kind") == QLatin1String("card");
}

double CloudTenders::amountOf(const OrderedJson& tender)
{
    return moneyOf(tender.value(u"amount"));
}

double CloudTenders::tipOf(const OrderedJson& tender)
{
    return moneyOf(tender.value(u"tip"));
}

// Adding cents keeps binary fractions from drifting: 0.10 and 0.20 become 10 + 20 = 30 cents, then
// 0.30. Tips are not included.
double CloudTenders::paid(const List& tenders)
{
    qint64 cents = 0;
    for (const OrderedJson& t : tenders) {
        cents += toCents(amountOf(t));
    }
    return static_cast<double>(cents) / 100.0;
}

// The first tender's tip is left out. Tips of 2.00, 1.00 and 0.50 give 1.50, and a single tender
// gives 0.
double CloudTenders::extraTips(const List& tenders)
{
    if (tenders.size() < 2) {
        return 0;
    }
    qint64 cents = 0;
    for (std::size_t i = 1; i < tenders.size(); ++i) {
        cents += toCents(tipOf(tenders[i]));
    }
    return static_cast<double>(cents) / 100.0;
}

// Only the first tender's req_id is compared, and a match returns the whole list. A blank id is
// refused up front, since it would equal the missing req_id of a cash tender.
CloudTenders::List CloudTenders::forCard(const List& tenders, const QString& reqId)
{
    const QString id = reqId.trimmed();
    if (tenders.empty() || id.isEmpty()) {
        return {};
    }
    return tenderText(tenders.front(), u"req_id") == id ? tenders : List{};
}

// Blank text, broken JSON and anything but an array all read as no tenders; entries that are not
// objects are dropped.
CloudTenders::List CloudTenders::decode(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(text);
    if (!parsed || !parsed->isArray()) {
        return {};
    }
    List out;
    for (const OrderedJson& item : parsed->items()) {
        if (item.isObject()) {
            out.push_back(item);
        }
    }
    return out;
}

QCoro::Task<void> CloudTenders::save(List tenders, bool holdsPause)
{
    const QString text = OrderedJson::array(std::move(tenders)).toJson();
    if (holdsPause) {
        TenderPause& pause = tenderPause();
        // The hold and its timer are set before the co_await, so they are already in place while
        // the write is pending.
        pause.held = true;
        // The earlier timer is cancelled so that each holding save gets the full
        // kPauseReleaseSeconds; left running, it would end the new hold too soon.
        if (pause.timer) {
            platform::clock().cancel(*pause.timer);
        }
        pause.timer = platform::clock().singleShot(std::chrono::seconds(kPauseReleaseSeconds),
                                                   QCoreApplication::instance(),
                                                   [] { CloudTenders::resume(); });
    }
    co_await platform::preferences().setString(kTendersKey, text);
}

QCoro::Task<CloudTenders::List> CloudTenders::load()
{
    co_return decode(platform::preferences().getString(kTendersKey).value_or(QString()));
}

QCoro::Task<CloudTenders::List> CloudTenders::take()
{
    co_return takeFrom(platform::preferences());
}

// Reading and emptying happen without a suspension in between, so no other coroutine on this
// thread can take the same tenders. Text that decodes to no tender is left in place.
CloudTenders::List CloudTenders::takeFrom(PreferenceStore& prefs)
{
    List list = decode(prefs.getString(kTendersKey).value_or(QString()));
    if (!list.empty()) {
        // Memory changes at once; the write to disk is not waited for.
        QCoro::Task<bool> emptied = prefs.setString(kTendersKey, QString());
        Q_UNUSED(emptied);
    }
    return list;
}

// Runs both from callers and from the timer's own callback. A second call finds neither timer nor
// hold and changes nothing.
void CloudTenders::resume()
{
    TenderPause& pause = tenderPause();
    if (pause.timer) {
        platform::clock().cancel(*pause.timer);
        pause.timer.reset();
    }
    // The outbox flag is cleared only when a save here took the hold, so a pause set by other code
    // is not ended by a stray resume().
    if (pause.held) {
        pause.held = false;
        PaymentOutbox::splitInProgress = false;
    }
}

bool CloudTenders::holdsPause()
{
    return tenderPause().held;
}

CloudTenders::List CloudTenders::sellPaymentLines(const List& tenders, double surcharge)
{
    List lines;
    for (std::size_t i = 0; i < tenders.size(); ++i) {
        const OrderedJson& t = tenders[i];
        const bool card = isCard(t);
        // Cash tenders get empty text for the card fields, so their lines still carry the same
        // keys.
        const auto cardField = [&](QStringView key) {
            return card ? tenderText(t, key) : QString();
        };
        OrderedJson line = OrderedJson::object();
        // The tip is folded into the amount: 20.00 with a tip of 3.00 goes out as 23.00. No
        // separate tip key is written, unlike in portionLines.
        line.insert(QStringLiteral("amount"),
                    centsWire(toCents(amountOf(t)) + toCents(tipOf(t))));
        line.insert(QStringLiteral("method"),
                    tenderText(t, u"method", card ? QStringLiteral("credit") : QStringLiteral("cash")));
        line.insert(QStringLiteral("credit_card_no"), cardField(u"card_no"));
        line.insert(QStringLiteral("credit_card_type"), cardField(u"card_type"));
        line.insert(QStringLiteral("account_type"), cardField(u"method"));
        line.insert(QStringLiteral("approval_code"), cardField(u"approval_code"));
        line.insert(QStringLiteral("credit_transaction_id"), cardField(u"trn_id"));
        line.insert(QStringLiteral("response_id"), cardField(u"req_id"));
        line.insert(QStringLiteral("payment_response_id"), cardField(u"dvc_id"));
        line.insert(QStringLiteral("bank_account_number"),
                    card ? QStringLiteral("Global") : QString());
        line.insert(QStringLiteral("credit_method"), cardField(u"entry_mode"));
        line.insert(QStringLiteral("credit_pin"),
                    card ? tenderText(t, u"pin", QStringLiteral("0")) : QStringLiteral("0"));
        // The whole surcharge sits on the first line and the others carry zero, so adding up the
        // lines counts it once.
        line.insert(QStringLiteral("surcharge"), money::wire(i == 0 ? surcharge : 0));
        const QString printJson = cardField(u"print_json");
        if (card && !printJson.isEmpty()) {
            line.insert(QStringLiteral("credit_extra"), printJson);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Splits `total` in proportion to the amounts, in cents. A total of 10.00 over three equal amounts
// gives 3.33, 3.33 and 3.34.
QList<double> CloudTenders::allocate(const QList<double>& amounts, double total)
{
    QList<double> out;
    if (amounts.isEmpty()) {
        return out;
    }
    const qint64 a = toCents(total);
    QList<qint64> weights;
    qint64 b = 0;
    for (double x : amounts) {
        const qint64 c = toCents(x);
        // A negative amount weighs nothing, so it cannot shrink the divisor.
        const qint64 w = c > 0 ? c : 0;
        weights << w;
        b += w;
    }
    qint64 given = 0;
    for (int i = 0; i < weights.size(); ++i) {
        qint64 share = 0;
        if (i == weights.size() - 1) {
            // The last share takes whatever is left instead of its own rounded part, so the shares
            // add up to the total exactly.
            share = a - given;
        } else if (b > 0) {
            share = static_cast<qint64>(std::llround(static_cast<double>(a) *
                                                     static_cast<double>(weights[i]) /
                                                     static_cast<double>(b)));
        } else {
            // With no positive weight the split is even, rounded down to the cent, and the last
            // entry again takes the remainder.
            share = a / weights.size();
        }
        given += share;
        out << static_cast<double>(share) / 100.0;
    }
    return out;
}

CloudTenders::List CloudTenders::portionLines(const List& tenders, const QString& accountType,
                                              const QString& method, double slotAmount,
                                              const QString& cardBankAccount, double surcharge)
{
    QList<double> weights;
    for (const OrderedJson& t : tenders) {
        weights << amountOf(t);
    }
    const QList<double> amounts = allocate(weights, slotAmount);
    // Using the same weights makes the surcharge follow the amounts. Tenders of 30.00 and 10.00
    // with a slot amount of 20.00 and a surcharge of 0.60 give 15.00 and 5.00, with surcharges of
    // 0.45 and 0.15.
    const QList<double> surcharges = allocate(weights, surcharge);
    List lines;
    for (std::size_t i = 0; i < tenders.size(); ++i) {
        const OrderedJson& t = tenders[i];
        const bool card = isCard(t);
        const auto cardField = [&](QStringView key) {
            return card ? tenderText(t, key) : QString();
        };
        OrderedJson line = OrderedJson::object();
        line.insert(QStringLiteral("amount"), money::wire(amounts.value(static_cast<int>(i))));
        // Card lines take the slot's method rather than the tender's own; cash tenders stay cash
        // even in a card slot.
        line.insert(QStringLiteral("method"), card ? method : QStringLiteral("cash"));
        // The tip is passed on in full, not scaled to the slot, and is not part of the amount.
        line.insert(QStringLiteral("tip"), money::wire(tipOf(t)));
        line.insert(QStringLiteral("credit_card_no"), cardField(u"card_no"));
        line.insert(QStringLiteral("credit_card_type"), cardField(u"card_type"));
        line.insert(QStringLiteral("account_type"), card ? accountType : QString());
        line.insert(QStringLiteral("approval_code"), cardField(u"approval_code"));
        line.insert(QStringLiteral("credit_transaction_id"), cardField(u"trn_id"));
        line.insert(QStringLiteral("response_id"), cardField(u"req_id"));
        line.insert(QStringLiteral("payment_response_id"), cardField(u"dvc_id"));
        line.insert(QStringLiteral("bank_account_number"), card ? cardBankAccount : QString());
        line.insert(QStringLiteral("surcharge"), money::wire(surcharges.value(static_cast<int>(i))));
        lines.push_back(std::move(line));
    }
    return lines;
}

// Expands a split slot into one line per tender when it was paid with at least two. Entries that
// are not objects are dropped before counting, so an array of two with one such entry gives
// nullopt.
std::optional<CloudTenders::List> CloudTenders::expandSplitSlot(const OrderedJson& slot)
{
    List tenders;
    const OrderedJson& raw = slot.value(u"cloud_tenders");
    if (raw.isArray()) {
        for (const OrderedJson& item : raw.items()) {
            if (item.isObject()) {
                tenders.push_back(item);
            }
        }
    }
    if (tenders.size() < 2) {
        return std::nullopt;
    }
    const OrderedJson& accountType = slot.value(u"account_type");
    const OrderedJson& method = slot.value(u"method");
    // A slot without a method falls back to "card", and a missing or unreadable amount or
    // surcharge is split as 0.
    return portionLines(tenders, accountType.isNull() ? QString() : accountType.text(),
                        method.isNull() ? QStringLiteral("card") : method.text(),
                        moneyOf(slot.value(u"amount")), QStringLiteral("Global"),
                        moneyOf(slot.value(u"surcharge")));
}
