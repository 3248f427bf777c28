#pragma once

// The card tap half of the register benchmark: sets up its own shop and prints its figures after
// the run.

namespace cardtap {

// The program's services over a temporary home and bench/cart's catalogue; false on failure.
bool prepare();
// Median and p95 per cart size, the tap beside addToCart alone.
void report();

} // namespace cardtap
