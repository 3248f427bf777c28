#pragma once

#include "app_view.h"

#include <QMainWindow>
#include <QStringList>

// The main window. It keeps the frame it was made with when its content is set.
class MainWindow final : public QMainWindow, public AppView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces the window's content without changing its frame.
    void setContent(QWidget* content);

    void runApp(QWidget* root, const QString& title) override;
};

// The arguments the entry gets from the program's: those of a second window ("multi_window",
// the window id, a JSON text), else none.
QStringList entryArguments(const QStringList& processArgs);
