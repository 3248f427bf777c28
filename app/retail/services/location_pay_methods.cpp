/*
 * Works out which payment methods the till's location offers, what each is called, and how a
 * payment on a purchase is written down. The location's configuration comes from the local
 * database and is combined with the business's custom label text, then reshaped into one list for
 * sales and another for purchases. The label text is fetched over the network by one caller at a
 * time, kept in the preferences, and held in memory per business. Synchronous naming reads only
 * that memory, so warmPayMethodNames has to run before custom methods show their own names.
 */
#include "retail/services/location_pay_methods.h"

#include "Local_db/local_db.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"
#include "retail/services/tax_values.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include <memory>

namespace {

// Counted from the end of a fetch, whether it succeeded or not. An answer 29,999 ms old is reused;
// at 30,000 ms a new fetch starts.
constexpr qint64 kLabelsShareMs = 30000;
constexpr std::chrono::seconds kLabelsFetchLimit{6};
// Longer than the limit given to the fetch itself, so a joiner normally sees the fetch end before
// its own wait runs out.
constexpr std::chrono::seconds kLabelsJoinLimit{30};

// `cache` serves the synchronous name lookups, while `answer` and `fetchedAtMs` serve callers
// sharing a fetch. An empty `answer` with a time set means the last fetch brought nothing, which
// is shared like a success.
struct LabelsState {
    std::optional<QString> cache;      // the labels text in memory
    std::optional<QString> answer;     // the last shared fetch's answer
    std::optional<qint64> fetchedAtMs; // when it ended
    std::optional<qint64> filledFor;
    std::shared_ptr<SharedFlight> flight = std::make_shared<SharedFlight>();
};

LabelsState& labelsState()
{
    static ResetValue<LabelsState> state;
    return *state;
}

// The cache and the shared answer of another business are never used for this one.
LabelsState& currentLabels()
{
    LabelsState& s = labelsState();
    const std::optional<qint64> bid = BooksSession::businessId();
    // Having no business counts as a value here too, so signing out also empties the texts. The
    // flight is left alone, because callers may still be waiting on it.
    if (s.filledFor != bid) {
        s.cache.reset();
        s.answer.reset();
        s.fetchedAtMs.reset();
        s.filledFor = bid;
    }
    return s;
}

// Fixes both which configuration keys are recognised and the order in which methods are listed; a
// key missing here is ignored even when enabled.
const QStringList& locationKeys()
{
    static const QStringList keys{QStringLiteral("cash"),         QStringLiteral("debit"),
                                  QStringLiteral("credit"),       QStringLiteral("card"),
                                  QStringLiteral("cheque"),       QStringLiteral("bank_transfer"),
                                  QStringLiteral("custom_pay_1"), QStringLiteral("custom_pay_2"),
                                  QStringLiteral("custom_pay_3"), QStringLiteral("custom_pay_4"),
                                  QStringLiteral("custom_pay_5"), QStringLiteral("custom_pay_6"),
                                  QStringLiteral("custom_pay_7"), QStringLiteral("other")};
    return keys;
}

// Empty for custom methods and for "e-transfer", which payMethodLabel names by itself.
std::optional<QString> standardLabel(const QString& key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("debit"), QStringLiteral("Debit")},
        {QStringLiteral("credit"), QStringLiteral("Credit")},
        {QStringLiteral("card"), QStringLiteral("Card")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Bank transfer")},
        {QStringLiteral("other"), QStringLiteral("Other")}};
    const auto found = labels.constFind(key);
    if (found == labels.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

// Accepts a JSON true, or a value whose text is exactly "1" or "true". Anything else, a missing
// flag included, counts as disabled.
bool isEnabledFlag(const QJsonValue& v)
{
    if (v.isBool()) {
        return v.toBool();
    }
    const std::optional<QString> text = taxvalues::textOf(v);
    return text == QLatin1String("1") || text == QLatin1String("true");
}

// The `payments` object of a labels text; empty when it cannot be read.
QJsonObject paymentLabels(const QString& labels)
{
    const QString text = labels.trimmed().isEmpty() ? QStringLiteral("{}") : labels;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        return {};
    }
    const QJsonValue payments = doc.object().value(QStringLiteral("payments"));
    return payments.isObject() ? payments.toObject() : QJsonObject();
}

// "custom_pay_3" gives "3". The prefix is not checked here, so callers test for it first.
QString customNumber(const QString& key)
{
    return key.mid(QStringLiteral("custom_pay_").size());
}

bool holdsKey(const QList<PayMethod>& methods, const QString& key)
{
    for (const PayMethod& m : methods) {
        if (m.key == key) {
            return true;
        }
    }
    return false;
}

// Adapts a location's methods to one kind of screen, keeping their order. A missing list and an
// empty one both give the fallback, so a location with everything switched off still offers
// something.
QList<PayMethod> offered(const std::optional<QList<PayMethod>>& methods,
                         const QList<PayMethod>& fallback, const PayMethod& transfer)
{
    if (!methods || methods->isEmpty()) {
        return fallback;
    }
    // "card" stands in for debit and credit only when neither is listed: cash, card becomes cash,
    // debit, credit. With cash, debit, card the card entry is dropped, giving cash, debit.
    const bool split = !holdsKey(*methods, QStringLiteral("debit")) &&
                       !holdsKey(*methods, QStringLiteral("credit"));
    QList<PayMethod> out;
    for (const PayMethod& m : *methods) {
        if (m.key == QLatin1String("card")) {
            if (split) {
                out.append({QStringLiteral("debit"), QStringLiteral("Debit")});
                out.append({QStringLiteral("credit"), QStringLiteral("Credit")});
            }
        } else if (m.key == QLatin1String("bank_transfer")) {
            out.append(transfer);
        } else {
            out.append(m);
        }
    }
    return out.isEmpty() ? fallback : out;
}

// Makes one request and, on success, stores the text in the preferences and then in memory. Call
// it through fetchCustomLabelsShared, which keeps requests from overlapping.
QCoro::Task<std::optional<QString>> fetchLabelsOnce()
{
    const std::optional<qint64> bid = BooksSession::businessId();
    const RetailResult<QString> r =
        co_await RetailApi::instance().businessCustomLabels(kLabelsFetchLimit);
    // An empty text is treated as a failure, so it never replaces a stored one. The business is
    // compared with the one at the start because the reply may arrive after a switch.
    if (!r.ok() || !r.data() || r.data()->isEmpty() || BooksSession::businessId() != bid) {
        co_return std::nullopt;
    }
    const QString text = *r.data();
    co_await platform::preferences().setString(kCustomLabelsPreference, text);
    currentLabels().cache = text;
    co_return text;
}

} // namespace

