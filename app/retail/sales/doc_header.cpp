/*
 * Cleans the header values of a sales document and turns ids and id lists into text and back. Bad
 * input is not reported: it falls back to a neutral value such as 0, empty text or none. The
 * functions share no state and can be called in any order.
 */
#include "retail/sales/doc_header.h"

#include <QLocale>
#include <QStringList>

namespace docheader {

PayTerm payTerm(int number, const QString& type, std::optional<qint64> termsId,
                const QString& termsName)
{
    PayTerm term;
    term.termsId = termsId;
    // A name without an id is dropped, so payTermLabel() falls through to the number and type.
    term.termsName = termsId ? termsName : QString();
    term.number = number > 0 ? number : 0;
    term.type = type == QLatin1String("months") ? QStringLiteral("months") : QStringLiteral("days");
    return term;
}

QString payTermLabel(const PayTerm& term)
{
    if (!term.termsName.isEmpty()) {
        return term.termsName;
    }
    if (term.number < 1) {
        return QString();
    }
    return QStringLiteral("Net %1 %2").arg(term.number).arg(term.type);
}

Currency currency(const std::optional<QString>& code, std::optional<double> rate)
{
    Currency result;
    const QString cleaned = code ? code->trimmed().toUpper() : QString();
    // A code that is not three characters long drops the rate too: " usd " gives USD, while "US"
    // gives the home currency at rate 0.
    if (cleaned.size() != 3) {
        return result;
    }
    result.code = cleaned;
    result.rate = rate.value_or(0);
    return result;
}

QString rateText(double rate)
{
    return rate > 0 ? QString::number(rate, 'g', QLocale::FloatingPointShortest)
                    : QString();
}

std::optional<qint64> documentId(std::optional<qint64> id)
{
    if (!id || *id < 1) {
        return std::nullopt;
    }
    return id;
}

QString idText(std::optional<qint64> id)
{
    return id ? QString::number(*id) : QString();
}

std::optional<qint64> idFromText(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

QList<qint64> parseBillableIds(const QString& text)
{
    QList<qint64> ids;
    // Unreadable parts are skipped: "3, x,5" gives 3 and 5, and an empty text gives an empty list.
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok) {
            ids.append(id);
        }
    }
    return ids;
}

QString joinBillableIds(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids) {
        parts.append(QString::number(id));
    }
    return parts.join(QLatin1Char(','));
}

ShippingTax shippingTax(double amount, std::optional<qint64> taxId, std::optional<double> taxPct)
{
    ShippingTax result;
    result.amount = amount > 0 ? amount : 0;
    if (result.amount == 0) {
        return result;
    }
    // An id without a rate counts as 0 percent, a rate without an id is kept alone, and only when
    // both are missing is the default requested.
    if (taxId) {
        result.taxId = taxId;
        result.taxPct = taxPct.value_or(0);
    } else if (!taxPct) {
        result.needsDefaultTax = true;
    } else {
        result.taxPct = *taxPct;
    }
    return result;
}

} // namespace docheader
