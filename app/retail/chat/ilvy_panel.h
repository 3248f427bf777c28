#pragma once

// The bookkeeping assistant's side panel.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

// Opens the assistant panel as a modal dialog over a darkened barrier labelled "Ilvy", over the
// window of `context`; completes when the panel closes. Callers do not use the result.
QCoro::Task<void> showIlvyPanel(QPointer<QWidget> context);
