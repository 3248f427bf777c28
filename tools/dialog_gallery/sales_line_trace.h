#pragma once

#include <QString>

// "Sales document editor": a line's class dialog and the serial field in each of its looks over a
// back-office page, saved as sales_line_class.png and sales_serial_fields.png.
int renderSalesLineTrace(const QString& folder);
