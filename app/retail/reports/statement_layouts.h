#pragma once

// The layouts the books offer the profit-and-loss statement and the balance sheet in, each a
// catalogue report of its own: which ids belong to which statement, which to offer on the
// viewer's view-as menu, how the dates carry across a switch, and the layout each business and
// user last chose on this computer.

#include "retail/reports/report_info.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PreferenceStore;
struct ReportRange; // report_viewer.h

enum class StatementKind { profitLoss, balanceSheet };

struct StatementLayout {
    QString id;
    QString label; // on the view-as menu
    ReportDateMode dateMode = ReportDateMode::range;
};

class StatementLayouts {
public:
    // The layouts of each statement, in menu order.
    static const QList<StatementLayout>& profitLoss();
    static const QList<StatementLayout>& balanceSheet();
    static const QList<StatementLayout>& of(StatementKind kind);
    // "profit_loss" and "balance_sheet".
    static QString baseId(StatementKind kind);
    // "profitLoss" and "balanceSheet": the name in the preference key.
    static QString kindName(StatementKind kind);

    // The layout with that id: the profit-and-loss list first, then the balance sheet's.
    static std::optional<StatementLayout> find(const QString& id);
    static std::optional<StatementKind> kindOf(const QString& id);
    static bool switchable(const QString& id) { return kindOf(id).has_value(); }
    // The kind's layouts the catalogue lists, and the current one even when it does not; every
    // layout when the catalogue ids are empty.
    static QList<StatementLayout> offered(StatementKind kind, const QStringList& catalogueIds,
                                          const QString& currentId);
    // The period a switch from a `from`-dated layout to a `to`-dated one runs: unchanged for the
    // same mode or no dates; the old end alone for one date; otherwise the fiscal year holding
    // the old end (first month outside 1 to 12 counts as January) up to that end.
    static ReportRange carryRange(const ReportRange& range, ReportDateMode from,
                                  int fiscalStartMonth, ReportDateMode to);

    // "report_layout_" + kind name + "_" + business id + "_" + user id, the ids read from
    // `store` (0 when missing).
    static QString _key(const PreferenceStore& store, StatementKind kind);
    // Stores the choice, or removes it for the base layout; a failing store is ignored.
    static QCoro::Task<void> remember(StatementKind kind, QString id);
    // The stored layout when it is one of this kind other than the base; none otherwise and
    // when the store fails.
    static QCoro::Task<std::optional<QString>> remembered(StatementKind kind);
    // What a menu entry of a statement opens: the remembered layout of a base id unless the
    // catalogue ids are given and lack it; any other id unchanged.
    static QCoro::Task<QString> resolveMenuReport(QString id, QStringList catalogueIds);
};
