#pragma once

#include <QCoroTask>
#include <QString>

// The side menu's database actions.
namespace main_drawer {

// Closes the company database and writes the empty reference database of the app's assets over
// the file at `path` when it exists. The next open starts from the empty copy. Gives the error
// text, empty when done.
QCoro::Task<QString> clearLocalDB(QString path);

} // namespace main_drawer
