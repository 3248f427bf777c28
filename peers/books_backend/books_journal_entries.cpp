// Manual journal entries. Every entry posts into the books' ledger
// (books_ledger.*), so the trial balance and the other ledger answers include it.
//
// All answers are JSON; a success carries "success": 1, a refusal is
// {"success": false, "msg": <text>} with the status given. An id in a path is digits only.
//
// POST accounting/journal-entries   (the Idempotency-Key rule of the backend applies: the same
//   key and body answers the first answer again and posts nothing; another body under a used
//   key is a 409)
//   body: operation_date (yyyy-MM-dd), lines [{accounting_account_id, debit | credit, note,
//   contact_id, class_id, project_id, location_id}], auto_reverse, adjusting, currency,
//   exchange_rate, home_adjustment, note, ref_no.
//   Amounts are kept in cents (rounded half away from zero).
//   201 {"success": 1, "msg": "Journal entry posted.",
//        "data": {"id", "ref_no", "updated_at", "auto_reverse_on": date | null}}
//   422 with msg: a body that is not an object, a date that does not read, no lines, a line
//   without an account id, an account the chart does not hold, a negative or non-numeric
//   amount, a line with both sides or neither, debits and credits that differ.
//   With `auto_reverse` the mirror (every line's sides swapped) is posted dated the first of
//   the month after the entry's date.
//
// PUT accounting/journal-entries/<id>   body as for a create, plus expected_updated_at
//   200 {"success": 1, "msg": "Journal entry updated.", "data": {"id", "ref_no", "updated_at"}}
//   404 unknown id; 422 a journal not entered by hand, or what a create refuses; 409 when
//   `expected_updated_at` is given and is not the entry's `updated_at` (nothing changes).
//   A scheduled mirror is posted again from the new lines.
//
// POST accounting/journal-entries/<id>/auto-reverse
//   body {"clear": true} takes the scheduled mirror out; {"auto_reverse_on": yyyy-MM-dd}
//   schedules it on that day; {} on the first of the month after the entry's date.
//   200 {"success": 1, "msg", "data": {"id", "auto_reverse_on": date | null}}
//   404 unknown id; 422 a date that does not read, or a day not after the entry's date.

#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace books {

namespace {

Answer refused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

Answer ok(int status, const QJsonObject& data, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), 1},
                                            {QStringLiteral("msg"), msg},
                                            {QStringLiteral("data"), data}});
}

std::optional<QJsonObject> bodyOf(const QHttpServerRequest& request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// A number, or a number's text; none otherwise.
std::optional<double> numberOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (v.isString()) {
        bool read = false;
        const double d = v.toString().trimmed().toDouble(&read);
        if (read) {
            return d;
        }
    }
    return std::nullopt;
}

// An id above 0 from a number or digits; 0 for none (missing, null, empty text).
std::optional<int> idOf(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty())) {
        return 0;
    }
    const std::optional<double> d = numberOf(v);
    if (!d || *d != std::floor(*d) || *d < 1 || *d > 1e9) {
        return std::nullopt;
    }
    return int(*d);
}

