#pragma once

#include <QCoroTask>
#include <QStringList>

class AppView;

namespace app {

// The app's entry, run once per window: with no arguments in the main window, where it starts
// the till's services in order and then shows the root view; with "multi_window", the window
// id and a JSON text in a second window, where it only shows that window's app.
QCoro::Task<void> main(QStringList args, AppView& view);

} // namespace app
