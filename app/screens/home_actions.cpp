/*
 * Carries out the home screen's actions for both the phone and the tablet shell: choosing or
 * editing a customer, picking a service mode, opening the tables and starting a sale. m_shell
 * selects which static customer fields are used and how much is logged. Results travel through
 * shared state: the preferences hold customer, service type and page index, and m_life carries the
 * fetching flag and the changed signal. Dine-in and the tables button both ask
 * checkFloorPlanExists which page to open, while delivery first needs a customer with an address.
 * Methods are coroutines, so the object can be gone after a wait.
 */
#include "screens/home_actions.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "retail/widgets/r_confirm.h"
#include "screens/home_screen.h"
#include "services/books_server.h"
#include "services/url_controller.h"
#include "tab/home_tab.h"
#include "tab/plain_page.h"
#include "tab/shell_prefs.h"
#include "tab/tab_navigator.h"
#include "navigator.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

// Static, so the value outlives a single page; the reset hook below is what empties it.
QString HomeActions::tabLookupCustomerId;

namespace {
const QString kWalkIn = QStringLiteral("Walk-In Customer");

// The bool exists only so that its initializer runs at program start and registers the hook, which
// clears the static id on a platform reset.
const bool homeActionsResetHook = [] {
    platform::onReset([] { HomeActions::tabLookupCustomerId.clear(); });
    return true;
}();

QString prefText(const QString& key)
{
    return shell_prefs::readText(key);
}

// The edit form's arguments from a contact row and the address chosen for it.
plain_pages::EditCustomerArgs editArgs(const QString& id, const DbRow& row, const QVariant& address)
{
    // Both contact queries in this file must select the columns read here, and the address is
    // passed in because the caller has already chosen between the two lines.
    plain_pages::EditCustomerArgs a;
    a.id = id;
    a.firstName = row.value(QStringLiteral("first_name")).toString();
    a.lastName = row.value(QStringLiteral("last_name")).toString();
    a.email = row.value(QStringLiteral("email")).toString();
    a.mobile = row.value(QStringLiteral("mobile")).toString();
    a.address = address;
    // A customer without a group gets a null string instead of a converted NULL.
    const QVariant group = row.value(QStringLiteral("customer_group_id"));
    a.customerGroupId = group.isNull() ? QString() : group.toString();
    return a;
}

// `address_line_1`, or `address_line_2` when the first is NULL (the text "null" is kept).
QVariant addressOf(const DbRow& row)
{
    // Only NULL moves on to the second line: NULL and "Flat 4" give "Flat 4", while an empty first
    // line is returned as it is.
    const QVariant line1 = row.value(QStringLiteral("address_line_1"));
    return line1.isNull() ? row.value(QStringLiteral("address_line_2")) : line1;
}

// Counts NULL, the exact text "null" and whitespace as no address. The text form matters because
// the contacts table also stores missing values as words, as the deleted_at = 'null' conditions
// show.
bool isBlankAddress(const QVariant& address)
{
    return address.isNull() || address.toString() == QLatin1String("null") ||
           address.toString().trimmed().isEmpty();
}
} // namespace

// The page is the QObject parent, so this object is deleted with it. That is why methods that
// resume after a wait keep a QPointer to themselves.
HomeActions::HomeActions(HomeShell shell, HomeLife* life, QWidget* page)
    : QObject(page), m_shell(shell), m_life(life), m_page(page)
{
}

QString HomeActions::tag() const
{
    return m_shell == HomeShell::Phone ? QStringLiteral("[HomeScreen] ")
                                       : QStringLiteral("[HomeTab] ");
}

// The two shells keep the current customer in separate static fields; selectCustomer writes the
// same field that is read here.
QString HomeActions::editCustomerId() const
{
    return m_shell == HomeShell::Phone ? HomeScreen::homeCustomerId : HomeTab::tabCustomerId;
}

// Takes a builder, not a finished widget, and hands it to the navigator nearest to the page.
// Without a page nothing is built.
void HomeActions::push(std::function<QWidget*()> build)
{
    if (!m_page) {
        return;
    }
    TabNavigator::nearestNavigator(m_page).push(build);
}

