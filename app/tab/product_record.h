#pragma once

#include "database_helper/db_result.h"

#include <QString>
#include <QVariant>

#include <optional>

// One product of the classic grid (the kiosk reads the same record), made from one row of the
// register's product query. Values are kept in their text forms; a missing value reads "null",
// except the colour, which reads empty.
struct product {
    QString productId;
    QString variationId;
    QString name;
    QString imageUrl;
    QString categoryId;
    QString foodType;
    QString defaultSellPrice;
    qint64 taxId = 0;
    QString color;

    // None when the row cannot become a record: a name that is not text, or a tax id whose text
    // form is not an integer.
    static std::optional<product> fromJson(const DbRow& row);
    static std::optional<product> fromJson(const DbRow& row, const QString& imageBase);

    // The full picture address of a stored value: an http(s) address as it stands, a file name
    // after the image base (`imageBase`, ending in "uploads/") percent-encoded as one URI
    // component, empty for nothing, blanks or "null".
    static QString buildImageUrl(const QVariant& value, const QString& imageBase);
    // The deployment's image base: the media host followed by "uploads/".
    static QString imageBase();

    // The price read as a number, none when it is not one.
    std::optional<double> price() const;
};

// Whether a variation name means the product has no real variation: empty, "null", "none",
// "dummy", anything containing "default", or a "no variation" / "no size" spelling (trimmed, any
// case). The quick-service buttons and the cart's short variation names both ask it.
bool isDefaultLikeVariation(const QString& variationName);

// The text form of a database value: "null" for a missing one.
QString registerTextForm(const QVariant& v);
