#pragma once

// One fiscal year's budget against what the books show for a chosen period: budgeted and actual
// profit, and every income and expense account's budget, actual, variance and verdict. The
// backend matches the budget to the actuals and decides every variance and verdict; the screen
// chooses the budget year and the period, shows the answer and opens an account's ledger.

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AccountingLoader;
class QPushButton;
class QVBoxLayout;
class RetailNavState;

// "FY" + year + " (" + first month + " – " + last month + ")", each month as "MMM yyyy".
QString budgetYearLabel(int fiscalYear, int startMonth);
// The cache signature: "bva|" + start + "|" + end + "|" + fiscal year.
QString budgetSignature(const QDate& start, const QDate& end, int fiscalYear);
// The years the budget year dialog offers for today's fiscal year Y: Y + 1 down to Y − 4.
QList<int> budgetYearChoices(int currentFiscalYear);
// The caption under the variance tile and its tone: "ahead of budget" at 0 or more, "behind
// budget" below; green above 0.004, red below -0.004, neutral between.
enum class BudgetTone { neutral, good, bad };
QString budgetVarianceCaption(double profitVariance);
BudgetTone budgetTone(double amount);
// There is a budget unless `has_budget` is false.
bool budgetExists(const QJsonObject& data);

// The screen's state, in the order the screen keeps it.
struct _BudgetVsActualScreenState {
    int _fy = 0;
    QDateTime _start;
    QDateTime _end;
    bool _loading = true;
    std::optional<QString> _error;
    QJsonObject _data;
    // A failed refresh over a cached copy: the figures are an earlier read.
    bool _stale = false;
};

class BudgetVsActualScreen : public QWidget, public _BudgetVsActualScreenState {
    Q_OBJECT
public:
    // `nav` is the state drill pages are pushed on (none: a row opens nothing). Opens on the
    // fiscal year of today and loads; asks the report catalogue for the fiscal year's first
    // month while it is still January.
    explicit BudgetVsActualScreen(RetailNavState* nav, QWidget* parent = nullptr);
    ~BudgetVsActualScreen() override;

    // `_fy` the fiscal year of today, the period from its first day to now.
    void _openOnFiscalYear();
    QCoro::Task<void> _load();
    // Opens the ledger of a row's account over the screen's period.
    void _openAccount(const QJsonObject& row);
    // A new period: the budget year stays.
    void setPeriod(const QDate& start, const QDate& end);
    // A new budget year: the period becomes that whole year.
    void chooseYear(int fiscalYear);
    // The budget year dialog; a choice goes to `chooseYear`.
    QCoro::Task<void> askYear();
    void build();

    AccountingLoader* loader() const { return m_loader; }
    QWidget* frame() const { return m_frame; }
    QPushButton* yearButton() const { return m_year; }
    QPushButton* refreshButton() const { return m_refresh; }

private:
    QCoro::Task<void> adoptStartMonth();
    QWidget* _table();

    QPointer<RetailNavState> m_nav;
    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QPushButton* m_year = nullptr;
    QPushButton* m_refresh = nullptr;
};

// The budget year dialog: "Compare against which budget?" with one choice per year of
// `years`, labelled with its budgetYearLabel, `current` in bold; none when dismissed.
QCoro::Task<std::optional<int>> askBudgetYear(QWidget* context, QList<int> years, int current,
                                              int startMonth);
