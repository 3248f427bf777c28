// Exchange rates by date, open foreign-currency documents and their revaluation.
//
// A success carries "success": 1; a refusal is {"success": false, "msg": <text>} with the status
// given. A currency code is three letters A to Z; anything else is refused.
//
// GET accounting/exchange-rate?currency=<CODE>&date=<yyyy-MM-dd>
//   {"data": {currency, date, rate, source}} or {"data": null} when there is none. `source`:
//   "entered" (typed for that day), "bank_of_canada" (the published rate), "entered_earlier"
//   (the latest typed before that day; `date` is its day).
// GET accounting/exchange-rates?currency=<CODE>
//   {"data": [{currency, date, rate}]}, the typed rates, newest first.
// POST accounting/exchange-rates {currency, date, rate}
//   201 {"success": 1, "msg": "Rate saved.", "data": {currency, date, rate}}; 422 for a code, a
//   date or a rate (above 0) that does not read, and for the home currency.
// GET accounting/foreign-balances[?contact_id=<id>]
//   {"data": {migrated, by_currency: [{currency, documents, estimated, due_foreign, due_home}],
//   rows: [{reference, contact, contact_id, date, currency, face_value, carried_at, due_foreign,
//   due_home, estimated}]}}. A payable counts against the business: its currency's sums are
//   receivables less payables.
// GET accounting/foreign-revaluation
//   {"data": {as_of, currencies: [{currency, carrying_home, closing_rate, revalued_home,
//   adjustment}]}}; a currency without a rate for today has `note` instead of the rate and the
//   figures after it.
// POST accounting/foreign-revaluation/record {as_of, reverse_next_day}
//   Posts the adjustment at the rates of `as_of` as one balanced journal (the receivable and
//   payable control accounts against "Unrealised Exchange Gain or Loss") and, when asked, its
//   mirror dated the next day. 201 {"success": 1, "msg": "", "data": {id, reference,
//   reversal_id}}; 422 for a date that does not read or lies ahead, a flag that is not true or
//   false, books not migrated, and nothing to post.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace books {

// Keeps exchange rates and open foreign-currency documents, and turns the difference between
// carried and current value into ledger journals. `fxAnswer` takes a request through the paths in
// turn, and its local helpers find a day's rate and revalue the documents at it, so that the
// preview and the recorded journal rest on the same rates. Typed rates and documents belong to one
// business, while published rates are shared by all. The state sits in one `FxBook`, created on
// first use and adjusted by the setters.
struct BooksBackend::FxBook {
    // The published rates, home-currency units per unit of the currency.
    QHash<QString, double> published{
        {QStringLiteral("USD"), 1.37}, {QStringLiteral("EUR"), 1.49}, {QStringLiteral("CAD"), 1.0}};
    // Typed rates: business → code → day → rate.
    QHash<int, QHash<QString, QMap<QDate, double>>> entered;
    // Open foreign documents by business; business 1 starts with the demo's.
    QHash<int, QJsonArray> documents;
    // Set once business 1 has received its demo documents. Without it, a later request would put
    // the demo set back over documents given by `setForeignDocuments`.
    bool documentsSet = false;
    // How many of the next successful recordings have their answer dropped or delayed; each one
    // uses up one.
    int lostAnswers = 0;
    // Milliseconds to hold the answer back; a negative value drops it altogether.
    int lostDelayMs = 0;
};

namespace {

// Used both to look the account up and to name it when it is created, so the next revaluation
// finds the one made earlier.
const QString kFxGainAccount = QStringLiteral("Unrealised Exchange Gain or Loss");

Answer fxRefused(int status, const QString& msg)
{
    return Answer::json(
        status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

// Left out, `msg` is sent as an empty string, not as null.
Answer fxOk(int status, const QJsonValue& data, const QString& msg = {})
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), 1},
                                            {QStringLiteral("msg"), msg},
                                            {QStringLiteral("data"), data}});
}

bool fxCodeReads(const QString& code)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{3}$"));
    return shape.match(code).hasMatch();
}

