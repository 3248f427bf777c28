/*
 * Builds the chart of accounts and trial balance views and runs the actions on a chart row.
 * _coaTree orders accounts into parent and sub-account rows, while _coa and _trialBalance each
 * wrap a table, with its footer and any banner, into one widget. Row callbacks hold a QPointer to
 * the screen and do nothing once it is gone. The account actions are coroutines that share one
 * shape: ask or change, check that the screen still exists, then call _load so the shown data is
 * read again.
 */
#include "retail/accounting/accounting_screen.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_form_dialog.h"
#include "retail/accounting/account_types.h"
#include "retail/accounting/chart_rows.h"
#include "retail/accounting/chart_view.h"
#include "retail/widgets/r_data_table_view.h"

#include <QHash>
#include <QSet>
#include <QVBoxLayout>

// The chart of accounts and trial balance views of the accounting screen.

namespace {

// Ids are compared as text throughout, so an id sent as a number still matches a parent id sent as
// a string.
QString idText(const QJsonObject& account)
{
    return accountFieldText(account.value(QStringLiteral("id")));
}

// The parent id of a kept sub-account, or the empty text for an account drawn at the top.
QString keptParentOf(const QJsonObject& account, const QSet<QString>& keptIds)
{
    const QString parent = accountFieldText(account.value(QStringLiteral("parent_account_id")));
    // A parent that was filtered out, for example an inactive one, counts as no parent. Its active
    // sub-account then moves to the top level instead of vanishing from the table.
    if (parent.isEmpty() || parent == QStringLiteral("null") || parent == idText(account) ||
        !keptIds.contains(parent)) {
        return QString();
    }
    return parent;
}

// Stacks the parts from top to bottom; the one at index stretchAt takes the spare height. The
// layout makes the parts children of the holder, and the holder itself has no parent until the
// caller places it.
QWidget* stacked(QList<QWidget*> parts, int stretchAt)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < parts.size(); ++i) {
        column->addWidget(parts[i], i == stretchAt ? 1 : 0);
    }
    return holder;
}

} // namespace

// Gives each kept account exactly one row, with its flag true when it has a kept parent. For
// accounts 1, 2 (under 1), 3 (under 2) and 4 (no parent) the rows are 1, 2, 4, 3: only one level
// is nested, and deeper accounts go to the end.
QList<AccountingScreen::CoaTreeRow> AccountingScreen::_coaTree(const QJsonArray& accounts,
                                                               bool includeInactive)
{
    QList<QJsonObject> kept;
    QSet<QString> keptIds;
    // The ids must all be gathered before parents are resolved, since a sub-account may come
    // before its parent in the array.
    for (const QJsonValue& entry : accounts) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        if (!includeInactive && !accountIsActive(a)) {
            continue;
        }
        kept.append(a);
        keptIds.insert(idText(a));
    }
    QList<QString> parentOf;
    QHash<QString, QList<qsizetype>> childrenOf; // in the backend's order
    for (qsizetype i = 0; i < kept.size(); ++i) {
        parentOf.append(keptParentOf(kept[i], keptIds));
        if (!parentOf[i].isEmpty()) {
            childrenOf[parentOf[i]].append(i);
        }
    }
    QList<CoaTreeRow> rows;
    QList<bool> placed(kept.size(), false);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!parentOf[i].isEmpty()) {
            continue;
        }
        rows.append({kept[i], false});
        placed[i] = true;
        // value() returns an empty list for an account without children and, unlike operator[],
        // adds no entry to the hash.
        for (const qsizetype c : childrenOf.value(idText(kept[i]))) {
            // Two top accounts with the same id would both list the same children; the check lets
            // only the first one take them.
            if (!placed[c]) {
                rows.append({kept[c], true});
                placed[c] = true;
            }
        }
    }
    // Sub-accounts of sub-accounts close the table.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Also catches accounts whose parents form a loop, such as 5 under 6 and 6 under 5:
        // neither is a top account, so without this pass both would be missing.
        if (!placed[i]) {
            rows.append({kept[i], true});
        }
    }
    return rows;
}

