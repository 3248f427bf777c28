// The register's day at the stand-in:
// - POST `cash-register`: the cash session opened or closed (multipart text fields), 201;
// - POST `clock-in` and `clock-out`: a punch for a demo user checked by id and password;
// - POST `expense`: a cash out taken from the till, 201 with its id;
// - GET `daily-sale-report`: the seeded day (books_daily_sale_report.cpp).

#include "books_backend/books_backend.h"
#include "books_backend/books_support.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>

namespace books {

namespace {

// Turns a multipart body into a name-to-value map for the cash register and clock routes. A
// repeated field name keeps its last value, since inserting into a QHash replaces the earlier
// entry.
QHash<QString, QString> textFieldsOf(const QByteArray& contentType, const QByteArray& body)
{
    QHash<QString, QString> fields;
    for (const FormField& field : parseMultipart(contentType, body)) {
        // Parts that carry a file name are uploads and stay out of the map, so a required field
        // sent as a file counts as absent.
        if (field.fileName.isEmpty()) {
            fields.insert(QString::fromUtf8(field.name), QString::fromUtf8(field.data));
        }
    }
    return fields;
}

} // namespace

// Parses the recorded cash-register exchanges afresh on each call, one map per exchange in the
// order exchanges() gives them. An exchange without a Content-Type is parsed with an empty one.
QList<QHash<QString, QString>> BooksBackend::cashRegisterForms() const
{
    QList<QHash<QString, QString>> forms;
    for (const Exchange& e : exchanges(QStringLiteral("cash-register"))) {
        forms.append(textFieldsOf(e.header("Content-Type").value_or(QByteArray()), e.body));
    }
    return forms;
}

// Decides whether clock-in and clock-out accept this user. Both calls can be repeated without harm
// because the ids are kept as a set.
void BooksBackend::setClockShift(int userId, bool onShift)
{
    if (onShift) {
        m_clockShifts.insert(userId);
    } else {
        m_clockShifts.remove(userId);
    }
}

// Answers the request when its method and path belong here. An empty optional means the request is
// not one of these routes, whereas a refused request still gets an answer, such as a 422.
std::optional<Answer> BooksBackend::registerDayAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    if (method == "GET" && path == QStringLiteral("daily-sale-report")) {
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("data"),
                              dailySaleReportData(QUrlQuery(request.url().query()))}});
    }
    if (method != "POST") {
        return std::nullopt;
    }
    if (path == QStringLiteral("cash-register")) {
        const QHash<QString, QString> f = textFieldsOf(request.value("Content-Type"), request.body());
        if (!f.contains(QStringLiteral("location_id"))) {
            return Answer::json(422, QJsonObject{{QStringLiteral("msg"),
                                                  QStringLiteral("The location id is required.")}});
        }
        // The presence of the field decides, not its value: an initial_amount of 0 still opens the
        // register, and a form without the field closes it.
        const bool opening = f.contains(QStringLiteral("initial_amount"));
        return Answer::json(
            201, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("msg"), opening ? QStringLiteral("Register opened")
                                                             : QStringLiteral("Register closed")}});
    }
    if (path == QStringLiteral("clock-in") || path == QStringLiteral("clock-out")) {
        const QHash<QString, QString> f = textFieldsOf(request.value("Content-Type"), request.body());
        bool ok = false;
        // A user_id of " 7 " reads as 7. Text that is no number yields 0 with ok false, so the
        // loop tests ok to keep it from matching a user whose id is 0.
        const int userId = f.value(QStringLiteral("user_id")).trimmed().toInt(&ok);
        const DemoUser* user = nullptr;
        for (const DemoUser& u : m_users) {
            if (ok && u.userId == userId) {
                user = &u;
            }
        }
        // An unknown id and a wrong password get the same answer, and the null test must come
        // first because the password is read through the pointer.
        if (!user || user->password != f.value(QStringLiteral("password"))) {
            return Answer::json(422, QJsonObject{{QStringLiteral("msg"),
                                                  QStringLiteral("Invalid User ID or password")}});
        }
        // Both directions need the shift set through setClockShift, and a punch leaves that set
        // unchanged, so clocking in does not itself create a shift.
        if (!m_clockShifts.contains(userId)) {
            return Answer::json(
                422, QJsonObject{{QStringLiteral("error"),
                                  QJsonObject{{QStringLiteral("message"),
                                               QStringLiteral("No active shift for this user")}}}});
        }
        const bool in = path == QStringLiteral("clock-in");
        // User 7 clocking in is kept as "in:7".
        m_clockPunches.append((in ? QStringLiteral("in:") : QStringLiteral("out:")) +
                              QString::number(userId));
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("msg"),
                                              in ? QStringLiteral("Clocked in")
                                                 : QStringLiteral("Clocked out")}});
    }
    if (path == QStringLiteral("expense")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        // Text that fails to parse gives a null document, so it is refused here just like a JSON
        // array.
        if (!doc.isObject()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("msg"),
                                                  QStringLiteral("The body must be JSON.")}});
        }
        // Tested before the append, so a 500 records no expense. Other values go on to become the
        // status of the success answer.
        if (m_expenseStatus == 500) {
            return Answer::json(500, QJsonObject{{QStringLiteral("message"),
                                                  QStringLiteral("Server Error")}});
        }
        // Must precede the answer, whose id is the list's new size: with two expenses held, this
        // one gets id 3.
        m_expenses.append(doc.object());
        Answer answer = Answer::json(
            m_expenseStatus,
            QJsonObject{{QStringLiteral("success"), true},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("id"), static_cast<int>(m_expenses.size())},
                                     {QStringLiteral("final_total"),
                                      doc.object().value(QStringLiteral("final_total"))}}}});
        // The expense is already recorded by now, so only its answer is affected. Each counter is
        // spent one expense at a time, lost before late: with both at 1, the first answer is
        // dropped, the second delayed and the third normal.
        if (m_lostExpenseAnswers > 0) {
            --m_lostExpenseAnswers;
            answer.drop = true;
        } else if (m_lateExpenseAnswers > 0) {
            --m_lateExpenseAnswers;
            answer.delayMs = m_expenseDelayMs;
        }
        return answer;
    }
    return std::nullopt;
}

} // namespace books
