/*
 * Shows budgeted profit and accounts beside the actual figures of a reporting period, and lets the
 * user change the period and the budget year separately. The dates and the year are the question
 * that _load() hands to the AccountingLoader. Its signals copy the answer into the screen's fields
 * and call build(), which drops the old frame and makes a new one from those fields. Code that
 * runs after a wait or from a widget's callback checks a QPointer first, since the screen may be
 * gone by then.
 */
#include "retail/accounting/budget_vs_actual_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/nav/retail_nav.h"
#include "retail/reports/report_period.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One key serves each period and year of this screen; budgetSignature() tells the cached answers
// apart.
constexpr const char* kBudgetCacheKey = "acct_bva";
constexpr const char* kBudgetTitle = "Budget vs Actual";

// The dates are taken by value because a coroutine can outlive its caller's variables. A
// successful result without data becomes an empty object in LedgerFetch::from, not a failure.
QCoro::Task<LedgerFetch> fetchBudget(QString start, QString end, int fiscalYear)
{
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().accountingBudgetVsActual(start, end, fiscalYear);
    co_return LedgerFetch::from(r);
}

RButton::Options budgetButtonOptions(const QString& icon)
{
    RButton::Options o;
    o.icon = icon;
    return o;
}

QColor budgetToneColour(BudgetTone tone)
{
    // There is no default case, so a compiler that checks enum switches can point here when a tone
    // is added; until it is handled, the new tone gets the muted colour.
    switch (tone) {
    case BudgetTone::good:
        return r_kit::success();
    case BudgetTone::bad:
        return r_kit::danger();
    case BudgetTone::neutral:
        break;
    }
    return r_kit::mutedText();
}

// A missing key and an explicit null both give an empty text. Going through QVariant lets a number
// be read as text too, so 12 becomes "12".
QString budgetRowText(const QJsonObject& row, const char* key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QString() : v.toVariant().toString();
}

// Read afresh at each use instead of being stored, because the month can change once
// adoptStartMonth() has fetched the catalogue.
int startMonthNow()
{
    return RetailApi::instance().fiscalYearStartMonth();
}

} // namespace

QString budgetYearLabel(int fiscalYear, int startMonth)
{
    const ReportPeriod year = ReportPeriod::fiscalYear(fiscalYear, startMonth);
    // The C locale keeps the month names in English whatever the system's language is.
    const QLocale c = QLocale::c();
    return QStringLiteral("FY") + QString::number(fiscalYear) + QStringLiteral(" (") +
           c.toString(year.start, QStringLiteral("MMM yyyy")) + QStringLiteral(" \u2013 ") +
           c.toString(year.end, QStringLiteral("MMM yyyy")) + QStringLiteral(")");
}

// Holds everything the fetch is asked with, so a copy cached for another period or year is not
// taken for this one. An example is "bva|2024-01-01|2024-03-31|2024".
QString budgetSignature(const QDate& start, const QDate& end, int fiscalYear)
{
    return QStringLiteral("bva|") + ledgerYmd(start) + QStringLiteral("|") + ledgerYmd(end) +
           QStringLiteral("|") + QString::number(fiscalYear);
}

// Newest first, from next year down to four years back: 2024 gives 2025, 2024, 2023, 2022, 2021
// and 2020.
QList<int> budgetYearChoices(int currentFiscalYear)
{
    QList<int> years;
    for (int y = currentFiscalYear + 1; y >= currentFiscalYear - 4; --y) {
        years.append(y);
    }
    return years;
}

// A variance of exactly 0 counts as ahead.
QString budgetVarianceCaption(double profitVariance)
{
    return profitVariance >= 0 ? QStringLiteral("ahead of budget")
                               : QStringLiteral("behind budget");
}

// Amounts within 0.004 of zero, which would print as 0.00 at two decimals, are neutral, so tiny
// remainders of floating-point sums get no colour. 0.01 is good and -0.01 is bad. More must mean
// better for the figure passed in, as it does for profit.
BudgetTone budgetTone(double amount)
{
    if (amount > 0.004) {
        return BudgetTone::good;
    }
    if (amount < -0.004) {
        return BudgetTone::bad;
    }
    return BudgetTone::neutral;
}

// Only an explicit false means there is no budget. A missing or null flag counts as having one,
// which is also the case for the empty data before the first answer.
bool budgetExists(const QJsonObject& data)
{
    return data.value(QStringLiteral("has_budget")) != QJsonValue(false);
}

