// The item 360 sheet's records and actions: full product-360 records set by tests and the demo,
// the active flag of a product and its deletion.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

Answer recordRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

Answer recordDone(const QString& msg)
{
    return Answer::json(200,
                        QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("msg"), msg}});
}

// The id between `prefix` and `suffix`, when the path is exactly that and the id an integer.
std::optional<int> recordId(const QString& path, const QString& prefix, const QString& suffix = {})
{
    if (!path.startsWith(prefix) || !path.endsWith(suffix)) {
        return std::nullopt;
    }
    bool ok = false;
    const int id = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size()).toInt(&ok);
    return ok && id > 0 ? std::optional<int>(id) : std::nullopt;
}

} // namespace

std::optional<Answer> BooksBackend::itemRecordsAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    if (method == "GET") {
        const std::optional<int> vid = recordId(path, QStringLiteral("product-360/"));
        if (!vid) {
            return std::nullopt;
        }
        if (m_product360WithoutData) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}});
        }
        if (m_product360Records.contains(*vid)) {
            return Answer::json(
                200, QJsonObject{{QStringLiteral("success"), 1},
                                 {QStringLiteral("data"), m_product360Records.value(*vid)}});
        }
        return std::nullopt;
    }
    if (method != "POST") {
        return std::nullopt;
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (const std::optional<int> pid = recordId(path, QStringLiteral("update-product/"))) {
        // Only the activity change is answered here; an edit goes on to the catalogue's route.
        if (body.size() != 1 || !body.contains(QStringLiteral("is_inactive"))) {
            return std::nullopt;
        }
        const QJsonValue flag = body.value(QStringLiteral("is_inactive"));
        if (!flag.isBool()) {
            return recordRefusal(422,
                                 QStringLiteral("The is inactive field must be true or false."));
        }
        m_productInactive.insert(*pid, flag.toBool());
        return recordDone(flag.toBool() ? QStringLiteral("Product made inactive")
                                        : QStringLiteral("Product made active"));
    }
    if (const std::optional<int> pid =
            recordId(path, QStringLiteral("qb/records/product/"), QStringLiteral("/delete"))) {
        if (m_deletedProducts.contains(*pid)) {
            return recordRefusal(404, QStringLiteral("Product not found."));
        }
        if (m_stockedProducts.contains(*pid)) {
            return recordRefusal(
                422,
                QStringLiteral("This item still has stock. Adjust it to zero before deleting."));
        }
        m_deletedProducts.append(*pid);
        return recordDone(QStringLiteral("Product deleted"));
    }
    return std::nullopt;
}

} // namespace books
