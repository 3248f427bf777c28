/*
 * Searches the local product tables, turns a picked match into a line of the owner's list, and
 * shows those lines as an editable grid. Typed text reaches the model through `setBoxText` and
 * then `find`; a pick goes through `add`, which appends the line at once and fills its price when
 * the server answers. The model reports in two ways: `rebuilt` makes the editor redraw, while
 * `changed` reaches the owner's callback. Both classes work on the owner's list through a plain
 * pointer, so that list must outlive them. The model's coroutines hold a guard on the model and
 * test it after a wait before they touch its members again.
 */
#include "retail/accounting/qb_forms/item_lines_editor.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/services/product_units.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/search_match.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/item_option_line.h"
#include "retail/widgets/line_number_cell.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/master_data_status.h"
#include "services/master_rows.h"
#include "ui_widgets/asset_icon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace item_lines {

namespace {

// A row value's text: empty when missing or null.
QString textOf(const QVariant& v)
{
    return taxvalues::textOf(v).value_or(QString());
}

// A name part worth showing: not empty, not "null" and not the "DUMMY" of a product without
// variations.
bool shownPart(const QString& text)
{
    return !text.isEmpty() && text != QStringLiteral("null") && text != QStringLiteral("DUMMY");
}

} // namespace

// Spaces at the ends do not count: "ab" is searched, " a " is not. The editor uses the same test
// to show the notice about incomplete tables, so the two stay in step.
bool searchable(const QString& text)
{
    return text.trimmed().size() >= 2;
}

// Builds the SQL text and its bound values together. Product name, variation name and SKU are
// matched, and the `ifnull` defaults make a product without a stock flag count as tracking stock,
// which agrees with `newItemOf`.
ItemSearch searchQuery(const QString& text, qint64 locationId)
{
    const SqlSearch match =
        sqlSearch(text.trimmed(), {QStringLiteral("p.name"), QStringLiteral("v.name"),
                                   QStringLiteral("v.sub_sku")});
    ItemSearch search;
    // The four texts go into one `arg` call, which fills the places in a single pass, so a percent
    // sign inside an inserted condition is not taken for another place. A `deleted_at` holding the
    // word 'null' counts as not deleted, just like a real NULL.
    search.sql = QStringLiteral(
                     "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
                     "p.id AS pid, p.name AS pname, ifnull(p.enable_sr_no, 0) AS enable_sr_no, "
                     "ifnull(p.enable_stock, 1) AS enable_stock, %1 "
                     "FROM variations v INNER JOIN products p ON p.id = v.product_id "
                     "WHERE (v.deleted_at IS NULL OR v.deleted_at = 'null') AND (%2)%3 "
                     "ORDER BY p.name, v.id LIMIT %4")
                     .arg(itemOptionColumnsBound(), match.condition, item_active::activeItemsOnly(),
                          QString::number(kMaxResults));
    // The values are bound by position. The location belongs to the option columns in the SELECT
    // part, ahead of the WHERE condition, so it must come before the match values.
    search.args << locationId;
    search.args += match.args;
    return search;
}

