// The stand-in's report runs that lead to items, stock takes, payments and journal entries, and
// that carry alerts and notes:
//
// - stock_on_hand: the Bakery's items and the soup's sizes, each variation's stock at the
//   café (location 1), at the kiosk (location 2) and in all, from the catalogue's live stock.
//   The Soup of the Day, which comes in sizes, heads a section drilling to the product; a line
//   drills to its variation (the item 360 sheet), and each location's figure to the variation at
//   that location (its stock card). location_id narrows the lines to items stocked there. Alerts: a
//   warning naming the items out of stock at the kiosk as chips that drill to their stock card
//   there, and an info card whose action opens the last stock take (physical_count 12). Notes:
//   "WARNING: <n> item(s) …" (loud) while any item is out of stock at the kiosk, then three
//   quiet ones.
// - payments_and_journals: the payments received and made dated in the period (drilling to the
//   payment), then the manual journal entries (drilling to the entry) and the sales' journals
//   (drilling to the sale), each {date, type, ref, memo, amount}, with a total.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_pay_bills.h"
#include "books_backend/books_receive_payments.h"
#include "books_backend/books_report_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

#include <optional>

namespace books {

namespace {

using reportrows::amountOf;
using reportrows::column;
using reportrows::row;

// The stock take alert spells out the place and day of this count as fixed text, so the id and
// that text have to change together.
constexpr int kStockTakeId = 12;
// The one sized item of the report, which heads a section drilling to the product.
const QString kSized = QStringLiteral("Soup of the Day");

QString drillText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// Without a location this gives {"variation": 7}; with location 2 it gives {"variation": 7,
// "params": {"location_id": 2}}. The params key is left out altogether when there is no location.
QJsonObject drillToVariation(int variationId, std::optional<int> locationId = std::nullopt)
{
    QJsonObject drill{{QStringLiteral("variation"), variationId}};
    if (locationId) {
        drill.insert(QStringLiteral("params"),
                     QJsonObject{{QStringLiteral("location_id"), *locationId}});
    }
    return drill;
}

} // namespace

// Builds the data of one report, or gives nullopt for an id it does not know, which
// reportRunAnswer turns into its 404. The start may be invalid (none given), and the end is 31 Dec
// 9999 when the request has no dates. The result holds no id or subtitle, since reportRunAnswer
// sets those itself and merges the "meta" key into its own.
std::optional<QJsonObject> BooksBackend::drillReportData(const QString& id, const QDate& start,
                                                         const QDate& end, const QUrlQuery& query)
{
    if (id == QLatin1String("stock_on_hand")) {
        Catalogue& shop = catalogue();
        // Variation id → location → quantity, as the tills see it now.
        QMap<int, QMap<int, double>> stock;
        // Neither date is passed on, so the stock figures are the present ones whatever day was
        // asked for.
        const std::optional<Answer> levels =
            shop.answer("GET", QStringLiteral("variation-locations-details-all"), QUrlQuery(), {},
                        Catalogue::kBusinessId);
        // Without an answer the map stays empty and each quantity reads as 0, which puts the
        // listed items out of stock at the kiosk.
        if (levels) {
            // The body is a list of pages, each with its lines under "result". A body that is not
            // an array reads as an empty one, so the loop then adds nothing.
            const QJsonArray pages = QJsonDocument::fromJson(levels->body).array();
            for (const QJsonValue& page : pages) {
                for (const QJsonValue& v : page[QStringLiteral("result")].toArray()) {
                    // The inner map starts a new location at 0, and += sums several lines for the
                    // same variation and location, such as 3 and 4 into 7.
                    stock[v[QStringLiteral("variation_id")].toInt()]
                         [v[QStringLiteral("location_id")].toInt()] +=
                        drillText(v[QStringLiteral("qty_available")]).toDouble();
                }
            }
        }
        // A missing or unreadable location_id gives 0. The test further down knows just 1 and 2,
        // so 0 or another id narrows nothing.
        const int onlyAt = query.queryItemValue(QStringLiteral("location_id")).toInt();
        QJsonArray rows;
        QJsonArray outAtKiosk;
        // Product id → its variations, in catalogue order.
        QMap<int, QList<QJsonObject>> byProduct;
        // Keeps the product beside its variations, so its name can be read once the lines are
        // grouped.
        QMap<int, QJsonObject> products;
        for (int i = 0; i < shop.variationCount(); ++i) {
            const QJsonObject v = shop.variation(i);
            const int productId = v[QStringLiteral("product_id")].toInt();
            // product() is called with a position counted from 0 while ids count from 1, so id 5
            // is read at position 4. This holds as long as product ids run in catalogue order
            // without gaps.
            const QJsonObject p = shop.product(productId - 1);
            const QString name = p[QStringLiteral("name")].toString();
            // A product is kept for its category or for its name; the name test lets the sized
            // item in from outside category 4.
            if (p[QStringLiteral("category")][QStringLiteral("id")].toInt() != 4 &&
                name != kSized) {
                continue;
            }
            byProduct[productId].append(v);
            products.insert(productId, p);
        }
        double cafeTotal = 0;
        double kioskTotal = 0;
        // QMap walks its keys in ascending order, so products come out by id, and within a product
        // the variations keep the order they were appended in.
        for (auto it = byProduct.cbegin(); it != byProduct.cend(); ++it) {
            const QString product = products.value(it.key())[QStringLiteral("name")].toString();
            // The number of variations decides this, not the name, so a category 4 product with
            // two variations also gets a heading and indented lines.
            const bool sized = it->size() > 1;
            if (sized) {
                QJsonObject heading = row("section", 0, {product});
                heading.insert(QStringLiteral("drill"),
                               QJsonObject{{QStringLiteral("product"), it.key()}});
                rows.append(heading);
            }
            for (const QJsonObject& v : *it) {
                const int variationId = v[QStringLiteral("variation_id")].toInt();
                // value() gives an empty map or 0 for an unknown key and adds nothing to the map,
                // so a variation without stock lines shows zeros.
                const double cafe = stock.value(variationId).value(1);
                const double kiosk = stock.value(variationId).value(2);
                // The test is for exactly 0, so a negative quantity keeps its line. A line left
                // out here adds nothing to the totals or to the kiosk alert, as both are filled
                // further down the loop.
                if ((onlyAt == 1 && cafe == 0) || (onlyAt == 2 && kiosk == 0)) {
                    continue;
                }
                // A size carries its product's name because the label also stands alone on an
                // alert chip, away from the section heading.
                const QString label = sized ? product + QStringLiteral(" — ") +
                                                  v[QStringLiteral("variation_name")].toString()
                                            : product;
                QJsonObject line = row(
                    "detail", sized ? 1 : 0,
                    {label, v[QStringLiteral("sub_sku")].toString(), cafe, kiosk, cafe + kiosk});
                line.insert(QStringLiteral("drill"), drillToVariation(variationId));
                // The keys are cell positions counted from 0: item 0, SKU 1, café 2, kiosk 3,
                // total 4. Moving a column means changing these keys as well.
                line.insert(QStringLiteral("cell_drills"),
                            QJsonObject{{QStringLiteral("2"), drillToVariation(variationId, 1)},
                                        {QStringLiteral("3"), drillToVariation(variationId, 2)}});
                rows.append(line);
                cafeTotal += cafe;
                kioskTotal += kiosk;
                // A quantity below zero counts as out of stock too, so -2 is listed just like 0.
                if (kiosk <= 0) {
                    outAtKiosk.append(
                        QJsonObject{{QStringLiteral("label"), label},
                                    {QStringLiteral("drill"), drillToVariation(variationId, 2)}});
                }
            }
        }
        // The null cell stands under SKU and keeps the three sums under their own columns.
        rows.append(row("grand_total", 0,
                        {QStringLiteral("Total"), QJsonValue(), cafeTotal, kioskTotal,
                         cafeTotal + kioskTotal}));
        QJsonArray alerts;
        QJsonArray notes;
        // The alert and the loud note are added together, before the fixed ones, so the warning
        // leads both lists when there is one.
        if (!outAtKiosk.isEmpty()) {
            alerts.append(QJsonObject{
                {QStringLiteral("level"), QStringLiteral("warning")},
                {QStringLiteral("title"), QStringLiteral("Out of stock at Harbourfront Kiosk")},
                {QStringLiteral("body"),
                 QStringLiteral("Move stock from Main Street Café or order more.")},
                {QStringLiteral("items"), outAtKiosk}});
            // The count is of variations, so two sizes of one product that are both out add 2.
            notes.append(
                QStringLiteral("WARNING: %1 item(s) are out of stock at Harbourfront Kiosk.")
                    .arg(outAtKiosk.size()));
        }
        alerts.append(QJsonObject{
            {QStringLiteral("level"), QStringLiteral("info")},
            {QStringLiteral("title"), QStringLiteral("Last stock take")},
            {QStringLiteral("body"), QStringLiteral("Main Street Café was counted on 2 Dec 2026.")},
            {QStringLiteral("action"),
             QJsonObject{{QStringLiteral("label"), QStringLiteral("Open stock take")},
                         {QStringLiteral("drill"),
                          QJsonObject{{QStringLiteral("physical_count"), kStockTakeId}}}}}});
        notes.append(QStringLiteral("Quantities are what the tills have recorded, not counted."));
        notes.append(QStringLiteral("Items that do not track stock are left out."));
        notes.append(
            QStringLiteral("Double-click a line for the item; click a figure for its stock card."));
        return QJsonObject{
            {QStringLiteral("title"), QStringLiteral("Stock on Hand")},
            {QStringLiteral("columns"), QJsonArray{column("item", "Item"), column("sku", "SKU"),
                                                   column("cafe", "Main Street Café", "qty"),
                                                   column("kiosk", "Harbourfront Kiosk", "qty"),
                                                   column("total", "Total", "qty")}},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("meta"),
             QJsonObject{{QStringLiteral("alerts"), alerts}, {QStringLiteral("notes"), notes}}}};
    }
    if (id == QLatin1String("payments_and_journals")) {
        // Both ends belong to the period, and an invalid start leaves it open at the beginning. A
        // day that does not read is outside any period, so such entries are dropped here, while
        // transaction_history keeps its undated journals.
        const auto inPeriod = [&start, &end](const QDate& day) {
            return day.isValid() && day <= end && (!start.isValid() || day >= start);
        };
        QJsonArray rows;
        qint64 sum = 0;
        // Serves both lists of payments. It appends to rows and adds to sum by reference, so the
        // order of the calls is the order of the rows.
        const auto paymentLines = [&](const QList<ReceivedPayment>& payments, const QString& type) {
            for (const ReceivedPayment& p : payments) {
                // Cuts the text to its date part, so "2026-12-02 14:30" reads as 2026-12-02; the
                // whole text would not match the format. Empty text gives an invalid day.
                const QDate day =
                    QDate::fromString(p.paidOn.left(10), QStringLiteral("yyyy-MM-dd"));
                // A payment marked as replaced is left out before it can reach the rows or the
                // total.
                if (p.replaced || !inPeriod(day)) {
                    continue;
                }
                // The amount is put together from its parts: credit 500, surcharge 150 and
                // allocations of 2000 and 1000 make 3650 cents, shown as 36.50.
                qint64 cents = p.creditCents + p.surchargeCents;
                for (const auto& [document, allocated] : p.allocations) {
                    cents += allocated;
                }
                QJsonObject line =
                    row("detail", 0,
                        {day.toString(Qt::ISODate), type, p.refNo, p.note, amountOf(cents)});
                line.insert(QStringLiteral("drill"),
                            QJsonObject{{QStringLiteral("payment"), p.id}});
                rows.append(line);
                sum += cents;
            }
        };
        paymentLines(receivedPayments(), QStringLiteral("Payment received"));
        // Bill payments are added with the same sign as payments received, so the total is the sum
        // of the amounts listed and not a net of money in and out.
        paymentLines(billPayments(), QStringLiteral("Bill payment"));
        for (const Journal& j : ledger().journals()) {
            // && binds tighter than ||, so a dated entry passes if its kind is "journal" or if it
            // belongs to a sale; a sale id of 0 means no sale.
            if (!inPeriod(j.date) || (j.kind != QLatin1String("journal") && j.saleId == 0)) {
                continue;
            }
            // One side gives the size of a balanced entry: 1000 debited and 1000 credited is an
            // entry of 10.00, and adding both sides would double it.
            qint64 debits = 0;
            for (const JournalLine& l : j.lines) {
                debits += l.debit;
            }
            // The kind decides before the sale id does, so a "journal" entry that also has a sale
            // id is shown as a journal entry and drills to the journal.
            const bool manual = j.kind == QLatin1String("journal");
            QJsonObject line =
                row("detail", 0,
                    {j.date.toString(Qt::ISODate),
                     manual ? QStringLiteral("Journal entry") : QStringLiteral("Sale"), j.reference,
                     j.memo, amountOf(debits)});
            line.insert(QStringLiteral("drill"),
                        manual ? QJsonObject{{QStringLiteral("journal"), j.id}}
                               : QJsonObject{{QStringLiteral("document"), j.saleId}});
            rows.append(line);
            sum += debits;
        }
        rows.append(row(
            "total", 0,
            {QStringLiteral("Total"), QJsonValue(), QJsonValue(), QJsonValue(), amountOf(sum)}));
        return QJsonObject{
            {QStringLiteral("title"), QStringLiteral("Payments and Journal Entries")},
            {QStringLiteral("columns"),
             QJsonArray{column("date", "Date", "date"), column("type", "Type"),
                        column("ref", "Ref"), column("memo", "Memo"),
                        column("amount", "Amount", "money")}},
            {QStringLiteral("rows"), rows}};
    }
    return std::nullopt;
}

// Adds these reports to the list of reports on offer. The ids have to match those tested in
// drillReportData, or an entry would lead to a report this file does not build.
void BooksBackend::addDrillReports(QJsonArray& catalogue) const
{
    // The same mode goes out under both "date_mode" and "date", so a reader of either key gets the
    // same value.
    const auto entry = [](const char* id, const char* name, const char* category,
                          const char* dateMode, const QStringList& filters) {
        return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("category"), QString::fromUtf8(category)},
                           {QStringLiteral("date_mode"), QString::fromUtf8(dateMode)},
                           {QStringLiteral("date"), QString::fromUtf8(dateMode)},
                           {QStringLiteral("filters"), QJsonArray::fromStringList(filters)}};
    };
    catalogue.append(entry("stock_on_hand", "Stock on Hand", "Inventory", "as_of", {"location"}));
    catalogue.append(
        entry("payments_and_journals", "Payments and Journal Entries", "Accountant", "range", {}));
}

} // namespace books