QJsonValue dateValue(const QDate& date)
{
    return date.isValid() ? QJsonValue(date.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QDate firstOfNextMonth(const QDate& date)
{
    return QDate(date.year(), date.month(), 1).addMonths(1);
}

// The entry a body describes, checked against the chart; the refusal's text otherwise.
struct ReadEntry {
    Journal journal;
    QString error;
};

ReadEntry readEntry(const Ledger& books, const QJsonObject& body)
{
    ReadEntry read;
    Journal& j = read.journal;
    j.kind = QStringLiteral("journal");
    j.date = QDate::fromString(body.value(QStringLiteral("operation_date")).toString(),
                               QStringLiteral("yyyy-MM-dd"));
    if (!j.date.isValid()) {
        read.error = QStringLiteral("The entry date must read as yyyy-MM-dd.");
        return read;
    }
    const QJsonArray lines = body.value(QStringLiteral("lines")).toArray();
    qint64 debits = 0;
    qint64 credits = 0;
    for (const QJsonValue& value : lines) {
        const QJsonObject l = value.toObject();
        const std::optional<int> accountId = idOf(l.value(QStringLiteral("accounting_account_id")));
        if (!accountId || *accountId == 0) {
            read.error = QStringLiteral("Every line needs an account.");
            return read;
        }
        if (!books.account(*accountId)) {
            read.error = QStringLiteral("There is no account %1 in these books.").arg(*accountId);
            return read;
        }
        const QJsonValue debitValue = l.value(QStringLiteral("debit"));
        const QJsonValue creditValue = l.value(QStringLiteral("credit"));
        const std::optional<double> debit =
            debitValue.isUndefined() ? std::optional<double>(0) : numberOf(debitValue);
        const std::optional<double> credit =
            creditValue.isUndefined() ? std::optional<double>(0) : numberOf(creditValue);
        if (!debit || !credit || *debit < 0 || *credit < 0 || !std::isfinite(*debit) ||
            !std::isfinite(*credit) || *debit > 1e12 || *credit > 1e12) {
            read.error = QStringLiteral("A line's amount does not read.");
            return read;
        }
        JournalLine line;
        line.accountId = *accountId;
        line.account = books.account(*accountId)->name;
        line.debit = std::llround(*debit * 100.0);
        line.credit = std::llround(*credit * 100.0);
        if ((line.debit == 0) == (line.credit == 0)) {
            read.error = QStringLiteral("Each line is either a debit or a credit.");
            return read;
        }
        line.note = l.value(QStringLiteral("note")).toString().trimmed();
        const QJsonValue contact = l.value(QStringLiteral("contact_id"));
        line.contactId = contact.isDouble() ? QString::number(qint64(contact.toDouble()))
                                            : contact.toString().trimmed();
        line.classId = idOf(l.value(QStringLiteral("class_id"))).value_or(0);
        line.projectId = idOf(l.value(QStringLiteral("project_id"))).value_or(0);
        line.locationId = idOf(l.value(QStringLiteral("location_id"))).value_or(0);
        debits += line.debit;
        credits += line.credit;
        j.lines.append(line);
    }
    if (j.lines.size() < 2) {
        read.error = QStringLiteral("A journal needs at least two lines.");
        return read;
    }
    if (debits != credits) {
        read.error = QStringLiteral("The journal does not balance: debits %1, credits %2.")
                         .arg(double(debits) / 100.0, 0, 'f', 2)
                         .arg(double(credits) / 100.0, 0, 'f', 2);
        return read;
    }
    j.memo = body.value(QStringLiteral("note")).toString().trimmed();
    j.reference = body.value(QStringLiteral("ref_no")).toString().trimmed();
    j.adjusting = body.value(QStringLiteral("adjusting")).toBool(false);
    j.source = j.adjusting ? QStringLiteral("adjusting") : QStringLiteral("manual");
    j.currency = body.value(QStringLiteral("currency")).toString().trimmed().toUpper();
    j.homeAdjustment = body.value(QStringLiteral("home_adjustment")).toBool(false);
    j.exchangeRate = numberOf(body.value(QStringLiteral("exchange_rate"))).value_or(0);
    return read;
}

QJsonObject entryData(const Journal& j)
{
    return QJsonObject{{QStringLiteral("id"), j.id},
                       {QStringLiteral("ref_no"), j.reference},
                       {QStringLiteral("updated_at"), j.updatedAt},
                       {QStringLiteral("auto_reverse_on"), dateValue(j.autoReverseOn)}};
}

// Takes out the entry's scheduled mirror and, while it is scheduled, posts it again from the
// entry's lines on its day.
void repostMirror(Ledger& books, Journal& entry)
{
    if (entry.autoReversalId != 0) {
        books.removeJournal(entry.autoReversalId);
        entry.autoReversalId = 0;
    }
    if (!entry.autoReverseOn.isValid()) {
        return;
    }
    Journal mirror;
    mirror.kind = QStringLiteral("reversal");
    mirror.source = entry.source;
    mirror.date = entry.autoReverseOn;
    mirror.memo = QStringLiteral("Reversal of %1").arg(entry.reference);
    mirror.reference = entry.reference + QStringLiteral("-R");
    mirror.isAReversal = true;
    mirror.reversesId = entry.id;
    mirror.adjusting = entry.adjusting;
    mirror.currency = entry.currency;
    mirror.exchangeRate = entry.exchangeRate;
    mirror.homeAdjustment = entry.homeAdjustment;
    mirror.updatedAt = entry.updatedAt;
    for (JournalLine line : entry.lines) {
        std::swap(line.debit, line.credit);
        mirror.lines.append(line);
    }
    const int id = entry.id;
    const std::optional<int> posted = books.post(mirror);
    // `post` may move the journals; find the entry again by its id.
    if (Journal* again = books.journal(id); again && posted) {
        again->autoReversalId = *posted;
    }
}

} // namespace

void BooksBackend::loseJournalAnswers(int count, int delayMs)
{
    m_lostJournalAnswers = count;
    m_lostJournalDelayMs = delayMs;
}

QString BooksBackend::nextJournalVersion()
{
    // Every save gets a later stamp than the one before, even within one millisecond.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastJournalVersion.isValid() && now <= m_lastJournalVersion) {
        now = m_lastJournalVersion.addMSecs(1);
    }
    m_lastJournalVersion = now;
    return now.toString(Qt::ISODateWithMs);
}

