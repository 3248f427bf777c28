/*
 * Runs the frame of the books screen: it picks the backend read for the current view, takes the
 * loader's answer into the screen's state and redraws the page from that state. Creation, a view
 * change, a new period and the refresh button all lead to `_load`, whose results come back through
 * `AccountingLoader::changed` to `_applyLoader` and on to `build`. `build` replaces the whole
 * widget frame each time, so whatever must outlast a redraw lives in the state fields, not in
 * widgets. Waits can outlive the screen, so code that goes on after one checks a `QPointer` before
 * touching members.
 */
#include "retail/accounting/accounting_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/ledger_health.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_period_picker.h"
#include "retail/widgets/r_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* const kNote = "Figures are read straight from the ledger — nothing on this screen changes "
                          "them. What posts into it is set in Accounting ▸ Setup.";

QLabel* label(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

} // namespace

const QList<AccountingViewInfo>& accountingViews()
{
    // One table serves both the sub-tab lookup and the page title, so a view added to the enum
    // needs a row here: without it no key opens the view and its title is empty.
    static const QList<AccountingViewInfo> views{
        {"coa", AccountingView::chartOfAccounts, "Chart of Accounts"},
        {"trial_balance", AccountingView::trialBalance, "Trial Balance"},
        {"profit_loss", AccountingView::profitLoss, "Profit & Loss"},
        {"balance_sheet", AccountingView::balanceSheet, "Balance Sheet"},
        {"general_ledger", AccountingView::generalLedger, "General Ledger"},
    };
    return views;
}

std::optional<AccountingView> accountingViewFor(const QString& subTab)
{
    // The match is exact and case-sensitive: "coa" opens the chart, while "COA" or an empty key
    // gives none.
    for (const AccountingViewInfo& v : accountingViews()) {
        if (subTab == QLatin1String(v.subTab)) {
            return v.view;
        }
    }
    return std::nullopt;
}

