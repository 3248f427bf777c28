/*
 * Keeps four yes/no flags about outside links in memory, each backed by a preference. Loading
 * copies the stored values into memory, and the plain getters read memory only, so they say false
 * until a load or a change has run. Recording and refreshing both go through one helper that
 * writes only when the value differs and reports whether it did.
 */
#include "retail/services/books_links.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"

#include <QJsonArray>

namespace {

struct Flags {
    bool sps = false;
    bool practice = false;
    bool firmLinks = false;
};

Flags& flags()
{
    static ResetValue<Flags> f(Flags{});
    return *f;
}

bool storedFlag(const QString& key)
{
    return platform::preferences().getBool(key).value_or(false);
}

// Keeps a changed flag in memory and in its preference; true when it changed.
QCoro::Task<bool> keep(bool& inMemory, QString key, bool value)
{
    if (inMemory == value) {
        co_return false;
    }
    // Set before the await, so readers see the new value while the preference is still being
    // written. The reference must outlive the suspension; the callers pass members of static
    // objects.
    inMemory = value;
    co_await platform::preferences().setBool(key, value);
    co_return true;
}

} // namespace

AmazonAccess& AmazonAccess::instance()
{
    static AmazonAccess access;
    // A static initialiser runs once, so the reset hook is registered a single time however often
    // instance() is called. The reset clears the flag without emitting changes.
    static const bool hooked = [] {
        platform::onReset([] { access.m_connected = false; });
        return true;
    }();
    (void)hooked;
    return access;
}

QCoro::Task<void> AmazonAccess::load()
{
    instance().m_connected = storedFlag(kKey);
    co_return;
}

bool AmazonAccess::connected() { return instance().m_connected; }

QCoro::Task<bool> AmazonAccess::record(bool connected)
{
    AmazonAccess& a = instance();
    const bool changed = co_await keep(a.m_connected, kKey, connected);
    if (changed) {
        emit a.changes();
    }
    co_return changed;
}

QCoro::Task<void> EdiAccess::load()
{
    flags().sps = storedFlag(kKey);
    co_return;
}

bool EdiAccess::connected() { return flags().sps; }

QCoro::Task<bool> EdiAccess::record(bool connected)
{
    return keep(flags().sps, kKey, connected);
}

QCoro::Task<void> FirmAccess::load()
{
    flags().practice = storedFlag(kPracticeKey);
    flags().firmLinks = storedFlag(kLinksKey);
    co_return;
}

bool FirmAccess::isPractice() { return flags().practice; }
bool FirmAccess::hasFirmLinks() { return flags().firmLinks; }

QCoro::Task<bool> FirmAccess::refresh()
{
    RetailApi& api = RetailApi::instance();
    const auto dashboard = co_await api.firmDashboard();
    const auto firms = co_await api.myFirms();
    bool changed = false;
    // Each reply is judged by itself: if only one request succeeds, its flag is updated and the
    // other keeps its value.
    if (dashboard.ok()) {
        const QJsonValue firm = dashboard.data()->value(QStringLiteral("firm"));
        const bool practice = firm.isObject() && !firm.toObject().isEmpty();
        const bool practiceChanged = co_await keep(flags().practice, kPracticeKey, practice);
        changed = changed || practiceChanged;
    }
    if (firms.ok()) {
        const QJsonValue links = firms.data()->value(QStringLiteral("links"));
        const bool linked = links.isArray() && !links.toArray().isEmpty();
        const bool linksChanged = co_await keep(flags().firmLinks, kLinksKey, linked);
        changed = changed || linksChanged;
    }
    co_return changed;
}
