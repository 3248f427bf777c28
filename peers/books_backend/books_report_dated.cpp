// The stand-in's report runs whose figures follow from the dates alone: every day of any year
// has takings of its own in five categories (a little more each year, with a weekly and a
// seasonal swing), so a period and the same period a year back show different figures.
//
// - sales_by_category: the period's takings per category {category, sales, cost, gross profit}
//   with a total; each row drills to daily_sales for its category; `meta.chart` asks for the
//   sales and the gross profit by category.
// - daily_sales: one row a day {date, weekday, sales (a count), amount} over the period (its
//   last 1,100 days at most), narrowed to one category by `category`, with a total.
#include "books_backend/books_backend.h"
#include "books_backend/books_report_rows.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUrlQuery>

namespace books {

namespace {

using reportrows::amountOf;
using reportrows::column;
using reportrows::row;

constexpr int kMostDays = 1100;

const char* const kCategories[] = {"Bakery", "Dairy", "Produce", "Deli", "Beverages"};

// One category's takings of one day, in cents.
qint64 dayCents(int category, const QDate& day)
{
    static const qint64 base[] = {42000, 26000, 31000, 18000, 22000};
    static const qint64 growth[] = {2600, 1400, 1900, 900, 1700};
    const qint64 weekly = day.dayOfWeek() >= 6 ? 9000 : 0;
    const qint64 season = (qint64(day.month()) * 37 + category * 11) % 13 * 700;
    const qint64 noise = (qint64(day.dayOfYear()) * 7919 + category * 104729) % 40 * 125;
    return base[category] + growth[category] * (day.year() - 2020) + weekly + season + noise;
}

// The days asked, the last kMostDays of them at most; a missing start is the end's day.
std::pair<QDate, QDate> daysOf(const QDate& start, const QDate& asked)
{
    const QDate end = asked.year() >= 9999 ? QDate::currentDate() : asked;
    QDate first = start.isValid() ? start : end;
    if (first.daysTo(end) >= kMostDays) {
        first = end.addDays(1 - kMostDays);
    }
    return {first, end};
}

} // namespace

std::optional<QJsonObject> BooksBackend::datedReportData(const QString& id, const QDate& start,
                                                         const QDate& end, const QUrlQuery& query)
{
    const auto [first, last] = daysOf(start, end);
    if (id == QLatin1String("sales_by_category")) {
        QJsonArray rows;
        qint64 sales = 0;
        qint64 cost = 0;
        for (int c = 0; c < 5; ++c) {
            qint64 cents = 0;
            for (QDate d = first; d <= last; d = d.addDays(1)) {
                cents += dayCents(c, d);
            }
            const qint64 costCents = cents * 62 / 100;
            const QString name = QString::fromUtf8(kCategories[c]);
            QJsonObject line =
                row("detail", 0,
                    {name, amountOf(cents), amountOf(costCents), amountOf(cents - costCents)});
            line.insert(QStringLiteral("drill"),
                        QJsonObject{{QStringLiteral("report"), QStringLiteral("daily_sales")},
                                    {QStringLiteral("params"),
                                     QJsonObject{{QStringLiteral("category"), name}}}});
            rows.append(line);
            sales += cents;
            cost += costCents;
        }
        rows.append(row(
            "total", 0,
            {QStringLiteral("Total"), amountOf(sales), amountOf(cost), amountOf(sales - cost)}));
        return QJsonObject{
            {QStringLiteral("title"), QStringLiteral("Sales by Category")},
            {QStringLiteral("columns"),
             QJsonArray{column("category", "Category"), column("sales", "Sales", "money"),
                        column("cost", "Cost", "money"),
                        column("gross_profit", "Gross profit", "money")}},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("meta"),
             QJsonObject{{QStringLiteral("chart"),
                          QJsonObject{{QStringLiteral("label"), 0},
                                      {QStringLiteral("series"), QJsonArray{1, 3}}}}}}};
    }
    if (id == QLatin1String("daily_sales")) {
        const QString category = query.queryItemValue(QStringLiteral("category"));
        QList<int> counted;
        for (int c = 0; c < 5; ++c) {
            if (category.isEmpty() || category == QLatin1String(kCategories[c])) {
                counted.append(c);
            }
        }
        const QLocale english(QLocale::English);
        QJsonArray rows;
        qint64 total = 0;
        int count = 0;
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            qint64 cents = 0;
            for (int c : counted) {
                cents += dayCents(c, d);
            }
            const int sales = counted.isEmpty() ? 0 : 20 + d.dayOfYear() % 15 + (d.year() - 2020);
            rows.append(row(
                "detail", 0,
                {d.toString(Qt::ISODate), english.dayName(d.dayOfWeek()), sales, amountOf(cents)}));
            total += cents;
            count += sales;
        }
        rows.append(
            row("total", 0, {QStringLiteral("Total"), QJsonValue(), count, amountOf(total)}));
        return QJsonObject{
            {QStringLiteral("title"), category.isEmpty()
                                          ? QStringLiteral("Daily Sales")
                                          : QStringLiteral("Daily Sales \u00b7 ") + category},
            {QStringLiteral("columns"),
             QJsonArray{column("date", "Date", "date"), column("day", "Day"),
                        column("sales", "Sales", "int"), column("amount", "Amount", "money")}},
            {QStringLiteral("rows"), rows}};
    }
    return std::nullopt;
}

} // namespace books
