/*
 * Holds one set of currency lists in memory, stamped with the business it belongs to, and derives
 * codes, names and labels from it. A load goes through a shared flight, so callers that overlap
 * join one request. The getters never fetch: they first drop lists stamped for another business,
 * and until a load succeeds they give empty values or fallbacks. Rates are asked for afresh each
 * time and not kept here.
 */
#include "retail/services/business_currencies.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_values.h"

#include <QJsonObject>
#include <QJsonValue>

#include <memory>

namespace {

struct CurrencyState {
    QString home;
    QStringList active;
    QJsonArray all;
    // Set as soon as the lists are emptied for a business, so it does not show that they were
    // loaded; a non-empty home does.
    std::optional<qint64> filledFor;
    std::shared_ptr<SharedFlight> flight = std::make_shared<SharedFlight>();
};

CurrencyState& currencyState()
{
    static ResetValue<CurrencyState> state;
    return *state;
}

// Longer than the REST core's GET limit.
constexpr std::chrono::seconds kCurrencyJoinLimit{120};

// The lists of another business are never used for this one.
CurrencyState& currentCurrencies()
{
    CurrencyState& s = currencyState();
    const std::optional<qint64> bid = BooksSession::businessId();
    // Lists stamped 7 are dropped when the id reads 8 or is absent. Two absent ids compare equal
    // and keep what is there.
    if (s.filledFor != bid) {
        s.home.clear();
        s.active.clear();
        s.all = QJsonArray();
        s.filledFor = bid;
    }
    return s;
}

QCoro::Task<void> runCurrencyLoad()
{
    const std::optional<qint64> bid = BooksSession::businessId();
    const RetailResult<QJsonObject> answer = co_await RetailApi::instance().currencies();
    // The id is compared across the await, so an answer asked for under one business is not filed
    // under the next. A failure leaves the earlier lists as they were.
    if (!answer.ok() || !answer.data() || BooksSession::businessId() != bid) {
        co_return;
    }
    CurrencyState& s = currentCurrencies();
    const QJsonObject data = *answer.data();
    QString home =
        taxvalues::textOf(data.value(QStringLiteral("home"))).value_or(QString()).toUpper();
    // Checked after upper-casing, so "null" in whatever case is caught; otherwise it would pass
    // for a known home currency.
    if (home == QLatin1String("NULL")) {
        home.clear();
    }
    s.home = home;
    s.active.clear();
    for (const QJsonValue& code : data.value(QStringLiteral("active")).toArray()) {
        if (const std::optional<QString> text = taxvalues::textOf(code)) {
            s.active.append(text->toUpper());
        }
    }
    s.all = QJsonArray();
    for (const QJsonValue& entry : data.value(QStringLiteral("currencies")).toArray()) {
        if (entry.isObject()) {
            s.all.append(entry);
        }
    }
}

} // namespace

QCoro::Task<void> BusinessCurrencies::load(bool force)
{
    CurrencyState& s = currentCurrencies();
    const std::shared_ptr<SharedFlight> flight = s.flight;
    if (flight->running()) {
        co_await flight->wait(kCurrencyJoinLimit);
        // A plain caller is content with the load it joined, even if that one failed. A forced
        // caller goes on to load again, unless a load is still running after the wait.
        if (!force || flight->running()) {
            co_return;
        }
    } else if (!force && !currentCurrencies().home.isEmpty()) {
        co_return;
    }
    // Marked before the first await, so a caller that comes in meanwhile joins instead of sending
    // a second request.
    flight->begin();
    co_await runCurrencyLoad();
    flight->end();
}

QString BusinessCurrencies::home()
{
    return currentCurrencies().home;
}

QStringList BusinessCurrencies::active()
{
    const CurrencyState& s = currentCurrencies();
    if (s.active.isEmpty() && !s.home.isEmpty()) {
        return QStringList{s.home};
    }
    return s.active;
}

QJsonArray BusinessCurrencies::all()
{
    return currentCurrencies().all;
}

QString BusinessCurrencies::nameOf(const QString& code)
{
    // The code is compared as given, without trimming or upper-casing. An entry found without a
    // name gives empty text; the code itself comes back only when no entry matches.
    for (const QJsonValue& entry : currentCurrencies().all) {
        const QJsonObject o = entry.toObject();
        if (taxvalues::textOf(o.value(QStringLiteral("code"))) == code) {
            return taxvalues::textOf(o.value(QStringLiteral("name"))).value_or(QString());
        }
    }
    return code;
}

QString BusinessCurrencies::label(const QString& code)
{
    // With home "USD", " eur " gives "EUR", while "usd" and blank text both give "USD (home)".
    const QString c = code.trimmed().toUpper();
    const QString h = home();
    if (!c.isEmpty() && c != h) {
        return c;
    }
    return h.isEmpty() ? QStringLiteral("Home currency") : h + QStringLiteral(" (home)");
}

QCoro::Task<std::optional<double>> BusinessCurrencies::rateOn(QString code, QDate date)
{
    const QString c = code.trimmed().toUpper();
    if (c.isEmpty() || c == home()) {
        co_return 1.0;
    }
    const RetailResult<std::optional<QJsonObject>> answer =
        co_await RetailApi::instance().exchangeRate(c, date);
    if (answer.ok() && answer.data() && answer.data()->has_value()) {
        const std::optional<double> rate = taxvalues::numberOf(
            QJsonValue(taxvalues::textOf((**answer.data()).value(QStringLiteral("rate")))
                           .value_or(QString())));
        if (rate && *rate > 0) {
            co_return *rate;
        }
    }
    // The remembered rate is stored per currency, so it is the same whatever `date` was asked for.
    const std::optional<double> remembered = platform::preferences().getNumber(kLastRatePrefix + c);
    if (remembered && *remembered > 0) {
        co_return *remembered;
    }
    co_return std::nullopt;
}

void BusinessCurrencies::reset()
{
    // Taken without the business check, which would stamp the state again. The flight is left
    // alone, since a load under way still has to end it.
    CurrencyState& s = currencyState();
    s.home.clear();
    s.active.clear();
    s.all = QJsonArray();
    s.filledFor.reset();
}
