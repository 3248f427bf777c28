/*
 * Shows the business locations in a table and edits them in a dialog, writing what the server
 * saved to the local database as well. The page loads its rows from RetailApi, sorts them and
 * rebuilds its body from its state fields. Opening a row or pressing "New location" goes through
 * showLocationEditor, which checks the user's right before it shows the editor. The editor sends
 * its boxes to the server, passes the answer to upsertLocalLocation and closes with it, and the
 * page then loads again. Widgets can be deleted while a coroutine waits, so the coroutines hold a
 * QPointer and test it before they touch members again.
 */
#include "retail/inventory/location_list_page.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_kit_style.h"
#include "widgets/kit_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the dialog, the editor and the wrap test in the editor's constructor, so another value
// can move boxes to other rows.
constexpr int kLocationEditorWidth = 470;

// The key serves as the JSON field that is read and sent, and as the ending of the box's object
// name.
struct LocationBox {
    const char* key;
    const char* label;
    int width;
};

// The order here is the order on screen. A new entry gets a box and is sent to the server without
// further work, but upsertLocalLocation names its columns by hand and has to be extended
// separately.
const LocationBox kLocationBoxes[] = {
    {"name", "Location name *", 300},
    {"location_id", "Code", 150},
    {"landmark", "Street", 458},
    {"city", "City", 220},
    {"state", "Province / State", 220},
    {"zip_code", "Postal code", 150},
    {"country", "Country", 300},
    {"mobile", "Phone", 220},
    {"email", "Email", 220},
};

// Takes plain whole numbers only: an empty text, "12.5" or a value beyond 64 bits gives none,
// which keeps a missing id apart from an id of 0.
std::optional<qint64> locationWhole(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The pointer is a by-value parameter of a free function, so the coroutine's own frame keeps it
// after the button's lambda has returned. A widget deleted before the start is skipped. The two
// helpers below follow the same pattern.
QCoro::Task<void> runLocationSave(QPointer<_LocationEditor> editor)
{
    if (editor) {
        co_await editor->save();
    }
}

QCoro::Task<void> runLocationLoad(QPointer<LocationListPage> page)
{
    if (page) {
        co_await page->_load();
    }
}

QCoro::Task<void> runLocationEdit(QPointer<LocationListPage> page,
                                  std::optional<QJsonObject> location)
{
    if (page) {
        co_await page->_edit(location);
    }
}

} // namespace

namespace location_list_page {

const QStringList& locationKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const LocationBox& b : kLocationBoxes) {
            k << QString::fromLatin1(b.key);
        }
        return k;
    }();
    return keys;
}

// Numbers are turned into text through QVariant, so an id of 12 reads as "12". A missing key, a
// JSON null and the text "null" all come back empty, so callers need a single test.
QString _s(const QJsonObject& location, const QString& key)
{
    const QJsonValue v = location.value(key);
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    const QString text = v.toVariant().toString().trimmed();
    return text == QLatin1String("null") ? QString() : text;
}

