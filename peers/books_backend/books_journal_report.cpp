// The stand-in's journal report, and reversing and deleting a manual journal, computed from the
// journals the books hold. Shapes:
//
// GET accounting/journal-report?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd[&source=…]&per_page=N
// GET accounting/journal-report?journal_id=N&per_page=10
//   200 {"success": 1, "data": {"start_date", "end_date", "source", "per_page", "truncated",
//        "entry_count", "unbalanced_entries", "total_debits", "total_credits",
//        "entries": [{"id", "reference", "date", "source", "transaction_id" (documents only),
//                     "adjusting", "note", "balanced", "reversed", "is_a_reversal",
//                     "auto_reverse_on" (or null), "debit", "credit",
//                     "lines": [{"gl_code" (or null), "account", "account_name",
//                                "accounting_account_id", "type", "amount", "debit" | "credit",
//                                "note", "contact_id", "contact_name"}]}]}}
//   Entries of the period by date, then id; `source` is "manual" for a manual journal, "bank"
//   for a bank journal, otherwise the kind of journal a document posted. Filters: "auto" (a
//   document's journals), "manual", "bank", "adjusting"; no `source` (or "all") keeps every
//   one. At most `per_page` entries (1 to 500, 200 when missing or unreadable) come back, and
//   `truncated` says more were left out; counts and totals are the whole period's. By
//   `journal_id` the answer holds that one journal whatever its date (none when unknown).
//   422 for a missing or unreadable date or a start after the end.
//
// POST accounting/journal-entries/<id>/reverse {"reversal_date": "yyyy-MM-dd"}
//   200 {"success": 1, "msg", "data": {"id": the contra's id}}: a contra journal (debits and
//   credits swapped) on that date, marked `is_a_reversal`; the original is marked `reversed`.
//   404 for an unknown journal (the id is digits only), 422 with a `msg` for an unreadable date,
//   a journal a document posted, or one already reversed or itself a contra.
//
// DELETE accounting/journal-entries/<id>
//   200 {"success": true}: the manual journal leaves the books. 404 unknown, 422 for a journal a
//   document posted.

#include "books_backend.h"
#include "books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace books {

namespace {

Answer journalRefused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

std::optional<QDate> journalDay(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!shape.match(text).hasMatch() || !d.isValid()) {
        return std::nullopt;
    }
    return d;
}

