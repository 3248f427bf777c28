#pragma once

#include "services/app_update_checker.h"
#include "services/token_check_service.h"

#include <QCoroTask>

class QWidget;

// The dialogs of the background services, built from the dialog kit as overlays of the window
// holding `context`. Without a window nothing shows: the awaited ones answer -1 at once.

// Completes with 0 once its one button closed it, -1 when it closed otherwise (its window went).
QCoro::Task<int> showSessionEndedDialog(QWidget* context, SessionEndedDialogSpec spec);

// Completes with the index of the pressed button, or -1 when it was dismissed.
QCoro::Task<int> showOptionalUpdateDialog(QWidget* context, OptionalUpdateDialogSpec spec);

// Shows the forced dialog and returns it; it never closes by itself and stays while its window
// lives. Null without a window.
QWidget* showForcedUpdateDialog(QWidget* context, ForcedUpdateDialogSpec spec);
