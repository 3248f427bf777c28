// The register screen's paths of the stand-in:
// - GET `product?sku=<code>`: the catalogue product of that SKU, or of the demo barcode;
// - POST `change-table-status`: a table's status, answered and recorded;
// - POST `return-product`: the lines taken back from a paid sale, answered when the body is a JSON
//   list and recorded (a 500 or a drop through setAnswer);
// - POST `invoice-flutter`: the bill data of a held demo sale (its failures through setAnswer);
// - POST `verify-password`: whether a login and password belong to an Admin or Manager;
// - POST `update-variation-color`, `update-product-color`, `update-category-color` and
//   `update-qsr-layout`: the quick-service look and layout copies, answered when the body is a
//   JSON object naming its record (bodies stay in the exchanges as they came).

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// The code printed on the demo croissant's label.
const QString kDemoBarcode = QStringLiteral("4006381333931");
constexpr int kDemoBarcodeProduct = 20; // Butter Croissant

QJsonObject jsonBody(const QHttpServerRequest& request)
{
    return QJsonDocument::fromJson(request.body()).object();
}

QJsonObject heldSale(const QString& transactionId)
{
    return QJsonObject{
        {QStringLiteral("success"), true},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("id"), transactionId.toInt()},
                     {QStringLiteral("invoice_no"), QStringLiteral("HOLD-0042")},
                     {QStringLiteral("total"), QStringLiteral("12.60")},
                     {QStringLiteral("payments"), QJsonArray{}},
                     {QStringLiteral("design"), QStringLiteral("classic")},
                     {QStringLiteral("sell_lines"),
                      QJsonArray{QJsonObject{{QStringLiteral("product_name"), QStringLiteral("Latte")},
                                             {QStringLiteral("quantity"), 2},
                                             {QStringLiteral("unit_price_inc_tax"),
                                              QStringLiteral("6.30")}}}}}}};
}

} // namespace

std::optional<Answer> BooksBackend::registerAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request)
{
    // The product list's own path answers a code look-up only when it names a code.
    if (method == "GET" && path == QStringLiteral("product") &&
        request.query().hasQueryItem(QStringLiteral("sku"))) {
        const QString sku =
            request.query().queryItemValue(QStringLiteral("sku"), QUrl::FullyDecoded);
        int index = -1;
        if (sku == kDemoBarcode) {
            index = kDemoBarcodeProduct;
        } else if (sku.startsWith(QStringLiteral("SKU"), Qt::CaseInsensitive)) {
            bool ok = false;
            const int id = sku.mid(3).toInt(&ok);
            if (ok && id >= 1 && id <= m_catalogue->productCount()) {
                index = id - 1;
            }
        }
        if (index < 0 || index >= m_catalogue->productCount()) {
            return Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{}}});
        }
        QJsonObject product = m_catalogue->product(index);
        QJsonArray variations;
        for (int v = 0; v < m_catalogue->variationCount(); ++v) {
            const QJsonObject variation = m_catalogue->variation(v);
            if (variation.value(QStringLiteral("product_id")).toInt() == index + 1) {
                QJsonObject shown = variation;
                shown.insert(QStringLiteral("id"), variation.value(QStringLiteral("variation_id")));
                variations.append(shown);
            }
        }
        product.insert(QStringLiteral("product_variations"),
                       QJsonArray{QJsonObject{{QStringLiteral("variations"), variations}}});
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{product}}});
    }
    if (method == "POST" && path == QStringLiteral("change-table-status")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Table status updated")}});
    }
    if (method == "POST" && path == QStringLiteral("return-product")) {
        if (!QJsonDocument::fromJson(request.body()).isArray()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("The returned lines must be a list.")}});
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Products returned")}});
    }
    if (method == "POST" && path == QStringLiteral("invoice-flutter")) {
        const QString body = QString::fromUtf8(request.body());
        const QUrlQuery form(body);
        return Answer::json(200, heldSale(form.queryItemValue(QStringLiteral("transaction_id"))));
    }
    static const QHash<QString, QString> lookPaths{
        {QStringLiteral("update-variation-color"), QStringLiteral("variation_id")},
        {QStringLiteral("update-product-color"), QStringLiteral("product_id")},
        {QStringLiteral("update-category-color"), QStringLiteral("category_id")},
        {QStringLiteral("update-qsr-layout"), QStringLiteral("category_id")}};
    if (method == "POST" && lookPaths.contains(path)) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        const QString idKey = lookPaths.value(path);
        if (!doc.isObject() || !doc.object().contains(idKey)) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"), idKey + QStringLiteral(" is required")}});
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"), QStringLiteral("Updated successfully")}});
    }
    if (method == "POST" && path == QStringLiteral("verify-password")) {
        const QString authorization = QString::fromUtf8(request.value("Authorization"));
        if (authorization.isEmpty() || m_revoked.contains(authorization) ||
            (!m_credentials.contains(authorization) && !m_sessions.contains(authorization))) {
            return Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                                  QStringLiteral("Unauthenticated.")}});
        }
        const QJsonObject body = jsonBody(request);
        const QString login = body.value(QStringLiteral("username")).toString();
        const QString password = body.value(QStringLiteral("password")).toString();
        for (const DemoUser& u : m_users) {
            if (u.username.compare(login, Qt::CaseInsensitive) == 0) {
                const bool valid = u.password == password;
                return Answer::json(200, QJsonObject{{QStringLiteral("valid"), valid},
                                                     {QStringLiteral("is_admin_or_manager"),
                                                      valid && (u.isAdmin || u.approver)}});
            }
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("valid"), false},
                                             {QStringLiteral("is_admin_or_manager"), false}});
    }
    return std::nullopt;
}

} // namespace books