QWidget* AccountingScreen::_coa()
{
    QPointer<AccountingScreen> self(this);
    // Turns a member coroutine into a plain row callback. The row is captured by value because the
    // coroutine may still be running after the table's reference has ended. QPointer has no ->*
    // operator, hence data().
    const auto later = [self](QCoro::Task<void> (AccountingScreen::*member)(QJsonObject)) {
        return [self, member](const QJsonObject& row) {
            if (self) {
                diagnostics::safeRun([self, member, row] { return (self.data()->*member)(row); });
            }
        };
    };
    ChartActions actions;
    actions.open = [self](const QJsonObject& row) {
        if (self) {
            self->_openLedger(row.value(QStringLiteral("id")),
                              accountFieldText(row.value(QStringLiteral("name"))));
        }
    };
    actions.edit = later(&AccountingScreen::_editAccount);
    actions.toggleStatus = later(&AccountingScreen::_toggleStatus);
    actions.merge = later(&AccountingScreen::_mergeAccount);
    auto* table = new RDataTable(chartTableOptions(accounts, includeInactive, actions));
    table->setObjectName(QStringLiteral("coa-table"));
    // The chart already holds the inactive accounts: ticking the box only redraws.
    QWidget* footer = chartFooterBar(includeInactive, [self](bool on) {
        if (self) {
            self->includeInactive = on;
            self->build();
        }
    });
    return stacked({table, footer}, 0);
}

QWidget* AccountingScreen::_trialBalance()
{
    QPointer<AccountingScreen> self(this);
    const TrialBalanceVerdict verdict = trialBalanceVerdict(data);
    // The verdict is worked out from the same data as the table and footer below it, so the three
    // describe one answer.
    QWidget* banner = _banner(verdict.ok, verdict.text);
    banner->setObjectName(QStringLiteral("tb-verdict"));
    auto* table = new RDataTable(
        trialBalanceTableOptions(data, ledgerYmd(_end.date()), [self](const QJsonObject& row) {
            if (self) {
                self->_openLedger(row.value(QStringLiteral("id")),
                                  accountFieldText(row.value(QStringLiteral("name"))));
            }
        }));
    table->setObjectName(QStringLiteral("tb-table"));
    return stacked({banner, table, trialBalanceFooterBar(data)}, 1);
}

QCoro::Task<void> AccountingScreen::_newAccount()
{
    QPointer<AccountingScreen> self(this);
    const QPointer<QWidget> context(this);
    const QString action = QStringLiteral("create");
    const bool allowed = co_await mayChangeChart(context, action);
    // The screen may have been closed while the question was open, so self is tested before the
    // object is used again. The same holds after each later co_await.
    if (!allowed || !self) {
        co_return;
    }
    const AccountFormResult saved = co_await showAccountForm(this);
    // A form closed without saving gives a false result and causes no reload.
    if (saved && self) {
        co_await _load();
    }
}

// The row is taken by value: a coroutine keeps its parameters across suspensions, whereas a
// reference could dangle while a dialog is open.
QCoro::Task<void> AccountingScreen::_editAccount(QJsonObject row)
{
    QPointer<AccountingScreen> self(this);
    const QPointer<QWidget> context(this);
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await mayChangeChart(context, action);
    if (!allowed || !self) {
        co_return;
    }
    const std::optional<QJsonObject> existing = row;
    const AccountFormResult saved = co_await showAccountForm(this, existing);
    if (saved && self) {
        co_await _load();
    }
}

QCoro::Task<void> AccountingScreen::_toggleStatus(QJsonObject row)
{
    QPointer<AccountingScreen> self(this);
    const QPointer<QWidget> context(this);
    const bool changed = co_await toggleAccountStatus(context, row);
    if (changed && self) {
        co_await _load();
    }
}

QCoro::Task<void> AccountingScreen::_mergeAccount(QJsonObject row)
{
    QPointer<AccountingScreen> self(this);
    const QPointer<QWidget> context(this);
    // A copy of the chart, so that a load finishing while the merge is under way can't change the
    // list it works with.
    const QJsonArray chart = accounts;
    const bool merged = co_await mergeAccount(context, chart, row);
    if (merged && self) {
        co_await _load();
    }
}
