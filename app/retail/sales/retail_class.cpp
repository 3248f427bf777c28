/*
 * Reads accounting classes from JSON and builds their display text; the texts pass through
 * retailRecordText first, so label() sees a stored "null" as blank.
 */
#include "retail/sales/retail_class.h"

#include "retail/services/tax_values.h"


QString retailRecordText(const QJsonObject& o, const char* key)
{
    const QString t = taxvalues::textOf(o.value(QLatin1String(key))).value_or(QString());
    // Trimming is for the comparison only: " null " becomes empty, while " East " comes back with
    // its spaces.
    return t.trimmed() == QLatin1String("null") ? QString() : t;
}

std::optional<RetailClass> RetailClass::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const std::optional<qint64> id = taxvalues::idOf(o.value(QStringLiteral("id")));
    if (!id || *id <= 0) {
        return std::nullopt;
    }
    RetailClass c;
    c.id = *id;
    c.name = retailRecordText(o, "name");
    c.code = retailRecordText(o, "code");
    c.path = retailRecordText(o, "path");
    return c;
}

QString RetailClass::label() const
{
    QString out = path.trimmed().isEmpty() ? name : path;
    if (!code.trimmed().isEmpty()) {
        out += QStringLiteral("  ·  ") + code;
    }
    return out;
}
