#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

// Prints the kitchen tickets of a held order again, from the order as the books backend holds
// it (`get-hold-sell`), every line in full and without a kitchen-display row.
class HoldKotPrint {
public:
    static inline const QString kPath = QStringLiteral("get-hold-sell");
    static constexpr std::chrono::milliseconds kTimeout{10'000};
    static inline const QString kEmptyAnswer =
        QStringLiteral("Order not found on server (empty response)");
    static inline const QString kNotFound = QStringLiteral("Order not found on server");
    static inline const QString kNoData = QStringLiteral("No order data found on server");

    // Completes once the kitchen routing has finished; answers the failure (logged as
    // "Error in holdKOT: ..."), none when the tickets went out.
    static QCoro::Task<std::optional<QString>> holdKOT(QString orderId, QPointer<QWidget> context);
};
