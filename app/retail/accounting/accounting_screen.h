#pragma once

// The accounting screen: one screen of the module `accounting` showing the books in five views
// (chart of accounts, trial balance, profit and loss, balance sheet, general ledger). The frame
// (state, period, cache-first loading, header, note, stale box, error panel, ledger drill) lives
// in accounting_screen.cpp; each view keeps its members in the block marked below, in a file of
// its own. A block grows by appending at its end.

#include "models/app_enums.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/statement_compare.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class RetailNavState;
struct RRow;
class RDataTable;

// The sub-tab key, view and title of the five views.
struct AccountingViewInfo {
    const char* subTab;
    AccountingView view;
    const char* title;
};
const QList<AccountingViewInfo>& accountingViews();
// The view a sub-tab key opens; none for another key.
std::optional<AccountingView> accountingViewFor(const QString& subTab);

// The screen's state, in the order the screen keeps it. The rows and maps are the backend's
// JSON values as `ListCache` holds them: never changed in place.
struct _AccountingScreenState {
    bool loading = true;
    std::optional<QString> error;
    QJsonArray accounts;
    QJsonObject data;
    QDateTime _start;
    QDateTime _end;
    StatementCompare compare = StatementCompare::none; // the statements' comparison
    QJsonObject prior;
    QSet<QString> folded;
    bool stale = false;
    bool includeInactive = false;
    std::optional<qint64> glAccountId;
    int glWindow = 2000;
    QString glSearch;
};

class AccountingScreen : public QWidget, public _AccountingScreenState {
    Q_OBJECT
public:
    // The view's data object, not the widget's own data.
    using _AccountingScreenState::data;

    // `nav` is the state drill pages are pushed on (none: the ledger drill does nothing).
    // The period starts from the clock's date; the first load starts at once.
    AccountingScreen(AccountingView view, RetailNavState* nav, QWidget* parent = nullptr);
    ~AccountingScreen() override;

    AccountingView view() const { return m_view; }
    // A new view in the same place: the period, filters and flags stay; the view loads.
    void setView(AccountingView view);

    // ==== frame (accounting_screen.cpp) =======================================================
    QCoro::Task<void> _load();
    void build();
    QWidget* _body();
    QCoro::Task<void> _pickRange();
    void _toggleAll();
    QString _title() const;
    bool _dated() const;
    bool _asOfADay() const;
    bool _isStatement() const;
    QString _periodLabel() const;
    bool _verdictWithheld() const;
    // The cache key and signature of the current view.
    QString _cacheKey() const;
    QString _signature() const;
    // Opens an account's ledger as a drill page; an id that is not an integer opens nothing.
    void _openLedger(const QJsonValue& accountId, const QString& accountName);
    AccountingLoader* loader() const { return m_loader; }
    // The header's parts (for tests): refresh and period buttons, the period text, the note.
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* periodButton() const { return m_period; }
    QLabel* periodText() const { return m_periodText; }
    QWidget* content() const { return m_content; }
    // ---- end of the frame block ----

    // ==== chart of accounts and trial balance (accounting_chart.cpp) ========================
    // One row of the chart in table order, flagged when drawn as a sub-account.
    struct CoaTreeRow {
        QJsonObject account;
        bool isChild = false;
    };
    // The chart's rows in table order: parents each followed by their sub-accounts, then every
    // account not yet placed (sub-accounts of sub-accounts) at the end.
    static QList<CoaTreeRow> _coaTree(const QJsonArray& accounts, bool includeInactive);
    QWidget* _coa();
    QWidget* _trialBalance();
    QCoro::Task<void> _newAccount();
    QCoro::Task<void> _editAccount(QJsonObject row);
    QCoro::Task<void> _toggleStatus(QJsonObject row);
    QCoro::Task<void> _mergeAccount(QJsonObject row);
    // ---- end of the chart and trial balance block ----

    // ==== balance sheet and profit and loss, and their comparison (accounting_statements.cpp) ==
    QWidget* _balanceSheet();
    QWidget* _profitLoss();
    // The comparison period of the period shown; none without a comparison.
    std::optional<StatementRange> _priorRange() const;
    // Reads the comparison statement into `prior` through the comparison's own loader: the
    // latest read wins, an older answer is dropped. Empty when there is no comparison or the
    // read failed.
    QCoro::Task<void> _loadPrior();
    // A comparison is chosen and its statement is at hand.
    bool _comparing() const;
    // "as at <end>" on the balance sheet, "<start> → <end>" on the profit and loss; empty
    // without a comparison.
    QString _priorSaid() const;
    // The comparison's balances by the text of each account's id.
    QHash<QString, double> _priorByAccount() const;
    // The "Compare with" dialog; a new choice empties `prior` and reloads.
    QCoro::Task<void> _pickCompare();
    // The header's compare and fold buttons of the statements (the frame places them).
    void _statementControls(QHBoxLayout* row, QWidget* header);
    AccountingLoader* priorLoader() const { return m_priorLoader; }
    // Folds the row of `key` or unfolds it, and redraws.
    void _toggleFold(const QString& key);
    // The read of the current statement for a period (yyyy-MM-dd).
    AccountingLoader::Fetch _statementFetch(const QString& from, const QString& to) const;
    // The statement's table, with the comparison columns while comparing.
    RDataTable* _statementTable(const QString& subtitle);
    // ---- end of the statements block ----

    // ==== general ledger (accounting_general_ledger.cpp) =====================================
    // The read of the general ledger for `_load` (the period, `glAccountId`, `glWindow`,
    // `glSearch`, and the chart while `accounts` is empty).
    AccountingLoader::Fetch _generalLedgerFetch() const;
    // The view: the ordinary ledger, or the search view while `glSearch` holds text.
    QWidget* _generalLedger();
    QWidget* _generalLedgerSearch();
    RRow _glAccountHeader(const QJsonObject& entry) const;
    RRow _glLine(const QJsonObject& line);
    RRow _glAccountTotal(const QJsonObject& entry) const;
    RRow _glMatch(const QJsonObject& match);
    // The neutral banner in the primary colour's tint.
    QWidget* _infoBanner(const QString& text) const;
    // The table's search callback: reloads after a 350 ms pause when the trimmed text changed.
    void _onLedgerSearch(const QString& text);
    // The account filter: `showAccountPicker` over `accounts`.
    QCoro::Task<void> _pickLedgerAccount();
    // None without a filter; the filtered account's name, or "One account" when it is unknown.
    std::optional<QString> _glAccountName() const;
    // The header's account filter button (the frame places it on the general ledger).
    QPushButton* _glAccountButton(QWidget* header);
    // The pending search delay, if any.
    QPointer<QTimer> glSearchTimer;
    // Opens the sale or credit note behind a line (`openInvoice`, on the screen's navigation).
    void _openGlLine(qint64 transactionId);
    // ---- end of the general ledger block ----

private:
    void _applyLoader();

    AccountingView m_view;
    QPointer<RetailNavState> m_nav;
    AccountingLoader* m_loader = nullptr;
    AccountingLoader* m_priorLoader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_period = nullptr;
    QLabel* m_periodText = nullptr;
};
