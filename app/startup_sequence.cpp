/*
 * Sorts the start-up steps and starts them in turn, each inside a guard that turns an exception
 * into a log line, so a failed step does not end the sequence. A step's number is recorded as it
 * starts, so failed steps are listed too.
 */
#include "startup_sequence.h"

#include "platform/reset_value.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace {

QList<int>& ranStartupSteps()
{
    static ResetValue<QList<int>> ran;
    return *ran;
}

void logStepFailure(const StartupStep& step, const QString& error)
{
    qWarning().noquote() << QStringLiteral("[STARTUP] step %1 (%2) failed: %3")
                                .arg(step.number)
                                .arg(step.name, error);
}

// Takes the step by value, because an unawaited run can outlast the list held by `run`.
QCoro::Task<void> runStepGuarded(StartupStep step, AppView& view)
{
    try {
        co_await step.run(view);
    } catch (const std::exception& e) {
        logStepFailure(step, QString::fromUtf8(e.what()));
    } catch (...) {
        logStepFailure(step, QStringLiteral("unknown error"));
    }
}

} // namespace

QCoro::Task<void> StartupSequence::run(QList<StartupStep> steps, AppView& view)
{
    // Stable, so the session credential, also numbered 9, stays behind the hang monitor.
    std::stable_sort(steps.begin(), steps.end(), [](const StartupStep& a, const StartupStep& b) {
        return a.number < b.number;
    });
    for (const StartupStep& step : std::as_const(steps)) {
        ranStartupSteps() << step.number;
        if (step.awaited) {
            co_await runStepGuarded(step, view);
        } else {
            runStepGuarded(step, view); // runs on by itself
        }
    }
}

QList<int> StartupSequence::ranSteps()
{
    return ranStartupSteps();
}
