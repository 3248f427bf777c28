#pragma once

#include <QByteArray>

namespace customer_display {

// The display page: one HTML document with its style and script inside (UTF-8).
const QByteArray& pageHtml();

} // namespace customer_display
