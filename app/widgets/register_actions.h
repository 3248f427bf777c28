#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

// What the register's floating controls (the phone speed dial and the tablet action button)
// do besides their host's own clear.
namespace register_actions {

// The host's clear: asynchronous, no arguments.
using ClearAction = std::function<QCoro::Task<void>()>;

inline const QString kSplitRefusal = QStringLiteral("Complete remaining split payments first.");

// The guarded clear: refused with a toast while a split payment is in progress; otherwise the
// clearing is recorded for the audit trail, then the host's clear runs (only while `context`
// still exists when `onlyWhileShown`).
QCoro::Task<void> guardedClear(QPointer<QWidget> context, ClearAction onClear,
                               bool onlyWhileShown);

// Kicks the cash drawer (its own messages report failures).
void openDrawer(QWidget* context);
// The cash pay-out dialog over the window of `context`.
void showCashOut(QWidget* context);

} // namespace register_actions
