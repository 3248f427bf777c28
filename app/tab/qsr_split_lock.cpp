/*
 * Decides whether a running split blocks an action, from two separate facts in the register state:
 * the list of legs taken and the flag of the open panel. Both refusals end in one helper that logs
 * and shows the same text.
 */
#include "tab/qsr_split_lock.h"

#include "functions/common_functions.h"
#include "tab/register_controller.h"
#include "tab/register_state.h"

#include <QDebug>

namespace qsr_split_lock {

namespace {

// The answer is true in every case, so a caller can return it directly as its own refusal.
bool refuse(const char* what, QPointer<QWidget> context)
{
    qInfo().noquote() << QStringLiteral("[QSR_SPLIT] %1 refused: a split payment is under way")
                             .arg(QLatin1String(what));
    CommonFunctions::toastMsg(completeSplitFirstText(), context.data());
    return true;
}

} // namespace

QString completeSplitFirstText()
{
    return QStringLiteral("Complete remaining split payments first.");
}

bool splitLegExists(const RegisterState& s)
{
    return !s.qsrSplitLines.isEmpty();
}

bool splitPanelOpen(const RegisterState& s)
{
    return s.qsrSplitActive;
}

bool refuseWhileSplitLeg(const Controller& c, QPointer<QWidget> context)
{
    // Without a controller there is no split to protect, so the action may run.
    if (!c || !splitLegExists(c->state())) {
        return false;
    }
    return refuse("the order change", context);
}

bool refuseWhileSplitOpen(const Controller& c, QPointer<QWidget> context)
{
    if (!c || !splitPanelOpen(c->state())) {
        return false;
    }
    return refuse("the cart change", context);
}

} // namespace qsr_split_lock
