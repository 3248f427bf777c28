#include "help/help_printer.h"

QString HelpPrinter::sanitize(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\u2014': // em dash
        case u'\u2013': // en dash
            out.append(QLatin1Char('-'));
            break;
        case u'\u2018':
        case u'\u2019':
            out.append(QLatin1Char('\''));
            break;
        case u'\u201C':
        case u'\u201D':
            out.append(QLatin1Char('"'));
            break;
        case u'\u2026':
            out.append(QLatin1String("..."));
            break;
        case u'\u00B7': // middle dot
        case u'\u2022': // bullet
            out.append(QLatin1Char('*'));
            break;
        case u'\u2192':
            out.append(QLatin1String("->"));
            break;
        case u'\u2190':
            out.append(QLatin1String("<-"));
            break;
        case u'\u00A0':
            out.append(QLatin1Char(' '));
            break;
        default:
            out.append(c.unicode() > 0xFF ? QChar(u'?') : c);
        }
    }
    return out;
}
