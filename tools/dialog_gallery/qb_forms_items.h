#pragma once

#include <QString>

// "Item lines": the item grid of the classic forms with two lines and a search's results open,
// saved as qb_item_lines.png. Answers the number of pictures that failed.
int renderQbItemLines(const QString& folder);
