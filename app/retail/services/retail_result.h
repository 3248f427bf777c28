#pragma once

#include "retail/services/closing_password.h"

#include <QString>

#include <optional>
#include <utility>

// The one result of every back-office request: success with data, or a failure with the text to
// show and, where the verb keeps it, the HTTP status. Fields cannot change once made.
template <typename T>
class RetailResult {
public:
    static RetailResult success(T data) { return RetailResult(true, std::move(data), {}, {}); }

    // Every failure text passes the closing-date password check before the caller sees it.
    static RetailResult failure(const QString& message, std::optional<int> status = std::nullopt)
    {
        ClosingPassword::offer(message);
        return RetailResult(false, std::nullopt, message, status);
    }

    // A failure without a text; only for code that must make a value before it has one.
    RetailResult() = default;

    bool ok() const { return m_ok; }
    const std::optional<T>& data() const { return m_data; }
    const std::optional<QString>& msg() const { return m_msg; }
    std::optional<int> status() const { return m_status; }

private:
    RetailResult(bool ok, std::optional<T> data, std::optional<QString> msg,
                 std::optional<int> status)
        : m_ok(ok), m_data(std::move(data)), m_msg(std::move(msg)), m_status(status)
    {
    }

    bool m_ok = false;
    std::optional<T> m_data;
    std::optional<QString> m_msg;
    std::optional<int> m_status;
};
