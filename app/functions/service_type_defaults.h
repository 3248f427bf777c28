#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Chooses the service type (take-away, dine-in, ...) a sale is recorded under when the cashier
// chose none: the take-away type of the till's location. None of its calls ever fails; a
// failure is logged and gives none.
class ServiceTypeDefaults {
public:
    // The service type chosen for the current order; 0 or less, or none, means no choice.
    static inline const QString kServiceTypeKey = QStringLiteral("types_of_service_id");
    static inline const QString kLocationKey = QStringLiteral("location_id");

    // The chosen id, else ensureDefault().
    static QCoro::Task<std::optional<qint64>> effectiveServiceId();
    // The chosen id, or the take-away id after storing it as the choice, or none.
    static QCoro::Task<std::optional<qint64>> ensureDefault();
    // The take-away id of the current location (remembered per location; a remembered "none" is
    // looked up again), or none.
    static QCoro::Task<std::optional<qint64>> resolveTakeAwayId();
    // The take-away id among rows of `id` and `name`: the row whose name holds the earliest
    // pattern of the ranked list wins, the first row between equals; names about delivery or
    // dining in are skipped.
    static std::optional<qint64> pickTakeAwayId(const DbRows& rows);

    // Forgets the remembered take-away id (sign-out).
    static void forget();
};
