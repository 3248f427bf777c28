#pragma once

// The statement of cash flows for a period, by the indirect method: net income, then the change
// in every account that moved cash in the operating, investing and financing sections, the three
// cash figures, and the proof against what the cash and bank accounts did. The backend works
// every figure out; the screen shows them and opens an account's ledger from a line.

#include <QCoroTask>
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

// The colour a cash figure is drawn in: above 0.004 green, below -0.004 red, else neutral.
enum class CashFlowTone { neutral, up, down };
CashFlowTone cashFlowTone(double amount);
// The cache signature of a period: "cf|" + start + "|" + end.
QString cashFlowSignature(const QDate& start, const QDate& end);
// The no-cash panel's heading and text for `cash_accounts` and `cash_rows`.
QString cashFlowNoCashHeading(int cashAccounts);
QString cashFlowNoCashText(int cashAccounts, int cashRows);

// The screen's state, in the order the screen keeps it.
struct _CashFlowScreenState {
    QDateTime _start;
    QDateTime _end;
    bool _loading = true;
    std::optional<QString> _error;
    QJsonObject _data;
    // A failed refresh over a cached copy: the figures are an earlier read.
    bool _stale = false;
};

class CashFlowStatementScreen : public QWidget, public _CashFlowScreenState {
    Q_OBJECT
public:
    // `nav` is the state drill pages are pushed on (none: a line opens nothing). The period is
    // 1 January of the clock's year to now; the first load starts at once.
    explicit CashFlowStatementScreen(RetailNavState* nav, QWidget* parent = nullptr);
    ~CashFlowStatementScreen() override;

    QCoro::Task<void> _load();
    void build();
    QWidget* _table();
    // The amber panel of a statement that follows nothing.
    QWidget* _noCashAccounts(int cashAccounts, int cashRows);
    // Opens the ledger of a line's account over the statement's period.
    void _openAccount(const QJsonObject& line);
    // A new period: the statement loads for it.
    void setPeriod(const QDate& start, const QDate& end);

    AccountingLoader* loader() const { return m_loader; }
    QPushButton* refreshButton() const { return m_refresh; }
    QWidget* frame() const { return m_frame; }

private:
    QPointer<RetailNavState> m_nav;
    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QPushButton* m_refresh = nullptr;
};
