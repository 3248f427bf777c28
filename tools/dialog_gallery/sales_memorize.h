#pragma once

#include <QString>

// "Sales document editor": the Memorize dialog for a saved invoice over a back-office page,
// saved as sales_memorize.png.
int renderSalesMemorize(const QString& folder);
