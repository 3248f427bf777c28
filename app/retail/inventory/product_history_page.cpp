/*
 * Turns the backend's purchase or sales lines of one variation into range chips, three totals and
 * a sortable table, and lets the item's cost be typed in. The page loads itself from its
 * constructor: _load fetches rows for the chosen range, emits changed(), and build() redraws from
 * the public state fields. The free functions in product_history do the parsing and formatting
 * that the table rows and tiles use. Work that waits runs as coroutines holding a QPointer to the
 * page, tested after each wait because the page may be closed meanwhile. On the purchase side,
 * money stays hidden until the cost right is known; sales show it at once.
 */
#include "retail/inventory/product_history_page.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/product_drill_parts.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_drill_loader.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace product_history {

namespace {

QString rowText(const QJsonObject& row, const char* key)
{
    return sheetText(row.value(QLatin1String(key)));
}

// Takes the pointer by value so that it lives in the coroutine's own frame. The lambdas handed to
// safeRun only call this and return its task; were such a lambda a coroutine itself, its captures
// would go with the lambda object while the coroutine was still waiting.
QCoro::Task<void> runLoad(QPointer<_ProductHistoryPageState> page)
{
    if (page) {
        co_await page->_load();
    }
}

QCoro::Task<void> runCostRight(QPointer<_ProductHistoryPageState> page)
{
    if (page) {
        co_await page->_loadCostRight();
    }
}

QCoro::Task<void> runEditCost(QPointer<_ProductHistoryPageState> page)
{
    if (page) {
        co_await page->_editCost();
    }
}

// The cost dialog: the typed text, or none when it was closed without saving.
QCoro::Task<std::optional<QString>> askCost(QWidget* context, QString productName)
{
    // The content is built without a parent and handed to the dialog through its fields. Only the
    // text is collected here; readCost judges it afterwards, so an empty or wrong entry still
    // closes the dialog and is answered by the page with a message.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* name = new QLabel(productName);
    name->setObjectName(QStringLiteral("ph-cost-product"));
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight:600;color:%1;").arg(r_kit::mainText().name()));
    column->addWidget(name);
    column->addWidget(new QLabel(QStringLiteral("What one unit costs you")));
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(RetailFmt::symbol + QStringLiteral(" ")));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("ph-cost-field"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    line->addWidget(field, 1);
    column->addLayout(line);
    auto* help = new QLabel(QStringLiteral("Excluding tax, as you pay your supplier"));
    help->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    column->addWidget(help);

    auto* save =
        new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("ph-cost-save"));
    // Shared by the Save button and the Return key. The route is looked up from the field at the
    // moment of the press, since the field is not inside any dialog yet when this lambda is made.
    // It pops a string, which is what tells saving apart from closing.
    const auto submit = [field] {
        if (ModalRoute* route = ModalRoute::of(field)) {
            route->pop(QVariant(field->text()));
        }
    };
    save->setAction(submit);
    QObject::connect(field, &QLineEdit::returnPressed, field, submit);

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Cost price"));
    f.content = content;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 save};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("ph-cost-dialog"));
    dialog->setFixedWidth(420);
    // Focus waits for the next turn of the event loop, because the dialog has not been shown at
    // this point. With the field as the timer's context, the call is dropped if the field is
    // destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // Cancel pops an invalid QVariant, so the type decides, not the content: Save with an empty
    // field gives an empty string, which is still an answer and comes back as such.
    if (v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const QString typed = v.toString();
    co_return typed;
}

void tell(QWidget* context, const QString& text, std::optional<QColor> accent = std::nullopt)
{
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), accent);
    }
}

} // namespace

double _num(const QJsonValue& v)
{
    return sheetNumber(v);
}

std::optional<QDateTime> readDateTime(const QString& text)
{
    QString iso = text.trimmed();
    // Only the first space becomes the ISO separator: "2024-03-05 10:15:00" is read as
    // "2024-03-05T10:15:00".
    if (const qsizetype space = iso.indexOf(QLatin1Char(' ')); space >= 0) {
        iso[space] = QLatin1Char('T');
    }
    QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // A text that does not read as a date-time gets a second try as a plain date, which then
        // stands for the start of that day in local time. Sorting and the date column therefore
        // still work for it.
        const QDate day = QDate::fromString(iso, Qt::ISODate);
        if (day.isValid()) {
            at = day.startOfDay();
        }
    }
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

QString _date(const QJsonObject& row)
{
    // The length test comes first because the fallback cuts the text to 10 characters, the length
    // of "2024-03-05"; anything shorter cannot hold a full date and is shown as it came.
    const QString text = sheetText(row.value(QStringLiteral("transaction_date")));
    if (text.size() < 10) {
        return text;
    }
    const std::optional<QDateTime> at = readDateTime(text);
    return at ? sheetLongDate(at->date()) : text.left(10);
}

