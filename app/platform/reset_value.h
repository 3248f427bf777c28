#pragma once

#include "platform/platform_services.h"

#include <QPointer>

#include <utility>

// A process-wide value that goes back to its first value at every platform reset. Declare it as
// a function-local static so it is made on first use.
template <typename T> class ResetValue {
public:
    explicit ResetValue(T initial = T{}) : m_initial(initial), m_value(std::move(initial))
    {
        platform::onReset([this] { m_value = m_initial; });
    }
    T& operator*() { return m_value; }
    T* operator->() { return &m_value; }

private:
    const T m_initial;
    T m_value;
};

// A process-wide object that is deleted at every platform reset (or earlier by its parent).
template <typename T> class ResetOwned {
public:
    ResetOwned()
    {
        platform::onReset([this] { delete m_object.data(); });
    }
    T* get() const { return m_object.data(); }
    void set(T* object) { m_object = object; }
    explicit operator bool() const { return !m_object.isNull(); }

private:
    QPointer<T> m_object;
};