// Joins a running fetch, reuses a recent answer, or starts a fetch, in that order. An empty result
// means no text was obtained; callers then fall back to stored labels.
QCoro::Task<std::optional<QString>> fetchCustomLabelsShared()
{
    LabelsState& s = currentLabels();
    // Own pointer, so the flight outlives the awaits below even if the state holding it is reset.
    const std::shared_ptr<SharedFlight> flight = s.flight;
    if (flight->running()) {
        co_await flight->wait(kLabelsJoinLimit);
        // Read after the wait and through currentLabels, so a business switched meanwhile gets no
        // text of the former one. If the wait ran out, this is whatever answer was there before.
        const std::optional<QString> joined = currentLabels().answer;
        co_return joined;
    }
    const qint64 now = platform::clock().nowMs();
    if (s.fetchedAtMs && now - *s.fetchedAtMs < kLabelsShareMs) {
        const std::optional<QString> recent = s.answer;
        co_return recent;
    }
    // Nothing is awaited between the running() test and this call, so no other coroutine on the
    // same thread can start a second fetch in between.
    flight->begin();
    const std::optional<QString> fetched = co_await fetchLabelsOnce();
    // Looked up again because the business may have changed during the await.
    LabelsState& after = currentLabels();
    after.answer = fetched;
    after.fetchedAtMs = platform::clock().nowMs();
    // Must follow the two assignments above: joiners read `answer` as soon as they are released.
    flight->end();
    co_return fetched;
}

void resetPayMethodLabels()
{
    // Uses labelsState directly, since currentLabels would at once mark the state as filled for
    // the present business.
    LabelsState& s = labelsState();
    s.cache.reset();
    s.answer.reset();
    s.fetchedAtMs.reset();
    s.filledFor.reset();
}

QCoro::Task<std::optional<QString>> readCustomLabelsJson()
{
    co_return platform::preferences().getString(kCustomLabelsPreference);
}

