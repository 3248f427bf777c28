#pragma once

// What the back-office shell lets this user in this company see: which sub-tabs apply, which
// modules and sub-tabs are visible and where a module lands. Plain values in, answers out; the
// shell fills the facts from the rights, the preferences and the link checks.

#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The rights id of a sub-tab: the module's name, "." and the sub-tab id after the aliases of
// sub-tabs that are another view of a sibling ("edit_invoice" shares "new_invoice"'s right).
QString booksSubTabRightsId(RetailModule module, const QString& subTab);
// The ids of a module's sub-tabs in table order.
QStringList retailSubTabIdsOf(RetailModule module);

struct RetailShellFacts {
    // The company's edition includes the books side.
    bool businessHasBooks = false;
    // The signed-in login is linked to accountant firms.
    bool firmLinks = false;
    bool amazonConnected = false;
    // The books country's code ("CA", "US").
    QString countryCode = QStringLiteral("CA");
    BooksGrants grants = BooksGrants::nothing();
    // Modules this user may not see in this company.
    QSet<RetailModule> hidden;
    // Connectable modules not (yet) available.
    QSet<RetailModule> unavailable{RetailModule::amazon, RetailModule::edi};
    // The sub-tab ids of a module in table order.
    std::function<QStringList(RetailModule)> subTabsOf;
};

class RetailShellRules {
public:
    explicit RetailShellRules(RetailShellFacts facts) : m_facts(std::move(facts)) {}
    const RetailShellFacts& facts() const { return m_facts; }

    bool tabApplies(RetailModule module, const QString& subTab) const;
    bool subTabVisible(RetailModule module, const QString& subTab) const;
    // The sub-tabs the user may view that apply, in table order.
    QStringList visibleSubTabs(RetailModule module) const;
    // Not unavailable and not hidden, in bar order.
    QList<RetailModule> visibleModules() const;
    bool moduleVisible(RetailModule module) const;
    // The first visible sub-tab the user may act on, else the first visible one.
    std::optional<QString> landingSubTab(RetailModule module) const;
    // The modules hidden from this user: not viewable, or without a visible sub-tab.
    QSet<RetailModule> hiddenModules() const;
    // Of the accounting screens the books warm-up fetches, those viewable and not locked (none
    // when accounting is not visible).
    QSet<QString> booksWarmUpIds() const;

private:
    RetailShellFacts m_facts;
};

// The edition preference `business_app_type` names a books edition ("KavroBooks" or "Both",
// trimmed, any case).
bool retailEditionHasBooks(const QString& appType);
// A stored fiscal-year start month when it is one of 1 to 12.
std::optional<int> retailFiscalStartMonth(const QVariant& stored);
