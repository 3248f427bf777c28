/*
 * Adds one entry to the side menu whose action opens the printer setup for the menu's parent
 * widget.
 */
#include "drawer/printer_setup_entry.h"

#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/printer_list.h"
#include "drawer/main_drawer.h"

#include <QPointer>

void addPrinterSetupEntry(MainDrawer& drawer)
{
    // A QPointer, so an entry chosen after the parent is gone passes null instead of a dangling
    // pointer.
    QPointer<QWidget> page = drawer.parentWidget();
    drawer.addEntry(QStringLiteral("addEditPrinter"), QStringLiteral("Add/Edit Printer"),
                    QStringLiteral("print"), [page] {
                        diagnostics::safeRun([page] { return openPrinterSetup(page); });
                    });
}
