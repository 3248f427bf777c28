#pragma once

// A customer's statement of account: loaded once from the books (`accounting/statement`) and the
// local business and contact rows, then printed as an A4 PDF or written as a plain-text message.
// Every figure (balances, amounts due, days overdue, ageing) is the books' own; the loader only
// reads, orders and rounds them.

#include "retail/services/retail_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Every transaction of a period with its running balance ("balance_forward" on the wire), or
// what is still owed invoice by invoice ("open_item").
enum class StatementKind { allTransactions, openItems };

// One open invoice of an open-items statement.
struct StatementRow {
    QString reference; // label and number, e.g. "Invoice INV-8101"
    QDateTime date;
    double total = 0;
    double paid = 0;
    double due = 0;
    qint64 daysOverdue = 0; // rounded half away from zero
};

// One transaction of an all-transactions statement.
struct StatementEntry {
    QDateTime date;
    QString description; // label, reference and "(pay method)", e.g. "Payment 1042 (Cheque)"
    QString memo;
    double charge = 0;
    double credit = 0;
    double balance = 0; // after this transaction
};

struct StatementData {
    bool showDetails = false; // memos under the descriptions (all-transactions PDF)
    StatementKind kind = StatementKind::openItems;
    QString contactId;             // as the caller passed it
    std::optional<QDateTime> from; // all transactions only
    double openingBalance = 0;
    QList<StatementEntry> entries; // all transactions, in the books' order
    QString businessName;
    QString businessAddress; // city, state, postal code, country
    QString businessContact; // mobile · e-mail
    QString contactName;
    QString contactLine;      // the contact's mobile · e-mail
    QDateTime to;             // the statement date, as asked
    QList<StatementRow> rows; // open items, oldest first
    // 0–30 days (not yet due included), 31–60, 61–90, over 90.
    std::array<double, 4> ageing{0, 0, 0, 0};
    double amountDue = 0; // the closing balance to cents; below 0 is a credit
};

struct StatementLoadOptions {
    StatementKind kind = StatementKind::openItems;
    std::optional<QDateTime> from; // none: one year before `to` (all transactions only)
    std::optional<QDateTime> to;   // none: now
    // None: the stored `statement_show_details` for all transactions, off for open items.
    std::optional<bool> showDetails;
};

// The statement of one contact. A failure carries the books' own message (a 401 has ended the
// session by then); a server that cannot be reached reads
// "Could not build the statement — server unreachable.". A contact id that is not a whole number
// fails without a message and asks nothing. `name` is the last fallback of the printed name.
QCoro::Task<RetailResult<StatementData>> loadStatementData(QString contactId, QString name,
                                                           StatementLoadOptions options = {});

// The message shown when the books could not be reached for a statement.
extern const QString kStatementUnreachable;

struct StatementPdfOptions {
    // The statement form template to print with; 0 means none (the default look), none means
    // the one the books choose for the contact.
    std::optional<qint64> templateId;
};

// The statement as an A4 PDF. Never empty: a template that cannot be read gives the default look.
QCoro::Task<QByteArray> buildStatementPdf(StatementData data, StatementPdfOptions options = {});

// The statement as plain text for an e-mail or a chat message; every line ends with a line feed.
QString statementSummaryText(const StatementData& data);
