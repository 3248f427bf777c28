/*
 * Builds the table for a balance sheet or a profit and loss from its JSON answer, along with the
 * balance verdict and the figure tiles. statementTableOptions walks the sections, statementSection
 * flattens each one into lines with sums, and _foldRow or _accountRow turns a line into a table
 * row. Folding is not stored here: opening a fold row passes its key to the caller's callback, and
 * the change shows once the options are built again with an updated `folded` set. Prior figures
 * are matched to accounts by the text of their ids.
 */
#include "retail/accounting/statement_view.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/statement_compare.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kIndent = 18;

QString idText(const QJsonValue& id)
{
    // Ids may arrive as numbers or strings, and both must give the same key for the prior lookup:
    // 42 and " 42 " both become "42". Seventeen digits keep a long numeric id from being rounded
    // or put in exponent form. Other types give empty text.
    if (id.isDouble()) {
        return QString::number(id.toDouble(), 'g', 17);
    }
    return id.isString() ? id.toString().trimmed() : QString();
}

QList<QJsonObject> objectsOf(const QJsonValue& list)
{
    // A missing key or a value that is not an array reads as an empty array, so the result is then
    // an empty list.
    QList<QJsonObject> out;
    for (const QJsonValue& v : list.toArray()) {
        if (v.isObject()) {
            out.append(v.toObject());
        }
    }
    return out;
}


RCell grey(const QString& text)
{
    RCell c = rCellNum(text, r_kit::mutedText());
    return c;
}

QList<RColumn> _statementColumns(bool sheet, bool comparing, const QString& compareLabel)
{
    // The order here must match the order in which _accountRow appends its cells and sort keys.
    QList<RColumn> cols{RColumn::of(QStringLiteral("Account"), std::nullopt, 3, false),
                        RColumn::of(sheet ? QStringLiteral("Balance") : QStringLiteral("This period"),
                               140, 1, true)};
    if (comparing) {
        cols.append(RColumn::of(compareLabel, 140, 1, true));
        cols.append(RColumn::of(QStringLiteral("Change"), 130, 1, true));
        cols.append(RColumn::of(QStringLiteral("%"), 84, 1, true, false));
    }
    return cols;
}

RRow _foldRow(const StatementLine& line, bool comparing, std::function<void(const QString&)> toggle)
{
    RRow r;
    r.fullWidth = true;
    // A fold row lays its parts out in one full-width cell, so it repeats the figures itself
    // instead of filling the columns. A group is indented by 18 / 4 = 4 spaces, a section by none.
    QList<RCell> parts{
        RCell::icon(line.folded ? QStringLiteral("chevron_right") : QStringLiteral("expand_more")),
        rCellText((line.top ? QString() : QString(kIndent / 4, QLatin1Char(' '))) + line.label,
                  true),
        rCellNum(RetailFmt::money(line.figure), std::nullopt, true)};
    if (comparing) {
        parts.append(grey(RetailFmt::money(line.priorFigure)));
        parts.append(grey(_money0(line.figure - line.priorFigure)));
        parts.append(grey(_pct(line.figure, line.priorFigure)));
    }
    r.content = RCell::row(parts);
    // Open (double-click or Enter) folds the row or unfolds it.
    r.onOpen = [toggle = std::move(toggle), key = line.key] {
        if (toggle) {
            toggle(key);
        }
    };
    return r;
}

RRow _accountRow(const StatementLine& line, bool comparing,
                 std::function<void(const QJsonObject&)> open)
{
    RRow r;
    // The multiplication comes first, so depth 1 gives 18 / 4 = 4 spaces and depth 2 gives 36 / 4
    // = 9.
    const QString indent(line.depth * kIndent / 4, QLatin1Char(' '));
    r.cells = {rCellText(indent + line.label), rCellNum(RetailFmt::money(line.figure))};
    // Sort keys run parallel to the cells and hold raw numbers, because formatted money would sort
    // as text. The percent cell gets an empty key.
    QVariantList keys{line.label.toLower(), line.figure};
    if (comparing) {
        const double change = line.figure - line.priorFigure;
        r.cells.append(grey(RetailFmt::money(line.priorFigure)));
        r.cells.append(grey(_money0(change)));
        r.cells.append(grey(changePercent(line.figure, line.priorFigure)));
        keys.append(line.priorFigure);
        keys.append(change);
        keys.append(QVariant());
    }
    r.sortKeys = keys;
    // The account is copied into the callback because `line` belongs to a list that is gone once
    // the rows are built.
    r.onOpen = [open = std::move(open), account = line.account] {
        if (open) {
            open(account);
        }
    };
    return r;
}

} // namespace

