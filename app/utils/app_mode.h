#pragma once

class PreferenceStore;
class QWidget;

// Layout tests that combine the stored mode settings with the width of the window a widget is in.
namespace app_mode {

// Below this logical window width the quick-service layout gives way to the retail one.
constexpr int kQsrMinWidth = 650;

// True when `isQsrMode` is true and the window of `context` is at least 650 wide. Without a
// context (no width to read) the preference alone decides.
bool qsrActive(const PreferenceStore& preferences, const QWidget* context);

} // namespace app_mode