std::optional<Answer> BooksBackend::journalEntryAnswer(const QByteArray& method,
                                                       const QString& path,
                                                       const QHttpServerRequest& request)
{
    static const QRegularExpression entryPath(
        QStringLiteral("^accounting/journal-entries/(\\d{1,9})(/auto-reverse)?$"));
    Ledger& books = ledger();

    if (path == QStringLiteral("accounting/journal-entries") && method == "POST") {
        const std::optional<QJsonObject> body = bodyOf(request);
        if (!body) {
            return refused(422, QStringLiteral("The journal entry could not be read."));
        }
        ReadEntry read = readEntry(books, *body);
        if (!read.error.isEmpty()) {
            return refused(422, read.error);
        }
        read.journal.updatedAt = nextJournalVersion();
        read.journal.idempotencyKey = QString::fromUtf8(request.value("Idempotency-Key"));
        const std::optional<int> id = books.post(read.journal);
        if (!id) {
            return refused(422, QStringLiteral("The journal entry could not be posted."));
        }
        Journal* entry = books.journal(*id);
        if (entry->reference.isEmpty()) {
            entry->reference = QStringLiteral("JE-%1").arg(*id);
        }
        if (body->value(QStringLiteral("auto_reverse")).toBool(false)) {
            entry->autoReverseOn = firstOfNextMonth(entry->date);
            repostMirror(books, *entry);
            entry = books.journal(*id);
        }
        const Answer answer = ok(201, entryData(*entry), QStringLiteral("Journal entry posted."));
        if (m_lostJournalAnswers > 0) {
            --m_lostJournalAnswers;
            return m_lostJournalDelayMs < 0 ? answer.lost() : answer.after(m_lostJournalDelayMs);
        }
        return answer;
    }

    const QRegularExpressionMatch m = entryPath.match(path);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const bool reversal = !m.captured(2).isEmpty();
    if ((reversal && method != "POST") || (!reversal && method != "PUT")) {
        return std::nullopt; // reading and deleting an entry are served elsewhere
    }
    const int id = m.captured(1).toInt();
    Journal* entry = books.journal(id);
    if (!entry) {
        return refused(404, QStringLiteral("That journal entry is not in these books any more."));
    }
    const std::optional<QJsonObject> body = bodyOf(request);
    if (!body) {
        return refused(422, QStringLiteral("The request could not be read."));
    }

    if (reversal) {
        if (body->value(QStringLiteral("clear")).toBool(false)) {
            entry->autoReverseOn = QDate();
            repostMirror(books, *entry);
            entry = books.journal(id);
            return ok(200, QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("auto_reverse_on"), QJsonValue::Null}},
                      QStringLiteral("The automatic reversal was cancelled."));
        }
        QDate on = firstOfNextMonth(entry->date);
        if (body->contains(QStringLiteral("auto_reverse_on"))) {
            on = QDate::fromString(body->value(QStringLiteral("auto_reverse_on")).toString(),
                                   QStringLiteral("yyyy-MM-dd"));
            if (!on.isValid()) {
                return refused(422, QStringLiteral("The reversal date must read as yyyy-MM-dd."));
            }
        }
        if (on <= entry->date) {
            return refused(422, QStringLiteral("The reversal must fall after the entry's date."));
        }
        entry->autoReverseOn = on;
        repostMirror(books, *entry);
        entry = books.journal(id);
        return ok(200, QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("auto_reverse_on"), dateValue(on)}},
                  QStringLiteral("The reversal is scheduled for %1.").arg(on.toString(Qt::ISODate)));
    }

    if (entry->kind != QStringLiteral("journal")) {
        return refused(422, QStringLiteral("Only an entry made by hand can be edited here."));
    }
    const QJsonValue expected = body->value(QStringLiteral("expected_updated_at"));
    if (expected.isString() && expected.toString() != entry->updatedAt) {
        return refused(409, QStringLiteral("Someone else changed this journal entry after you "
                                           "opened it. Open it again to see their changes."));
    }
    ReadEntry read = readEntry(books, *body);
    if (!read.error.isEmpty()) {
        return refused(422, read.error);
    }
    entry->date = read.journal.date;
    entry->lines = read.journal.lines;
    entry->memo = read.journal.memo;
    if (!read.journal.reference.isEmpty()) {
        entry->reference = read.journal.reference;
    }
    entry->adjusting = read.journal.adjusting;
    entry->source = read.journal.source;
    entry->currency = read.journal.currency;
    entry->exchangeRate = read.journal.exchangeRate;
    entry->homeAdjustment = read.journal.homeAdjustment;
    entry->updatedAt = nextJournalVersion();
    repostMirror(books, *entry);
    entry = books.journal(id);
    return ok(200, entryData(*entry), QStringLiteral("Journal entry updated."));
}

} // namespace books
