/*
 * Shows the page that lists the services a shop sells, along with the dialogs that create and edit
 * them. ServicesScreen owns a _ServicesScreenState, sends button presses to it and rebuilds its
 * body when the state emits changed(). The state shows cached rows first, then reads tax rates
 * from the local database and units, categories and services from the server. _edit opens
 * _ServiceDialog, and a saved result leads to a product sync into the local database and a reload
 * of the list. Loads and saves are coroutines, so dialogs, page and state are watched through
 * QPointer and tested again before use after a wait.
 */
#include "retail/inventory/services_screen.h"

#include "Local_db/local_db.h"
#include "admin/default_item_tax.h"
#include "diagnostics/safe_run.h"
#include "functions/data_last_synced.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/catalogue_filters.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves as both arguments of ListCache::get and ListCache::put, so the two calls in _load must
// keep using the same pair to find each other's data.
const QString kServicesCacheKey = QStringLiteral("services");
constexpr int kServiceDialogWidth = 470;
constexpr int kQuickAddWidth = 380;

// Ids may come as JSON numbers or as strings, so both go through text: 12 and " 12 " give 12.
// Null, missing, "abc" and 12.5 do not parse as a whole number and give no id, which callers treat
// differently from id 0.
std::optional<qint64> serviceRowId(const QJsonValue& v)
{
    bool ok = false;
    const qint64 id = v.toVariant().toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Missing and null values both become an empty string, and numbers become their text, so callers
// need a single isEmpty() test whatever the server sent.
QString serviceRowText(const QJsonObject& row, const char* key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QString() : v.toVariant().toString();
}

// Entries that are not objects or whose label is empty are dropped, since a picker could not show
// them usefully. The rest are ordered by label without regard to case, so "day" comes before
// "Hour". The order matters beyond display: _pick and fillPicker fall back to the first row.
QJsonArray sortedRows(const QJsonArray& rows,
                      const std::function<QString(const QJsonObject&)>& label)
{
    QList<QJsonObject> kept;
    for (const QJsonValue& v : rows) {
        if (v.isObject() && !label(v.toObject()).isEmpty()) {
            kept.append(v.toObject());
        }
    }
    // A stable sort keeps rows whose labels differ just in case in the order they arrived, so the
    // list does not shuffle between reloads.
    std::stable_sort(kept.begin(), kept.end(), [&](const QJsonObject& a, const QJsonObject& b) {
        return label(a).toLower() < label(b).toLower();
    });
    QJsonArray out;
    for (const QJsonObject& o : kept) {
        out.append(o);
    }
    return out;
}

QString categoryLabel(const QJsonObject& row)
{
    return serviceRowText(row, "name").trimmed();
}

// Fills a picker with the rows and selects `selected` (the first row when it is not there).
void fillPicker(QComboBox* box, const QJsonArray& rows,
                const std::function<QString(const QJsonObject&)>& label,
                std::optional<qint64> selected)
{
    // Signals are held back because clear() and the first addItem() change the current index,
    // which would run the dialog's handlers with passing values. The price is that the caller must
    // read the final choice back with pickerId(), as no signal announces it.
    const QSignalBlocker block(box);
    box->clear();
    for (const QJsonValue& v : rows) {
        const std::optional<qint64> id = serviceRowId(v.toObject().value(QStringLiteral("id")));
        // A row without a readable id is left out, because choosing it would give the save nothing
        // to send.
        if (id) {
            box->addItem(label(v.toObject()), *id);
        }
    }
    // With ids 3, 5 and 9 in the box, a wanted 5 selects index 1, while a wanted 7 gives -1 from
    // findData and falls back to index 0. An empty box stays at -1, for which pickerId() returns
    // no id.
    const int at = selected ? box->findData(*selected) : -1;
    box->setCurrentIndex(at >= 0 ? at : (box->count() > 0 ? 0 : -1));
}

// The id sits in the item's user data. With no current item, currentData() is an invalid QVariant,
// which becomes nullopt here instead of a misleading 0.
std::optional<qint64> pickerId(const QComboBox* box)
{
    const QVariant v = box->currentData();
    return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
}

// The box takes the spare width and the add button keeps its own size. `add` may be null, as it is
// for the tax picker, which offers no way to create a row.
QWidget* pickerRow(QComboBox* box, QToolButton* add)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(box, 1);
    if (add) {
        h->addWidget(add);
    }
    return row;
}

// The drop-down of the dialog: fills the width and cuts long labels.
QComboBox* servicePicker(const QString& name)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// The page's buttons (the kit's): filled for the primary action, else outlined.
KitButton* servicesPageButton(const QString& label, const QString& name, bool primary,
                              std::function<void()> action)
{
    auto* b =
        new KitButton(label, primary ? KitButton::Variant::Filled : KitButton::Variant::Outlined,
                      KitButton::Tone::Primary);
    b->setObjectName(name);
    b->setAction(std::move(action));
    return b;
}

