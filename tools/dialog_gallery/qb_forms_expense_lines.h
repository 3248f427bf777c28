#pragma once

#include <QString>

// "Expense lines": the expense grid of a cheque with a few lines (a tax-included line, a billable
// line with its customer, a net line and the blank line), saved as qb_expense_lines.png. Answers
// the number of pictures that failed.
int renderQbExpenseLines(const QString& folder);
