/*
 * Shows and changes the income and COGS accounts that one product posts to, in a dialog opened
 * only after a permission check. The section loads the product's accounts and then the chart,
 * which supplies their labels, and rebuilds its whole body from the member state. Picking or
 * clearing an account goes through _set, which saves and then loads again, so the rows follow the
 * server's answer and not the click. Every wait is followed by a check that the widget still
 * exists before its members are touched.
 */
#include "retail/inventory/item_accounts_section.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_movable_dialog.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace item_accounts_section {

// Going through text accepts an id sent as a number or as a string: 12 and " 12 " both give 12.
// Missing, null and non-numeric values give none, while 0 stays a present id of 0.
std::optional<qint64> accountIdOf(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = value.toVariant().toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Ids are compared as text, so the chart may hold them as numbers or strings too. An id the chart
// lacks, for example because the chart came back empty, still gets a visible label: 57 becomes
// "#57".
QString accountLabelFor(const QJsonArray& chart, std::optional<qint64> id)
{
    if (!id) {
        return {};
    }
    const QString wanted = QString::number(*id);
    for (const QJsonValue& v : chart) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("id")).toVariant().toString().trimmed() == wanted) {
            return accountLabelOf(row);
        }
    }
    return QLatin1Char('#') + wanted;
}

// The name is taken by value because the coroutine suspends at the permission check before using
// it, when a caller's string could already be gone.
QCoro::Task<void> showItemAccounts(QWidget* context, QString name, qint64 productId)
{
    QPointer<QWidget> guard(context);
    const QString module = QStringLiteral("accounting");
    const QString subTab = QStringLiteral("posting_setup");
    const QString action = QStringLiteral("edit");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(guard, module, subTab, action);
    // A product not on the books yet has no accounts to show.
    if (!allowed || !guard || productId < 1) {
        co_return;
    }
    auto* section = new ItemAccountsSection(productId);
    auto* close = rPopButton(QStringLiteral("Close"), KitButton::Variant::Filled,
                             KitButton::Tone::Primary, QVariant(true));
    close->setObjectName(QStringLiteral("ia-close"));
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Accounts · ") + name;
    f.child = section;
    f.id = QStringLiteral("item_accounts");
    f.width = 560;
    f.height = 340;
    f.minWidth = 420;
    f.minHeight = 260;
    f.footerActions = {close};
    f.bodyPadding = QMargins(16, 12, 16, 8);
    QCoro::Task<QVariant> shown = showMovableFields(guard, std::move(f));
    co_await shown;
}

} // namespace item_accounts_section

using namespace item_accounts_section;

