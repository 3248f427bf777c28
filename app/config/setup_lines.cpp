/*
 * Splits the text at line feeds and stops at the first malformed line, keeping the lines parsed
 * before it.
 */
#include "config/setup_lines.h"

#include <QStringList>

SetupLines parseSetupLines(const QString& input)
{
    SetupLines out;
    const QStringList lines = input.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Position 0 means an empty key and -1 means no "=" at all.
        if (eq <= 0) {
            out.error = QStringLiteral("line %1: expected key=value").arg(i + 1);
            return out;
        }
        SetupLine l;
        l.number = i + 1;
        l.key = line.left(eq).trimmed();
        l.value = line.mid(eq + 1).trimmed();
        // Cut from the untrimmed line: "password= a=b " gives the raw value " a=b " and the
        // trimmed value "a=b".
        l.rawValue = QString(lines[i].mid(lines[i].indexOf(QLatin1Char('=')) + 1))
                         .remove(QLatin1Char('\r'));
        out.lines.append(l);
    }
    return out;
}
