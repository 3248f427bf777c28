#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>

// One piece of work that later callers join instead of starting it again: the first caller
// begins the flight, runs the work and ends it; callers that arrive meanwhile wait for the end.
class FlightMarker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void landed();
};

class SharedFlight {
public:
    bool running() const { return !m_marker.isNull(); }
    void begin();
    // Wakes every waiter; a later begin() starts a new flight.
    void end();
    // Returns when the running flight ends, or at once when none runs; never longer than `limit`.
    QCoro::Task<void> wait(std::chrono::milliseconds limit) const;

private:
    QPointer<FlightMarker> m_marker;
};