QToolButton* roundAdd(const QString& name, const QString& tip)
{
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(QStringLiteral("+"));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

// The run... functions take their pointers by value so that the coroutine frame holds its own
// copies. Button lambdas call them and are not coroutines themselves, because a lambda's captures
// belong to the lambda object and could be gone when a suspended body resumes.
QCoro::Task<void> runServiceSave(QPointer<_ServiceDialog> dialog)
{
    if (dialog) {
        co_await dialog->save();
    }
}

QCoro::Task<void> runQuickAddSave(QPointer<_QuickAddDialog> dialog)
{
    if (dialog) {
        co_await dialog->save();
    }
}

// The service dialog stays open beneath the quick add dialog, and may be closed before the answer
// arrives, hence the second test. A cancelled quick add passes nullopt on, and refillUnits() then
// keeps the unit chosen earlier.
QCoro::Task<void> runNewUnit(QPointer<_ServicesScreenState> state, QPointer<_ServiceDialog> dialog)
{
    if (!state) {
        co_return;
    }
    const std::optional<qint64> id = co_await state->_newUnit();
    if (dialog) {
        dialog->refillUnits(id);
    }
}

QCoro::Task<void> runNewCategory(QPointer<_ServicesScreenState> state,
                                 QPointer<_ServiceDialog> dialog)
{
    if (!state) {
        co_return;
    }
    const std::optional<qint64> id = co_await state->_newCategory();
    if (dialog) {
        dialog->refillCategories(id);
    }
}

QCoro::Task<void> runServicesLoad(QPointer<_ServicesScreenState> state)
{
    if (state) {
        co_await state->_load();
    }
}

QCoro::Task<void> runUnitsReload(QPointer<_ServicesScreenState> state)
{
    if (state) {
        co_await state->_loadUnits();
    }
}

QCoro::Task<void> runCategoriesReload(QPointer<_ServicesScreenState> state)
{
    if (state) {
        co_await state->_loadCategories();
    }
}

QCoro::Task<void> runServiceEdit(QPointer<_ServicesScreenState> state,
                                 std::optional<QJsonObject> existing)
{
    if (state) {
        co_await state->_edit(existing);
    }
}

QLineEdit* serviceField(const QString& name, const QString& text, const QString& hint)
{
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    return e;
}

} // namespace