QString centsText(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// Entered by hand: a manual journal (adjusting or not) and the mirrors and contras of one.
bool manualJournal(const Journal& j)
{
    if (!j.source.isEmpty()) {
        return j.source == QStringLiteral("manual") || j.source == QStringLiteral("adjusting");
    }
    return j.kind == QStringLiteral("journal");
}

bool bankJournal(const Journal& j)
{
    return j.source == QStringLiteral("bank") || j.kind == QStringLiteral("bank");
}

bool fromDocument(const Journal& j)
{
    return j.saleId != 0 || (!manualJournal(j) && !bankJournal(j));
}

// What the entry's Source column says: "manual" for a hand-made entry (an adjusting one too).
QString sourceOf(const Journal& j)
{
    if (manualJournal(j)) {
        return QStringLiteral("manual");
    }
    if (bankJournal(j)) {
        return QStringLiteral("bank");
    }
    return j.source.isEmpty() || j.source == QStringLiteral("auto") ? j.kind : j.source;
}

bool reversedJournal(const Journal& j)
{
    return j.reversed || j.reversedById != 0;
}

bool passes(const Journal& j, const QString& source)
{
    if (source.isEmpty() || source == QStringLiteral("all")) {
        return true;
    }
    if (source == QStringLiteral("auto")) {
        return fromDocument(j);
    }
    if (source == QStringLiteral("manual")) {
        return manualJournal(j);
    }
    if (source == QStringLiteral("bank")) {
        return bankJournal(j);
    }
    if (source == QStringLiteral("adjusting")) {
        return j.adjusting;
    }
    return false;
}

QJsonObject entryOf(const Ledger& books, const Journal& j)
{
    qint64 debits = 0;
    qint64 credits = 0;
    QJsonArray lines;
    for (const JournalLine& line : j.lines) {
        debits += line.debit;
        credits += line.credit;
        const Account* account = books.account(line.accountId);
        const QString name = account ? account->name : line.account;
        const bool debit = line.debit != 0;
        const qint64 amount = debit ? line.debit : line.credit;
        QJsonObject l{{QStringLiteral("gl_code"),
                       account && !account->code.isEmpty() ? QJsonValue(account->code) : QJsonValue()},
                      {QStringLiteral("account"), name},
                      {QStringLiteral("account_name"), name},
                      {QStringLiteral("accounting_account_id"), line.accountId},
                      {QStringLiteral("type"), debit ? QStringLiteral("debit") : QStringLiteral("credit")},
                      {QStringLiteral("amount"), centsText(amount)},
                      {debit ? QStringLiteral("debit") : QStringLiteral("credit"), centsText(amount)},
                      {QStringLiteral("note"), line.note}};
        if (!line.contactId.isEmpty()) {
            l.insert(QStringLiteral("contact_id"), line.contactId);
        }
        if (line.classId != 0) {
            l.insert(QStringLiteral("class_id"), line.classId);
        }
        if (line.projectId != 0) {
            l.insert(QStringLiteral("project_id"), line.projectId);
        }
        lines.append(l);
    }
    QJsonObject e{{QStringLiteral("id"), j.id},
                  {QStringLiteral("reference"),
                   j.reference.isEmpty() ? QStringLiteral("JE-%1").arg(j.id) : j.reference},
                  {QStringLiteral("date"), j.date.isValid() ? j.date.toString(Qt::ISODate) : QString()},
                  {QStringLiteral("source"), sourceOf(j)},
                  {QStringLiteral("adjusting"), j.adjusting},
                  {QStringLiteral("note"), j.memo},
                  {QStringLiteral("balanced"), debits == credits},
                  {QStringLiteral("reversed"), reversedJournal(j)},
                  {QStringLiteral("is_a_reversal"), j.isAReversal},
                  {QStringLiteral("auto_reverse_on"),
                   j.autoReverseOn.isValid() ? QJsonValue(j.autoReverseOn.toString(Qt::ISODate))
                                             : QJsonValue()},
                  {QStringLiteral("debit"), centsText(debits)},
                  {QStringLiteral("credit"), centsText(credits)},
                  {QStringLiteral("lines"), lines}};
    if (j.saleId != 0) {
        e.insert(QStringLiteral("transaction_id"), j.saleId);
    }
    return e;
}

} // namespace

std::optional<Answer> BooksBackend::journalReportAnswer(const QByteArray& method,
                                                        const QString& path,
                                                        const QHttpServerRequest& request)
{
    static const QRegularExpression entryPath(
        QStringLiteral("^accounting/journal-entries/([^/]*)(/reverse)?$"));
    if (method == "GET" && path == QStringLiteral("accounting/journal-report")) {
        return journalReport(request.query());
    }
    const QRegularExpressionMatch m = entryPath.match(path);
    const bool reverse = m.hasMatch() && !m.captured(2).isEmpty();
    if (!m.hasMatch() || (reverse ? method != "POST" : method != "DELETE")) {
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    const QString idText = m.captured(1);
    Ledger& books = ledger();
    const int id = digits.match(idText).hasMatch() ? idText.toInt() : 0;
    Journal* journal = books.journal(id);
    if (!journal) {
        return journalRefused(404, QStringLiteral("That journal entry is not in these books any more."));
    }
    if (fromDocument(*journal)) {
        return journalRefused(422, QStringLiteral("This entry came from a document; correct the "
                                                  "document instead."));
    }
    if (!reverse) {
        // A scheduled mirror goes with the entry.
        const int mirror = journal->autoReversalId;
        books.removeJournal(id);
        if (mirror != 0) {
            books.removeJournal(mirror);
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const std::optional<QDate> on = journalDay(body.value(QStringLiteral("reversal_date")).toString());
    if (!on) {
        return journalRefused(422, QStringLiteral("Give reversal_date as yyyy-MM-dd."));
    }
    if (reversedJournal(*journal) || journal->isAReversal) {
        return journalRefused(422, QStringLiteral("This entry has already been reversed."));
    }
    Journal contra;
    contra.kind = QStringLiteral("reversal");
    contra.source = journal->source.isEmpty() ? QStringLiteral("manual") : journal->source;
    contra.date = *on;
    const QString reference = journal->reference.isEmpty() ? QStringLiteral("JE-%1").arg(id)
                                                           : journal->reference;
    contra.reference = reference + QStringLiteral("-REV");
    contra.memo = QStringLiteral("Reversal of ") + reference;
    contra.isAReversal = true;
    contra.reversesId = id;
    contra.adjusting = journal->adjusting;
    contra.currency = journal->currency;
    contra.exchangeRate = journal->exchangeRate;
    contra.homeAdjustment = journal->homeAdjustment;
    for (JournalLine line : journal->lines) {
        std::swap(line.debit, line.credit);
        contra.lines.append(line);
    }
    const std::optional<int> posted = books.post(contra);
    if (!posted) {
        return journalRefused(422, QStringLiteral("The contra entry could not be posted."));
    }
    // Posting may move the journals: find the original again.
    if (Journal* original = books.journal(id)) {
        original->reversed = true;
        original->reversedById = *posted;
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), QStringLiteral("Reversed.")},
                                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), *posted}}}});
}

