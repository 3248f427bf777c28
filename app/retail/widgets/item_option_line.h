#pragma once

#include <QJsonObject>
#include <QString>

// The one line under each item an item search finds: SKU, stock here and in all, and the cost
// (purchase forms) or price (sales forms), joined with "   ·   ".
QString itemOptionLine(const QJsonObject& row, bool purchase);

// The select-list fragment the item searches add over `variations v`: both prices, `qty_all`
// (every location) and `qty_here` (the given location). The location is an integer and enters
// the fragment as digits only.
QString itemOptionColumns(qint64 locationId);
// The same fragment with the location left as one "?" for the caller to bind.
QString itemOptionColumnsBound();