QString locationAddressLine(const QJsonObject& location)
{
    QStringList parts;
    for (const char* key : {"landmark", "city", "state", "zip_code", "country"}) {
        const QString part = _s(location, QLatin1String(key));
        // A lone dash counts as blank, as it does in the editor: "12 Main St", "-" and "Canada"
        // join to "12 Main St, Canada".
        if (!part.isEmpty() && part != QLatin1String("-")) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QJsonObject locationSaveBody(const QHash<QString, QString>& boxes, bool isNew)
{
    QJsonObject body;
    for (const QString& key : locationKeys()) {
        const QString text = boxes.value(key).trimmed();
        // The code is sent only for a new location and only when one was typed. The other keys are
        // sent even when empty, so a box the user has cleared reaches the server as an empty text
        // and is not left out.
        if (key == QLatin1String("location_id") && (!isNew || text.isEmpty())) {
            continue;
        }
        body.insert(key, text);
    }
    return body;
}

// Looks the location up by id, then updates its row or inserts one. Without a readable id and
// business_id it returns before opening the database, which is also what happens to the empty
// object that save passes when the answer held no data.
QCoro::Task<void> upsertLocalLocation(QJsonObject saved)
{
    const std::optional<qint64> id = locationWhole(_s(saved, QStringLiteral("id")));
    const std::optional<qint64> businessId =
        locationWhole(_s(saved, QStringLiteral("business_id")));
    if (!id || !businessId) {
        co_return;
    }
    LocalDB db;
    const QString findSql =
        QStringLiteral("SELECT id FROM business_locations WHERE id = ? LIMIT 1");
    const QVariantList findArgs{*id};
    const DbResult<DbRows> found = co_await db.getDataTable(findSql, findArgs);
    // A failed lookup must not pass for "no such row", or the insert below could run for an id
    // that is already stored.
    if (found.failed || !found.error.isEmpty()) {
        co_return;
    }
    const auto v = [&saved](const char* key) { return _s(saved, QLatin1String(key)); };
    if (!found.value.isEmpty()) {
        // The code, the business and the active state are left as they are, in line with the
        // editor, where the code cannot be changed after creation. The id comes last because it
        // fills the WHERE clause.
        const QString sql = QStringLiteral(
            "UPDATE business_locations SET name = ?, landmark = ?, city = ?, state = ?, "
            "zip_code = ?, country = ?, mobile = ?, email = ? WHERE id = ?");
        const QVariantList args{v("name"),    v("landmark"), v("city"),  v("state"), v("zip_code"),
                                v("country"), v("mobile"),   v("email"), *id};
        co_await db.updateTable(sql, args);
        co_return;
    }
    // The columns run in another order than in the update, with country ahead of state and city,
    // so the two argument lists are not interchangeable. A new row starts active, with the text
    // 'null' in deleted_at.
    const QString sql = QStringLiteral(
        "INSERT INTO business_locations (id, business_id, location_id, name, landmark, country, "
        "state, city, zip_code, mobile, email, is_active, deleted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 'null')");
    const QVariantList args{*id,           *businessId,  v("location_id"), v("name"),
                            v("landmark"), v("country"), v("state"),       v("city"),
                            v("zip_code"), v("mobile"),  v("email")};
    co_await db.insertToDB(sql, args);
}

// Gives the saved location, or none when the right is missing, the host widget is gone or the
// dialog ended without a save.
QCoro::Task<std::optional<QJsonObject>> showLocationEditor(QWidget* context,
                                                           std::optional<QJsonObject> location)
{
    QPointer<QWidget> where(context);
    // Locations decide where stock, bins and counts are kept: changing them needs the right.
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        where, RetailModule::inventory, QStringLiteral("warehouse"), QStringLiteral("manage"));
    // The host may be destroyed while the right is being checked, so it is tested again before a
    // dialog is put on it.
    if (!allowed || !where) {
        co_return std::nullopt;
    }
    auto* editor = new _LocationEditor(location);
    QWidget* title = rAlertTitle(editor->title());
    const QList<QWidget*> actions = editor->actions();
    QWidget* host = where.data();
    const QVariant closed =
        co_await docdialog::showWithActions(host, title, editor, actions, kLocationEditorWidth);
    // Cancel closes with an invalid QVariant and a save closes with a map. An empty map is still
    // valid, so a save whose answer held no data counts as saved and the page reloads.
    if (!closed.isValid()) {
        co_return std::nullopt;
    }
    const QJsonObject saved = QJsonObject::fromVariantMap(closed.toMap());
    co_return saved;
}

} // namespace location_list_page

using namespace location_list_page;

// ---- the editor ----------------------------------------------------------------------------

