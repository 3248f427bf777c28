#pragma once

#include <QCoroTask>

#include <functional>

// What a sign-out resets beyond the session itself, registered by the owners of that state:
// timers at step 2, caches waited for at step 5, services at step 6, rights at step 9.
namespace sign_out_hooks {

enum class Step { Timers = 2, Caches = 5, Services = 6, Rights = 9 };
using Hook = std::function<QCoro::Task<void>()>;

// Hooks stay for the life of the process; a step runs its hooks in registration order.
void add(Step step, Hook hook);
QCoro::Task<void> run(Step step);

} // namespace sign_out_hooks
