/*
 * Draws the statement of cash flows for one period and lets each account line open its ledger. The
 * constructor and `setPeriod` start `_load`, which hands the loader a signature and a fetch; the
 * loader works on the state fields it was given through `follow` and calls `build`. `build` makes
 * the whole page afresh from those fields: a proof area, three tiles and the table from `_table`.
 * The screen's own methods read `_loading`, `_error`, `_stale` and `_data` but do not write them,
 * so a change to what is shown goes through a load.
 */
#include "retail/accounting/cash_flow_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The same key serves every period; the dates are told apart by the signature from
// `cashFlowSignature`, which is passed beside it.
constexpr const char* kCacheKey = "acct_cf";
constexpr const char* kTitle = "Statement of Cash Flows";
constexpr const char* kSubType = "\"Cash and cash equivalents\"";
// Goes into a table row as its `hint` value when the line's `classified` is false, next to the
// amber help icon in the same row.
constexpr const char* kUnclassified =
    "This account has no sub-type, so it could not be classified. It is counted in operating "
    "rather than dropped — set its sub-type in the chart of accounts.";

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when a tone is added. Neutral leaves the switch and takes the muted colour at the end.
QColor toneColour(CashFlowTone tone)
{
    switch (tone) {
    case CashFlowTone::up:
        return r_kit::success();
    case CashFlowTone::down:
        return r_kit::danger();
    case CashFlowTone::neutral:
        break;
    }
    return r_kit::mutedText();
}

// A count read as a whole number, 0 when it does not read.
int countOf(const QJsonValue& value)
{
    // The finite check comes before the cast because converting NaN or infinity to int is
    // undefined. Truncation drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double n = asNum(value);
    return std::isfinite(n) ? static_cast<int>(std::trunc(n)) : 0;
}

// Takes the key from the top level of the answer. A section's own total is read in `_table` from
// the section object instead.
QString money(const QJsonObject& data, const char* key)
{
    return RetailFmt::money(asNum(data.value(QLatin1String(key))));
}

// An amber box of the page: light amber fill, amber border, rounded corners.
QFrame* amberBox(const QString& objectName, QWidget* parent)
{
    // The style selector names the object because a QLabel is itself a QFrame: a plain `QFrame`
    // rule would draw the amber border around the labels inside the box as well. The object name
    // therefore has to be usable as a style sheet identifier. The fill has an alpha of 20 out of
    // 255, so the background shows through.
    auto* box = new QFrame(parent);
    box->setObjectName(objectName);
    const QColor amber = r_kit::amber();
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background:rgba(%2,%3,%4,20); border:1px solid "
                                      "%5; border-radius:8px; }")
                           .arg(objectName)
                           .arg(amber.red())
                           .arg(amber.green())
                           .arg(amber.blue())
                           .arg(amber.name()));
    return box;
}

// Clears the border and background first and then adds the caller's rules, so a label in an amber
// box shows just its text. The caller's text must be complete declarations ending in a semicolon.
QLabel* boxLabel(const QString& text, const QString& css, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("border:none; background:transparent; ") + css);
    return l;
}

} // namespace

CashFlowTone cashFlowTone(double amount)
{
    if (amount > 0.004) {
        return CashFlowTone::up;
    }
    if (amount < -0.004) {
        return CashFlowTone::down;
    }
    return CashFlowTone::neutral;
}

// Built from dates without a time, so two loads on the same day give the same signature even
// though the constructor sets `_end` to the current moment.
QString cashFlowSignature(const QDate& start, const QDate& end)
{
    return QStringLiteral("cf|") + ledgerYmd(start) + QStringLiteral("|") + ledgerYmd(end);
}

QString cashFlowNoCashHeading(int cashAccounts)
{
    return cashAccounts == 0 ? QStringLiteral("No account is marked as cash")
                             : QStringLiteral("Nothing has reached the accounts marked as cash");
}

// Zero accounts means there is nothing to follow; otherwise the row count picks the reason. With 2
// accounts and 0 rows the text says that 2 account(s) are sub-typed and nothing has ever been
// posted to them; with 2 accounts and 5 rows it says they hold no balance.
QString cashFlowNoCashText(int cashAccounts, int cashRows)
{
    const QString subType = QString::fromUtf8(kSubType);
    if (cashAccounts == 0) {
        return QStringLiteral("This statement follows the accounts whose sub-type is ") + subType +
               QStringLiteral(", and none is. Every figure below is zero because there is nothing "
                              "to follow — not because no cash moved.");
    }
    return QString::number(cashAccounts) + QStringLiteral(" account(s) are sub-typed ") + subType +
           QStringLiteral(" and ") +
           (cashRows != 0 ? QStringLiteral("they hold no balance")
                          : QStringLiteral("nothing has ever been posted to them")) +
           QStringLiteral(", while the ledger has entries in this period. Every figure below is "
                          "zero because the accounts being followed are not the ones the money "
                          "went through.");
}