QString _party(const QJsonObject& row, bool purchases)
{
    const QString business = rowText(row, "supplier_business_name");
    if (!business.isEmpty()) {
        return business;
    }
    const QString name = rowText(row, purchases ? "supplier_name" : "customer_name");
    return name.isEmpty() ? QStringLiteral("Walk-in") : name;
}

QString quantityText(const QJsonObject& row)
{
    QString text = RetailFmt::qty(_num(row.value(QStringLiteral("quantity"))));
    const double returned = _num(row.value(QStringLiteral("quantity_returned")));
    if (returned > 0) {
        text += QStringLiteral(" (\u2212") + RetailFmt::qty(returned) + QStringLiteral(")");
    }
    return text;
}

// Several lines may belong to one document, so documents are counted through a set while units and
// value are summed per line. Two lines of transaction 7 with quantities 2 and 3 and one of
// transaction 9 with quantity 1 give 2 documents and 6 units.
Totals totalsOf(const QJsonArray& rows)
{
    Totals t;
    QSet<QString> documents;
    for (const QJsonValue& v : rows) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        documents.insert(rowText(row, "transaction_id"));
        t.units += _num(row.value(QStringLiteral("quantity")));
        t.value += _num(row.value(QStringLiteral("line_total")));
    }
    t.documents = int(documents.size());
    return t;
}

// Both ends are included, hence the minus one: 90 days ending 2024-03-30 go back 89 days and start
// on 2024-01-01. A range of 0 or less gives no dates at all, and _load then sends neither a start
// nor an end.
std::optional<std::pair<QString, QString>> rangeDates(int days, const QDate& today)
{
    if (days <= 0) {
        return std::nullopt;
    }
    const QString ymd = QStringLiteral("yyyy-MM-dd");
    // Calendar days: "90 days" is today and the 89 days before it.
    return std::make_pair(today.addDays(-(days - 1)).toString(ymd), today.toString(ymd));
}

std::optional<double> readCost(const QString& typed)
{
    bool ok = false;
    const double cost = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(cost) || cost < 0) {
        return std::nullopt;
    }
    return cost;
}

void openPurchaseLine(RetailNavState* nav, qint64 transactionId, const QString& ref)
{
    if (!nav) {
        return;
    }
    const QString title =
        ref.isEmpty() ? QStringLiteral("Purchase") : QStringLiteral("Purchase ") + ref;
    // The loader is created when the drill page is built, not here, so the lambda carries the
    // plain id. An empty reference leaves the title as just "Purchase".
    nav->pushDrill(
        RetailDrillPage(title, [transactionId] { return new PurchaseDrillLoader(transactionId); }));
}

RStatTile* figureTile(const QString& label, const QString& value, const QString& name)
{
    RStatTile::Fields f;
    f.label = label;
    f.value = value;
    auto* tile = new RStatTile(f);
    tile->setObjectName(name);
    return tile;
}

void install()
{
    // Registers the builder that openProductHistory calls, so callers can open the page knowing
    // only the declarations of the product list header. Without a nav there is nowhere to push the
    // page, and the request is dropped.
    setProductHistoryOpener([](QWidget*, const ProductHistoryPage& page, RetailNavState* nav) {
        if (!nav) {
            return;
        }
        const QString title =
            page.purchases ? QStringLiteral("Purchase history") : QStringLiteral("Sales history");
        // The builder may run after the nav has gone, so it holds a guarded pointer. If that has
        // become null, the page is built with no nav and falls back on the one around it, see
        // nav().
        QPointer<RetailNavState> into(nav);
        nav->pushDrill(RetailDrillPage(
            title, [page, into] { return new _ProductHistoryPageState(page, into); }));
    });
}

} // namespace product_history

using namespace product_history;

