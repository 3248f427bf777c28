#pragma once

#include <QString>

// "Sales document editor": the card surcharge dialog, as opened and after a refused percentage.
// Answers the number of pictures that failed.
int renderSalesCharge(const QString& folder);
