// An item's purchase and sales lines (GET product-360/<vid>/purchases and /sales, paged), its
// hand-set cost (POST product-360/<vid>/cost) and its stock card (GET product-360/<vid>/movements),
// with the café's demo year of them.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_purchases.h"

#include <QDate>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

// Serves an item's lines, hand-set cost and stock card, and seeds a demo year of them. Each kind
// of data is held in a map keyed by variation, filled by the setters or by addDemoItemHistory.
// itemHistoryAnswer works out the variation and kind from the path, then pages the lines, stores a
// cost, or runs a balance over the movements and compares it with the shelf. A card that was not
// stored is derived from the lines on each request, so the seeding stores lines first, reads the
// derived card, and then stores a fuller one in its place.
constexpr int kDripCoffee = 1; // Drip Coffee, small
// Indexed by location id; the blank at 0 lets ids 1 and 2 be used without an offset.
const char* const kLocationNames[] = {"", "Main Street Café", "Harbourfront Kiosk"};

// Quantities leave as text with four decimals, so 34 is sent as "34.0000".
QString qty4(double v)
{
    return QString::number(v, 'f', 4);
}

// Rounds to whole cents before formatting, with halves going away from zero.
QString money2(double v)
{
    return QString::number(std::round(v * 100.0) / 100.0, 'f', 2);
}

// Accepts a number or its text, since the lines hold quantities as "34.0000" and the derived
// movements as plain numbers. Missing, null or unreadable values count as 0.
double number(const QJsonValue& v)
{
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Year first and zero-padded, so comparing these texts is comparing times; the sorting and date
// filters here rely on that. An empty time leaves "yyyy-MM-dd " with its space, which sorts before
// every time of that day and so marks the day's start.
QString dateTime(const QDate& day, const char* time)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           QString::fromLatin1(time);
}

// The variation between "product-360/" and `tail`.
std::optional<int> variationIn(const QString& path, const QString& tail)
{
    static const QString prefix = QStringLiteral("product-360/");
    if (!path.startsWith(prefix) || !path.endsWith(tail)) {
        return std::nullopt;
    }
    bool ok = false;
    // "product-360/12/cost" leaves the 2 characters "12". In "product-360/cost" prefix and tail
    // share the slash, the length is -1 and mid returns "cost", which is no number and so gives
    // none.
    const int id = path.mid(prefix.size(), path.size() - prefix.size() - tail.size()).toInt(&ok);
    return ok && id > 0 ? std::optional<int>(id) : std::nullopt;
}

// One page of the lines within the dates, newest first, as a paginated answer.
Answer linesPage(QJsonArray lines, const QUrlQuery& query)
{
    const QString start = query.queryItemValue(QStringLiteral("start_date"));
    const QString end = query.queryItemValue(QStringLiteral("end_date"));
    QList<QJsonObject> kept;
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        // Only the day is compared, so both bounds are inclusive: a sale at 15:30 on the end date
        // is kept. An empty bound leaves that side open.
        const QString day = line.value(QStringLiteral("transaction_date")).toString().left(10);
        if ((!start.isEmpty() && day < start) || (!end.isEmpty() && day > end)) {
            continue;
        }
        kept.append(line);
    }
    // A stable sort keeps lines of the same time in their stored order, so a line does not move
    // between pages from one request to the next.
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("transaction_date")).toString() >
               b.value(QStringLiteral("transaction_date")).toString();
    });
    bool ok = false;
    int perPage = query.queryItemValue(QStringLiteral("per_page")).toInt(&ok);
    // Missing, unreadable or non-positive sizes become 15, and large ones are cut to 500.
    perPage = ok && perPage > 0 ? std::min(perPage, 500) : 15;
    int page = query.queryItemValue(QStringLiteral("page")).toInt(&ok);
    page = ok && page > 0 ? page : 1;
    QJsonArray rows;
    // Page 2 of 15 covers indexes 15 to 29. The products are taken as qsizetype so that a huge
    // page number does not overflow int on 64-bit builds; a page past the end gives no rows, not
    // an error.
    for (qsizetype i = qsizetype(page - 1) * perPage;
         i < kept.size() && i < qsizetype(page) * perPage; ++i) {
        rows.append(kept.at(i));
    }
    const int total = int(kept.size());
    // The total counts the lines left after the date filter. Pages are rounded up, (31 + 14) / 15
    // = 3, and an empty list still reports one page.
    const QJsonObject paged{
        {QStringLiteral("current_page"), page},
        {QStringLiteral("per_page"), perPage},
        {QStringLiteral("total"), total},
        {QStringLiteral("last_page"), std::max(1, (total + perPage - 1) / perPage)},
        {QStringLiteral("data"), rows}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), paged}});
}

