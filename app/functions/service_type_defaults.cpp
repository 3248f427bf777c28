/*
 * Finds the service type of a sale when the order has none, and writes it back as the order's
 * choice. effectiveServiceId() returns a stored positive id at once; otherwise ensureDefault()
 * asks resolveTakeAwayId(), which reads the local types_of_services table and lets
 * pickTakeAwayId() rank the names. The id found is kept in memory with the location it was found
 * under, so later orders skip the query until the location changes or forget() runs.
 */
#include "functions/service_type_defaults.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDebug>

namespace {

// The outcome of the last completed lookup. `known` separates it from the initial state, in which
// both ids are none as well.
struct Remembered {
    std::optional<qint64> takeAwayId;
    std::optional<qint64> locationId;
    bool known = false;
};

Remembered& remembered()
{
    static ResetValue<Remembered> r;
    return *r;
}

std::optional<qint64> chosenServiceId()
{
    const std::optional<qint64> chosen =
        platform::preferences().getInt(ServiceTypeDefaults::kServiceTypeKey);
    if (chosen && *chosen > 0) {
        return chosen;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> ServiceTypeDefaults::pickTakeAwayId(const DbRows& rows)
{
    static const QStringList patterns{
        QStringLiteral("take away"), QStringLiteral("takeaway"), QStringLiteral("take-away"),
        QStringLiteral("take out"),  QStringLiteral("takeout"),  QStringLiteral("take-out"),
        QStringLiteral("to go"),     QStringLiteral("togo"),     QStringLiteral("pick up"),
        QStringLiteral("pickup"),    QStringLiteral("collection"), QStringLiteral("counter")};
    // Starts one past the last rank, so whichever pattern matches first beats it.
    int bestRank = static_cast<int>(patterns.size());
    const DbRow* winner = nullptr;
    for (const DbRow& row : rows) {
        const QVariant nameValue = row.value(QStringLiteral("name"));
        const QString name = nameValue.isNull() ? QString() : nameValue.toString().toLower().trimmed();
        // Tested before the patterns, so a name such as "Takeaway delivery" is dropped although it
        // holds "takeaway".
        if (name.isEmpty() || name.contains(QLatin1String("delivery")) ||
            name.contains(QLatin1String("dine"))) {
            continue;
        }
        // Only ranks better than the best so far are tried, which keeps the first row between
        // equals. With "Counter" (11), "Pickup" (9) and "Take Out" (3) in that order, bestRank
        // goes 12, 11, 9, 3 and "Take Out" wins.
        for (int rank = 0; rank < bestRank; ++rank) {
            if (name.contains(patterns[rank])) {
                bestRank = rank;
                winner = &row;
                break;
            }
        }
    }
    if (!winner) {
        return std::nullopt;
    }
    bool ok = false;
    // Read through text, so an id held as a number or as text parses alike; one that does not
    // parse gives none instead of 0.
    const qint64 id = winner->value(QStringLiteral("id")).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> ServiceTypeDefaults::resolveTakeAwayId()
{
    const std::optional<qint64> location = platform::preferences().getInt(kLocationKey);
    const Remembered& known = remembered();
    if (known.known && known.takeAwayId && known.locationId == location) {
        co_return known.takeAwayId;
    }
    LocalDB db;
    const QString sql = QStringLiteral("SELECT id, name FROM types_of_services");
    const QVariantList noArgs;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, noArgs);
    // Nothing is remembered after a failed query, so the next call tries again.
    if (r.failed || !r.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SERVICE_TYPE] resolve failed (ignored): ") +
                                    r.error;
        co_return std::nullopt;
    }
    const std::optional<qint64> id = pickTakeAwayId(r.value);
    // Pairs the id with the location read before the query: if the location changed during the
    // wait, the next call sees a mismatch and looks up again.
    remembered() = Remembered{id, location, true};
    if (!id) {
        QStringList names;
        for (const DbRow& row : r.value) {
            names << row.value(QStringLiteral("name")).toString();
        }
        qInfo().noquote() << QStringLiteral("[SERVICE_TYPE] no take-away service type found "
                                            "among [%1] — sales will stay unspecified until one "
                                            "exists")
                                 .arg(names.join(QStringLiteral(", ")));
    }
    co_return id;
}

QCoro::Task<std::optional<qint64>> ServiceTypeDefaults::ensureDefault()
{
    if (const std::optional<qint64> chosen = chosenServiceId()) {
        co_return chosen;
    }
    const std::optional<qint64> id = co_await resolveTakeAwayId();
    if (!id) {
        co_return std::nullopt;
    }
    const bool stored = co_await platform::preferences().setInt(kServiceTypeKey, *id);
    // Without the write the order keys would lack the id the sale is recorded under, so none is
    // returned although an id was found.
    if (!stored) {
        qWarning().noquote() << QStringLiteral("[SERVICE_TYPE] ensureDefault failed (ignored): "
                                               "could not write ") +
                                    kServiceTypeKey;
        co_return std::nullopt;
    }
    qInfo().noquote() << QStringLiteral(
                             "[SERVICE_TYPE] no service type selected — defaulted to take-out "
                             "(id %1)")
                             .arg(*id);
    co_return id;
}

QCoro::Task<std::optional<qint64>> ServiceTypeDefaults::effectiveServiceId()
{
    if (const std::optional<qint64> chosen = chosenServiceId()) {
        co_return chosen;
    }
    const std::optional<qint64> id = co_await ensureDefault();
    co_return id;
}

void ServiceTypeDefaults::forget()
{
    remembered() = Remembered{};
}
