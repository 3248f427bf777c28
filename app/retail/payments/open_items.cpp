/*
 * Reads loosely typed backend rows into typed values and works out what a document owes in its
 * foreign currency. Apart from bools, the openrow readers take each value through text(), so a
 * JSON null and the word "null" end the same way in all of them. fxDuesFrom and fxDueFromRow build
 * FxDue values on those readers, and fxForeignFor turns a home-currency payment back into a
 * foreign amount. Input that does not read gives none, zero or a skipped row rather than an error.
 */
#include "retail/payments/open_items.h"

#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <QJsonArray>

#include <cmath>

namespace {

// The money rounding of the payment screens: to cents through two-decimal text.
double fx2(double v)
{
    return money::roundCents(v);
}

QString upperCode(const QJsonValue& value)
{
    return openrow::text(value).trimmed().toUpper();
}

} // namespace

namespace openrow {

QString text(const QJsonValue& value)
{
    const QString t = taxvalues::textOf(value).value_or(QString());
    return t == QLatin1String("null") ? QString() : t;
}

std::optional<double> numberOrNone(const QJsonValue& value)
{
    return taxvalues::numberOf(QJsonValue(text(value)));
}

double number(const QJsonValue& value)
{
    return numberOrNone(value).value_or(0.0);
}

std::optional<qint64> id(const QJsonValue& value)
{
    // A bool is turned away before its text is read, so true can never pass for an id.
    if (value.isBool()) {
        return std::nullopt;
    }
    return taxvalues::idOf(QJsonValue(text(value)));
}

std::optional<QDateTime> date(const QJsonValue& value)
{
    const QString t = text(value).trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid()) {
        at = QDateTime::fromString(t, Qt::ISODate);
    }
    if (!at.isValid()) {
        const QDate day = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && (t.size() == 10)) {
            at = day.startOfDay();
        }
    }
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at.toLocalTime();
}

bool flag(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    const QString t = text(value).trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true");
}

} // namespace openrow

QMap<qint64, FxDue> fxDuesFrom(const QJsonObject& data, const QString& side)
{
    QMap<qint64, FxDue> out;
    const QJsonValue rows = data.value(QStringLiteral("rows"));
    if (!rows.isArray()) {
        return out;
    }
    for (const QJsonValue& v : rows.toArray()) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        // A row that names no side counts as belonging to the side asked for.
        const QString rowSide = row.contains(QStringLiteral("side"))
                                    ? openrow::text(row.value(QStringLiteral("side")))
                                    : side;
        const std::optional<qint64> id = openrow::id(row.value(QStringLiteral("transaction_id")));
        const QString currency = upperCode(row.value(QStringLiteral("currency")));
        const std::optional<double> due =
            openrow::numberOrNone(row.value(QStringLiteral("due_foreign")));
        if (rowSide != side || !id || currency.size() != 3 || !due) {
            continue;
        }
        // A missing carried_at does not cost the row: the due is kept and its booked rate stays
        // none.
        out.insert(*id, FxDue{currency, std::fabs(*due),
                              openrow::numberOrNone(row.value(QStringLiteral("carried_at")))});
    }
    return out;
}

std::optional<FxDue> fxDueFromRow(const QJsonObject& row, double due, double settled)
{
    const QString currency = upperCode(row.value(QStringLiteral("fc_currency")));
    // A rate that does not read becomes 0 and is refused below, which also keeps due / rate from
    // dividing by zero.
    const double rate = openrow::number(row.value(QStringLiteral("fc_rate")));
    // A currency the backend wrote out of a null is no currency.
    if (currency.size() != 3 || currency == QLatin1String("NUL") || !(rate > 0)) {
        return std::nullopt;
    }
    double foreignDue = 0;
    if (std::fabs(settled) > 0.004) {
        // Part paid: what is left is the home due at the document's rate.
        foreignDue = fx2(due / rate);
    } else {
        // With nothing settled, fc_amount comes first because dividing can miss it: 10.01 at 0.25
        // is 2.50 at home, and 2.50 / 0.25 gives back 10.00.
        foreignDue =
            openrow::numberOrNone(row.value(QStringLiteral("fc_amount"))).value_or(fx2(due / rate));
    }
    return FxDue{currency, foreignDue, rate};
}

QString journalBillRef(const QJsonValue& refNo)
{
    const QString ref = openrow::text(refNo).trimmed();
    // text() drops only an exact "null"; one with blanks around it shows up after the trim and is
    // caught here.
    return ref.isEmpty() || ref == QLatin1String("null") ? QStringLiteral("General Journal")
                                                         : QStringLiteral("GJ ") + ref;
}

double fxForeignFor(double paid, double foreignDue, double rate)
{
    if (!(rate > 0) || !(paid > 0)) {
        return 0;
    }
    // Reaching the rounded home value settles the exact foreign due. With 10.01 owed at 0.25 the
    // mark is 2.50 - 0.005, so paying 2.50 settles 10.01, where dividing would leave 0.01 open.
    if (paid >= fx2(foreignDue * rate) - 0.005) {
        return fx2(foreignDue);
    }
    return std::min(fx2(paid / rate), fx2(foreignDue));
}
