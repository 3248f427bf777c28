// The ledger routes: the chart of accounts and its maintenance, the account types, the trial
// balance and the ledger health (shapes in books_accounting.h). Every figure is read from the
// journals of the books.
#include "books_backend/books_accounting.h"
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace books {

namespace {

// The failure flag is the JSON boolean false, while ok() writes the number 1, so the two outcomes
// differ in type as well as in value.
Answer refused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

Answer ok(int status, const QJsonValue& data, const QString& msg = {})
{
    // The books answer a success as `success` 1, which is what the program's writes look for.
    QJsonObject body{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}};
    if (!msg.isEmpty()) {
        body.insert(QStringLiteral("msg"), msg);
    }
    return Answer::json(status, body);
}

// Sums and comparisons in these routes stay in whole cents; the division happens only as a figure
// goes into an answer or a note, so rounding in a double cannot upset a balance check. 12550 cents
// leaves as 125.5.
double money(qint64 cents)
{
    return double(cents) / 100.0;
}

QString textOf(const QJsonValue& v)
{
    // A code typed as digits may arrive as a JSON number: 1010 becomes "1010", with no trailing
    // decimals. Booleans, arrays, objects and null end as empty text, which the callers treat as
    // missing or invalid.
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return v.isString() ? v.toString().trimmed() : QString();
}

// An integer id from a JSON number or digits; none for null, an empty text or anything else.
std::optional<int> intOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A fraction such as 12.5 is refused rather than cut to 12, and the bound of 1e9 keeps the
        // cast inside the range of an int.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) <= 1e9) {
            return int(d);
        }
        return std::nullopt;
    }
    bool read = false;
    // toInt fails on empty text, so null and blank values end as no id instead of 0.
    const int n = textOf(v).toInt(&read);
    return read ? std::optional<int>(n) : std::nullopt;
}

// Tells "nothing chosen" apart from "chosen but unreadable": a blank string counts as none, while
// 0 or "abc" does not and goes on to be validated and refused or accepted by the caller.
bool isNone(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty());
}