Answer BooksBackend::journalReport(const QUrlQuery& query) const
{
    bool perPageRead = false;
    int perPage = query.queryItemValue(QStringLiteral("per_page")).toInt(&perPageRead);
    perPage = perPageRead ? std::clamp(perPage, 1, 500) : 200;
    const QString source = query.queryItemValue(QStringLiteral("source"));
    const Ledger& books = ledger();
    QList<const Journal*> chosen;
    std::optional<QDate> start;
    std::optional<QDate> end;
    if (query.hasQueryItem(QStringLiteral("journal_id"))) {
        const QString wanted = query.queryItemValue(QStringLiteral("journal_id"));
        for (const Journal& j : books.journals()) {
            if (QString::number(j.id) == wanted) {
                chosen.append(&j);
            }
        }
    } else {
        start = journalDay(query.queryItemValue(QStringLiteral("start_date")));
        end = journalDay(query.queryItemValue(QStringLiteral("end_date")));
        if (!start || !end || *start > *end) {
            return journalRefused(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, "
                                                      "the start not after the end."));
        }
        for (const Journal& j : books.journals()) {
            if (j.date.isValid() && j.date >= *start && j.date <= *end && passes(j, source)) {
                chosen.append(&j);
            }
        }
        std::stable_sort(chosen.begin(), chosen.end(), [](const Journal* a, const Journal* b) {
            return a->date != b->date ? a->date < b->date : a->id < b->id;
        });
    }
    QJsonArray entries;
    int unbalanced = 0;
    qint64 debits = 0;
    qint64 credits = 0;
    for (const Journal* j : chosen) {
        const QJsonObject e = entryOf(books, *j);
        unbalanced += e.value(QStringLiteral("balanced")).toBool() ? 0 : 1;
        for (const JournalLine& line : j->lines) {
            debits += line.debit;
            credits += line.credit;
        }
        if (entries.size() < perPage) {
            entries.append(e);
        }
    }
    const QJsonObject data{
        {QStringLiteral("start_date"), start ? start->toString(Qt::ISODate) : QString()},
        {QStringLiteral("end_date"), end ? end->toString(Qt::ISODate) : QString()},
        {QStringLiteral("source"), source.isEmpty() ? QStringLiteral("all") : source},
        {QStringLiteral("per_page"), perPage},
        {QStringLiteral("truncated"), chosen.size() > entries.size()},
        {QStringLiteral("entry_count"), int(chosen.size())},
        {QStringLiteral("unbalanced_entries"), unbalanced},
        {QStringLiteral("total_debits"), centsText(debits)},
        {QStringLiteral("total_credits"), centsText(credits)},
        {QStringLiteral("entries"), entries}};
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

} // namespace books
