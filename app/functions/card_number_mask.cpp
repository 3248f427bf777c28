/*
 * Counts the digits first, then masks by position among the digits alone, so separators do not
 * shift which ones stay readable.
 */
#include "functions/card_number_mask.h"

QString maskCardNumber(const QString& number)
{
    qsizetype digits = 0;
    for (const QChar c : number) {
        if (c.isDigit()) {
            ++digits;
        }
    }
    if (digits <= 10) {
        return number;
    }
    QString out = number;
    qsizetype seen = 0;
    for (QChar& c : out) {
        if (!c.isDigit()) {
            continue;
        }
        ++seen;
        // With 16 digits, the 7th to the 12th become stars.
        if (seen > 6 && seen <= digits - 4) {
            c = QLatin1Char('*');
        }
    }
    return out;
}