CashFlowStatementScreen::CashFlowStatementScreen(RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_nav(nav), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("CashFlowStatementScreen"));
    // The calendar year to date, whatever the fiscal year.
    const QDateTime now = platform::clock().now();
    _start = QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0));
    // Keeps the time of day, but the requests, labels and signature in this class use just the
    // date part.
    _end = now;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Has to come before the first load, since this is where the loader learns which fields to
    // work on and what to call to redraw. `m_layout` is made earlier because `build` adds the page
    // to it.
    m_loader->follow(this, _loading, _error, _stale, _data, [this] { build(); });
    // Draws once before any answer is in. `_loading` starts as true, so this first page has its
    // refresh button disabled.
    build();
    diagnostics::safeRun([this] { return _load(); });
}

CashFlowStatementScreen::~CashFlowStatementScreen() = default;

// Does not redraw by itself: the new dates reach the page when the loader calls `build`. Both ends
// are set to midnight, which loses nothing because the period is used by date.
void CashFlowStatementScreen::setPeriod(const QDate& start, const QDate& end)
{
    _start = QDateTime(start, QTime(0, 0));
    _end = QDateTime(end, QTime(0, 0));
    diagnostics::safeRun([this] { return _load(); });
}

QCoro::Task<void> CashFlowStatementScreen::_load()
{
    // The dates are turned into text now and captured by value, so a period change while the
    // request is under way cannot alter what this load asks for.
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    AccountingLoader::Fetch fetch = [from, to]() -> QCoro::Task<LedgerFetch> {
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingCashFlow(from, to);
        co_return LedgerFetch::from(r);
    };
    // The loader belongs to this screen: only the latest load changes anything, and once the
    // screen is gone its answer changes nothing.
    AccountingLoader* loader = m_loader;
    // Key, signature and fetch are named locals, so they live in this coroutine's frame until the
    // awaited load has finished. The signature uses the same two dates as the request; if they
    // differed, figures could be stored under the wrong period.
    const QString key = QString::fromUtf8(kCacheKey);
    const QString sig = cashFlowSignature(_start.date(), _end.date());
    co_await loader->load(key, sig, fetch);
}

