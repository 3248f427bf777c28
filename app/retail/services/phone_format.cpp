#include "retail/services/phone_format.h"

#include <QLineEdit>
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

namespace {

bool isExtensionMarker(QChar c)
{
    return c.isLetter() || c == QLatin1Char('#');
}

// True while the text ends in an extension marker (a letter or "#") that no digit follows yet:
// the user is typing " x", "ext." or "#", and the digits are still to come.
bool extensionAwaitsDigits(const QString& text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            return false;
        }
        if (isExtensionMarker(c)) {
            return true;
        }
    }
    return false;
}

// The digits of the number itself: those before the first extension marker.
QString numberDigits(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && !isExtensionMarker(text.at(end))) {
        ++end;
    }
    return phoneDigits(text.left(end));
}

bool phoneCharacterAllowed(QChar c)
{
    static const QString kPunctuation = QStringLiteral(" +-().#");
    return c.isLetter() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           kPunctuation.contains(c);
}

// The value without the characters a phone field does not take; the selection moves back by the
// characters dropped before it.
PhoneFieldValue phoneCharactersOnly(const PhoneFieldValue& value)
{
    PhoneFieldValue out;
    out.text.reserve(value.text.size());
    out.selectionBase = value.selectionBase;
    out.selectionExtent = value.selectionExtent;
    for (qsizetype i = 0; i < value.text.size(); ++i) {
        const QChar c = value.text.at(i);
        if (phoneCharacterAllowed(c)) {
            out.text.append(c);
            continue;
        }
        if (i < value.selectionBase) {
            --out.selectionBase;
        }
        if (i < value.selectionExtent) {
            --out.selectionExtent;
        }
    }
    return out;
}

} // namespace

PhoneFieldValue NaPhoneInputFormatter::formatEditUpdate(const PhoneFieldValue& oldValue,
                                                        const PhoneFieldValue& newValue) const
{
    Q_UNUSED(oldValue);
    // Editing inside the text, or a selection that starts elsewhere: the user's change stands.
    if (newValue.selectionBase != newValue.text.size()) {
        return newValue;
    }
    // An extension marker typed after a number waits for its digits instead of being dropped.
    if (extensionAwaitsDigits(newValue.text)) {
        return newValue;
    }
    // No area code starts with 1: ten digits starting with 1 are a country code and nine digits
    // of a number still being typed, never "(141) 655-5123".
    const QString digits = numberDigits(newValue.text);
    if (digits.startsWith(QLatin1Char('1')) && digits.size() < 11) {
        return newValue;
    }
    const QString formatted = formatNaPhone(newValue.text);
    // Only a complete number is rewritten; spaces the user types are theirs to keep.
    if (formatted == newValue.text.trimmed()) {
        return newValue;
    }
    const int end = int(formatted.size());
    return PhoneFieldValue{formatted, end, end};
}

void NaPhoneInputFormatter::attach(QLineEdit* field)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        PhoneFieldValue typed;
        typed.text = text;
        typed.selectionExtent = field->cursorPosition();
        typed.selectionBase = typed.selectionExtent;
        if (field->hasSelectedText()) {
            const int start = field->selectionStart();
            const int end = start + int(field->selectedText().size());
            typed.selectionBase = typed.selectionExtent == start ? end : start;
        }
        const PhoneFieldValue filtered = phoneCharactersOnly(typed);
        const PhoneFieldValue out =
            NaPhoneInputFormatter().formatEditUpdate(PhoneFieldValue(), filtered);
        if (out == typed) {
            return;
        }
        field->setText(out.text);
        if (out.selectionBase == out.selectionExtent) {
            field->setCursorPosition(out.selectionExtent);
        } else {
            field->setSelection(out.selectionBase, out.selectionExtent - out.selectionBase);
        }
    });
}
