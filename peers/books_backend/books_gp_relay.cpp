// The card terminal relay of the books backend: command starts, long-polled results, raw
// terminal records, the command history, the batch summary, the relay's settings and devices.
#include "books_backend/books_gp_relay.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUrlQuery>

#include <algorithm>

namespace books {

namespace {

// Plays the card terminal relay from memory: answer() routes each request, and a POST start
// appends a Command whose data is the pending record. Polling result/ is what moves it on, first
// using up its pendingPolls and then letting finish() write the verdict into that same data. The
// raw, original, commands and batch-summary paths read the stored data back without changing it.
// m_commands only grows, and both the DVC ids and m_batchStart rest on its size, so removing or
// reordering entries would break them. Terminals must be added before a start can name them.
Answer relayRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Sends the success shape, with success as the number 1 and an empty msg. start() builds its
// repeat answer by hand because this shape has no place for the duplicate flag.
Answer relayData(const QJsonValue& data)
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), QString()},
                                         {QStringLiteral("data"), data}});
}

// "12.50" as 1250; none when it is not a plain amount with at most two decimals.
std::optional<qint64> amountCents(const QJsonValue& value)
{
    // A JSON number is first written out with two decimals so that both forms share one parse;
    // 0.004 becomes "0.00" and is refused below. A missing value gives empty text, which fails the
    // parse.
    const QString text = value.isDouble() ? QString::number(value.toDouble(), 'f', 2)
                                          : value.toString().trimmed();
    bool ok = false;
    const double amount = text.toDouble(&ok);
    // The limit is in whole currency units, so the largest amount taken is 1,000,000,000 cents.
    if (!ok || amount <= 0 || amount > 1e7) {
        return std::nullopt;
    }
    // Rounding is needed because most decimals have no exact binary form: 0.29 * 100 comes out
    // just under 29, and cutting it off would give 28 cents.
    return qRound64(amount * 100);
}

// Upper case alone would leave the hyphen in "batch-close", while finish() compares with
// BATCH_CLOSE to open a new batch.
QString actionTypeOf(const QString& kind)
{
    if (kind == QLatin1String("batch-close")) {
        return QStringLiteral("BATCH_CLOSE");
    }
    return kind.toUpper();
}

// Decides whether an approval gets card fields and amounts, and whether a command counts in the
// batch summary. PING and BATCH_CLOSE fall outside.
bool isFinancialAction(const QString& actionType)
{
    return actionType == QLatin1String("SALE") || actionType == QLatin1String("REFUND") ||
           actionType == QLatin1String("REVERSE");
}

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

// The first batch opens with the relay itself, so the summary has an opening time before any batch
// was closed.
GpRelay::GpRelay() : m_batchOpenedAt(QDateTime::currentDateTimeUtc()) {}

void GpRelay::addDemo()
{
    // The key counts as set although none is stored: the settings answer then reports usable,
    // while appKey() is left as it was.
    setSettings(QJsonObject{{QStringLiteral("app_id"), QStringLiteral("demo-app")},
                            {QStringLiteral("merchant_id"), QStringLiteral("M-DEMO-001")},
                            {QStringLiteral("merchant_name"), QStringLiteral("Demo Café")},
                            {QStringLiteral("environment"), QStringLiteral("production")},
                            {QStringLiteral("default_device_reference"), kDemoDevice},
                            {QStringLiteral("is_active"), 1},
                            {QStringLiteral("webhook_url"), QString()},
                            {QStringLiteral("base_url"), QString()}},
                true);
    addDevice({kDemoDevice, QString(), QStringLiteral("Demo till"), true});
}

// Replaces the whole record, unlike saveSettings(), which merges chosen fields into it. The stored
// key text is not touched, only the flag.
void GpRelay::setSettings(const QJsonObject& settings, bool appKeySet)
{
    m_settings = settings;
    m_appKeySet = appKeySet;
}

