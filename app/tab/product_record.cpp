/*
 * Turns rows of the product query into records that keep their values as text, and reads that text
 * back as numbers or picture addresses. A row is checked for its name and tax id before anything
 * is filled in, so a caller gets a whole record or none. Prices stay text until price() parses
 * them.
 */
#include "tab/product_record.h"

#include "services/url_controller.h"

#include <QUrl>

#include <QtMath>

QString registerTextForm(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("null");
    }
    if (v.typeId() == QMetaType::Double) {
        // 12.5 stays "12.5" and 3.0 reads "3.0", as the row held them.
        const double d = v.toDouble();
        // Very large whole values, infinities and NaN fail this test and take the general form
        // below, where 1e15 reads "1e+15".
        if (d == std::floor(d) && qAbs(d) < 1e15) {
            return QString::number(d, 'f', 1);
        }
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

std::optional<product> product::fromJson(const DbRow& row)
{
    return fromJson(row, imageBase());
}

std::optional<product> product::fromJson(const DbRow& row, const QString& base)
{
    const QVariant name = row.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    bool ok = false;
    // The text form must parse as an integer: a missing id gives "null" and a double 3.0 gives
    // "3.0", so both reject the row.
    const qint64 taxId = registerTextForm(row.value(QStringLiteral("tax_id"))).toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    product p;
    p.productId = registerTextForm(row.value(QStringLiteral("product_id")));
    p.variationId = registerTextForm(row.value(QStringLiteral("id")));
    p.name = name.toString();
    p.imageUrl = buildImageUrl(row.value(QStringLiteral("image_url")), base);
    p.categoryId = registerTextForm(row.value(QStringLiteral("category_id")));
    p.foodType = registerTextForm(row.value(QStringLiteral("food_type")));
    p.defaultSellPrice = registerTextForm(row.value(QStringLiteral("default_sell_price")));
    p.taxId = taxId;
    const QVariant color = row.value(QStringLiteral("color"));
    p.color = color.isNull() || !color.isValid() ? QString() : color.toString();
    return p;
}

QString product::buildImageUrl(const QVariant& value, const QString& base)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QString t = value.toString().trimmed();
    if (t.isEmpty() || t == QLatin1String("null")) {
        return {};
    }
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"))) {
        return t;
    }
    // Everything but letters, digits and - _ . ! ~ * ' ( ) is encoded, the slash included.
    const QByteArray encoded = QUrl::toPercentEncoding(t, QByteArrayLiteral("!~*'()"));
    return base + QString::fromLatin1(encoded);
}

QString product::imageBase()
{
    return UrlController::mediaHost() + QStringLiteral("uploads/");
}

std::optional<double> product::price() const
{
    bool ok = false;
    const double v = defaultSellPrice.trimmed().toDouble(&ok);
    // "inf" and "nan" parse successfully, hence the finite test; the "null" of a missing price
    // already fails to parse.
    if (!ok || !qIsFinite(v)) {
        return std::nullopt;
    }
    return v;
}

bool isDefaultLikeVariation(const QString& variationName)
{
    const QString n = variationName.trimmed().toLower();
    static const QStringList exact{QStringLiteral("null"),         QStringLiteral("none"),
                                   QStringLiteral("dummy"),        QStringLiteral("no variation"),
                                   QStringLiteral("no variations"), QStringLiteral("no var"),
                                   QStringLiteral("novariation"),  QStringLiteral("no size")};
    // The list is matched whole and in lower case, while "default" may stand anywhere: "Default
    // Size" counts, "none spicy" does not.
    return n.isEmpty() || exact.contains(n) || n.contains(QLatin1String("default"));
}
