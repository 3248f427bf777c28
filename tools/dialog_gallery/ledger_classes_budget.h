#pragma once

#include <QString>

// The classes screen with its class form, and budget versus actual with its budget-year dialog,
// each screen at desktop width and at phone width (390 px), read from the books stand-in:
// ledger_classes.png, ledger_classes_phone.png, ledger_class_form.png, ledger_budget.png,
// ledger_budget_phone.png and ledger_budget_year.png.
int renderLedgerClassesBudget(const QString& folder);
