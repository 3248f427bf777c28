#pragma once

#include <functional>
#include <optional>

// The client business an accountant works in from the practice screens; none in the own books.
// Only enter() and leave() change it, and each call notifies every listener, so nothing keyed to
// one company's books (closing-date password, caches) outlives a switch.
class FirmContext {
public:
    static void enter(int businessId);
    static void leave();
    static std::optional<int> actingBusinessId();

    // Called after every enter() or leave(), in subscription order.
    static int subscribe(std::function<void()> listener);
    static void unsubscribe(int id);
};
