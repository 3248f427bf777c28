#include "services/error_report_redaction.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace error_redaction {
namespace {

bool passesLuhn(const QString& digits)
{
    int sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits[i].digitValue();
        if (twice) {
            d *= 2;
            if (d > 9) {
                d -= 9;
            }
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool looksLikeCardNumber(const QString& digits)
{
    return digits.size() >= 13 && digits.size() <= 19 && passesLuhn(digits);
}

struct DigitGroup {
    qsizetype start;
    qsizetype end; // one past the last digit
    QString digits;
};

// A run of digit groups joined by single separators: redact the whole run when it is a card
// number, else the longest card number made of whole groups (a card followed by a year, say).
void redactRun(const QString& text, qsizetype runStart, qsizetype runEnd,
               QList<QPair<qsizetype, qsizetype>>& cuts)
{
    QList<DigitGroup> groups;
    qsizetype i = runStart;
    while (i < runEnd) {
        qsizetype j = i;
        while (j < runEnd && text[j].isDigit()) {
            ++j;
        }
        groups.append({i, j, text.mid(i, j - i)});
        i = j + 1; // past the separator
    }
    for (qsizetype first = 0; first < groups.size(); ++first) {
        QString digits;
        qsizetype best = -1;
        for (qsizetype last = first; last < groups.size(); ++last) {
            digits += groups[last].digits;
            if (digits.size() > 19) {
                break;
            }
            if (looksLikeCardNumber(digits)) {
                best = last;
            }
        }
        if (best >= 0) {
            cuts.append({groups[first].start, groups[best].end});
            first = best;
        }
    }
}

} // namespace

QString redactText(const QString& text)
{
    static const QRegularExpression run(QStringLiteral("\\d+(?:[ -]\\d+)*"));
    QList<QPair<qsizetype, qsizetype>> cuts;
    QString work = text;
    auto it = run.globalMatch(work);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString compact = m.captured().remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        if (compact.size() < 13) {
            continue;
        }
        redactRun(work, m.capturedStart(), m.capturedEnd(), cuts);
    }
    for (auto c = cuts.crbegin(); c != cuts.crend(); ++c) {
        work.replace(c->first, c->second - c->first, kRedacted);
    }
    return work;
}

bool isSensitiveKey(const QString& key)
{
    static const QSet<QString> words = {
        QStringLiteral("card"),   QStringLiteral("pan"),           QStringLiteral("track"),
        QStringLiteral("cvv"),    QStringLiteral("password"),      QStringLiteral("token"),
        QStringLiteral("secret"), QStringLiteral("authorization"), QStringLiteral("email"),
    };
    QString word;
    const auto take = [&] {
        if (!word.isEmpty() && words.contains(word.toLower())) {
            return true;
        }
        word.clear();
        return false;
    };
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c.isSpace()) {
            if (take()) {
                return true;
            }
            continue;
        }
        if (c.isUpper() && !word.isEmpty()) {
            const QChar prev = key[i - 1];
            const bool nextLower = i + 1 < key.size() && key[i + 1].isLower();
            // "cardNumber" → card|Number, "HTTPToken" → HTTP|Token
            if (prev.isLower() || prev.isDigit() || (prev.isUpper() && nextLower)) {
                if (take()) {
                    return true;
                }
            }
        }
        word += c;
    }
    return take();
}

namespace {

QJsonValue redactValue(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return redactText(v.toString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) >= 1e12 && std::fabs(d) < 9e18) {
            const QString digits = QString::number(static_cast<qint64>(std::fabs(d)));
            if (looksLikeCardNumber(digits)) {
                return kRedacted;
            }
        }
        return v;
    }
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray()) {
            out.append(redactValue(e));
        }
        return out;
    }
    case QJsonValue::Object:
        return redactData(v.toObject());
    default:
        return v;
    }
}

} // namespace

QJsonObject redactData(const QJsonObject& data)
{
    QJsonObject out;
    for (auto it = data.begin(); it != data.end(); ++it) {
        out.insert(it.key(),
                   isSensitiveKey(it.key()) ? QJsonValue(kRedacted) : redactValue(it.value()));
    }
    return out;
}

} // namespace error_redaction
