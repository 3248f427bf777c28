/*
 * Turns typed money text into numbers and stored numbers back into field text.
 */
#include "retail/widgets/doc_money_text.h"

#include <cmath>

namespace docmoney {

QString keepDigitsAndDot(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) {
            out.append(c);
        }
    }
    return out;
}

QString editText(double value)
{
    // Written as a negation so that NaN also gives an empty field.
    if (!(value > 0)) {
        return {};
    }
    QString text = QString::number(value, 'f', 2);
    if (text.endsWith(QLatin1String(".00"))) {
        text.chop(3);
    }
    return text;
}

double read(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

} // namespace docmoney
