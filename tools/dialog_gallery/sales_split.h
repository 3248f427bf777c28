#pragma once

#include <QString>

// "Sales document editor": the split payment dialog as opened, and with a cash leg and a card leg
// taken. Answers the number of pictures that failed.
int renderSalesSplit(const QString& folder);
