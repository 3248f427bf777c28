// The customers' and suppliers' reads of the books backend.
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QJsonObject>

namespace {

// Holds the `foreign` entries of the last balances answer, one map for each side, so that loading
// suppliers doesn't overwrite what was loaded for customers.
struct ContactForeignState {
    QMap<QString, QJsonValue> customers;
    QMap<QString, QJsonValue> suppliers;
};

ContactForeignState& contactForeignState()
{
    static ResetValue<ContactForeignState> state;
    return *state;
}

// Does two jobs with one answer: it returns the balances and, as a side effect, stores the
// `foreign` map that contactForeign hands out later.
QMap<QString, double> readContactBalances(const QJsonValue& body, bool supplier)
{
    QMap<QString, double> balances;
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    const QJsonValue map = data.toObject().value(QStringLiteral("balances"));
    if (body.isObject() && data.isObject() && map.isObject()) {
        const QJsonObject rows = map.toObject();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            // A balance that doesn't read as a number is left out, so a missing contact is not the
            // same as a balance of zero.
            if (const std::optional<double> n = taxvalues::numberOf(it.value())) {
                balances.insert(it.key(), *n);
            }
        }
    }
    QMap<QString, QJsonValue> foreign;
    const QJsonValue foreignMap = data.toObject().value(QStringLiteral("foreign"));
    if (foreignMap.isObject()) {
        const QJsonObject rows = foreignMap.toObject();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            foreign.insert(it.key(), it.value());
        }
    }
    ContactForeignState& s = contactForeignState();
    (supplier ? s.suppliers : s.customers) = foreign;
    return balances;
}

} // namespace

QCoro::Task<RetailResult<QMap<QString, double>>> RetailApi::contactBalances(bool supplier)
{
    // Customers are asked for without a `type`; only suppliers name theirs.
    std::optional<Query> query;
    if (supplier) {
        query = Query{{QStringLiteral("type"), QStringLiteral("supplier")}};
    }
    const std::function<QMap<QString, double>(const QJsonValue&)> parse =
        [supplier](const QJsonValue& body) { return readContactBalances(body, supplier); };
    const QString path = QStringLiteral("retail/contact-balances");
    RetailResult<QMap<QString, double>> result =
        co_await get<QMap<QString, double>>(path, parse, query);
    co_return result;
}

// Makes no request: it returns a copy of what the last parsed contactBalances answer for the same
// side left behind, so that call has to finish first.
QMap<QString, QJsonValue> RetailApi::contactForeign(bool supplier) const
{
    const ContactForeignState& s = contactForeignState();
    return supplier ? s.suppliers : s.customers;
}
