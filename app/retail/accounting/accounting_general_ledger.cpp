// The accounting screen's general ledger: the banner, the table of accounts with their lines,
// the footer, the window, the all-history search and the account filter.
#include "retail/accounting/accounting_screen.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_picker.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/general_ledger_view.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// The pause after the last change of the search text before the books are asked.
constexpr std::chrono::milliseconds kGlSearchPause{350};

// Works like a vertical stack in which the widget equal to `stretched` takes the spare height. It
// is named by pointer, so adding a part above it doesn't shift the choice.
QWidget* column(QList<QWidget*> parts, QWidget* stretched)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* w : parts) {
        layout->addWidget(w, w == stretched ? 1 : 0);
    }
    return holder;
}

// The object name lets the label be found among the screen's children. The weight is set on a copy
// of the label's own font, so family and size stay as they were.
QLabel* boldLabel(const QString& text, const QString& objectName)
{
    auto* l = new QLabel(text);
    l->setObjectName(objectName);
    QFont f = l->font();
    f.setWeight(QFont::ExtraBold);
    l->setFont(f);
    return l;
}

QLabel* hintLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #6B7280;"));
    return l;
}

// What a line's opening and the table's search box call, while the screen lives.
std::function<void(qint64)> opener(QPointer<AccountingScreen> self)
{
    return [self](qint64 id) {
        if (self) {
            self->_openGlLine(id);
        }
    };
}

// Takes its QPointer by value, so the callback may outlive the screen and then does nothing.
std::function<void(const QString&)> searcher(QPointer<AccountingScreen> self)
{
    return [self](const QString& text) {
        if (self) {
            self->_onLedgerSearch(text);
        }
    };
}

// The line under a table: `left` (hint, or the window's button and count), then at the right
// end the total in bold.
QWidget* footerBar(QList<QWidget*> left, const QString& total, const QString& totalName)
{
    // The stretch between the left parts and the total absorbs the spare width and holds the total
    // at the right edge.
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 6, 0, 0);
    for (QWidget* w : left) {
        row->addWidget(w);
    }
    row->addStretch(1);
    row->addWidget(boldLabel(total, totalName));
    return footer;
}

const char* const kDrillHint = "Double-click a line to open the document behind it";

} // namespace

// Captures the period, filter, window and search as they are now, so a change made while the
// request runs belongs to the next fetch. State must therefore be updated before a load is
// started. The method is const, but filling the chart writes to the screen, hence the cast.
AccountingLoader::Fetch AccountingScreen::_generalLedgerFetch() const
{
    const QString from = ledgerYmd(_start.date());
    const QString to = ledgerYmd(_end.date());
    const std::optional<qint64> account = glAccountId;
    const int window = glWindow;
    const QString search = glSearch;
    // The chart names the filtered account and feeds the picker; it is read once, after the
    // ledger, and a failure to read it is ignored.
    QPointer<AccountingScreen> self(const_cast<AccountingScreen*>(this));
    // The captures live in the lambda object and not in the coroutine's frame, so the returned
    // function must be kept alive until its task has finished.
    return [from, to, account, window, search, self]() -> QCoro::Task<LedgerFetch> {
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingGeneralLedger(
            from, to, account, window, search);
        // The chart is asked for only when the ledger itself came back and no accounts are held. A
        // chart that was empty or failed to load is therefore tried again at the next fetch.
        if (r.ok() && self && self->accounts.isEmpty()) {
            const RetailApi::AccountsQuery all;
            const RetailResult<QJsonArray> chart =
                co_await RetailApi::instance().accountingAccounts(all);
            // The screen may have closed during the second request too, so self is tested again
            // before the write.
            if (chart.ok() && self) {
                self->accounts = chart.data().value_or(QJsonArray());
            }
        }
        co_return LedgerFetch::from(r);
    };
}

// Tints the theme's primary colour: 8% opacity for the fill and 35% for the border, with the icon
// at full strength.
QWidget* AccountingScreen::_infoBanner(const QString& text) const
{
    const QColor primary = RetailTheme::primary();
    QColor fill = primary;
    fill.setAlphaF(0.08);
    QColor border = primary;
    border.setAlphaF(0.35);
    return ledgerBox(QStringLiteral("glInfo"), QStringLiteral("filter_list"), primary, fill, border,
                     text)
        .box;
}

std::optional<QString> AccountingScreen::_glAccountName() const
{
    return glAccountName(accounts, glAccountId);
}

QPushButton* AccountingScreen::_glAccountButton(QWidget* header)
{
    QPointer<AccountingScreen> self(this);
    // Without a filter, or when no name is found for it, the button reads "All accounts".
    auto* button = new RButton(
        _glAccountName().value_or(QStringLiteral("All accounts")),
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_pickLedgerAccount(); });
            }
        },
        RButton::Options{.icon = QStringLiteral("filter_list")}, header);
    button->setObjectName(QStringLiteral("gl-account"));
    // Disabled during a load, so the filter can't be changed under a request that is already
    // running.
    button->setEnabled(!loading);
    return button;
}

RRow AccountingScreen::_glAccountHeader(const QJsonObject& entry) const
{
    return glAccountHeaderRow(entry);
}

RRow AccountingScreen::_glAccountTotal(const QJsonObject& entry) const
{
    return glAccountTotalRow(entry);
}

RRow AccountingScreen::_glLine(const QJsonObject& line)
{
    return glLineRow(line, opener(this));
}