void GpRelay::scriptCourses(const QList<Course>& courses)
{
    // Drops what was left of an earlier script, so an empty list goes back to the amount rule.
    // scriptPartialApprovals() adds to its queue instead.
    m_courses.assign(courses.begin(), courses.end());
}

// The pointer leads into m_commands and may dangle once another command is appended, so use it
// before the next start() or addFinished().
const GpRelay::Command* GpRelay::command(const QString& dvcId) const
{
    for (const Command& c : m_commands) {
        if (c.dvcId == dvcId) {
            return &c;
        }
    }
    return nullptr;
}

bool GpRelay::knownDevice(const QString& reference) const
{
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const Device& d) { return d.reference == reference; });
}

GpRelay::Course GpRelay::nextCourse(qint64 cents)
{
    // A scripted course wins over the amount and is used up here, one for each new command that
    // asks.
    if (!m_courses.empty()) {
        const Course c = m_courses.front();
        m_courses.pop_front();
        return c;
    }
    // Only the last two digits count: 10.51 is 1051 cents, and 1051 % 100 is 51, so it is
    // declined; 20.52 is approved in part.
    if (cents % 100 == 51) {
        return Course::Declined;
    }
    if (cents % 100 == 52) {
        return Course::Partial;
    }
    return Course::Approved;
}

// Builds the record a command has before its verdict. The command's ids, type and amount must be
// filled in first, because they are copied here and finish() does not write them again.
QJsonObject GpRelay::pendingData(const Command& command)
{
    return QJsonObject{{QStringLiteral("dvc_id"), command.dvcId},
                       {QStringLiteral("trn_id"), QString()},
                       {QStringLiteral("action_type"), command.actionType},
                       {QStringLiteral("status"), QStringLiteral("PENDING")},
                       {QStringLiteral("outcome"), QString()},
                       {QStringLiteral("finished"), false},
                       {QStringLiteral("took_money"), false},
                       {QStringLiteral("invoice_no"), command.invoiceNo},
                       {QStringLiteral("currency"), QStringLiteral("CAD")},
                       {QStringLiteral("requested_cents"), command.requestedCents},
                       {QStringLiteral("device_reference"), command.deviceReference}};
}

