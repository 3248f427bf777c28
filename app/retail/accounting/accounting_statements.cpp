// The balance sheet and profit and loss views of the accounting screen, and their comparison
// with an earlier period.
#include "retail/accounting/accounting_screen.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/statement_view.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QWidget* column(QList<QWidget*> parts, int stretchAt)
{
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (int i = 0; i < parts.size(); ++i) {
        v->addWidget(parts.at(i), i == stretchAt ? 1 : 0);
    }
    return holder;
}

QWidget* tiles(QList<QWidget*> boxes)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* b : boxes) {
        row->addWidget(b);
    }
    row->addStretch(1);
    return holder;
}

// The "Compare with" dialog: one radio line per choice; closes with the chosen index.
class CompareDialog : public QWidget {
public:
    explicit CompareDialog(StatementCompare current)
    {
        setObjectName(QStringLiteral("compare-dialog"));
        auto* v = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("Compare with"), this);
        title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
        v->addWidget(title);
        const QList<StatementCompare>& choices = statementCompareChoices();
        for (int i = 0; i < choices.size(); ++i) {
            const bool on = choices.at(i) == current;
            auto* b = new QPushButton(
                (on ? QStringLiteral("◉  ") : QStringLiteral("○  ")) +
                    statementCompareLabel(choices.at(i)),
                this);
            b->setObjectName(QStringLiteral("compare-") + statementCompareName(choices.at(i)));
            b->setFlat(true);
            b->setStyleSheet(QStringLiteral("text-align: left; color: %1;")
                                 .arg(on ? RetailTheme::primary().name()
                                         : r_kit::bodyText().name()));
            connect(b, &QPushButton::clicked, this, [this, i] {
                if (auto* route = ModalRoute::of(this)) {
                    route->pop(i);
                }
            });
            v->addWidget(b);
        }
    }
};

} // namespace

QWidget* AccountingScreen::_balanceSheet()
{
    const StatementVerdict verdict = balanceSheetVerdict(data);
    QWidget* banner = _banner(verdict.ok, verdict.text);
    banner->setObjectName(QStringLiteral("bs-verdict"));
    QWidget* figures = tiles(
        {_stat(QStringLiteral("Assets"), RetailFmt::money(_num(data.value(QStringLiteral("assets_total")))), {}),
         _stat(QStringLiteral("Liabilities"),
               RetailFmt::money(_num(data.value(QStringLiteral("liabilities_total")))), {}),
         _stat(QStringLiteral("Equity"), RetailFmt::money(_num(data.value(QStringLiteral("equity_total")))),
               {})});
    RDataTable* table = _statementTable(QStringLiteral("As at ") + ledgerYmd(_end.date()));
    return column({banner, figures, table}, 2);
}

QWidget* AccountingScreen::_profitLoss()
{
    const double net = _num(data.value(QStringLiteral("net_profit")));
    const bool profit = net >= 0;
    const QColor tone = profit ? r_kit::success() : r_kit::danger();
    QWidget* figures = tiles(
        {_stat(QStringLiteral("Income"), RetailFmt::money(_num(data.value(QStringLiteral("income_total")))), {}),
         _stat(QStringLiteral("Expenses"),
               RetailFmt::money(_num(data.value(QStringLiteral("expense_total")))), {}),
         _stat(profit ? QStringLiteral("Net profit") : QStringLiteral("Net loss"),
               RetailFmt::money(std::fabs(net)), tone)});
    RDataTable* table =
        _statementTable(ledgerYmd(_start.date()) + QStringLiteral(" to ") + ledgerYmd(_end.date()));

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("pl-footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 6, 0, 0);
    auto* said = new QLabel(profit ? QStringLiteral("Profit for the period")
                                   : QStringLiteral("Loss for the period"),
                            footer);
    said->setObjectName(QStringLiteral("pl-result-label"));
    said->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
    row->addWidget(said);
    row->addStretch(1);
    auto* amount = new QLabel(RetailFmt::money(net), footer);
    amount->setObjectName(QStringLiteral("pl-result"));
    amount->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(tone.name()));
    row->addWidget(amount);
    if (_comparing()) {
        const double priorNet = _num(prior.value(QStringLiteral("net_profit")));
        auto* against = new QLabel(QStringLiteral("against ") + RetailFmt::money(priorNet) +
                                       QStringLiteral(", ") + changePercent(net, priorNet),
                                   footer);
        against->setObjectName(QStringLiteral("pl-against"));
        against->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;")
                                   .arg(r_kit::mutedText().name()));
        row->addWidget(against);
    }
    return column({figures, table, footer}, 1);
}