std::optional<double> serviceAmount(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double d = t.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Server and database rows may hold amounts as numbers or as text, so 18 and "18.00" both give 18.
// Unlike serviceAmount(), this has no way to report failure: null, missing or unreadable values
// count as 0.
double serviceRowNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = v.toVariant().toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Prefers the short name and falls back to the full one. The result is empty when both are blank,
// which makes sortedRows() drop the unit. The picker, the "hour" rule in _edit and the duplicate
// check in the quick add dialog use this same label.
QString serviceUnitLabel(const QJsonObject& unit)
{
    const QString shortName = serviceRowText(unit, "short_name").trimmed();
    return shortName.isEmpty() ? serviceRowText(unit, "actual_name").trimmed() : shortName;
}

// A rate named "VAT" with amount 20 reads "VAT (20.00%)". An unreadable amount shows as 0.00%.
QString serviceTaxLabel(const QJsonObject& rate)
{
    return serviceRowText(rate, "name") + QStringLiteral(" (") +
           QString::number(serviceRowNumber(rate.value(QStringLiteral("amount"))), 'f', 2) +
           QStringLiteral("%)");
}

// Builds the request for a new service. It is a product with stock keeping turned off through
// enable_stock 0, which is what separates it from goods. The field names differ from those of
// serviceUpdateBody(): the cost goes out as single_dpp here and as purchase_price there, so a new
// field has to be added to each by its own name.
QJsonObject serviceCreateBody(const ServiceFields& f)
{
    QJsonObject body{{QStringLiteral("name"), f.name},
                     {QStringLiteral("type"), QStringLiteral("single")},
                     {QStringLiteral("enable_stock"), 0},
                     {QStringLiteral("unit_id"), f.unitId},
                     {QStringLiteral("category_id"), f.categoryId},
                     {QStringLiteral("tax"), f.taxId},
                     {QStringLiteral("tax_type"), QStringLiteral("exclusive")},
                     {QStringLiteral("single_dsp"), f.rate},
                     {QStringLiteral("single_dsp_inc_tax"), f.rate},
                     {QStringLiteral("single_dpp"), f.cost},
                     {QStringLiteral("single_dpp_inc_tax"), f.cost}};
    // A new record has no earlier description to replace, so an empty one is simply left out.
    if (!f.description.isEmpty()) {
        body.insert(QStringLiteral("product_description"), f.description);
    }
    return body;
}

// Type, stock flag and tax type are not sent on an update. The description goes out even when
// empty, so that clearing the text in the dialog reaches the server.
QJsonObject serviceUpdateBody(const ServiceFields& f)
{
    return QJsonObject{{QStringLiteral("name"), f.name},
                       {QStringLiteral("unit_id"), f.unitId},
                       {QStringLiteral("category_id"), f.categoryId},
                       {QStringLiteral("tax"), f.taxId},
                       {QStringLiteral("single_dsp"), f.rate},
                       {QStringLiteral("single_dsp_inc_tax"), f.rate},
                       {QStringLiteral("purchase_price"), f.cost},
                       {QStringLiteral("product_description"), f.description}};
}

// ---- the state ---------------------------------------------------------------------------

_ServicesScreenState::_ServicesScreenState(QWidget* page, QObject* parent)
    : QObject(parent), m_page(page)
{
}

// The message is stored before the page is tested, so lastMessage and lastMessageIsError are up to
// date even when there is no page left to show a snack bar on.
void _ServicesScreenState::tell(const QString& text, bool isError)
{
    lastMessage = text;
    lastMessageIsError = isError;
    if (m_page) {
        showSnackBar(m_page, text, std::chrono::seconds(4),
                     isError ? r_kit::danger() : r_kit::success());
    }
}

// Loads in two steps: cached services are shown at once, then fresh data replaces them. It runs
// when the page opens, on Refresh and Try again, and after a completed edit.
QCoro::Task<void> _ServicesScreenState::_load()
{
    QPointer<_ServicesScreenState> self(this);
    const std::optional<QJsonArray> cached = ListCache::get(kServicesCacheKey, kServicesCacheKey);
    // The spinner is meant for a load with nothing to show. With cached rows the list stays
    // visible while the server is asked.
    loading = !cached;
    if (cached) {
        services = *cached;
    }
    error.reset();
    // Sent before the first wait so that the page redraws with the cached list or the spinner
    // straight away, not when the server answers.
    emit changed();
    // Tax rates, units and categories are fetched ahead of the services. _edit needs all three,
    // and refuses to open the dialog while one of them is empty.
    co_await _loadMasterData();
    if (!self) {
        co_return;
    }
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().retailServices();
    // The page and this state may be destroyed while the request is out. Touching a member before
    // this test would read freed memory, so every wait that is followed by member access needs the
    // same check.
    if (!self) {
        co_return;
    }
    self->loading = false;
    if (r.ok()) {
        self->services = r.data().value_or(QJsonArray());
        ListCache::put(kServicesCacheKey, kServicesCacheKey, self->services);
    } else if (!cached) {
        self->error = r.msg().value_or(QString());
    }
    emit self->changed();
}

// Tax rates come from the local database and units and categories from the server, one after
// another. A failure in one part leaves its previous list in place and does not stop the next.
QCoro::Task<void> _ServicesScreenState::_loadMasterData()
{
    QPointer<_ServicesScreenState> self(this);
    // Limits the tax rates to one business. An unset preference gives 0, and the query then
    // returns the rows stored under 0, if there are any.
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    // The order by amount has a use beyond display: when _pick finds neither the wanted rate nor a
    // 0% one, it takes the first row, which is the lowest rate.
    const QString sql = QStringLiteral(
        "SELECT id, name, amount FROM tax_rates WHERE business_id = ? ORDER BY amount");
    const QVariantList args{bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!self) {
        co_return;
    }
    // Both the flag and the error text must be clear before the result replaces the rates already
    // held.
    if (!rows.failed && rows.error.isEmpty()) {
        QJsonArray rates;
        for (const DbRow& r : rows.value) {
            rates.append(QJsonObject::fromVariantMap(r));
        }
        self->taxRates = rates;
    }
    co_await self->_loadUnits();
    if (!self) {
        co_return;
    }
    co_await self->_loadCategories();
}

// Also run on its own after a unit has been added, through runUnitsReload(), so that the new row
// and its id can be found. On failure the old list stays and changed() is not sent.
QCoro::Task<void> _ServicesScreenState::_loadUnits()
{
    QPointer<_ServicesScreenState> self(this);
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().retailUnits();
    if (self && r.ok()) {
        self->units = sortedRows(r.data().value_or(QJsonArray()), serviceUnitLabel);
        emit self->changed();
    }
}

QCoro::Task<void> _ServicesScreenState::_loadCategories()
{
    QPointer<_ServicesScreenState> self(this);
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().retailCategories();
    if (self && r.ok()) {
        self->categories = sortedRows(r.data().value_or(QJsonArray()), categoryLabel);
        emit self->changed();
    }
}

// Chooses the preselected row in three steps: the wanted id if it is among the rows, else the
// first row that meets the rule, else the first row. For rows 3, 5 and 9 where the rule fits 9, a
// wanted 5 gives 5 and a wanted 7 gives 9. If the rule fitted none, a wanted 7 would give 3. No
// rows give nullopt.
std::optional<qint64>
_ServicesScreenState::_pick(const QJsonArray& rows, const QJsonValue& wanted,
                            const std::function<bool(const QJsonObject&)>& rule)
{
    if (const std::optional<qint64> id = serviceRowId(wanted)) {
        // The wanted id is looked up and not returned blindly, because the row it names may have
        // been deleted or filtered out since the service was saved.
        for (const QJsonValue& v : rows) {
            if (serviceRowId(v.toObject().value(QStringLiteral("id"))) == id) {
                return id;
            }
        }
    }
    for (const QJsonValue& v : rows) {
        if (rule(v.toObject())) {
            return serviceRowId(v.toObject().value(QStringLiteral("id")));
        }
    }
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return serviceRowId(rows.first().toObject().value(QStringLiteral("id")));
}

// Handles both cases: nullopt creates a service and a row edits it. The order is permission,
// lists, preselection, dialog, sync, message, reload, and leaving at any step up to the dialog
// changes nothing on the server.
QCoro::Task<void> _ServicesScreenState::_edit(std::optional<QJsonObject> existing)
{
    QPointer<_ServicesScreenState> self(this);
    QPointer<QWidget> context(m_page);
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        context, RetailModule::inventory, QStringLiteral("services"), QStringLiteral("edit"));
    // The page is needed as the place to show the dialog and the state for its lists, and either
    // may have gone during the permission check.
    if (!allowed || !self || !context) {
        co_return;
    }
    // An empty list here can also mean that the first load has not finished or that the local
    // query failed, since both leave taxRates as it was.
    if (self->taxRates.isEmpty()) {
        self->tell(QStringLiteral("A service needs a tax rate. Add one in the back office first — "
                                  "even a 0% one if you are not registered."),
                   true);
        co_return;
    }
    if (self->units.isEmpty() || self->categories.isEmpty()) {
        self->tell(QStringLiteral("Could not reach the server to load units and categories."),
                   true);
        co_return;
    }
    std::optional<qint64> defaultTax;
    // The default tax matters to a new service alone. An existing one keeps the rate stored in its
    // row, so the lookup and its wait are skipped.
    if (!existing) {
        defaultTax = co_await DefaultItemTax::get();
        if (!self || !context) {
            co_return;
        }
    }
    const QJsonObject row = existing.value_or(QJsonObject());
    // For a new service the row is empty, so no id is wanted and the rule decides: a unit labelled
    // "Hour" or "hours" is preselected. A label such as "Hr" does not match, and without a better
    // one the first unit in sorted order is taken.
    const std::optional<qint64> unit =
        _pick(self->units, row.value(QStringLiteral("unit_id")), [](const QJsonObject& u) {
            return serviceUnitLabel(u).toLower().startsWith(QStringLiteral("hour"));
        });
    const std::optional<qint64> category =
        _pick(self->categories, row.value(QStringLiteral("category_id")), [](const QJsonObject& c) {
            return categoryLabel(c).toLower().contains(QStringLiteral("service"));
        });
    // When editing, the row's own rate is wanted. For a new service it is the default tax if one
    // is set, else a null value that yields no id and lets the 0% rule below decide.
    const QJsonValue wantedTax = existing     ? row.value(QStringLiteral("tax_rate_id"))
                                 : defaultTax ? QJsonValue(*defaultTax)
                                              : QJsonValue();
    const std::optional<qint64> tax = _pick(self->taxRates, wantedTax, [](const QJsonObject& t) {
        return serviceRowNumber(t.value(QStringLiteral("amount"))) == 0;
    });
    auto* dialog = new _ServiceDialog(self.data(), existing, unit, category, tax);
    QWidget* title = rAlertTitle(dialog->title());
    // actions() creates the Save and Cancel buttons that setSaving() later updates, so it is
    // called once, before the dialog is shown.
    const QList<QWidget*> actions = dialog->actions();
    QWidget* where = context.data();
    const QVariant closed =
        co_await docdialog::showWithActions(where, title, dialog, actions, kServiceDialogWidth);
    // Cancel was given an empty QVariant as its result, while a successful save closes with a map.
    // An invalid value therefore means that there is nothing to sync or announce.
    if (!self || !closed.isValid()) {
        co_return;
    }
    const QVariantMap saved = closed.toMap();
    const QVariant idValue = saved.value(QStringLiteral("product_id"));
    std::optional<qint64> productId;
    // The map holds an empty value when the server's answer to a create had no readable id.
    // productId then stays unset, and _syncToTill() judges by the sync alone.
    if (idValue.isValid() && !idValue.isNull()) {
        productId = idValue.toLongLong();
    }
    const bool created = saved.value(QStringLiteral("created")).toBool();
    const bool present = co_await self->_syncToTill(productId);
    if (!self) {
        co_return;
    }
    // The save has already succeeded at this point. The two branches differ in whether the local
    // product table has the service yet, which decides if it can be invoiced now.
    if (present) {
        self->tell(created ? QStringLiteral("Service created — you can invoice it now.")
                           : QStringLiteral("Service saved."),
                   false);
    } else {
        self->tell(QStringLiteral("Saved on the server, but this till has not picked it up yet — "
                                  "it will appear after the next sync."),
                   true);
    }
    // The reload is started separately and not awaited, so the edit ends here. The lambda holds a
    // QPointer, and runServicesLoad() does nothing if the state is gone by then.
    diagnostics::safeRun([self] { return runServicesLoad(self); });
}

