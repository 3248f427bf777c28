#pragma once

#include <QCoroTask>
#include <QVariant>

// The products sold by weight (`products.enable_weight` 1). The add roads mark such lines as
// weighed; the quick-service tap then asks the scale for the quantity. Read once, on the first
// add after start or after invalidate(); a failed read keeps weighing off until invalidate().
class WeighedProducts {
public:
    // Completes once the set is loaded; concurrent callers share one read.
    static QCoro::Task<void> load();
    // The id (any value whose text is an integer) is sold by weight.
    static bool isWeighed(const QVariant& productId);
    // Forgets the set so that the next load() reads it again (after a product sync, at sign-out).
    static void invalidate();
};
