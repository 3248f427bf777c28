#pragma once

#include <QCoroTask>
#include <QStringList>

class AppView;

namespace app {

// The entry the books edition's program runs: forwards its arguments to main unchanged.
QCoro::Task<void> mainKavrobooks(QStringList args, AppView& view);

} // namespace app
