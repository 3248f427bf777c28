// Manual journal entries: saving one (create with its write key, or an edit that names the
// version it was made from) and scheduling or clearing its automatic reversal.
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Builds and sends manual journal entries and sets or clears their automatic reversal.
// saveJournalEntry() gets its body from journalEntryBody() and then goes one of two ways: with an
// id it sends a PUT to that entry, without one it sends a POST with the caller's key and keeps the
// new entry's id in lastJournalId. Zero or negative ids are turned away by the two refusal helpers
// before any request goes out.
QCoro::Task<RetailResult<bool>> refusedEntry()
{
    co_return RetailResult<bool>::failure(QStringLiteral("The journal entry has no valid id."));
}

QCoro::Task<RetailResult<QJsonObject>> refusedReversal()
{
    co_return RetailResult<QJsonObject>::failure(
        QStringLiteral("The journal entry has no valid id."));
}

// Missing, null or blank: the line names no location of its own.
bool hasNoLocation(const QJsonObject& line)
{
    const QJsonValue v = line.value(QStringLiteral("location_id"));
    if (v.isUndefined() || v.isNull()) {
        return true;
    }
    if (v.isString()) {
        return v.toString().isEmpty();
    }
    // A number counts as the line's own location, even 0, so the till's location does not replace
    // it.
    return false;
}

} // namespace

// Builds the same body for a create and for an edit, from its arguments alone; the till location
// is passed in, not looked up here.
QJsonObject RetailApi::journalEntryBody(const JournalEntrySave& save, qint64 tillLocationId)
{
    QJsonArray lines;
    for (const QJsonValue& value : save.lines) {
        QJsonObject line = value.toObject();
        // Only gaps are filled: with till location 3, a line without a location gets 3 and a line
        // with 5 keeps 5. A till location of 0 or less leaves the lines as they are.
        if (tillLocationId > 0 && hasNoLocation(line)) {
            line.insert(QStringLiteral("location_id"), tillLocationId);
        }
        lines.append(line);
    }
    const QString currency = save.currency.trimmed().toUpper();
    QJsonObject body;
    body.insert(QStringLiteral("operation_date"), save.operationDate);
    body.insert(QStringLiteral("lines"), lines);
    // Sent only when true, whereas adjusting and currency go out each time, the currency as empty
    // text when there is none.
    if (save.autoReverse) {
        body.insert(QStringLiteral("auto_reverse"), true);
    }
    body.insert(QStringLiteral("adjusting"), save.adjusting);
    body.insert(QStringLiteral("currency"), currency);
    // A rate goes out only with a currency, and not for a home currency adjustment even if one is
    // set. With EUR and 1.1 both are sent; with no currency, neither exchange_rate nor
    // home_adjustment is.
    if (!currency.isEmpty() && !save.homeCurrencyAdjustment && save.exchangeRate) {
        body.insert(QStringLiteral("exchange_rate"), *save.exchangeRate);
    }
    if (!currency.isEmpty()) {
        body.insert(QStringLiteral("home_adjustment"), save.homeCurrencyAdjustment);
    }
    if (!save.note.trimmed().isEmpty()) {
        body.insert(QStringLiteral("note"), save.note.trimmed());
    }
    if (!save.refNo.trimmed().isEmpty()) {
        body.insert(QStringLiteral("ref_no"), save.refNo.trimmed());
    }
    if (save.expectedUpdatedAt && !save.expectedUpdatedAt->isEmpty()) {
        body.insert(QStringLiteral("expected_updated_at"), *save.expectedUpdatedAt);
    }
    return body;
}

QCoro::Task<RetailResult<bool>> RetailApi::saveJournalEntry(JournalEntrySave save)
{
    const QJsonObject body = journalEntryBody(save, BooksSession::tillLocationId());
    if (save.id) {
        if (*save.id <= 0) {
            const RetailResult<bool> refused = co_await refusedEntry();
            co_return refused;
        }
        // Only the id's digits enter the path; an edit carries no write key.
        const QString path = QStringLiteral("accounting/journal-entries/%1").arg(*save.id);
        const QString put = QStringLiteral("PUT");
        const RetailResult<bool> updated = co_await postJson(path, body, put);
        co_return updated;
    }
    // Cleared before the post, so a failed create leaves no id from an earlier one. An edit
    // returns above and does not touch it.
    lastJournalId.reset();
    const QString path = QStringLiteral("accounting/journal-entries");
    const QString key = save.idempotencyKey;
    const QString post = QStringLiteral("POST");
    const RetailResult<QJsonObject> created = co_await postForMap(path, body, key, post);
    if (!created.ok()) {
        const QString why = created.msg().value_or(QString());
        const QString shown = why.isEmpty() ? QStringLiteral("Could not post the journal.") : why;
        co_return RetailResult<bool>::failure(shown, created.status());
    }
    const QJsonObject answer = created.data().value_or(QJsonObject());
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QJsonValue id = data.toObject().value(QStringLiteral("id"));
    bool isInteger = false;
    // The id may be text or a number. If it is missing or not an integer, such as 4.5,
    // lastJournalId stays empty and the save still succeeds, because the post itself went through.
    const qint64 newId = id.isString() ? id.toString().trimmed().toLongLong(&isInteger)
                                       : id.toVariant().toString().toLongLong(&isInteger);
    if (isInteger) {
        lastJournalId = newId;
    }
    co_return RetailResult<bool>::success(true);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::scheduleJournalReversal(qint64 id, bool clear,
                                                                          QString on)
{
    if (id <= 0) {
        const RetailResult<QJsonObject> refused = co_await refusedReversal();
        co_return refused;
    }
    // The two options are independent: clear adds its flag, a non-empty date is sent as given, and
    // with neither the body is empty.
    QJsonObject body;
    if (clear) {
        body.insert(QStringLiteral("clear"), true);
    }
    if (!on.isEmpty()) {
        body.insert(QStringLiteral("auto_reverse_on"), on);
    }
    const QString path = QStringLiteral("accounting/journal-entries/%1/auto-reverse").arg(id);
    // The verb comes after the key in the argument list, so an empty key is passed where
    // saveJournalEntry() passes its write key.
    const QString noKey;
    const QString post = QStringLiteral("POST");
    const RetailResult<QJsonObject> sent = co_await postForMap(path, body, noKey, post);
    co_return sent;
}
