#pragma once

#include <QString>

class QWidget;

// The window an entry runs in: the entry puts its root view up there once.
class AppView {
public:
    virtual ~AppView() = default;
    // Shows `root` as the window's whole content (the window takes it) under `title`.
    virtual void runApp(QWidget* root, const QString& title) = 0;
};