QHash<QString, double> statementPriorByAccount(const QJsonObject& prior)
{
    QHash<QString, double> map;
    for (const char* list : {"income", "expense", "assets", "liabilities", "equity"}) {
        for (const QJsonObject& a : objectsOf(prior.value(QLatin1String(list)))) {
            const QString id = idText(a.value(QStringLiteral("id")));
            // Accounts without a usable id are left out, otherwise they would share one key and
            // show each other's balances.
            if (!id.isEmpty()) {
                map.insert(id, asNum(a.value(QStringLiteral("balance"))));
            }
        }
    }
    return map;
}

double statementPriorOf(const QJsonObject& account, const QHash<QString, double>& prior)
{
    // An account missing from the comparison has a prior of 0, so its change is its whole figure
    // and its percent is a dash, or blank if the figure is near zero too.
    return prior.value(idText(account.value(QStringLiteral("id"))), 0.0);
}

QList<StatementLine> statementSection(const QString& title, const QJsonValue& accounts,
                                      const QHash<QString, double>& prior,
                                      const QSet<QString>& folded)
{
    const QList<QJsonObject> list = objectsOf(accounts);
    if (list.isEmpty()) {
        return {};
    }
    // Groups in the order of their first account; accounts in their order within a group.
    QStringList order;
    // The hash has no dependable order, so `order` records each group name when it first appears.
    QHash<QString, QList<QJsonObject>> groups;
    StatementLine section;
    section.fold = true;
    section.top = true;
    section.key = title;
    section.label = title;
    section.folded = folded.contains(title);
    // The sums are taken before the folded check below, so a folded section still shows its full
    // total. Accounts of 100 and 50 in one group and 30 in another give a section of 180, a group
    // row of 150 with two accounts at depth 2, and the 30 alone at depth 1.
    for (const QJsonObject& a : list) {
        QString group = statementGroupName(a);
        if (group.isEmpty()) {
            group = QStringLiteral("Other");
        }
        if (!groups.contains(group)) {
            order.append(group);
        }
        groups[group].append(a);
        section.figure += asNum(a.value(QStringLiteral("balance")));
        section.priorFigure += statementPriorOf(a, prior);
    }
    QList<StatementLine> lines{section};
    if (section.folded) {
        return lines;
    }
    const auto accountLine = [&prior](const QJsonObject& a, int depth) {
        StatementLine l;
        l.label = a.value(QStringLiteral("name")).toVariant().toString();
        l.depth = depth;
        l.figure = asNum(a.value(QStringLiteral("balance")));
        l.priorFigure = statementPriorOf(a, prior);
        l.account = a;
        return l;
    };
    for (const QString& name : order) {
        // value() returns a temporary, and binding it to a const reference keeps it alive for this
        // pass of the loop.
        const QList<QJsonObject>& members = groups.value(name);
        if (members.size() == 1) {
            lines.append(accountLine(members.first(), 1));
            continue;
        }
        StatementLine group;
        group.fold = true;
        // The section title is part of the key, so groups with the same name fold separately:
        // "Assets/Other" and "Liabilities/Other".
        group.key = title + QLatin1Char('/') + name;
        group.label = name;
        group.folded = folded.contains(group.key);
        for (const QJsonObject& a : members) {
            group.figure += asNum(a.value(QStringLiteral("balance")));
            group.priorFigure += statementPriorOf(a, prior);
        }
        lines.append(group);
        if (!group.folded) {
            for (const QJsonObject& a : members) {
                lines.append(accountLine(a, 2));
            }
        }
    }
    return lines;
}

QString _pct(double figure, double priorFigure)
{
    return changePercent(figure, priorFigure);
}

