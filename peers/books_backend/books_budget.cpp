// The stand-in's budget versus actual and report catalogue. Shapes:
//
// GET accounting/budget-vs-actual?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd&financial_year=Y
//   200 {"success": 1, "data": {"start_date", "end_date", "financial_year",
//        "rows": [{"account_id", "account", "type": "income" | "expense", "budget", "actual",
//                  "variance", "favourable", "unbudgeted"}, …],
//        "totals": {"budget_profit", "actual_profit", "profit_variance"},
//        "has_budget", "unbudgeted_accounts"}}
//   The budget of fiscal year Y (which starts in the statements' first month) gives each account
//   an amount for the whole year; the period's budget is its share by the days of the period
//   inside that year. Actuals are what the ledger's journals posted to each income and expense
//   account over the period. Variance is actual less budget for income and budget less actual
//   for expenses, so it is favourable when 0 or more. Accounts with no budget and no activity
//   are left out; those with activity and no budget line are `unbudgeted`. 422 for a missing or
//   unreadable date, a start after the end or a year that is not a number.
//
// GET reports/catalogue
//   200 {"success": 1, "fy_start_month", "data": [{"id", "name", "category", "date_mode",
//        "date" (the same), "filters" (on the reports that run here)}, …]}

#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

// Sales, cost of goods sold, rent, utilities and bank charges; the flyers are not budgeted.
QMap<int, double> demoBudget()
{
    return QMap<int, double>{{18, 9000}, {21, 3600}, {22, 14400}, {26, 1000}, {23, 240}};
}

Answer budgetRefusal(const QString& msg)
{
    return Answer::json(
        422, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

double centsOf(double amount)
{
    return std::round(amount * 100.0) / 100.0;
}

QJsonArray demoReports()
{
    const auto report = [](const char* id, const char* name, const char* category,
                           const char* dateMode) {
        return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("category"), QString::fromUtf8(category)},
                           {QStringLiteral("date_mode"), QString::fromUtf8(dateMode)},
                           {QStringLiteral("date"), QString::fromUtf8(dateMode)}};
    };
    // The runs of books_report_run.cpp, with the filters the viewer offers on them.
    const auto run = [&report](const char* id, const char* name, const char* category,
                               const char* dateMode, const QStringList& filters) {
        QJsonObject entry = report(id, name, category, dateMode);
        entry.insert(QStringLiteral("filters"), QJsonArray::fromStringList(filters));
        return entry;
    };
    return QJsonArray{
        report("profit_loss", "Profit and Loss", "Business overview", "range"),
        report("balance_sheet", "Balance Sheet", "Business overview", "as_of"),
        report("profit_loss_detail", "Profit and Loss Detail", "Business overview", "range"),
        report("income_statement_fs", "Statement of Income", "Business overview", "range"),
        report("balance_sheet_detail", "Balance Sheet Detail", "Business overview", "as_of"),
        report("balance_sheet_by_month", "Balance Sheet by Month", "Business overview", "range"),
        report("budget_vs_actual", "Budget vs Actual", "Business overview", "range"),
        report("sales_by_customer", "Sales by Customer", "Sales", "range"),
        run("abc_analysis", "ABC Analysis", "Inventory", "range", {"location"}),
        run("transaction_history", "Transaction History", "Accountant", "range",
            {"contact", "location"}),
        run("receivables_ageing", "Receivables Ageing", "Who owes you", "as_of",
            {"contact", "basis"}),
        run("sales_detail", "Sales Detail", "Sales", "range", {"location"}),
        run("large_ledger", "Sales Ledger", "Sales", "range", {}),
        run("payables_by_due_date", "Bills to Pay by Due Date", "What you owe", "as_of",
            {"contact"}),
        run("daily_takings_by_method", "Daily Takings by Method", "Sales", "range", {"location"}),
        run("sales_by_category", "Sales by Category", "Sales", "range", {}),
        run("daily_sales", "Daily Sales", "Sales", "range", {})};
}

} // namespace

void BooksBackend::setBudget(int fiscalYear, const QMap<int, double>& annual)
{
    m_budgets.insert(fiscalYear, annual);
}

