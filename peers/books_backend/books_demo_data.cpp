/*
 * Serves fixed JSON for a few read paths, with no state behind it. demoAnswer compares the path
 * with each known one and builds the matching reply afresh; the tax list comes from demoTaxes. A
 * path it does not know gives nullopt rather than an error, so the caller can tell "not here" from
 * an answer.
 */
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

namespace {

QJsonArray demoTaxes()
{
    // Keeps the rows in one shape; is_tax_group goes out as 1 or 0, not as a boolean.
    const auto rate = [](int id, const char* name, double amount, bool group,
                         const QJsonArray& subTaxes) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("amount"), amount},
                           {QStringLiteral("is_tax_group"), group ? 1 : 0},
                           {QStringLiteral("accounting_classification"), QString()},
                           {QStringLiteral("sub_taxes"), subTaxes}};
    };
    const QJsonObject gst = rate(1, "GST", 5, false, {});
    const QJsonObject pst = rate(2, "PST BC", 7, false, {});
    // The group's 12 is the 5 and 7 of its two parts, which it embeds whole as sub_taxes. Changing
    // either rate means changing this sum too.
    const QJsonObject group = rate(3, "GST + PST BC", 12, true, QJsonArray{gst, pst});
    const QJsonObject hst = rate(4, "HST ON", 13, false, {});
    return QJsonArray{gst, pst, group, hst};
}

} // namespace

// Matches the path exactly and ignores the query, so parameters never change the answer.
std::optional<QJsonValue> demoAnswer(const QString& path, const QMap<QString, QString>& /*query*/)
{
    if (path == QStringLiteral("user/loggedin")) {
        // Reached only with a credential the backend still accepts.
        return QJsonObject{{QStringLiteral("logged_in"), true}};
    }
    if (path == QStringLiteral("tax-json")) {
        // The rates sit under "result" inside a one-element array, unlike the "data" object used
        // by the next two answers.
        return QJsonArray{QJsonObject{{QStringLiteral("result"), demoTaxes()}}};
    }
    if (path == QStringLiteral("warranties")) {
        return QJsonObject{
            {QStringLiteral("data"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                    {QStringLiteral("name"), QStringLiteral("1 year")},
                                    {QStringLiteral("duration"), 1},
                                    {QStringLiteral("duration_type"), QStringLiteral("years")}},
                        QJsonObject{{QStringLiteral("id"), 2},
                                    {QStringLiteral("name"), QStringLiteral("90 days")},
                                    {QStringLiteral("duration"), 90},
                                    {QStringLiteral("duration_type"), QStringLiteral("days")}}}}};
    }
    if (path == QStringLiteral("lot-settings")) {
        return QJsonObject{
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("enable_lot_number"), 1},
                         {QStringLiteral("enable_product_expiry"), 1},
                         {QStringLiteral("expiry_type"), QStringLiteral("add_expiry")},
                         {QStringLiteral("on_product_expiry"), QStringLiteral("keep_selling")}}}};
    }
    return std::nullopt;
}

} // namespace books
