#pragma once

// A customer's statement of account from a receivables row: built by the books, then opened as
// a PDF, drafted as an e-mail or sent as a WhatsApp message to the customer's mobile.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

struct StatementData;

namespace customer_statement {

inline const QString kUnreachable =
    QStringLiteral("Could not build the statement — server unreachable.");
inline const QString kNoViewer = QStringLiteral("Could not open the PDF viewer.");
QString noMobileText(const QString& name);

// A column of the local contact row `contactId`, trimmed; none when there is no such row, the
// value is empty or "null", or the query fails. `column` is "mobile" or "email"; anything else
// asks nothing.
QCoro::Task<std::optional<QString>> contactField(QString contactId, QString column);

// The line under the choice dialog's title: the statement's own count and balance.
QString choiceSubtitle(const StatementData& data);

// The whole flow for one customer: right, wait, build, choice. `toast` shows a failure (red).
// Returns once the choice dialog has closed and its choice has run.
QCoro::Task<void> run(QPointer<QWidget> screen, QString contactId, QString name,
                      std::function<void(const QString&)> toast);

} // namespace customer_statement
