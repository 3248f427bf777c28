/*
 * Runs the type-ahead product search and hands a chosen product to the register. A keystroke
 * retires the previous search, asks for a first page and either fills the list or, for an exact
 * code with one product, adds it untapped. Scrolling then makes the model fetch the following
 * pages itself. Answers come back asynchronously, so the bar's ticket and the model's generation
 * number tell late ones apart, and guarded pointers cover a widget or model destroyed meanwhile.
 */
#include "tab/product_search_bar.h"

#include "diagnostics/safe_run.h"
#include "tab/register_controller.h"
#include "tab/register_selection.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

int SuggestionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString SuggestionModel::detailLine(const register_search::Customer& c,
                                    const QString& currencySymbol)
{
    // The bracketed quantity appears only when the row has one, so a product without stock details
    // ends at its price.
    QString line = c.sku + QStringLiteral(" • ") + currencySymbol + c.price;
    if (!c.qty.isEmpty()) {
        line += QStringLiteral(" • (") + c.qty + QLatin1Char(')');
    }
    return line;
}

QVariant SuggestionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const register_search::Customer& c = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        return QStringLiteral("📦 ") + c.name + QLatin1Char('\n') + detailLine(c, m_symbol);
    }
    if (role == Qt::ToolTipRole) {
        return c.name;
    }
    return {};
}

bool SuggestionModel::canFetchMore(const QModelIndex& parent) const
{
    // The fetching flag keeps the view from asking for the same page twice while one is on its
    // way.
    return !parent.isValid() && m_more && !m_fetching;
}

void SuggestionModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    m_fetching = true;
    QPointer<SuggestionModel> self(this);
    // Generation and cursor are copied now, because a new search may change both members before
    // the answer arrives.
    const quint64 generation = m_generation;
    const register_search::SuggestionCursor after = m_next;
    diagnostics::safeRun([self, generation, after] { return fetchNext(self, generation, after); });
}

QCoro::Task<void> SuggestionModel::fetchNext(QPointer<SuggestionModel> self, quint64 generation,
                                             register_search::SuggestionCursor after)
{
    const register_search::SuggestionPage page =
        co_await register_search::CustomerApi::nextSuggestions(after);
    // Leaves the fetching flag alone: whoever raised the generation has already lowered it, and it
    // may now stand for the newer search's own request.
    if (!self || generation != self->m_generation) {
        co_return; // the list shows another search now
    }
    // Lowered before the error test, since a failed page that left it up would block every later
    // request of this search.
    self->m_fetching = false;
    if (!page.error.isEmpty()) {
        co_return; // the list keeps what it has; the next scroll to its end asks again
    }
    if (!page.rows.isEmpty()) {
        const int first = static_cast<int>(self->m_rows.size());
        // The last row is inclusive: 20 rows held and 10 arriving announce 20 to 29. An empty page
        // has no valid range, hence the guard above.
        self->beginInsertRows({}, first, first + static_cast<int>(page.rows.size()) - 1);
        self->m_rows += page.rows;
        self->endInsertRows();
    }
    // Taken over even from an empty page, so that a search that has run out stops asking.
    self->m_more = page.more;
    self->m_next = page.next;
}

void SuggestionModel::setFirstPage(const register_search::SuggestionPage& page,
                                   QString currencySymbol)
{
    beginResetModel();
    // Raising the number inside the reset makes a page still coming for the old rows fail its
    // check instead of being appended to the new ones.
    ++m_generation;
    m_rows = page.rows;
    m_symbol = std::move(currencySymbol);
    m_more = page.more;
    m_next = page.next;
    m_fetching = false;
    endResetModel();
}

void SuggestionModel::clear()
{
    setFirstPage({}, QString());
}

void SuggestionModel::supersede()
{
    // The rows stay visible until the new search answers, but with no more pages promised the old
    // list cannot grow meanwhile.
    ++m_generation;
    m_more = false;
    m_fetching = false;
}

