/*
 * Reads the company preferences from the backend once and answers every later question from that
 * copy. The state lives in one shared object: load() fills it, the getters read it without loading
 * anything, and forget() replaces it. A caller that needs values must therefore await load()
 * first; until it succeeds the getters give empty or no values.
 */
#include "retail/qb/qb_prefs.h"

#include "platform/reset_value.h"
#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_values.h"

#include <chrono>
#include <functional>
#include <memory>

namespace {

struct QbPrefsState {
    bool loaded = false;
    QJsonObject values;
    // Shared so that a waiter still holds it when forget() replaces the state.
    std::shared_ptr<SharedFlight> flight = std::make_shared<SharedFlight>();
    // Goes up with each forget(), so that load() can tell whether its answer still belongs to the
    // current state.
    quint64 generation = 0;
};

QbPrefsState& qbPrefsState()
{
    static ResetValue<QbPrefsState> state;
    return *state;
}

// Long enough for any load to end: the REST core's own limit bounds the request.
constexpr std::chrono::seconds kQbPrefsJoinLimit{60};

std::optional<qint64> qbPrefsAccount(const char* key)
{
    const std::optional<qint64> id =
        taxvalues::idOf(qbPrefsState().values.value(QLatin1String(key)));
    if (!id || *id < 1) {
        return std::nullopt;
    }
    return id;
}

} // namespace

QCoro::Task<void> QbPrefs::load()
{
    if (qbPrefsState().loaded) {
        co_return;
    }
    // Held locally because forget() puts a new flight into the state; the end() below must reach
    // the flight that was begun here.
    const std::shared_ptr<SharedFlight> flight = qbPrefsState().flight;
    if (flight->running()) {
        co_await flight->wait(kQbPrefsJoinLimit);
        co_return;
    }
    flight->begin();
    const quint64 generation = qbPrefsState().generation;
    const QString path = QStringLiteral("qb/preferences");
    const std::function<QJsonObject(const QJsonValue&)> read = &RetailApi::asMap;
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().get<QJsonObject>(path, read);
    // A sign-out while the request ran leaves its answer unused.
    if (answer.ok() && answer.data() && generation == qbPrefsState().generation) {
        qbPrefsState().values = *answer.data();
        qbPrefsState().loaded = true;
    }
    // Reached after a failed or unused answer too, otherwise later callers would find the flight
    // still running.
    flight->end();
}

bool QbPrefs::loaded()
{
    return qbPrefsState().loaded;
}

QJsonObject QbPrefs::values()
{
    return qbPrefsState().values;
}

std::optional<qint64> QbPrefs::customerDiscountAccount()
{
    return qbPrefsAccount("default_customer_discount_account_id");
}

std::optional<qint64> QbPrefs::vendorDiscountAccount()
{
    return qbPrefsAccount("default_discount_account_id");
}

std::optional<qint64> QbPrefs::billPaymentAccount()
{
    return qbPrefsAccount("default_bill_payment_account_id");
}

void QbPrefs::forget()
{
    QbPrefsState& state = qbPrefsState();
    // The count is carried over the reset. Starting again at 0 could let an old request's
    // generation match and store its answer.
    const quint64 generation = state.generation + 1;
    state = QbPrefsState{};
    state.generation = generation;
}

QString QbPrefs::str(const QString& key)
{
    if (!qbPrefsState().loaded) {
        return {};
    }
    return cleanedText(qbPrefsState().values.value(key).toVariant());
}

bool QbPrefs::cashBasis()
{
    return str(QStringLiteral("report_basis")) == QLatin1String("cash");
}