std::optional<Answer> BooksBackend::budgetAnswer(const QByteArray& method, const QString& path,
                                                 const QHttpServerRequest& request)
{
    if (path != QStringLiteral("accounting/budget-vs-actual")) {
        return std::nullopt;
    }
    if (method != "GET") {
        return budgetRefusal(QStringLiteral("Budgets are read here, not written."));
    }
    const QUrlQuery query(request.url());
    const QDate start = QDate::fromString(query.queryItemValue(QStringLiteral("start_date")),
                                          QStringLiteral("yyyy-MM-dd"));
    const QDate end = QDate::fromString(query.queryItemValue(QStringLiteral("end_date")),
                                        QStringLiteral("yyyy-MM-dd"));
    bool yearOk = false;
    const int year = query.queryItemValue(QStringLiteral("financial_year")).toInt(&yearOk);
    if (!start.isValid() || !end.isValid() || start > end) {
        return budgetRefusal(QStringLiteral("Give start_date and end_date as yyyy-MM-dd, the start "
                                            "not after the end."));
    }
    if (!yearOk || year < 1900 || year > 9999) {
        return budgetRefusal(QStringLiteral("financial_year must be a year."));
    }
    const QMap<int, double> budget =
        m_budgets.contains(year) ? m_budgets.value(year) : demoBudget();
    const int month = m_fyStartMonth >= 1 && m_fyStartMonth <= 12 ? m_fyStartMonth : 1;
    const QDate fyStart(year, month, 1);
    const QDate fyEnd = fyStart.addYears(1).addDays(-1);
    const QDate from = std::max(start, fyStart);
    const QDate to = std::min(end, fyEnd);
    // The share of a year's amount that falls in the period.
    const double share =
        from <= to ? double(from.daysTo(to) + 1) / double(fyStart.daysTo(fyEnd) + 1) : 0.0;

    const Ledger& books = ledger();
    QJsonArray incomeRows;
    QJsonArray expenseRows;
    double budgetProfit = 0;
    double actualProfit = 0;
    int unbudgeted = 0;
    for (const Account& a : books.accounts()) {
        const bool income = a.primaryType == QLatin1String("income");
        if (!income && a.primaryType != QLatin1String("expenses")) {
            continue;
        }
        // Debits less credits over the period; income is the other way round.
        const qint64 moved = books.balanceOf(a.id, end) - books.balanceOf(a.id, start.addDays(-1));
        const double actual = (income ? -moved : moved) / 100.0;
        const bool budgeted = budget.contains(a.id);
        const double planned = budgeted ? centsOf(budget.value(a.id) * share) : 0.0;
        if (!budgeted && std::abs(actual) < 0.005) {
            continue;
        }
        const double variance = centsOf(income ? actual - planned : planned - actual);
        const bool noLine = !budgeted && std::abs(actual) >= 0.005;
        unbudgeted += noLine ? 1 : 0;
        const QJsonObject row{
            {QStringLiteral("account_id"), a.id},
            {QStringLiteral("account"), a.name},
            {QStringLiteral("type"), income ? QStringLiteral("income") : QStringLiteral("expense")},
            {QStringLiteral("budget"), planned},
            {QStringLiteral("actual"), centsOf(actual)},
            {QStringLiteral("variance"), variance},
            {QStringLiteral("favourable"), variance >= 0},
            {QStringLiteral("unbudgeted"), noLine},
        };
        (income ? incomeRows : expenseRows).append(row);
        budgetProfit += income ? planned : -planned;
        actualProfit += income ? actual : -actual;
    }
    QJsonArray rows = incomeRows;
    for (const QJsonValue& r : expenseRows) {
        rows.append(r);
    }
    const QJsonObject totals{
        {QStringLiteral("budget_profit"), centsOf(budgetProfit)},
        {QStringLiteral("actual_profit"), centsOf(actualProfit)},
        {QStringLiteral("profit_variance"), centsOf(actualProfit - budgetProfit)}};
    const QJsonObject data{{QStringLiteral("start_date"), start.toString(Qt::ISODate)},
                           {QStringLiteral("end_date"), end.toString(Qt::ISODate)},
                           {QStringLiteral("financial_year"), year},
                           {QStringLiteral("rows"), rows},
                           {QStringLiteral("totals"), totals},
                           {QStringLiteral("has_budget"), !budget.isEmpty()},
                           {QStringLiteral("unbudgeted_accounts"), unbudgeted}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

std::optional<Answer> BooksBackend::reportCatalogueAnswer(const QByteArray& method,
                                                          const QString& path)
{
    if (method != "GET" || path != QStringLiteral("reports/catalogue")) {
        return std::nullopt;
    }
    const QJsonValue month = m_catalogueMonth.value_or(QJsonValue(m_fyStartMonth));
    QJsonArray reports = demoReports();
    addDrillReports(reports);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("fy_start_month"), month},
                                         {QStringLiteral("data"), reports}});
}

} // namespace books
