#pragma once

// Small steps the stand-in's open-item and payment routes share: reading amounts and ids off a
// request body, writing cents as 2-decimal text, the refusal body, a fault switch's effect on an
// answer, the page of a list a query asks for, and the payment a replacement stands in for.

#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_receive_payments.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace books::paywire {

// A number sent as a number or as text; 0 when it does not read or is not finite.
inline double wireNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool read = false;
    const double d = v.toString().trimmed().toDouble(&read);
    return read && std::isfinite(d) ? d : 0;
}

inline qint64 wireCents(const QJsonValue& v)
{
    return std::llround(wireNumber(v) * 100.0);
}

// An id or text sent either way, trimmed; whole numbers without a decimal point.
inline QString wireText(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined()) {
        return {};
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    return v.toVariant().toString().trimmed();
}

inline QString centsText(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// The day `days` before today as yyyy-MM-dd.
inline QString dayBefore(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
}

inline JournalLine journalLine(const QString& account, qint64 debit, qint64 credit,
                               const QString& contact = {})
{
    JournalLine line;
    line.account = account;
    line.debit = debit;
    line.credit = credit;
    line.contactId = contact;
    return line;
}

inline Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// What a write's fault switch does to its answer once the write is recorded: lost, or 3 s late.
inline Answer withFault(const Answer& answer, std::optional<ReceiveFault> fault)
{
    if (fault == ReceiveFault::lateAfter) {
        return answer.after(3000);
    }
    return fault == ReceiveFault::loseAfter ? answer.lost() : answer;
}

// The rows of the `page` (from 1) of `per_page` rows the query asks for; all of them without a
// `per_page`.
inline QJsonArray pageOf(const QList<QJsonObject>& rows, const QMap<QString, QString>& query)
{
    const int page = std::max(1, query.value(QStringLiteral("page"), QStringLiteral("1")).toInt());
    const int perPage = query.value(QStringLiteral("per_page")).toInt();
    QJsonArray out;
    const qsizetype from = perPage > 0 ? qsizetype(page - 1) * perPage : 0;
    for (qsizetype i = from; i < rows.size() && (perPage <= 0 || out.size() < perPage); ++i) {
        out.append(rows.at(i));
    }
    return out;
}

// Where the recorded payment `id` that no later one replaced stands in `payments`; -1 for none.
template <typename Payment> qsizetype livePayment(const QList<Payment>& payments, qint64 id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < payments.size(); ++i) {
        if (payments.at(i).id == id && !payments.at(i).replaced) {
            index = i;
        }
    }
    return index;
}

} // namespace books::paywire