// Both tests count: the pattern insists on the digit layout, and the calendar check rejects a day
// such as 2026-02-30 that has the right layout.
std::optional<QDate> fxDateOf(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!shape.match(text).hasMatch() || !d.isValid()) {
        return std::nullopt;
    }
    return d;
}

// A figure sent as a number or as text; 0 when it does not read.
double fxNumber(const QJsonValue& v)
{
    // Amounts in the documents are text, so this covers both forms; "1,200.00" reads as 1200 once
    // the comma is gone.
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool read = false;
    const double d = v.toString().remove(QLatin1Char(',')).trimmed().toDouble(&read);
    // Text such as "nan" or "inf" can parse as a number, so the finite check is what turns it into
    // 0 before the figure is rounded to cents.
    return read && std::isfinite(d) ? d : 0.0;
}

// Sums are kept in whole cents so that adding documents up gathers no fractions. Halves round away
// from zero, and 544.80 becomes 54480.
qint64 fxCents(double amount)
{
    return std::llround(amount * 100.0);
}

// The way back from cents, with two decimals and the sign kept: -216480 becomes "-2164.80".
QString fxMoney(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// Up to ten significant digits without padding, so 1.35 stays "1.35" and a finely quoted rate is
// not cut to cents.
QString fxRateText(double rate)
{
    return QString::number(rate, 'g', 10);
}

QJsonObject fxDemoDocument(const char* reference, const char* contact, int contactId,
                           const char* date, const char* currency, const char* face,
                           const char* carriedAt, const char* dueForeign, const char* dueHome,
                           bool estimated, bool payable)
{
    return QJsonObject{{QStringLiteral("reference"), QString::fromUtf8(reference)},
                       {QStringLiteral("contact"), QString::fromUtf8(contact)},
                       {QStringLiteral("contact_id"), contactId},
                       {QStringLiteral("date"), QString::fromUtf8(date)},
                       {QStringLiteral("currency"), QString::fromUtf8(currency)},
                       {QStringLiteral("face_value"), QString::fromUtf8(face)},
                       {QStringLiteral("carried_at"), QString::fromUtf8(carriedAt)},
                       {QStringLiteral("due_foreign"), QString::fromUtf8(dueForeign)},
                       {QStringLiteral("due_home"), QString::fromUtf8(dueHome)},
                       {QStringLiteral("estimated"), estimated},
                       {QStringLiteral("side"),
                        payable ? QStringLiteral("payable") : QStringLiteral("receivable")}};
}

// The first café's open foreign documents: two US suppliers' bills (one part paid without its
// US-dollar figure), a euro invoice and a pound invoice.
QJsonArray fxDemoDocuments()
{
    // In each row the home amount due is the foreign amount due times the carried rate, as in
    // 400.00 × 1.3620 = 544.80, not the face value times the rate. GBP has no published rate, so
    // the pound invoice shows the case of a missing rate until one is typed.
    return QJsonArray{
        fxDemoDocument("B-2041", "Lakeside Paper Co.", 301, "2025-11-14", "USD", "1200.00",
                       "1.3500", "1200.00", "1620.00", false, true),
        fxDemoDocument("B-2057", "Midwest Coffee Roasters", 302, "2025-12-02", "USD", "850.00",
                       "1.3620", "400.00", "544.80", true, true),
        fxDemoDocument("INV-3310", "Brasserie Lumière", 303, "2025-12-09", "EUR", "2000.00",
                       "1.4700", "2000.00", "2940.00", false, false),
        fxDemoDocument("INV-3322", "Thames Supplies Ltd", 304, "2025-12-18", "GBP", "300.00",
                       "1.7200", "300.00", "516.00", false, false),
    };
}

// +1 for what is owed to the business, -1 for what it owes.
int fxSign(const QJsonObject& document)
{
    // Anything but "payable", a missing side included, counts as owed to the business.
    return document.value(QStringLiteral("side")).toString() == QStringLiteral("payable") ? -1 : 1;
}

} // namespace