// Shared by _newUnit and _newCategory, which differ just in the callbacks and texts they put into
// `ask`. Returns the id of the added row, or nullopt.
QCoro::Task<std::optional<qint64>> _ServicesScreenState::_quickAdd(QuickAdd ask)
{
    QPointer<_ServicesScreenState> self(this);
    QPointer<QWidget> context(m_page);
    if (!context) {
        // Without a page no dialog is made to adopt the extra widget, which has no parent yet, so
        // it must be deleted here or it would leak. Deleting null is harmless when there is no
        // extra.
        delete ask.extra;
        co_return std::nullopt;
    }
    auto* dialog = new _QuickAddDialog(self, ask);
    QWidget* title = rAlertTitle(ask.title);
    const QList<QWidget*> actions = dialog->actions();
    QWidget* where = context.data();
    const QVariant closed =
        co_await docdialog::showWithActions(where, title, dialog, actions, kQuickAddWidth);
    // An invalid value stands for Cancel, and also for a row that was created but could not be
    // found in the reloaded list. In both cases the caller keeps the earlier choice.
    if (!closed.isValid() || closed.isNull()) {
        co_return std::nullopt;
    }
    const qint64 id = closed.toLongLong();
    co_return id;
}

QCoro::Task<std::optional<qint64>> _ServicesScreenState::_newUnit()
{
    QPointer<_ServicesScreenState> self(this);
    // The flag is shared because the check box and the create callback have separate lifetimes:
    // the box goes with the dialog, while copies of the callback live in the save coroutine. The
    // starting value must match setChecked(true) below, since the toggled signal is connected
    // after that call and does not report it.
    auto allowDecimal = std::make_shared<bool>(true);
    auto* extra = new QWidget;
    auto* col = new QVBoxLayout(extra);
    col->setContentsMargins(0, 0, 0, 0);
    auto* box = new QCheckBox(QStringLiteral("Allow part units"));
    box->setObjectName(QStringLiteral("svc-unit-decimal"));
    box->setChecked(true);
    QObject::connect(box, &QCheckBox::toggled, box,
                     [allowDecimal](bool on) { *allowDecimal = on; });
    col->addWidget(box);
    col->addWidget(docdialog::note(QStringLiteral("An hour and a half is 1.5. Turn this off only "
                                                  "for things that come whole, like a visit.")));
    QuickAdd ask;
    // The flag is read when the request is made, not when this callback is built, so the last
    // state of the check box counts.
    ask.create = [allowDecimal](QString name) {
        return RetailApi::instance().retailCreateUnit(name, *allowDecimal);
    };
    // A function and not a copy of the list, because the dialog calls it twice: before the create
    // to look for duplicates, and after the reload to find the new row. Once the state is gone it
    // gives an empty list.
    ask.current = [self] { return self ? self->units : QJsonArray(); };
    ask.rowLabel = serviceUnitLabel;
    ask.reload = [self]() -> QCoro::Task<void> { return runUnitsReload(self); };
    ask.title = QStringLiteral("Add a unit");
    ask.label = QStringLiteral("What do you charge by?");
    ask.hint = QStringLiteral("Hour, Day, Visit, Session, Month");
    ask.extra = extra;
    const std::optional<qint64> id = co_await _quickAdd(ask);
    co_return id;
}

QCoro::Task<std::optional<qint64>> _ServicesScreenState::_newCategory()
{
    QPointer<_ServicesScreenState> self(this);
    QuickAdd ask;
    ask.create = [](QString name) { return RetailApi::instance().retailCreateCategory(name); };
    ask.current = [self] { return self ? self->categories : QJsonArray(); };
    ask.rowLabel = categoryLabel;
    ask.reload = [self]() -> QCoro::Task<void> { return runCategoriesReload(self); };
    ask.title = QStringLiteral("Add a category");
    ask.label = QStringLiteral("What kind of work is it?");
    ask.hint = QStringLiteral("Services, Labour, Consulting, Repairs");
    const std::optional<qint64> id = co_await _quickAdd(ask);
    co_return id;
}