RDataTable* AccountingScreen::_statementTable(const QString& subtitle)
{
    QPointer<AccountingScreen> self(this);
    StatementTableInput in;
    in.sheet = m_view == AccountingView::balanceSheet;
    in.data = data;
    in.folded = folded;
    in.comparing = _comparing();
    in.prior = _priorByAccount();
    in.compareLabel = statementCompareShortLabel(compare);
    in.subtitle = subtitle;
    if (in.comparing) {
        in.subtitle += QStringLiteral(" · against ") + _priorSaid();
    }
    in.toggleFold = [self](const QString& key) {
        if (self) {
            self->_toggleFold(key);
        }
    };
    in.open = [self](const QJsonObject& a) {
        if (self) {
            self->_openLedger(a.value(QStringLiteral("id")),
                              a.value(QStringLiteral("name")).toVariant().toString());
        }
    };
    auto* table = new RDataTable(statementTableOptions(in));
    table->setObjectName(in.sheet ? QStringLiteral("bs-table") : QStringLiteral("pl-table"));
    return table;
}

AccountingLoader::Fetch AccountingScreen::_statementFetch(const QString& from,
                                                          const QString& to) const
{
    const bool sheet = m_view == AccountingView::balanceSheet;
    return [from, to, sheet]() -> QCoro::Task<LedgerFetch> {
        RetailResult<QJsonObject> r;
        if (sheet) {
            r = co_await RetailApi::instance().accountingBalanceSheet(from, to);
        } else {
            r = co_await RetailApi::instance().accountingProfitLoss(from, to);
        }
        co_return LedgerFetch::from(r);
    };
}

void AccountingScreen::_toggleFold(const QString& key)
{
    if (folded.contains(key)) {
        folded.remove(key);
    } else {
        folded.insert(key);
    }
    build();
}

std::optional<StatementRange> AccountingScreen::_priorRange() const
{
    return comparisonRange(compare, _start.date(), _end.date());
}

QCoro::Task<void> AccountingScreen::_loadPrior()
{
    const std::optional<StatementRange> range = _priorRange();
    if (!range) {
        // A read still running for an earlier choice changes nothing now.
        m_priorLoader->cancel();
        prior = QJsonObject();
        co_return;
    }
    QPointer<AccountingScreen> self(this);
    const QString from = ledgerYmd(range->start);
    const QString to = ledgerYmd(range->end);
    const AccountingLoader::Fetch fetch = _statementFetch(from, to);
    AccountingLoader* loader = m_priorLoader;
    const QString key = QStringLiteral("acct_prior_") + enumName(m_view);
    const QString sig = enumName(m_view) + QLatin1Char('|') + from + QLatin1Char('|') + to;
    QCoro::Task<bool> read = loader->load(key, sig, fetch);
    const quint64 mine = loader->sequence();
    const bool taken = co_await read;
    // Gone, or overtaken by a newer comparison read: this answer changes nothing.
    if (!self || loader->sequence() != mine) {
        co_return;
    }
    prior = taken ? loader->map() : QJsonObject();
}

bool AccountingScreen::_comparing() const
{
    return compare != StatementCompare::none && !prior.isEmpty();
}

QString AccountingScreen::_priorSaid() const
{
    const std::optional<StatementRange> range = _priorRange();
    if (!range) {
        return {};
    }
    if (m_view == AccountingView::balanceSheet) {
        return QStringLiteral("as at ") + ledgerYmd(range->end);
    }
    return ledgerYmd(range->start) + QStringLiteral(" → ") + ledgerYmd(range->end);
}

QHash<QString, double> AccountingScreen::_priorByAccount() const
{
    return statementPriorByAccount(prior);
}

QCoro::Task<void> AccountingScreen::_pickCompare()
{
    QPointer<AccountingScreen> self(this);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(this, new CompareDialog(compare), options);
    if (!self || !v.isValid()) {
        co_return;
    }
    const QList<StatementCompare>& choices = statementCompareChoices();
    const int i = v.toInt();
    if (i < 0 || i >= choices.size() || choices.at(i) == compare) {
        co_return;
    }
    compare = choices.at(i);
    prior = QJsonObject();
    co_await _load();
}

void AccountingScreen::_statementControls(QHBoxLayout* row, QWidget* header)
{
    QPointer<AccountingScreen> self(this);
    const QString shortLabel = statementCompareShortLabel(compare);
    auto* compareButton = new RButton(
        shortLabel.isEmpty() ? QStringLiteral("Compare") : shortLabel,
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_pickCompare(); });
            }
        },
        RButton::Options{.icon = QStringLiteral("tune")}, header);
    compareButton->setObjectName(QStringLiteral("accountingCompare"));
    compareButton->setEnabled(!loading);
    row->addWidget(compareButton);
    auto* fold = new RButton(
        folded.isEmpty() ? QStringLiteral("Collapse all") : QStringLiteral("Expand all"),
        [self] {
            if (self) {
                self->_toggleAll();
            }
        },
        RButton::Options{.icon = folded.isEmpty() ? QStringLiteral("expand_more")
                                                  : QStringLiteral("chevron_right")},
        header);
    fold->setObjectName(QStringLiteral("accountingFold"));
    fold->setEnabled(!loading);
    row->addWidget(fold);
}