std::optional<QDate> dateOf(const QString& text)
{
    // The parse also rejects dates that do not exist, so 2023-02-30 gives no value just as empty
    // text does.
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QJsonObject> bodyOf(const QHttpServerRequest& request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    // Valid JSON that is not an object, such as an array, is treated like a parse error; callers
    // turn the empty result into a 422.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// An account's own balance in its natural sign.
qint64 naturalBalance(const Ledger& ledger, const Account& a)
{
    // The raw figure is debits less credits. A liability holding 50.00 has a raw balance of -5000
    // cents and comes back as 5000; an asset's figure passes through unchanged.
    const qint64 raw = ledger.balanceOf(a.id);
    return a.debitNatural() ? raw : -raw;
}

// The account and every account below it (a self-parented account is below nothing but itself).
QSet<int> withDescendants(const Ledger& ledger, int id)
{
    QSet<int> found{id};
    bool grew = true;
    // Passes over the chart repeat until one adds nothing, so the result does not depend on
    // parents being listed before their children. If 3 sits under 2 and 2 under 1 but 3 is listed
    // first, the first pass finds 2 and the second finds 3.
    while (grew) {
        grew = false;
        for (const Account& a : ledger.accounts()) {
            // Skipping ids already found is what ends the loop when an account names itself or a
            // chain of parents closes on itself.
            if (a.parentId && found.contains(*a.parentId) && !found.contains(a.id)) {
                found.insert(a.id);
                grew = true;
            }
        }
    }
    return found;
}

// Unset optional values go out as null, except a missing sub-type key, which goes out as empty
// text. The balances flag lets a caller leave out both figures, and with them the walk over the
// sub-accounts.
QJsonObject rowOf(const Ledger& ledger, const Account& a, bool balances)
{
    const std::optional<SubType> sub = subTypeById(a.subTypeId);
    const std::optional<DetailType> detail = detailTypeById(a.detailTypeId);
    QJsonObject row{
        {QStringLiteral("id"), a.id},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("gl_code"), a.code.isEmpty() ? QJsonValue() : QJsonValue(a.code)},
        {QStringLiteral("account_primary_type"), a.primaryType},
        {QStringLiteral("account_sub_type_id"), a.subTypeId},
        {QStringLiteral("sub_type"), sub ? sub->key : QString()},
        {QStringLiteral("detail_type_id"), detail ? QJsonValue(detail->id) : QJsonValue()},
        {QStringLiteral("detail_type"), detail ? QJsonValue(detail->key) : QJsonValue()},
        {QStringLiteral("parent_account_id"), a.parentId ? QJsonValue(*a.parentId) : QJsonValue()},
        {QStringLiteral("status"),
         a.active ? QStringLiteral("active") : QStringLiteral("deactivated")},
        {QStringLiteral("system_key"), a.systemKey.isEmpty() ? QJsonValue() : QJsonValue(a.systemKey)},
        {QStringLiteral("currency_code"), a.currencyCode},
        {QStringLiteral("default_tax_rate_id"),
         a.defaultTaxRateId ? QJsonValue(*a.defaultTaxRateId) : QJsonValue()},
        {QStringLiteral("description"), a.description},
    };
    if (balances) {
        qint64 total = 0;
        // The set includes the account itself, so its own balance is already in the total. With
        // 100.00 of its own and 25.50 in a sub-account, balance is 100 and balance_total is 125.5.
        for (const int id : withDescendants(ledger, a.id)) {
            if (const Account* below = ledger.account(id)) {
                total += naturalBalance(ledger, *below);
            }
        }
        row.insert(QStringLiteral("balance"), money(naturalBalance(ledger, a)));
        row.insert(QStringLiteral("balance_total"), money(total));
    }
    return row;
}

// The fields create and update share, read into `a`; a refusal's message when one does not read.
std::optional<QString> readAccountFields(const Ledger& ledger, const QJsonObject& body, Account& a,
                                         bool update)
{
    // This test recurs for most fields: on create a missing key is read as empty, so a required
    // one is refused, while on update a missing key leaves the stored value alone.
    if (!update || body.contains(QStringLiteral("name"))) {
        const QString name = textOf(body.value(QStringLiteral("name")));
        if (name.isEmpty()) {
            return QStringLiteral("Give the account a name.");
        }
        const Account* same = ledger.accountNamed(name);
        // The id test lets an account keep its own name or change only its letter case. The name
        // is compared again here, so a match from the lookup counts only if the two names are
        // equal apart from case.
        if (same && same->id != a.id && same->name.compare(name, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("An account named “%1” already exists.").arg(name);
        }
        a.name = name;
    }
    if (!update || body.contains(QStringLiteral("account_sub_type_id"))) {
        const std::optional<int> subId = intOf(body.value(QStringLiteral("account_sub_type_id")));
        const std::optional<SubType> sub = subId ? subTypeById(*subId) : std::nullopt;
        // The primary type is not read in this function, so the caller must have set it in `a`
        // beforehand. On update it is the stored one, which means an edit cannot move an account
        // to another primary type.
        if (!sub || sub->primaryType != a.primaryType) {
            return QStringLiteral("Choose a sub-type of this account type.");
        }
        a.subTypeId = sub->id;
    }
    // The account form sends the detail type and the parent only when chosen.
    a.detailTypeId = 0;
    // This has to follow the sub-type step, since the detail type is checked against the sub-type
    // just settled. Changing the sub-type without sending a detail type leaves none, so no detail
    // of the former sub-type lingers.
    if (const QJsonValue v = body.value(QStringLiteral("detail_type_id")); !isNone(v)) {
        const std::optional<int> id = intOf(v);
        const std::optional<DetailType> detail = id ? detailTypeById(*id) : std::nullopt;
        if (!detail || detail->subTypeId != a.subTypeId) {
            return QStringLiteral("Choose a detail type of this sub-type.");
        }
        a.detailTypeId = detail->id;
    }
    a.parentId.reset();
    if (const QJsonValue v = body.value(QStringLiteral("parent_account_id")); !isNone(v)) {
        const std::optional<int> id = intOf(v);
        const Account* parent = id ? ledger.account(*id) : nullptr;
        if (!parent || parent->primaryType != a.primaryType) {
            return QStringLiteral("The parent must be an account of the same type.");
        }
        // Prevents a loop in the tree. If account 2 sits under 1, asking to put 1 under 2 finds 2
        // in the set {1, 2} and is refused. An id of 0 marks an account not yet added, which has
        // nothing below it.
        if (a.id != 0 && withDescendants(ledger, a.id).contains(parent->id)) {
            return QStringLiteral("An account cannot sit under itself or one of its sub-accounts.");
        }
        a.parentId = parent->id;
    }
    if (!update || body.contains(QStringLiteral("gl_code"))) {
        a.code = textOf(body.value(QStringLiteral("gl_code")));
    }
    if (!update || body.contains(QStringLiteral("description"))) {
        a.description = textOf(body.value(QStringLiteral("description")));
    }
    if (!update || body.contains(QStringLiteral("default_tax_rate_id"))) {
        const QJsonValue v = body.value(QStringLiteral("default_tax_rate_id"));
        // Blank and null clear the tax rate. A value that is present but not an integer also reads
        // as no id, so the next test is needed to refuse it instead of silently clearing the rate.
        a.defaultTaxRateId = isNone(v) ? std::nullopt : intOf(v);
        if (!isNone(v) && !a.defaultTaxRateId) {
            return QStringLiteral("The usual tax is not a tax rate id.");
        }
    }
    // Unlike the fields above, a missing currency is left as it stands on create too. Empty text
    // is accepted and stands for the home currency.
    if (body.contains(QStringLiteral("currency_code"))) {
        const QString code = textOf(body.value(QStringLiteral("currency_code"))).toUpper();
        static const QRegularExpression threeLetters(QStringLiteral("^[A-Z]{3}$"));
        if (!code.isEmpty() && !threeLetters.match(code).hasMatch()) {
            return QStringLiteral("“%1” is not a currency code.").arg(code);
        }
        // The comparison uses the upper-cased code, so a form that sends back "usd" for an account
        // already in "USD" is not taken for a change and passes even when entries exist.
        if (code != a.currencyCode && a.id != 0 && ledger.hasPostings(a.id)) {
            return QStringLiteral("The currency cannot change once the account has entries.");
        }
        a.currencyCode = code;
    }
    return std::nullopt;
}

QJsonArray idNames(const QList<std::pair<int, QString>>& items)
{
    QJsonArray out;
    for (const auto& [id, name] : items) {
        out.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    }
    return out;
}

// What the health check finds in the books.
QJsonObject healthOf(const Ledger& books)
{
    // An id of 0 is taken below to mean that the chart has no receivable account.
    const int receivable = books.systemAccountId(QStringLiteral("accounts_receivable"));
    // What each sale's live journal says it is owed.
    QHash<qint64, qint64> posted;
    // Kept apart from `posted` because a sale's journal may have no receivable line. Such a sale
    // still counts as journalled and is then compared as having posted 0.
    QSet<qint64> journalled;
    qint64 legacy = 0;
    for (const Journal& j : books.journals()) {
        if (j.kind == QLatin1String("legacy")) {
            legacy += j.lines.size();
        }
        // A reversed journal no longer speaks for its sale, so a sale whose only journal was
        // reversed is reported as unposted.
        if (j.kind != QLatin1String("sale") || j.reversed || j.saleId == 0) {
            continue;
        }
        journalled.insert(j.saleId);
        for (const JournalLine& line : j.lines) {
            if (line.accountId == receivable) {
                // Lines accumulate per sale, so a receivable split over several lines is compared
                // as one net amount.
                posted[j.saleId] += line.debit - line.credit;
            }
        }
    }
    int unposted = 0;
    int mismatched = 0;
    qint64 mismatchedTotal = 0;
    qint64 owedByDocuments = 0;
    for (const Document& d : books.documents()) {
        if (d.voided) {
            continue;
        }
        // Only these two kinds need a sale journal. Other documents skip both the unposted and the
        // mismatch checks but still add to what is owed.
        const bool sale = d.kind == QLatin1String("sale") || d.kind == QLatin1String("import");
        if (sale && !journalled.contains(d.saleId)) {
            // Counted as unposted; the receivable is held against the posted documents only.
            ++unposted;
            continue;
        }
        owedByDocuments += d.total - d.paid;
        // The journal is held against the full total, while the amount owed is net of payments. A
        // sale of 100.00 with 40.00 paid and 100.00 posted adds 60.00 to what is owed and is not a
        // mismatch.
        if (sale && posted.value(d.saleId) != d.total) {
            ++mismatched;
            // Sizes are added, not signed differences, so one document 5.00 over and another 5.00
            // under come to 10.00 instead of cancelling out.
            mismatchedTotal += std::abs(posted.value(d.saleId) - d.total);
        }
    }
    const qint64 ledgerOwed = receivable != 0 ? books.balanceOf(receivable) : 0;
    // Both sides are whole cents, so exact equality is the right test and needs no tolerance.
    const bool receivableTies = ledgerOwed == owedByDocuments;

    QJsonArray notes;
    if (!books.postingEnabled()) {
        notes.append(QStringLiteral("Posting is switched off: sales are kept but none reaches "
                                    "the ledger."));
    }
    if (unposted > 0) {
        notes.append(QStringLiteral("%1 document(s) have no journal; post them again from "
                                    "Accounting ▸ Setup.")
                         .arg(unposted));
    }
    if (mismatched > 0) {
        notes.append(QStringLiteral("%1 document(s) posted for another amount than their total.")
                         .arg(mismatched));
    }
    if (!receivableTies) {
        notes.append(QStringLiteral("Accounts receivable holds %1 while the posted open "
                                    "invoices come to %2.")
                         .arg(QString::number(money(ledgerOwed), 'f', 2),
                              QString::number(money(owedByDocuments), 'f', 2)));
    }
    // The figure counts journal lines, not journals: one legacy journal with three lines reports
    // 3.
    if (legacy > 0) {
        notes.append(QStringLiteral("%1 row(s) were posted the older way, before documents "
                                    "carried their own journal.")
                         .arg(legacy));
    }
    // Legacy rows alone are enough to make the books unhealthy, even when every amount ties.
    const bool healthy = books.postingEnabled() && unposted == 0 && mismatched == 0 &&
                         receivableTies && legacy == 0;
    return QJsonObject{
        {QStringLiteral("enabled"), books.postingEnabled()},
        {QStringLiteral("healthy"), healthy},
        {QStringLiteral("unposted_count"), unposted},
        {QStringLiteral("mismatched_count"), mismatched},
        {QStringLiteral("mismatched_total"), money(mismatchedTotal)},
        {QStringLiteral("control_accounts"),
         QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Accounts receivable")},
                                {QStringLiteral("account_id"), receivable},
                                {QStringLiteral("balanced"), receivableTies},
                                {QStringLiteral("ledger"), money(ledgerOwed)},
                                {QStringLiteral("documents"), money(owedByDocuments)}}}},
        {QStringLiteral("legacy_rows"), qint64(legacy)},
        {QStringLiteral("notes"), notes},
    };
}

} // namespace