void CashFlowStatementScreen::build()
{
    // Each run adds a new page to `m_layout`, so the previous one has to leave first. `m_frame`
    // and `m_refresh` are replaced on every run, so a pointer taken earlier from `frame()` or
    // `refreshButton()` must not be kept across a rebuild.
    dropLedgerFrame(m_layout, m_frame);
    QPointer<CashFlowStatementScreen> self(this);
    const auto reload = ledgerReload(this, &CashFlowStatementScreen::_load);
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());

    // The callback holds a QPointer rather than `this`, so a range picked after the screen has
    // gone does nothing.
    auto* period = new PeriodButton(_start.date(), _end.date(), QStringLiteral("Reporting period"),
                                    [self](RPeriodRange range) {
                                        if (self) {
                                            self->setPeriod(range.start.date(), range.end.date());
                                        }
                                    });
    m_refresh = new RButton(QStringLiteral("Refresh"), reload,
                            RButton::Options{.icon = QStringLiteral("refresh")});
    m_refresh->setObjectName(QStringLiteral("cashFlowRefresh"));
    // Stops a second refresh from being started with this button while one is running; the rebuild
    // after the load enables it again.
    m_refresh->setEnabled(!_loading);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The proof area.
    if (_data.value(QStringLiteral("vacuous")).toBool()) {
        // This case is tested first: when the backend marks the statement as vacuous, a zero
        // difference would prove nothing, so the panel explaining the zeros takes the place of any
        // verdict.
        column->addWidget(_noCashAccounts(countOf(_data.value(QStringLiteral("cash_accounts"))),
                                          countOf(_data.value(QStringLiteral("cash_rows")))));
    } else if (_data.contains(QStringLiteral("ties")) && _data.value(QStringLiteral("ties")).isNull()) {
        // `ties` present but null means the backend gives no verdict, so the difference is stated
        // in amber instead of being judged. The `contains` test keeps an absent key out of this
        // case, and a `ties_note` that is not a string is replaced by the built-in sentence.
        QFrame* note = amberBox(QStringLiteral("cashFlowTiesNote"), body);
        auto* noteColumn = new QVBoxLayout(note);
        noteColumn->setContentsMargins(12, 10, 12, 10);
        const QJsonValue given = _data.value(QStringLiteral("ties_note"));
        const QString text =
            given.isString() ? given.toString()
                             : QStringLiteral("This statement covers one location, so it need not "
                                              "tie on its own.");
        noteColumn->addWidget(boxLabel(text + QStringLiteral(" Difference: ") +
                                           money(_data, "difference") + QStringLiteral("."),
                                       QStringLiteral("color:%1;").arg(r_kit::amber().name()), note));
        column->addWidget(note);
    } else {
        // Only a JSON true selects the tying text; false, a missing key or a number such as 1
        // selects the other one. Both texts are prepared here, and the flag tells the banner which
        // applies.
        const QString netChange = money(_data, "net_change");
        auto* proof = new AccountingProofBanner(
            _data.value(QStringLiteral("ties")) == QJsonValue(true),
            QStringLiteral("This statement ties to the cash accounts: the three sections come to ") +
                netChange + QStringLiteral(", which is exactly how much cash and bank moved."),
            QStringLiteral("This statement does NOT tie — the sections come to ") + netChange +
                QStringLiteral(" while cash and bank actually moved ") +
                money(_data, "cash_movement") + QStringLiteral(", a difference of ") +
                money(_data, "difference") +
                QStringLiteral(". Usually an account has no sub-type set, or nothing is marked as "
                               "cash."),
            body);
        proof->setObjectName(QStringLiteral("cashFlowProof"));
        column->addWidget(proof);
    }

    // The three cash figures.
    auto* tiles = new QWidget(body);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(10);
    const double net = asNum(_data.value(QStringLiteral("net_change")));
    RStatTile::Fields start;
    start.label = QStringLiteral("Cash at start");
    start.value = money(_data, "opening_cash");
    auto* startTile = new RStatTile(start, tiles);
    startTile->setObjectName(QStringLiteral("cashFlowTileStart"));
    RStatTile::Fields change;
    change.label = QStringLiteral("Net change");
    change.value = RetailFmt::money(net);
    // The word follows the sign while the colour follows `cashFlowTone`, so they can differ near
    // zero: a net change of 0 reads "increase" in the muted colour, and -0.003 reads "decrease" in
    // the same colour.
    change.sub = net >= 0 ? QStringLiteral("increase") : QStringLiteral("decrease");
    change.subColor = toneColour(cashFlowTone(net));
    auto* changeTile = new RStatTile(change, tiles);
    changeTile->setObjectName(QStringLiteral("cashFlowTileChange"));
    RStatTile::Fields end;
    end.label = QStringLiteral("Cash at end");
    end.value = money(_data, "closing_cash");
    end.highlight = true;
    auto* endTile = new RStatTile(end, tiles);
    endTile->setObjectName(QStringLiteral("cashFlowTileEnd"));
    for (RStatTile* tile : {startTile, changeTile, endTile}) {
        tileRow->addWidget(tile, 1);
    }
    column->addWidget(tiles);
    QWidget* table = _table();
    // `_table` returns a widget without a parent, so it is given to `body` here. The stretch of 1
    // lets the table take the height that the proof area and tiles leave.
    table->setParent(body);
    column->addWidget(table, 1);

    AccountingPage::Params params;
    params.title = QString::fromUtf8(kTitle);
    params.subtitle = from + QStringLiteral(" → ") + to + QStringLiteral(" · indirect method");
    params.intro = QStringLiteral("Where the cash went, as opposed to whether a profit was made. "
                                  "Tap any line to see the entries behind it.");
    params.actions = {period, m_refresh};
    params.body = body;
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}