// What the demo buys and sells of one item.
struct DemoItem {
    int variationId;
    // An empty text means a supplier without a business name; the seeded lines then carry null and
    // the stock card shows the supplier's own name.
    const char* business;
    const char* supplier;
    // A running number from 100 is put behind it, so "PBR-0" starts at PBR-0100.
    const char* refPrefix;
    int everyDays; // a purchase this often
    double bought; // units a purchase
    double cost;   // a year ago; it rises 10 % over the year
    double price;  // a unit sold, tax included
    int perDay;    // sale lines on a busy day
};

const DemoItem kDemoItems[] = {
    {kDripCoffee, "Pacific Bean Roasters", "Marco Lee", "PBR-0", 7, 35, 0.85, 2.89, 3},
    {purchasedemo::kCroissant, "Fraser Valley Bakery", "Aline Roy", "FVB-1", 5, 34, 1.00, 3.68, 4},
    {purchasedemo::kMuffin, "", "Dana's Home Baking", "DHB-", 7, 24, 0.95, 3.41, 2},
};

// Picked by the day count modulo 3, so the list has to keep three entries or that modulus must
// change with it.
const char* const kCustomers[] = {"Olivia Martin", "Liam Roy", "Ethan Gagnon"};

} // namespace

void BooksBackend::setItemPurchases(int variationId, const QJsonArray& lines)
{
    // Replaces the item's earlier lines as a whole. A card derived by itemMovements follows at
    // once, but one stored with setItemMovements does not.
    m_itemPurchases.insert(variationId, lines);
}

void BooksBackend::setItemSales(int variationId, const QJsonArray& lines)
{
    m_itemSales.insert(variationId, lines);
}

// Once a card is stored, even an empty one, itemMovements stops deriving it from the lines. The
// rows are used in the order given, so they must be passed oldest first for the running balance to
// make sense.
void BooksBackend::setItemMovements(int variationId, const QJsonArray& movements)
{
    m_itemMovements.insert(variationId, movements);
}

// Takes the place of the catalogue's stock for this one location when the on-hand figure is worked
// out; a quantity of 0 counts as set.
void BooksBackend::setShelfQty(int variationId, int locationId, double qty)
{
    m_shelfQty.insert({variationId, locationId}, qty);
}

// nullopt means that no cost was set by hand, which differs from a cost set to 0.
std::optional<double> BooksBackend::itemCost(int variationId) const
{
    return m_itemCosts.contains(variationId) ? std::optional<double>(m_itemCosts.value(variationId))
                                             : std::nullopt;
}

QJsonArray BooksBackend::itemMovements(int variationId) const
{
    // Tests for the key, not for content, so an empty stored card is returned as it is.
    if (m_itemMovements.contains(variationId)) {
        return m_itemMovements.value(variationId);
    }
    // Made from the lines: purchases in, sales out, returns back, oldest first.
    struct Move {
        QString date;
        QJsonObject row;
    };
    QList<Move> moves;
    // Returns get no row of their own; they reduce the purchase they belong to on its original
    // date. 47 bought with 2 sent back count as 45.
    for (const QJsonValue& v : m_itemPurchases.value(variationId)) {
        const QJsonObject l = v.toObject();
        const QString business = l.value(QStringLiteral("supplier_business_name")).toString();
        moves.append(
            {l.value(QStringLiteral("transaction_date")).toString(),
             QJsonObject{{"date", l.value(QStringLiteral("transaction_date"))},
                         {"label", "Purchase"},
                         {"ref_no", l.value(QStringLiteral("ref_no"))},
                         {"location_id", l.value(QStringLiteral("location_id"))},
                         {"location", l.value(QStringLiteral("location_name"))},
                         {"party", business.isEmpty() ? l.value(QStringLiteral("supplier_name"))
                                                      : QJsonValue(business)},
                         {"qty", number(l.value(QStringLiteral("quantity"))) -
                                     number(l.value(QStringLiteral("quantity_returned")))},
                         {"transaction_id", l.value(QStringLiteral("transaction_id"))},
                         {"type", "purchase"}}});
    }
    // Sales carry the opposite sign, with returned units put back: 3 sold and 1 returned give 1 -
    // 3 = -2.
    for (const QJsonValue& v : m_itemSales.value(variationId)) {
        const QJsonObject l = v.toObject();
        moves.append({l.value(QStringLiteral("transaction_date")).toString(),
                      QJsonObject{{"date", l.value(QStringLiteral("transaction_date"))},
                                  {"label", "Sale"},
                                  {"ref_no", l.value(QStringLiteral("invoice_no"))},
                                  {"location_id", l.value(QStringLiteral("location_id"))},
                                  {"location", l.value(QStringLiteral("location_name"))},
                                  {"party", l.value(QStringLiteral("customer_name"))},
                                  {"qty", number(l.value(QStringLiteral("quantity_returned"))) -
                                              number(l.value(QStringLiteral("quantity")))},
                                  {"transaction_id", l.value(QStringLiteral("transaction_id"))},
                                  {"type", "sell"}}});
    }
    // Purchases were added first, so at equal times the stable sort keeps the goods coming in
    // ahead of the sale.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const Move& a, const Move& b) { return a.date < b.date; });
    QJsonArray rows;
    for (const Move& m : moves) {
        rows.append(m.row);
    }
    return rows;
}