// Product "Mug" with variation "Red" gives both names joined by a dash; with variation "DUMMY" it
// gives just "Mug".
QString resultTitle(const QVariantMap& row)
{
    QStringList parts;
    for (const char* key : {"pname", "var_name"}) {
        const QString part = textOf(row.value(QString::fromLatin1(key))).trimmed();
        if (shownPart(part)) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

// Reads a search row into the values a new line needs. Without both ids there is no item, and
// `add` then leaves the list alone.
std::optional<NewItem> newItemOf(const QVariantMap& row)
{
    const auto productId = taxvalues::idOf(row.value(QStringLiteral("pid")));
    const auto variationId = taxvalues::idOf(row.value(QStringLiteral("var_id")));
    if (!productId || !variationId) {
        return std::nullopt;
    }
    NewItem item;
    const QString product = textOf(row.value(QStringLiteral("pname")));
    const QString variation = textOf(row.value(QStringLiteral("var_name")));
    item.name = shownPart(variation) ? product + QStringLiteral(" - ") + variation : product;
    item.productId = *productId;
    item.variationId = *variationId;
    item.sku = textOf(row.value(QStringLiteral("sub_sku")));
    // Just the text "0" turns stock tracking off; a missing or null flag reads as empty text and
    // leaves it on.
    item.tracksStock = textOf(row.value(QStringLiteral("enable_stock"))) != QStringLiteral("0");
    return item;
}

// Picks the starting price out of the server's answer, 0 when there is none. A missing section
// reads as an empty object, so no separate check is needed before its fields are looked up.
double priceFrom360(const QJsonObject& data, bool selling)
{
    const QJsonObject variation = data.value(QStringLiteral("variation")).toObject();
    if (selling) {
        return taxvalues::numberOf(variation.value(QStringLiteral("default_sell_price")))
            .value_or(0);
    }
    const QJsonObject last = data.value(QStringLiteral("last_purchase")).toObject();
    // The last purchase price wins whenever it can be read as a number, even as 0. With a last
    // price of 4.20 and a default of 5.00 the result is 4.20; with no last purchase it is 5.00.
    if (const auto price = taxvalues::numberOf(last.value(QStringLiteral("purchase_price")))) {
        return *price;
    }
    return taxvalues::numberOf(variation.value(QStringLiteral("default_purchase_price")))
        .value_or(0);
}

QString unitText(const QString& shortName)
{
    return shortName.isEmpty() ? QStringLiteral("\u2014") : shortName;
}

} // namespace item_lines

// Takes the search by value, so the coroutine keeps its own copy of the SQL and values while it
// waits.
QCoro::Task<QList<QVariantMap>> item_lines::searchLocalDb(item_lines::ItemSearch search)
{
    LocalDB db;
    DbResult<DbRows> read = co_await db.getDataTable(search.sql, search.args);
    // A failed read gives an empty list, which `find` handles the same way as a search without
    // matches.
    if (read.failed) {
        co_return QList<QVariantMap>();
    }
    QList<QVariantMap> rows = std::move(read.value);
    co_return rows;
}

namespace {

QCoro::Task<RetailResult<QJsonObject>> fetch360(QString variationId)
{
    RetailResult<QJsonObject> result = co_await RetailApi::instance().product360(variationId);
    co_return result;
}

} // namespace

// The local search and the server request are kept as function members, and `find` and `add` go
// through them. `lines` is borrowed, not owned.
ItemLinesModel::ItemLinesModel(ItemLines* lines, bool selling, RateFor rateFor, OnCreate onCreate,
                               QObject* parent)
    : QObject(parent), m_lines(lines), m_selling(selling), m_rateFor(std::move(rateFor)),
      m_onCreate(std::move(onCreate)), m_search(item_lines::searchLocalDb), m_fetch360(fetch360)
{
}

// Runs one search and publishes its rows. The caller must have stored the same text with
// `setBoxText` first, because the rows are dropped when the box text differs from `text` after the
// wait.
QCoro::Task<void> ItemLinesModel::find(QString text)
{
    // Text too short to search also clears what an earlier search left, so emptying the box
    // removes both the results and the no-match bar.
    if (!item_lines::searchable(text)) {
        m_results.clear();
        m_noMatch.clear();
        emit rebuilt();
        co_return;
    }
    // A location set on the model comes first, then the saved preference, then 0.
    const qint64 location =
        m_locationId ? *m_locationId
                     : platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    const item_lines::ItemSearch search = item_lines::searchQuery(text, location);
    // The form can be closed while the query runs, which deletes the model; the pointer then reads
    // as null and the coroutine stops.
    QPointer<ItemLinesModel> self(this);
    QList<QVariantMap> rows = co_await m_search(search);
    // A later keystroke started a newer search: its rows, not these, are the ones to show.
    if (!self || m_boxText != text) {
        co_return;
    }
    // Repeats the cap of the SQL LIMIT, so the result list stays within it whatever `m_search`
    // returns.
    if (rows.size() > item_lines::kMaxResults) {
        rows = rows.mid(0, item_lines::kMaxResults);
    }
    m_results = std::move(rows);
    // Holds the trimmed text just when nothing was found. It is both what the no-match bar shows
    // and what `createFromSearch` hands to the owner.
    m_noMatch = m_results.isEmpty() ? text.trimmed() : QString();
    emit rebuilt();
}

// Appends the picked item, then looks up its price. The row is taken by value because callers pass
// an entry of `m_results`, which is cleared below. Picking the same item twice gives two lines;
// quantities are not merged.
QCoro::Task<void> ItemLinesModel::add(QVariantMap row)
{
    const std::optional<item_lines::NewItem> item = item_lines::newItemOf(row);
    if (!item) {
        co_return;
    }
    // Quantity 1, an empty cost and no tax.
    ItemLine::Params params;
    params.sku = item->sku;
    params.tracksStock = item->tracksStock;
    auto line = std::make_shared<ItemLine>(item->name, item->productId, item->variationId, params);
    m_lines->append(line);
    m_results.clear();
    m_noMatch.clear();
    // Emptying the box text here also makes a search still waiting for the old text drop its rows,
    // so they cannot reappear after the pick.
    m_boxText.clear();
    emit clearBox();
    emit rebuilt();
    // The line is announced before the price is requested, so a slow or failed answer leaves a
    // usable line with an empty cost. When a price does arrive, both signals are sent a second
    // time.
    emit changed();

    QPointer<ItemLinesModel> self(this);
    const QString variationId = QString::number(item->variationId);
    const RetailResult<QJsonObject> answer = co_await m_fetch360(variationId);
    if (!self || !answer.ok()) {
        co_return;
    }
    double price = item_lines::priceFrom360(answer.data().value_or(QJsonObject()), m_selling);
    // The owner may convert the price for this line. A price of 0 is not offered for conversion,
    // and a converted result of 0 or less is discarded below.
    if (m_rateFor && price > 0) {
        price = co_await m_rateFor(line, price);
        if (!self) {
            co_return;
        }
    }
    // A cost typed meanwhile, or a line deleted meanwhile, is left alone.
    if (price > 0 && m_lines->contains(line) && line->costText.isEmpty()) {
        // Two fixed decimals: 12.5 becomes "12.50" and 3.456 becomes "3.46". The changed text
        // alters the rows' signature, so the `rebuilt` signal really redraws the grid.
        line->costText = QString::number(price, 'f', 2);
        emit rebuilt();
        emit changed();
    }
}

// Enter in the search box lands here. The first row is copied out before `add` empties the
// results.
QCoro::Task<void> ItemLinesModel::addFirst()
{
    if (m_results.isEmpty()) {
        co_return;
    }
    const QVariantMap first = m_results.first();
    co_await add(first);
}

// Hands the unmatched text to the owner's create function and resets the search when it finishes.
// While one creation runs, further calls return at once. The list itself is not touched here, so
// `changed` is not sent.
QCoro::Task<void> ItemLinesModel::createFromSearch()
{
    if (!m_onCreate || m_creating) {
        co_return;
    }
    m_creating = true;
    // Redraws the no-match bar while `m_creating` is set, which gives it no action to run.
    emit rebuilt();
    QPointer<ItemLinesModel> self(this);
    // Copied before the wait, since a keystroke during the creation can change or clear
    // `m_noMatch`.
    const QString text = m_noMatch;
    std::exception_ptr failure;
    try {
        co_await m_onCreate(text);
    } catch (...) {
        // The exception is held back so that the busy flag and the search are reset first;
        // otherwise a failed creation would block all later ones. It is thrown on to the caller
        // afterwards, even when the model is gone.
        failure = std::current_exception();
    }
    if (self) {
        m_creating = false;
        m_noMatch.clear();
        m_results.clear();
        m_boxText.clear();
        emit clearBox();
        emit rebuilt();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A line that is not in the list is neither disposed nor announced, so a repeated delete has no
// effect. The caller's own shared pointer must keep the line alive for `dispose`, which runs after
// the list has let go of it.
void ItemLinesModel::remove(const std::shared_ptr<ItemLine>& line)
{
    if (!m_lines->removeOne(line)) {
        return;
    }
    line->dispose();
    emit rebuilt();
    emit changed();
}

// Sends `changed` without `rebuilt`: the row has already updated itself, and the owner just needs
// to hear of it.
void ItemLinesModel::lineEdited()
{
    emit changed();
}

namespace {

// The header and the rows both take their column widths from here, which keeps the titles above
// their boxes. The item column has no width of its own and stretches.
constexpr int kQtyWidth = 90;
constexpr int kUnitWidth = 56;
constexpr int kMoneyWidth = 110;
constexpr int kDeleteWidth = 36;

QLabel* headerCell(const QString& text, int width, Qt::Alignment align)
{
    auto* label = new QLabel(text);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 11px;")
                             .arg(RetailTheme::mutedText().name()));
    // A width of 0 leaves the cell free to stretch, as the ITEM title does.
    if (width > 0) {
        label->setFixedWidth(width);
    }
    return label;
}

// The item cell: a tap opens the item's 360 sheet when the line names a variation.
class ItemCell : public QWidget {
public:
    ItemCell(const ItemLine& line, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* name = new QLabel;
        name->setObjectName(QStringLiteral("itemName"));
        QFont f = name->font();
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        name->setText(line.name);
        name->setToolTip(line.name);
        name->setMinimumWidth(40);
        // The name's own width is ignored, so a long name is cut off instead of pushing the number
        // columns aside; the tooltip still shows it whole.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Must agree with the test in `makeRow` that supplies the tap action, or the cell would
        // look clickable and do nothing.
        if (line.variationId >= 1) {
            name->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::primary().name()));
            setCursor(Qt::PointingHandCursor);
        }
        box->addWidget(name);
        if (!line.sku.isEmpty() && line.sku != QStringLiteral("null")) {
            auto* sku = new QLabel(line.sku);
            sku->setObjectName(QStringLiteral("itemSku"));
            sku->setStyleSheet(
                QStringLiteral("color: %1; font-size: 11px;").arg(RetailTheme::mutedText().name()));
            box->addWidget(sku);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The button has to come up inside the cell, so dragging off it before letting go cancels
        // the tap. Lines without a variation have an empty `m_onTap`.
        if (event->button() == Qt::LeftButton && m_onTap && rect().contains(event->pos())) {
            m_onTap();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// What the rows show of the lines: which lines, in which order, with which boxes' texts.
QString linesSignature(const ItemLines& lines)
{
    // `rebuildRows` skips its work while this text is unchanged, so a value that rows show and
    // that can change on an existing line belongs in here. A line with quantity "2", cost "5.00",
    // no tax and unit "pcs" reads as its address followed by |2|5.00|0|pcs. The unit is included
    // because it can become known after the row was drawn.
    QStringList parts;
    for (const auto& line : lines) {
        parts << QString::number(quintptr(line.get()), 16) + QLatin1Char('|') + line->qtyText +
                     QLatin1Char('|') + line->costText + QLatin1Char('|') +
                     QString::number(line->taxId.value_or(0)) + QLatin1Char('|') +
                     ProductUnits::of(line->productId);
    }
    return parts.join(QLatin1Char('\n'));
}

QString amountText(const ItemLine& line)
{
    return RetailFmt::money(line.net());
}

} // namespace

// Builds the fixed parts once: search box, notices, results, header and an empty grid. The model
// is a child of this widget and goes with it. Signals are connected before the closing `rebuild`,
// which draws whatever lines the owner already has.
ItemLinesEditor::ItemLinesEditor(ItemLines* lines, std::function<void()> onChanged, bool selling,
                                 ItemLinesModel::RateFor rateFor, ItemLinesModel::OnCreate onCreate,
                                 QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)),
      m_model(new ItemLinesModel(lines, selling, std::move(rateFor), std::move(onCreate), this))
{
    m_topLayout = new QVBoxLayout(this);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    m_topLayout->setSpacing(6);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("itemSearch"));
    m_search->setAccessibleName(QStringLiteral("item search"));
    m_search->setPlaceholderText(QStringLiteral("Add an item \u2014 name, SKU or barcode\u2026"));
    m_search->addAction(asset_icons::icon(QStringLiteral("search"), RetailTheme::mutedText(), 16),
                        QLineEdit::LeadingPosition);
    m_searchHolder = new KeepsEnter(m_search);
    m_topLayout->addWidget(m_searchHolder);

    m_noticeHolder = new QWidget;
    auto* noticeBox = new QVBoxLayout(m_noticeHolder);
    noticeBox->setContentsMargins(0, 0, 0, 0);
    m_topLayout->addWidget(m_noticeHolder);

    // The notice shows itself only while the tables are incomplete; its holder only while the
    // search box holds enough to search.
    m_noticeArea = new QWidget;
    auto* noticeArea = new QVBoxLayout(m_noticeArea);
    noticeArea->setContentsMargins(0, 0, 0, 0);
    m_notice = new MasterDataNotice({MasterTable::products, MasterTable::variations}, true);
    noticeArea->addWidget(m_notice);
    m_topLayout->addWidget(m_noticeArea);

    m_results = new QListWidget;
    m_results->setObjectName(QStringLiteral("itemResults"));
    m_results->setMaximumHeight(220);
    // Clicking a result leaves the keyboard focus in the search box, ready for the next item.
    m_results->setFocusPolicy(Qt::NoFocus);
    m_results->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; border: 1px solid #D5DAE5; border-radius: 6px; }"
        "QListWidget::item { padding: 4px 8px; }"));
    m_topLayout->addWidget(m_results);

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("itemHeader"));
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(new LineNumberCell(true, 0));
    head->addWidget(headerCell(QStringLiteral("ITEM"), 0, Qt::AlignLeft), 5);
    head->addWidget(headerCell(QStringLiteral("QTY"), kQtyWidth, Qt::AlignRight));
    head->addWidget(headerCell(QStringLiteral("U/M"), kUnitWidth, Qt::AlignLeft));
    head->addWidget(headerCell(selling ? QStringLiteral("RATE") : QStringLiteral("COST"),
                               kMoneyWidth, Qt::AlignRight));
    head->addWidget(headerCell(QStringLiteral("TAX"), kMoneyWidth, Qt::AlignRight));
    head->addWidget(headerCell(QStringLiteral("AMOUNT"), kMoneyWidth, Qt::AlignRight));
    head->addSpacing(kDeleteWidth);
    m_topLayout->addWidget(m_header);

    m_empty = new QLabel(QStringLiteral("No items. Search above to add one."));
    m_empty->setObjectName(QStringLiteral("noItems"));
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
    m_topLayout->addWidget(m_empty);

    auto* column = new QWidget;
    m_gridLayout = new QVBoxLayout(column);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(2);
    m_grid = new QbLineGrid(column);
    m_topLayout->addWidget(m_grid);
    m_topLayout->addStretch(1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The order matters: `find` compares its text with the stored box text when the rows
        // arrive, so the store has to happen first.
        m_model->setBoxText(text);
        m_noticeArea->setVisible(item_lines::searchable(text));
        m_model->find(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_model->addFirst(); });
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // List rows stand in the same order as the model's results, so the row number serves as
        // the index; the range check covers a click on an item that no longer has a result.
        const int row = m_results->row(item);
        if (row >= 0 && row < m_model->results().size()) {
            m_model->add(m_model->results().at(row));
        }
    });
    // Clearing a filled box fires `textChanged`, which runs `find` with empty text and so hides
    // the results and the notice as well.
    connect(m_model, &ItemLinesModel::clearBox, this, [this] { m_search->clear(); });
    connect(m_model, &ItemLinesModel::rebuilt, this, &ItemLinesEditor::rebuild);
    connect(m_model, &ItemLinesModel::changed, this, [this] {
        if (m_onChanged) {
            m_onChanged();
        }
    });
    // The box starts empty without a `textChanged` signal, so the notice has to be hidden by hand.
    m_noticeArea->setVisible(false);
    rebuild();
}

