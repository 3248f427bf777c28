#pragma once

#include <QJsonObject>

namespace books {

// A sale as the books read it back: a sale kept in the form it was posted (its `products`) also
// carries them as `sell_lines`, in the stored lines' key names. A sale that has `sell_lines`
// is answered as it is.
QJsonObject withSellLines(const QJsonObject& sale);

} // namespace books
