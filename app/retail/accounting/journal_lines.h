#pragma once

// One line of a manual journal entry while it is typed, and the check run over all the lines
// before anything may be posted. Plain classes: the editor owns the lines and binds its fields to
// their texts; the check never changes what was typed.

#include <QList>
#include <QString>

#include <optional>

// The check's texts, in the order the check reports them.
namespace journal_lines {

inline const QString kMalformedMessage = QStringLiteral(
    "A line's amount is not a number. Use 1234.56 \u2014 a comma is a thousands separator here, "
    "never a decimal point.");
inline const QString kIncompleteMessage = QStringLiteral(
    "A line has an account without an amount, or an amount without an account.");
inline const QString kTooFewLinesMessage = QStringLiteral(
    "A journal needs at least two lines \u2014 something debited and something credited.");
inline const QString kOneSidedMessage = QStringLiteral("A journal needs both a debit and a credit.");
// "Debits exceed credits by 0.01." / "Credits exceed debits by 0.01." for a gap of `gap`.
QString gapMessage(double gap);

// The amount a typed text stands for: commas removed, trimmed, read as a decimal; unreadable,
// not finite or not above 0 gives 0 ("1,234.56" is 1234.56).
double _parse(const QString& text);
// Whether a typed text is not an acceptable amount: blank is fine; otherwise digits with
// optional thousands groups ("1,234") and an optional point followed by digits.
bool _malformed(const QString& text);
// A positive amount as the editor writes it: two decimals, a point, no separators ("1234.50").
QString amountText(double amount);
// What a typed amount counts and is sent as: `_parse` rounded to cents (10.004 is 10.00).
double centsOf(const QString& text);

} // namespace journal_lines

class JournalLineDraft {
public:
    // The constructor's named parameters, all optional: a `debit` or `credit` above 0 becomes
    // that side's text with two decimals; none, 0 or below leaves it empty.
    struct Init {
        std::optional<qint64> accountId;
        QString accountLabel;
        std::optional<qint64> contactId;
        QString contactName;
        std::optional<qint64> classId;
        std::optional<double> debit;
        std::optional<double> credit;
        QString note;
    };

    JournalLineDraft();
    explicit JournalLineDraft(Init init);

    std::optional<qint64> accountId;
    // The account's code, " · " and name, or the name alone; empty without an account.
    QString accountLabel;
    std::optional<qint64> contactId;
    QString contactName;
    std::optional<qint64> classId;
    // The texts as typed (the editor's fields write them back on every change).
    QString debitText;
    QString creditText;
    QString noteText;

    // Either side's text stands for at least a cent (`centsOf` above 0).
    bool hasAmount() const;
    // One side takes the amount with two decimals, the other side is emptied.
    void setDebit(double amount);
    void setCredit(double amount);
    // Account, name and all three texts emptied; the class stays.
    void clear();
    // The texts are released; the line is not used afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // What the line posts on each side, in cents (0 for an empty or unreadable side).
    double sentDebit() const;
    double sentCredit() const;

private:
    bool m_disposed = false;
};

// The check over the lines: the sums of the complete lines in cents, and the first problem that
// stops the entry from posting (none when it may be posted).
class JournalTotals {
public:
    static JournalTotals of(const QList<JournalLineDraft>& lines);
    static JournalTotals of(const QList<const JournalLineDraft*>& lines);

    double debits = 0;
    double credits = 0;
    std::optional<QString> message;

    // Debits minus credits in whole cents, with its sign.
    double difference() const;
    // The gap is below half a cent.
    bool isBalanced() const;
};
