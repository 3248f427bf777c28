// The business's variation templates: each group lists its values with the order a shop sells
// them in, so a style's sizes can run XS to XL across the grid.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// Answers the path variation-template with two fixed groups, sizes and colours, and returns
// nullopt for other paths. It looks at the path alone and keeps no state, so repeated calls give
// the same result. Each value carries its own sort_order, so the selling order doesn't depend on
// ids or names.
std::optional<QJsonValue> variationTemplateAnswer(const QString& path)
{
    if (path != QStringLiteral("variation-template")) {
        return std::nullopt;
    }
    QJsonArray sizes;
    const QStringList names = {QStringLiteral("XS"), QStringLiteral("S"), QStringLiteral("M"),
                               QStringLiteral("L"), QStringLiteral("XL")};
    // Ids and sort orders both follow the position in names: XS gets 101 and 1, XL gets 105 and 5.
    // Inserting a size in the middle therefore shifts the ids of those after it.
    for (int i = 0; i < names.size(); ++i) {
        sizes.append(QJsonObject{{QStringLiteral("id"), 101 + i},
                                 {QStringLiteral("name"), names.at(i)},
                                 {QStringLiteral("sort_order"), i + 1}});
    }
    // Colour ids start at 201, which keeps them apart from the size ids.
    const QJsonArray colours{
        QJsonObject{{QStringLiteral("id"), 201}, {QStringLiteral("name"), QStringLiteral("Red")}, {QStringLiteral("sort_order"), 1}},
        QJsonObject{{QStringLiteral("id"), 202}, {QStringLiteral("name"), QStringLiteral("Blue")}, {QStringLiteral("sort_order"), 2}},
        QJsonObject{{QStringLiteral("id"), 203}, {QStringLiteral("name"), QStringLiteral("White")}, {QStringLiteral("sort_order"), 3}}};
    return QJsonObject{
        {QStringLiteral("success"), 1},
        {QStringLiteral("data"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                {QStringLiteral("name"), QStringLiteral("Shirt sizes")},
                                {QStringLiteral("values"), sizes}},
                    QJsonObject{{QStringLiteral("id"), 2},
                                {QStringLiteral("name"), QStringLiteral("Colours")},
                                {QStringLiteral("values"), colours}}}}};
}

} // namespace books
