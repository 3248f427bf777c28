#pragma once

#include <QString>

namespace debit_note_actions {

// The label of a return reason code ("defective" → "Defective / quality"); an unknown code gives
// an empty text.
QString reasonLabel(const QString& code);

} // namespace debit_note_actions
