/*
 * Lists the layouts in which a profit and loss statement or a balance sheet can be shown, and
 * keeps the layout a user picked for each. Two fixed tables drive the rest: ids are looked up in
 * them, and the choices on offer are filtered from them. remember() writes a choice to the
 * preferences, remembered() reads it back and checks it against the tables, and
 * resolveMenuReport() puts it in place of the standard id. The standard layout is not stored:
 * having no entry stands for it.
 */
#include "retail/reports/statement_layouts.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_viewer.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace {

StatementLayout layout(const char* id, const char* label, ReportDateMode mode)
{
    return StatementLayout{QString::fromLatin1(id), QString::fromUtf8(label), mode};
}

} // namespace

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Its ids are also what remember() stores: after renaming one, a choice saved under the old
// id is no longer recognised and falls back to the standard layout.
const QList<StatementLayout>& StatementLayouts::profitLoss()
{
    using M = ReportDateMode;
    static const QList<StatementLayout> list{
        layout("profit_loss", "Standard", M::range),
        layout("profit_loss_detail", "Detail", M::range),
        layout("income_statement_fs", "Financial statement", M::range),
        layout("trading_and_profit_loss", "Trading and profit & loss (two-sided)", M::range),
        layout("gifi_schedule_125", "T2 GIFI Schedule 125", M::range),
        layout("profit_loss_prev_year", "This year vs last year", M::range),
        layout("profit_loss_monthly", "By month", M::range),
        layout("profit_loss_by_quarter", "By quarter", M::range),
        layout("profit_loss_percent_of_income", "Common-size (% of income)", M::range),
        layout("pl_by_class", "By class", M::range),
        layout("profit_loss_by_location", "By location", M::range),
        layout("budget_vs_actual", "Budget vs. actual", M::range),
    };
    return list;
}

// The layouts by month and by quarter take a period, the others a single date. Moving between them
// therefore needs carryRange(), even within this one statement.
const QList<StatementLayout>& StatementLayouts::balanceSheet()
{
    using M = ReportDateMode;
    static const QList<StatementLayout> list{
        layout("balance_sheet", "Standard", M::asOf),
        layout("balance_sheet_detail", "Detail", M::asOf),
        layout("balance_sheet_fs", "Financial statement", M::asOf),
        layout("balance_sheet_t_format", "T-form (two-sided)", M::asOf),
        layout("gifi_schedule_100", "T2 GIFI Schedule 100", M::asOf),
        layout("balance_sheet_prev_year", "This year vs last year", M::asOf),
        layout("balance_sheet_by_month", "By month", M::range),
        layout("balance_sheet_by_quarter", "By quarter", M::range),
        layout("balance_sheet_common_size", "Common-size (% of total assets)", M::asOf),
        layout("balance_sheet_by_class", "By class", M::asOf),
        layout("balance_sheet_by_location", "By location", M::asOf),
    };
    return list;
}

const QList<StatementLayout>& StatementLayouts::of(StatementKind kind)
{
    return kind == StatementKind::profitLoss ? profitLoss() : balanceSheet();
}

// These ids must stay in the tables above, and remember() treats them as "no choice made".
QString StatementLayouts::baseId(StatementKind kind)
{
    return kind == StatementKind::profitLoss ? QStringLiteral("profit_loss")
                                             : QStringLiteral("balance_sheet");
}

// The text becomes part of the preference key, so changing it would cut off the choices already
// stored.
QString StatementLayouts::kindName(StatementKind kind)
{
    return kind == StatementKind::profitLoss ? QStringLiteral("profitLoss")
                                             : QStringLiteral("balanceSheet");
}