// Sets up the next `count` successful account creations to have their answers dropped or delayed.
// The account is still made and kept, so the caller sees a failure or a wait for a write that took
// effect. A negative delay drops the answer; zero or more sends it after that many milliseconds.
void BooksBackend::loseAccountAnswers(int count, int delayMs)
{
    m_lostAccountAnswers = count;
    m_lostAccountDelayMs = delayMs;
}

std::optional<Answer> BooksBackend::accountingAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request)
{
    // Nine digits at most keeps the captured id within an int. The second group is filled only for
    // the status route, which is how the two routes are told apart further down.
    static const QRegularExpression accountPath(
        QStringLiteral("^accounting/accounts/(\\d{1,9})(/status)?$"));
    Ledger& books = ledger();
    const QUrlQuery query = request.query();

    if (path == QStringLiteral("accounting/accounts") && method == "GET") {
        const bool onlyActive = query.queryItemValue(QStringLiteral("only_active")) == "1";
        const bool balances = query.queryItemValue(QStringLiteral("no_balances")) != "1";
        QJsonArray rows;
        for (const Account& a : books.accounts()) {
            if (a.active || !onlyActive) {
                rows.append(rowOf(books, a, balances));
            }
        }
        return ok(200, rows);
    }

    if (path == QStringLiteral("accounting/accounts") && method == "POST") {
        const std::optional<QJsonObject> body = bodyOf(request);
        if (!body) {
            return refused(422, QStringLiteral("The request body is not a JSON object."));
        }
        // Everything in the request is checked before addAccount is called, so a refused creation
        // leaves neither an account nor a journal behind.
        Account made;
        made.primaryType = textOf(body->value(QStringLiteral("account_primary_type")));
        // The type is settled before the shared fields are read, because the sub-type and the
        // parent are checked against it.
        if (!primaryTypes().contains(made.primaryType)) {
            return refused(422, QStringLiteral("Choose one of the five account types."));
        }
        if (const auto why = readAccountFields(books, *body, made, false)) {
            return refused(422, *why);
        }
        // An opening balance, in the account's natural sign, dated as asked.
        qint64 opening = 0;
        if (const QJsonValue v = body->value(QStringLiteral("balance")); !isNone(v)) {
            bool read = v.isDouble();
            double amount = v.toDouble();
            if (!read) {
                // A balance sent as text, such as "125.50", is accepted as well; `read` stays
                // false for text that is not a number.
                amount = textOf(v).toDouble(&read);
            }
            // The limit keeps the amount in cents at 1e14 or less, which fits a qint64 and which a
            // double can still hold to the cent.
            if (!read || !std::isfinite(amount) || std::abs(amount) > 1e12) {
                return refused(422, QStringLiteral("The opening balance is not a number."));
            }
            // Rounding matters because the product can fall just short of the whole cent: 19.99
            // times 100 may come out slightly under 1999, and plain truncation would lose a cent.
            opening = std::llround(amount * 100.0);
        }
        QDate asOf = QDate::currentDate();
        if (const QJsonValue v = body->value(QStringLiteral("balance_as_of")); !isNone(v)) {
            const std::optional<QDate> d = dateOf(textOf(v));
            if (!d) {
                return refused(422, QStringLiteral("The opening balance date is not a date."));
            }
            asOf = *d;
        }
        const int id = books.addAccount(made);
        // A zero or missing opening balance posts no journal, though a balance date that was sent
        // must still be readable.
        if (opening != 0) {
            const Account& a = *books.account(id);
            // Turns the natural-sign amount into a signed debit. An opening 50.00 on a liability
            // gives -5000, so the account is credited 5000 and the equity account debited 5000. A
            // negative opening on an asset lands on the credit side in the same way.
            const qint64 debit = a.debitNatural() ? opening : -opening;
            const int equity = books.findAccountId(accounts::kOpening);
            Journal journal;
            journal.kind = QStringLiteral("opening");
            journal.date = asOf;
            journal.memo = QStringLiteral("Opening balance");
            // The second line swaps the debit and credit of the first, so the journal balances
            // whatever the sign, and neither side is ever negative.
            journal.lines = {JournalLine{a.name, std::max<qint64>(debit, 0),
                                         std::max<qint64>(-debit, 0), {}, id},
                             JournalLine{accounts::kOpening, std::max<qint64>(-debit, 0),
                                         std::max<qint64>(debit, 0), {}, equity}};
            books.post(journal);
        }
        // Built after the journal is posted so that its balance includes the opening amount, and
        // before any rival account is added so that the answer describes the books as this request
        // left them.
        const QJsonObject createdRow = rowOf(books, *books.account(id), true);
        const Answer answer = ok(201, createdRow, QStringLiteral("Account created."));
        if (m_rivalAccountOnCreate) {
            addRivalAccount(createdRow);
        }
        // Reached only once the account exists, so refused requests do not use up the count.
        if (m_lostAccountAnswers > 0) {
            --m_lostAccountAnswers;
            return m_lostAccountDelayMs < 0 ? answer.lost() : answer.after(m_lostAccountDelayMs);
        }
        return answer;
    }

    // Must stay ahead of the prefix branch below, which would take "merge" for a malformed account
    // id and answer 404.
    if (path == QStringLiteral("accounting/accounts/merge") && method == "POST") {
        const std::optional<QJsonObject> body = bodyOf(request);
        if (!body) {
            return refused(422, QStringLiteral("The request body is not a JSON object."));
        }
        const std::optional<int> fromId = intOf(body->value(QStringLiteral("from_account_id")));
        const std::optional<int> intoId = intOf(body->value(QStringLiteral("into_account_id")));
        const Account* from = fromId ? books.account(*fromId) : nullptr;
        const Account* into = intoId ? books.account(*intoId) : nullptr;
        if (!from || !into) {
            return refused(404, QStringLiteral("No such account."));
        }
        if (from->id == into->id) {
            return refused(422, QStringLiteral("Choose another account to merge into."));
        }
        if (from->primaryType != into->primaryType) {
            return refused(422, QStringLiteral("Only accounts of the same type can be merged."));
        }
        // Only the account that disappears is checked; a system account may be the one merged
        // into.
        if (!from->systemKey.isEmpty()) {
            return refused(422, QStringLiteral("A system account cannot be merged into another account."));
        }
        // The text is made before the merge because the merge deletes the `from` account, and the
        // pointer to its name cannot be relied on afterwards.
        const QString msg =
            QStringLiteral("Merged “%1” into “%2”.").arg(from->name, into->name);
        const int moved = books.mergeAccounts(from->id, into->id);
        return ok(200, QJsonObject{{QStringLiteral("moved"), moved}}, msg);
    }

    // From here on, any path with this prefix gets an answer whatever the method: a path that does
    // not match the pattern or an unknown id is a 404, and a known account with the wrong method
    // is a 405.
    if (path.startsWith(QStringLiteral("accounting/accounts/"))) {
        const QRegularExpressionMatch m = accountPath.match(path);
        Account* a = m.hasMatch() ? books.account(m.captured(1).toInt()) : nullptr;
        if (!a) {
            return refused(404, QStringLiteral("No such account."));
        }
        const bool status = !m.captured(2).isEmpty();
        if ((status && method != "POST") || (!status && method != "PUT")) {
            return refused(405, QStringLiteral("Method not allowed."));
        }
        const std::optional<QJsonObject> body = bodyOf(request);
        if (!body) {
            return refused(422, QStringLiteral("The request body is not a JSON object."));
        }
        if (status) {
            const QString wanted = textOf(body->value(QStringLiteral("status")));
            if (wanted != QLatin1String("active") && wanted != QLatin1String("deactivated")) {
                return refused(422, QStringLiteral("The status is active or deactivated."));
            }
            const bool active = wanted == QLatin1String("active");
            // Only deactivation is barred for system accounts; setting one to active goes through.
            if (!active && !a->systemKey.isEmpty()) {
                return refused(422, QStringLiteral("A system account cannot be made inactive."));
            }
            a->active = active;
            return ok(200, rowOf(books, *a, true),
                      active ? QStringLiteral("Account reactivated.")
                             : QStringLiteral("Account deactivated."));
        }
        // The fields are written one by one as they are checked, so they go into a copy. If a
        // later field is refused, the stored account keeps all its old values. The copy carries
        // the real id, which the name, parent and currency checks depend on.
        Account edited = *a;
        if (const auto why = readAccountFields(books, *body, edited, true)) {
            return refused(422, *why);
        }
        *a = edited;
        return ok(200, rowOf(books, *a, true), QStringLiteral("Account updated."));
    }

    if (path == QStringLiteral("accounting/account-types") && method == "GET") {
        QJsonObject data;
        // The two parameters are handled independently, so one request can ask for both; with
        // neither, the data is an empty object.
        if (query.hasQueryItem(QStringLiteral("primary_type"))) {
            const QString primary = query.queryItemValue(QStringLiteral("primary_type"));
            QList<std::pair<int, QString>> subs;
            for (const SubType& t : subTypes()) {
                if (t.primaryType == primary) {
                    subs.append({t.id, t.key});
                }
            }
            data.insert(QStringLiteral("sub_types"), idNames(subs));
        }
        if (query.hasQueryItem(QStringLiteral("sub_type_id"))) {
            bool read = false;
            const int subId = query.queryItemValue(QStringLiteral("sub_type_id")).toInt(&read);
            // Text that is not an integer is an error, whereas an integer that matches no sub-type
            // goes on and yields empty lists.
            if (!read) {
                return refused(422, QStringLiteral("sub_type_id is not an id."));
            }
            const std::optional<SubType> sub = subTypeById(subId);
            QList<std::pair<int, QString>> details;
            QList<std::pair<int, QString>> parents;
            for (const DetailType& t : detailTypes()) {
                if (sub && t.subTypeId == sub->id) {
                    details.append({t.id, t.key});
                }
            }
            for (const Account& acc : books.accounts()) {
                // Offers parents by primary type, not by sub-type, which is the same rule
                // readAccountFields applies to a chosen parent.
                if (sub && acc.active && acc.primaryType == sub->primaryType) {
                    parents.append({acc.id, acc.name});
                }
            }
            data.insert(QStringLiteral("detail_types"), idNames(details));
            data.insert(QStringLiteral("parents"), idNames(parents));
        }
        return ok(200, data);
    }

    if (path == QStringLiteral("accounting/trial-balance") && method == "GET") {
        const QString startText = query.queryItemValue(QStringLiteral("start_date"));
        const QString endText = query.queryItemValue(QStringLiteral("end_date"));
        const std::optional<QDate> start = dateOf(startText);
        const std::optional<QDate> end = dateOf(endText);
        // A missing parameter reads as empty text and so fails the date parse. Equal dates are
        // accepted, giving a one-day range.
        if (!start || !end || *start > *end) {
            return refused(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, the "
                                               "start not after the end."));
        }
        QJsonArray rows;
        qint64 debits = 0;
        qint64 credits = 0;
        for (const Account& a : books.accounts()) {
            // The balance is cumulative up to the end date. The start date is validated and echoed
            // back but does not narrow the figures.
            const qint64 b = books.balanceOf(a.id, *end);
            // Accounts whose entries cancel out are left out along with those that have none;
            // neither would change the totals.
            if (b == 0) {
                continue;
            }
            // A balance goes to one column by its sign: -2500 adds nothing to the debits and 2500
            // to the credits, matching the 0 and 25 shown in its row.
            debits += std::max<qint64>(b, 0);
            credits += std::max<qint64>(-b, 0);
            rows.append(QJsonObject{
                {QStringLiteral("id"), a.id},
                {QStringLiteral("name"), a.name},
                {QStringLiteral("gl_code"), a.code.isEmpty() ? QJsonValue() : QJsonValue(a.code)},
                {QStringLiteral("account_primary_type"), a.primaryType},
                {QStringLiteral("debit_balance"), money(std::max<qint64>(b, 0))},
                {QStringLiteral("credit_balance"), money(std::max<qint64>(-b, 0))}});
        }
        QJsonObject data{{QStringLiteral("start_date"), startText},
                         {QStringLiteral("end_date"), endText},
                         {QStringLiteral("rows"), rows},
                         {QStringLiteral("total_debit"), money(debits)},
                         {QStringLiteral("total_credit"), money(credits)},
                         {QStringLiteral("difference"), money(debits - credits)}};
        // Leaving the key out altogether is distinct from sending null, and the difference is
        // reported in both cases.
        if (!m_trialBalanceVerdictOmitted) {
            // One location's books need not balance: an inter-store movement has a leg in each.
            data.insert(QStringLiteral("balanced"),
                        m_booksLocation ? QJsonValue() : QJsonValue(debits == credits));
        }
        return ok(200, data);
    }

    if (path == QStringLiteral("accounting/health") && method == "GET") {
        return ok(200, healthOf(books));
    }
    // No value means that no route here matched the path and method, which leaves the reply to the
    // caller. A wrong method on "accounting/accounts" itself ends here, not in a 405.
    return std::nullopt;
}

} // namespace books
