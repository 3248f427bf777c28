#pragma once

#include <QList>
#include <QString>

class QWidget;
class RAlertDialog;

// The back office's dialog frame: an icon and a bold title, a scrollable content of a fixed
// width and a row of actions, on the kit's alert dialog.
namespace AdminDialog {

// `content` is shown `width` points wide; the frame owns every widget passed in.
RAlertDialog* build(QWidget* title, QWidget* content, const QList<QWidget*>& actions,
                    int width = 480);

// A title row: the glyph in the theme's primary colour, then the text in bold.
QWidget* titleRow(const QString& glyph, const QString& text);

// Empties a redrawn part: its widgets go later, as one of its buttons may be running its action.
void clear(QWidget* host);

} // namespace AdminDialog
