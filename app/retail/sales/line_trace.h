#pragma once

#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The trace of one sales line: the batch (or the serial-matched unit) its goods come from, the
// warranty plans sold with it and the serials typed for it. The sales editor owns one per line.
struct LineTrace {
    // The purchase line the goods are drawn from.
    std::optional<qint64> lotLineId;
    // The batch's number, or the serial of the matched unit.
    std::optional<QString> lotNumber;
    std::optional<QDate> expiry;
    bool expired = false;
    // One or more serials separated by commas or line breaks.
    QString serialText;
    QList<qint64> warrantyIds;
    // Empty (not verified), "checking", "available", "sold", "unknown", "out_of_scope",
    // "offline", or another status the books give.
    QString serialStatus;
    QString serialMsg;

    int serialCount() const
    {
        static const QRegularExpression separators(QStringLiteral("[\\n,]"));
        int count = 0;
        for (const QString& part : serialText.split(separators)) {
            if (!part.trimmed().isEmpty()) {
                ++count;
            }
        }
        return count;
    }
    bool serialRejected() const
    {
        return serialStatus == QLatin1String("sold") || serialStatus == QLatin1String("unknown") ||
               serialStatus == QLatin1String("out_of_scope");
    }
    bool isEmpty() const
    {
        return !lotLineId && serialText.trimmed().isEmpty() && warrantyIds.isEmpty();
    }
};