ItemLinesEditor::~ItemLinesEditor() = default;

// The results are redrawn on each call, whereas the rows are replaced just when their signature
// differs.
void ItemLinesEditor::rebuild()
{
    rebuildResults();
    rebuildRows();
}

void ItemLinesEditor::rebuildResults()
{
    // The no-match bar, only where the owner can create a product.
    if (m_noMatchBar) {
        // A click on the bar can lead here through `createFromSearch` while the bar is still
        // handling that click, so it is hidden now and deleted later rather than at once.
        m_noMatchBar->hide();
        m_noMatchBar->deleteLater();
        m_noMatchBar = nullptr;
    }
    if (m_model->canCreate() && !m_model->noMatch().isEmpty()) {
        QPointer<ItemLinesModel> model(m_model);
        // Stays empty while a creation is running, which leaves the bar without an action.
        std::function<void()> onNew;
        if (!m_model->creating()) {
            onNew = [model] {
                if (model) {
                    model->createFromSearch();
                }
            };
        }
        m_noMatchBar = new NoItemMatchBar(m_model->noMatch(), onNew);
        m_noticeHolder->layout()->addWidget(m_noMatchBar);
    }

    m_results->clear();
    const bool purchase = !m_model->selling();
    for (const QVariantMap& row : m_model->results()) {
        const QString subtitle = itemOptionLine(QJsonObject::fromVariantMap(row), purchase);
        auto* item =
            new QListWidgetItem(item_lines::resultTitle(row) + QLatin1Char('\n') + subtitle);
        m_results->addItem(item);
    }
    m_results->setVisible(!m_model->results().isEmpty());
    if (m_results->count() > 0) {
        // As tall as its rows, at most 220; more scroll.
        const int rows = m_results->sizeHintForRow(0) * m_results->count();
        m_results->setFixedHeight(std::min(220, rows + 2 * m_results->frameWidth() + 4));
    }
}

