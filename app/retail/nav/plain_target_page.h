#pragma once

#include <QString>

class QWidget;

// A plain page that only names what a row would open, for targets whose screens are not in place
// yet. It opens as a window of its own beside `context` and closes with Escape or its button.
// The page's object name is "plain-target-page"; the returned widget deletes itself on close.
QWidget* showPlainTargetPage(QWidget* context, const QString& title, const QString& line);
