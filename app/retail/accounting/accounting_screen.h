#pragma once

// The accounting screen: one screen of the module `accounting` showing the books in five views
// (chart of accounts, trial balance, profit and loss, balance sheet, general ledger). The frame
// (state, period, cache-first loading, header, note, stale box, error panel, ledger drill) lives
// in accounting_screen.cpp; each view keeps its members in the block marked below, in a file of
// its own. A block grows by appending at its end.

#include "models/app_enums.h"
#include "retail/accounting/accounting_shared.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class RetailNavState;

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
    QString compare = QStringLiteral("none"); // the statements' comparison, by name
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

private:
    void _applyLoader();

    AccountingView m_view;
    QPointer<RetailNavState> m_nav;
    AccountingLoader* m_loader = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_period = nullptr;
    QLabel* m_periodText = nullptr;
};