RRow AccountingScreen::_glMatch(const QJsonObject& match)
{
    return glMatchRow(match, opener(this));
}

// Context and navigation state are copied into locals, so the task started here doesn't reach them
// through `this`.
void AccountingScreen::_openGlLine(qint64 transactionId)
{
    const QPointer<QWidget> context(this);
    RetailNavState* nav = m_nav;
    diagnostics::safeRun(
        [context, nav, transactionId] { return openInvoice(context, nav, transactionId); });
}

QWidget* AccountingScreen::_generalLedger()
{
    // With a search text set, `data` holds matches instead of accounts with lines, so a different
    // view has to draw it.
    if (!glSearch.isEmpty()) {
        return _generalLedgerSearch();
    }
    QPointer<AccountingScreen> self(this);
    const GlBanner verdict = glVerdictBanner(data);
    // A neutral verdict says neither right nor wrong and gets the tinted information box; the
    // other kinds go to _banner as passed or failed.
    QWidget* banner = verdict.kind == GlBanner::Kind::neutral
                          ? _infoBanner(verdict.text)
                          : _banner(verdict.kind == GlBanner::Kind::ok, verdict.text);
    banner->setObjectName(QStringLiteral("gl-verdict"));
    auto* table = new RDataTable(glTableOptions(
        data, ledgerYmd(_start.date()), ledgerYmd(_end.date()),
        opener(self), searcher(self)));
    table->setObjectName(QStringLiteral("gl-table"));

    QList<QWidget*> left;
    const QJsonValue truncated = data.value(QStringLiteral("truncated"));
    // Only a real JSON true counts. A missing field or the text "true" leaves the plain hint and
    // no button.
    if (truncated.isBool() && truncated.toBool()) {
        // Each press asks for 1,000 lines more of the same period, filter and search.
        auto* more = new RButton(
            QStringLiteral("Show 1,000 more"),
            [self] {
                if (self) {
                    // Raised before the load, because _generalLedgerFetch copies the value. From
                    // 2,000 one press asks for 3,000 lines, the next for 4,000.
                    self->glWindow += 1000;
                    diagnostics::safeRun([self] { return self->_load(); });
                }
            },
            RButton::Options{.icon = QStringLiteral("expand_more")});
        more->setObjectName(QStringLiteral("gl-more"));
        more->setEnabled(!loading);
        left = {more, hintLabel(glShownText(data))};
    } else {
        left = {hintLabel(QString::fromUtf8(kDrillHint))};
    }
    QWidget* footer = footerBar(left, glPeriodTotalText(data), QStringLiteral("gl-total"));
    return column({banner, table, footer}, table);
}

QWidget* AccountingScreen::_generalLedgerSearch()
{
    QPointer<AccountingScreen> self(this);
    QWidget* banner = _infoBanner(glSearchBannerText(data, glSearch));
    banner->setObjectName(QStringLiteral("gl-search-banner"));
    auto* table = new RDataTable(glSearchTableOptions(
        data, glSearch,
        opener(self), searcher(self)));
    table->setObjectName(QStringLiteral("gl-search-table"));
    // The box holds the search, so that it can be cleared however few the matches are. Its
    // callback then sees the current search, which sends nothing.
    if (QLineEdit* box = table->searchBox()) {
        box->setText(glSearch);
    }

    QWidget* footer = footerBar({hintLabel(QString::fromUtf8(kDrillHint))}, glMatchTotalText(data),
                                QStringLiteral("gl-match-total"));
    return column({banner, table, footer}, table);
}

// Waits for a pause in typing, so a word costs one request and not one per letter. With changes at
// 0, 100 and 200 ms, the first two timers are stopped and the third fires at 550 ms.
void AccountingScreen::_onLedgerSearch(const QString& text)
{
    if (glSearchTimer) {
        glSearchTimer->stop();
        glSearchTimer->deleteLater();
    }
    // The timer is the screen's: once the screen is gone it never fires.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kGlSearchPause);
    // The text is captured by value because the reference ends with this call. The timer is used
    // once and removed with deleteLater, since it is still emitting its own signal here.
    connect(timer, &QTimer::timeout, this, [this, timer, text] {
        timer->deleteLater();
        const QString wanted = text.trimmed();
        // Surrounding spaces don't count: going from "rent" to "rent " sends nothing.
        if (wanted == glSearch) {
            return;
        }
        glSearch = wanted;
        // A new search starts again from the standard window, dropping what "Show 1,000 more" had
        // added. An emptied search leads back to the normal ledger.
        glWindow = 2000;
        diagnostics::safeRun([this] { return _load(); });
    });
    glSearchTimer = timer;
    timer->start();
}

QCoro::Task<void> AccountingScreen::_pickLedgerAccount()
{
    QPointer<AccountingScreen> self(this);
    const QJsonArray chart = accounts;
    const std::optional<qint64> current = glAccountId;
    const QString title = QStringLiteral("Which account?");
    const std::optional<qint64> picked = co_await showAccountPicker(this, chart, current, title);
    // No value means nothing was chosen, so the filter stays and nothing is loaded.
    if (!picked || !self) {
        co_return;
    }
    // The picker answers 0 for all accounts, which is stored as no filter at all; 0 can't stand
    // for a real account here.
    if (*picked == 0) {
        glAccountId.reset();
    } else {
        glAccountId = *picked;
    }
    // The wider window belonged to the previous filter. The search text is kept, so the new filter
    // applies to it as well.
    glWindow = 2000;
    co_await _load();
}