ProductSearchBar::ProductSearchBar(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_field(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_scan(new QToolButton(this))
    , m_model(new SuggestionModel(this))
{
    setObjectName(QStringLiteral("productSearchBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_field->setObjectName(QStringLiteral("productSearchField"));
    m_field->setPlaceholderText(QStringLiteral("Search products..."));
    m_field->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    m_field->setClearButtonEnabled(false);
    // Letters, digits and blanks only: anything else typed is dropped.
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[a-zA-Z0-9\\s]*")), m_field));
    row->addWidget(m_field, 1);
    m_scan->setObjectName(QStringLiteral("scanBarcodeButton"));
    m_scan->setToolTip(QStringLiteral("Scan Barcode"));
    m_scan->setText(QStringLiteral("⌁"));
    m_scan->setIcon(QIcon::fromTheme(QStringLiteral("scanner")));
    row->addWidget(m_scan);
    column->addLayout(row);
    m_list->setObjectName(QStringLiteral("productSuggestions"));
    m_list->setModel(m_model);
    m_list->setVisible(false);
    m_list->setMaximumHeight(260);
    column->addWidget(m_list);
    connect(m_field, &QLineEdit::textChanged, this, &ProductSearchBar::onTextChanged);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& i) { choose(i.row()); });
    connect(m_scan, &QToolButton::clicked, this, [this] {
        // The scan holds its own share of the controller and only a guarded pointer to the window,
        // so neither depends on this bar staying alive.
        auto c = m_controller;
        QPointer<QWidget> context(window());
        diagnostics::safeRun([c, context] { return register_selection::scanQR(c, context); });
    });
    // Prepares the search index ahead of typing. A search made before it is ready still works, by
    // walking the products in order; later calls return at once.
    diagnostics::safeRun([]() -> QCoro::Task<void> {
        co_await register_search::CustomerApi::ensureIndex();
    });
}

void ProductSearchBar::onTextChanged(const QString& text)
{
    // Raised before the length test, so shortening the text below the minimum also makes a running
    // search stale.
    const quint64 ticket = ++m_ticket;
    m_model->supersede();
    if (text.size() < register_search::CustomerApi::kMinimumLength) {
        m_model->clear();
        m_list->setVisible(false);
        return;
    }
    QPointer<ProductSearchBar> self(this);
    diagnostics::safeRun([self, ticket, text] { return search(self, ticket, text); });
}

QCoro::Task<void> ProductSearchBar::search(QPointer<ProductSearchBar> self, quint64 ticket,
                                           QString text)
{
    ++self->m_running;
    // Only the first page: the list asks for more as it is scrolled.
    const register_search::SuggestionPage page =
        co_await register_search::CustomerApi::getUserSuggestion(text);
    if (!self) {
        co_return;
    }
    // Lowered before the stale test, because superseded searches were counted too and searching()
    // would otherwise stay true.
    --self->m_running;
    // A text typed since makes this answer stale: it is neither shown nor added.
    if (ticket != self->m_ticket || self->m_field->text() != text) {
        co_return;
    }
    // The flag is shared by all searches, so it is read and lowered in one go, and only for an
    // answer that is still current.
    const bool single = register_search::CustomerApi::singleHit();
    register_search::CustomerApi::setSingleHit(false);
    // Typing the full code "SKU00001" adds its product without a tap; "SKU0000" merely lists what
    // contains it.
    if (single && page.rows.size() == 1 && !page.more) {
        self->m_model->clear();
        self->m_list->setVisible(false);
        self->addSuggestion(page.rows.first());
        co_return;
    }
    // A new list starts at its top: a list left scrolled to its end would ask for a second
    // page at once.
    self->m_list->scrollToTop();
    self->m_model->setFirstPage(page, self->m_controller->state().currencySymbol);
    // A failed search carries no rows, so it hides the list just as a search without matches does.
    self->m_list->setVisible(!page.rows.isEmpty());
}

void ProductSearchBar::choose(int row)
{
    if (row < 0 || row >= m_model->suggestions().size()) {
        return;
    }
    // Must be a copy taken before clear(), which empties the list that a reference would point
    // into.
    const register_search::Customer c = m_model->suggestions().at(row);
    m_model->clear();
    m_list->setVisible(false);
    addSuggestion(c);
}

void ProductSearchBar::addSuggestion(const register_search::Customer& c)
{
    QPointer<QLineEdit> field(m_field);
    auto controller = m_controller;
    QPointer<QWidget> context(window());
    // Clearing the field goes through onTextChanged, which also empties the suggestions and
    // retires any running search. The field is guarded because the callback may run after the bar
    // is gone.
    std::function<void()> clear = [field] {
        if (field) {
            field->clear();
        }
    };
    diagnostics::safeRun([controller, context, c, clear] {
        return register_selection::addToCardSearch(controller, context, c, clear);
    });
}