// Returns true if the sync succeeded and the product, when its id is known, is in the local table.
// False means "not here yet" and not that the save failed.
QCoro::Task<bool> _ServicesScreenState::_syncToTill(std::optional<qint64> productId)
{
    bool synced = false;
    try {
        DataLastSynced sync;
        const DbResult<DbNothing> r = co_await sync.syncProducts();
        synced = !r.failed;
    } catch (...) {
        // An exception is treated like a failed sync. Letting it out would end _edit before it
        // could tell the user that the service was saved on the server.
        synced = false;
    }
    if (!synced) {
        co_return false;
    }
    if (!productId) {
        co_return true;
    }
    // A successful sync does not prove that this product came with it, so the local table is asked
    // for the id itself.
    LocalDB db;
    const QString sql = QStringLiteral("SELECT id FROM products WHERE id = ? LIMIT 1");
    const QVariantList args{*productId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    co_return !rows.failed && rows.error.isEmpty() && !rows.value.isEmpty();
}

// ---- the service dialog ------------------------------------------------------------------

_ServiceDialog::_ServiceDialog(_ServicesScreenState* state, std::optional<QJsonObject> existing,
                               std::optional<qint64> unitId, std::optional<qint64> categoryId,
                               std::optional<qint64> taxId, QWidget* parent)
    : QWidget(parent), m_state(state), m_existing(std::move(existing)), m_unitId(unitId),
      m_categoryId(categoryId), m_taxId(taxId)
{
    setObjectName(QStringLiteral("serviceDialog"));
    const QJsonObject row = m_existing.value_or(QJsonObject());
    // Existing amounts are shown with two decimals, so 12.5 reads "12.50". A new service gets
    // empty text, which lets the "0.00" placeholder show.
    const auto money = [&](const char* key) {
        return m_existing ? QString::number(serviceRowNumber(row.value(QLatin1String(key))), 'f', 2)
                          : QString();
    };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(RFormRow::kAfter);
    m_name = serviceField(QStringLiteral("svc-name"), serviceRowText(row, "name"),
                          QStringLiteral("Labour, per hour"));
    col->addWidget(new RField(QStringLiteral("Name"), m_name));
    m_rate = serviceField(QStringLiteral("svc-rate"), money("default_sell_price"),
                          QStringLiteral("0.00"));
    m_cost = serviceField(QStringLiteral("svc-cost"), money("default_purchase_price"),
                          QStringLiteral("0.00"));
    for (QLineEdit* e : {m_rate, m_cost}) {
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    auto* prices = new QWidget;
    auto* pricesRow = new QHBoxLayout(prices);
    pricesRow->setContentsMargins(0, 0, 0, 0);
    pricesRow->addWidget(new RField(QStringLiteral("Rate (before tax)"), m_rate), 1);
    pricesRow->addWidget(new RField(QStringLiteral("Cost to you"), m_cost), 1);
    col->addWidget(prices);
    col->addWidget(docdialog::note(
        QStringLiteral("Cost is what the job costs you — a subcontractor, parts. Leave it at zero "
                       "and the whole rate is margin.")));

    // The button handlers hold guarded pointers, because adding a unit or category waits on a
    // second dialog and a request, during which this dialog or the state may go away.
    QPointer<_ServiceDialog> self(this);
    QPointer<_ServicesScreenState> owner(m_state);
    m_unit = servicePicker(QStringLiteral("svc-unit"));
    QToolButton* addUnit = roundAdd(QStringLiteral("svc-add-unit"),
                                    QStringLiteral("Add a unit — hour, visit, session…"));
    connect(addUnit, &QToolButton::clicked, this, [self, owner] {
        diagnostics::safeRun([self, owner] { return runNewUnit(owner, self); });
    });
    col->addWidget(new RField(QStringLiteral("Charged per"), pickerRow(m_unit, addUnit)));
    m_category = servicePicker(QStringLiteral("svc-category"));
    QToolButton* addCategory =
        roundAdd(QStringLiteral("svc-add-category"),
                 QStringLiteral("Add a category — Services, Labour, Consulting…"));
    connect(addCategory, &QToolButton::clicked, this, [self, owner] {
        diagnostics::safeRun([self, owner] { return runNewCategory(owner, self); });
    });
    col->addWidget(new RField(QStringLiteral("Category"), pickerRow(m_category, addCategory)));
    m_tax = servicePicker(QStringLiteral("svc-tax"));
    col->addWidget(new RField(QStringLiteral("Tax"), pickerRow(m_tax, nullptr)));
    m_description = new QPlainTextEdit(serviceRowText(row, "product_description"));
    m_description->setObjectName(QStringLiteral("svc-description"));
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 2 + 16);
    col->addWidget(new RField(QStringLiteral("Description (optional)"), m_description));

    // The pickers are filled before the index handlers are connected. Each fill is followed by
    // reading the id back, since a wanted id that is not in the list is replaced by the first row,
    // and the save must send what the user sees.
    refillUnits(m_unitId);
    refillCategories(m_categoryId);
    if (m_state) {
        fillPicker(m_tax, m_state->taxRates, serviceTaxLabel, m_taxId);
        m_taxId = pickerId(m_tax);
    }
    // An empty choice is ignored: the last id stays.
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this] {
        if (const auto id = pickerId(m_unit)) {
            m_unitId = id;
        }
    });
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] {
        if (const auto id = pickerId(m_category)) {
            m_categoryId = id;
        }
    });
    connect(m_tax, &QComboBox::currentIndexChanged, this, [this] {
        if (const auto id = pickerId(m_tax)) {
            m_taxId = id;
        }
    });
}

QString _ServiceDialog::title() const
{
    return m_existing ? QStringLiteral("Edit service") : QStringLiteral("New service");
}

