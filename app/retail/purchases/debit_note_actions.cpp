/*
 * Makes a code readable: underscores and hyphens become spaces, runs of blanks shrink to one, and
 * only the first letter is capitalised.
 */
#include "retail/purchases/debit_note_actions.h"

namespace debit_note_actions {

QString reasonLabel(const QString& code)
{
    QString words = code.trimmed().toLower();
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    words.replace(QLatin1Char('-'), QLatin1Char(' '));
    words = words.simplified();
    if (!words.isEmpty()) {
        words[0] = words[0].toUpper();
    }
    return words;
}

} // namespace debit_note_actions
