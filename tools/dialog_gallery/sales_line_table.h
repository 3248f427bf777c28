#pragma once

#include <QString>

// "Sales document editor": the return question of a saved line removed in a correction, over a
// back-office page, saved as sales_return_disposition.png.
int renderSalesReturnDisposition(const QString& folder);
