// The split payment dialog and its state's steps.
#include "retail/sales/split_payment_dialog.h"

_SplitDialogState::_SplitDialogState(QWidget* ctx, std::function<void()> refreshCb,
                                     RetailTotals docTotals, SplitDialogOptions opts)
    : totals(docTotals), remaining(docTotals.total), context(ctx), refresh(std::move(refreshCb)),
      options(std::move(opts))
{
}

_SplitDialogState::~_SplitDialogState()
{
    *alive = false;
}

QCoro::Task<std::optional<RetailChargeResult>> showRetailSplitDialog(QWidget*,
                                                                    std::function<void()>,
                                                                    RetailTotals, SplitDialogOptions)
{
    co_return std::nullopt;
}
