#include "retail/services/phone_format.h"

#include <QRegularExpression>

QString phoneDigits(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out.append(c);
        }
    }
    return out;
}

QString formatNaPhone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    if (trimmed.startsWith(QLatin1Char('+')) && !trimmed.startsWith(QStringLiteral("+1"))) {
        return trimmed;
    }
    static const QRegularExpression kExtension(
        QStringLiteral("^([0-9+\\-().\\s]*?)(\\s*(?:ext|x|#)\\.?\\s*[0-9]+)?$"),
        QRegularExpression::CaseInsensitiveOption);
    QString number = trimmed;
    QString extension;
    const QRegularExpressionMatch m = kExtension.match(trimmed);
    if (m.hasMatch()) {
        number = m.captured(1).trimmed();
        extension = m.captured(2).trimmed();
    }
    QString digits = phoneDigits(number);
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('1'))) {
        digits.remove(0, 1);
    }
    if (digits.size() != 10) {
        return trimmed;
    }
    QString out = QStringLiteral("(%1) %2-%3").arg(digits.left(3), digits.mid(3, 3), digits.mid(6));
    if (!extension.isEmpty()) {
        out += QLatin1Char(' ') + extension;
    }
    return out;
}
