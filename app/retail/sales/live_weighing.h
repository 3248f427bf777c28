#pragma once

// What the sales editor does with one reading of the scale for its armed weighed line: a plain
// decision, so the rules are tested without a screen or a scale.

#include <QString>

#include <optional>

namespace live_weighing {

// How many equal, stable, sellable readings in a row settle a weight.
inline constexpr int kSettleRun = 3;

// One reading as the editor sees it.
struct Seen {
    double weight = 0;    // in the selling unit, rounded to 4 decimals
    bool sellable = false; // stable and above 0
    std::optional<double> lineQty; // the armed line's quantity; none when the line is gone
    bool boxExists = false;
    bool boxHasFocus = false;
    QString boxText;
};

struct Outcome {
    std::optional<QString> showText; // new text for the weight box
    std::optional<double> setQty;    // the line's quantity becomes this
    bool release = false;            // disarm the line
};

// One reading for the armed line. `candidate` and `run` are the editor's: the last sellable
// weight read and how many readings in a row gave it. A settled weight is written once and
// the line is released then, so the next goods on the platter never change it.
Outcome step(const Seen& seen, std::optional<double>& candidate, int& run);

} // namespace live_weighing
