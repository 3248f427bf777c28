#pragma once

class MainDrawer;

// The side menu's "Add/Edit Printer": opens the printer setup screen after the register right
// `pos.printer_setup` (or a manager's approval).
void addPrinterSetupEntry(MainDrawer& drawer);
