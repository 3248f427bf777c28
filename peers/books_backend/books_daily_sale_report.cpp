// The stand-in's daily sales report: one seeded cafe day. Every list the till reads is filled,
// the service modes split the day into dine-in and takeaway, and the payouts hold a float plus
// every expense recorded at `expense`.

#include "books_backend/books_backend.h"

#include <QJsonArray>

namespace books {

namespace {

// Quantity and total go out as JSON strings, exactly as written by the caller.
QJsonObject sale(const char* name, const char* quantity, const char* total)
{
    return {{QStringLiteral("name"), QLatin1String(name)},
            {QStringLiteral("quantity"), QLatin1String(quantity)},
            {QStringLiteral("total"), QLatin1String(total)}};
}

// Unlike sale, count and amount go out as JSON numbers, so the report carries money in both forms.
QJsonObject payment(const char* method, int count, double amount)
{
    return {{QStringLiteral("method"), QLatin1String(method)},
            {QStringLiteral("count"), count},
            {QStringLiteral("amount"), amount}};
}

// "date time" from the query, or null when the date is not there.
QJsonValue stamp(const QUrlQuery& query, const char* dateKey, const char* timeKey)
{
    const QString date = query.queryItemValue(QLatin1String(dateKey));
    if (date.isEmpty()) {
        // The return type is QJsonValue so that a missing date can be a JSON null instead of an
        // empty string.
        return QJsonValue::Null;
    }
    const QString time = query.queryItemValue(QLatin1String(timeKey));
    // A date without a time is stamped 00:00:00. This holds for the end of the range as well as
    // the start.
    return date + QLatin1Char(' ') + (time.isEmpty() ? QStringLiteral("00:00:00") : time);
}

} // namespace

// Rebuilds the queries from the recorded exchanges on each call, in the order exchanges gives
// them, so nothing separate has to be kept in step.
QList<QUrlQuery> BooksBackend::dailySaleReportQueries() const
{
    QList<QUrlQuery> queries;
    for (const Exchange& e : exchanges(QStringLiteral("daily-sale-report"))) {
        queries.append(QUrlQuery(e.query));
    }
    return queries;
}

// Builds the report. The query only supplies the start and end stamps; it does not filter any
// figures. The closing time comes from m_dsrClosingTime and the payout from m_expenses, while the
// rest is fixed, so two calls differ only in those parts.
QJsonObject BooksBackend::dailySaleReportData(const QUrlQuery& query) const
{
    double expenseTotal = 0;
    for (const QJsonObject& e : m_expenses) {
        // Going through a variant and text accepts final_total as either a number or a string;
        // text that is no number adds 0.
        expenseTotal += e.value(QStringLiteral("final_total")).toVariant().toString().toDouble();
    }
    // The float counts as one ticket, so two recorded expenses give 3, and no expenses give 1.
    const int payoutTickets = 1 + int(m_expenses.size());
    // The float is 15.00. Expenses of 10.00 and 2.50 make the payout "27.50".
    const QString payoutAmount = QString::number(15.0 + expenseTotal, 'f', 2);

    // Each mode must add up within itself. Dine In has 8 + 10 = 18 orders and 60.00 + 83.00 =
    // 143.00 collected; Takeaway has 8 + 4 = 12 orders and 68.97 + 20.00 = 88.97 collected. The
    // percentages are shares of food sales: 140.00 of 225.75 is about 62.
    const QJsonArray modes{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Dine In")},
                    {QStringLiteral("orders"), 18},
                    {QStringLiteral("food_sales"), 140.0},
                    {QStringLiteral("pct"), 62.0},
                    {QStringLiteral("tips"), 3.0},
                    {QStringLiteral("collected"), 143.0},
                    {QStringLiteral("payments"),
                     QJsonArray{payment("cash", 8, 60.0), payment("card", 10, 83.0)}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Takeaway")},
                    {QStringLiteral("orders"), 12},
                    {QStringLiteral("food_sales"), 85.75},
                    {QStringLiteral("pct"), 38.0},
                    {QStringLiteral("tips"), 2.0},
                    {QStringLiteral("collected"), 88.97},
                    {QStringLiteral("payments"),
                     QJsonArray{payment("card", 8, 68.97), payment("cash", 4, 20.0)}}},
    };
    // The fixed sections agree with each other, so changing one figure means changing its
    // partners. The modes give 18 + 12 = 30 orders and 140.00 + 85.75 = 225.75 in food sales, and
    // 225.75 / 30 gives the 7.53 in apc. Cash is 60.00 + 20.00 = 80.00 and card 83.00 + 68.97 =
    // 151.97, together 231.97. Products and categories both total 216.00 over 48 items. Amounts
    // mix strings with numbers, and method names mix upper and lower case, so a reader has to
    // accept both.
    return QJsonObject{
        {QStringLiteral("start_date"), stamp(query, "start_date", "start_time")},
        {QStringLiteral("end_date"), stamp(query, "end_date", "end_time")},
        {QStringLiteral("closing_time"), m_dsrClosingTime},
        {QStringLiteral("stats"),
         QJsonObject{{QStringLiteral("net_sale"), QStringLiteral("225.75")},
                     {QStringLiteral("tax"), QStringLiteral("10.75")},
                     {QStringLiteral("apc"), 7.53},
                     {QStringLiteral("no_of_tickets"), 30}}},
        {QStringLiteral("service_mode"),
         QJsonObject{{QStringLiteral("modes"), modes},
                     {QStringLiteral("total_orders"), 30},
                     {QStringLiteral("total_food_sales"), 225.75},
                     {QStringLiteral("total_tips"), 5.0},
                     {QStringLiteral("total_collected"), 231.97}}},
        {QStringLiteral("category_sale"),
         QJsonArray{sale("Coffee", "24", "108.00"), sale("Bakery", "24", "108.00")}},
        {QStringLiteral("product_sale"),
         QJsonArray{sale("Flat White", "24", "108.00"), sale("Croissant", "18", "81.00"),
                    sale("Banana Bread", "6", "27.00")}},
        {QStringLiteral("return_category_sale"), QJsonArray{sale("Bakery", "1", "4.50")}},
        {QStringLiteral("addons"),
         QJsonArray{QJsonObject{
             {QStringLiteral("variations"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Oat Milk")}}},
             {QStringLiteral("quantity"), 8},
             {QStringLiteral("total"), QStringLiteral("6.00")}}}},
        {QStringLiteral("payment_mode_wise"),
         QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("CASH")},
                                {QStringLiteral("amount"), QStringLiteral("80.00")},
                                {QStringLiteral("transaction_count"), 12}},
                    QJsonObject{{QStringLiteral("method"), QStringLiteral("card")},
                                {QStringLiteral("amount"), 151.97},
                                {QStringLiteral("transaction_count"), 18}}}},
        {QStringLiteral("discounts"),
         QJsonArray{QJsonObject{{QStringLiteral("discount_type"), QStringLiteral("PERCENTAGE")},
                                {QStringLiteral("discount_amount"), QStringLiteral("5.00")},
                                {QStringLiteral("no_of_tickets"), 2}},
                    QJsonObject{{QStringLiteral("discount_type"), QStringLiteral("fixed")},
                                {QStringLiteral("discount_amount"), QStringLiteral("2.00")},
                                {QStringLiteral("no_of_tickets"), 1}}}},
        {QStringLiteral("taxes"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("GST")},
                                {QStringLiteral("transaction"),
                                 QJsonObject{{QStringLiteral("no_of_tickets"), 30},
                                             {QStringLiteral("tax_amount"), QStringLiteral("10.75")}}}}}},
        {QStringLiteral("product_taxes"),
         QJsonArray{QJsonObject{
             {QStringLiteral("name"), QStringLiteral("GST")},
             {QStringLiteral("transaction_item"),
              QJsonArray{QJsonObject{{QStringLiteral("no_of_tickets"), 30},
                                     {QStringLiteral("tax_amount"), QStringLiteral("10.75")}}}}}}},
        {QStringLiteral("payout_amount"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Float")},
                     {QStringLiteral("amount"), payoutAmount},
                     {QStringLiteral("no_of_tickets"), payoutTickets}}},
        {QStringLiteral("total_category_sale"), QStringLiteral("216.00")},
        {QStringLiteral("total_category_items"), 48},
        {QStringLiteral("total_product_sale"), QStringLiteral("216.00")},
        {QStringLiteral("total_product_items"), 48},
        {QStringLiteral("total_return_category_sale"), QStringLiteral("4.50")},
        {QStringLiteral("total_return_category_items"), 1},
        {QStringLiteral("total_addon_sale"), QStringLiteral("6.00")},
        {QStringLiteral("total_addon_items"), 8},
        {QStringLiteral("total_discount_sale"), QStringLiteral("7.00")},
        {QStringLiteral("total_discount_items"), 3},
        {QStringLiteral("total_tax_sale"), QStringLiteral("10.75")},
        {QStringLiteral("total_tax_items"), 30},
        {QStringLiteral("total_product_tax_sale"), QStringLiteral("10.75")},
        {QStringLiteral("total_product_tax_items"), 30},
        {QStringLiteral("total_tip_sale"), QStringLiteral("5.00")},
        {QStringLiteral("total_surcharge_sale"), 1.2},
        {QStringLiteral("total_delivery_sale"), QStringLiteral("0")},
    };
}

} // namespace books
