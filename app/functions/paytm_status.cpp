/*
 * Keeps one shared timer slot, null at first, that callers change through the reference.
 */
#include "functions/paytm_status.h"

namespace paytm {

QPointer<QTimer>& paytmStatusTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

} // namespace paytm
