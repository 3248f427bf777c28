#pragma once

#include <QColor>
#include <QIcon>
#include <QStringList>

// The icons the program ships as SVG files under the assets' "icons/" folder. Drawings use
// "currentColor", which takes the colour asked for.
namespace asset_icons {

// Every icon name the program shows; each must load.
QStringList shippedNames();
// The icon `name` ("person" for icons/person.svg) in `colour`, `side` pixels square (and twice
// that for high-density screens). A null icon, with a warning, when the file is missing or not a
// valid drawing.
QIcon icon(const QString& name, const QColor& colour, int side = 24);

} // namespace asset_icons