// Turns the pending record into the final one by overwriting and adding fields in command.data. It
// must run once per command, since each run takes a new transaction number; result() checks
// finished before calling it.
void GpRelay::finish(Command& command)
{
    // Leaving before any change keeps the record PENDING and finished false, so later polls come
    // here again and still get no verdict.
    if (command.course == Course::Never) {
        return;
    }
    QJsonObject& d = command.data;
    const bool financial = isFinancialAction(command.actionType);
    d.insert(QStringLiteral("finished"), true);
    d.insert(QStringLiteral("status"), QStringLiteral("COMPLETE"));
    d.insert(QStringLiteral("completed_at"), isoNow());
    // The counter goes up before use, so the first is TRN-000001. The auth codes below reuse the
    // raised number, giving A00001 for the same command. Declined and cancelled commands take a
    // number too.
    d.insert(QStringLiteral("trn_id"), QStringLiteral("TRN-%1").arg(++m_nextTrn, 6, 10, QLatin1Char('0')));
    // Shared by the courses in which a card was read. A cancelled command gets none of these
    // fields.
    const auto cardFields = [&] {
        d.insert(QStringLiteral("card_brand"), QStringLiteral("VISA"));
        d.insert(QStringLiteral("masked_pan"), QStringLiteral("************4242"));
        d.insert(QStringLiteral("entry_mode"), QStringLiteral("CHIP"));
        d.insert(QStringLiteral("cvm"), QStringLiteral("PIN"));
        d.insert(QStringLiteral("aid"), QStringLiteral("A0000000031010"));
    };
    switch (command.course) {
    case Course::Approved:
    case Course::ApprovedNoMoney:
        d.insert(QStringLiteral("outcome"), QStringLiteral("APPROVED"));
        if (financial) {
            // ApprovedNoMoney reports APPROVED but keeps took_money false and approved_cents 0, so
            // original/ passes over it and the summary counts it in total_count alone.
            const bool money = command.course == Course::Approved;
            cardFields();
            d.insert(QStringLiteral("took_money"), money);
            d.insert(QStringLiteral("approved_cents"), money ? command.requestedCents : 0);
            d.insert(QStringLiteral("auth_code"), QStringLiteral("A%1").arg(m_nextTrn, 5, 10, QLatin1Char('0')));
        }
        break;
    case Course::Partial: {
        // Multiplying before dividing keeps the cents: 2052 * 60 / 100 is 1231, with a balance of
        // 821, while dividing first would give 1200.
        qint64 approved = command.requestedCents * 60 / 100;
        // The default is worked out first and replaced only while scripted amounts remain; each is
        // used once.
        if (!m_partialCents.empty()) {
            approved = m_partialCents.front();
            m_partialCents.pop_front();
        }
        cardFields();
        d.insert(QStringLiteral("outcome"), QStringLiteral("PARTIAL"));
        d.insert(QStringLiteral("took_money"), true);
        d.insert(QStringLiteral("approved_cents"), approved);
        d.insert(QStringLiteral("balance_cents"), command.requestedCents - approved);
        d.insert(QStringLiteral("auth_code"), QStringLiteral("P%1").arg(m_nextTrn, 5, 10, QLatin1Char('0')));
        break;
    }
    // took_money stays false from the pending record and approved_cents is not added, so a reader
    // of that field gets 0.
    case Course::Declined:
        cardFields();
        d.insert(QStringLiteral("outcome"), QStringLiteral("DECLINED"));
        d.insert(QStringLiteral("error_message"), QStringLiteral("Declined by the card issuer"));
        break;
    case Course::Cancelled:
        d.insert(QStringLiteral("outcome"), QStringLiteral("CANCELLED"));
        d.insert(QStringLiteral("error_message"), QStringLiteral("Cancelled on the terminal"));
        break;
    // Not reached, because this course returned at the top; it only completes the switch.
    case Course::Never:
        break;
    }
    // Set last, and from then on result() answers the stored data without coming back here.
    command.finished = true;
    // A close that was declined or cancelled leaves the open batch as it is.
    if (command.actionType == QLatin1String("BATCH_CLOSE") &&
        d.value(QStringLiteral("outcome")).toString() == QLatin1String("APPROVED")) {
        m_batchOpenedAt = QDateTime::currentDateTimeUtc();
        // When result() finishes a close, the close is already in the list, so the new batch
        // starts after it: with 3 commands stored, at index 3. addFinished() gets here before
        // appending, so the close itself becomes the first entry, which the summary skips as not
        // financial.
        m_batchStart = static_cast<int>(m_commands.size());
    }
}

// Runs a command straight to its verdict, without polls. With Course::Never it is stored still
// pending. The idempotency key stays empty, and since start() refuses empty keys, no later start
// can be taken for a repeat of it.
QString GpRelay::addFinished(const QString& actionType, qint64 requestedCents, Course course,
                             const QString& invoiceNo)
{
    Command c;
    // Numbered from the list size as in start(), so both share one series: an empty list gives
    // DVC-0001.
    c.dvcId = QStringLiteral("DVC-%1").arg(m_commands.size() + 1, 4, 10, QLatin1Char('0'));
    c.actionType = actionType;
    c.invoiceNo = invoiceNo;
    c.requestedCents = requestedCents;
    c.deviceReference = m_devices.isEmpty() ? QString() : m_devices.first().reference;
    c.course = course;
    // The order matters: pendingData() reads the fields set above, finish() overwrites its result,
    // and the list then takes a copy of the finished command.
    c.data = pendingData(c);
    finish(c);
    m_commands.append(c);
    return c.dvcId;
}