// Called by the constructor and again after a quick add. A new id becomes the selection, while
// nullopt keeps the present one: with unit 4 chosen, a cancelled add selects 4 again.
void _ServiceDialog::refillUnits(std::optional<qint64> id)
{
    if (m_state) {
        fillPicker(m_unit, m_state->units, serviceUnitLabel, id ? id : m_unitId);
        // fillPicker() blocks the box's signals, so the index handler does not run and the member
        // has to be updated here.
        m_unitId = pickerId(m_unit);
    }
}

void _ServiceDialog::refillCategories(std::optional<qint64> id)
{
    if (m_state) {
        fillPicker(m_category, m_state->categories, categoryLabel, id ? id : m_categoryId);
        m_categoryId = pickerId(m_category);
    }
}

QList<QWidget*> _ServiceDialog::actions()
{
    m_cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                          KitButton::Tone::Primary, QVariant());
    m_cancel->setObjectName(QStringLiteral("svc-cancel"));
    m_save =
        new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_save->setObjectName(QStringLiteral("svc-save"));
    QPointer<_ServiceDialog> self(this);
    m_save->setAction([self] { diagnostics::safeRun([self] { return runServiceSave(self); }); });
    return {m_cancel, m_save};
}

// Locks both buttons while a request is out, so that the dialog is not cancelled halfway and the
// save is not started twice. The buttons exist only once actions() has run, hence the null tests.
void _ServiceDialog::setSaving(bool saving)
{
    m_saving = saving;
    if (m_save) {
        m_save->labelWidget()->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
        m_save->setEnabled(!saving);
    }
    if (m_cancel) {
        m_cancel->setEnabled(!saving);
    }
}

// Checks the input, sends a create or an update, and closes the dialog with a result for _edit. On
// a bad field or a server error the dialog stays open with what was typed.
QCoro::Task<void> _ServiceDialog::save()
{
    // A second start while the first request is still running would create the service twice.
    if (m_saving || !m_state) {
        co_return;
    }
    QPointer<_ServiceDialog> self(this);
    QPointer<_ServicesScreenState> state(m_state);
    const QString name = m_name->text().trimmed();
    const std::optional<double> rate = serviceAmount(m_rate->text());
    if (name.isEmpty()) {
        state->tell(QStringLiteral("The service needs a name."), true);
        co_return;
    }
    if (!rate) {
        state->tell(QStringLiteral("The rate needs to be a number."), true);
        co_return;
    }
    // Comes after the field checks, so that their early returns do not leave the buttons disabled.
    setSaving(true);
    ServiceFields f;
    f.name = name;
    f.rate = *rate;
    // The cost is optional, unlike the rate: blank or unreadable text counts as 0. An entry of
    // "1,200" gives 1200.
    f.cost = serviceAmount(m_cost->text()).value_or(0);
    f.description = m_description->toPlainText().trimmed();
    f.unitId = m_unitId.value_or(0);
    f.categoryId = m_categoryId.value_or(0);
    f.taxId = m_taxId.value_or(0);
    const bool created = !m_existing;
    const std::optional<qint64> existingId =
        m_existing ? serviceRowId(m_existing->value(QStringLiteral("id"))) : std::nullopt;
    RetailResult<QJsonObject> r;
    if (created) {
        const QJsonObject body = serviceCreateBody(f);
        r = co_await RetailApi::instance().retailCreateService(body);
    } else {
        const QJsonObject body = serviceUpdateBody(f);
        const qint64 id = existingId.value_or(0);
        r = co_await RetailApi::instance().retailUpdateService(id, body);
    }
    // The dialog or the state may have been destroyed during the request. The server may hold the
    // change even so, but there is nobody left to tell.
    if (!self || !state) {
        co_return;
    }
    self->setSaving(false);
    if (!r.ok()) {
        state->tell(QStringLiteral("Could not save: ") + r.msg().value_or(QString()), true);
        co_return;
    }
    // An update already knows its id from the row. For a create the id exists only in the server's
    // answer, under product_id.
    std::optional<qint64> productId = existingId;
    if (created) {
        productId =
            serviceRowId(r.data().value_or(QJsonObject()).value(QStringLiteral("product_id")));
    }
    // _edit reads these two keys, so their names must match there. "created" picks the wording of
    // the message, and an empty "product_id" skips the lookup in the local table.
    QVariantMap result{{QStringLiteral("created"), created}};
    result.insert(QStringLiteral("product_id"), productId ? QVariant(*productId) : QVariant());
    docdialog::close(self.data(), result);
}

void _ServiceDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<QLineEdit> name(m_name);
    // A zero timer runs once control is back in the event loop, after the showing has been
    // handled, so the focus is not lost to whatever else is set up in between.
    QTimer::singleShot(0, this, [name] {
        if (name) {
            name->setFocus();
        }
    });
}

// ---- quick add ---------------------------------------------------------------------------

_QuickAddDialog::_QuickAddDialog(QPointer<_ServicesScreenState> state,
                                 _ServicesScreenState::QuickAdd ask, QWidget* parent)
    : QWidget(parent), m_state(std::move(state)), m_spec(std::move(ask))
{
    setObjectName(QStringLiteral("quickAddDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_field = serviceField(QStringLiteral("svc-quick-name"), QString(), m_spec.hint);
    col->addWidget(new RField(m_spec.label, m_field));
    // Adding the extra widget to the layout gives it this dialog as parent, which from then on
    // deletes it.
    if (m_spec.extra) {
        col->addWidget(m_spec.extra);
    }
    QPointer<_QuickAddDialog> self(this);
    // textEdited reports the user's typing but not setText(), so the correction below does not
    // call this handler again. textChanged would.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Words start with capitals, as names of units and categories do.
        QString fixed = text;
        // A letter is raised at the start or after a space, and others are left as typed: "site
        // visit" becomes "Site Visit", and "kWh" becomes "KWh".
        for (int i = 0; i < fixed.size(); ++i) {
            if (fixed.at(i).isLetter() && (i == 0 || fixed.at(i - 1).isSpace())) {
                fixed[i] = fixed.at(i).toUpper();
            }
        }
        if (fixed != text) {
            // setText() moves the cursor to the end, which would disturb typing in the middle of a
            // word. The saved position still fits because each letter is replaced by exactly one
            // character.
            const int at = m_field->cursorPosition();
            m_field->setText(fixed);
            m_field->setCursorPosition(at);
        }
    });
    // Enter does the same as the Add button, and is ignored while an add is under way.
    connect(m_field, &QLineEdit::returnPressed, this, [self] {
        if (self && !self->busy()) {
            diagnostics::safeRun([self] { return runQuickAddSave(self); });
        }
    });
}

