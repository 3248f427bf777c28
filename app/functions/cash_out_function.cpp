/*
 * Validates a typed amount, posts it as a cash expense and turns the HTTP outcome into a Result.
 * Both the total and the single payment line use the same wire text, so they cannot differ. An
 * amount that fails validation ends the call before anything is sent.
 */
#include "functions/cash_out_function.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_request.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

std::optional<QString> CashOutFunction::wireAmount(const QString& typed)
{
    // Accepts "12", "12.", "12.5" and ".5"; signs, exponents and thousands separators do not
    // match.
    static const QRegularExpression plain(QStringLiteral("^(\\d+(\\.\\d{0,2})?|\\.\\d{1,2})$"));
    const QString text = typed.trimmed();
    if (!plain.match(text).hasMatch()) {
        return std::nullopt;
    }
    const double value = text.toDouble();
    // "0.00" passes the pattern and is turned away here.
    if (!(value > 0)) {
        return std::nullopt;
    }
    return money::wire(value);
}

QCoro::Task<CashOutFunction::Result> CashOutFunction::cashOut(QString amount, QString note,
                                                              QString writeKey)
{
    Result result;
    const std::optional<QString> wire = wireAmount(amount);
    if (!wire) {
        result.error = QStringLiteral("Please enter a valid amount");
        co_return result;
    }
    // An unset location goes out as 0.
    const qint64 location =
        platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    const QJsonObject body{
        {QStringLiteral("location_id"), location},
        {QStringLiteral("final_total"), *wire},
        {QStringLiteral("additional_notes"), note},
        {QStringLiteral("payment"),
         QJsonArray{QJsonObject{{QStringLiteral("amount"), *wire},
                                {QStringLiteral("method"), QStringLiteral("cash")},
                                {QStringLiteral("note"), note}}}}};
    const QByteArray json = QByteArrayLiteral("Application/json");
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), json},
                              {QByteArrayLiteral("Accept"), json}};
    const RegisterAnswer answer = co_await RegisterRequest::post(
        QStringLiteral("expense"), QJsonDocument(body).toJson(QJsonDocument::Compact), headers,
        writeKey);
    if (answer.ok()) {
        // A 2xx status other than 201 leaves `error` empty and puts kError in `answer`, so callers
        // must compare the answer text and not just test for an error.
        result.answer = answer.status == 201 ? kSuccess : kError;
        co_return result;
    }
    qWarning().noquote() << "[CASH_OUT] expense not recorded:" << answer.failure();
    result.error = answer.failure();
    co_return result;
}
