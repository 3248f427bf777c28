/*
 * Reads the business's locations from the local database into a snapshot, and holds the one
 * permitted location, or all of them, that the back office is showing. A snapshot is a plain
 * value, built afresh by each load, and falls back to generated names for unknown ids. The scope
 * is a single shared object: its load fills the list once per business and settles the choice,
 * select changes and stores that choice, and reset forgets both the list and the choice in memory.
 * Listeners hear of a change through the changed signal, sent after the new values are in place.
 */
#include "retail/services/retail_locations.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>

namespace {

// The parts of a one-line address, in order.
const QStringList kAddressParts{QStringLiteral("landmark"), QStringLiteral("city"),
                                QStringLiteral("state"), QStringLiteral("zip_code"),
                                QStringLiteral("country")};

// The trim comes before the comparison, so " null " also becomes an empty string. Callers then
// need only one test for a value that is not there.
QString cleaned(const QVariant& v)
{
    if (v.isNull()) {
        return QString();
    }
    const QString t = v.toString().trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

RetailLocationScope*& scopeInstance()
{
    static RetailLocationScope* p = nullptr;
    return p;
}

// Initialising this constant registers the hook at program start. A platform reset deletes the
// scope and clears the pointer, so the next instance() call builds a new one; references taken
// earlier must not be kept across a reset.
const bool scopeResetHook = [] {
    platform::onReset([] {
        delete scopeInstance();
        scopeInstance() = nullptr;
    });
    return true;
}();

} // namespace

QCoro::Task<RetailLocations> RetailLocations::load()
{
    RetailLocations out;
    const PreferenceStore& prefs = platform::preferences();
    out.tillLocationId = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT id, name, landmark, city, state, country, zip_code, mobile, email FROM "
        "business_locations WHERE business_id = ? AND (deleted_at IS NULL OR deleted_at = "
        "'null') ORDER BY name");
    const QVariantList args{bid};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // A failed read still returns the till's location id, with the maps empty, so nameOf answers
    // with its "Location 7" form.
    if (r.failed || !r.error.isEmpty()) {
        co_return out;
    }
    for (const DbRow& row : r.value) {
        bool ok = false;
        const qint64 id = row.value(QStringLiteral("id")).toString().toLongLong(&ok);
        if (!ok) {
            continue;
        }
        out.names.insert(id, cleaned(row.value(QStringLiteral("name"))));
        // Blank parts are left out before joining, so no stray commas appear: city "Leeds", no
        // state and zip "LS1" give "Leeds, LS1".
        QStringList parts;
        for (const QString& key : kAddressParts) {
            const QString part = cleaned(row.value(key));
            if (!part.isEmpty()) {
                parts.append(part);
            }
        }
        out.addresses.insert(id, parts.join(QStringLiteral(", ")));
        out.contactDetails.insert(id, {cleaned(row.value(QStringLiteral("email"))),
                                       cleaned(row.value(QStringLiteral("mobile")))});
    }
    co_return out;
}

QString RetailLocations::nameOf(std::optional<qint64> id) const
{
    if (!id) {
        return QString();
    }
    // The test is for the key, not for a filled name: a known location with a blank name gives an
    // empty string, and only an unknown id gets the generated text.
    if (names.contains(*id)) {
        return names.value(*id);
    }
    return QStringLiteral("Location ") + QString::number(*id);
}

RetailLocationScope& RetailLocationScope::instance()
{
    if (!scopeInstance()) {
        scopeInstance() = new RetailLocationScope();
    }
    return *scopeInstance();
}

bool RetailLocationScope::offers(qint64 id) const
{
    return std::any_of(m_locations.begin(), m_locations.end(),
                       [id](const PermittedLocation& l) { return l.id == id; });
}

QCoro::Task<void> RetailLocationScope::load()
{
    // The platform reset can delete this object while load is suspended; the guarded pointer lets
    // the code notice before it touches a member again.
    QPointer<RetailLocationScope> self(this);
    const PreferenceStore& prefs = platform::preferences();
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    if (m_loaded && m_loadedBusinessId == bid) {
        co_return;
    }
    // Another business's list and choice must go before the first suspension, or they would stay
    // visible while the new ones are read.
    if (m_loaded) {
        PermittedLocations::clear();
        m_locations.clear();
        m_selectedId = kAll;
    }
    // Set before the awaits so that a second call for the same business returns at once. For that
    // reason loaded() can be true while the list is still empty.
    m_loaded = true;
    m_loadedBusinessId = bid;
    const QList<PermittedLocation> offered = co_await PermittedLocations::all();
    const qint64 home = co_await PermittedLocations::homeLocationId();
    // The answer is dropped when the object is gone, a later load took over for another business,
    // or reset ran in the meantime.
    if (!self || m_loadedBusinessId != bid || !m_loaded) {
        co_return;
    }
    m_locations = offered;
    const std::optional<qint64> saved = prefs.getInt(kChoiceKey);
    const auto onlyOrAll = [this] {
        return m_locations.size() == 1 ? m_locations.first().id : kAll;
    };
    if (saved) {
        // A stored id counts only while it is still offered. With 7 stored, an offer of just 3
        // selects 3, and an offer of 3 and 4 selects -1.
        m_selectedId = (*saved == kAll || offers(*saved)) ? *saved : onlyOrAll();
    } else {
        m_selectedId = offers(home) ? home : onlyOrAll();
    }
    emit changed();
}

QCoro::Task<void> RetailLocationScope::select(qint64 id)
{
    if (id != kAll && !offers(id)) {
        co_return;
    }
    if (id == m_selectedId) {
        co_return;
    }
    m_selectedId = id;
    // Listeners are told before the write is awaited, so the display does not wait for storage.
    emit changed();
    const bool saved = co_await platform::preferences().setInt(kChoiceKey, id);
    (void)saved; // the choice holds for this run even when it could not be kept
}

// The stored preference is left alone, so the next load can restore the same choice.
void RetailLocationScope::reset()
{
    m_locations.clear();
    m_selectedId = kAll;
    m_loaded = false;
    m_loadedBusinessId = 0;
    PermittedLocations::clear();
    emit changed();
}

std::optional<PermittedLocation> RetailLocationScope::selected() const
{
    for (const PermittedLocation& l : m_locations) {
        if (l.id == m_selectedId) {
            return l;
        }
    }
    return std::nullopt;
}

QString RetailLocationScope::label() const
{
    if (m_selectedId == kAll) {
        return QStringLiteral("All locations");
    }
    const std::optional<PermittedLocation> s = selected();
    return s ? s->name : QStringLiteral("This location");
}

std::optional<qint64> RetailLocationScope::apiLocationId() const
{
    if (m_selectedId == kAll) {
        return std::nullopt;
    }
    return m_selectedId;
}
