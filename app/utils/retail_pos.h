#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

// Whether the retail register layout applies, from the app state or the stored settings, and the
// window width of the widget asking.
namespace retail_pos {

// The retail flag of AppState is set and either the quick-service flag is not, or the window of
// `context` is narrower than 650. With `listen` the widget repaints on every AppState change.
// False without a context.
bool isRetailPos(QWidget* context, bool listen = true);

// The same test from the preference store: false unless `isRetail` is true; true when
// `isQsrMode` is not; else a window narrower than 650. False when the widget is gone.
QCoro::Task<bool> retailPosFromPrefs(QPointer<QWidget> context);

// While the widget lives, brings the retail flag of AppState in line with `isRetail` (absent
// counts as false); sets it only when it differs.
void syncRetailModeFromPrefs(QWidget* context);

} // namespace retail_pos