// Replaces the row widgets when what they show has changed, and puts the focus and cursor back
// afterwards. Callers may call it freely, since an unchanged signature ends it early.
void ItemLinesEditor::rebuildRows()
{
    const ItemLines& lines = *m_model->lines();
    m_empty->setVisible(lines.isEmpty());

    // Units of products not asked for before; a repaint once they are known.
    QList<std::optional<qint64>> ids;
    for (const auto& line : lines) {
        ids << line->productId;
    }
    QPointer<ItemLinesEditor> self(this);
    // The answer may come after the editor is closed, hence the guard. It comes back through this
    // same method, where the units in the signature decide whether a repaint is needed.
    ProductUnits::ensure(ids, [self] {
        if (self) {
            self->rebuildRows();
        }
    });

    const QString signature = linesSignature(lines);
    // Returning here keeps the box the user is typing in; replacing it would disturb the input.
    if (signature == m_shownSignature && m_rowWidgets.size() == lines.size()) {
        return;
    }
    m_shownSignature = signature;

    // Keep the focus on the same box of the same line across the repaint.
    QWidget* focused = QApplication::focusWidget();
    const ItemLine* focusLine = nullptr;
    QString focusBox;
    int cursor = -1;
    if (focused && m_grid->isAncestorOf(focused)) {
        // The address is just compared, not followed, because the line may already have been
        // removed. A focused widget without this property gives null, and the focus is then not
        // restored.
        focusLine = static_cast<const ItemLine*>(focused->property("kbItemLine").value<void*>());
        focusBox = focused->objectName();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            cursor = edit->cursorPosition();
        }
    }

    for (QWidget* w : std::as_const(m_rowWidgets)) {
        // Taken out of the layout and hidden at once, since the delayed deletion would otherwise
        // leave old rows beside the new ones. Deletion waits because a box, button or tax picker
        // in the row may have started this rebuild.
        m_gridLayout->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    m_rowWidgets.clear();
    for (int i = 0; i < lines.size(); ++i) {
        QWidget* row = makeRow(i, lines.at(i), i == lines.size() - 1);
        m_gridLayout->addWidget(row);
        m_rowWidgets << row;
    }
    m_grid->rechain();

    if (focusLine) {
        for (QWidget* row : std::as_const(m_rowWidgets)) {
            for (QLineEdit* edit : row->findChildren<QLineEdit*>()) {
                // Line address and box name together find the right box even when rows have moved:
                // after the first line is deleted, the cost box of the second line is found again
                // in row one.
                if (edit->property("kbItemLine").value<void*>() == focusLine &&
                    edit->objectName() == focusBox) {
                    edit->setFocus();
                    if (cursor >= 0) {
                        edit->setCursorPosition(cursor);
                    }
                }
            }
        }
    }
}

