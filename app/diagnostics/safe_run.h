#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <source_location>

// The catch-all of every top-level coroutine, timer handler and slot: nothing may escape into
// the event loop. What escapes is logged and handed to the error reporter as a "Platform Error"
// whose trace is the catch site: "#0 <function> (<file>:<line>:<column>)".
//
//   connect(button, &QPushButton::clicked, this, [this] {
//       diagnostics::safeRun([this] { return save(); });   // save() returns QCoro::Task<void>
//   });
//   clock.singleShot(ms, this, [this] { diagnostics::safeCall([this] { tick(); }); });
namespace diagnostics {

using TaskStarter = std::function<QCoro::Task<void>()>;

// Starts the coroutine that `start` returns and lets it run on its own.
void safeRun(TaskStarter start, std::source_location where = std::source_location::current());

// Runs a synchronous handler.
void safeCall(const std::function<void()>& fn,
              std::source_location where = std::source_location::current());

// Logs and reports an exception caught at `where` (any thread; the report is made on the UI
// thread).
void reportEscapedException(std::exception_ptr error, std::source_location where);

QString describeException(std::exception_ptr error);
QString catchSiteTrace(const std::source_location& where);

} // namespace diagnostics
