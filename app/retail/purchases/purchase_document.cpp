/*
 * Turns the loosely typed values of a purchase document map into texts, numbers, dates and lists
 * that the editor can use. The scalar readers go through `text`, so its trimming and its handling
 * of null apply to them too, and they answer none instead of guessing. `savedLineCost` works back
 * from stored prices to what the user typed, and `billLoadIsIncomplete` uses the list and number
 * readers to decide whether a loaded document may be saved over.
 */
#include "retail/purchases/purchase_document.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace purchasedoc {

namespace {

// Gives 0 for a value that is no list, so `billLoadIsIncomplete` asks `isList` first to tell an
// absent list from an empty one.
qsizetype listCount(const QVariant& value)
{
    return value.typeId() == QMetaType::QJsonArray ? value.toJsonArray().size()
                                                   : value.toList().size();
}

} // namespace

QString text(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    QString out;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // A whole double is written without a decimal point or exponent, so 12.0 becomes "12" and
        // compares equal to an id held as text. Other values keep 15 significant digits, which
        // turns 0.1 into "0.1".
        out = d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d))
                                                       : QString::number(d, 'g', 15);
    } else {
        out = value.toString().trimmed();
    }
    return out == QLatin1String("null") ? QString() : out;
}

std::optional<qint64> integer(const QVariant& value)
{
    const QString t = text(value);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 whole = t.toLongLong(&ok);
    if (ok) {
        return whole;
    }
    // Text such as "12.0" is refused by toLongLong and gets here. The 9e15 limit stays below 2^53,
    // up to which a double holds whole numbers exactly; 12.5 gives none.
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15) {
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<double> number(const QVariant& value)
{
    const QString t = text(value);
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

std::optional<QDateTime> dateTime(const QVariant& value)
{
    const QString t = text(value);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
          QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid()) {
            return dt;
        }
    }
    QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!iso.isValid()) {
        iso = QDateTime::fromString(t, Qt::ISODate);
    }
    if (iso.isValid()) {
        // A moment with an offset is shown in local time.
        return iso.timeSpec() == Qt::LocalTime ? iso : iso.toLocalTime();
    }
    return std::nullopt;
}

std::optional<QDate> date(const QVariant& value)
{
    const QString t = text(value);
    // The day is taken as written, before any time zone change: "2024-03-05T23:30:00Z" is 5 March
    // even where local time is already the 6th. Only text that does not begin with such a day goes
    // on to `dateTime`.
    const QDate plain = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (plain.isValid()) {
        return plain;
    }
    const std::optional<QDateTime> dt = dateTime(value);
    return dt ? std::optional<QDate>(dt->date()) : std::nullopt;
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ||
           value.typeId() == QMetaType::QJsonArray;
}

QList<QVariantMap> maps(const QVariant& value)
{
    QList<QVariantMap> out;
    if (!isList(value)) {
        return out;
    }
    const QVariantList list = value.typeId() == QMetaType::QJsonArray
                                  ? value.toJsonArray().toVariantList()
                                  : value.toList();
    for (const QVariant& element : list) {
        if (element.typeId() == QMetaType::QVariantMap) {
            out << element.toMap();
        } else if (element.typeId() == QMetaType::QJsonObject) {
            out << element.toJsonObject().toVariantMap();
        }
    }
    return out;
}

bool truthy(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    const QString t = text(value).toLower();
    return t == QLatin1String("1") || t == QLatin1String("true");
}

QString itemName(const QString& productName, const QString& variationName)
{
    const QString lower = variationName.trimmed().toLower();
    if (lower.isEmpty() || lower.contains(QLatin1String("default")) ||
        lower == QLatin1String("dummy")) {
        return productName;
    }
    return productName + QStringLiteral(" — ") + variationName;
}

SavedLineCost savedLineCost(double purchasePrice, double listPrice, double discountPercent)
{
    const double p = purchasePrice;
    const double L = listPrice;
    const double q = discountPercent;
    SavedLineCost out;
    if (q > 0.005 && L > p + 0.0001) {
        out.costText = QString::number(L, 'f', 2);
        // With L 10 and q 10, a p of 9 matches and stays 10 percent; a p of 8.99 is 0.01 off, so
        // the discount becomes a fixed 1.01 a unit.
        if (std::abs((100.0 - q) * L / 100.0 - p) >= 0.0005) {
            out.discount =
                LineDiscount{QStringLiteral("fixed"), std::round((L - p) * 10000.0) / 10000.0};
        } else {
            out.discount = LineDiscount{QStringLiteral("percentage"), q};
        }
        return out;
    }
    out.costText = QString::number(p, 'f', 2);
    return out;
}

} // namespace purchasedoc

bool billLoadIsIncomplete(const QVariantMap& document, bool isPo)
{
    const QVariant items = document.value(QStringLiteral("purchase_lines"));
    const QVariant accounts = document.value(QStringLiteral("account_lines"));
    if (!purchasedoc::isList(items)) {
        return true;
    }
    if (!isPo && !purchasedoc::isList(accounts)) {
        return true;
    }
    const double total =
        std::abs(purchasedoc::number(document.value(QStringLiteral("final_total"))).value_or(0));
    const bool noItems = purchasedoc::listCount(items) == 0;
    const bool noAccounts = isPo || purchasedoc::listCount(accounts) == 0;
    // A document with a total of zero and empty lists counts as complete; a negative total is
    // judged by its size.
    return total > 0.005 && noItems && noAccounts;
}