// Writes the flag and then emits changed, so listeners that read it on the signal see the new
// value.
void HomeActions::setFetching(bool on)
{
    if (m_life) {
        m_life->isFetching = on;
        emit m_life->changed();
    }
}

// ---------------------------------------------------------------- the customer

QCoro::Task<void> HomeActions::selectCustomer(Customer customer)
{
    QPointer<HomeActions> self = this;
    // The customer can't be changed while the cart holds items; nothing has been stored yet when
    // this returns.
    if (!LegacyCart::instance().cartItem().isEmpty()) {
        CommonFunctions::toastMsg(QStringLiteral("Please Empty Cart to Select Customer"), m_page);
        co_return;
    }
    // Each shell records name and id in its own fields. The preferences further down are common to
    // both.
    if (m_shell == HomeShell::Phone) {
        HomeScreen::homeCustomerName = customer.name;
        selectedCustomerId = customer.id;
        HomeScreen::homeCustomerId = customer.id;
        HomeScreen::typeAheadController.text = customer.name;
    } else {
        selectedCustomerName = customer.name;
        tabLookupCustomerId = customer.id;
        HomeTab::tabCustomerId = customer.id;
    }
    // The callback is optional; when set, it puts the chosen name into the visible search field.
    if (setFieldText) {
        setFieldText(customer.name);
    }
    CommonFunctions::toastMsg(customer.name + QStringLiteral(" is selected"), m_page);
    PreferenceStore& prefs = platform::preferences();
    // The fields above change at once, while the saved copy follows after these two waits.
    // walkInDefault and addOrEditCustomer decide by customer_name, so name and id must be written
    // together.
    co_await prefs.setString(QStringLiteral("customer_name"), customer.name);
    co_await prefs.setString(QStringLiteral("customer_id"), customer.id);
    // self is tested first because m_life is a member and may be gone with the object. The signal
    // comes last, when both preferences have been written.
    if (self && m_life) {
        emit m_life->changed();
    }
}

// The saved name decides: empty opens the form for a new customer, otherwise the current one is
// edited.
QCoro::Task<void> HomeActions::addOrEditCustomer()
{
    const QString name = prefText(QStringLiteral("customer_name"));
    if (!m_page) {
        co_return;
    }
    if (name.isEmpty()) {
        // Measures the top-level window: 650 and up gets the tablet form, 649 the phone form.
        const bool wide = m_page->window()->width() >= 650;
        push(wide ? &plain_pages::personalDetailsTab : &plain_pages::personalDetails);
        co_return;
    }
    co_await editCustomerRedirect();
}

// Opens the edit form for the shell's current customer, or shows a notice when there is no contact
// to edit.
QCoro::Task<void> HomeActions::editCustomerRedirect()
{
    QPointer<HomeActions> self = this;
    // The key is the id the edit form is handed, so a reset order never edits the last
    // customer under another id.
    const QString id = editCustomerId();
    LocalDB db;
    co_await db.getDB();
    // The id is bound as a parameter, not joined into the text. Rows that are not deleted hold the
    // word 'null' in deleted_at, so an IS NULL test would not match them.
    const QString sql = QStringLiteral(
        "SELECT first_name, last_name, email, mobile, address_line_1, address_line_2, "
        "customer_group_id FROM contacts WHERE id = ? AND deleted_at = 'null'");
    const QVariantList args{id};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!self || !m_page) {
        co_return;
    }
    // A failed query, no matching row and the id "0" all end in the same notice; "0" is refused
    // even if a row carries it.
    if (!rows.ok() || rows.value.isEmpty() || id == QLatin1String("0")) {
        co_await rNotice(m_page,
                         QStringLiteral("Please remove items from the cart before adding a new "
                                        "contact."),
                         QStringLiteral("Action Not Allowed"));
        co_return;
    }
    const DbRow& row = rows.value.first();
    // The arguments are copied out of the row, and the lambda keeps its own copy, so the builder
    // does not depend on the query result staying alive.
    const plain_pages::EditCustomerArgs a = editArgs(id, row, addressOf(row));
    push([a] { return plain_pages::editCustomer(a); });
}

