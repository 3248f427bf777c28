#pragma once

// The pieces of a report run's answer, shared by the stand-in's report runs.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace books::reportrows {

// A column; number formats align right.
inline QJsonObject column(const char* key, const char* label, const char* format = "text")
{
    const bool number = QByteArray(format) != "text" && QByteArray(format) != "date";
    return QJsonObject{
        {QStringLiteral("key"), QString::fromUtf8(key)},
        {QStringLiteral("label"), QString::fromUtf8(label)},
        {QStringLiteral("format"), QString::fromUtf8(format)},
        {QStringLiteral("align"), number ? QStringLiteral("right") : QStringLiteral("left")}};
}

inline QJsonObject row(const char* kind, int depth, const QJsonArray& cells)
{
    return QJsonObject{{QStringLiteral("kind"), QString::fromUtf8(kind)},
                       {QStringLiteral("depth"), depth},
                       {QStringLiteral("cells"), cells}};
}

inline double amountOf(qint64 cents)
{
    return double(cents) / 100.0;
}

} // namespace books::reportrows
