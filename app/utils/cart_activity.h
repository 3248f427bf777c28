#pragma once

#include <chrono>

// The moment of the last cart interaction, process-wide. Background refreshes of the register
// skip their tick while the cashier is tapping, so a refresh never competes with a sale.
class CartActivity {
public:
    static constexpr std::chrono::milliseconds kBusyFor{1500};

    // Stamps now (the quick-service product tap calls it).
    static void markInteraction();
    // True for 1.5 s after the last interaction; false before the first.
    static bool isBusy();
};
