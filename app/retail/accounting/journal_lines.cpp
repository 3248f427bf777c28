/*
 * Turns typed amounts into cents and checks whether a set of journal lines may be posted. Drafts
 * keep the texts exactly as typed; amounts are read from them each time through centsOf, so no
 * parsed copy can go stale. JournalTotals::of walks the lines once, adds up those with both an
 * account and an amount, and leaves the first problem by priority in `message`. An unset message
 * means the entry passes.
 */
#include "retail/accounting/journal_lines.h"

#include "utils/money.h"

#include <QRegularExpression>

#include <cmath>

namespace journal_lines {

QString gapMessage(double gap)
{
    const QString size = QString::number(std::abs(gap), 'f', 2);
    return gap > 0 ? QStringLiteral("Debits exceed credits by %1.").arg(size)
                   : QStringLiteral("Credits exceed debits by %1.").arg(size);
}

double _parse(const QString& text)
{
    QString t = text;
    // Commas go wherever they stand, so "12,5" reads as 125 here. _malformed rejects that text,
    // and the check reports it before looking at the sums.
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || !(v > 0)) {
        return 0;
    }
    return v;
}

bool _malformed(const QString& text)
{
    // Either proper thousands groups or plain digits. "1,234.56" and "1234.5" pass; "12,34", ".5"
    // and "5." do not, nor does a sign.
    static const QRegularExpression accepted(
        QStringLiteral("^[0-9]{1,3}(,[0-9]{3})*(\\.[0-9]+)?$|^[0-9]+(\\.[0-9]+)?$"));
    const QString t = text.trimmed();
    return !t.isEmpty() && !accepted.match(t).hasMatch();
}

QString amountText(double amount)
{
    return QString::number(amount, 'f', 2);
}

double centsOf(const QString& text)
{
    return money::roundCents(_parse(text));
}

} // namespace journal_lines

using namespace journal_lines;

JournalLineDraft::JournalLineDraft() = default;

JournalLineDraft::JournalLineDraft(Init init)
    : accountId(init.accountId),
      accountLabel(std::move(init.accountLabel)),
      contactId(init.contactId),
      contactName(std::move(init.contactName)),
      classId(init.classId),
      noteText(std::move(init.note))
{
    if (init.debit && *init.debit > 0) {
        debitText = amountText(*init.debit);
    }
    if (init.credit && *init.credit > 0) {
        creditText = amountText(*init.credit);
    }
}

bool JournalLineDraft::hasAmount() const
{
    // An amount below half a cent is sent as nothing, so it is no amount.
    return sentDebit() > 0 || sentCredit() > 0;
}

void JournalLineDraft::setDebit(double amount)
{
    debitText = amountText(amount);
    creditText.clear();
}

void JournalLineDraft::setCredit(double amount)
{
    creditText = amountText(amount);
    debitText.clear();
}

void JournalLineDraft::clear()
{
    accountId.reset();
    contactId.reset();
    accountLabel.clear();
    contactName.clear();
    debitText.clear();
    creditText.clear();
    noteText.clear();
}

void JournalLineDraft::dispose()
{
    debitText = QString();
    creditText = QString();
    noteText = QString();
    m_disposed = true;
}

double JournalLineDraft::sentDebit() const
{
    return centsOf(debitText);
}

double JournalLineDraft::sentCredit() const
{
    return centsOf(creditText);
}

JournalTotals JournalTotals::of(const QList<JournalLineDraft>& lines)
{
    QList<const JournalLineDraft*> pointers;
    pointers.reserve(lines.size());
    for (const JournalLineDraft& line : lines) {
        // The pointers lead into the caller's list and are used only during this call.
        pointers.append(&line);
    }
    return of(pointers);
}

JournalTotals JournalTotals::of(const QList<const JournalLineDraft*>& lines)
{
    bool malformed = false;
    bool incomplete = false;
    int complete = 0;
    double debitSum = 0;
    double creditSum = 0;
    for (const JournalLineDraft* line : lines) {
        if (!line) {
            continue;
        }
        // Tested on every line, with or without an account, so a stray text on an otherwise empty
        // line also stops the entry.
        if (_malformed(line->debitText) || _malformed(line->creditText)) {
            malformed = true;
        }
        const bool hasAccount = line->accountId.has_value();
        const bool hasAmount = line->hasAmount();
        if (hasAccount && hasAmount) {
            ++complete;
            // Each line counts as it is sent: in whole cents.
            debitSum += line->sentDebit();
            creditSum += line->sentCredit();
        } else if (hasAccount != hasAmount) {
            // Exactly one of the two is present. A line with neither is passed over, so spare
            // blank lines do no harm.
            incomplete = true;
        }
    }
    JournalTotals totals;
    // Rounding the sum sheds what binary fractions add: 0.1 + 0.2 gives 0.30000000000000004, which
    // becomes 0.30.
    totals.debits = money::roundCents(debitSum);
    totals.credits = money::roundCents(creditSum);
    const double gap = money::roundCents(totals.debits - totals.credits);
    // The order sets what the user sees first. Unreadable or incomplete lines come before the
    // sums, since those leave such lines out or misread them.
    if (malformed) {
        totals.message = kMalformedMessage;
    } else if (incomplete) {
        totals.message = kIncompleteMessage;
    } else if (complete < 2) {
        totals.message = kTooFewLinesMessage;
    } else if (!(totals.debits > 0) || !(totals.credits > 0)) {
        totals.message = kOneSidedMessage;
    } else if (std::abs(gap) > 0.005) {
        totals.message = gapMessage(gap);
    }
    return totals;
}

double JournalTotals::difference() const
{
    return money::roundCents(debits - credits);
}

bool JournalTotals::isBalanced() const
{
    return std::abs(difference()) < 0.005;
}
