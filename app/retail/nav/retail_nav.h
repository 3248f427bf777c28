#pragma once

#include <QList>
#include <QString>

#include <optional>

// The thirteen back-office modules, in bar order. A module's name ("sales") is its identifier in
// rights, window ids and help keys.
enum class RetailModule {
    dashboard,
    sales,
    purchases,
    inventory,
    transfers,
    payments,
    contacts,
    reports,
    accounting,
    payroll,
    forecast,
    edi,
    amazon,
};

const QList<RetailModule>& retailModules();
QString retailModuleName(RetailModule module);
QString retailModuleLabel(RetailModule module);
// The module with that exact name, if any.
std::optional<RetailModule> retailModuleByName(const QString& name);
