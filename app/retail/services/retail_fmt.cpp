/*
 * Turns numbers into display text and picks the reference shown for a payment. The money, quantity
 * and percent methods share one decimal formatter and differ in decimal limits, grouping and what
 * they attach. The currency symbol is shared static state: it starts as "$", loading may replace
 * it from the preferences, and money text reads it at each call, so text built before loading
 * keeps the old symbol.
 */
#include "retail/services/retail_fmt.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

QString RetailFmt::symbol = QStringLiteral("$");

namespace {

// A decimal pattern such as "#,##0.00": at least `minDecimals` and at most `maxDecimals`
// decimals, thousands grouped with "," when `grouped`. The value is rounded once, by the
// fixed-point text of its magnitude.
QString formatDecimal(double value, int minDecimals, int maxDecimals, bool grouped)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    }
    // Formatting the magnitude keeps a minus sign out of the digits, where the grouping below
    // would count it as a character.
    QString text = QString::number(std::fabs(value), 'f', maxDecimals);
    QString whole = text;
    QString decimals;
    if (const qsizetype point = text.indexOf(QLatin1Char('.')); point >= 0) {
        whole = text.left(point);
        decimals = text.mid(point + 1);
    }
    // Trims only down to the minimum: with limits 0 and 4, 2.5 goes from "5000" to "5", and 3
    // loses all its decimals and so its point.
    while (decimals.size() > minDecimals && decimals.endsWith(QLatin1Char('0'))) {
        decimals.chop(1);
    }
    if (grouped) {
        // Works from the right so earlier insertions don't shift later positions: "1234567" takes
        // commas at 4, then 1. Stopping at 0 avoids a leading comma on "123".
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) {
            whole.insert(i, QLatin1Char(','));
        }
    }
    QString out = decimals.isEmpty() ? whole : whole + QLatin1Char('.') + decimals;
    // A value that rounds to zero shows no sign: "-0.00" would read as a debt of nothing.
    const bool allZero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (value < 0 && !allZero) {
        out.prepend(QLatin1Char('-'));
    }
    return out;
}

// The magnitude of a money value with its two decimals; the sign is the caller's.
QString money2(double value)
{
    return formatDecimal(value, 2, 2, true);
}

// A JSON null becomes the text "null", which callers must reject along with empty text. Missing
// values, arrays and objects give empty text.
QString trimmedText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString().trimmed();
    }
    if (v.isDouble()) {
        return QJsonValue(v).toVariant().toString().trimmed();
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.isNull()) {
        return QStringLiteral("null");
    }
    return {};
}

} // namespace

QCoro::Task<void> RetailFmt::load()
{
    const std::optional<QString> stored = platform::preferences().getString(kCurrencySymbolKey);
    const QString s = stored.value_or(QString()).trimmed();
    // A blank or "null" preference leaves the current symbol in place.
    if (!s.isEmpty() && s != QStringLiteral("null")) {
        symbol = s;
    }
    co_return;
}

QString RetailFmt::money(double value)
{
    // The sign goes before the symbol, so -1234.5 gives "-$1,234.50". Comparing the rounded digits
    // makes -0.004 show "$0.00".
    const QString digits = money2(std::fabs(value));
    const bool negative = value < 0 && digits != QStringLiteral("0.00");
    return negative ? QStringLiteral("-") + symbol + digits : symbol + digits;
}

QString RetailFmt::amount(double value)
{
    return money2(value);
}

QString RetailFmt::qty(double value)
{
    return formatDecimal(value, 0, 4, true);
}

QString RetailFmt::qtyEdit(double value)
{
    // Ungrouped, so 1234.5 stays "1234.5" where qty gives "1,234.5".
    return formatDecimal(value, 0, 4, false);
}

QString RetailFmt::pct(double value)
{
    return formatDecimal(value, 0, 3, true) + QLatin1Char('%');
}

QString paymentReferenceOf(const QJsonObject& payment)
{
    const QString method = payment.value(QStringLiteral("method")).toString();
    static const char* const kReferenceKeys[] = {"cheque_number", "transaction_no_1",
                                                 "transaction_no", "approval_code",
                                                 "card_transaction_number"};
    // Array order is priority: the first usable value wins.
    for (const char* key : kReferenceKeys) {
        const QString name = QString::fromLatin1(key);
        const QString v = trimmedText(payment.value(name));
        if (v.isEmpty() || v == QStringLiteral("null")) {
            continue;
        }
        // A terminal that echoes the method ("Card") into the transaction number says nothing.
        if (name.startsWith(QStringLiteral("transaction_no")) &&
            v.compare(method.trimmed(), Qt::CaseInsensitive) == 0) {
            continue;
        }
        return v;
    }
    const QString note = trimmedText(payment.value(QStringLiteral("note")));
    static const QStringList kReferenceMethods{
        QStringLiteral("card"),   QStringLiteral("debit"),      QStringLiteral("credit"),
        QStringLiteral("cheque"), QStringLiteral("e-transfer"), QStringLiteral("bank_transfer")};
    static const QRegularExpression kWhitespace(QStringLiteral("\\s"));
    // A note stands in only when it looks like a code: for "card", "A1234" is returned but "paid
    // at counter" is not.
    if (!note.isEmpty() && note != QStringLiteral("null") && note.size() <= 24 &&
        !note.contains(kWhitespace) && kReferenceMethods.contains(method)) {
        return note;
    }
    return {};
}