// Created on first use, so the setters and the request handler can come in any order and still
// share one book.
BooksBackend::FxBook& BooksBackend::fxBook()
{
    if (!m_fxBook) {
        m_fxBook = std::make_shared<FxBook>();
    }
    return *m_fxBook;
}

// An empty rate withdraws the currency's published rate, which is what lets an earlier typed rate
// come into play.
void BooksBackend::setPublishedRate(const QString& code, std::optional<double> rate)
{
    if (rate) {
        fxBook().published.insert(code, *rate);
    } else {
        fxBook().published.remove(code);
    }
}

// Replaces the whole list for the business. The demo set goes in first, so that giving business 2
// its documents leaves business 1 with the demo's, while giving them to business 1 overwrites the
// demo's.
void BooksBackend::setForeignDocuments(int business, const QJsonArray& documents)
{
    FxBook& book = fxBook();
    if (!book.documentsSet) {
        book.documents.insert(1, fxDemoDocuments());
        book.documentsSet = true;
    }
    book.documents.insert(business, documents);
}

// Sets the count and the delay together and replaces earlier settings; a count of 0 ends the
// effect.
void BooksBackend::loseRevaluationAnswers(int count, int delayMs)
{
    fxBook().lostAnswers = count;
    fxBook().lostDelayMs = delayMs;
}

