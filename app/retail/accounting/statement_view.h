#pragma once

// The balance sheet and the profit and loss as tables: sections, groups and accounts, folding,
// and the comparison columns. The accounting screen builds its two statement views from these.

#include "retail/widgets/r_data_table.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QColor;
class QWidget;

// One line of a statement table: a section or group fold row, or an account row.
struct StatementLine {
    bool fold = false;
    QString key;   // fold rows: the section title, or section + "/" + group name
    QString label; // fold rows: the title or group name; accounts: the account's name
    bool top = false; // a section's fold row
    bool folded = false;
    int depth = 0; // account rows: 1 directly under the section, 2 under a group
    double figure = 0;
    double priorFigure = 0;
    QJsonObject account;
};

// The comparison's balances by the text of each account's id, over its income, expense, assets,
// liabilities and equity lists in that order (a later entry replaces an earlier one).
QHash<QString, double> statementPriorByAccount(const QJsonObject& prior);
// An account's prior figure: the entry for the text of its id, or 0.
double statementPriorOf(const QJsonObject& account, const QHash<QString, double>& prior);

// The lines of one section: nothing for an empty list; the section row, then unless folded
// each group (a one-account group as that account at depth 1, a larger group as its fold row
// and, unless folded, its accounts at depth 2). Sums are the listed balances.
QList<StatementLine> statementSection(const QString& title, const QJsonValue& accounts,
                                      const QHash<QString, double>& prior,
                                      const QSet<QString>& folded);

// The percent text of a fold row (`changePercent`).
QString _pct(double figure, double priorFigure);

struct StatementTableInput {
    bool sheet = false; // the balance sheet; otherwise the profit and loss
    QJsonObject data;
    QSet<QString> folded;
    bool comparing = false;
    QHash<QString, double> prior;
    QString compareLabel; // the comparison's short label
    QString subtitle;
    std::function<void(const QString&)> toggleFold;
    std::function<void(const QJsonObject&)> open;
};
RDataTableOptions statementTableOptions(const StatementTableInput& in);

// The verdict of the balance sheet: green when balanced or the verdict is withheld.
struct StatementVerdict {
    bool ok = false;
    QString text;
};
StatementVerdict balanceSheetVerdict(const QJsonObject& data);

// A figure tile: the label in capitals over the value, coloured when `emphasis` is valid.
QWidget* _stat(const QString& label, const QString& value, const QColor& emphasis);