Answer GpRelay::answer(const QByteArray& method, const QString& path,
                       const QHttpServerRequest& request)
{
    // These paths double as the kind handed to start(), which branches on the same words.
    static const QStringList kinds{QStringLiteral("sale"), QStringLiteral("refund"),
                                   QStringLiteral("reverse"), QStringLiteral("batch-close"),
                                   QStringLiteral("ping")};
    if (method == "POST" && kinds.contains(path)) {
        return start(path, request.body());
    }
    if (method == "POST" && path == QLatin1String("settings")) {
        return saveSettings(request.body());
    }
    if (method == "POST" && path == QLatin1String("device/claim")) {
        return claim(request.body());
    }
    // The POST paths are all handled above, so everything below is a GET, and of those only
    // result/ changes a command.
    if (method != "GET") {
        return relayRefusal(404, QStringLiteral("Not found."));
    }
    if (path.startsWith(QLatin1String("result/"))) {
        // 7 is the length of "result/", so "result/DVC-0001" leaves "DVC-0001". The other prefixes
        // are cut by their own lengths, 4 and 9.
        return result(path.mid(7), request);
    }
    if (path.startsWith(QLatin1String("raw/"))) {
        // Shows the record as it stands, pending or not, and does not count as a poll.
        const Command* c = command(path.mid(4));
        if (c == nullptr) {
            return relayRefusal(404, QStringLiteral("No such command."));
        }
        const QJsonObject reply{{QStringLiteral("dvc_id"), c->dvcId},
                                {QStringLiteral("device_reference"), c->deviceReference},
                                {QStringLiteral("terminal_reply"), c->data}};
        return relayData(reply);
    }
    if (path.startsWith(QLatin1String("original/"))) {
        const QString invoice = path.mid(9);
        // Searched from the newest back, so with several sales on one invoice the latest that took
        // money answers. Partial approvals qualify, pending and declined sales do not, and closed
        // batches are searched too.
        for (auto it = m_commands.crbegin(); it != m_commands.crend(); ++it) {
            if (it->actionType == QLatin1String("SALE") && it->invoiceNo == invoice &&
                it->data.value(QStringLiteral("took_money")).toBool()) {
                return relayData(it->data);
            }
        }
        return relayRefusal(404, QStringLiteral("No card sale for this invoice."));
    }
    if (path == QLatin1String("commands")) {
        // A missing or unreadable limit reads as 0 and is raised to 1, so a request without it
        // gets just the newest command; 500 is lowered to 100.
        const int limit = std::clamp(request.query().queryItemValue(QStringLiteral("limit")).toInt(),
                                     1, 100);
        QJsonArray list;
        for (auto it = m_commands.crbegin(); it != m_commands.crend() && list.size() < limit; ++it) {
            list.append(it->data);
        }
        return relayData(list);
    }
    if (path == QLatin1String("batch-summary")) {
        return batchSummary(request);
    }
    if (path == QLatin1String("settings")) {
        // Works on a copy, so the stored record keeps its fields. A key that came in through
        // setSettings() is taken out, and only the flag tells that one is set.
        QJsonObject data = m_settings;
        data.remove(QStringLiteral("app_key"));
        data.insert(QStringLiteral("app_key_set"), m_appKeySet);
        // Needs the key flag and both ids; is_active plays no part in it.
        const bool usable = m_appKeySet && !m_settings.value(QStringLiteral("app_id")).toString().isEmpty() &&
                            !m_settings.value(QStringLiteral("merchant_id")).toString().isEmpty();
        data.insert(QStringLiteral("usable"), usable);
        return relayData(data);
    }
    if (path == QLatin1String("devices")) {
        QJsonArray list;
        for (const Device& d : m_devices) {
            list.append(QJsonObject{{QStringLiteral("device_reference"), d.reference},
                                    {QStringLiteral("till_id"), d.tillId},
                                    {QStringLiteral("till_label"), d.tillLabel},
                                    {QStringLiteral("verified"), d.verified}});
        }
        return relayData(list);
    }
    return relayRefusal(404, QStringLiteral("Not found."));
}

