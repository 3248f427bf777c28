#pragma once

#include <QElapsedTimer>

// The key click. One instance for the process; the quick-service settings (saved on this till or
// downloaded with the catalogue) switch it on and off at once through `setEnabled`.
//
// This form keeps the enabled flag and the 90 ms gate but plays nothing yet: the sound player
// arrives with the diagnostics and sounds work.
class BeepService {
public:
    static BeepService& instance();

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    // Returns at once. A click within 90 ms of the previous one is dropped, not delayed.
    void beep();

    // How many clicks passed the flag and the gate (what a player would have played).
    int clicks() const { return clicks_; }

private:
    BeepService() = default;
    bool enabled_ = true;
    int clicks_ = 0;
    QElapsedTimer sinceLast_;
};