// Routes by the end of the path, then by method. Another path or the wrong method yields nullopt
// and is left to the caller, while a well-formed request for an unknown variation is answered here
// with 404.
std::optional<Answer> BooksBackend::itemHistoryAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    enum class Kind { purchases, sales, cost, movements };
    const std::pair<Kind, QString> tails[] = {{Kind::purchases, QStringLiteral("/purchases")},
                                              {Kind::sales, QStringLiteral("/sales")},
                                              {Kind::cost, QStringLiteral("/cost")},
                                              {Kind::movements, QStringLiteral("/movements")}};
    std::optional<int> vid;
    Kind kind = Kind::purchases;
    for (const auto& [k, tail] : tails) {
        // The assignment is intended: a failed attempt resets vid to nullopt, so it is still empty
        // after the loop when no tail fits.
        if ((vid = variationIn(path, tail))) {
            kind = k;
            break;
        }
    }
    const bool cost = kind == Kind::cost;
    if (!vid || method != (cost ? "POST" : "GET")) {
        return std::nullopt;
    }
    // Catalogue variations are taken as running from 1 to the count, and variationIn has already
    // ruled out 0 and below. Items beyond the count are known once lines or movements were set for
    // them, even empty ones.
    const bool known = *vid <= m_catalogue->variationCount() || m_itemPurchases.contains(*vid) ||
                       m_itemSales.contains(*vid) || m_itemMovements.contains(*vid);
    if (!known) {
        return refusal(404, QStringLiteral("Variation not found."));
    }
    if (kind == Kind::purchases || kind == Kind::sales) {
        return linesPage(kind == Kind::purchases ? m_itemPurchases.value(*vid)
                                                 : m_itemSales.value(*vid),
                         request.query());
    }
    if (cost) {
        const QJsonValue sent =
            QJsonDocument::fromJson(request.body()).object().value(QStringLiteral("cost"));
        // A missing key, a null and a text such as "3.50" all fail isDouble, so only a real JSON
        // number gets through.
        if (!sent.isDouble() || !std::isfinite(sent.toDouble()) || sent.toDouble() < 0) {
            return refusal(422, QStringLiteral("The cost must be a number of 0 or more."));
        }
        m_itemCosts.insert(*vid, sent.toDouble());
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1},
                             {QStringLiteral("msg"), QStringLiteral("Cost price saved")}});
    }
    // `narrowed` turns true only when location_id is readable as a number; otherwise the card
    // covers all locations together.
    bool narrowed = false;
    const int location =
        request.query().queryItemValue(QStringLiteral("location_id")).toInt(&narrowed);
    QJsonArray rows;
    double balance = 0;
    // Both shops are counted from the start, so their stock is part of the on-hand figure even
    // when the item has no movement there. The loop adds other locations the movements mention.
    QSet<int> places{1, 2};
    for (const QJsonValue& v : itemMovements(*vid)) {
        QJsonObject m = v.toObject();
        const int at = m.value(QStringLiteral("location_id")).toInt();
        places.insert(at);
        if (narrowed && at != location) {
            continue;
        }
        // The balance adds up only the rows shown, so a card narrowed to one location has that
        // location's own running balance. It is summed from the unformatted quantity before the
        // row's value is replaced by text.
        balance += number(m.value(QStringLiteral("qty")));
        m.insert(QStringLiteral("qty"), qty4(number(m.value(QStringLiteral("qty")))));
        m.insert(QStringLiteral("balance"), qty4(balance));
        rows.append(m);
    }
    double shelf = 0;
    for (const int place : places) {
        if (narrowed && place != location) {
            continue;
        }
        // A quantity set by setShelfQty goes before the catalogue's stock, decided for each
        // location separately.
        shelf += m_shelfQty.contains({*vid, place}) ? m_shelfQty.value({*vid, place})
                                                    : m_catalogue->stockAt(*vid, place);
    }
    // `unexplained` is the shelf less the documents: 40 on hand against a closing balance of 38
    // gives "2.0000", and a negative figure means the shelf holds less than the papers say.
    const QJsonObject meta{{QStringLiteral("closing"), qty4(balance)},
                           {QStringLiteral("on_hand"), qty4(shelf)},
                           {QStringLiteral("unexplained"), qty4(shelf - balance)}};
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"), rows},
                                         {QStringLiteral("meta"), meta}});
}

