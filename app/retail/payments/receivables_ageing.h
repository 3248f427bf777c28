#pragma once

// The A/R ageing without a display: open invoices grouped by customer and aged from their due
// date (the invoice date moved on by its credit terms) into five buckets, the notes for customers
// whose account balance differs from their open invoices, and the shares the bar and the tiles
// show.

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

inline constexpr int kAgeBuckets = 5; // current, 1–30, 31–60, 61–90, over 90 days past due

// One contact's line of an ageing (a customer's of the receivables, a supplier's of the
// payables).
struct AgedContact {
    QString contactId; // as the document rows give it: the key of the grouping
    QString name;
    int count = 0;
    double balance = 0;
    std::array<double, kAgeBuckets> buckets{};
    std::optional<QDateTime> oldest; // the earliest document date (not due date) counted
};
using _AgedCustomer = AgedContact;

struct ContactAgeing {
    QList<AgedContact> rows; // largest balance first
    std::array<double, kAgeBuckets> buckets{};
    double total = 0;
};
using ReceivablesAgeing = ContactAgeing;

// Adds aged open amounts up by contact, keeping the contacts in the order they first appear
// until `take` sorts them by balance.
class AgeingGroups {
public:
    // The first amount of a contact names its line; later ones do not rename it.
    void add(const QString& contactId, const QString& name, double open, const QDateTime& dated,
             int bucket);
    // The lines, largest balance first (equal balances keep their order), and the totals.
    ContactAgeing take();

private:
    ContactAgeing m_out;
    QHash<QString, qsizetype> m_index;
};

// What a sale or bill row still owes: `final_total` less its `payment_lines` (a line whose
// `is_return` reads 1 gives money back and counts against them), not below 0, in cents.
double openOfRow(const QJsonObject& row);

// The due moment of an invoice dated `invoiceDate` on terms of `termsNumber` `termsType`:
// "months" moves the calendar month on at midnight (a day past the target month's end carries
// into the next one: 31 January plus one month is 3 March, 2 March in a leap year); any other
// type adds whole 24-hour days; no terms leave the invoice date.
QDateTime receivableDueDate(const QDateTime& invoiceDate, qint64 termsNumber,
                            const QString& termsType);
// Whole days from `due` to `now`, truncated toward zero.
qint64 daysPastDue(const QDateTime& due, const QDateTime& now);
// 0 at 0 days or fewer, 1 for 1–30, 2 for 31–60, 3 for 61–90, 4 above 90.
int ageBucketOf(qint64 daysPastDue);

// Groups and ages the rows of the open-invoice list at `now`. Only final, unsuspended invoices
// with at least a cent open count; those of the walk-in customer (`walkInId`) and those with a
// blank contact id never do.
ReceivablesAgeing ageReceivables(const QJsonArray& invoices, const std::optional<qint64>& walkInId,
                                 const QDateTime& now);

// One note per customer of `rows` whose account balance (contact id → balance) differs from the
// open invoices by a cent or more: the name, " +" or " −", and the difference as money.
QStringList receivablesBalanceNotes(const QList<_AgedCustomer>& rows,
                                    const QMap<QString, double>& balances);

// A bucket's share of the bar in thousandths, held between 1 and 1000; none for an empty
// bucket or a zero total.
std::optional<int> ageBarShare(double bucket, double total);
// A tile's hint: the bucket's share of the total with one decimal and "%"; "—" at a zero total.
QString ageTileHint(double bucket, double total);