// ---------------------------------------------------------------- service modes and tables

QCoro::Task<void> HomeActions::walkInDefault()
{
    PreferenceStore& prefs = platform::preferences();
    // A customer already saved is left alone; the walk-in contact only fills an empty choice.
    if (!prefText(QStringLiteral("customer_name")).isEmpty()) {
        co_return;
    }
    LocalDB db;
    co_await db.getDB();
    const QString sql = QStringLiteral("SELECT id FROM contacts WHERE name = ?");
    const QVariantList args{kWalkIn};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // Without a walk-in contact in the database the preferences stay empty, so no name is saved
    // without an id.
    if (!rows.ok() || rows.value.isEmpty()) {
        co_return;
    }
    const QString id = rows.value.first().value(QStringLiteral("id")).toString();
    // Only the preferences are set here; the shells' static customer fields keep their values.
    co_await prefs.setString(QStringLiteral("customer_name"), kWalkIn);
    co_await prefs.setString(QStringLiteral("customer_id"), id);
}

QCoro::Task<void> HomeActions::handleServiceModeSelection(int index)
{
    QPointer<HomeActions> self = this;
    // Names and ids are parallel lists, so the index must fit both: with three names and two ids,
    // index 2 is refused.
    if (!m_life || index < 0 || index >= m_life->serviceTypeNames.size() ||
        index >= m_life->serviceTypeIds.size()) {
        co_return;
    }
    const QString name = m_life->serviceTypeNames.at(index);
    const qint64 typeId = m_life->serviceTypeIds.at(index);
    PreferenceStore& prefs = platform::preferences();
    // Modes are told apart by their exact name; another name does nothing, and its type id is not
    // saved.
    if (name == QLatin1String("Dine-in")) {
        co_await prefs.setInt(QStringLiteral("types_of_service_id"), typeId);
        co_await walkInDefault();
        qInfo().noquote() << tag() + QStringLiteral("Dine-in button pressed, checking floor plan...");
        if (!self) {
            co_return;
        }
        const bool exists = co_await checkFloorPlanExists();
        if (!self) {
            co_return;
        }
        qInfo().noquote() << tag() + QStringLiteral("Floor plan check result: ") +
                                 (exists ? QStringLiteral("true") : QStringLiteral("false"));
        // With a floor plan the user goes to its viewer, otherwise to the table selection.
        push(exists ? &plain_pages::floorPlanViewer : &plain_pages::selectTableModule);
    } else if (name == QLatin1String("Take Away")) {
        co_await prefs.setInt(QStringLiteral("types_of_service_id"), typeId);
        co_await walkInDefault();
        if (!self) {
            co_return;
        }
        // Take away needs no table, so the saved page index is simply set to the register.
        co_await prefs.setInt(QStringLiteral("index"), registerIndex());
    } else if (name == QLatin1String("Delivery")) {
        // Unlike the other two modes, delivery does not fall back to the walk-in customer, since
        // dev() needs a chosen one with an address.
        co_await prefs.setInt(QStringLiteral("types_of_service_id"), typeId);
        if (self) {
            co_await dev();
        }
    }
}

