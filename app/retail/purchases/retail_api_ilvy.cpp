// Supplier documents read by the books backend: a receipt or invoice read into fields, a
// bookkeeping proposal of the same file, printed lines matched to the catalogue, and the returns
// recorded against a bill.
#include "retail/services/retail_api.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

// An empty result means the file may be sent; otherwise the text is ready to show. Existence is
// tested before size, since the size of a missing file says nothing. A folder fails the isFile
// test, and a file of exactly the limit passes.
std::optional<QString> RetailApi::readFileRefusal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        return QStringLiteral("That file could not be opened.");
    }
    // The whole file goes out in one request: a limit keeps a stray video or disk image from
    // tying up the connection and the backend.
    if (info.size() > kReadFileLimit) {
        return QStringLiteral("That file is larger than %1 MB — pick a smaller scan or photo.")
            .arg(kReadFileLimit / (1024 * 1024));
    }
    return std::nullopt;
}

// The path is taken by value because the coroutine can outlive the caller's string while it waits.
// Failures are sorted from the outside in: the local file, the connection, the failures common to
// requests, then the answer's own success flag.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::readReceipt(QString path)
{
    using Result = RetailResult<QJsonObject>;
    if (const std::optional<QString> refusal = readFileRefusal(path)) {
        co_return Result::failure(*refusal);
    }
    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("ilvy/read-receipt"), std::nullopt, true,
                 m_timeouts.upload};
    out.fileField = QStringLiteral("file");
    out.filePaths = QStringList{path};
    const Exchanged e = co_await exchange(out);
    // Tested before commonFailure so that a lost connection gets a text saying the receipt was not
    // read.
    if (e.kind == Exchanged::Kind::Transport) {
        co_return Result::failure(QStringLiteral("Network error — the receipt was not read: ") +
                                  e.http.error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return Result::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    // Anything but a JSON object becomes an empty envelope, which lets the flag be looked up
    // without a further test.
    const QJsonObject envelope = answer && answer->isObject() ? answer->toObject() : QJsonObject();
    if (!answer || !answer->isObject() ||
        !isSuccessFlagText(envelope.value(QStringLiteral("success")))) {
        // The server's own message wins; the general text with the HTTP status stands in when the
        // answer has none.
        co_return Result::failure(
            bodyMessage(answer).value_or(
                QStringLiteral("The receipt could not be read (%1).").arg(e.http.status)),
            e.http.status);
    }
    // A successful answer without a "data" object gives an empty object, so a caller must be ready
    // for a success with no fields.
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    co_return Result::success(data.isObject() ? data.toObject() : QJsonObject());
}

// Applies the same file check as readReceipt, but leaves the request and the sorting of its
// failures to postFiles.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::readIlvyDocument(QString path)
{
    if (const std::optional<QString> refusal = readFileRefusal(path)) {
        co_return RetailResult<QJsonObject>::failure(*refusal);
    }
    const QString endpoint = QStringLiteral("ilvy/read-document");
    const QString field = QStringLiteral("file");
    const QStringList files{path};
    auto r = co_await postFiles(endpoint, field, files);
    co_return r;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::matchBillLines(std::optional<qint64> contactId,
                                                                QJsonArray lines)
{
    QJsonObject body{{QStringLiteral("lines"), lines}};
    // Without a known supplier the key is left out altogether and not sent as null.
    if (contactId) {
        body.insert(QStringLiteral("contact_id"), *contactId);
    }
    const QString path = QStringLiteral("ilvy/match-bill-lines");
    const RetailResult<QJsonObject> r = co_await postForMap(path, body);
    if (!r.ok()) {
        co_return RetailResult<QJsonArray>::failure(r.msg().value_or(QString()), r.status());
    }
    // Each step of the chain turns a missing or wrongly typed value into an empty one, so an
    // answer without "data" or "lines" ends as an empty array and not as a failure.
    const QJsonValue matched =
        r.data()->value(QStringLiteral("data")).toObject().value(QStringLiteral("lines"));
    co_return RetailResult<QJsonArray>::success(matched.isArray() ? matched.toArray()
                                                                  : QJsonArray());
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::purchaseReturnsForPurchase(qint64 transactionId)
{
    // As above, a body without a "data" list reads as no returns, so the caller cannot tell the
    // two apart.
    const std::function<QJsonArray(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue list = body.toObject().value(QStringLiteral("data"));
        return list.isArray() ? list.toArray() : QJsonArray();
    };
    const std::optional<Query> query =
        Query{{QStringLiteral("transaction_id"), QString::number(transactionId)}};
    const QString path = QStringLiteral("purchase-returns/for-purchase");
    auto r = co_await get<QJsonArray>(path, parse, query);
    co_return r;
}
