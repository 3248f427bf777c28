#pragma once

#include "retail/services/retail_result.h"
#include "retail/services/shared_flight.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include <chrono>
#include <optional>

class QComboBox;

// One process-wide list read from the backend: a load made while another runs joins it and
// answers what it answered; a successful answer is kept in `cached`, a failed one answers an
// empty list and keeps nothing.
template <typename T> class SharedListLoad {
public:
    using Ask = QCoro::Task<RetailResult<QJsonObject>> (*)();
    using Read = QList<T> (*)(const QJsonObject&);

    QCoro::Task<QList<T>> run(std::optional<QList<T>>* cached, Ask ask, Read read)
    {
        if (cached->has_value()) {
            const QList<T> kept = **cached;
            co_return kept;
        }
        if (m_flight.running()) {
            co_await m_flight.wait(std::chrono::minutes(2));
            const QList<T> joined = m_last;
            co_return joined;
        }
        m_flight.begin();
        const RetailResult<QJsonObject> result = co_await ask();
        QList<T> list;
        if (result.ok()) {
            if (result.data()) {
                list = read(*result.data());
            }
            *cached = list;
        }
        m_last = list;
        m_flight.end();
        co_return list;
    }

private:
    SharedFlight m_flight;
    QList<T> m_last;
};

// The records of `data[key]` when it is a list, in order; elements T::fromJson refuses are left out.
template <typename T> QList<T> readRecords(const QJsonObject& data, const char* key)
{
    QList<T> out;
    const QJsonValue list = data.value(QLatin1String(key));
    for (const QJsonValue& v : list.toArray()) {
        if (const std::optional<T> record = T::fromJson(v)) {
            out.append(*record);
        }
    }
    return out;
}

// One entry of a project or class drop-down.
struct PickerEntry {
    qint64 id = 0;
    QString label;
};

// A small icon and a dense drop-down (white menu, no underline) of a none entry and id entries:
// the body of the project and class pickers.
class PickerRow : public QWidget {
    Q_OBJECT
public:
    PickerRow(const QString& icon, const QString& objectName, QWidget* parent);
    QComboBox* box() const { return m_box; }

protected:
    // First the none entry (no value, grey), then the entries; the chosen entry is the one with
    // `chosen` as its id, else the none entry. Choosing tells `onChanged` (none: read-only). With
    // no entries the row is hidden and takes no space.
    void fill(const QString& noneLabel, const QString& hint, const QList<PickerEntry>& entries,
              std::optional<qint64> chosen, std::function<void(std::optional<qint64>)> onChanged);

private:
    QComboBox* m_box = nullptr;
    std::function<void(std::optional<qint64>)> m_onChanged;
    bool m_filling = false;
};
