#include "retail/nav/retail_nav.h"

#include <QVariant>
#include <QWidget>

namespace {

struct RetailModuleInfo {
    RetailModule module;
    const char* name;
    const char* label;
};

constexpr RetailModuleInfo kRetailModuleTable[] = {
    {RetailModule::dashboard, "dashboard", "Dashboard"},
    {RetailModule::sales, "sales", "Sales"},
    {RetailModule::purchases, "purchases", "Purchases"},
    {RetailModule::inventory, "inventory", "Inventory"},
    {RetailModule::transfers, "transfers", "Transfers"},
    {RetailModule::payments, "payments", "Payments"},
    {RetailModule::contacts, "contacts", "Contacts"},
    {RetailModule::reports, "reports", "Reports"},
    {RetailModule::accounting, "accounting", "Accounting"},
    {RetailModule::payroll, "payroll", "Payroll"},
    {RetailModule::forecast, "forecast", "Forecast"},
    {RetailModule::edi, "edi", "EDI"},
    {RetailModule::amazon, "amazon", "Amazon"},
};

const RetailModuleInfo& retailModuleInfo(RetailModule module)
{
    return kRetailModuleTable[static_cast<int>(module)];
}

} // namespace

const QList<RetailModule>& retailModules()
{
    static const QList<RetailModule> all = [] {
        QList<RetailModule> out;
        for (const RetailModuleInfo& info : kRetailModuleTable) {
            out << info.module;
        }
        return out;
    }();
    return all;
}

QString retailModuleName(RetailModule module)
{
    return QString::fromLatin1(retailModuleInfo(module).name);
}

QString retailModuleLabel(RetailModule module)
{
    return QString::fromLatin1(retailModuleInfo(module).label);
}

std::optional<RetailModule> retailModuleByName(const QString& name)
{
    for (const RetailModuleInfo& info : kRetailModuleTable) {
        if (name == QLatin1String(info.name)) {
            return info.module;
        }
    }
    return std::nullopt;
}

namespace {
const char* const kNavStateProperty = "kbRetailNavState";
}

void RetailNavScope::attach(QWidget* workspace, RetailNavState* state)
{
    if (workspace) {
        workspace->setProperty(kNavStateProperty, QVariant::fromValue(static_cast<void*>(state)));
    }
}

RetailNavState* RetailNavScope::maybeOf(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kNavStateProperty);
        if (v.isValid()) {
            if (auto* state = static_cast<RetailNavState*>(v.value<void*>())) {
                return state;
            }
        }
    }
    return nullptr;
}
