#pragma once

// Tells the page windows which bill the purchase editor is opening, what its window is called
// ("Bill " and its number) and lets the bill go when its window closes.
void installPurchaseWindowHooks();
