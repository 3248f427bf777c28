/*
 * Decides from one scale reading what the weight box shows, whether the line's quantity changes
 * and whether the line is released. The caller must pass the same candidate and run on each
 * reading, since they carry the count between calls.
 */
#include "retail/sales/live_weighing.h"

#include "cart/qty.h"

#include <cmath>

namespace live_weighing {

namespace {

bool sameWeight(double a, double b)
{
    return std::abs(qtyNormalise(a) - qtyNormalise(b)) < 1e-9;
}

} // namespace

Outcome step(const Seen& seen, std::optional<double>& candidate, int& run)
{
    Outcome out;
    if (!seen.lineQty) {
        candidate.reset();
        run = 0;
        out.release = true;
        return out;
    }
    const double weight = qtyNormalise(seen.weight);
    if (seen.boxExists && !seen.boxHasFocus && weight > 0) {
        const QString text = qtyToString(weight);
        if (text != seen.boxText) {
            out.showText = text;
        }
    }
    if (seen.boxHasFocus) {
        // Returning before the run is touched pauses it while the user types, without resetting
        // it.
        return out; // the user is typing
    }
    if (!seen.sellable || !(weight > 0)) {
        // An unstable or empty reading breaks the run, so counting starts over.
        candidate.reset();
        run = 0;
        return out;
    }
    if (candidate && sameWeight(*candidate, weight)) {
        ++run;
        // Three readings of 1.25 give runs 1, 2 and 3, and the third settles the weight.
        if (run >= kSettleRun) {
            if (!sameWeight(weight, *seen.lineQty)) {
                out.setQty = weight;
            }
            // Settled: the line keeps this weight and follows the platter no further.
            candidate.reset();
            run = 0;
            out.release = true;
        }
        return out;
    }
    candidate = weight;
    run = 1;
    return out;
}

} // namespace live_weighing
