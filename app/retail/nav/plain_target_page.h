#pragma once

#include <QString>

class QWidget;
class RetailNavState;

// A plain page that only names what a row would open, for targets whose screens are not in place
// yet. With a navigation state it opens as that state's drill page (Back or Escape leave it, and
// the function answers null); without one it opens as a window of its own beside `context` that
// closes with Escape or its button. The page's object name is "plain-target-page"; a window page
// deletes itself on close.
QWidget* showPlainTargetPage(QWidget* context, const QString& title, const QString& line,
                             RetailNavState* nav = nullptr);