QList<QWidget*> _QuickAddDialog::actions()
{
    m_cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                          KitButton::Tone::Primary, QVariant());
    m_cancel->setObjectName(QStringLiteral("svc-quick-cancel"));
    m_add =
        new KitButton(QStringLiteral("Add"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_add->setObjectName(QStringLiteral("svc-quick-add"));
    QPointer<_QuickAddDialog> self(this);
    m_add->setAction([self] { diagnostics::safeRun([self] { return runQuickAddSave(self); }); });
    return {m_cancel, m_add};
}

void _QuickAddDialog::setBusy(bool busy)
{
    m_busy = busy;
    if (m_add) {
        m_add->labelWidget()->setText(busy ? QStringLiteral("Adding…") : QStringLiteral("Add"));
        m_add->setEnabled(!busy);
    }
    if (m_cancel) {
        m_cancel->setEnabled(!busy);
    }
}

// Creates the row, reloads the list and closes with the new row's id. The id is found by name in
// the reloaded list and not taken from the create answer, so the caller can select it in a list
// that already holds it.
QCoro::Task<void> _QuickAddDialog::save()
{
    if (m_busy || !m_state) {
        co_return;
    }
    QPointer<_QuickAddDialog> self(this);
    QPointer<_ServicesScreenState> state(m_state);
    const QString name = m_field->text().trimmed();
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    if (name.isEmpty()) {
        state->tell(QStringLiteral("Give it a name."), true);
        co_return;
    }
    // Duplicates are caught before the server is asked, ignoring case: "hour" is refused when
    // "Hour" exists. The test covers the list held now, so a name added elsewhere since the last
    // load is left to the server.
    for (const QJsonValue& v : m_spec.current()) {
        if (m_spec.rowLabel(v.toObject()).compare(name, Qt::CaseInsensitive) == 0) {
            state->tell(quoted + QStringLiteral(" already exists."), true);
            co_return;
        }
    }
    setBusy(true);
    // Copied into the coroutine frame because m_spec dies with the dialog, while the callbacks may
    // still be running across a wait.
    const _ServicesScreenState::QuickAdd ask = m_spec;
    const RetailResult<QJsonObject> r = co_await ask.create(name);
    if (!self || !state) {
        co_return;
    }
    if (!r.ok()) {
        // The buttons are released so that the user can try again or cancel, with the typed name
        // still in the field.
        self->setBusy(false);
        state->tell(QStringLiteral("Could not add ") + quoted + QStringLiteral(": ") +
                        r.msg().value_or(QString()),
                    true);
        co_return;
    }
    co_await ask.reload();
    if (!self || !state) {
        co_return;
    }
    // Stays invalid if the reload failed or no label matches the name. The dialog then still
    // closes, and _quickAdd returns nullopt.
    QVariant id;
    for (const QJsonValue& v : ask.current()) {
        if (ask.rowLabel(v.toObject()).compare(name, Qt::CaseInsensitive) == 0) {
            if (const auto found = serviceRowId(v.toObject().value(QStringLiteral("id")))) {
                id = *found;
            }
            break;
        }
    }
    self->setBusy(false);
    // After closing, just the local `state` and `quoted` are used, so the message does not depend
    // on the dialog still existing.
    docdialog::close(self.data(), id);
    state->tell(quoted + QStringLiteral(" added."), false);
}

void _QuickAddDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(0, this, [field] {
        if (field) {
            field->setFocus();
        }
    });
}

// ---- the page ----------------------------------------------------------------------------

ServicesScreen::ServicesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServicesScreen"));
    // The state is a child of the page and so is deleted with it. The first argument is the page
    // it shows messages and dialogs on.
    m_state = new _ServicesScreenState(this, this);
    QPointer<_ServicesScreenState> state(m_state);
    const auto load = [state] { diagnostics::safeRun([state] { return runServicesLoad(state); }); };
    const auto newService = [state] {
        diagnostics::safeRun([state] { return runServiceEdit(state, std::nullopt); });
    };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    // The header stays for the page's life, so the search box keeps its focus while typing.
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Services"));
    title->setStyleSheet(
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    head->addWidget(title);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("svc-count"));
    m_count->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    head->addWidget(m_count);
    head->addStretch(1);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("svc-search"));
    m_search->setFixedWidth(240);
    m_search->setPlaceholderText(QStringLiteral("Search services"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(asset_icons::icon(QStringLiteral("search"), r_kit::mutedText(), 16),
                        QLineEdit::LeadingPosition);
    // The text is kept in the state so that it survives a rebuild. Filtering works on the rows
    // already held, so typing sends no request.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state->searchText = text;
        build();
    });
    head->addWidget(m_search);
    head->addWidget(
        servicesPageButton(QStringLiteral("Refresh"), QStringLiteral("svc-refresh"), false, load));
    head->addWidget(servicesPageButton(QStringLiteral("New service"), QStringLiteral("svc-new"),
                                       true, newService));
    col->addLayout(head);
    auto* about = new QLabel(QStringLiteral("What you sell that is not a thing. Services keep no "
                                            "stock, so they never run out and never need "
                                            "counting."));
    about->setWordWrap(true);
    about->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    col->addWidget(about);
    connect(m_state, &_ServicesScreenState::changed, this, &ServicesScreen::build);
    // Gives the page a body before the load starts. The load itself redraws it through changed().
    build();
    diagnostics::safeRun([state] { return runServicesLoad(state); });
}

