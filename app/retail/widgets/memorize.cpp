#include "retail/widgets/memorize.h"

namespace memorize {

QCoro::Task<bool> memorizeForm(QPointer<QWidget>, QString, qint64, QString)
{
    co_return false;
}

} // namespace memorize