_LocationEditor::_LocationEditor(std::optional<QJsonObject> location, QWidget* parent)
    : QWidget(parent), m_location(std::move(location))
{
    setObjectName(QStringLiteral("locationEditor"));
    setFixedWidth(kLocationEditorWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* flow = new QGridLayout;
    flow->setContentsMargins(0, 0, 0, 0);
    // The boxes wrap two to a row within the dialog's width, the street on a row of its own.
    int row = 0;
    int used = 0;
    for (const LocationBox& b : kLocationBoxes) {
        const QString key = QString::fromLatin1(b.key);
        QString text = m_location ? _s(*m_location, key) : QString();
        // A stored dash is shown as an empty box, and a later save then sends an empty text in its
        // place.
        if (text == QLatin1String("-")) {
            text.clear();
        }
        auto* box = new QLineEdit(text);
        box->setObjectName(QStringLiteral("loc-") + key);
        if (key == QLatin1String("location_id")) {
            box->setReadOnly(m_location.has_value());
            box->setEnabled(!m_location.has_value());
            if (!m_location) {
                box->setPlaceholderText(QStringLiteral("Automatic"));
            }
        }
        m_boxes.insert(key, box);
        auto* field = new RField(QString::fromLatin1(b.label), box);
        field->setFixedWidth(b.width);
        // The running width includes a gap of 12 after each box. The name (300) leaves 312, and
        // the code (150) ends at 462, within 470. The street (458) no longer fits after that and
        // opens a new row.
        if (used + b.width > kLocationEditorWidth) {
            ++row;
            used = 0;
        }
        // There are only two columns: the first box of a row goes to column 0, later ones to
        // column 1. Boxes narrow enough to fit three to a row would share a cell. A box wider than
        // 300 spans both columns and closes its row.
        flow->addWidget(field, row, used == 0 ? 0 : 1, 1, b.width > 300 ? 2 : 1);
        used += b.width + 12;
        if (b.width > 300) {
            ++row;
            used = 0;
        }
    }
    col->addLayout(flow);
    if (!m_location) {
        col->addWidget(docdialog::note(
            QStringLiteral("It gets the company's default invoice numbering and layout. Staff see "
                           "it once their role is given the location.")));
    }
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("loc-error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::danger().name()));
    m_error->hide();
    col->addWidget(m_error);
}

QString _LocationEditor::title() const
{
    return m_location ? QStringLiteral("Edit location") : QStringLiteral("New location");
}

// Builds the two buttons anew, so it is meant to be called once per editor: after a second call
// setBusy would reach the new pair and not the one on screen.
QList<QWidget*> _LocationEditor::actions()
{
    m_cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                          KitButton::Tone::Primary, QVariant());
    m_cancel->setObjectName(QStringLiteral("loc-cancel"));
    m_save = new KitButton(m_location ? QStringLiteral("Save") : QStringLiteral("Add location"),
                           KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_save->setObjectName(QStringLiteral("loc-save"));
    QPointer<_LocationEditor> self(this);
    m_save->setAction([self] { diagnostics::safeRun([self] { return runLocationSave(self); }); });
    return {m_cancel, m_save};
}

// The flag is what turns a second save away, and the disabled buttons make that visible. The tests
// on the buttons cover the time before actions() has made them.
void _LocationEditor::setBusy(bool busy)
{
    m_busy = busy;
    if (m_save) {
        m_save->setEnabled(!busy);
    }
    if (m_cancel) {
        m_cancel->setEnabled(!busy);
    }
}

// An empty text hides the label, which is how save removes the message of the previous attempt.
void _LocationEditor::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Runs in a fixed order: the name check, the server call, the local copy, then the close. The
// local table is written only after the server has accepted the change, so a refused save leaves
// it as it was.
QCoro::Task<void> _LocationEditor::save()
{
    // A second press during a running request could otherwise create the same location twice.
    if (m_busy) {
        co_return;
    }
    QPointer<_LocationEditor> self(this);
    // The name box must exist here: the constructor makes it from kLocationBoxes, and without that
    // entry the lookup would give a null pointer.
    if (m_boxes.value(QStringLiteral("name"))->text().trimmed().isEmpty()) {
        showError(QStringLiteral("Give the location a name."));
        co_return;
    }
    setBusy(true);
    showError(QString());
    // The texts are copied before the wait, so the request carries what stood in the boxes when
    // Save was pressed.
    QHash<QString, QString> boxes;
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it) {
        boxes.insert(it.key(), it.value()->text());
    }
    const bool isNew = !m_location;
    const QJsonObject body = locationSaveBody(boxes, isNew);
    RetailResult<QJsonObject> r;
    if (isNew) {
        r = co_await RetailApi::instance().createLocation(body);
    } else {
        const std::optional<qint64> id = locationWhole(_s(*m_location, QStringLiteral("id")));
        if (!id) {
            // Each early exit after setBusy(true) has to lift it again, or Save and Cancel would
            // stay disabled in an open dialog.
            setBusy(false);
            showError(QStringLiteral("The location could not be saved."));
            co_return;
        }
        const qint64 locationId = *id;
        r = co_await RetailApi::instance().updateLocation(locationId, body);
    }
    // The editor may have been deleted during the request, so no member may be read before this
    // test.
    if (!self) {
        co_return;
    }
    // The dialog stays open with the typed texts for another try. The server's own message is
    // preferred, and the general one stands in when it is missing or empty.
    if (!r.ok()) {
        self->setBusy(false);
        const QString msg = r.msg().value_or(QString());
        self->showError(msg.isEmpty() ? QStringLiteral("The location could not be saved.") : msg);
        co_return;
    }
    const QJsonValue data = r.data().value_or(QJsonObject()).value(QStringLiteral("data"));
    const QJsonObject saved = data.isObject() ? data.toObject() : QJsonObject();
    co_await upsertLocalLocation(saved);
    if (!self) {
        co_return;
    }
    docdialog::close(self.data(), saved.toVariantMap());
}

// ---- the page ------------------------------------------------------------------------------

LocationListPage::LocationListPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocationListPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Inventory Site List"));
    title->setStyleSheet(
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    head->addWidget(title);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("loc-count"));
    m_count->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    head->addWidget(m_count);
    head->addStretch(1);
    QPointer<LocationListPage> self(this);
    auto* refresh = new KitButton(QStringLiteral("Refresh"), KitButton::Variant::Outlined,
                                  KitButton::Tone::Primary);
    refresh->setObjectName(QStringLiteral("loc-refresh"));
    refresh->setAction([self] { diagnostics::safeRun([self] { return runLocationLoad(self); }); });
    head->addWidget(refresh);
    auto* add = new KitButton(QStringLiteral("New location"), KitButton::Variant::Filled,
                              KitButton::Tone::Primary);
    add->setObjectName(QStringLiteral("loc-new"));
    add->setAction(
        [self] { diagnostics::safeRun([self] { return runLocationEdit(self, std::nullopt); }); });
    head->addWidget(add);
    m_layout->addLayout(head);
    build();
    diagnostics::safeRun([self] { return runLocationLoad(self); });
}