ItemAccountsSection::ItemAccountsSection(qint64 productId, QWidget* parent)
    : QWidget(parent), m_productId(productId), m_chart(std::make_unique<ChartForPicking>())
{
    setObjectName(QStringLiteral("itemAccountsSection"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Gives the column a body straight away; _load replaces it when the answers are in.
    _show();
    QPointer<ItemAccountsSection> self(this);
    diagnostics::safeRun([self] { return self->_load(); });
}

ItemAccountsSection::~ItemAccountsSection() = default;

// Runs at construction and again after each save. It does not turn m_loading back on, so during a
// reload the existing rows stay on screen.
QCoro::Task<void> ItemAccountsSection::_load()
{
    QPointer<ItemAccountsSection> self(this);
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().itemAccounts(m_productId);
    if (!self) {
        co_return;
    }
    // The chart is awaited even when the accounts call failed; that failure is handled below, once
    // both waits are over.
    const QJsonArray chart = co_await m_chart->load();
    if (!self) {
        co_return;
    }
    m_loading = false;
    if (!r.ok()) {
        m_error = r.msg().value_or(QStringLiteral("Could not load the item's accounts."));
    } else {
        m_error.reset();
        const QJsonObject data = r.data().value_or(QJsonObject());
        // Only an explicit false makes the feature unavailable: an answer without the key compares
        // unequal to false and counts as available.
        m_available = data.value(QStringLiteral("available")) != QJsonValue(false);
        m_incomeId = accountIdOf(data.value(QStringLiteral("income_account_id")));
        m_cogsId = accountIdOf(data.value(QStringLiteral("cogs_account_id")));
        // The labels need both answers, the ids from the product and the names from the chart.
        m_incomeLabel = accountLabelFor(chart, m_incomeId);
        m_cogsLabel = accountLabelFor(chart, m_cogsId);
    }
    _show();
    // Sent after _show, so a listener finds the finished rows or the error note in place.
    emit loaded();
}

// Each row fills in its own account and leaves the other as nullopt; 0 is what the clear button
// sends. These two must stay distinct, or saving one account would also touch the other.
QCoro::Task<void> ItemAccountsSection::_set(std::optional<qint64> income,
                                            std::optional<qint64> cogs)
{
    QPointer<ItemAccountsSection> self(this);
    // The service takes COGS before income, the reverse of this method's own order. Both have the
    // same type, so the compiler would not notice a swap.
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().setItemAccounts(m_productId, cogs, income);
    if (!self) {
        co_return;
    }
    if (r.ok()) {
        showSnackBar(this, QStringLiteral("Item accounts saved — sales from now on post to them."),
                     std::chrono::seconds(4), r_kit::success());
    } else {
        showSnackBar(this, r.msg().value_or(QStringLiteral("Not saved.")), std::chrono::seconds(4),
                     r_kit::danger());
    }
    // Loads after a failure too, so the field drops the rejected pick and shows the stored account
    // again.
    co_await _load();
}

// Builds one account line: title, search field with a note below it, and a clear button if an
// account is set. The same objectName prefix names the field and the button, which keeps the two
// lines apart.
QWidget* ItemAccountsSection::_row(const QString& objectName, const QString& label,
                                   const QString& note, std::optional<qint64> selectedId,
                                   const QString& selectedLabel,
                                   std::function<QCoro::Task<QJsonArray>()> source,
                                   std::function<void(qint64)> onPick,
                                   std::function<void()> onClear)
{
    auto* row = new QWidget;
    row->setObjectName(objectName);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(label);
    title->setFixedWidth(150);
    h->addWidget(title, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    AccountSearchField::Params p;
    p.loadRows = std::move(source);
    // None, 0 and negative ids all mean that no own account is chosen: the field gets null, and
    // the clear button further down is left out by the same test.
    p.value =
        selectedId && *selectedId > 0 ? QJsonValue(*selectedId) : QJsonValue(QJsonValue::Null);
    p.label = selectedLabel;
    p.hint = QStringLiteral("The company's own account");
    p.onPicked = [onPick](qint64 id, const QJsonObject&) { onPick(id); };
    auto* field = new AccountSearchField(std::move(p));
    field->setObjectName(objectName + QStringLiteral("-field"));
    col->addWidget(field);
    col->addWidget(docdialog::note(note));
    h->addLayout(col, 1);
    if (selectedId && *selectedId > 0) {
        auto* clear = new QToolButton;
        clear->setObjectName(objectName + QStringLiteral("-clear"));
        clear->setText(QStringLiteral("✕"));
        clear->setToolTip(QStringLiteral("Use the company's own account"));
        clear->setAutoRaise(true);
        connect(clear, &QToolButton::clicked, this, [onClear] { onClear(); });
        h->addWidget(clear, 0, Qt::AlignTop);
    }
    return row;
}

// Rebuilds the body from scratch for the first state that applies: loading, error, unavailable,
// then the two rows. The order matters, as ids and labels are filled only by a successful load.
void ItemAccountsSection::_show()
{
    if (m_body) {
        // Hidden now and deleted later, so the old body does not show beside the new one until the
        // event loop gets to it.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_body);
    if (m_loading) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("ia-loading"));
        // An empty range makes Qt draw a busy bar without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        col->addWidget(bar);
        return;
    }
    if (m_error) {
        auto* error = docdialog::note(*m_error, r_kit::danger());
        error->setObjectName(QStringLiteral("ia-error"));
        error->setWordWrap(true);
        col->addWidget(error);
        return;
    }
    if (!m_available) {
        auto* later =
            docdialog::note(QStringLiteral("Item accounts arrive with the next server update."));
        later->setObjectName(QStringLiteral("ia-unavailable"));
        col->addWidget(later);
        return;
    }
    QPointer<ItemAccountsSection> self(this);
    // The rows' source functions keep this plain pointer, so the chart object must not be replaced
    // while rows are on screen.
    ChartForPicking* chart = m_chart.get();
    const auto set = [self](std::optional<qint64> income, std::optional<qint64> cogs) {
        if (self) {
            diagnostics::safeRun([self, income, cogs] { return self->_set(income, cogs); });
        }
    };
    // Picking account 41 calls set(41, nullopt), and clearing calls set(0, nullopt); the COGS row
    // below mirrors this in the second argument.
    col->addWidget(_row(
        QStringLiteral("ia-income"), QStringLiteral("Income Account"),
        QStringLiteral("Where sales of this item post."), m_incomeId, m_incomeLabel,
        [chart]() { return chart->forDeposits(); }, [set](qint64 id) { set(id, std::nullopt); },
        [set] { set(0, std::nullopt); }));
    col->addWidget(_row(
        QStringLiteral("ia-cogs"), QStringLiteral("COGS Account"),
        QStringLiteral("Where the cost of this item posts when it sells."), m_cogsId, m_cogsLabel,
        [chart]() { return chart->forExpenses(); }, [set](qint64 id) { set(std::nullopt, id); },
        [set] { set(std::nullopt, 0); }));
    col->addStretch(1);
}
