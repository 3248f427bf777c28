#pragma once

#include <QString>

namespace debit_note_actions {

// The words of a purchase return's reason code: "damaged_in_transit" reads "Damaged in
// transit"; an empty code gives an empty text.
QString reasonLabel(const QString& code);

} // namespace debit_note_actions