// Checks the request, then either answers with the command already stored under the same key or
// stores a new pending one. No verdict is given here, even with zero pending polls; that takes a
// call to result().
Answer GpRelay::start(const QString& kind, const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return relayRefusal(422, QStringLiteral("The request is not a JSON object."));
    }
    const QJsonObject in = doc.object();
    const QString reference = in.value(QStringLiteral("device_reference")).toString().trimmed();
    // The default terminal from the settings is not filled in here, so the caller must name one.
    if (reference.isEmpty() || !knownDevice(reference)) {
        return relayRefusal(422, QStringLiteral("Unknown terminal \"%1\".").arg(reference));
    }
    const QString key = in.value(QStringLiteral("idempotency_key")).toString();
    if (key.isEmpty()) {
        return relayRefusal(422, QStringLiteral("An idempotency_key is required."));
    }
    Answer out;
    bool known = false;
    // A repeated key answers with the stored command as it is now, perhaps already finished, and
    // starts nothing. This comes before the amount is read, so a repeat with another amount still
    // gets the first command.
    for (const Command& c : m_commands) {
        if (c.idempotencyKey == key) {
            QJsonObject reply{{QStringLiteral("success"), 1},
                              {QStringLiteral("msg"), QString()},
                              {QStringLiteral("duplicate"), true},
                              {QStringLiteral("data"), c.data}};
            out = Answer::json(200, reply);
            known = true;
            break;
        }
    }
    if (!known) {
        Command c;
        c.actionType = actionTypeOf(kind);
        c.invoiceNo = in.value(QStringLiteral("invoice_no")).toString();
        c.deviceReference = reference;
        c.idempotencyKey = key;
        c.originalTrnId = in.value(QStringLiteral("original_trn_id")).toString();
        // The other kinds ignore an amount in the request: a reverse takes it from its original,
        // and batch-close and ping stay at 0.
        if (kind == QLatin1String("sale") || kind == QLatin1String("refund")) {
            const auto cents = amountCents(in.value(QStringLiteral("amount")));
            if (!cents) {
                return relayRefusal(422, QStringLiteral("The amount is not valid."));
            }
            c.requestedCents = *cents;
        }
        if (kind == QLatin1String("reverse")) {
            const QString trn = c.originalTrnId;
            const auto original = std::find_if(m_commands.cbegin(), m_commands.cend(), [&](const Command& o) {
                // Pending commands have an empty trn_id, so without the first test a request
                // naming no transaction would match one of them.
                return !trn.isEmpty() && o.data.value(QStringLiteral("trn_id")).toString() == trn;
            });
            if (original == m_commands.cend()) {
                return relayRefusal(422, QStringLiteral("No transaction %1 to reverse.").arg(trn));
            }
            // Takes what was approved, not what was asked: a sale of 2052 approved for 1231 is
            // reversed for 1231.
            c.requestedCents = original->data.value(QStringLiteral("approved_cents")).toInteger();
        }
        c.dvcId = QStringLiteral("DVC-%1").arg(m_commands.size() + 1, 4, 10, QLatin1Char('0'));
        // The amount rule is for sales and refunds only; otherwise reversing 10.51 would be
        // declined for its cents. The other kinds still use up a scripted course when there is
        // one, so the 0 passed here is never looked at, and are approved when there is none.
        c.course = isFinancialAction(c.actionType) && kind != QLatin1String("reverse")
                       ? nextCourse(c.requestedCents)
                       : (m_courses.empty() ? Course::Approved : nextCourse(0));
        // Copied at the start, so a later setPendingPolls() affects new commands only.
        c.pendingPolls = m_pendingPolls;
        c.data = pendingData(c);
        m_commands.append(c);
        out = relayData(c.data);
    }
    // The command is stored by now, so a retry with the same key finds it as a duplicate. Repeats
    // use up the count as well, while refusals returned earlier do not.
    if (m_lostStarts > 0) {
        --m_lostStarts;
        out.drop = true;
    }
    return out;
}