// The first table holding the id decides, which is clear only as long as no id stands in both. An
// unknown id gives no kind.
std::optional<StatementKind> StatementLayouts::kindOf(const QString& id)
{
    for (StatementKind kind : {StatementKind::profitLoss, StatementKind::balanceSheet}) {
        const QList<StatementLayout>& list = of(kind);
        if (std::any_of(list.begin(), list.end(),
                        [&id](const StatementLayout& l) { return l.id == id; })) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<StatementLayout> StatementLayouts::find(const QString& id)
{
    const std::optional<StatementKind> kind = kindOf(id);
    if (kind) {
        for (const StatementLayout& l : of(*kind)) {
            if (l.id == id) {
                return l;
            }
        }
    }
    return std::nullopt;
}

// Keeps the order of the table. An empty catalogue filters nothing, and the current layout stays
// on offer even when the catalogue lacks it, so the one on screen can be shown as selected.
QList<StatementLayout> StatementLayouts::offered(StatementKind kind,
                                                 const QStringList& catalogueIds,
                                                 const QString& currentId)
{
    QList<StatementLayout> out;
    for (const StatementLayout& l : of(kind)) {
        if (catalogueIds.isEmpty() || catalogueIds.contains(l.id) || l.id == currentId) {
            out.append(l);
        }
    }
    return out;
}

ReportRange StatementLayouts::carryRange(const ReportRange& range, ReportDateMode from,
                                         int fiscalStartMonth, ReportDateMode to)
{
    if (from == to || to == ReportDateMode::none) {
        return range;
    }
    if (to == ReportDateMode::asOf) {
        // A report as of one date takes the period's end for both ends; the start is lost, so
        // going back to a period works out a new one below.
        return ReportRange{range.end, range.end};
    }
    // A month outside 1 to 12 counts as January, since no valid date could be built from it.
    const int first = fiscalStartMonth >= 1 && fiscalStartMonth <= 12 ? fiscalStartMonth : 1;
    const QDate end = range.end.date();
    // The period starts with the fiscal year that holds the end date. With a start month of 4, an
    // end of 10 February 2025 gives 1 April 2024, and an end of 10 May 2025 gives 1 April 2025.
    const int year = end.month() >= first ? end.year() : end.year() - 1;
    return ReportRange{QDate(year, first, 1).startOfDay(), range.end};
}

// With the stored numbers 3 and 7 the key for a profit and loss is "report_layout_profitLoss_3_7";
// a number not set counts as 0. Each pair of numbers thus has its own choice per statement.
QString StatementLayouts::_key(const PreferenceStore& store, StatementKind kind)
{
    return QStringLiteral("report_layout_%1_%2_%3")
        .arg(kindName(kind))
        .arg(store.getInt(QStringLiteral("bid")).value_or(0))
        .arg(store.getInt(QStringLiteral("logged_user_id")).value_or(0));
}

// The id is taken by value because the coroutine may still need it after the caller's own string
// is gone. Failures are logged and go no further, so a caller cannot tell from the result that
// nothing was stored.
QCoro::Task<void> StatementLayouts::remember(StatementKind kind, QString id)
{
    try {
        PreferenceStore& store = platform::preferences();
        const QString key = _key(store, kind);
        bool stored = false;
        // Going back to the standard layout removes the entry, in line with remembered(), which
        // never returns the base id.
        if (id == baseId(kind)) {
            stored = co_await store.remove(key);
        } else {
            stored = co_await store.setString(key, id);
        }
        if (!stored) {
            qWarning().noquote() << QStringLiteral("[report] could not store the layout under ") +
                                        key;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[report] could not store the layout: ") +
                                    QString::fromUtf8(e.what());
    }
}

QCoro::Task<std::optional<QString>> StatementLayouts::remembered(StatementKind kind)
{
    std::optional<QString> stored;
    try {
        const PreferenceStore& store = platform::preferences();
        stored = store.getString(_key(store, kind));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[report] could not read the layout: ") +
                                    QString::fromUtf8(e.what());
    }
    // Drops an id that is in neither table, one that belongs to the other statement, and the base
    // id. For an unknown id kindOf() is empty, which compares unequal to any kind.
    if (!stored || kindOf(*stored) != kind || *stored == baseId(kind)) {
        stored.reset();
    }
    co_return stored;
}

// Only the two base ids are replaced; any other id comes back as it is, so a layout asked for by
// its own id is not overridden by the stored choice.
QCoro::Task<QString> StatementLayouts::resolveMenuReport(QString id, QStringList catalogueIds)
{
    for (StatementKind kind : {StatementKind::profitLoss, StatementKind::balanceSheet}) {
        if (id != baseId(kind)) {
            continue;
        }
        const std::optional<QString> chosen = co_await remembered(kind);
        // A choice the catalogue does not list gives way to the standard id for this call, but
        // stays stored. An empty catalogue lets each choice through, as in offered().
        if (chosen && (catalogueIds.isEmpty() || catalogueIds.contains(*chosen))) {
            const QString resolved = *chosen;
            co_return resolved;
        }
    }
    co_return id;
}
