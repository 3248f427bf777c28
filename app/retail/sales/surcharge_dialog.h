#pragma once

#include <QCoroTask>

#include <optional>

class QWidget;

// The card surcharge dialog: one "Percentage" field (digits and "."), prefilled with the
// current percentage when it is above 0, the note on the Canadian cap, "Cancel" and "Apply".
// Apply, or Enter, closes it only with a percentage from 0 to `cap` (rounded to 2 decimals);
// anything else shows the field error and keeps it open. None when cancelled or dismissed.
QCoro::Task<std::optional<double>> askCardSurcharge(QWidget* context, double current, double cap);