// Returns a filtered view and leaves `services` whole, so clearing the search brings every row
// back without a reload.
QList<QJsonObject> _ServicesScreenState::_filtered() const
{
    return servicesFiltered(services, searchText);
}

// Lays out one service as name, rate and cost, sharing the spare width 4 to 2 to 2, with an Edit
// button at the end.
QWidget* ServicesScreen::_serviceCard(const QJsonObject& service)
{
    QPointer<_ServicesScreenState> state(m_state);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(catalogueIconLabel(QStringLiteral("construction"), RetailTheme::primary(), 22));
    // Makes a two-line cell. The lower label gets the object name of the upper one plus "-under",
    // so "svc-rate" is paired with "svc-rate-under". These names repeat on every card.
    const auto block = [](const QString& top, const QString& under, bool bold, bool right,
                          const QString& name) {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* a = new QLabel(top);
        a->setObjectName(name);
        a->setStyleSheet(QStringLiteral("color:%1;%2")
                             .arg(r_kit::mainText().name(),
                                  bold ? QStringLiteral("font-weight:700;") : QString()));
        auto* b = new QLabel(under);
        b->setObjectName(name + QStringLiteral("-under"));
        b->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(r_kit::mutedText().name()));
        for (QLabel* l : {a, b}) {
            l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            v->addWidget(l);
        }
        return w;
    };
    const double rate = serviceRowNumber(service.value(QStringLiteral("default_sell_price")));
    const double cost = serviceRowNumber(service.value(QStringLiteral("default_purchase_price")));
    const double tax = serviceRowNumber(service.value(QStringLiteral("tax_pct")));
    row->addWidget(block(serviceRowText(service, "name"), serviceSubline(service), true, false,
                         QStringLiteral("svc-name")),
                   4);
    row->addWidget(
        block(RetailFmt::money(rate), serviceTaxText(tax), true, true, QStringLiteral("svc-rate")),
        2);
    row->addWidget(block(serviceCostText(cost), QStringLiteral("cost"), false, true,
                         QStringLiteral("svc-cost")),
                   2);
    row->addWidget(servicesPageButton(
        QStringLiteral("Edit"), QStringLiteral("svc-edit"), false, [state, service] {
            diagnostics::safeRun([state, service] { return runServiceEdit(state, service); });
        }));
    auto* card = new RCard(inner, 14);
    card->setObjectName(QStringLiteral("svc-card"));
    return card;
}

// Replaces everything under the header with one of four views, tested in this order: loading,
// error, no services, list. It runs on each changed() and each change of the search text, so it
// must cope with being called often.
void ServicesScreen::build()
{
    QPointer<_ServicesScreenState> state(m_state);
    const auto load = [state] { diagnostics::safeRun([state] { return runServicesLoad(state); }); };
    const auto newService = [state] {
        diagnostics::safeRun([state] { return runServiceEdit(state, std::nullopt); });
    };
    // Counts all services held, not those that match the search.
    m_count->setText(QString::number(m_state->services.size()) + QStringLiteral(" service(s)"));
    // The old body may hold the button whose press rebuilt the page: it goes later.
    auto* body = new QWidget;
    if (m_body) {
        // Later builds put the new body in the old one's place in the layout. The old one is
        // hidden at once, since deleteLater() leaves it alive until the event loop runs again.
        layout()->replaceWidget(m_body, body);
        m_body->hide();
        m_body->deleteLater();
    } else {
        // The cast relies on the constructor having made a QVBoxLayout the page's layout before
        // its first call to build(). The stretch of 1 gives the body the height left by the
        // header.
        static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
    }
    m_body = body;
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    const auto centred = [col](QWidget* w) { col->addWidget(w, 0, Qt::AlignHCenter); };
    const auto text = [](const QString& t, const QString& css, const QString& name = {}) {
        auto* l = new QLabel(t);
        l->setStyleSheet(css);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        if (!name.isEmpty()) {
            l->setObjectName(name);
        }
        return l;
    };
    const QString heading =
        QStringLiteral("font-size:16px;font-weight:700;color:%1;").arg(r_kit::mainText().name());
    const QString muted = QStringLiteral("color:%1;").arg(r_kit::mutedText().name());
    if (m_state->loading) {
        col->addStretch(1);
        centred(new Spinner(28, 3, [] { return RetailTheme::primary(); }));
        // One part of the spare height goes above and two below, so the content sits a third of
        // the way down and not in the middle.
        col->addStretch(2);
    } else if (m_state->error) {
        col->addStretch(1);
        centred(text(QStringLiteral("Could not load services."), heading));
        centred(text(*m_state->error, muted, QStringLiteral("svc-error")));
        centred(servicesPageButton(QStringLiteral("Try again"), QStringLiteral("svc-retry"), false,
                                   load));
        col->addStretch(2);
    } else if (m_state->services.isEmpty()) {
        col->addStretch(1);
        centred(catalogueIconLabel(QStringLiteral("construction"), r_kit::faintText(), 40));
        centred(text(QStringLiteral("No services yet."), heading, QStringLiteral("svc-empty")));
        centred(text(QStringLiteral("A call-out fee, an hourly rate, a monthly retainer — "
                                    "anything you invoice that you do not keep on a shelf."),
                     muted));
        centred(servicesPageButton(QStringLiteral("New service"), QStringLiteral("svc-new-empty"),
                                   true, newService));
        col->addStretch(2);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("svc-list"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget;
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        for (const QJsonObject& service : m_state->_filtered()) {
            v->addWidget(_serviceCard(service));
        }
        // Takes up the spare height, so that a few cards stay at the top at their own size and are
        // not spread over the page.
        v->addStretch(1);
        scroll->setWidget(list);
        col->addWidget(scroll, 1);
    }
}