Answer GpRelay::result(const QString& dvcId, const QHttpServerRequest& request)
{
    auto it = std::find_if(m_commands.begin(), m_commands.end(),
                           [&](const Command& c) { return c.dvcId == dvcId; });
    if (it == m_commands.end()) {
        return relayRefusal(404, QStringLiteral("No such command."));
    }
    if (!it->finished) {
        // With the default of 1, the first poll lowers the count to 0 and answers pending, and the
        // second brings the verdict.
        if (it->pendingPolls > 0) {
            --it->pendingPolls;
        } else {
            finish(*it);
        }
    }
    Answer out = relayData(it->data);
    // Tested again because finish() may just have run: a fresh verdict goes out at once, and only
    // a command still pending is held.
    if (!it->finished) {
        // Held for the wait asked (at most 2 s) while there is no news.
        const int wait = std::clamp(request.query().queryItemValue(QStringLiteral("wait")).toInt(), 0, 2);
        // A wait of 5 is cut to 2 and gives 2000 ms at the default setting; a missing wait gives
        // 0.
        out.delayMs = wait * m_holdPerSecondMs;
    }
    return out;
}

Answer GpRelay::batchSummary(const QHttpServerRequest& request) const
{
    // An empty or missing reference means the totals cover every terminal.
    const QString device =
        request.query().queryItemValue(QStringLiteral("device_reference"), QUrl::FullyDecoded);
    int saleCount = 0, totalCount = 0, declined = 0, cancelled = 0, refundCount = 0, voidCount = 0;
    qint64 saleCents = 0, refundCents = 0, voidCents = 0, gratuity = 0, surcharge = 0;
    QMap<QString, QPair<int, qint64>> brands;
    for (int i = m_batchStart; i < m_commands.size(); ++i) {
        const Command& c = m_commands[i];
        if (!c.finished || !isFinancialAction(c.actionType) ||
            (!device.isEmpty() && c.deviceReference != device)) {
            continue;
        }
        // Counted before the money test, so declined, cancelled and no-money approvals are part of
        // total_count.
        ++totalCount;
        const QString outcome = c.data.value(QStringLiteral("outcome")).toString();
        declined += outcome == QLatin1String("DECLINED") ? 1 : 0;
        cancelled += outcome == QLatin1String("CANCELLED") ? 1 : 0;
        if (!c.data.value(QStringLiteral("took_money")).toBool()) {
            continue;
        }
        // The tip is part of the sale, refund and void totals and is also reported apart. The
        // surcharge is only reported apart. Absent fields read as 0.
        const qint64 cents = c.data.value(QStringLiteral("approved_cents")).toInteger() +
                             c.data.value(QStringLiteral("gratuity_cents")).toInteger();
        gratuity += c.data.value(QStringLiteral("gratuity_cents")).toInteger();
        surcharge += c.data.value(QStringLiteral("surcharge_cents")).toInteger();
        if (c.actionType == QLatin1String("SALE")) {
            ++saleCount;
            saleCents += cents;
            // The first sale of a brand creates its entry at zero. Refunds and voids are left out
            // of the brand totals.
            auto& b = brands[c.data.value(QStringLiteral("card_brand")).toString()];
            ++b.first;
            b.second += cents;
        } else if (c.actionType == QLatin1String("REFUND")) {
            ++refundCount;
            refundCents += cents;
        } else {
            // Only REVERSE is left here, since the test at the top of the loop lets through just
            // three types.
            ++voidCount;
            voidCents += cents;
        }
    }
    QJsonArray byBrand;
    // The map keeps its keys sorted, so the brands come in alphabetical order.
    for (auto it = brands.cbegin(); it != brands.cend(); ++it) {
        byBrand.append(QJsonObject{{QStringLiteral("brand"), it.key()},
                                   {QStringLiteral("count"), it->first},
                                   {QStringLiteral("cents"), it->second}});
    }
    // The net is what stays after refunds and voids: sales of 5000, refunds of 1000 and voids of
    // 500 give 3500.
    const QJsonObject data{
        {QStringLiteral("sale_count"), saleCount},
        {QStringLiteral("total_count"), totalCount},
        {QStringLiteral("declined_count"), declined},
        {QStringLiteral("cancelled_count"), cancelled},
        {QStringLiteral("refund_count"), refundCount},
        {QStringLiteral("void_count"), voidCount},
        {QStringLiteral("sale_cents"), saleCents},
        {QStringLiteral("refund_cents"), refundCents},
        {QStringLiteral("void_cents"), voidCents},
        {QStringLiteral("net_cents"), saleCents - refundCents - voidCents},
        {QStringLiteral("gratuity_cents"), gratuity},
        {QStringLiteral("surcharge_cents"), surcharge},
        {QStringLiteral("by_brand"), byBrand},
        {QStringLiteral("opened_at"), m_batchOpenedAt.toString(Qt::ISODate)},
        {QStringLiteral("merchant_name"), m_settings.value(QStringLiteral("merchant_name")).toString()},
        {QStringLiteral("merchant_id"), m_settings.value(QStringLiteral("merchant_id")).toString()},
        {QStringLiteral("device_reference"), device},
    };
    return relayData(data);
}

