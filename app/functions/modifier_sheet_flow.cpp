/*
 * Coordinates an add to the cart with the modifier dialog opened for it, whichever of the two
 * finishes first. complete() stores the outcome once and wakes the coroutines waiting for the
 * serial. The follow-up step runs when the line is written and the dialog has closed, from
 * lineWritten or dialogClosed, whichever comes second.
 */
#include "functions/modifier_sheet_flow.h"

#include "diagnostics/safe_run.h"
#include "platform/reset_value.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

std::shared_ptr<ModifierSheetPresenter>& presenter()
{
    static ResetValue<std::shared_ptr<ModifierSheetPresenter>> p;
    return *p;
}

} // namespace

void ModifierSheetFlow::setPresenter(std::shared_ptr<ModifierSheetPresenter> p)
{
    presenter() = std::move(p);
}

std::shared_ptr<ModifierSheetFlow> ModifierSheetFlow::open(QWidget* context, QString productId,
                                                           QString productName, bool show)
{
    // Uses new because the constructor is private, which std::make_shared cannot call.
    std::shared_ptr<ModifierSheetFlow> flow(
        new ModifierSheetFlow(std::move(productId), std::move(productName)));
    if (show && presenter()) {
        // Set before present(), so a presenter that asks the flow during the call already sees an
        // open dialog.
        flow->m_shown = true;
        // Hold the presenter while it runs: it may replace itself.
        const std::shared_ptr<ModifierSheetPresenter> p = presenter();
        p->present(flow, context, flow->m_productId, flow->m_productName);
    }
    return flow;
}

void ModifierSheetFlow::complete(SerialOutcome outcome)
{
    if (m_outcome) {
        return;
    }
    m_outcome = std::move(outcome);
    std::vector<std::coroutine_handle<>> waiting;
    // The outcome is set before the list is emptied, so a coroutine that awaits from now on finds
    // it ready and does not join a list nobody will wake.
    waiting.swap(m_waiting);
    for (std::coroutine_handle<> h : waiting) {
        // The awaiting dialog keeps this flow alive through its awaiter.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

void ModifierSheetFlow::lineWritten(qint64 serial, After after)
{
    // After fail(), a late lineWritten is dropped together with its follow-up.
    if (m_outcome) {
        return;
    }
    complete(SerialOutcome{serial, QString()});
    if (!m_shown || !after) {
        return;
    }
    m_after = std::move(after);
    if (m_closed) {
        runAfter();
    }
}

void ModifierSheetFlow::fail(QString error)
{
    complete(SerialOutcome{std::nullopt, std::move(error)});
}

void ModifierSheetFlow::dialogClosed(std::optional<bool> result)
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_result = result;
    runAfter();
}

void ModifierSheetFlow::runAfter()
{
    if (!m_after) {
        return;
    }
    After after = std::move(m_after);
    // Cleared before the call, so a nested or repeated call finds nothing and the step runs at
    // most once.
    m_after = nullptr;
    diagnostics::safeRun(std::move(after));
}