// Lets a delivery go on to the register only when the customer has an address; otherwise it asks
// for one and opens the edit form.
QCoro::Task<void> HomeActions::dev()
{
    QPointer<HomeActions> self = this;
    const QString id = editCustomerId();
    // Both "0" and an empty id mean that no customer is chosen. This comes before the fetching
    // flag is raised, so there is nothing to undo.
    if (id == QLatin1String("0") || id.isEmpty()) {
        CommonFunctions::toastMsg(QStringLiteral("Please select customer first."), m_page);
        co_return;
    }
    // Each exit below with the object still alive must lower this flag again, or the page stays in
    // its fetching state.
    setFetching(true);
    LocalDB db;
    // The LEFT JOIN keeps customers without a group, whose group_name is then NULL; an inner join
    // would report them as not found. The id is written as contacts.id because both tables have
    // that column.
    const QString sql = QStringLiteral(
        "SELECT first_name, middle_name, last_name, email, mobile, city, state, country, "
        "address_line_1, address_line_2, dob, customer_group_id, customer_groups.name AS "
        "group_name FROM contacts LEFT JOIN customer_groups ON customer_groups.id = "
        "contacts.customer_group_id WHERE contacts.id = ? AND contacts.deleted_at = 'null'");
    const QVariantList args{id};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!self) {
        co_return;
    }
    if (!rows.ok()) {
        qWarning().noquote() << QStringLiteral("Error in delivery function: ") + rows.error;
        CommonFunctions::toastMsg(
            QStringLiteral("Error checking customer details. Please try again."), m_page);
        setFetching(false);
        co_return;
    }
    if (rows.value.isEmpty()) {
        CommonFunctions::toastMsg(
            QStringLiteral("Customer not found. Please select a valid customer."), m_page);
        setFetching(false);
        co_return;
    }
    const DbRow& row = rows.value.first();
    const QVariant address = addressOf(row);
    // A usable address ends the check: the page index is set to the register and no form opens.
    if (!isBlankAddress(address)) {
        co_await platform::preferences().setInt(QStringLiteral("index"), registerIndex());
        if (self) {
            setFetching(false);
        }
        co_return;
    }
    CommonFunctions::toastMsg(QStringLiteral("Please add customer address first."), m_page);
    setFetching(false);
    // Built before the wait, so the form gets the values that were just checked.
    const plain_pages::EditCustomerArgs a = editArgs(id, row, address);
    // The flag is already lowered here, so the page is not shown as fetching during the short wait
    // before the form opens.
    co_await platform::clock().sleep(kEditFormDelay);
    if (self) {
        push([a] { return plain_pages::editCustomer(a); });
    }
}

