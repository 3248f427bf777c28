/*
 * Each flight is a marker object whose landed() signal resumes the coroutines waiting for it.
 */
#include "retail/services/shared_flight.h"

#include <QCoroSignal>

void SharedFlight::begin()
{
    m_marker = new FlightMarker();
}

void SharedFlight::end()
{
    if (FlightMarker* marker = m_marker.data()) {
        // Cleared before the signal, so a woken waiter sees no running flight and may begin one.
        m_marker.clear();
        emit marker->landed();
        marker->deleteLater();
    }
}

QCoro::Task<void> SharedFlight::wait(std::chrono::milliseconds limit) const
{
    const QPointer<FlightMarker> marker = m_marker;
    if (marker.isNull()) {
        co_return;
    }
    co_await qCoro(marker.data(), &FlightMarker::landed, limit);
}