QWidget* CashFlowStatementScreen::_table()
{
    QPointer<CashFlowStatementScreen> self(this);
    RDataTableOptions options;
    options.columns = {
        RColumn::of(QString(), std::nullopt, 3, false, false),
        RColumn::of(QStringLiteral("Amount"), 150, 1, true, false),
    };
    options.title = QString::fromUtf8(kTitle);
    options.subtitle = ledgerYmd(_start.date()) + QStringLiteral(" to ") + ledgerYmd(_end.date());
    options.autofocusSearch = true;
    // Pairs the key in the answer with the wording on screen. The order here is the order of the
    // sections in the table.
    const QList<std::pair<const char*, const char*>> sections{
        {"operating", "operating activities"},
        {"investing", "investing activities"},
        {"financing", "financing activities"},
    };
    for (const auto& [key, label] : sections) {
        const QJsonValue sectionValue = _data.value(QLatin1String(key));
        // A section that is missing or not an object becomes an empty one, so its heading and
        // total rows still appear, just without lines between them.
        const QJsonObject section = sectionValue.isObject() ? sectionValue.toObject() : QJsonObject();
        const QString name = QString::fromUtf8(label);
        RRow header;
        header.cells = {rCellText(name.toUpper(), true), rCellNum(QString())};
        options.rows.append(header);
        // The indirect method starts from net income and adjusts it, so this row stands before the
        // operating changes. Its figure comes from the top level of the answer, not from the
        // section, and the row opens nothing.
        if (QLatin1String(key) == QLatin1String("operating")) {
            RRow income;
            income.cells = {rCellText(QStringLiteral("    Net income for the period")),
                            rCellNum(money(_data, "net_income"))};
            options.rows.append(income);
        }
        for (const QJsonValue& v : section.value(QStringLiteral("lines")).toArray()) {
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject line = v.toObject();
            const double amount = asNum(line.value(QStringLiteral("amount")));
            // Going through a QVariant also lets a name sent as a number show as text, where
            // `QJsonValue::toString` would give an empty string.
            RCell text = rCellText(QStringLiteral("Change in ") +
                                   line.value(QStringLiteral("name")).toVariant().toString());
            QList<RCell> parts{text};
            // Only an explicit false is flagged. A line without `classified` is drawn as an
            // ordinary one.
            if (line.value(QStringLiteral("classified")) == QJsonValue(false)) {
                RCell help = RCell::icon(QStringLiteral("help"));
                help.color = r_kit::amber();
                parts.append(help);
            }
            RRow row;
            row.cells = {RCell::wrap(RCell::row(parts)),
                         rCellNum(RetailFmt::money(amount), toneColour(cashFlowTone(amount)))};
            if (line.value(QStringLiteral("classified")) == QJsonValue(false)) {
                row.values = QVariantMap{{QStringLiteral("hint"), QString::fromUtf8(kUnclassified)}};
            }
            // The line is captured by value because the loop's copy is gone by the time the row is
            // opened, and the screen through a QPointer because it may be gone too.
            row.onOpen = [self, line] {
                if (self) {
                    self->_openAccount(line);
                }
            };
            options.rows.append(row);
        }
        // The total is the backend's own figure, not a sum of the lines above, so entries skipped
        // in the loop do not change it.
        RRow total;
        total.cells = {rCellText(QStringLiteral("    Cash from ") + name, true),
                       rCellNum(RetailFmt::money(asNum(section.value(QStringLiteral("total")))),
                                std::nullopt, true)};
        options.rows.append(total);
    }
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("cashFlowTable"));
    return table;
}

// The panel is made without a parent; adding it to the body's layout in `build` gives it one.
QWidget* CashFlowStatementScreen::_noCashAccounts(int cashAccounts, int cashRows)
{
    QFrame* panel = amberBox(QStringLiteral("cashFlowNoCash"), nullptr);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    QLabel* heading = boxLabel(cashFlowNoCashHeading(cashAccounts),
                               QStringLiteral("font-weight:700; color:%1;").arg(r_kit::amber().name()),
                               panel);
    heading->setObjectName(QStringLiteral("cashFlowNoCashHeading"));
    column->addWidget(heading);
    QLabel* text = boxLabel(cashFlowNoCashText(cashAccounts, cashRows),
                            QStringLiteral("color:%1;").arg(r_kit::bodyText().name()), panel);
    text->setObjectName(QStringLiteral("cashFlowNoCashText"));
    column->addWidget(text);
    column->addWidget(boxLabel(
        QStringLiteral("Open Chart of Accounts and check the sub-type on your bank and till "
                       "accounts. The commonest cause is an account named for cash that was left "
                       "sub-typed as a receivable."),
        QStringLiteral("font-size:11px; color:%1;").arg(r_kit::mutedText().name()), panel));
    return panel;
}

void CashFlowStatementScreen::_openAccount(const QJsonObject& line)
{
    const std::optional<qint64> id = ledgerId(line.value(QStringLiteral("account_id")));
    // A line whose `account_id` gives no id opens nothing, and neither does a screen without
    // navigation state or one whose state has been destroyed, which leaves the QPointer null.
    if (!id || !m_nav) {
        return;
    }
    const QJsonValue nameValue = line.value(QStringLiteral("name"));
    QString title = nameValue.isNull() || nameValue.isUndefined() ? QString()
                                                                  : nameValue.toVariant().toString();
    // A null, missing or empty name would leave the page without a heading, so it falls back to a
    // general word.
    if (title.isEmpty()) {
        title = QStringLiteral("Account");
    }
    const qint64 account = *id;
    // The builder captures the period as text, so the ledger page keeps the dates that were on
    // screen when the line was opened, even if the builder runs after a period change.
    const QString start = ledgerYmd(_start.date());
    const QString end = ledgerYmd(_end.date());
    m_nav->pushDrill(RetailDrillPage(title, [account, title, start, end] {
        return new AccountLedgerPage(account, title, start, end, false);
    }));
}
