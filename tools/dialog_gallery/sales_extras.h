#pragma once

#include <QString>

// "Sales document editor": the bill discounts (a percentage with its preview, an amount that
// takes the whole invoice, a field that does not read) and the job and class questions. Answers
// the number of pictures that failed.
int renderSalesExtras(const QString& folder);