// Builds one row whose handlers hold the line weakly, so a row waiting for deletion does not keep
// a removed line alive. Handlers lock the line before using it and do nothing when it is gone.
QWidget* ItemLinesEditor::makeRow(int index, const std::shared_ptr<ItemLine>& line, bool last)
{
    auto* cells = new QWidget;
    auto* box = new QHBoxLayout(cells);
    box->setContentsMargins(0, 0, 0, 0);
    void* key = line.get();

    box->addWidget(new LineNumberCell(false, index + 1));

    QPointer<ItemLinesEditor> self(this);
    std::function<void()> onTap;
    if (line->variationId >= 1) {
        // Copies the id, so the tap needs nothing from the line later.
        const qint64 variationId = line->variationId;
        onTap = [self, variationId] {
            if (self) {
                showProduct360ForVariation(self, variationId);
            }
        };
    }
    box->addWidget(new QbSkipTab(new ItemCell(*line, onTap), true), 5);

    // Created before the number boxes because their edit handler writes to it, though it joins the
    // row after the tax picker.
    auto* amount = new QLabel(amountText(*line));
    amount->setObjectName(QStringLiteral("amount"));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount->setFixedWidth(kMoneyWidth);

    const auto numberBox = [&](const QString& name, const QString& text, int width) {
        auto* edit = new QLineEdit(text);
        // The name and the line address set here are what `rebuildRows` looks for when it restores
        // the focus; a box without them would lose the focus on a repaint.
        edit->setObjectName(name);
        edit->setProperty("kbItemLine", QVariant::fromValue(key));
        edit->setAlignment(Qt::AlignRight);
        edit->setFixedWidth(width);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return edit;
    };
    QLineEdit* qty = numberBox(QStringLiteral("qty"), line->qtyText, kQtyWidth);
    box->addWidget(qty);

    auto* unit = new QLabel(item_lines::unitText(ProductUnits::of(line->productId)));
    unit->setObjectName(QStringLiteral("unit"));
    unit->setFixedWidth(kUnitWidth);
    box->addWidget(unit);

    QLineEdit* cost = numberBox(QStringLiteral("cost"), line->costText, kMoneyWidth);
    cost->setPlaceholderText(QStringLiteral("0.00"));
    box->addWidget(cost);

    // Typing keeps the line and the amount in step; the owner hears every change.
    const std::weak_ptr<ItemLine> weak = line;
    // One handler serves both boxes, with a member pointer telling it which text to store.
    const auto edited = [self, weak, amount](QString ItemLine::*member, const QString& text) {
        const auto l = weak.lock();
        if (!self || !l) {
            return;
        }
        (*l).*member = text;
        amount->setText(amountText(*l));
        // Records the typed state as already shown. Typing "3" as the quantity changes the
        // signature, and without this the next `rebuild` would replace the row under the user's
        // cursor.
        self->m_shownSignature = linesSignature(*self->m_model->lines());
        self->m_model->lineEdited();
    };
    // `textEdited` fires for the user's typing and not for text set by code, so filling a box does
    // not report a change.
    connect(qty, &QLineEdit::textEdited, this,
            [edited](const QString& t) { edited(&ItemLine::qtyText, t); });
    connect(cost, &QLineEdit::textEdited, this,
            [edited](const QString& t) { edited(&ItemLine::costText, t); });

    LineTaxInputs tax;
    tax.taxId = line->taxId;
    tax.taxName = line->taxName;
    tax.taxPct = line->taxPct;
    auto* picker = new LineTaxPicker(tax, [self, weak](std::optional<qint64> id, double pct) {
        const auto l = weak.lock();
        if (!self || !l) {
            return;
        }
        // The line takes the new tax before `rebuildRows`, because the new row reads its tax and
        // amount from the line. Picking the tax it already has leaves the signature as it was, and
        // the row stays.
        l->taxId = id;
        l->taxPct = pct;
        const auto& rates = TaxCatalog::instance().rates();
        // The picker passes no name, so it is looked up in the catalogue; no tax or an id missing
        // there gives an empty name.
        l->taxName = id && rates.contains(*id) ? rates.value(*id).name : QString();
        self->rebuildRows();
        self->m_model->lineEdited();
    });
    picker->setObjectName(QStringLiteral("tax"));
    picker->setFixedWidth(kMoneyWidth);
    box->addWidget(picker);
    box->addWidget(amount);

    auto* del = new QToolButton;
    del->setObjectName(QStringLiteral("deleteLine"));
    del->setIcon(asset_icons::icon(QStringLiteral("close"), RetailTheme::mutedText(), 14));
    del->setToolTip(QStringLiteral("Delete line (Ctrl+Del)"));
    del->setAutoRaise(true);
    del->setFixedWidth(kDeleteWidth);
    box->addWidget(new QbSkipTab(del, true));

    // Shared by the delete button and the row's keyboard handling, so both go through the model's
    // `remove`.
    const auto remove = [self, weak] {
        const auto l = weak.lock();
        if (self && l) {
            self->m_model->remove(l);
        }
    };
    connect(del, &QToolButton::clicked, this, remove);

    std::function<void()> tabOut;
    // Just the last row gets this action, which moves the focus from the end of the grid back to
    // the search box; other rows pass an empty function.
    if (last) {
        tabOut = [self] {
            if (self) {
                self->m_search->setFocus(Qt::TabFocusReason);
            }
        };
    }
    return new QbLineKeys(cells, {}, remove, tabOut);
}