_ProductHistoryPageState::_ProductHistoryPageState(ProductHistoryPage page, RetailNavState* nav,
                                                   QWidget* parent)
    : QWidget(parent), m_page(std::move(page)), m_nav(nav)
{
    setObjectName(QStringLiteral("ProductHistoryPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    m_headSlot = new QVBoxLayout;
    m_tileSlot = new QVBoxLayout;
    m_bodySlot = new QVBoxLayout;
    col->addLayout(m_headSlot);
    col->addLayout(m_tileSlot);
    col->addLayout(m_bodySlot, 1);
    // The connection and the three slots must exist before initState, because a load started there
    // emits changed() and so may call build() straight away. The closing build() draws the page
    // whatever the loads have done by then.
    connect(this, &_ProductHistoryPageState::changed, this, &_ProductHistoryPageState::build);
    initState();
    build();
}

RetailNavState* _ProductHistoryPageState::nav() const
{
    // m_nav is guarded, so a nav that was never given and one destroyed since both lead to the
    // lookup around the page. The lookup depends on where the page sits in the widget tree, which
    // is why it is made on each call and not stored in the constructor.
    return m_nav ? m_nav.data() : RetailNavScope::maybeOf(this);
}

void _ProductHistoryPageState::initState()
{
    QPointer<_ProductHistoryPageState> self(this);
    diagnostics::safeRun([self] { return runLoad(self); });
    // Only the purchase side asks for the cost right: showsCost() is true for sales regardless of
    // canViewCost.
    if (m_page.purchases) {
        diagnostics::safeRun([self] { return runCostRight(self); });
    }
}

QCoro::Task<void> _ProductHistoryPageState::_loadCostRight()
{
    QPointer<_ProductHistoryPageState> self(this);
    const bool allowed = co_await mayViewItemCosts();
    if (!self) {
        co_return;
    }
    // The lines may already be on screen by now. Emitting changed() rebuilds them, so the money
    // tile and the two price columns appear without another fetch.
    self->canViewCost = allowed;
    emit self->changed();
}

QCoro::Task<void> _ProductHistoryPageState::_load()
{
    // Members are touched through self after the wait, since `this` may be gone by then. The
    // values the request needs are copied into locals beforehand.
    QPointer<_ProductHistoryPageState> self(this);
    // A later load (another range chosen meanwhile) wins over one still under way.
    const int number = ++m_loadNumber;
    loading = true;
    error.reset();
    emit changed();
    const std::optional<std::pair<QString, QString>> dates =
        rangeDates(rangeDays, platform::clock().now().date());
    std::optional<QString> start;
    std::optional<QString> end;
    if (dates) {
        start = dates->first;
        end = dates->second;
    }
    const qint64 variationId = m_page.variationId;
    const bool purchases = m_page.purchases;
    const RetailResult<QJsonArray> result =
        co_await RetailApi::instance().productHistory(variationId, purchases, start, end);
    // A load that was overtaken leaves without clearing `loading`, because the newer one still
    // owns that flag. Say load 1 asks for 90 days and a tap on "1 year" starts load 2: when the
    // answer to 1 arrives, 1 differs from 2 and it is dropped, whichever order the answers come
    // in.
    if (!self || number != self->m_loadNumber) {
        co_return;
    }
    self->loading = false;
    if (result.ok()) {
        self->rows = result.data().value_or(QJsonArray());
    } else {
        // The optional is set even when the backend gave no message, because build() goes by
        // whether it holds a value. The rows are left alone, so the last good ones survive a
        // failed load.
        self->error = result.msg().value_or(QString());
    }
    emit self->changed();
}

void _ProductHistoryPageState::_rangeChip(int days)
{
    // The range must be set before the load starts: _load reads it to work out the dates, and the
    // rebuild it triggers uses it to mark the selected chip.
    rangeDays = days;
    QPointer<_ProductHistoryPageState> self(this);
    diagnostics::safeRun([self] { return runLoad(self); });
}

// The steps run in order: edit right, dialog, check of the text, save, reload. The page can be
// closed during any of the waits, so self is tested after each. A refused right or a closed dialog
// ends quietly, while a wrong number or a failed save is told to the user.
QCoro::Task<void> _ProductHistoryPageState::_editCost()
{
    QPointer<_ProductHistoryPageState> self(this);
    const QPointer<QWidget> asking(this);
    const bool allowed = co_await mayEditProducts(asking);
    if (!allowed || !self) {
        co_return;
    }
    QWidget* context = this;
    const QString name = m_page.itemName;
    const std::optional<QString> typed = co_await askCost(context, name);
    if (!typed || !self) {
        co_return;
    }
    const std::optional<double> cost = readCost(*typed);
    if (!cost) {
        tell(self, QStringLiteral("That is not a cost. Enter a number, or 0."));
        co_return;
    }
    const qint64 variationId = self->m_page.variationId;
    const double value = *cost;
    const RetailResult<bool> saved =
        co_await RetailApi::instance().setProductCost(variationId, value);
    if (!self) {
        co_return;
    }
    if (!saved.ok()) {
        const QString msg = saved.msg().value_or(QString());
        tell(self, msg.isEmpty() ? QStringLiteral("Could not save the cost price.") : msg,
             RetailTheme::error());
        co_return;
    }
    tell(self, QStringLiteral("Cost price saved. Profit and margin now include it — reopen the "
                              "Amazon tabs to see them fill in."));
    co_await self->_load();
}

// Runs on each changed(). Header and tiles are made anew, whereas the current table is passed to
// showCatalogueTable along with the new options, and the table that call returns is remembered.
void _ProductHistoryPageState::build()
{
    replaceCatalogueSlot(m_headSlot, m_head, header());
    replaceCatalogueSlot(m_tileSlot, m_tiles, tiles());
    if (!loading && !error) {
        m_table = showCatalogueTable(m_bodySlot, m_body, m_table, tableOptions(),
                                     QStringLiteral("ph-table"));
        return;
    }
    // The body slot is about to hold a spinner or an error card in place of the table. Forgetting
    // the pointer first means that table() gives null meanwhile and the next good load does not
    // pass on a table that has left the page.
    m_table = nullptr;
    replaceCatalogueSlot(m_bodySlot, m_body, body());
}

QWidget* _ProductHistoryPageState::header()
{
    QPointer<_ProductHistoryPageState> self(this);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(m_page.purchases ? QStringLiteral("Purchase history")
                                              : QStringLiteral("Sales history"));
    title->setObjectName(QStringLiteral("ph-title"));
    title->setStyleSheet(
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    auto* name = new QLabel(m_page.itemName);
    name->setObjectName(QStringLiteral("ph-product"));
    name->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    titles->addWidget(title);
    titles->addWidget(name);
    h->addLayout(titles);
    h->addStretch(1);
    const std::pair<const char*, int> ranges[] = {{"90 days", 90}, {"1 year", 365}, {"All", 0}};
    for (const auto& [label, days] : ranges) {
        RFilterChip::Fields f;
        f.selected = rangeDays == days;
        const int chosen = days;
        // A tap leads to a load and so to build(), which replaces the header this chip sits in.
        // The handler therefore holds the page, through a guarded pointer, and its own copy of the
        // day count.
        f.onTap = [self, chosen] {
            if (self) {
                self->_rangeChip(chosen);
            }
        };
        auto* chip = new RFilterChip(QString::fromLatin1(label), f);
        chip->setObjectName(QStringLiteral("ph-range-") + QString::number(days));
        h->addWidget(chip);
    }
    h->addSpacing(8);
    auto* cost = new KitButton(QStringLiteral("Set cost price"), KitButton::Variant::Outlined,
                               KitButton::Tone::Primary);
    cost->setObjectName(QStringLiteral("ph-set-cost"));
    cost->setAction([self] { diagnostics::safeRun([self] { return runEditCost(self); }); });
    h->addWidget(cost);
    // The button is remade with each header, so m_refresh points to the latest one and must not be
    // kept by a caller across a changed(). _load emits that signal at its start and end, which
    // switches the button off and on again.
    m_refresh = new KitButton(QStringLiteral("Refresh"), KitButton::Variant::Outlined,
                              KitButton::Tone::Primary);
    m_refresh->setObjectName(QStringLiteral("ph-refresh"));
    m_refresh->setEnabled(!loading);
    m_refresh->setAction([self] { diagnostics::safeRun([self] { return runLoad(self); }); });
    h->addWidget(m_refresh);
    return row;
}

QWidget* _ProductHistoryPageState::tiles()
{
    // The totals come from the rows held now. During a load, and after a failed one, the tiles
    // therefore still show the figures of the last successful load while the body shows the
    // spinner or the error.
    const Totals t = totalsOf(rows);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    const bool purchases = m_page.purchases;
    const std::pair<QString, QString> figures[] = {
        {purchases ? QStringLiteral("Purchases") : QStringLiteral("Sales"),
         QString::number(t.documents)},
        {QStringLiteral("Units"), RetailFmt::qty(t.units)},
        {purchases ? QStringLiteral("Cost value") : QStringLiteral("Revenue"),
         showsCost() ? RetailFmt::money(t.value) : QStringLiteral("••••")},
    };
    int i = 0;
    for (const auto& [label, value] : figures) {
        auto* tile = figureTile(label, value, QStringLiteral("ph-tile-") + QString::number(i++));
        h->addWidget(tile, 1);
    }
    return row;
}

// build() calls this only while loading or with an error set. Loading goes first, and since _load
// clears the error when it starts, a retry shows the spinner and not the old message.
QWidget* _ProductHistoryPageState::body()
{
    if (loading) {
        return catalogueSpinner(QStringLiteral("ph"));
    }
    QPointer<_ProductHistoryPageState> self(this);
    return catalogueReadFailedCard(
        error.value_or(QString()),
        [self] { diagnostics::safeRun([self] { return runLoad(self); }); }, QStringLiteral("ph"),
        QStringLiteral("Could not load the history."));
}

RRow _ProductHistoryPageState::_row(const QJsonObject& row) const
{
    const bool purchases = m_page.purchases;
    const QString ref = rowText(row, purchases ? "ref_no" : "invoice_no");
    const QString location = rowText(row, "location_name");
    const double qty = _num(row.value(QStringLiteral("quantity")));
    const double unit = _num(row.value(purchases ? QStringLiteral("purchase_price_inc_tax")
                                                 : QStringLiteral("unit_price_inc_tax")));
    const double total = _num(row.value(QStringLiteral("line_total")));
    RRow r;
    // The order here must follow the columns in tableOptions(): date, document, party, warehouse,
    // quantity, then the two prices. An absent reference or location shows a dash.
    r.cells = {rCellText(_date(row)), rCellText(ref.isEmpty() ? QStringLiteral("—") : ref, true),
               rCellText(_party(row, purchases)),
               [&] {
                   RCell c = rCellText(location.isEmpty() ? QStringLiteral("—") : location);
                   c.color = r_kit::mutedText();
                   return c;
               }(),
               rCellNum(quantityText(row))};
    const std::optional<QDateTime> at =
        readDateTime(sheetText(row.value(QStringLiteral("transaction_date"))));
    // One key for each cell, at the same index. The date sorts as a date-time, since "Apr 2, 2024"
    // would come before "Mar 5, 2024" as text; the quantity sorts as a plain number without the
    // returned part, and names ignore case.
    r.sortKeys = QVariantList{at ? QVariant(*at) : QVariant(), ref.toLower(),
                              _party(row, purchases).toLower(), location.toLower(), qty};
    // The same test guards the two extra columns in tableOptions(). Both places must agree, or
    // cells and headings would no longer line up.
    if (showsCost()) {
        r.cells.append(rCellNum(RetailFmt::money(unit)));
        r.cells.append(rCellNum(RetailFmt::money(total), std::nullopt, true));
        r.sortKeys->append(unit);
        r.sortKeys->append(total);
    }
    const std::optional<qint64> id = taxvalues::idOf(row.value(QStringLiteral("transaction_id")));
    // A line without a readable transaction id is still listed but gets no open action.
    if (id) {
        const qint64 transactionId = *id;
        // QPointer needs the non-const page because nav() is asked for when the row is opened, not
        // when it is built. The cast changes nothing in the page itself.
        QPointer<_ProductHistoryPageState> page(const_cast<_ProductHistoryPageState*>(this));
        if (purchases) {
            r.onOpen = [page, transactionId, ref] {
                if (page) {
                    openPurchaseLine(page->nav(), transactionId, ref);
                }
            };
        } else {
            r.onOpen = [page, transactionId] {
                if (!page) {
                    return;
                }
                const QPointer<QWidget> context(page.data());
                RetailNavState* nav = page->nav();
                diagnostics::safeRun([context, nav, transactionId] {
                    return openInvoice(context, nav, transactionId);
                });
            };
        }
    }
    return r;
}

RDataTableOptions _ProductHistoryPageState::tableOptions() const
{
    const bool purchases = m_page.purchases;
    RDataTableOptions o;
    o.columns = {
        RColumn::of(QStringLiteral("Date"), 110),
        RColumn::of(purchases ? QStringLiteral("Reference") : QStringLiteral("Invoice"), 120),
        RColumn::of(purchases ? QStringLiteral("Supplier") : QStringLiteral("Customer"),
                    std::nullopt, 2),
        RColumn::of(QStringLiteral("Warehouse"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Qty"), 90, 1, true)};
    // What a line cost is shown only to those who may see costs.
    if (showsCost()) {
        o.columns.append(RColumn::of(QStringLiteral("Unit price"), 110, 1, true));
        o.columns.append(RColumn::of(QStringLiteral("Total"), 120, 1, true));
    }
    for (const QJsonValue& v : rows) {
        // Entries that are not objects are passed over here just as in totalsOf, so the tiles add
        // up the same lines the table lists.
        if (v.isObject()) {
            o.rows.append(_row(v.toObject()));
        }
    }
    o.emptyText = purchases ? QStringLiteral("No purchases of this item in this period.")
                            : QStringLiteral("No sales of this item in this period.");
    // Purchases and sales keep separate keys, so what the table remembers under one is not applied
    // to the other.
    o.memoryKey = purchases ? QStringLiteral("product_history_purchases")
                            : QStringLiteral("product_history_sales");
    o.autofocusSearch = false;
    return o;
}
