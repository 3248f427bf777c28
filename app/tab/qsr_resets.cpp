#include "tab/qsr_resets.h"

#include "tab/register_controller.h"

namespace qsr_resets {

QCoro::Task<void> runQsrHardReset(Controller c, QPointer<QWidget> context, bool emitSignals,
                                  bool resetMenu)
{
    (void)c;
    (void)context;
    (void)emitSignals;
    (void)resetMenu;
    co_return;
}

QCoro::Task<void> resetQsrDeliveryOrderState(Controller c, QPointer<QWidget> context, bool repaint)
{
    (void)c;
    (void)context;
    (void)repaint;
    co_return;
}

QCoro::Task<void> resetQsrToTakeAwayServiceId(Controller c, QPointer<QWidget> context)
{
    (void)c;
    (void)context;
    co_return;
}

} // namespace qsr_resets