QCoro::Task<std::optional<int>> askBudgetYear(QWidget* context, QList<int> years, int current,
                                              int startMonth)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("budgetYearChoices"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (int year : years) {
        KitButton* choice = rPopButton(budgetYearLabel(year, startMonth), KitButton::Variant::Text,
                                       KitButton::Tone::Primary, QVariant(year));
        choice->setObjectName(QStringLiteral("budgetYear%1").arg(year));
        // The label's font is copied, changed and set back, so only the weight differs. When
        // current is not among the years, no entry is bold.
        QFont f = choice->labelWidget()->font();
        f.setBold(year == current);
        choice->labelWidget()->setFont(f);
        col->addWidget(choice);
    }
    const QVariant v = co_await docdialog::showWithActions(
        context, rAlertTitle(QStringLiteral("Compare against which budget?")), list, {}, 360);
    // An invalid variant means no year came back. It has to be caught here, because toInt() would
    // turn it into year 0.
    if (!v.isValid()) {
        co_return std::nullopt;
    }
    co_return v.toInt();
}

// The order matters. follow() comes before the first load so that no change is missed, and the
// year and period are set before build() and _load() read them. follow() does not call build()
// itself, so the first frame is built here. The loader is a child of the screen and is deleted
// with it.
BudgetVsActualScreen::BudgetVsActualScreen(RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_nav(nav), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("BudgetVsActualScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_loader->follow(this, _loading, _error, _stale, _data, [this] { build(); });
    _openOnFiscalYear();
    build();
    diagnostics::safeRun([this] { return _load(); });
    // January is the month in use until the company's own is known: ask for it.
    if (startMonthNow() == 1) {
        diagnostics::safeRun([this] { return adoptStartMonth(); });
    }
}

BudgetVsActualScreen::~BudgetVsActualScreen() = default;

// The period opens as the fiscal year to date: it starts at midnight on the year's first day and
// ends now, not at the year's end. The month is read once so that the year's number and its start
// date agree.
void BudgetVsActualScreen::_openOnFiscalYear()
{
    const int month = startMonthNow();
    const QDateTime now = platform::clock().now();
    _fy = ReportPeriods(month).fiscalYearOf(now.date());
    _start = QDateTime(ReportPeriod::fiscalYear(_fy, month).start, QTime(0, 0));
    _end = now;
}

// The catalogue is awaited for its effect on the start month; its result is not used. If the month
// is still January afterwards, the first load already asked the right question. Otherwise the year
// and period are worked out again and loaded, and the higher sequence number discards the January
// answer if it is still on its way.
QCoro::Task<void> BudgetVsActualScreen::adoptStartMonth()
{
    QPointer<BudgetVsActualScreen> self(this);
    co_await RetailApi::instance().reportCatalogue();
    if (!self || startMonthNow() == 1) {
        co_return;
    }
    self->_openOnFiscalYear();
    co_await self->_load();
}

// The question is copied into locals before the wait, and the fetch captures those instead of the
// screen, so a later change of period cannot alter a request under way. The answer is not handled
// here: it reaches the fields through follow().
QCoro::Task<void> BudgetVsActualScreen::_load()
{
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    const int fy = _fy;
    AccountingLoader::Fetch fetch = [from, to, fy] { return fetchBudget(from, to, fy); };
    // Only the latest load changes anything, and nothing once the screen is gone.
    AccountingLoader* loader = m_loader;
    const QString key = QString::fromUtf8(kBudgetCacheKey);
    const QString sig = budgetSignature(_start.date(), _end.date(), fy);
    co_await loader->load(key, sig, fetch);
}

// Leaves the budget year as it is, so the actual figures of any period can be set against the
// chosen year's budget. The redraw comes from the loader's signals.
void BudgetVsActualScreen::setPeriod(const QDate& start, const QDate& end)
{
    _start = QDateTime(start, QTime(0, 0));
    _end = QDateTime(end, QTime(0, 0));
    diagnostics::safeRun([this] { return _load(); });
}

// Unlike setPeriod(), this moves both halves of the question: the year and a period covering all
// of it. A current year therefore runs to its last day here, while the opening period stops at
// today.
void BudgetVsActualScreen::chooseYear(int fiscalYear)
{
    const ReportPeriod year = ReportPeriod::fiscalYear(fiscalYear, startMonthNow());
    _fy = fiscalYear;
    _start = QDateTime(year.start, QTime(0, 0));
    _end = QDateTime(year.end, QTime(0, 0));
    diagnostics::safeRun([this] { return _load(); });
}

QCoro::Task<void> BudgetVsActualScreen::askYear()
{
    QPointer<BudgetVsActualScreen> self(this);
    const int month = startMonthNow();
    // The choices are counted from today's fiscal year, not from the selected one, so the list
    // does not drift as older years are picked. _fy only decides which entry is bold.
    const int today = ReportPeriods(month).fiscalYearOf(platform::clock().now().date());
    QWidget* where = self.data();
    const std::optional<int> chosen =
        co_await askBudgetYear(where, budgetYearChoices(today), _fy, month);
    // Closing the dialog without a choice leaves the year and period unchanged.
    if (!chosen || !self) {
        co_return;
    }
    self->chooseYear(*chosen);
}

void BudgetVsActualScreen::_openAccount(const QJsonObject& row)
{
    const std::optional<qint64> id = ledgerId(row.value(QStringLiteral("account_id")));
    // A row without a usable account id, or a screen without navigation, does nothing when opened.
    if (!id || !m_nav) {
        return;
    }
    QString title = budgetRowText(row, "account");
    if (title.isEmpty()) {
        title = QStringLiteral("Account");
    }
    // The page is made by a function that may run later, so it gets copies of the id, title and
    // dates. Passing the same period on makes the ledger's entries match the row's actual figure.
    const qint64 account = *id;
    const QString start = ledgerYmd(_start.date());
    const QString end = ledgerYmd(_end.date());
    m_nav->pushDrill(RetailDrillPage(title, [account, title, start, end] {
        return new AccountLedgerPage(account, title, start, end, false);
    }));
}

QWidget* BudgetVsActualScreen::_table()
{
    QPointer<BudgetVsActualScreen> self(this);
    RDataTableOptions options;
    // Columns, cells and sort keys are matched by position: a column added here needs an entry in
    // r.cells and in r.sortKeys at the same place.
    options.columns = {
        RColumn::of(QStringLiteral("Account"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Type"), 110),
        RColumn::of(QStringLiteral("Budget"), 130, 1, true),
        RColumn::of(QStringLiteral("Actual"), 130, 1, true),
        RColumn::of(QStringLiteral("Variance"), 130, 1, true),
        RColumn::of(QString(), 110),
    };
    options.title = QString::fromUtf8(kBudgetTitle);
    options.subtitle = ledgerYmd(_start.date()) + QStringLiteral(" to ") + ledgerYmd(_end.date());
    options.autofocusSearch = true;
    options.emptyText =
        QStringLiteral("No budget has been set for this year, and nothing was posted.");
    const QColor good = pillColors(RPillKind::paid).text;
    const QColor bad = pillColors(RPillKind::overdue).text;
    // Missing rows read as an empty array, which leaves the table to show emptyText.
    for (const QJsonValue& v : _data.value(QStringLiteral("rows")).toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        const QString account = budgetRowText(row, "account");
        const QString type = budgetRowText(row, "type");
        const double budget = asNum(row.value(QStringLiteral("budget")));
        const double actual = asNum(row.value(QStringLiteral("actual")));
        const double variance = asNum(row.value(QStringLiteral("variance")));
        // The verdict is the backend's flag, never the variance's sign.
        const bool favourable = row.value(QStringLiteral("favourable")) == QJsonValue(true);
        RCell accountCell = rCellText(account, true);
        // The account text and the amber mark are wrapped in one row cell, so the column count
        // stays the same. The wrapper is a new cell, so strong is set on it again.
        if (row.value(QStringLiteral("unbudgeted")) == QJsonValue(true)) {
            RCell mark = RCell::icon(QStringLiteral("remove_circle"));
            mark.color = r_kit::amber();
            accountCell = RCell::row({accountCell, mark});
            accountCell.strong = true;
        }
        RRow r;
        // Any type other than exactly "income" is shown as Expense, including a missing one.
        r.cells = {
            accountCell,
            rCellText(type == QLatin1String("income") ? QStringLiteral("Income")
                                                      : QStringLiteral("Expense")),
            rCellNum(RetailFmt::money(budget)),
            rCellNum(RetailFmt::money(actual)),
            rCellNum(RetailFmt::money(variance), favourable ? good : bad),
            RCell::pill(favourable ? QStringLiteral("Favourable") : QStringLiteral("Adverse"),
                        favourable ? good : bad),
        };
        // Sorting uses the raw numbers because formatted money would sort as text, with "1,000"
        // before "200". Account names are lowered so that case does not split them, and the
        // verdict sorts as 1 or 0.
        r.sortKeys =
            QVariantList{account.toLower(), type, budget, actual, variance, favourable ? 1 : 0};
        // The row is captured by value, since the loop's copy is gone by the time the user opens
        // it.
        r.onOpen = [self, row] {
            if (self) {
                self->_openAccount(row);
            }
        };
        options.rows.append(r);
    }
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("budgetTable"));
    return table;
}

void BudgetVsActualScreen::build()
{
    // The old frame has to go while m_frame still points to it; the pointer is overwritten at the
    // end. The buttons are made anew on each build too, so m_year and m_refresh hold only until
    // the next one.
    dropLedgerFrame(m_layout, m_frame);
    QPointer<BudgetVsActualScreen> self(this);
    const auto reload = ledgerReload(this, &BudgetVsActualScreen::_load);
    const int month = startMonthNow();
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());

    auto* period = new PeriodButton(_start.date(), _end.date(), QStringLiteral("Reporting period"),
                                    [self](RPeriodRange range) {
                                        if (self) {
                                            self->setPeriod(range.start.date(), range.end.date());
                                        }
                                    });
    m_year = new RButton(
        QStringLiteral("Budget year FY") + QString::number(_fy),
        [self] {
            if (self) {
                BudgetVsActualScreen* screen = self.data();
                diagnostics::safeRun([screen] { return screen->askYear(); });
            }
        },
        budgetButtonOptions(QStringLiteral("calendar")));
    m_year->setObjectName(QStringLiteral("budgetYearButton"));
    // Disabled while a load runs. The build that follows the answer makes a fresh, enabled button,
    // so nothing has to switch it back on.
    m_year->setEnabled(!_loading);
    m_refresh = new RButton(QStringLiteral("Refresh"), reload,
                            budgetButtonOptions(QStringLiteral("refresh")));
    m_refresh->setObjectName(QStringLiteral("budgetRefresh"));
    m_refresh->setEnabled(!_loading);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The three profit tiles.
    const bool hasBudget = budgetExists(_data);
    const QJsonValue totalsValue = _data.value(QStringLiteral("totals"));
    // Without totals each figure below reads as 0 through asNum.
    const QJsonObject totals = totalsValue.isObject() ? totalsValue.toObject() : QJsonObject();
    auto* tiles = new QWidget(body);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(10);
    RStatTile::Fields budgeted;
    budgeted.label = QStringLiteral("Budgeted profit");
    // A dash keeps "no budget set" apart from a budgeted profit of 0.
    budgeted.value = hasBudget
                         ? RetailFmt::money(asNum(totals.value(QStringLiteral("budget_profit"))))
                         : QStringLiteral("—");
    auto* budgetTile = new RStatTile(budgeted, tiles);
    budgetTile->setObjectName(QStringLiteral("budgetTileBudget"));
    RStatTile::Fields actual;
    actual.label = QStringLiteral("Actual profit");
    actual.value = RetailFmt::money(asNum(totals.value(QStringLiteral("actual_profit"))));
    actual.highlight = true;
    auto* actualTile = new RStatTile(actual, tiles);
    actualTile->setObjectName(QStringLiteral("budgetTileActual"));
    RStatTile::Fields variance;
    variance.label = QStringLiteral("Variance");
    if (hasBudget) {
        // One value feeds the amount, caption and colour. Here the sign gives the verdict, because
        // a higher profit is better; in the table the backend's flag does.
        const double v = asNum(totals.value(QStringLiteral("profit_variance")));
        variance.value = RetailFmt::money(v);
        variance.sub = budgetVarianceCaption(v);
        variance.subColor = budgetToneColour(budgetTone(v));
    } else {
        variance.value = QStringLiteral("—");
        variance.sub = QStringLiteral("no budget to compare");
        variance.subColor = r_kit::mutedText();
    }
    auto* varianceTile = new RStatTile(variance, tiles);
    varianceTile->setObjectName(QStringLiteral("budgetTileVariance"));
    for (RStatTile* tile : {budgetTile, actualTile, varianceTile}) {
        tileRow->addWidget(tile, 1);
    }
    column->addWidget(tiles);

    const double unbudgeted = asNum(_data.value(QStringLiteral("unbudgeted_accounts")));
    // A missing count reads as 0 and shows no notice. The count arrives as a double and is cut to
    // a whole number, so 3.0 is written "3".
    if (unbudgeted > 0) {
        const QString count = QString::number(static_cast<qint64>(std::trunc(unbudgeted)));
        const LedgerBox b = amberLedgerBox(
            QStringLiteral("budgetUnbudgeted"), QStringLiteral("info"),
            count + QStringLiteral(" account(s) had activity with no budget line. They are listed "
                                   "below rather than hidden — money spent through an account "
                                   "nobody budgeted still spends."),
            body);
        column->addWidget(b.box);
    }
    QWidget* table = _table();
    table->setParent(body);
    // The stretch gives the table the spare height, while the tiles and the notice keep their own.
    column->addWidget(table, 1);

    AccountingPage::Params params;
    params.title = QString::fromUtf8(kBudgetTitle);
    params.subtitle = from + QStringLiteral(" → ") + to + QStringLiteral(" · against the ") +
                      budgetYearLabel(_fy, month) + QStringLiteral(" budget");
    const QJsonValue note = _data.value(QStringLiteral("note"));
    // A note from the backend replaces the standard explanation, even when it is an empty text;
    // only a missing or null one falls back to it.
    params.intro = note.isUndefined() || note.isNull()
                       ? QStringLiteral("Variance is shown as favourable or adverse, not as a bare "
                                        "sign. Tap a row to see the entries behind the actual.")
                       : note.toVariant().toString();
    params.actions = {period, m_year, m_refresh};
    params.body = body;
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}