// Draws the loading state first, waits for the server, then draws either the rows or the error.
// Clearing the old error before the first build keeps it from outliving a retry.
QCoro::Task<void> LocationListPage::_load()
{
    QPointer<LocationListPage> self(this);
    _loading = true;
    _error.reset();
    build();
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().businessLocations();
    if (!self) {
        co_return;
    }
    self->_loading = false;
    if (r.ok()) {
        QList<QJsonObject> rows;
        for (const QJsonValue& v : r.data().value_or(QJsonArray())) {
            rows.append(v.toObject());
        }
        // Names are compared without case, and the stable sort keeps locations of equal name in
        // the order the server sent them.
        std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return _s(a, QStringLiteral("name")).toLower() <
                   _s(b, QStringLiteral("name")).toLower();
        });
        QJsonArray sorted;
        for (const QJsonObject& o : rows) {
            sorted.append(o);
        }
        self->_locations = sorted;
    } else {
        // A failure without a message still sets the error, to an empty text, so build takes its
        // error branch and does not show the earlier rows as if they were fresh.
        self->_error = r.msg().value_or(QString());
    }
    self->build();
}

QCoro::Task<void> LocationListPage::_edit(std::optional<QJsonObject> location)
{
    QPointer<LocationListPage> self(this);
    QWidget* context = this;
    const std::optional<QJsonObject> saved = co_await showLocationEditor(context, location);
    // Reloading the whole list, and not patching one row, also moves a renamed location to its
    // sorted place. A cancelled dialog skips the request.
    if (saved && self) {
        co_await self->_load();
    }
}

// Draws the page from its fields, where loading goes before an error and an error before the rows.
// The fields must be set before the call. The count stays blank unless rows are being shown.
void LocationListPage::build()
{
    m_count->setText(!_loading && !_error
                         ? QString::number(_locations.size()) + QStringLiteral(" locations")
                         : QString());
    QWidget* body = nullptr;
    if (_loading) {
        body = new QLabel(QStringLiteral("Loading…"));
    } else if (_error) {
        auto* label = new QLabel(*_error);
        label->setObjectName(QStringLiteral("loc-load-error"));
        label->setAlignment(Qt::AlignCenter);
        body = label;
    } else {
        RDataTableOptions o;
        o.columns = {RColumn::of(QStringLiteral("Location"), std::nullopt, 2),
                     RColumn::of(QStringLiteral("Code"), 110),
                     RColumn::of(QStringLiteral("Address"), std::nullopt, 3),
                     RColumn::of(QStringLiteral("Phone"), 140),
                     RColumn::of(QStringLiteral("Email"), std::nullopt, 2)};
        QPointer<LocationListPage> self(this);
        for (const QJsonValue& v : _locations) {
            const QJsonObject l = v.toObject();
            RRow row;
            row.cells = {rCellText(_s(l, QStringLiteral("name")), true),
                         rCellCode(_s(l, QStringLiteral("location_id"))),
                         rCellText(locationAddressLine(l)),
                         rCellText(_s(l, QStringLiteral("mobile"))),
                         rCellText(_s(l, QStringLiteral("email")))};
            // The row keeps its own copy of the location, so the editor opens with what the row
            // displayed even if the list has been replaced since.
            row.onOpen = [self, l] {
                diagnostics::safeRun([self, l] { return runLocationEdit(self, l); });
            };
            o.rows.append(row);
        }
        o.emptyText = QStringLiteral("No locations.");
        o.footer = rCellText(QStringLiteral("Enter / double-click edits a location. Stock, bins "
                                            "and counts are kept per location."));
        o.title = QStringLiteral("Inventory Site List");
        o.memoryKey = QStringLiteral("location_list");
        auto* table = new RDataTable(o);
        table->setObjectName(QStringLiteral("loc-table"));
        body = table;
    }
    // The first call adds the body and later ones swap it in place. The old body is hidden at once
    // because replaceWidget leaves it a child of the page, and its deletion waits for the event
    // loop, so a table is not destroyed while one of its own handlers is still running.
    if (m_body) {
        m_layout->replaceWidget(m_body, body);
        m_body->hide();
        m_body->deleteLater();
    } else {
        m_layout->addWidget(body, 1);
    }
    m_body = body;
}