// Empty means there is no usable configuration; an empty list means it was read but nothing is
// enabled. For example, cash and custom_pay_2 enabled with no labels gives "Cash" and "Custom 2".
std::optional<QList<PayMethod>> parseLocationPayMethods(const QString& configuration,
                                                        const QString& labels)
{
    const QString trimmed = configuration.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null")) {
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject config = doc.object();
    const QJsonObject names = paymentLabels(labels);
    QList<PayMethod> out;
    for (const QString& key : locationKeys()) {
        const QJsonValue entry = config.value(key);
        if (!entry.isObject() ||
            !isEnabledFlag(entry.toObject().value(QStringLiteral("is_enabled")))) {
            continue;
        }
        if (key.startsWith(QLatin1String("custom_pay_"))) {
            QString label = taxvalues::textOf(names.value(key)).value_or(QString()).trimmed();
            if (label.isEmpty()) {
                label = QStringLiteral("Custom ") + customNumber(key);
            }
            out.append({key, label});
        } else {
            out.append({key, standardLabel(key).value_or(key)});
        }
    }
    return out;
}

// Needs a till location with an id of at least 1 and a row in the local database; otherwise the
// result is empty and the callers' fallback lists apply.
QCoro::Task<std::optional<QList<PayMethod>>> readLocationPayMethods()
{
    const qint64 location = BooksSession::tillLocationId();
    if (location < 1) {
        co_return std::nullopt;
    }
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT default_payment_accounts FROM business_locations WHERE id = ?");
    const QVariantList args{location};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[RETAIL] location payment methods unreadable: ") +
                                    rows.error;
        co_return std::nullopt;
    }
    if (rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const QString configuration =
        taxvalues::textOf(rows.value.first().value(QStringLiteral("default_payment_accounts")))
            .value_or(QString());
    // Labels are sought in three places: the shared fetch, the text stored in the preferences,
    // then the local business row. If all fail the methods are still returned, with custom ones
    // named by number.
    std::optional<QString> labels = co_await fetchCustomLabelsShared();
    if (!labels) {
        labels = platform::preferences().getString(kCustomLabelsPreference);
    }
    if (!labels || labels->isEmpty()) {
        const QString businessSql =
            QStringLiteral("SELECT custom_labels FROM business WHERE id = ?");
        const QVariantList businessArgs{BooksSession::businessId().value_or(0)};
        const DbResult<DbRows> business = co_await db.getDataTable(businessSql, businessArgs);
        if (!business.failed && !business.value.isEmpty()) {
            labels =
                taxvalues::textOf(business.value.first().value(QStringLiteral("custom_labels")));
        }
    }
    const std::optional<QList<PayMethod>> methods =
        parseLocationPayMethods(configuration, labels.value_or(QString()));
    co_return methods;
}

// A location's "bank_transfer" is offered on sales under another key, "e-transfer", so that is the
// key a chosen method carries from here on.
QList<PayMethod> salesSettlementMethods(const std::optional<QList<PayMethod>>& methods)
{
    static const QList<PayMethod> fallback{
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("debit"), QStringLiteral("Debit")},
        {QStringLiteral("credit"), QStringLiteral("Credit")},
        {QStringLiteral("e-transfer"), QStringLiteral("e-Transfer")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")}};
    return offered(methods, fallback, {QStringLiteral("e-transfer"), QStringLiteral("e-Transfer")});
}

// Unlike on sales, "bank_transfer" keeps its key and only its label changes.
QList<PayMethod> purchasePaymentMethods(const std::optional<QList<PayMethod>>& methods)
{
    static const QList<PayMethod> fallback{
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("debit"), QStringLiteral("Debit")},
        {QStringLiteral("credit"), QStringLiteral("Credit")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Bank / e-Transfer")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")}};
    return offered(methods, fallback,
                   {QStringLiteral("bank_transfer"), QStringLiteral("Bank / e-Transfer")});
}

QCoro::Task<QList<PayMethod>> booksReceivedMethods()
{
    const std::optional<QList<PayMethod>> methods = co_await readLocationPayMethods();
    co_return salesSettlementMethods(methods);
}

QCoro::Task<QList<PayMethod>> booksPaidMethods()
{
    const std::optional<QList<PayMethod>> methods = co_await readLocationPayMethods();
    co_return purchasePaymentMethods(methods);
}

