#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Records a cash out on the books backend as a cash expense of the till's location.
class CashOutFunction {
public:
    static inline const QString kSuccess = QStringLiteral("Transaction Successful");
    static inline const QString kError = QStringLiteral("Error Occurred");

    // What the request came to: the backend's answer text, or the failure (no answer, or a
    // status outside the 2xx range).
    struct Result {
        std::optional<QString> answer; // kSuccess (a 201) or kError (another 2xx)
        QString error;                 // set when there is no answer text
    };

    // The amount as it goes on the wire ("12.50"): a plain decimal above 0 with at most two
    // decimals; none for anything else ("1e3", "12.345", "-5", "0").
    static std::optional<QString> wireAmount(const QString& typed);

    // Sends the expense of `amount` (as typed; it must pass wireAmount) with `note`. `writeKey`
    // is the dialog's Idempotency-Key, the same for every try, so a retry after a lost answer
    // records one expense.
    static QCoro::Task<Result> cashOut(QString amount, QString note, QString writeKey);
};