AccountingScreen::AccountingScreen(AccountingView view, RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_view(view), m_nav(nav), m_loader(new AccountingLoader(this)),
      m_priorLoader(new AccountingLoader(this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AccountingScreen"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The default period: 1 January this year (the general ledger: the first of this month) to now.
    _end = platform::clock().now();
    const QDate today = _end.date();
    // On 17 May 2025 the general ledger starts at 2025-05-01 and the other views at 2025-01-01.
    // This is decided only at construction: a screen created on the trial balance and later
    // switched to the general ledger keeps 1 January.
    const QDate first = view == AccountingView::generalLedger ? QDate(today.year(), today.month(), 1)
                                                              : QDate(today.year(), 1, 1);
    _start = first.startOfDay();
    // Connected before the first load, so that no state change of the loader is missed.
    connect(m_loader, &AccountingLoader::changed, this, &AccountingScreen::_applyLoader);
    // `loading` starts as true, so this first frame shows the spinner rather than an empty table.
    build();
    diagnostics::safeRun([this] { return _load(); });
}

AccountingScreen::~AccountingScreen() = default;

void AccountingScreen::setView(AccountingView view)
{
    // Choosing the view already shown keeps its folds and comparison and starts no read.
    if (view == m_view) {
        return;
    }
    m_view = view;
    // Fold keys are group names of one statement, such as "Income" or "Assets", and mean nothing
    // in another view.
    folded.clear();
    // A comparison read of the view left behind changes nothing.
    m_priorLoader->cancel();
    prior = QJsonObject();
    build();
    diagnostics::safeRun([this] { return _load(); });
}

QString AccountingScreen::_title() const
{
    for (const AccountingViewInfo& v : accountingViews()) {
        if (v.view == m_view) {
            return QString::fromUtf8(v.title);
        }
    }
    return {};
}

bool AccountingScreen::_dated() const
{
    return m_view != AccountingView::chartOfAccounts;
}

bool AccountingScreen::_asOfADay() const
{
    // These views show balances on the end date, so the header names only that day, although the
    // trial balance read is still given both ends of the period.
    return m_view == AccountingView::trialBalance || m_view == AccountingView::balanceSheet;
}

bool AccountingScreen::_isStatement() const
{
    return m_view == AccountingView::profitLoss || m_view == AccountingView::balanceSheet;
}

QString AccountingScreen::_periodLabel() const
{
    return accountingPeriodLabel(_start.date(), _end.date(), platform::clock().now().date());
}

bool AccountingScreen::_verdictWithheld() const
{
    // True only when the answer holds "balanced" as an explicit null. A missing field or a plain
    // true or false gives false, so an answer that has not arrived does not count as a withheld
    // verdict.
    return data.contains(QStringLiteral("balanced")) && data.value(QStringLiteral("balanced")).isNull();
}

QString AccountingScreen::_cacheKey() const
{
    // The key names the view only, while the period and filters go into the signature, so both are
    // needed to tell which figures a cached entry holds.
    return QStringLiteral("acct_main_") + enumName(m_view);
}

QString AccountingScreen::_signature() const
{
    AccountingViewSigArgs args;
    // No account filter is written as 0 in the signature.
    args.glAccountId = glAccountId.value_or(0);
    args.glWindow = glWindow;
    args.glSearch = glSearch;
    args.compare = statementCompareName(compare);
    return accountingViewSig(enumName(m_view), _start.date(), _end.date(), args);
}

QCoro::Task<void> AccountingScreen::_load()
{
    // All that the read needs from the screen is gathered before the first wait, so a later change
    // of period or view cannot mix into a read already under way.
    const AccountingView view = m_view;
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    AccountingLoader::Fetch fetch;
    if (view == AccountingView::chartOfAccounts) {
        fetch = []() -> QCoro::Task<LedgerFetch> {
            const RetailApi::AccountsQuery all;
            const RetailResult<QJsonArray> r = co_await RetailApi::instance().accountingAccounts(all);
            co_return LedgerFetch::from(r);
        };
    } else if (view == AccountingView::trialBalance) {
        fetch = [from, to]() -> QCoro::Task<LedgerFetch> {
            const RetailResult<QJsonObject> r =
                co_await RetailApi::instance().accountingTrialBalance(from, to);
            co_return LedgerFetch::from(r);
        };
    } else if (_isStatement()) {
        fetch = _statementFetch(from, to);
    } else {
        fetch = _generalLedgerFetch();
    }
    if (!fetch) {
        // A view with no read of its own: nothing to fetch, nothing to show but its plain page.
        m_loader->cancel();
        loading = false;
        error.reset();
        stale = false;
        build();
        co_return;
    }
    // The loader belongs to this screen: once the screen is gone its answer changes nothing,
    // and this coroutine touches nothing of the screen after the wait.
    AccountingLoader* loader = m_loader;
    const QString key = _cacheKey();
    const QString sig = _signature();
    if (!_isStatement()) {
        co_await loader->load(key, sig, fetch);
        co_return;
    }
    // A statement reads its comparison at the same time and redraws once both have ended.
    QPointer<AccountingScreen> self(this);
    // A QCoro task starts running when it is called, not when it is awaited, so the comparison
    // read is already under way while the main one loads.
    QCoro::Task<void> priorRead = _loadPrior();
    const bool taken = co_await loader->load(key, sig, fetch);
    QJsonValue month;
    if (taken) {
        // Copied out before the next wait, because the loader is a child of the screen and may be
        // gone after it.
        month = loader->map().value(QStringLiteral("fy_start_month"));
    }
    // Awaited even when the main answer was not taken, so the redraw below comes after both reads
    // have ended.
    co_await priorRead;
    if (self) {
        // The loader's own signal may have drawn the statement before `prior` was filled; this
        // redraw brings in the comparison.
        build();
    }
    // Only an answer that was taken may set the fiscal year start. This step uses the shared API
    // object and no member, so it also runs when the screen has closed meanwhile.
    if (taken) {
        co_await RetailApi::instance().adoptFiscalYearStart(month);
    }
}

void AccountingScreen::_applyLoader()
{
    loading = m_loader->loading();
    error = m_loader->error();
    stale = m_loader->stale();
    const QJsonValue& value = m_loader->value();
    // The shape of the answer chooses its field: an array is the chart's account list, an object
    // is the data of another view. With neither, both fields keep what they had, so a failed read
    // does not wipe them.
    if (value.isArray()) {
        accounts = value.toArray();
    } else if (value.isObject()) {
        data = value.toObject();
    }
    build();
}

void AccountingScreen::build()
{
    // The header and content pointers refer to the newest frame only, so a widget got from the
    // accessors must not be kept across a call of `build`.
    dropLedgerFrame(m_layout, m_frame);
    m_frame = new QWidget(this);
    auto* column = new QVBoxLayout(m_frame);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(8);

    // 1. The ledger health banner.
    column->addWidget(new LedgerHealthBanner(m_frame));

    // 2. Title, period text and the controls.
    auto* header = new QWidget(m_frame);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(label(_title(),
                         QStringLiteral("font-size:20px; font-weight:700; color:%1;")
                             .arg(r_kit::mainText().name()),
                         header));
    QString period;
    if (m_view == AccountingView::chartOfAccounts) {
        period = QString::number(accounts.size()) + QStringLiteral(" accounts");
    } else if (_asOfADay()) {
        period = QStringLiteral("as at ") + ledgerYmd(_end.date());
    } else {
        // Gives for example "2025-01-01 → 2025-03-31", followed by " · " and the period's name
        // when `_periodLabel` finds one.
        period = ledgerYmd(_start.date()) + QStringLiteral(" → ") + ledgerYmd(_end.date());
        const QString name = _periodLabel();
        if (!name.isEmpty()) {
            period += QStringLiteral(" · ") + name;
        }
    }
    m_periodText = label(period, QStringLiteral("color:%1;").arg(r_kit::mutedText().name()), header);
    m_periodText->setObjectName(QStringLiteral("accountingPeriod"));
    row->addWidget(m_periodText);
    row->addStretch(1);
    // A press runs the screen's coroutine on its own, while the screen lives.
    QPointer<AccountingScreen> self(this);
    // Turns a member coroutine into a button callback. The inner lambda holds the weak pointer
    // too, so a callback that outlives the screen does nothing.
    const auto run = [self](QCoro::Task<void> (AccountingScreen::*member)()) {
        return [self, member] {
            if (self) {
                diagnostics::safeRun([self, member] { return (self.data()->*member)(); });
            }
        };
    };
    // The old button went with the old frame. The chart of accounts makes no new one, so without
    // this reset `periodButton()` would return a dangling pointer there.
    m_period = nullptr;
    if (_dated()) {
        m_period = new RButton(QStringLiteral("Period"), run(&AccountingScreen::_pickRange),
                               RButton::Options{.icon = QStringLiteral("date_range")}, header);
        m_period->setObjectName(QStringLiteral("accountingPeriodButton"));
        row->addWidget(m_period);
    }
    if (_isStatement()) {
        _statementControls(row, header);
    } else if (m_view == AccountingView::generalLedger) {
        if (QPushButton* account = _glAccountButton(header)) {
            row->addWidget(account);
        }
    }
    m_refresh = new RButton(QStringLiteral("Refresh"), run(&AccountingScreen::_load),
                            RButton::Options{.icon = QStringLiteral("refresh")}, header);
    m_refresh->setObjectName(QStringLiteral("accountingRefresh"));
    // Disabled while a read runs, so a press cannot start a second one on top of it; the next
    // `build` after loading ends enables it again.
    m_refresh->setEnabled(!loading);
    row->addWidget(m_refresh);
    if (m_view == AccountingView::chartOfAccounts) {
        auto* add = new RButton(QStringLiteral("New account"), run(&AccountingScreen::_newAccount),
                                RButton::Options{.icon = QStringLiteral("plus"), .primary = true},
                                header);
        add->setObjectName(QStringLiteral("accountingNewAccount"));
        add->setEnabled(!loading);
        row->addWidget(add);
    }
    column->addWidget(header);

    // 3. The note.
    auto* note = label(QString::fromUtf8(kNote),
                       QStringLiteral("font-size:12px; color:%1;").arg(r_kit::mutedText().name()),
                       m_frame);
    note->setObjectName(QStringLiteral("accountingNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    // 4. Figures from an earlier read.
    if (stale && !loading && !error) {
        column->addWidget(ledgerStaleBox(m_frame));
    }

    // 5. Spinner, error panel or the view's body.
    if (loading) {
        m_content = ledgerSpinner(m_frame);
    } else if (error) {
        const LedgerErrorPanel e = ledgerErrorPanel(_title(), *error, run(&AccountingScreen::_load));
        m_content = e.holder;
        // The panel is made without a parent; this ties its lifetime to the frame, so it goes with
        // the next redraw.
        m_content->setParent(m_frame);
    } else {
        m_content = _body();
        m_content->setParent(m_frame);
    }
    // The stretch of 1 gives the content all the height that the header, note and banners leave.
    column->addWidget(m_content, 1);
    m_layout->addWidget(m_frame);
}

QWidget* AccountingScreen::_body()
{
    switch (m_view) {
    case AccountingView::chartOfAccounts:
        return _coa();
    case AccountingView::trialBalance:
        return _trialBalance();
    case AccountingView::profitLoss:
        return _profitLoss();
    case AccountingView::balanceSheet:
        return _balanceSheet();
    case AccountingView::generalLedger:
        break;
    }
    // The general ledger leaves the switch by `break`, so the function returns a widget for any
    // value of the enum.
    return _generalLedger();
}

QCoro::Task<void> AccountingScreen::_pickRange()
{
    QPointer<AccountingScreen> self(this);
    const RPeriodRange initial{_start, _end};
    const QString title = QStringLiteral("Reporting period");
    const std::optional<RPeriodRange> chosen =
        co_await showPeriodPicker(QPointer<QWidget>(this), initial, title);
    // The screen may have closed while the chooser was open, so `self` is tested before any member
    // is written. Cancel leaves the period and the figures as they are.
    if (!self || !chosen) {
        co_return;
    }
    _start = chosen->start;
    _end = chosen->end;
    // A general ledger window widened for the old period goes back to its starting size for the
    // new one.
    glWindow = 2000;
    // Redraws before the read, so the header already names the new period while the figures are
    // loading.
    build();
    co_await _load();
}

void AccountingScreen::_toggleAll()
{
    // With anything folded the press unfolds everything; only a fully open statement is folded.
    // With just "Income" folded, the first press opens it and the second folds both "Income" and
    // "Expense". In views other than the statements the set stays empty.
    if (folded.isEmpty()) {
        if (m_view == AccountingView::profitLoss) {
            folded = {QStringLiteral("Income"), QStringLiteral("Expense")};
        } else if (m_view == AccountingView::balanceSheet) {
            folded = {QStringLiteral("Assets"), QStringLiteral("Liabilities"), QStringLiteral("Equity")};
        }
    } else {
        folded.clear();
    }
    build();
}

void AccountingScreen::_openLedger(const QJsonValue& accountId, const QString& accountName)
{
    const std::optional<qint64> id = ledgerId(accountId);
    if (!id || !m_nav) {
        return;
    }
    QString start;
    QString end;
    bool allDates = false;
    // The chart has no period of its own, so its drill runs from 1900-01-01 to today and is marked
    // as all dates; the other views pass on the period they show.
    if (m_view == AccountingView::chartOfAccounts) {
        start = QStringLiteral("1900-01-01");
        end = ledgerYmd(platform::clock().now().date());
        allDates = true;
    } else {
        start = ledgerYmd(_start.date());
        end = ledgerYmd(_end.date());
    }
    const qint64 account = *id;
    // The page factory captures plain copies and not the screen, so it can still build the page
    // after this screen has changed its period or closed.
    m_nav->pushDrill(RetailDrillPage(accountName, [account, accountName, start, end, allDates] {
        return new AccountLedgerPage(account, accountName, start, end, allDates);
    }));
}
