/*
 * Keeps one process-wide list of step and hook pairs; run() awaits each matching hook before
 * starting the next.
 */
#include "functions/sign_out_hooks.h"

#include <QList>

#include <utility>

namespace sign_out_hooks {
namespace {

QList<std::pair<Step, Hook>>& registry()
{
    // Created on first use, so add() works even during static initialisation.
    static QList<std::pair<Step, Hook>> hooks;
    return hooks;
}

} // namespace

void add(Step step, Hook hook)
{
    registry().append({step, std::move(hook)});
}

QCoro::Task<void> run(Step step)
{
    // A copy: a hook may register another.
    const QList<std::pair<Step, Hook>> hooks = registry();
    for (const auto& [at, hook] : hooks) {
        if (at == step) {
            co_await hook();
        }
    }
}

} // namespace sign_out_hooks
