#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// A customer's credit limit and how much of it is in use, shown beside the customer in the
// sales editor.
class CreditPosition {
public:
    std::optional<double> limit;
    double used = 0;
    std::optional<double> available;
    bool isWalkIn = false;

    // Asks the backend; `excludeTransactionId` is the invoice under correction, whose own amount
    // does not count. None for an empty contact id or an answer without data.
    static QCoro::Task<std::optional<CreditPosition>> load(QString contactId,
                                                           std::optional<qint64> excludeTransactionId);
    static CreditPosition _from(const QJsonObject& map);
    // The used part of the limit, 0…1.
    double fraction() const;
};