// Standard names win, so the labels text can rename only custom methods. An unknown key is made
// readable: "store_credit" becomes "Store credit".
QString payMethodLabel(const QString& key, const QString& labels)
{
    if (const std::optional<QString> standard = standardLabel(key)) {
        return *standard;
    }
    if (key.startsWith(QLatin1String("custom_pay_"))) {
        const QString label =
            taxvalues::textOf(paymentLabels(labels).value(key)).value_or(QString()).trimmed();
        return label.isEmpty() ? QStringLiteral("Custom ") + customNumber(key) : label;
    }
    if (key == QLatin1String("e-transfer")) {
        return QStringLiteral("e-Transfer");
    }
    if (key.isEmpty()) {
        return QString();
    }
    QString rest = key.mid(1);
    rest.replace(QLatin1Char('_'), QLatin1Char(' '));
    return key.left(1).toUpper() + rest;
}

// Never fetches. Until the labels are in memory, a custom method reads as "Custom 3" or the like.
QString payMethodName(const QString& key)
{
    return payMethodLabel(key, currentLabels().cache.value_or(QString()));
}

// Keeps the method of an already saved payment selectable when the list lacks it. With "card"
// saved and only debit and credit offered, "Card" is added at the end. "on_credit" is never added.
QList<PayMethod> withSavedMethod(const QList<PayMethod>& methods, const QString& savedKey)
{
    const QString key = savedKey.trimmed();
    if (key.isEmpty() || key == QLatin1String("on_credit") || holdsKey(methods, key)) {
        return methods;
    }
    QList<PayMethod> out = methods;
    out.append({key, payMethodName(key)});
    return out;
}

// An empty result means the method takes no reference. Custom and unknown keys get the general
// wording.
std::optional<QString> payReferenceLabel(const QString& key)
{
    if (key.isEmpty() || key == QLatin1String("cash") || key == QLatin1String("on_credit") ||
        key == QLatin1String("on_account")) {
        return std::nullopt;
    }
    if (key == QLatin1String("cheque")) {
        return QStringLiteral("Cheque number");
    }
    if (key == QLatin1String("e-transfer") || key == QLatin1String("bank_transfer")) {
        return QStringLiteral("Confirmation number");
    }
    if (key == QLatin1String("debit") || key == QLatin1String("credit") ||
        key == QLatin1String("card")) {
        return QStringLiteral("Authorization code");
    }
    return QStringLiteral("Reference");
}

// The amount is sent as text with two decimals, 12.5 as "12.50". A reference always goes into the
// note, and also into a field of its own for cheques, cards and custom methods, such as
// "transaction_no_3" for custom_pay_3. Transfers carry it in the note alone.
QJsonObject purchasePaymentRow(const QString& key, std::optional<qint64> depositAccountId,
                               const QString& reference, double amount)
{
    const QString ref = reference.trimmed();
    QJsonObject row{{QStringLiteral("amount"), QString::number(amount, 'f', 2)},
                    {QStringLiteral("method"), key},
                    {QStringLiteral("note"), ref.isEmpty()
                                                 ? QStringLiteral("Paid at entry")
                                                 : QStringLiteral("Paid at entry · ref ") + ref}};
    if (depositAccountId) {
        row.insert(QStringLiteral("deposit_account_id"), *depositAccountId);
    }
    if (!ref.isEmpty()) {
        if (key == QLatin1String("cheque")) {
            row.insert(QStringLiteral("cheque_number"), ref);
        } else if (key == QLatin1String("card") || key == QLatin1String("debit") ||
                   key == QLatin1String("credit")) {
            row.insert(QStringLiteral("card_transaction_number"), ref);
        } else if (key.startsWith(QLatin1String("custom_pay_"))) {
            row.insert(QStringLiteral("transaction_no_") + customNumber(key), ref);
        }
    }
    return row;
}

QCoro::Task<void> warmPayMethodNames()
{
    // The stored text goes in first, so names are right while the fetch runs and stay so if it
    // fails.
    if (const std::optional<QString> stored =
            platform::preferences().getString(kCustomLabelsPreference)) {
        currentLabels().cache = stored;
    }
    const std::optional<QString> fetched = co_await fetchCustomLabelsShared();
    // Set here as well because a reused recent answer does not pass through fetchLabelsOnce, which
    // otherwise fills the memory.
    if (fetched) {
        currentLabels().cache = fetched;
    }
}