Answer GpRelay::saveSettings(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return relayRefusal(422, QStringLiteral("The settings are not a JSON object."));
    }
    const QJsonObject in = doc.object();
    // Both ids must come with each save, even when only another field changes.
    if (in.value(QStringLiteral("app_id")).toString().trimmed().isEmpty() ||
        in.value(QStringLiteral("merchant_id")).toString().trimmed().isEmpty()) {
        return relayRefusal(422, QStringLiteral("The app id and the merchant id are required."));
    }
    // Only these fields are taken over. Others in the request, such as merchant_name or base_url,
    // are ignored and keep their stored values, as do listed fields that are absent.
    for (const QString& key : {QStringLiteral("app_id"), QStringLiteral("merchant_id"),
                               QStringLiteral("environment"),
                               QStringLiteral("default_device_reference"),
                               QStringLiteral("is_active")}) {
        if (in.contains(key)) {
            m_settings.insert(key, in.value(key));
        }
    }
    // An empty or absent key keeps the one already set, so a caller who never gets the key back
    // can still save the rest.
    const QString key = in.value(QStringLiteral("app_key")).toString();
    if (!key.isEmpty()) {
        m_appKey = key;
        m_appKeySet = true;
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), QStringLiteral("Saved")}});
}

Answer GpRelay::claim(const QByteArray& body)
{
    // A body that is not a JSON object gives an empty one, so it is refused below through its
    // empty reference.
    const QJsonObject in = QJsonDocument::fromJson(body).object();
    const QString reference = in.value(QStringLiteral("device_reference")).toString().trimmed();
    const QString till = in.value(QStringLiteral("till_id")).toString();
    Answer out;
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const Device& d) { return d.reference == reference; });
    if (it == m_devices.end()) {
        out = relayRefusal(422, QStringLiteral("Unknown device reference \"%1\".").arg(reference));
    } else if (till.isEmpty()) {
        out = relayRefusal(422, QStringLiteral("A till_id is required."));
    } else {
        // Replaces an earlier binding of this terminal without asking. verified simply takes the
        // request's verify flag, and is false without it.
        it->tillId = till;
        it->tillLabel = in.value(QStringLiteral("till_label")).toString();
        it->verified = in.value(QStringLiteral("verify")).toBool();
        out = relayData(QJsonObject{{QStringLiteral("device_reference"), it->reference},
                                    {QStringLiteral("till_id"), it->tillId},
                                    {QStringLiteral("till_label"), it->tillLabel},
                                    {QStringLiteral("verified"), it->verified}});
    }
    // Set after the branches so that refusals are delayed as well.
    out.delayMs = m_claimDelayMs;
    return out;
}

} // namespace books
