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

class QWidget;

// The back-office navigation state of one workspace (the shell's navigation builds it).
class RetailNavState {
public:
    virtual ~RetailNavState() = default;
    // One step back: the top drill page, else the return point, else the previous module and
    // sub-tab; whether it moved.
    virtual bool back() = 0;
};

// Finds the navigation state of the workspace around a widget.
class RetailNavScope {
public:
    // Marks `workspace` as holding `state` (which must outlive the workspace's use of it).
    static void attach(QWidget* workspace, RetailNavState* state);
    static RetailNavState* maybeOf(const QWidget* context);
};
