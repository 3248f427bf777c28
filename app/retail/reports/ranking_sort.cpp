/*
 * Picks, applies and recognises the two orders of a ranking report and keeps the choice in the
 * preference store. amountColumn decides which column holds the amounts; apply writes a choice
 * into a lens and of reads it back by the same rule, so the two must change together. remember and
 * remembered share prefsKey and the names from rankingSortName, and defaultFor fills in when
 * nothing usable is stored.
 */
#include "retail/reports/ranking_sort.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_session.h"

QString rankingSortLabel(RankingSort sort)
{
    return sort == RankingSort::nameAZ ? QStringLiteral("Name A\u2192Z")
                                       : QStringLiteral("Amount high\u2192low");
}

// remembered compares stored text with these names, so renaming one sends choices already stored
// back to the default.
QString rankingSortName(RankingSort sort)
{
    return sort == RankingSort::nameAZ ? QStringLiteral("nameAZ") : QStringLiteral("amountHighLow");
}

bool RankingSorts::offeredOn(const QString& reportId)
{
    static const QStringList ranking{
        QStringLiteral("profitability_by_customer"), QStringLiteral("sales_comparison_by_customer"),
        QStringLiteral("sales_comparison_by_item"), QStringLiteral("abc_analysis"),
        QStringLiteral("sales_by_customer_group")};
    return ranking.contains(reportId);
}

std::optional<int> RankingSorts::amountColumn(const Report& report)
{
    // Label order outranks column order: with the columns Name, Total, Gross profit the answer is
    // 2, not 1.
    for (const char* label : {"Gross profit", "This period", "Sales excl. tax", "Total"}) {
        for (int i = 0; i < report.columns.size(); ++i) {
            if (report.columns.at(i).label == QLatin1String(label)) {
                if (i > 0) {
                    return i;
                }
                break; // only the first column of that label counts
            }
        }
    }
    // Stops before column 0, so neither loop can return it; a report without columns starts at -1
    // and skips the loop.
    for (qsizetype i = report.columns.size() - 1; i >= 1; --i) {
        if (report.columns.at(i).format == RFormat::money) {
            return int(i);
        }
    }
    return std::nullopt;
}

ReportLensState RankingSorts::apply(const ReportLensState& lens, const Report& report,
                                    RankingSort sort)
{
    ReportLensState s = lens;
    if (sort == RankingSort::nameAZ) {
        s.sortColumn = 0;
        s.sortAscending = true;
    } else if (const auto amount = amountColumn(report)) {
        s.sortColumn = *amount;
        s.sortAscending = false;
    } else {
        // Without an amount column the lens ends unsorted, and of then finds no choice in it.
        s.sortColumn.reset();
        s.sortAscending = true;
    }
    return s;
}

std::optional<RankingSort> RankingSorts::of(const ReportLensState& lens, const Report& report)
{
    // An empty sortColumn does not equal 0, so an unsorted lens is not taken for name order.
    if (lens.sortColumn == 0 && lens.sortAscending) {
        return RankingSort::nameAZ;
    }
    const auto amount = amountColumn(report);
    if (amount && lens.sortColumn == *amount && !lens.sortAscending) {
        return RankingSort::amountHighLow;
    }
    return std::nullopt;
}

QString RankingSorts::prefsKey(const QString& reportId)
{
    return QStringLiteral("report_rank_sort_%1_%2_%3")
        .arg(reportId)
        .arg(BooksSession::businessId().value_or(0))
        .arg(BooksSession::userId().value_or(0));
}

QCoro::Task<void> RankingSorts::remember(QString reportId, RankingSort sort)
{
    const QString key = prefsKey(reportId);
    const QString name = rankingSortName(sort);
    co_await platform::preferences().setString(key, name);
}

QCoro::Task<RankingSort> RankingSorts::remembered(QString reportId)
{
    const std::optional<QString> stored = platform::preferences().getString(prefsKey(reportId));
    if (stored == rankingSortName(RankingSort::nameAZ)) {
        co_return RankingSort::nameAZ;
    }
    if (stored == rankingSortName(RankingSort::amountHighLow)) {
        co_return RankingSort::amountHighLow;
    }
    // Reached both when no text is stored and when the text is neither name.
    co_return defaultFor(reportId);
}

RankingSort RankingSorts::defaultFor(const QString& reportId)
{
    return reportId == QLatin1String("abc_analysis") ? RankingSort::amountHighLow
                                                     : RankingSort::nameAZ;
}