// Works back from the current date, so the data ends today whenever it is run. The purchase
// documents and the catalogue have to be in place beforehand, since the newest purchases and the
// opening stock are taken from them.
void BooksBackend::addDemoItemHistory()
{
    const QDate today = QDate::currentDate();
    // The counters live outside the item loop so that ids and invoice numbers go on rising from
    // one item to the next and do not repeat.
    int purchaseId = 81000;
    int saleId = 91000;
    int invoiceNo = 24000;
    for (const DemoItem& item : kDemoItems) {
        // Items the catalogue does not have are skipped, as no stock could be looked up for them.
        if (item.variationId > m_catalogue->variationCount()) {
            continue;
        }
        QJsonArray bought;
        // The newest purchases are the café's bills of this item, when it has any.
        QString firstBill;
        for (const QJsonObject& doc : purchaseDocuments()) {
            if (doc.value(QStringLiteral("type")).toString() != QLatin1String("purchase")) {
                continue;
            }
            for (const QJsonValue& lv : doc.value(QStringLiteral("purchase_lines")).toArray()) {
                const QJsonObject line = lv.toObject();
                if (line.value(QStringLiteral("variation_id")).toInt() != item.variationId) {
                    continue;
                }
                const QJsonObject contact = doc.value(QStringLiteral("contact")).toObject();
                const double q = number(line.value(QStringLiteral("quantity")));
                // The bill keeps price and tax per unit apart, while the history line needs them
                // together.
                const double unit = number(line.value(QStringLiteral("purchase_price"))) +
                                    number(line.value(QStringLiteral("item_tax")));
                const QString when = doc.value(QStringLiteral("transaction_date")).toString();
                // An empty text would sort before every date, so the first bill stands in for it;
                // after that the earliest date remains.
                firstBill = std::min(firstBill.isEmpty() ? when : firstBill, when);
                bought.append(QJsonObject{{"transaction_id", doc.value(QStringLiteral("id"))},
                                          {"transaction_date", when},
                                          {"ref_no", doc.value(QStringLiteral("ref_no"))},
                                          {"supplier_business_name",
                                           contact.value(QStringLiteral("supplier_business_name"))},
                                          {"supplier_name", contact.value(QStringLiteral("name"))},
                                          {"location_id", 1},
                                          {"location_name", kLocationNames[1]},
                                          {"quantity", qty4(q)},
                                          {"quantity_returned", "0.0000"},
                                          {"purchase_price_inc_tax", money2(unit)},
                                          {"line_total", money2(q * unit)}});
            }
        }
        int n = 0;
        for (int ago = 364; ago >= 0; ago -= item.everyDays) {
            const QDate day = today.addDays(-ago);
            const QString when = dateTime(day, "08:15:00");
            // Only the day of the first bill is compared, so a generated purchase on that same day
            // already stops the loop and does not double the bill. Without bills the loop runs on
            // to today.
            if (!firstBill.isEmpty() && when >= firstBill.left(10)) {
                break; // the bills take over from here
            }
            // The rise is linear: 364 days ago the factor is 1.0, at 182 days 1.05 and today 1.1,
            // so the croissant goes from 1.00 to 1.10.
            const double unit = item.cost * (1.0 + 0.1 * (364 - ago) / 364.0);
            // Stocked up ahead of the busy half of the year.
            const double shift = item.variationId == kDripCoffee ? 12 : 6;
            // Drip coffee is bought 47 at a time in the older half of the year and 23 in the newer
            // one, around its usual 35.
            const double units = item.bought + (ago > 182 ? shift : -shift);
            // Now and then a few units go back to the supplier.
            const double back = n % 9 == 4 ? 2 : 0;
            // The first purchase gets id 81001 and number 100. The return was decided on n before
            // it is raised here, so the fifth purchase, number 104, is the first with 2 units sent
            // back.
            bought.append(QJsonObject{
                {"transaction_id", ++purchaseId},
                {"transaction_date", when},
                {"ref_no", QString::fromLatin1(item.refPrefix) + QString::number(100 + n++)},
                {"supplier_business_name",
                 *item.business ? QJsonValue(QString::fromUtf8(item.business)) : QJsonValue()},
                {"supplier_name", QString::fromUtf8(item.supplier)},
                {"location_id", 1},
                {"location_name", kLocationNames[1]},
                {"quantity", qty4(units)},
                {"quantity_returned", qty4(back)},
                {"purchase_price_inc_tax", money2(unit)},
                {"line_total", money2(units * unit)}});
        }
        QJsonArray sold;
        // Day by day without a random source, so the same date always gives the same sales.
        for (int ago = 364; ago >= 0; --ago) {
            const QDate day = today.addDays(-ago);
            // Quieter on Mondays, busier at the weekend.
            const int lines =
                day.dayOfWeek() == 1 ? 1 : item.perDay - (ago % 2) + (day.dayOfWeek() >= 6 ? 1 : 0);
            // With three lines on a busy day, an even `ago` gives 3 on a weekday and 4 on a
            // Saturday; an odd one gives 2 and 3. Mondays have a single line.
            for (int k = 0; k < lines; ++k) {
                // One line in four goes to the kiosk, the rest to the café.
                const int location = (ago + k) % 4 == 3 ? 2 : 1;
                const double q = 1 + (ago + 2 * k) % 3;
                // Tested before the id is raised, so the return falls on the sale numbered one
                // higher; the first is 91097, as 91096 % 97 is 13.
                const double back = (saleId % 97) == 13 ? 1 : 0;
                // One line in five names a customer; the others carry null, like sales to
                // passers-by.
                const bool named = (ago + k) % 5 == 0;
                sold.append(QJsonObject{
                    {"transaction_id", ++saleId},
                    {"transaction_date", dateTime(day, k == 0   ? "08:40:00"
                                                       : k == 1 ? "12:10:00"
                                                                : "15:30:00")},
                    {"invoice_no", QStringLiteral("INV-") + QString::number(++invoiceNo)},
                    {"customer_name",
                     named ? QJsonValue(QString::fromUtf8(kCustomers[ago % 3])) : QJsonValue()},
                    {"location_id", location},
                    {"location_name", kLocationNames[location]},
                    {"quantity", qty4(q)},
                    {"quantity_returned", qty4(back)},
                    {"unit_price_inc_tax", money2(item.price)},
                    {"line_total", money2(q * item.price)}});
            }
        }
        // Both have to be stored before itemMovements is called below, because the card is derived
        // from them as long as none is stored for the item.
        setItemPurchases(item.variationId, bought);
        setItemSales(item.variationId, sold);

        // The card starts from an opening stock that makes the documents add up to the shelf,
        // less the drip coffee's 2 units at the café that nothing explains.
        // Every four weeks the kiosk is stocked from the café with what it sells until the next.
        QList<std::pair<QString, QJsonObject>> dated;
        for (const QJsonValue& v : itemMovements(item.variationId)) {
            dated.append({v.toObject().value(QStringLiteral("date")).toString(), v.toObject()});
        }
        // Numbering starts again for each item, so ST-0001 occurs once per item. The id stays
        // distinct because it includes the variation: variation 1 gives 75101, and the 13
        // transfers of a year fit within the hundred.
        int transfer = 0;
        for (int from = 364; from > 0; from -= 28) {
            // The empty times turn both limits into the start of a day. A sale at the start of the
            // window counts and one at its end belongs to the next, so no kiosk sale is moved
            // twice.
            const QString start = dateTime(today.addDays(-from), "");
            const QString end = dateTime(today.addDays(-std::max(0, from - 28)), "");
            double units = 0;
            for (const QJsonValue& v : sold) {
                const QJsonObject l = v.toObject();
                const QString when = l.value(QStringLiteral("transaction_date")).toString();
                if (l.value(QStringLiteral("location_id")).toInt() == 2 && when >= start &&
                    when < end) {
                    // Returned units are taken off, so the transfer matches what really left the
                    // kiosk.
                    units += number(l.value(QStringLiteral("quantity"))) -
                             number(l.value(QStringLiteral("quantity_returned")));
                }
            }
            const QString when = dateTime(today.addDays(-from), "07:30:00");
            const QString ref = QStringLiteral("ST-%1").arg(++transfer, 4, 10, QLatin1Char('0'));
            const int id = 75000 + item.variationId * 100 + transfer;
            // One transfer makes two rows with the same number and id, minus at the café and plus
            // at the kiosk. They cancel out on a card over all locations and matter only on a
            // narrowed one. At 07:30 they come before the day's first sale at 08:40.
            dated.append({when, QJsonObject{{"date", when},
                                            {"label", "Transfer out"},
                                            {"ref_no", ref},
                                            {"location_id", 1},
                                            {"location", kLocationNames[1]},
                                            {"party", kLocationNames[2]},
                                            {"qty", -units},
                                            {"transaction_id", id},
                                            {"type", "sell_transfer"}}});
            dated.append({when, QJsonObject{{"date", when},
                                            {"label", "Transfer in"},
                                            {"ref_no", ref},
                                            {"location_id", 2},
                                            {"location", kLocationNames[2]},
                                            {"party", kLocationNames[1]},
                                            {"qty", units},
                                            {"transaction_id", id},
                                            {"type", "purchase_transfer"}}});
        }
        // The transfers were added behind the year's other rows, so everything is sorted again.
        // Being stable, it keeps "Transfer out" ahead of "Transfer in", which share one time.
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QJsonArray moves;
        for (const auto& [when, m] : dated) {
            moves.append(m);
        }
        // Net movement per location, indexed by its id; the clamp keeps any other id within the
        // array.
        double sums[3] = {0, 0, 0};
        for (const QJsonValue& v : moves) {
            const QJsonObject m = v.toObject();
            sums[std::clamp(m.value(QStringLiteral("location_id")).toInt(), 0, 2)] +=
                number(m.value(QStringLiteral("qty")));
        }
        QJsonArray withOpening;
        for (int location = 1; location <= 2; ++location) {
            const double unexplained = item.variationId == kDripCoffee && location == 1 ? 2 : 0;
            // Worked backwards from the shelf: with a stock of 40, movements of -15 and 2
            // unexplained, the opening is 40 - 2 + 15 = 53, so the card closes at 38. Any change
            // to the rows above is absorbed here.
            const double opening =
                m_catalogue->stockAt(item.variationId, location) - unexplained - sums[location];
            // Dated a day before the first generated row and placed in front of the others, so the
            // running balance starts from it.
            withOpening.append(QJsonObject{{"date", dateTime(today.addDays(-365), "07:00:00")},
                                           {"label", "Opening stock"},
                                           {"ref_no", QStringLiteral("OS-%1").arg(location)},
                                           {"location_id", location},
                                           {"location", kLocationNames[location]},
                                           {"party", QJsonValue()},
                                           {"qty", opening},
                                           {"transaction_id", 70900 + location},
                                           {"type", "opening_stock"}});
        }
        for (const QJsonValue& v : moves) {
            withOpening.append(v);
        }
        // From here on itemMovements returns this card, and later changes to the item's lines no
        // longer reach it.
        setItemMovements(item.variationId, withOpening);
    }
    // The drip coffee's beans by lot: one past its date, one close to it.
    const auto lot = [today](qint64 line, const char* number, int days, double left) {
        // The date and the expired mark both come from `days`, so they cannot disagree: -4 is four
        // days past and expired, while 0 expires today and still counts as good.
        return QJsonObject{{"purchase_line_id", line},
                           {"lot_number", number},
                           {"qty_available", left},
                           {"exp_date", today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"))},
                           {"days_to_expiry", days},
                           {"is_expired", days < 0},
                           {"location_name", kLocationNames[1]},
                           {"supplier", "Pacific Bean Roasters"},
                           {"purchase_ref", "PBR-0125"}};
    };
    setLots(kDripCoffee, QJsonArray{lot(8125, "DC-0412", -4, 3), lot(8126, "DC-0430", 6, 18)});
}

} // namespace books
