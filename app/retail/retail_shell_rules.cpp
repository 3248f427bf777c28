/*
 * Turns a fixed set of facts about the user and the company into answers on what the shell shows.
 * Two separate tests meet in visibleSubTabs: the rights must allow viewing a sub-tab, and the
 * company's setup must make it apply. landingSubTab and hiddenModules build on that list, while
 * moduleVisible reads only the two module sets held in the facts. Nothing here changes the facts,
 * so new rights or links need a new rules object.
 */
#include "retail/retail_shell_rules.h"

#include "retail/services/books_permissions.h"

#include <QHash>
#include <QVariant>

QString booksSubTabRightsId(RetailModule module, const QString& subTab)
{
    return BooksPerm::subTabId(module, subTab);
}

QStringList retailSubTabIdsOf(RetailModule module)
{
    QStringList ids;
    for (const RetailSubTab& tab : retailSubTabsOf(module)) {
        ids.append(tab.id);
    }
    return ids;
}

bool RetailShellRules::tabApplies(RetailModule module, const QString& subTab) const
{
    const RetailShellFacts& f = m_facts;
    const auto is = [&](RetailModule m, std::initializer_list<const char*> ids) {
        if (module != m) {
            return false;
        }
        for (const char* id : ids) {
            if (subTab == QLatin1String(id)) {
                return true;
            }
        }
        return false;
    };
    if (is(RetailModule::inventory, {"assemblies"})
        || is(RetailModule::accounting, {"classes", "billables", "registers"})
        || is(RetailModule::dashboard, {"home"})) {
        return f.businessHasBooks;
    }
    if (is(RetailModule::dashboard, {"setup_wizard"})) {
        return true;
    }
    if (is(RetailModule::purchases, {"bills_inbox"})) {
        // Logins without governed rights see the inbox; governed ones need the view right named
        // here, on top of the sub-tab's own.
        return !f.grants.governed() || f.grants.canView(QStringLiteral("ilvy.chat"));
    }
    if (is(RetailModule::sales, {"new_estimate"})) {
        return true;
    }
    if (is(RetailModule::dashboard, {"clients"})) {
        return f.firmLinks || f.businessHasBooks;
    }
    if (is(RetailModule::forecast, {"fba_shipping"})) {
        return f.amazonConnected;
    }
    if (module == RetailModule::amazon) {
        // Settings stays reachable without a connection; the module's other sub-tabs wait for one.
        return f.amazonConnected || subTab == QLatin1String("settings");
    }
    if (is(RetailModule::payroll, {"pier", "roe", "levies"})) {
        // The code is normalised first, so " us " hides these three. An empty code is not "US" and
        // leaves them applying.
        return f.countryCode.trimmed().toUpper() != QLatin1String("US");
    }
    return true;
}

bool RetailShellRules::subTabVisible(RetailModule module, const QString& subTab) const
{
    return m_facts.grants.canView(booksSubTabRightsId(module, subTab));
}

QStringList RetailShellRules::visibleSubTabs(RetailModule module) const
{
    QStringList out;
    // Calling an empty std::function would throw. With no list each module has no visible
    // sub-tabs, so hiddenModules() reports them all.
    if (!m_facts.subTabsOf) {
        return out;
    }
    for (const QString& id : m_facts.subTabsOf(module)) {
        if (subTabVisible(module, id) && tabApplies(module, id)) {
            out.append(id);
        }
    }
    return out;
}

bool RetailShellRules::moduleVisible(RetailModule module) const
{
    // This reads the hidden set in the facts and does not call hiddenModules(); whoever fills the
    // facts has to put that result in.
    return !m_facts.unavailable.contains(module) && !m_facts.hidden.contains(module);
}

QList<RetailModule> RetailShellRules::visibleModules() const
{
    QList<RetailModule> out;
    for (RetailModule m : retailModules()) {
        if (moduleVisible(m)) {
            out.append(m);
        }
    }
    return out;
}

std::optional<QString> RetailShellRules::landingSubTab(RetailModule module) const
{
    const QStringList visible = visibleSubTabs(module);
    if (visible.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& id : visible) {
        // If the first visible sub-tab is view-only and the second can be acted on, the second is
        // chosen.
        if (m_facts.grants.canAct(booksSubTabRightsId(module, id))) {
            return id;
        }
    }
    return visible.first();
}

QSet<RetailModule> RetailShellRules::hiddenModules() const
{
    QSet<RetailModule> out;
    for (RetailModule m : retailModules()) {
        if (!m_facts.grants.canView(retailModuleName(m)) || visibleSubTabs(m).isEmpty()) {
            out.insert(m);
        }
    }
    return out;
}

QSet<QString> RetailShellRules::booksWarmUpIds() const
{
    QSet<QString> out;
    if (!moduleVisible(RetailModule::accounting)) {
        return out;
    }
    for (const char* raw : {"balance_sheet", "profit_loss", "trial_balance", "coa", "banking"}) {
        const QString id = QLatin1String(raw);
        const QString rightsId = booksSubTabRightsId(RetailModule::accounting, id);
        const BooksGrants& g = m_facts.grants;
        // Locked means the user may view the screen but not act on it. allowAll is tested first
        // and rules the lock out.
        const bool locked = !g.allowAll && g.canView(rightsId) && !g.canAct(rightsId);
        if (subTabVisible(RetailModule::accounting, id) && !locked) {
            out.insert(id);
        }
    }
    return out;
}

bool retailEditionHasBooks(const QString& appType)
{
    const QString t = appType.trimmed();
    return t.compare(QLatin1String("KavroBooks"), Qt::CaseInsensitive) == 0
           || t.compare(QLatin1String("Both"), Qt::CaseInsensitive) == 0;
}

std::optional<int> retailFiscalStartMonth(const QVariant& stored)
{
    if (!stored.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const int month = stored.toInt(&ok);
    // A stored "4" converts to 4, while "April" fails the conversion and 0 or 13 fail the range,
    // giving no month.
    if (!ok || month < 1 || month > 12) {
        return std::nullopt;
    }
    return month;
}
