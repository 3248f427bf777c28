// A saved document's audit stamp, its audited mark and the transactions related to it.
#include "retail/services/retail_api.h"

namespace {

// Only a saved document's id, written as digits, ever enters these paths.
QString documentPath(qint64 transactionId, const char* leaf)
{
    return QStringLiteral("documents/%1/%2").arg(transactionId).arg(QLatin1String(leaf));
}

template <typename T>
QCoro::Task<RetailResult<T>> unsavedDocument()
{
    co_return RetailResult<T>::failure(QStringLiteral("The document has not been saved yet."));
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::documentStamp(qint64 transactionId)
{
    if (transactionId <= 0) {
        return unsavedDocument<QJsonObject>();
    }
    return get<QJsonObject>(documentPath(transactionId, "stamp"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::setDocumentAudited(qint64 transactionId,
                                                                     bool audited)
{
    if (transactionId <= 0) {
        return unsavedDocument<QJsonObject>();
    }
    QJsonObject body;
    body.insert(QStringLiteral("audited"), audited);
    return postForMap(documentPath(transactionId, "audited"), body);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::documentRelated(qint64 transactionId)
{
    if (transactionId <= 0) {
        return unsavedDocument<QJsonObject>();
    }
    return get<QJsonObject>(documentPath(transactionId, "related"), asMap);
}