RDataTableOptions statementTableOptions(const StatementTableInput& in)
{
    RDataTableOptions o;
    o.columns = _statementColumns(in.sheet, in.comparing, in.compareLabel);
    // Without a comparison any map passed in is ignored, and the prior figures stay 0.
    const QHash<QString, double> prior = in.comparing ? in.prior : QHash<QString, double>();
    const QStringList sections =
        in.sheet ? QStringList{QStringLiteral("Assets"), QStringLiteral("Liabilities"),
                               QStringLiteral("Equity")}
                 : QStringList{QStringLiteral("Income"), QStringLiteral("Expense")};
    // Titles and JSON keys are paired by index, so both lists need the same length and order. The
    // titles also serve as fold keys, so rewording one changes the keys that `folded` must hold.
    const QStringList lists =
        in.sheet ? QStringList{QStringLiteral("assets"), QStringLiteral("liabilities"),
                               QStringLiteral("equity")}
                 : QStringList{QStringLiteral("income"), QStringLiteral("expense")};
    for (qsizetype i = 0; i < sections.size(); ++i) {
        for (const StatementLine& line :
             statementSection(sections.at(i), in.data.value(lists.at(i)), prior, in.folded)) {
            o.rows.append(line.fold ? _foldRow(line, in.comparing, in.toggleFold)
                                    : _accountRow(line, in.comparing, in.open));
        }
    }
    o.title = in.sheet ? QStringLiteral("Balance Sheet") : QStringLiteral("Profit and Loss");
    o.subtitle = in.subtitle;
    o.emptyText = in.sheet ? QStringLiteral("No balance-sheet entries in this period.")
                           : QStringLiteral("No income or expense entries in this period.");
    return o;
}

StatementVerdict balanceSheetVerdict(const QJsonObject& data)
{
    const double a = asNum(data.value(QStringLiteral("assets_total")));
    const double l = asNum(data.value(QStringLiteral("liabilities_total")));
    const double e = asNum(data.value(QStringLiteral("equity_total")));
    const QJsonValue balanced = data.value(QStringLiteral("balanced"));
    // The verdict comes from the answer's own flag, and the totals only feed the text. An explicit
    // null withholds judgement and still counts as ok, while a missing flag falls through to the
    // last return.
    if (data.contains(QStringLiteral("balanced")) && balanced.isNull()) {
        return {true, QStringLiteral("One location on its own need not balance — an inter-store "
                                     "movement has a leg in each. Assets ") +
                          RetailFmt::money(a) + QStringLiteral(" vs liabilities + equity ") +
                          RetailFmt::money(l + e) + QStringLiteral(", stated not judged.")};
    }
    if (balanced.isBool() && balanced.toBool()) {
        return {true, QStringLiteral("Balanced — assets ") + RetailFmt::money(a) +
                          QStringLiteral(" = liabilities + equity")};
    }
    // The size of the difference is shown without its sign, so -12.5 and 12.5 read alike.
    return {false, QStringLiteral("OUT OF BALANCE by ") +
                       RetailFmt::money(std::fabs(asNum(data.value(QStringLiteral("difference"))))) +
                       QStringLiteral(" — assets ") + RetailFmt::money(a) +
                       QStringLiteral(" vs liabilities + equity ") + RetailFmt::money(l + e)};
}

QWidget* _stat(const QString& label, const QString& value, const QColor& emphasis)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("statement-tile"));
    // The name selector keeps the border on the tile itself; QLabel is a QFrame too, so a plain
    // QFrame rule would also box both labels. The tile has no parent yet, so the caller must place
    // it in a layout or own it.
    box->setStyleSheet(QStringLiteral("#statement-tile { background: white; border: 1px solid %1; "
                                      "border-radius: 8px; }")
                           .arg(r_kit::line().name()));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    auto* caption = new QLabel(label.toUpper(), box);
    caption->setObjectName(QStringLiteral("tile-label"));
    caption->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 700; color: %1;")
                               .arg(r_kit::mutedText().name()));
    auto* figure = new QLabel(value, box);
    figure->setObjectName(QStringLiteral("tile-value"));
    figure->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                              .arg((emphasis.isValid() ? emphasis : r_kit::mainText()).name()));
    column->addWidget(caption);
    column->addWidget(figure);
    return box;
}
