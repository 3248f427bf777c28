/*
 * Delegates to app::main, so changes to that start apply here too.
 */
#include "main_kavrobooks.h"

#include "main.h"

namespace app {

QCoro::Task<void> mainKavrobooks(QStringList args, AppView& view)
{
    co_await app::main(std::move(args), view);
}

} // namespace app
