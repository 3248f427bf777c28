/*
 * Sends the till's opening and closing amounts, staff clock punches and daily sales report
 * requests to the backend, and turns the answers into toasts, log lines or a stored report. Cash
 * and clock calls keep no state here: they post form fields, await the answer and judge it by its
 * status. The report path does keep state: the last good report and a serial number that lets only
 * the newest fetch replace it. The payload builder reads that stored report, so a fetch must have
 * succeeded before it reflects backend data.
 */
#include "provider/drawer_provider.h"

#include "functions/common_functions.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/books_session.h"
#include "tab/register_request.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

// Held outside instance() so that the reset hook can destroy the provider through the same slot.
std::unique_ptr<DrawerProvider>& drawerProviderSlot()
{
    static std::unique_ptr<DrawerProvider> slot;
    return slot;
}

FormPart textField(const char* name, const QString& value)
{
    FormPart part;
    part.name = QByteArray(name);
    part.data = value.toUtf8();
    return part;
}

// The text to show for a refused punch: the backend's `error.message`, else its `msg`; a refusal
// for want of a shift says where one is assigned.
QString clockErrorMessage(const QByteArray& body)
{
    QString text;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject top = doc.object();
        const QJsonValue err = top.value(QStringLiteral("error"));
        bool usable = true;
        QJsonValue found;
        if (!err.isUndefined() && !err.isNull()) {
            if (err.isObject()) {
                found = err.toObject().value(QStringLiteral("message"));
            } else {
                usable = false; // `error` that is not an object: nothing usable
            }
        }
        // Reached with nothing found when `error` is absent, null, or an object without a
        // `message`. So {"error":{},"msg":"Closed"} gives "Closed", whereas
        // {"error":"x","msg":"Closed"} skips `msg` and ends with the general refusal text.
        if (usable && (found.isUndefined() || found.isNull())) {
            found = top.value(QStringLiteral("msg"));
        }
        if (usable && !found.isUndefined() && !found.isNull()) {
            // Objects and arrays are written out as compact JSON because a variant holding either
            // converts to an empty string; plain values such as 5 or true convert directly.
            if (found.isObject()) {
                text = QString::fromUtf8(
                    QJsonDocument(found.toObject()).toJson(QJsonDocument::Compact));
            } else if (found.isArray()) {
                text = QString::fromUtf8(
                    QJsonDocument(found.toArray()).toJson(QJsonDocument::Compact));
            } else {
                text = found.toVariant().toString();
            }
        }
    }
    // Covers a body that is not a JSON object, one with no usable message and one whose message is
    // itself empty.
    if (text.isEmpty()) {
        return DrawerProvider::kClockRefused;
    }
    // Compared in lower case so the backend's capitals don't matter; the shown text keeps its
    // original case, with the hint appended.
    if (text.toLower().contains(QLatin1String("no active shift"))) {
        return text + DrawerProvider::kNoShiftHint;
    }
    return text;
}

const HttpHeaders& acceptJson()
{
    static const HttpHeaders headers{
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    return headers;
}

} // namespace

DrawerProvider::DrawerProvider(QObject* parent) : QObject(parent) {}

DrawerProvider& DrawerProvider::instance()
{
    // The static initialiser registers the hook once per process. Registering it whenever the slot
    // is filled would add another hook after each reset.
    static const bool hooked = [] {
        platform::onReset([] { drawerProviderSlot().reset(); });
        return true;
    }();
    (void)hooked;
    auto& slot = drawerProviderSlot();
    // A reset empties the slot, so the next call makes a new provider. A reference obtained before
    // a reset must not be used after it.
    if (!slot) {
        slot = std::make_unique<DrawerProvider>();
    }
    return *slot;
}

// The arguments are taken by value because the coroutine outlives the caller's expression while it
// waits. The context is a QPointer, so a widget destroyed meanwhile reads as null instead of
// dangling.
QCoro::Task<void> DrawerProvider::registerIn(QString locationId, QString amount,
                                             QPointer<QWidget> context)
{
    const QList<FormPart> fields{textField("location_id", locationId),
                                 textField("initial_amount", amount)};
    const RegisterAnswer answer =
        co_await RegisterRequest::postForm(QStringLiteral("cash-register"), fields, acceptJson());
    // Only 201 counts as opened; any other status, 200 included, falls through to the failure
    // toast.
    if (answer.answered() && answer.status == 201) {
        CommonFunctions::toastMsg(QStringLiteral("Initial Amount Rs ") + amount, context.data());
        qInfo().noquote() << "[REGISTER] cash-register:" << QString::fromUtf8(answer.body);
        co_return;
    }
    qWarning().noquote() << "[REGISTER] cash-register open failed:" << answer.failure();
    CommonFunctions::toastMsg(kSomethingWentWrong, context.data());
}