// Tells whether a floor plan exists, from the server or from the saved copy. Without a token or
// business id, or when the server's answer is unusable or empty, the saved copy decides. A refused
// address or a request without an answer gives false and does not consult that copy.
QCoro::Task<bool> HomeActions::checkFloorPlanExists()
{
    // The shell is copied to a local, and the code after the wait uses only locals, so it needs no
    // QPointer check.
    const bool phone = m_shell == HomeShell::Phone;
    const QString phoneTag = QStringLiteral("[HomeScreen] ");
    if (phone) {
        qInfo().noquote() << phoneTag + QStringLiteral("_checkFloorPlanExists called");
    }
    PreferenceStore& prefs = platform::preferences();
    const std::optional<QString> token = SecureAuthHelper::memoryToken();
    const std::optional<qint64> bid = prefs.getInt(QStringLiteral("bid"));
    if (phone) {
        // Logs only whether a token is present, not its value.
        qInfo().noquote() << phoneTag + QStringLiteral("Auth: ") +
                                 (token && !token->isEmpty() ? QStringLiteral("present")
                                                             : QStringLiteral("null")) +
                                 QStringLiteral(", BusinessId: ") +
                                 (bid ? QString::number(*bid) : QStringLiteral("null"));
    }
    // Captures by reference, which holds because it is called only inside this coroutine, whose
    // frame keeps the locals alive.
    const auto localCopy = [&]() {
        const QString tables = prefs.getString(QStringLiteral("floor_plan_tables")).value_or(QString());
        const QString elements =
            prefs.getString(QStringLiteral("floor_plan_elements")).value_or(QString());
        // Either tables or elements is enough, so a plan with walls but no tables yet still
        // counts.
        const bool has = !tables.isEmpty() || !elements.isEmpty();
        if (phone) {
            qInfo().noquote() << phoneTag + QStringLiteral("Local storage check:");
            qInfo().noquote() << phoneTag + QStringLiteral("- floor_plan_tables: ") +
                                     QString::number(tables.size()) + QStringLiteral(" chars");
            qInfo().noquote() << phoneTag + QStringLiteral("- floor_plan_elements: ") +
                                     QString::number(elements.size()) + QStringLiteral(" chars");
            qInfo().noquote() << phoneTag + QStringLiteral("Has local floor plan data: ") +
                                     (has ? QStringLiteral("true") : QStringLiteral("false"));
        }
        return has;
    };
    // The request needs both values, so it is not tried without them.
    if (!token || token->isEmpty() || !bid) {
        co_return localCopy();
    }
    // The phone asks by business only, while the tablet adds its location, 0 when unset: business
    // 7 and location 3 give floor-plan?business_id=7&location_id=3.
    QString path = QStringLiteral("floor-plan?business_id=%1").arg(*bid);
    if (!phone) {
        const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
        path += QStringLiteral("&location_id=%1").arg(location);
    }
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(UrlController().baseUrl + path);
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Authorization"), token->toUtf8()}};
    // The credential goes only to a safe address; anything else is a failed request.
    if (!BooksServer::isSafeAddress(call.url)) {
        if (phone) {
            qInfo().noquote() << phoneTag + QStringLiteral("Error checking floor plan: ") +
                                     QStringLiteral("the backend address is not secure");
        }
        co_return false;
    }
    // The token was read before this wait and stays the one sent, even if the session changes
    // meanwhile.
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kFloorPlanLimit);
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        if (phone) {
            const QString why = a.outcome == HttpAnswer::Outcome::TimedOut
                                    ? QStringLiteral("no answer within 20 s")
                                    : a.error;
            qInfo().noquote() << phoneTag + QStringLiteral("Error checking floor plan: ") + why;
        }
        co_return false;
    }
    if (phone) {
        qInfo().noquote() << QStringLiteral("[HomeServer] Server response status: ") +
                                 QString::number(a.status);
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &parseError);
    // A body that is not JSON says nothing about the plan, so the saved copy is used whatever the
    // status.
    if (parseError.error != QJsonParseError::NoError) {
        if (phone) {
            qInfo().noquote()
                << phoneTag +
                       QStringLiteral("Server returned non-JSON response (likely HTML error page)");
        }
        co_return localCopy();
    }
    if (a.status == 200 && doc.isObject()) {
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        // Absent, null, [], {} and "" all mean no plan. Other values count as present, even a
        // number such as 0.
        const bool present = !data.isUndefined() && !data.isNull() &&
                             !(data.isArray() && data.toArray().isEmpty()) &&
                             !(data.isObject() && data.toObject().isEmpty()) &&
                             !(data.isString() && data.toString().isEmpty());
        if (phone && data.isArray()) {
            qInfo().noquote() << phoneTag + QStringLiteral("Server response: ") +
                                     QString::number(data.toArray().size()) +
                                     QStringLiteral(" floor plans found");
        }
        if (present) {
            if (phone) {
                qInfo().noquote()
                    << phoneTag + QStringLiteral("Server has floor plan data - returning true");
            }
            co_return true;
        }
    }
    // Covers JSON with another status, a body that is not an object, and a 200 with empty data: a
    // plan saved on the device still counts in these cases.
    co_return localCopy();
}

// Makes the same page choice as the dine-in mode, but stores no service type and sets no default
// customer.
QCoro::Task<void> HomeActions::navigateToTables()
{
    QPointer<HomeActions> self = this;
    const bool phone = m_shell == HomeShell::Phone;
    if (phone) {
        qInfo().noquote() << QStringLiteral(
            "[HomeScreen] View Tables button pressed, checking floor plan...");
    }
    const bool exists = co_await checkFloorPlanExists();
    // push() uses members, so the object must still exist after the server check.
    if (!self) {
        co_return;
    }
    if (phone) {
        qInfo().noquote() << QStringLiteral("[HomeScreen] Floor plan check result: ") +
                                 (exists ? QStringLiteral("true") : QStringLiteral("false"));
    }
    push(exists ? &plain_pages::floorPlanViewer : &plain_pages::selectTableModule);
}

// ---------------------------------------------------------------- new sale

QCoro::Task<void> HomeActions::startRetailSale()
{
    // Read before the waits, so the last line needs no member of an object that may be gone by
    // then.
    const int index = registerIndex();
    // Runs before the index is written, so a customer default is in place, where one can be found,
    // when the register page is selected.
    co_await walkInDefault();
    co_await platform::preferences().setInt(QStringLiteral("index"), index);
}