// An empty result means not handled: business 0, another path, or a known path with a method it
// does not take, which falls through to the last path test. Documents are gathered once, after the
// rate paths, for the balances and both revaluation paths.
std::optional<Answer> BooksBackend::fxAnswer(const QByteArray& method, const QString& path,
                                             const QHttpServerRequest& request, int business)
{
    static const QSet<QString> paths{QStringLiteral("accounting/exchange-rate"),
                                     QStringLiteral("accounting/exchange-rates"),
                                     QStringLiteral("accounting/foreign-balances"),
                                     QStringLiteral("accounting/foreign-revaluation"),
                                     QStringLiteral("accounting/foreign-revaluation/record")};
    if (business == 0 || !paths.contains(path)) {
        return std::nullopt;
    }
    FxBook& book = fxBook();
    if (!book.documentsSet) {
        book.documents.insert(1, fxDemoDocuments());
        book.documentsSet = true;
    }
    const QString home = currencyBook(business).home;
    // Creates an empty rate book for a business seen for the first time; the reference lets the
    // POST below store straight into it.
    QHash<QString, QMap<QDate, double>>& entered = book.entered[business];
    const QUrlQuery query = request.query();

    // The rate of a day: typed for it, else published, else the latest typed before it.
    struct Found {
        double rate = 0;
        QString source;
        QDate date;
    };
    // Suppose USD is published at 1.37 and typed as 1.40 for 5 January. The 5th gives 1.40 as
    // "entered", the 6th gives 1.37 as "bank_of_canada", and only with the published rate
    // withdrawn does the 6th give 1.40 as "entered_earlier", dated the 5th.
    const auto rateOn = [&](const QString& code, const QDate& day) -> std::optional<Found> {
        const QMap<QDate, double>& typed = entered[code];
        if (const auto it = typed.constFind(day); it != typed.constEnd()) {
            return Found{*it, QStringLiteral("entered"), day};
        }
        // A published rate has no date of its own and holds for whichever day is asked.
        if (const auto it = book.published.constFind(code); it != book.published.constEnd()) {
            return Found{*it, QStringLiteral("bank_of_canada"), day};
        }
        // This finds the first typed day not before the one asked, so the entry ahead of it is the
        // latest earlier one. At the beginning there is no such entry, which also covers an empty
        // map; the test must come before stepping back.
        auto after = typed.lowerBound(day);
        if (after == typed.constBegin()) {
            return std::nullopt;
        }
        --after;
        return Found{*after, QStringLiteral("entered_earlier"), after.key()};
    };

    if (path == QStringLiteral("accounting/exchange-rate") && method == "GET") {
        const QString code = query.queryItemValue(QStringLiteral("currency"));
        const std::optional<QDate> day = fxDateOf(query.queryItemValue(QStringLiteral("date")));
        // Query values must already be in the exact form: "usd" is refused, not raised to
        // capitals.
        if (!fxCodeReads(code) || !day) {
            return fxRefused(422, QStringLiteral("Give currency as three capital letters and date "
                                                 "as yyyy-MM-dd."));
        }
        const std::optional<Found> found = rateOn(code, *day);
        if (!found) {
            // Having no rate is a success with null data, so the client can tell it from a request
            // that did not read.
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                                 {QStringLiteral("data"), QJsonValue::Null}});
        }
        return fxOk(200, QJsonObject{{QStringLiteral("currency"), code},
                                     {QStringLiteral("date"), found->date.toString(Qt::ISODate)},
                                     {QStringLiteral("rate"), found->rate},
                                     {QStringLiteral("source"), found->source}});
    }

    if (path == QStringLiteral("accounting/exchange-rates") && method == "GET") {
        const QString code = query.queryItemValue(QStringLiteral("currency"));
        if (!fxCodeReads(code)) {
            return fxRefused(422, QStringLiteral("Give currency as three capital letters."));
        }
        QJsonArray rows;
        const QMap<QDate, double>& typed = entered[code];
        // The map is sorted by day, so walking back from its end gives the newest first. The
        // iterator steps before it is read because the end position holds no entry.
        for (auto it = typed.constEnd(); it != typed.constBegin();) {
            --it;
            rows.append(QJsonObject{{QStringLiteral("currency"), code},
                                    {QStringLiteral("date"), it.key().toString(Qt::ISODate)},
                                    {QStringLiteral("rate"), fxRateText(*it)}});
        }
        return fxOk(200, rows);
    }

    if (path == QStringLiteral("accounting/exchange-rates") && method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        const QString code = body.value(QStringLiteral("currency")).toString();
        const std::optional<QDate> day = fxDateOf(body.value(QStringLiteral("date")).toString());
        const QJsonValue rateValue = body.value(QStringLiteral("rate"));
        if (!fxCodeReads(code)) {
            return fxRefused(422, QStringLiteral("Give currency as three capital letters."));
        }
        if (!day) {
            return fxRefused(422, QStringLiteral("The date must read as yyyy-MM-dd."));
        }
        // Only a JSON number is taken; the text "1.37" is refused.
        if (!rateValue.isDouble() || !std::isfinite(rateValue.toDouble()) ||
            rateValue.toDouble() <= 0) {
            return fxRefused(422, QStringLiteral("The rate must be a number above zero."));
        }
        // The home currency comes from the business, so the code refused here can differ between
        // businesses.
        if (code == home) {
            return fxRefused(422, QStringLiteral("The home currency is always at 1."));
        }
        // A second rate for the same day replaces the first.
        entered[code].insert(*day, rateValue.toDouble());
        return fxOk(201,
                    QJsonObject{{QStringLiteral("currency"), code},
                                {QStringLiteral("date"), day->toString(Qt::ISODate)},
                                {QStringLiteral("rate"), fxRateText(rateValue.toDouble())}},
                    QStringLiteral("Rate saved."));
    }

    // A copy, so the rows added from the open items below last for this request only and do not
    // pile up in the book.
    QJsonArray documents = book.documents.value(business);
    // The open foreign sales of the payment screens' book, once it is in use.
    if (m_openItems && business == Catalogue::kBusinessId) {
        for (const QJsonValue& row : m_openItems->foreignRows()) {
            documents.append(row);
        }
    }

    if (path == QStringLiteral("accounting/foreign-balances") && method == "GET") {
        // Left empty when the query has no contact, which keeps all documents; a contact that does
        // not read is refused instead of being ignored.
        std::optional<int> contact;
        if (query.hasQueryItem(QStringLiteral("contact_id"))) {
            bool read = false;
            contact = query.queryItemValue(QStringLiteral("contact_id")).toInt(&read);
            if (!read) {
                return fxRefused(422, QStringLiteral("contact_id must be a whole number."));
            }
        }
        QJsonArray rows;
        // The hash has no stable order, so this list remembers the order in which currencies first
        // appear.
        QStringList order;
        QHash<QString, QJsonObject> sums;
        // Before migration there are no rows and no sums, and the `migrated` flag tells the client
        // why.
        for (const QJsonValue& v : m_fxMigrated ? documents : QJsonArray()) {
            QJsonObject d = v.toObject();
            if (contact && d.value(QStringLiteral("contact_id")).toInt() != *contact) {
                continue;
            }
            const QString code = d.value(QStringLiteral("currency")).toString();
            const int sign = fxSign(d);
            if (!order.contains(code)) {
                order.append(code);
            }
            // Running sums are held as cents in JSON numbers. For the two demo USD bills the
            // foreign sum is -120000 - 40000 = -160000, shown as "-1600.00", and the home sum is
            // -162000 - 54480 = -216480, shown as "-2164.80".
            QJsonObject& s = sums[code];
            s.insert(QStringLiteral("documents"), s.value(QStringLiteral("documents")).toInt() + 1);
            // One estimated document marks the whole currency as estimated.
            s.insert(QStringLiteral("estimated"),
                     s.value(QStringLiteral("estimated")).toBool() ||
                         d.value(QStringLiteral("estimated")).toBool());
            s.insert(QStringLiteral("foreign"),
                     double(qint64(s.value(QStringLiteral("foreign")).toDouble()) +
                            sign * fxCents(fxNumber(d.value(QStringLiteral("due_foreign"))))));
            s.insert(QStringLiteral("home"),
                     double(qint64(s.value(QStringLiteral("home")).toDouble()) +
                            sign * fxCents(fxNumber(d.value(QStringLiteral("due_home"))))));
            // The side is internal and leaves the row only after the sign has been taken from it.
            // The rows keep their positive amounts; only the sums carry the sign.
            d.remove(QStringLiteral("side"));
            rows.append(d);
        }
        QJsonArray byCurrency;
        for (const QString& code : order) {
            const QJsonObject s = sums.value(code);
            byCurrency.append(
                QJsonObject{{QStringLiteral("currency"), code},
                            {QStringLiteral("documents"), s.value(QStringLiteral("documents"))},
                            {QStringLiteral("estimated"), s.value(QStringLiteral("estimated"))},
                            {QStringLiteral("due_foreign"),
                             fxMoney(qint64(s.value(QStringLiteral("foreign")).toDouble()))},
                            {QStringLiteral("due_home"),
                             fxMoney(qint64(s.value(QStringLiteral("home")).toDouble()))}});
        }
        return fxOk(200, QJsonObject{{QStringLiteral("migrated"), m_fxMigrated},
                                     {QStringLiteral("by_currency"), byCurrency},
                                     {QStringLiteral("rows"), rows}});
    }

    // Per currency, in order of first appearance: carrying and revalued cents (receivables less
    // payables), and per side the adjustment, at the rates of `day`.
    struct Revalued {
        QString code;
        qint64 carrying = 0;
        qint64 foreign = 0;
        // Looked up once per currency; empty means no rate was found for the day, and both
        // adjustments then stay at 0.
        std::optional<Found> rate;
        qint64 receivableAdjustment = 0;
        qint64 payableAdjustment = 0;
        // Converts the net foreign sum in one go. Callers test `rate` first, since 0 can also mean
        // that no rate was found.
        qint64 revalued() const { return rate ? fxCents(double(foreign) / 100.0 * rate->rate) : 0; }
    };
    // Documents of one currency are merged into one entry, while the adjustment is split by side,
    // because receivables and payables post to different control accounts.
    const auto revalue = [&](const QDate& day) {
        QList<Revalued> out;
        for (const QJsonValue& v : m_fxMigrated ? documents : QJsonArray()) {
            const QJsonObject d = v.toObject();
            const QString code = d.value(QStringLiteral("currency")).toString();
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const Revalued& r) { return r.code == code; });
            if (it == out.end()) {
                Revalued r;
                r.code = code;
                r.rate = rateOn(code, day);
                out.append(r);
                // The append may move the list's storage, so the iterator is taken again
                // afterwards.
                it = out.end() - 1;
            }
            const int sign = fxSign(d);
            const qint64 foreign = fxCents(fxNumber(d.value(QStringLiteral("due_foreign"))));
            const qint64 carrying = fxCents(fxNumber(d.value(QStringLiteral("due_home"))));
            it->foreign += sign * foreign;
            it->carrying += sign * carrying;
            if (it->rate) {
                // Rounded for each document. At 1.37, the bill of 1200.00 carried at 1620.00 is
                // now worth 1644.00; as a payable, its change is -2400 cents, a loss. The bill
                // with 400.00 due adds -320, which makes -2720 for USD.
                const qint64 change =
                    sign * (fxCents(double(foreign) / 100.0 * it->rate->rate) - carrying);
                (sign > 0 ? it->receivableAdjustment : it->payableAdjustment) += change;
            }
        }
        return out;
    };

    if (path == QStringLiteral("accounting/foreign-revaluation") && method == "GET") {
        const QDate today = QDate::currentDate();
        QJsonArray currencies;
        for (const Revalued& r : revalue(today)) {
            QJsonObject entry{{QStringLiteral("currency"), r.code},
                              {QStringLiteral("carrying_home"), fxMoney(r.carrying)}};
            // A currency without a rate still shows its carrying amount, with a note in place of
            // the calculated figures.
            if (!r.rate) {
                entry.insert(QStringLiteral("note"),
                             QStringLiteral("No %1 rate for %2 — enter one under Rates to "
                                            "revalue it.")
                                 .arg(r.code, today.toString(Qt::ISODate)));
            } else {
                entry.insert(QStringLiteral("closing_rate"), QString::number(r.rate->rate, 'f', 4));
                entry.insert(QStringLiteral("revalued_home"), fxMoney(r.revalued()));
                // For the demo's USD bills at 1.37 this is -2192.00 less -2164.80, giving
                // "-27.20": more is owed in home currency than is carried.
                entry.insert(QStringLiteral("adjustment"), fxMoney(r.revalued() - r.carrying));
            }
            currencies.append(entry);
        }
        return fxOk(200, QJsonObject{{QStringLiteral("as_of"), today.toString(Qt::ISODate)},
                                     {QStringLiteral("currencies"), currencies}});
    }

    // Everything from here on is the recording; known paths with an unsupported method also end at
    // this test.
    if (path != QStringLiteral("accounting/foreign-revaluation/record") || method != "POST") {
        return std::nullopt;
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const std::optional<QDate> asOf = fxDateOf(body.value(QStringLiteral("as_of")).toString());
    const QJsonValue reverse = body.value(QStringLiteral("reverse_next_day"));
    if (!asOf) {
        return fxRefused(422, QStringLiteral("as_of must read as yyyy-MM-dd."));
    }
    // Today itself is allowed. Only the reversal may carry a date ahead of today.
    if (*asOf > QDate::currentDate()) {
        return fxRefused(422, QStringLiteral("A revaluation cannot be dated ahead of today."));
    }
    // A missing flag is refused like one of the wrong type, so the reversal is an explicit
    // decision each time.
    if (!reverse.isBool()) {
        return fxRefused(422, QStringLiteral("reverse_next_day must be true or false."));
    }
    if (!m_fxMigrated) {
        return fxRefused(422, QStringLiteral("This server has not been migrated for "
                                             "foreign-currency bills yet."));
    }
    Ledger& books = ledger();
    qint64 receivable = 0;
    qint64 payable = 0;
    // The sides are added up across currencies, so one journal covers them all. With the demo
    // documents at the published rates, EUR gives +4000 receivable, USD gives -2720 payable, and
    // GBP adds nothing for want of a rate.
    for (const Revalued& r : revalue(*asOf)) {
        receivable += r.receivableAdjustment;
        payable += r.payableAdjustment;
    }
    // The sides are tested separately, because equal and opposite adjustments still have to move
    // both control accounts.
    if (receivable == 0 && payable == 0) {
        return fxRefused(422, QStringLiteral("Nothing to post: every open foreign balance is "
                                             "carried at the rate for %1.")
                                  .arg(asOf->toString(Qt::ISODate)));
    }
    int gainAccount = books.findAccountId(kFxGainAccount);
    // An id of 0 means the account is not in the books yet, so the first posting creates it.
    if (gainAccount == 0) {
        Account gain;
        gain.name = kFxGainAccount;
        gain.code = QStringLiteral("4900");
        gain.primaryType = QStringLiteral("income");
        gain.subTypeId = 12;
        gain.detailTypeId = 1201;
        gainAccount = books.addAccount(gain);
    }
    // A gain raises what is owed to the business or lowers what it owes: a debit to the control
    // account and a credit to the gain account; a loss the other way.
    const auto line = [&books](int accountId, qint64 signedDebit) {
        JournalLine l;
        l.accountId = accountId;
        l.account = books.account(accountId) ? books.account(accountId)->name : QString();
        l.debit = std::max<qint64>(signedDebit, 0);
        l.credit = std::max<qint64>(-signedDebit, 0);
        return l;
    };
    Journal j;
    j.kind = QStringLiteral("revaluation");
    j.source = QStringLiteral("auto");
    j.date = *asOf;
    j.memo =
        QStringLiteral("Unrealised exchange revaluation as of %1").arg(asOf->toString(Qt::ISODate));
    // A side without an adjustment gets no line.
    if (receivable != 0) {
        j.lines.append(
            line(books.systemAccountId(QStringLiteral("accounts_receivable")), receivable));
    }
    if (payable != 0) {
        j.lines.append(line(books.systemAccountId(QStringLiteral("accounts_payable")), payable));
    }
    // The negated sum balances the journal. With 4000 receivable and -2720 payable it is -1280: a
    // debit of 40.00 against credits of 27.20 and 12.80.
    j.lines.append(line(gainAccount, -(receivable + payable)));
    const std::optional<int> id = books.post(j);
    if (!id) {
        return fxRefused(422, QStringLiteral("The revaluation could not be posted."));
    }
    Journal* posted = books.journal(*id);
    // The reference contains the journal's id, which exists only after posting, so it is written
    // into the stored journal afterwards.
    posted->reference = QStringLiteral("FX-%1").arg(*id);
    const QString reference = posted->reference;
    QJsonValue reversalId;
    if (reverse.toBool()) {
        // Copied from the stored journal so that the mirror has the same lines and source; the id
        // goes back to 0 because it is to be posted as a journal of its own.
        Journal mirror = *posted;
        mirror.id = 0;
        mirror.kind = QStringLiteral("reversal");
        mirror.date = asOf->addDays(1);
        mirror.memo = QStringLiteral("Reversal of %1").arg(reference);
        mirror.reference = reference + QStringLiteral("-R");
        mirror.isAReversal = true;
        mirror.reversesId = *id;
        for (JournalLine& l : mirror.lines) {
            // Swapping the sides line by line keeps the mirror balanced and makes the two journals
            // cancel out.
            std::swap(l.debit, l.credit);
        }
        // If the reversal is not posted, the revaluation stands and `reversal_id` stays null in
        // the answer.
        if (const std::optional<int> back = books.post(mirror)) {
            reversalId = *back;
            // The original is looked up again by id instead of using the pointer from before the
            // second post. The two journals then refer to each other.
            if (Journal* again = books.journal(*id)) {
                again->reversedById = *back;
            }
        }
    }
    const Answer answer = fxOk(201, QJsonObject{{QStringLiteral("id"), *id},
                                                {QStringLiteral("reference"), reference},
                                                {QStringLiteral("reversal_id"), reversalId}});
    // Reached only after the journal is in the books, so a client that gets no answer faces a
    // revaluation that was in fact recorded. Refusals return earlier and leave the count alone.
    if (book.lostAnswers > 0) {
        --book.lostAnswers;
        return book.lostDelayMs < 0 ? answer.lost() : answer.after(book.lostDelayMs);
    }
    return answer;
}

} // namespace books