// Posts to the same path as the opening; the closing_amount and closing_note fields are what set
// this request apart.
QCoro::Task<void> DrawerProvider::registerOut(QString locationId, QString amount, QString note,
                                              QPointer<QWidget> context)
{
    const QList<FormPart> fields{textField("location_id", locationId),
                                 textField("closing_amount", amount),
                                 textField("closing_note", note)};
    const RegisterAnswer answer =
        co_await RegisterRequest::postForm(QStringLiteral("cash-register"), fields, acceptJson());
    if (answer.answered() && answer.status == 201) {
        CommonFunctions::toastMsg(QStringLiteral("Closing Amount Rs ") + amount, context.data());
        qInfo().noquote() << "[REGISTER] cash-register:" << QString::fromUtf8(answer.body);
        co_return;
    }
    qWarning().noquote() << "[REGISTER] cash-register close failed:" << answer.failure();
    CommonFunctions::toastMsg(kSomethingWentWrong, context.data());
}

QCoro::Task<bool> DrawerProvider::clockIn(QString userId, QString password,
                                          QPointer<QWidget> context)
{
    return punch(true, std::move(userId), std::move(password), std::move(context));
}

QCoro::Task<bool> DrawerProvider::clockOut(QString userId, QString password,
                                           QPointer<QWidget> context)
{
    return punch(false, std::move(userId), std::move(password), std::move(context));
}

// Shared by both punches: `in` picks the path, the headers and the success text. The result is
// true only when the backend answered 200, and each outcome shows a toast.
QCoro::Task<bool> DrawerProvider::punch(bool in, QString userId, QString password,
                                        QPointer<QWidget> context)
{
    const QList<FormPart> fields{textField("user_id", userId), textField("password", password)};
    // Must follow the building of the fields, which hold their own UTF-8 copy; blanked any
    // earlier, the request would carry null characters instead of the password.
    password.fill(QLatin1Char('\0'));
    // Only the clock-out asks for JSON explicitly; the backend answers both the same way.
    const HttpHeaders headers = in ? HttpHeaders{} : acceptJson();
    const RegisterAnswer answer = co_await RegisterRequest::postForm(
        in ? QStringLiteral("clock-in") : QStringLiteral("clock-out"), fields, headers);
    if (!answer.answered()) {
        qWarning().noquote() << "[CLOCK] punch not recorded:" << answer.failure();
        // An expired session still goes through the body's own message; the other unanswered kinds
        // show the offline text.
        CommonFunctions::toastMsg(answer.kind == RegisterAnswer::Kind::SessionExpired
                                      ? clockErrorMessage(answer.body)
                                      : kClockOffline,
                                  context.data());
        co_return false;
    }
    if (answer.status == 200) {
        CommonFunctions::toastMsg(in ? kClockInDone : kClockOutDone, context.data());
        co_return true;
    }
    qWarning().noquote() << "[CLOCK] punch refused:" << answer.failure();
    CommonFunctions::toastMsg(clockErrorMessage(answer.body), context.data());
    co_return false;
}

QCoro::Task<std::optional<QString>> DrawerProvider::dailySalesReport(QString startDate,
                                                                     QString endDate,
                                                                     QString startTime,
                                                                     QString endTime)
{
    // Taken before the wait so that each fetch remembers its own number. If fetch 1 is waiting
    // when fetch 2 starts, the member becomes 2, and answer 1 is dropped whichever arrives first.
    const quint64 serial = ++m_fetchSerial;
    QUrlQuery query;
    const qint64 location = BooksSession::tillLocationId();
    // With no positive location id the parameter is still sent, as the literal text "null".
    query.addQueryItem(QStringLiteral("location_id"),
                       location > 0 ? QString::number(location) : QStringLiteral("null"));
    const std::pair<const char*, const QString*> args[] = {{"start_date", &startDate},
                                                           {"end_date", &endDate},
                                                           {"start_time", &startTime},
                                                           {"end_time", &endTime}};
    for (const auto& [key, text] : args) {
        // An empty date or time is left out of the query rather than sent as a blank value.
        if (!text->isEmpty()) {
            query.addQueryItem(QLatin1String(key), *text);
        }
    }
    const QString path = QStringLiteral("daily-sale-report");
    const RegisterAnswer answer = co_await RegisterRequest::get(path, query);
    std::optional<QString> error;
    dsr::Report fresh;
    if (!answer.answered()) {
        error = answer.failure();
    } else {
        // Parsed into a separate object, with the current report passed alongside, so a failed or
        // outdated answer leaves the stored one in place.
        error = dsr::Report::parse(answer.status, answer.body, m_report, fresh);
    }
    // Checked before the error, so an outdated failure is also silent: the caller gets none, just
    // as on success.
    if (serial != m_fetchSerial) {
        // A later fetch was started meanwhile: its period is the one the user chose last.
        qInfo().noquote() << "[DSR] an older report answer was dropped";
        std::optional<QString> none;
        co_return none;
    }
    if (error) {
        qWarning().noquote() << "[DSR] report not loaded:" << *error;
        co_return error;
    }
    // Stored before the signal, so a listener that reads the report sees the new one.
    m_report = std::move(fresh);
    emit changed();
    co_return error;
}

// Works from the last stored report without fetching, and takes the time from the registered
// clock, which must therefore exist.
QCborMap DrawerProvider::buildDsrReportPayload(const QString& activePreset,
                                               const QString& currencySymbol,
                                               const QString& locationName) const
{
    return m_report.buildDsrReportPayload(activePreset, currencySymbol, locationName,
                                          platform::clock().now());
}
